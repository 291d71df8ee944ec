"""Checks that includes run downward only: no folder includes one on a higher floor.

usage: check_layers.py SOURCE_DIR

The floors, lowest first, are the ones ARCHITECTURE.md draws. A file named *_win32.* in
a core folder is that folder's window half and stands on the window floor. The test,
fuzz and bench programs stand outside the house and may include anything.
"""
import os
import re
import sys

FLOORS = {
    "error": 0, "platform": 0,
    "settings": 1,
    "image": 2,
    "colour": 3,
    "import": 4,
    "formats": 5, "jpeg": 5,
    "slideshow": 6, "index": 6,
    "display": 7,
    "app": 8, "viewer": 8, "dialogs": 8, "cli": 8,
}
WINDOW = 8
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def floor_of(rel):
    top = rel.split("/")[0]
    if top not in FLOORS:
        return None
    name = os.path.basename(rel)
    if "_win32." in name and top != "platform" and FLOORS[top] < WINDOW:
        return WINDOW
    return FLOORS[top]


def main():
    root = sys.argv[1]
    bad = []
    files = 0
    for top in FLOORS:
        for dirpath, _, names in os.walk(os.path.join(root, top)):
            for n in names:
                if not n.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(dirpath, n)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                mine = floor_of(rel)
                files += 1
                with open(path, encoding="utf-8") as f:
                    for line_no, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m or "/" not in m.group(1):
                            continue
                        target = m.group(1)
                        theirs = floor_of(target)
                        if theirs is None:
                            continue
                        # the ImportError pair is a leaf that includes nothing of the project
                        if (top == "error" and not target.startswith("error/")) or theirs > mine:
                            bad.append(f"{rel}:{line_no}: includes {target} (floor {theirs} above {mine})")
    for b in bad:
        print("FAIL", b)
    print(f"layers: {files} files, {len(bad)} upward includes")
    sys.exit(1 if bad else 0)


main()
