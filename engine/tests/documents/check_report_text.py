#!/usr/bin/env python3
"""Reads report text files back as bytes, independently of the program:
each starts with the UTF-8 byte-order mark, ends its lines with LF only, and
after the mark equals the expected text; a CSV run's file holds exactly the
bytes of the text run's.

    check_report_text.py EXPECTED TEXT_FILE [CSV_FILE]
"""
import sys


def main():
    expected_path, text_path = sys.argv[1], sys.argv[2]
    with open(expected_path, "rb") as f:
        expected = f.read()
    with open(text_path, "rb") as f:
        text = f.read()
    problems = []
    if not text.startswith(b"\xef\xbb\xbf"):
        problems.append("no byte-order mark")
    body = text[3:]
    if b"\r" in body:
        problems.append("a CR in the file")
    if body and not body.endswith(b"\n"):
        problems.append("the last line has no LF")
    if body != expected:
        got, want = body.decode("utf-8", "replace").split("\n"), expected.decode("utf-8").split("\n")
        for i, (g, w) in enumerate(zip(got, want)):
            if g != w:
                problems.append("line %d: %r, expected %r" % (i + 1, g, w))
                break
        else:
            problems.append("%d lines, expected %d" % (len(got), len(want)))
    if len(sys.argv) > 3:
        with open(sys.argv[3], "rb") as f:
            if f.read() != text:
                problems.append("the CSV run's bytes differ from the text run's")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
