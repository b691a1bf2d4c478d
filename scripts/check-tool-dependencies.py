#!/usr/bin/env python3
"""Checks how the folders under tools/ include each other.

The nodes are the tools folders (tools/cli, tools/viewer, ...) and the
folders of the host layer (tools/host/core, tools/host/dicom, ...), each of
which is one CMake target. Each `#include "NAME"` of a source in a node is
resolved to the node that holds a file NAME (in the folder or its include/;
the node itself first); headers outside tools/ (the library's, OpenCV's) are
not edges. Prints the graph, and fails (status 1) on a cycle, when the host
layer includes a tool, when a host folder includes one whose target its own
target does not link (directly or through the targets it links: the
targets are read from each folder's CMakeLists.txt), or when the host layer
holds sources outside its targets' folders.

    python3 scripts/check-tool-dependencies.py [ROOT]
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCES = {".c", ".cpp", ".h", ".hpp"}
# The libraries a folder's CMakeLists.txt declares and the targets each links.
LIBRARY = re.compile(r"\b(?:add_library|lesion_host_add_library)\(\s*([A-Za-z0-9_]+)")
LINKS = re.compile(r"\btarget_link_libraries\(\s*([A-Za-z0-9_]+)([^)]*)\)")
COMMENT = re.compile(r"#.*")


def nodes(tools):
    """name -> folder: each tools folder, the host layer's folders in its place."""
    found = {}
    for folder in sorted(p for p in tools.iterdir() if p.is_dir()):
        if folder.name == "host":
            for part in sorted(p for p in folder.iterdir() if p.is_dir()):
                found[f"host/{part.name}"] = part
        else:
            found[folder.name] = folder
    return found


def sources(folder):
    return sorted(f for f in folder.rglob("*") if f.suffix in SOURCES)


def include_graph(tools):
    found = nodes(tools)
    owners = {}  # an include name -> the nodes holding it
    for name, folder in found.items():
        for root in (folder, folder / "include"):
            for f in sources(root) if root.is_dir() else []:
                owners.setdefault(f.relative_to(root).as_posix(), set()).add(name)
    graph = {name: set() for name in found}
    for name, folder in found.items():
        for f in sources(folder):
            for include in INCLUDE.findall(f.read_text(errors="replace")):
                holders = owners.get(include, set())
                if holders and name not in holders:
                    graph[name].update(holders)
    return graph


def host_targets(host):
    """(folder -> its target, target -> the host targets it links), or a list of errors."""
    target_of, links, errors = {}, {}, []
    for part in sorted(p for p in host.iterdir() if p.is_dir()):
        cmake = part / "CMakeLists.txt"
        text = COMMENT.sub("", cmake.read_text()) if cmake.is_file() else ""
        libraries = LIBRARY.findall(text)
        if len(libraries) != 1:
            errors.append(f"tools/host/{part.name} declares {len(libraries)} libraries in its CMakeLists.txt, "
                          "not the one target a host folder is")
            continue
        target_of[f"host/{part.name}"] = libraries[0]
        for target, args in LINKS.findall(text):
            links.setdefault(target, set()).update(args.split())
    host_names = set(target_of.values())
    return target_of, {t: links.get(t, set()) & host_names for t in host_names}, errors


def reachable(links, start):
    seen, todo = set(), [start]
    while todo:
        for nxt in links.get(todo.pop(), ()):
            if nxt not in seen:
                seen.add(nxt)
                todo.append(nxt)
    return seen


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


def violations(tools, graph):
    errors = []
    cycle = find_cycle(graph)
    if cycle:
        errors.append("the tools folders include each other in a cycle: " + " -> ".join("tools/" + n for n in cycle))
    host = tools / "host"
    if not host.is_dir():
        return errors
    loose = [f.relative_to(tools).as_posix() for f in host.iterdir() if f.suffix in SOURCES]
    if loose:
        errors.append("the host layer holds sources outside its targets' folders: " + ", ".join(sorted(loose)))
    target_of, links, target_errors = host_targets(host)
    errors += target_errors
    folder_of = {target: node for node, target in target_of.items()}
    for node in sorted(n for n in graph if n.startswith("host/")):
        tools_included = sorted(d for d in graph[node] if not d.startswith("host/"))
        if tools_included:
            errors.append(f"the host layer includes a tool: tools/{node} includes "
                          + ", ".join("tools/" + d for d in tools_included))
        if node not in target_of:
            continue
        allowed = {folder_of[t] for t in reachable(links, target_of[node])}
        for other in sorted(d for d in graph[node] if d.startswith("host/") and d not in allowed):
            errors.append(f"tools/{node} includes tools/{other}, but its target {target_of[node]} "
                          f"does not link {target_of.get(other, '(no target)')}")
    return errors


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    tools = root / "tools"
    graph = include_graph(tools)
    for node in sorted(graph):
        print(f"tools/{node} -> {', '.join('tools/' + d for d in sorted(graph[node])) or '(none)'}")
    errors = violations(tools, graph)
    for error in errors:
        print("error: " + error)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
