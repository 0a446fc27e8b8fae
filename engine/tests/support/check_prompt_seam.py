#!/usr/bin/env python3
"""Fails when engine code shows a prompt past R7UserPrompts.

  check_prompt_seam.py ENGINE_DIR          check the engine (tests/ excluded)
  check_prompt_seam.py --selftest DIR      check the samples in DIR: the lines
                                           found must be exactly those marked
                                           "seam: expected"

Comments and string literals are ignored. exec() calls are allowed only where
a pattern of prompt_seam_exec_allow.txt (beside this script) matches the line.
"""
import pathlib
import re
import sys

HERE = pathlib.Path(__file__).resolve().parent
SEAM_SOURCE = "R7UserPrompts.cpp"
MARK = "seam: expected"

DECLARATION = re.compile(r"^\s*(#\s*include\b|class\s+\w+\s*;)")
SOURCE_RULES = [
    (re.compile(r"\bQMessageBox\s*::\s*(warning|information|critical|question|about|aboutQt)\s*\("),
     "QMessageBox static function"),
    (re.compile(r"\bQMessageBox\b(?!\s*::)"), "QMessageBox object"),
    (re.compile(r"\bQFileDialog\s*::\s*get\w*\s*\("), "QFileDialog static function"),
    (re.compile(r"\bQFileDialog\b(?!\s*::)"), "QFileDialog object"),
    (re.compile(r"\bQInputDialog\b"), "QInputDialog"),
    (re.compile(r"\bQDesktopServices\s*::\s*openUrl\b"), "QDesktopServices::openUrl"),
    (re.compile(r"openExternalLinks", re.IGNORECASE), "openExternalLinks (route the link to R7UserPrompts::openUrl)"),
]
EXEC_CALL = re.compile(r"\bexec\s*\(\s*\)")
UI_RULE = (re.compile(r"openExternalLinks", re.IGNORECASE), "openExternalLinks in a form")


def strip_code(text):
    """The text with comments and string and character literals blanked, line breaks kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append("\n" * text.count("\n", i, end))
            i = end
        elif c in "\"'":
            # A raw string R"(...)" is rare in the engine; treat it as ordinary.
            out.append(c)
            i += 1
            while i < n and text[i] != c and text[i] != "\n":
                i += 2 if text[i] == "\\" else 1
            out.append(c)
            i += 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def load_allow_list():
    patterns = []
    for line in (HERE / "prompt_seam_exec_allow.txt").read_text(encoding="utf-8").splitlines():
        line = line.strip()
        if line and not line.startswith("#"):
            patterns.append(re.compile(line))
    return patterns


def findings_in(path, allow):
    text = path.read_text(encoding="utf-8", errors="replace")
    found = []
    if path.suffix == ".ui":
        rule, reason = UI_RULE
        for number, line in enumerate(text.splitlines(), 1):
            if rule.search(line):
                found.append((number, reason))
        return found
    for number, line in enumerate(strip_code(text).splitlines(), 1):
        if DECLARATION.search(line):
            continue
        for rule, reason in SOURCE_RULES:
            if rule.search(line):
                found.append((number, reason))
                break
        else:
            if EXEC_CALL.search(line) and not any(p.search(line) for p in allow):
                found.append((number, "exec() past R7UserPrompts::execDialog"))
    return found


def files_under(root, skip_tests):
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".ui") or not path.is_file():
            continue
        relative = path.relative_to(root)
        if skip_tests and relative.parts[0] == "tests":
            continue
        if path.name == SEAM_SOURCE:
            continue
        yield path, relative


def check(root, skip_tests):
    allow = load_allow_list()
    results = {}
    for path, relative in files_under(root, skip_tests):
        for number, reason in findings_in(path, allow):
            results[(str(relative), number)] = reason
    return results


def main(argv):
    if len(argv) == 3 and argv[1] == "--selftest":
        root = pathlib.Path(argv[2])
        found = check(root, skip_tests=False)
        marked = set()
        for path, relative in files_under(root, skip_tests=False):
            for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                if MARK in line:
                    marked.add((str(relative), number))
        missed = sorted(marked - set(found))
        wrong = sorted(set(found) - marked)
        for where in missed:
            print("not caught: %s:%d" % where)
        for where in wrong:
            print("caught but allowed: %s:%d (%s)" % (where[0], where[1], found[where]))
        if not marked:
            print("no marked samples under", root)
        ok = not missed and not wrong and marked
        print("%d marked samples, %d caught" % (len(marked), len(set(found) & marked)))
        return 0 if ok else 1
    if len(argv) != 2:
        print(__doc__)
        return 2
    found = check(pathlib.Path(argv[1]), skip_tests=True)
    for (relative, number), reason in sorted(found.items()):
        print("%s:%d: %s" % (relative, number, reason))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
