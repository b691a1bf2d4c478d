#!/usr/bin/env python3
"""Checks the documentation pages as a reader meets them.

- Every row of a Markdown table has as many cells as its header (a pipe
  inside a code span still ends a cell, and a line break inside a row
  breaks the table): in README.md and every page of docs/.
- Every path of the source tree that docs/architecture.md names in a code
  span (`tools/host/io/decode_image.cpp`, `src/levelset/tile_transforms_*.cpp`,
  `tools/host/core/overlap_score.{hpp,cpp}`) exists.

    python3 tests/docs/doc_pages_test.py SOURCE_DIR
"""
import itertools
import pathlib
import re
import sys

ROOTS = ("include/", "src/", "tools/", "tests/", "scripts/", "python/", "cmake/", "docs/", "examples/", ".ci/")
CODE = re.compile(r"`([^`\s]+)`")
PIPE = re.compile(r"(?<!\\)\|")


def cells(line):
    return len(PIPE.findall(line.strip().strip("|"))) + 1


def table_faults(page, text):
    faults = []
    lines = text.split("\n")
    fenced = False
    i = 0
    while i < len(lines):
        if lines[i].lstrip().startswith("```"):
            fenced = not fenced
        if fenced or not lines[i].lstrip().startswith("|"):
            i += 1
            continue
        header = cells(lines[i])
        j = i
        while j < len(lines) and lines[j].lstrip().startswith("|"):
            if cells(lines[j]) != header:
                faults.append(f"{page}:{j + 1}: {cells(lines[j])} cells in a table of {header}")
            j += 1
        if j < len(lines) and lines[j].strip() and not lines[j].lstrip().startswith("|"):
            faults.append(f"{page}:{j + 1}: a table row goes on past its line")
        i = j
    return faults


def expansions(name):
    """a{b,c}d -> abd, acd."""
    parts = re.split(r"\{([^{}]*)\}", name)
    choices = [[p] if k % 2 == 0 else p.split(",") for k, p in enumerate(parts)]
    return ["".join(c) for c in itertools.product(*choices)]


def path_faults(root, page):
    faults = []
    for number, line in enumerate((root / page).read_text().split("\n"), 1):
        for name in CODE.findall(line):
            name = name.rstrip(".,;:")
            if not name.startswith(ROOTS) or "/" not in name:
                continue
            for candidate in expansions(name):
                found = list(root.glob(candidate)) if "*" in candidate else [root / candidate]
                if not any(p.exists() for p in found):
                    faults.append(f"{page}:{number}: {candidate} does not exist")
    return faults


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    pages = [root / "README.md"] + sorted((root / "docs").glob("*.md"))
    faults = []
    for page in pages:
        faults += table_faults(page.relative_to(root), page.read_text())
    faults += path_faults(root, "docs/architecture.md")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
