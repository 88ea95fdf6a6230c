#!/usr/bin/env python3
"""tools/check-map on small trees of its own: a map that fits its tree
passes, and every way a map and a tree part is caught and named (a file
renamed, a source added without a row, a pattern that matches nothing),
while names that are not the tree's are left alone.

Usage: map_probes.py PATH/TO/check-map
"""
import os
import subprocess
import sys
import tempfile

# A map that names each file in one of the ways a map may.
FITTING_MAP = """# The map

| Folder | What it holds |
|---|---|
| `editor/` | the editor: `main.cpp` |
| `examples/node/` | a node: the display file under `WC30/DISP/` |

| Call | Header (`platform/`) | Host (`platform/host/`) |
|---|---|---|
| `delay` | `cpu.h` | `clock.cpp` (`pc/machine.h`, `.cpp`) |

### platform/host/ (the virtual PC)

| Files | What they hold |
|---|---|
| `line.h` | a line |
| `pc/uart.*`, `pic.h` | the devices |

### door/ and serial/

| File | What it holds |
|---|---|
| `door/door.h`, `dropfile.cpp` | the door |

## Prose

The driver (`serial/asynch.cpp`, `asynch.h`) runs `make check` with
`tools/run-fuzz [seconds]`, writing `build-fuzz/`, `/dev/ttyS0` and
`door.sav`; the tests are `tests/*/test_*.cpp`.

    clang-format -i `tests/not_a_name.cpp`
"""

FITTING_TREE = [
    "editor/main.cpp",
    "examples/node/WC30/DISP/DOORS.BBS",
    "platform/cpu.h",
    "platform/host/clock.cpp",
    "platform/host/pc/machine.h",
    "platform/host/pc/machine.cpp",
    "platform/host/line.h",
    "platform/host/pc/uart.h",
    "platform/host/pc/uart.cpp",
    "platform/host/pc/pic.h",
    "door/door.h",
    "door/dropfile.cpp",
    "serial/asynch.cpp",
    "serial/asynch.h",
    "tools/run-fuzz",
    # Placed by their names and folders, so not asked for.
    "tests/host/test_uart.cpp",
    "tests/fuzz/fuzz_line.cpp",
    "tests/fuzz/corpus/line/seed",
    "bench/bench_uart.cpp",
    "tests/CMakeLists.txt",
    # No source at all.
    "tests/e2e/__pycache__/door_run.cpython-311.pyc",
    "editor/.main.cpp.swp",
]


def without(tree, path):
    return [p for p in tree if p != path]


# name, files, map, expected status, lines the output must hold (and no others)
CASES = [
    ("a map that fits its tree", FITTING_TREE, FITTING_MAP, 0, []),
    (
        "a renamed file",
        without(FITTING_TREE, "platform/host/pc/machine.cpp") + ["platform/host/pc/board.cpp"],
        FITTING_MAP,
        1,
        [
            "docs/architecture.md:10: .cpp (read as platform/host/pc/machine.cpp) does not exist",
            "platform/host/pc/board.cpp: not named in docs/architecture.md",
        ],
    ),
    (
        "a source added without a row, in a sub-folder",
        FITTING_TREE + ["platform/host/pc/clock.cpp", "tests/support/helper.h"],
        FITTING_MAP,
        1,
        [
            "platform/host/pc/clock.cpp: not named in docs/architecture.md",
            "tests/support/helper.h: not named in docs/architecture.md",
        ],
    ),
    (
        "a file the map names by its name in the wrong place",
        without(FITTING_TREE, "platform/host/line.h") + ["platform/host/pc/line.h"],
        FITTING_MAP,
        1,
        [
            "docs/architecture.md:16: line.h (read as platform/host/line.h) does not exist",
            "platform/host/pc/line.h: not named in docs/architecture.md",
        ],
    ),
    (
        "a pattern must match, and names nothing",
        ["editor/main.cpp", "editor/menu.cpp"],
        "### editor/\n\nAll of `editor/*.cpp`, and `line_*.cpp`.\n",
        1,
        [
            "docs/architecture.md:3: line_*.cpp (read as editor/line_*.cpp) does not exist",
            "editor/main.cpp: not named in docs/architecture.md",
            "editor/menu.cpp: not named in docs/architecture.md",
        ],
    ),
    (
        "a name after a span that goes on over a line's end",
        ["editor/main.cpp"],
        "`editor/main.cpp` runs `make\ncheck` and `editor/menu.cpp`.\n",
        1,
        ["docs/architecture.md:2: editor/menu.cpp does not exist"],
    ),
    (
        "a link to a missing document, and a heading's missing folder",
        ["editor/main.cpp"],
        "See the [notes](dos.md).\n\n### serial/\n\n`editor/main.cpp`\n",
        1,
        [
            "docs/architecture.md:1: dos.md (read as docs/dos.md) does not exist",
            "docs/architecture.md:3: serial/ does not exist",
        ],
    ),
]


def run_case(check_map, files, map_text):
    with tempfile.TemporaryDirectory() as root:
        for path in files + ["docs/architecture.md"]:
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as file:
                file.write(map_text if path == "docs/architecture.md" else "")
        done = subprocess.run([check_map, root], capture_output=True, text=True, check=False)
        return done.returncode, done.stdout.splitlines()


def main():
    check_map = sys.argv[1]
    failures = 0
    for name, files, map_text, status, expected in CASES:
        got_status, lines = run_case(check_map, files, map_text)
        if got_status != status or sorted(lines) != sorted(expected):
            failures += 1
            print("FAIL %s: status %d (wanted %d), output:" % (name, got_status, status))
            for line in lines:
                print("    " + line)
    print("%d of %d cases failed" % (failures, len(CASES)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
