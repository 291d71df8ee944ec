"""Checks that includes run downward only: no folder includes one on a higher floor.

usage: check_layers.py SOURCE_DIR

The floors, lowest first, are the ones ARCHITECTURE.md draws. The window floor has
sub-floors of its own, in the same rule: the process-wide services and the rest of the
application core, the dialogs, the viewer with the slideshow player, the index window,
and the start-up that chooses between them. A file named *_win32.* in a core folder is
that folder's window half and stands on the window floor, on its folder's sub-floor.
The test, fuzz and bench programs stand outside the house and may include anything.
"""
import os
import re
import sys

WINDOW = 8
FLOORS = {
    "error": 0, "platform": 0, "resources": 0,
    "settings": 1,
    "image": 2,
    "colour": 3,
    "import": 4,
    "formats": 5, "jpeg": 5,
    "slideshow": 6, "index": 6,
    "display": 7,
    "app": WINDOW, "dialogs": WINDOW, "viewer": WINDOW, "startup": WINDOW, "cli": WINDOW,
}
# The window floor's sub-floors, lowest first; a core folder's window half stands on its
# folder's.
SUBFLOORS = {
    "display": 0,
    "app": 1, "cli": 1,
    "dialogs": 2,
    "viewer": 3, "slideshow": 3,
    "index": 4,
    "startup": 5,
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def floor_of(rel):
    """(floor, sub-floor) of a path, or None for one outside the floors."""
    top = rel.split("/")[0]
    if top not in FLOORS:
        return None
    name = os.path.basename(rel)
    if FLOORS[top] == WINDOW or ("_win32." in name and top != "platform"):
        return (WINDOW, SUBFLOORS.get(top, 0))
    return (FLOORS[top], 0)


def shown(floor):
    return f"{floor[0]}.{floor[1]}" if floor[0] == WINDOW else str(floor[0])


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
                        # the ImportError pair and the resource identifiers are leaves that
                        # include nothing of the project
                        leaf = top in ("error", "resources") and not target.startswith(top + "/")
                        if leaf or theirs > mine:
                            bad.append(f"{rel}:{line_no}: includes {target} "
                                       f"(floor {shown(theirs)} above {shown(mine)})")
    for b in bad:
        print("FAIL", b)
    print(f"layers: {files} files, {len(bad)} upward includes")
    sys.exit(1 if bad else 0)


main()
