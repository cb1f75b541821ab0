#!/usr/bin/env python3
"""Keeps the include direction of src/: each folder includes only its own
floor and the floors below; the rooms of one floor never include each other
in a circle; the system's own headers stay in the platform layer; and every
file sits in a folder placed on a floor.

Usage: check_includes.py [--arrows] [SRC_DIR]   (default: the src/ beside tests/)
With --arrows it prints the include lines per arrow between folders, and the
total. Exit status 1 on any fault, one line each."""
import argparse
import collections
import fnmatch
import re
import sys
from pathlib import Path

# Top to bottom. A new folder must be placed here before anything in it passes.
FLOORS = [
    ("api", ["api"]),
    ("session", ["session"]),
    ("rooms", ["hints", "feed", "net", "store"]),
    ("core", ["core"]),
    ("platform", ["platform"]),
]
# The system's headers, which only these folders may include.
OS_HEADERS = ["windows.h", "winsock.h", "winsock2.h", "pthread.h", "unistd.h", "sys/*.h",
              "fcntl.h", "dirent.h", "netdb.h", "arpa/*", "netinet/*"]
OS_FOLDERS = {"platform"}
SCANNED = {".h", ".cpp", ".c", ".inc"}

FLOOR_OF = {folder: index for index, (_, folders) in enumerate(FLOORS) for folder in folders}
FLOOR_NAME = [name for name, _ in FLOORS]
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')

Include = collections.namedtuple("Include", "file line text source target")


def is_os_header(name):
    name = name.lower()
    return any(fnmatch.fnmatchcase(name, pattern) for pattern in OS_HEADERS)


def target_folder(root, file, name):
    """The folder of src/ a quoted include reaches, or None. A path through
    ".." or into a subfolder counts as well, so it cannot go around the check."""
    first = name.split("/")[0]
    if "/" in name and first in FLOOR_OF:
        return first
    reached = (file.parent / name).resolve()
    if reached.is_file() and reached.is_relative_to(root):
        parts = reached.relative_to(root).parts
        if len(parts) > 1 and parts[0] in FLOOR_OF:
            return parts[0]
    return None


def scan(root, shown):
    """The faults of placement and of system headers, and every arrow's includes."""
    faults, arrows = [], collections.defaultdict(list)
    for file in sorted(p for p in root.rglob("*") if p.is_file()):
        parts = file.relative_to(root).parts
        where = shown(file)
        if len(parts) < 2 or parts[0] not in FLOOR_OF:
            faults.append(f"{where}: in a folder that no floor places ({parts[0] if len(parts) > 1 else 'src/ itself'})")
            continue
        if file.suffix not in SCANNED:
            continue
        source = parts[0]
        text = file.read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            quoted, name = match.group(1) == '"', match.group(2).strip().replace("\\", "/")
            target = target_folder(root, file, name) if quoted else None
            if target is None:
                if is_os_header(name) and source not in OS_FOLDERS:
                    faults.append(f"{where}:{number}: {line.strip()}: a system header outside platform/")
            elif target != source:
                arrows[(source, target)].append(Include(where, number, line.strip(), source, target))
    return faults, arrows


def circles(arrows):
    """The arrows within one floor that lie on a circle, each with the way back."""
    same_floor = collections.defaultdict(set)
    for source, target in arrows:
        if FLOOR_OF[source] == FLOOR_OF[target]:
            same_floor[source].add(target)

    def way(start, goal):
        earlier, queue = {start: None}, collections.deque([start])
        while queue:
            node = queue.popleft()
            if node == goal:
                path = []
                while node is not None:
                    path.append(node)
                    node = earlier[node]
                return path[::-1]
            for following in sorted(same_floor[node]):
                if following not in earlier:
                    earlier[following] = node
                    queue.append(following)
        return None

    found = {}
    for source in sorted(same_floor):
        for target in sorted(same_floor[source]):
            back = way(target, source)
            if back:
                found[(source, target)] = [source] + back
    return found


def check(root, shown):
    faults, arrows = scan(root, shown)
    for (source, target), includes in sorted(arrows.items()):
        if FLOOR_OF[target] < FLOOR_OF[source]:
            for i in includes:
                faults.append(f"{i.file}:{i.line}: {i.text}: {source} ({FLOOR_NAME[FLOOR_OF[source]]} floor) "
                              f"includes {target} ({FLOOR_NAME[FLOOR_OF[target]]} floor), above it")
    for (source, target), circle in sorted(circles(arrows).items()):
        for i in arrows[(source, target)]:
            faults.append(f"{i.file}:{i.line}: {i.text}: {source} -> {target} closes a circle ({' -> '.join(circle)})")
    return sorted(faults), arrows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--arrows", action="store_true", help="print the include lines per arrow")
    parser.add_argument("src", nargs="?", type=Path, default=Path(__file__).resolve().parents[2] / "src")
    args = parser.parse_args()
    root = args.src.resolve()
    if not root.is_dir():
        sys.exit(f"{root}: no such directory")

    faults, arrows = check(root, lambda file: file.relative_to(root.parent).as_posix())
    if args.arrows:
        for (source, target), includes in sorted(arrows.items()):
            print(f"{source} -> {target}: {len(includes)}")
        print(f"total: {sum(len(includes) for includes in arrows.values())}")
    # The faults are never hidden, with --arrows either.
    for fault in faults:
        print(fault, file=sys.stderr if args.arrows else sys.stdout)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
