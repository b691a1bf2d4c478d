#!/usr/bin/env python3
"""Checks that the folders under tools/ include each other without a cycle.

Each `#include "NAME"` of a source in tools/F is resolved to the tools folder
that holds a file NAME (F itself first); headers outside tools/ (the
library's, OpenCV's) are not edges. Prints the folder graph, and fails
(status 1) on a cycle or when the host layer includes a tool.

    python3 scripts/check-tool-dependencies.py [ROOT]
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCES = {".c", ".cpp", ".h", ".hpp"}


def folder_graph(tools):
    folders = sorted(p for p in tools.iterdir() if p.is_dir())
    owners = {}  # file path relative to its folder -> folders holding it
    for folder in folders:
        for f in folder.rglob("*"):
            if f.suffix in SOURCES:
                owners.setdefault(f.relative_to(folder).as_posix(), []).append(folder.name)
    graph = {folder.name: set() for folder in folders}
    for folder in folders:
        for f in folder.rglob("*"):
            if f.suffix not in SOURCES:
                continue
            for name in INCLUDE.findall(f.read_text(errors="replace")):
                holders = owners.get(name, [])
                if not holders or folder.name in holders:
                    continue
                graph[folder.name].update(holders)
    return graph


def find_cycle(graph):
    state = {}  # absent: unseen, 1: on the path, 2: done

    def visit(node, path):
        state[node] = 1
        for nxt in sorted(graph[node]):
            if state.get(nxt) == 1:
                return path[path.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt, path + [nxt])
                if found:
                    return found
        state[node] = 2
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node, [node])
            if found:
                return found
    return None


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    graph = folder_graph(root / "tools")
    for node in sorted(graph):
        print(f"tools/{node} -> {', '.join('tools/' + d for d in sorted(graph[node])) or '(none)'}")
    failed = False
    cycle = find_cycle(graph)
    if cycle:
        print("error: the tools folders include each other in a cycle: " + " -> ".join(cycle))
        failed = True
    if graph.get("host"):
        print("error: the host layer includes a tool: " + ", ".join(sorted(graph["host"])))
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
