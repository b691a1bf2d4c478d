#!/usr/bin/env python3
"""scripts/check-tool-dependencies.py on small trees: it passes what the
targets allow and fails, naming it, on each kind of violation.

    python3 tests/scripts/check_tool_dependencies_test.py ROOT
"""
import pathlib
import subprocess
import sys
import tempfile


def library(name, *links):
    text = f"lesion_host_add_library(lesion_host_{name} {name}.cpp)\n"
    if links:
        text += f"target_link_libraries(lesion_host_{name} PUBLIC " + " ".join(f"lesion_host_{l}" for l in links) + ")\n"
    return text


# A host layer of three targets: a links b, b links c.
LAYER = {
    "host/a/CMakeLists.txt": library("a", "b"),
    "host/b/CMakeLists.txt": library("b", "c"),
    "host/c/CMakeLists.txt": library("c"),
    "host/a/a.hpp": "", "host/b/b.hpp": "", "host/c/c.hpp": "",
    "host/a/a.cpp": '#include "a.hpp"\n#include "b.hpp"\n',
    "host/b/b.cpp": '#include "b.hpp"\n#include "c.hpp"\n',
    "host/c/c.cpp": '#include "c.hpp"\n#include <opencv2/core.hpp>\n',
    "cli/main.cpp": '#include "a.hpp"\n#include "tool.hpp"\n',
    "cli/tool.hpp": "",
}

# (what the case is, files changed from LAYER, the error expected or None)
CASES = [
    ("the layer as the targets allow", {}, None),
    ("an include through a linked target's link", {"host/a/a.cpp": '#include "c.hpp"\n'}, None),
    ("an include of a folder the target does not link", {"host/c/c.cpp": '#include "a.hpp"\n'},
     "tools/host/c includes tools/host/a, but its target lesion_host_c does not link lesion_host_a"),
    ("the same when the link goes the other way only", {"host/b/b.cpp": '#include "a.hpp"\n'},
     "tools/host/b includes tools/host/a, but its target lesion_host_b does not link lesion_host_a"),
    ("the host layer including a tool", {"host/c/c.cpp": '#include "tool.hpp"\n'},
     "the host layer includes a tool: tools/host/c includes tools/cli"),
    ("a cycle", {"bench/x.cpp": '#include "y.hpp"\n', "bench/x.hpp": "",
                 "viewer/y.cpp": '#include "x.hpp"\n', "viewer/y.hpp": ""},
     "in a cycle: tools/bench -> tools/viewer -> tools/bench"),
    ("a source outside the targets' folders", {"host/loose.cpp": ""},
     "outside its targets' folders: host/loose.cpp"),
    ("a host folder of two targets", {"host/c/CMakeLists.txt": library("c") + "add_library(other STATIC o.cpp)\n"},
     "tools/host/c declares 2 libraries"),
]


def run(checker, files):
    with tempfile.TemporaryDirectory() as tmp:
        for path, text in files.items():
            f = pathlib.Path(tmp) / "tools" / path
            f.parent.mkdir(parents=True, exist_ok=True)
            f.write_text(text)
        return subprocess.run([sys.executable, str(checker), tmp], capture_output=True, text=True)


def main():
    checker = pathlib.Path(sys.argv[1]) / "scripts" / "check-tool-dependencies.py"
    failures = 0
    for what, changes, expected in CASES:
        result = run(checker, {**LAYER, **changes})
        errors = [line for line in result.stdout.splitlines() if line.startswith("error: ")]
        ok = (result.returncode == 0 and not errors) if expected is None else (
            result.returncode == 1 and any(expected in e for e in errors))
        if not ok:
            failures += 1
            print(f"FAIL {what}: status {result.returncode}, expected "
                  f"{'a pass' if expected is None else repr(expected)}\n{result.stdout}{result.stderr}")
    print(f"{len(CASES) - failures} of {len(CASES)} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
