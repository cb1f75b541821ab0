#!/usr/bin/env python3
"""The rules of check_includes.py on small trees of its own: each case writes
a src/ or a publisher/src/ of a few files, runs the checker on it and
compares its exit status and the fault lines it prints."""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECKER = Path(__file__).resolve().parent / "check_includes.py"

# name: (files under src/, exit status, one fragment per fault line expected)
CASES = {
    "an include of a floor above fails": (
        {"core/a.h": '#include "session/b.h"\n', "session/b.h": ""},
        1, ['src/core/a.h:1: #include "session/b.h": core (core floor) includes session (session floor)']),
    "a room including the floor above fails": (
        {"net/a.cpp": '\n#include "session/b.h"\n', "session/b.h": ""},
        1, ["src/net/a.cpp:2:"]),
    "includes downward pass": (
        {"api/a.cpp": '#include "session/b.h"\n#include "hints/c.h"\n',
         "session/b.h": '#include "net/d.h"\n#include "core/e.h"\n#include "platform/f.h"\n',
         "hints/c.h": '#  include "core/e.h"\n', "net/d.h": "", "core/e.h": '#include "platform/f.h"\n',
         "platform/f.h": ""},
        0, []),
    "one room including another passes": (
        {"session/a.cpp": '#include "feed/b.h"\n', "feed/b.h": '#include "hints/c.h"\n', "hints/c.h": ""},
        0, []),
    "two rooms including each other fail, both arrows": (
        {"hints/a.h": '#include "feed/b.h"\n', "feed/b.h": '#include "hints/a.h"\n'},
        1, ["src/feed/b.h:1: #include \"hints/a.h\": feed -> hints closes a circle (feed -> hints -> feed)",
            "src/hints/a.h:1: #include \"feed/b.h\": hints -> feed closes a circle (hints -> feed -> hints)"]),
    "a circle through three rooms fails on each arrow": (
        {"hints/a.h": '#include "feed/b.h"\n', "feed/b.h": '#include "net/c.h"\n',
         "net/c.h": '#include "hints/a.h"\n', "store/d.h": '#include "net/c.h"\n'},
        1, ["feed -> net closes a circle (feed -> net -> hints -> feed)",
            "hints -> feed closes a circle", "net -> hints closes a circle"]),
    "a relative path around the folders counts as an include": (
        {"core/a.cpp": '#include "../session/b.h"\n', "session/b.h": ""},
        1, ['src/core/a.cpp:1: #include "../session/b.h": core (core floor) includes session']),
    "a file in an unknown folder fails": (
        {"extra/a.cpp": '#include "core/b.h"\n', "core/b.h": "", "loose.cpp": ""},
        1, ["src/extra/a.cpp: in a folder that no floor places (extra)",
            "src/loose.cpp: in a folder that no floor places"]),
    "a system header outside platform fails": (
        {"net/a.cpp": "#include <winsock2.h>\n#include <sys/socket.h>\n#include <cstdio>\n",
         "core/b.h": "#include <Windows.h>\n", "session/c.cpp": '#include "pthread.h"\n'},
        1, ["src/core/b.h:1: #include <Windows.h>: a system header outside platform/",
            "src/net/a.cpp:1: #include <winsock2.h>", "src/net/a.cpp:2: #include <sys/socket.h>",
            'src/session/c.cpp:1: #include "pthread.h"']),
    "system headers under platform pass": (
        {"platform/posix/a.cpp": "#include <pthread.h>\n#include <arpa/inet.h>\n#include <netinet/in.h>\n",
         "platform/win32/b.cpp": '#include <windows.h>\n#include "platform/network_entries.h"\n',
         "platform/network_entries.h": "", "net/c.cpp": '#include "platform/network_entries.h"\n'},
        0, []),
    "velmora.h and same-folder includes pass anywhere": (
        {"api/a.cpp": '#include "velmora.h"\n', "core/b.h": '#include "velmora.h"\n#include "c.h"\n',
         "core/c.h": "", "platform/d.h": '#include "velmora.h"\n', "feed/e.cpp": '#include "velmora.h"\n'},
        0, []),
}

# The same for the publisher's tree.
PUBLISHER_CASES = {
    "the publisher's includes downward pass": (
        {"serve/a.cpp": '#include "cli/b.h"\n#include "console/c.h"\n#include "http/d.h"\n',
         "cli/b.h": '#include "changes/e.h"\n', "console/c.h": '#include "http/d.h"\n#include "changes/e.h"\n',
         "http/d.h": '#include "publishing/f.h"\n', "changes/e.h": '#include "publishing/f.h"\n',
         "publishing/f.h": '#include "database/g.h"\n', "database/g.h": ""},
        0, []),
    "the library's feed reader reaches no floor of the publisher": (
        {"publishing/a.cpp": '#include "feed/feed_values.h"\n#include "core/hint_date.h"\n#include "velmora.h"\n'},
        0, []),
    "a change including the command line fails": (
        {"changes/a.h": '#include "cli/b.h"\n', "cli/b.h": ""},
        1, ['publisher/src/changes/a.h:1: #include "cli/b.h": changes (changes floor) includes cli '
            '(front ends floor), above it']),
    "the database including the feed it stores fails": (
        {"database/a.h": '#include "publishing/b.h"\n', "publishing/b.h": ""},
        1, ["publisher/src/database/a.h:1:"]),
    "a verb including a console page fails: the front ends are kept apart": (
        {"cli/a.cpp": '#include "console/b.h"\n', "console/b.h": ""},
        1, ['publisher/src/cli/a.cpp:1: #include "console/b.h": cli includes console, kept apart from it '
            "on the front ends floor"]),
    "two front ends including each other fail once on each arrow": (
        {"cli/a.h": '#include "console/b.h"\n', "console/b.h": '#include "cli/a.h"\n'},
        1, ["publisher/src/cli/a.h:1:", "publisher/src/console/b.h:1:"]),
    "files outside the publisher's folders fail, the library's folder names too": (
        {"loose.cpp": "", "feed/a.h": "", "store/b.h": ""},
        1, ["publisher/src/loose.cpp: in a folder that no floor places (publisher/src/ itself)",
            "publisher/src/feed/a.h: in a folder that no floor places (feed)",
            "publisher/src/store/b.h: in a folder that no floor places (store)"]),
    "an outside library's header outside its folder fails": (
        {"console/a.cpp": "#include <sqlite3.h>\n", "http/b.cpp": "#include <libpq-fe.h>\n",
         "cli/c.cpp": "#include <sodium.h>\n#include <microhttpd.h>\n", "changes/d.cpp": "#include <iconv.h>\n"},
        1, ["publisher/src/console/a.cpp:1: #include <sqlite3.h>: a database client's header outside database/",
            "publisher/src/http/b.cpp:1: #include <libpq-fe.h>",
            "publisher/src/cli/c.cpp:1: #include <sodium.h>: the crypto library's header outside changes/, console/",
            "publisher/src/cli/c.cpp:2: #include <microhttpd.h>: the HTTP server library's header outside http/",
            "publisher/src/changes/d.cpp:1: #include <iconv.h>"]),
    "outside libraries' headers in their folders and the system's anywhere pass": (
        {"database/a.cpp": "#include <sqlite3.h>\n#include <libpq-fe.h>\n", "http/b.cpp": "#include <microhttpd.h>\n",
         "changes/c.cpp": "#include <sodium.h>\n#include <pwd.h>\n", "console/d.cpp": "#include <sodium.h>\n",
         "publishing/e.cpp": "#include <iconv.h>\n",
         "cli/f.cpp": "#include <unistd.h>\n#include <termios.h>\n#include <sys/types.h>\n"},
        0, []),
}


def write(tree, files):
    for name, text in files.items():
        (tree / name).parent.mkdir(parents=True, exist_ok=True)
        (tree / name).write_text(text)


def run(files, *args):
    with tempfile.TemporaryDirectory() as work:
        src = Path(work) / "src"
        write(src, files)
        return subprocess.run([sys.executable, str(CHECKER), *args, str(src)], capture_output=True, text=True)


def run_publisher(files, *args):
    with tempfile.TemporaryDirectory() as work:
        src = Path(work) / "publisher" / "src"
        write(src, files)
        return subprocess.run([sys.executable, str(CHECKER), *args, "--publisher", str(src)],
                              capture_output=True, text=True)


class IncludeRules(unittest.TestCase):
    def check_cases(self, cases, runner):
        for name, (files, status, faults) in cases.items():
            with self.subTest(name):
                result = runner(files)
                lines = result.stdout.splitlines()
                self.assertEqual(status, result.returncode, result.stdout + result.stderr)
                self.assertEqual(len(faults), len(lines), result.stdout)
                for fragment in faults:
                    self.assertEqual(1, sum(fragment in line for line in lines), f"{fragment!r} in\n{result.stdout}")

    def test_cases(self):
        self.check_cases(CASES, run)

    def test_publisher_cases(self):
        self.check_cases(PUBLISHER_CASES, run_publisher)

    def test_arrows_are_counted_per_include_line_and_sorted(self):
        result = run({"session/a.cpp": '#include "net/b.h"\n#include "core/c.h"\n#include "session/d.h"\n',
                      "session/d.h": '#include "core/c.h"\n', "net/b.h": '#include "core/c.h"\n', "core/c.h": ""},
                     "--arrows")
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual(["net -> core: 1", "session -> core: 2", "session -> net: 1", "total: 4"],
                         result.stdout.splitlines())

    def test_arrows_still_report_the_faults(self):
        result = run({"core/a.h": '#include "net/b.h"\n', "net/b.h": ""}, "--arrows")
        self.assertEqual(1, result.returncode)
        self.assertEqual(["core -> net: 1", "total: 1"], result.stdout.splitlines())
        self.assertIn("src/core/a.h:1:", result.stderr)

    def test_two_trees_are_checked_each_under_its_name(self):
        with tempfile.TemporaryDirectory() as work:
            write(Path(work) / "src", {"session/a.cpp": '#include "core/b.h"\n', "core/b.h": ""})
            write(Path(work) / "publisher" / "src", {"cli/a.cpp": '#include "console/b.h"\n', "console/b.h": ""})
            result = subprocess.run([sys.executable, str(CHECKER), "--arrows", str(Path(work) / "src"),
                                     "--publisher", str(Path(work) / "publisher" / "src")],
                                    capture_output=True, text=True)
        self.assertEqual(1, result.returncode)
        self.assertEqual(["src/:", "session -> core: 1", "total: 1", "publisher/src/:", "cli -> console: 1", "total: 1"],
                         result.stdout.splitlines())
        self.assertIn("publisher/src/cli/a.cpp:1:", result.stderr)


if __name__ == "__main__":
    unittest.main()
