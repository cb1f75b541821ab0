#!/usr/bin/env python3
"""Keeps the include direction of src/ and of publisher/src/: each folder
includes only its own floor and the floors below; the rooms of one floor
never include each other in a circle, and the rooms of a floor kept apart
never include each other at all; the headers of the system and of outside
libraries stay in the folders that talk to them; and every file sits in a
folder placed on a floor.

Usage: check_includes.py [--arrows] [SRC_DIR] [--publisher PUBLISHER_SRC_DIR]
Without a tree it checks both beside tests/; given one, that one alone.
With --arrows it prints the include lines per arrow between folders, and the
total, under each tree's name when there are two. Exit status 1 on any
fault, one line each."""
import argparse
import collections
import fnmatch
import re
import sys
from pathlib import Path

# apart: the floor's rooms may not include each other at all.
Floor = collections.namedtuple("Floor", "name folders apart", defaults=[False])
# Headers found by their name (patterns), which only these folders may include.
HeaderRule = collections.namedtuple("HeaderRule", "what patterns folders")

OS_HEADERS = ["windows.h", "winsock.h", "winsock2.h", "pthread.h", "unistd.h", "sys/*.h",
              "fcntl.h", "dirent.h", "netdb.h", "arpa/*", "netinet/*"]


class House:
    """One tree's floors, top to bottom, and its header rules. A new folder
    must be placed on a floor before anything in it passes."""

    def __init__(self, tree, floors, header_rules):
        self.tree = tree  # as fault lines name it
        self.floors = floors
        self.header_rules = header_rules
        self.floor_of = {folder: index for index, floor in enumerate(floors) for folder in floor.folders}

    def floor_name(self, folder):
        return self.floors[self.floor_of[folder]].name


LIBRARY = House("src", [
    Floor("api", ["api"]),
    Floor("session", ["session"]),
    Floor("rooms", ["hints", "feed", "net", "store"]),
    Floor("core", ["core"]),
    Floor("platform", ["platform"]),
], [HeaderRule("a system header", OS_HEADERS, {"platform"})])

# The publisher runs on Linux alone: the system's headers go anywhere, the
# outside libraries' stay with the folder that wraps each. Its includes of
# the library's feed reader (core/, feed/) reach no floor of its own, so
# its folders take no name of the library's.
PUBLISHER = House("publisher/src", [
    Floor("serve", ["serve"]),
    Floor("front ends", ["cli", "console"], apart=True),
    Floor("http", ["http"]),
    Floor("changes", ["changes"]),
    Floor("publishing", ["publishing"]),
    Floor("database", ["database"]),
], [
    HeaderRule("the HTTP server library's header", ["microhttpd.h"], {"http"}),
    HeaderRule("a database client's header", ["sqlite3.h", "libpq-fe.h"], {"database"}),
    HeaderRule("the crypto library's header", ["sodium.h"], {"changes", "console"}),
    HeaderRule("the code page converter's header", ["iconv.h"], {"publishing"}),
    HeaderRule("the signing library's headers", ["openssl/*"], {"publishing"}),
])

SCANNED = {".h", ".cpp", ".c", ".inc"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')

Include = collections.namedtuple("Include", "file line text source target")


def header_rule(house, name):
    name = name.lower()
    for rule in house.header_rules:
        if any(fnmatch.fnmatchcase(name, pattern) for pattern in rule.patterns):
            return rule
    return None


def target_folder(house, root, file, name):
    """The folder of the tree a quoted include reaches, or None. A path through
    ".." or into a subfolder counts as well, so it cannot go around the check."""
    first = name.split("/")[0]
    if "/" in name and first in house.floor_of:
        return first
    reached = (file.parent / name).resolve()
    if reached.is_file() and reached.is_relative_to(root):
        parts = reached.relative_to(root).parts
        if len(parts) > 1 and parts[0] in house.floor_of:
            return parts[0]
    return None


def scan(house, root, shown):
    """The faults of placement and of headers, and every arrow's includes."""
    faults, arrows = [], collections.defaultdict(list)
    for file in sorted(p for p in root.rglob("*") if p.is_file()):
        parts = file.relative_to(root).parts
        where = shown(file)
        if len(parts) < 2 or parts[0] not in house.floor_of:
            faults.append(f"{where}: in a folder that no floor places "
                          f"({parts[0] if len(parts) > 1 else house.tree + '/ itself'})")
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
            target = target_folder(house, root, file, name) if quoted else None
            if target is None:
                rule = header_rule(house, name)
                if rule and source not in rule.folders:
                    faults.append(f"{where}:{number}: {line.strip()}: {rule.what} outside "
                                  f"{', '.join(folder + '/' for folder in sorted(rule.folders))}")
            elif target != source:
                arrows[(source, target)].append(Include(where, number, line.strip(), source, target))
    return faults, arrows


def circles(house, arrows):
    """The arrows within one floor that lie on a circle, each with the way back."""
    same_floor = collections.defaultdict(set)
    for source, target in arrows:
        if house.floor_of[source] == house.floor_of[target]:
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


def check(house, root, shown):
    faults, arrows = scan(house, root, shown)
    for (source, target), includes in sorted(arrows.items()):
        source_floor, target_floor = house.floor_of[source], house.floor_of[target]
        if target_floor < source_floor:
            for i in includes:
                faults.append(f"{i.file}:{i.line}: {i.text}: {source} ({house.floor_name(source)} floor) "
                              f"includes {target} ({house.floor_name(target)} floor), above it")
        elif target_floor == source_floor and house.floors[source_floor].apart:
            for i in includes:
                faults.append(f"{i.file}:{i.line}: {i.text}: {source} includes {target}, "
                              f"kept apart from it on the {house.floor_name(source)} floor")
    for (source, target), circle in sorted(circles(house, arrows).items()):
        if house.floors[house.floor_of[source]].apart:
            continue  # said above, each arrow once
        for i in arrows[(source, target)]:
            faults.append(f"{i.file}:{i.line}: {i.text}: {source} -> {target} closes a circle ({' -> '.join(circle)})")
    return sorted(faults), arrows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--arrows", action="store_true", help="print the include lines per arrow")
    parser.add_argument("src", nargs="?", type=Path, help="the library's src/")
    parser.add_argument("--publisher", type=Path, help="the publisher's src/")
    args = parser.parse_args()
    project = Path(__file__).resolve().parents[2]
    trees = [(house, path) for house, path in ((LIBRARY, args.src), (PUBLISHER, args.publisher)) if path]
    if not trees:
        trees = [(LIBRARY, project / "src"), (PUBLISHER, project / "publisher" / "src")]

    failed = False
    for house, path in trees:
        root = path.resolve()
        if not root.is_dir():
            sys.exit(f"{root}: no such directory")
        faults, arrows = check(house, root, lambda file: f"{house.tree}/{file.relative_to(root).as_posix()}")
        if args.arrows:
            if len(trees) > 1:
                print(f"{house.tree}/:")
            for (source, target), includes in sorted(arrows.items()):
                print(f"{source} -> {target}: {len(includes)}")
            print(f"total: {sum(len(includes) for includes in arrows.values())}")
        # The faults are never hidden, with --arrows either.
        for fault in faults:
            print(fault, file=sys.stderr if args.arrows else sys.stdout)
        failed = failed or bool(faults)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
