#!/usr/bin/env python3
"""Reads a fiscal-memory report's PDF back with poppler and compares it with
the text form of the same run.

Usage: report_pdf_check.py FMREPORTTOOL YEARS TITLE REPORT-ARGUMENTS...

The tool writes YEARS of the long scenario, then runs `report` with the given
arguments, writing the text, the PDF and where the page renderer put the
content (--bands). Checked:
- pdfinfo: the title and an A4 page; pdffonts: Liberation Mono embedded;
- every page cut into its column bands (three equal columns of the scene
  inside the margins, from the content top to the footer, so the page header
  and footer stay outside), each band read with `pdftotext -layout -fixed`,
  the band's common indent removed (pdftotext measures from the crop's edge,
  and a column is centred in its band), concatenated page by page and column
  by column: equal line for line to the text form with trailing blanks
  removed.
"""
import json
import math
import os
import re
import subprocess
import sys
import tempfile

from fmfiles import compare, finish, read_lines, run_tool


def poppler(*args):
    result = subprocess.run([str(a) for a in args], capture_output=True)
    if result.returncode != 0:
        sys.exit("%s failed: %s" % (args[0], result.stderr.decode(errors="replace")))
    return result.stdout.decode("utf-8")


def info(pdf):
    fields = {}
    for line in poppler("pdfinfo", pdf).splitlines():
        key, _, value = line.partition(":")
        fields[key.strip()] = value.strip()
    return fields


def monospace_pitch(pdf, page, bands):
    """The advance of one character in points, from the widest word's box."""
    html = poppler("pdftotext", "-bbox", "-f", page, "-l", page, pdf, "-")
    best = None
    for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)</word>', html):
        x0, y0, x1, word = float(m.group(1)), float(m.group(2)), float(m.group(3)), m.group(4)
        if bands["top"] <= y0 <= bands["bottom"] and (best is None or len(word) > len(best[1])):
            best = (x1 - x0, word)
    return best[0] / len(best[1])


def band_lines(pdf, page, left, top, width, height, pitch):
    x, y = int(math.floor(left)), int(math.floor(top))
    w, h = int(math.ceil(left + width)) - x, int(math.ceil(top + height)) - y
    text = poppler("pdftotext", "-layout", "-fixed", "%.4f" % pitch, "-f", page, "-l", page,
                   "-x", x, "-y", y, "-W", w, "-H", h, pdf, "-")
    lines = [line.rstrip() for line in text.replace("\f", "").split("\n")]
    while lines and not lines[-1]:
        lines.pop()
    while lines and not lines[0]:
        lines.pop(0)
    written = [line for line in lines if line]
    indent = min((len(line) - len(line.lstrip(" ")) for line in written), default=0)
    return [line[indent:] for line in lines]


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    tool, years, title, report_args = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        os.environ.setdefault("XDG_RUNTIME_DIR", tmp)
        memory = os.path.join(tmp, "memory")
        os.mkdir(memory)
        run_tool(tool, "memory", "tenyears", years, memory)
        text, pdf, bands_path = (os.path.join(tmp, name) for name in ("report.txt", "report.pdf", "bands.json"))
        run_tool(tool, "report", memory, *report_args, "--text", text, "--pdf", pdf, "--bands", bands_path)
        with open(bands_path, encoding="utf-8") as f:
            bands = json.load(f)

        fields = info(pdf)
        if fields.get("Title") != title:
            problems.append("Title %r, expected %r" % (fields.get("Title"), title))
        if "(A4)" not in fields.get("Page size", ""):
            problems.append("page size %r, expected A4" % fields.get("Page size"))
        fonts = [line.split() for line in poppler("pdffonts", pdf).splitlines()[2:]]
        if not any(f[0].split("+")[-1] == "LiberationMono" and "yes" in f[-5:-3] for f in fonts):
            problems.append("Liberation Mono not embedded: %s" % fonts)

        expected = [line.rstrip() for line in read_lines(text)]
        too_wide = [line for line in expected if len(line) > 50]
        if too_wide:
            # Such a line makes its page two-column; this check reads three.
            problems.append("a line of more than 50 characters: %r" % too_wide[0])

        pages = int(fields["Pages"])
        pitch = monospace_pitch(pdf, 1, bands)
        columns = bands["columns"]
        band_width = bands["width"] / columns
        actual = []
        for page in range(1, pages + 1):
            for k in range(columns):
                actual += band_lines(pdf, page, bands["left"] + k * band_width, bands["top"], band_width,
                                     bands["bottom"] - bands["top"], pitch)
        problems += compare("%s, %d pages" % (" ".join(report_args), pages), expected, actual)
    return finish(problems)


if __name__ == "__main__":
    sys.exit(main())
