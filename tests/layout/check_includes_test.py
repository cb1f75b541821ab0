#!/usr/bin/env python3
"""The rules of check_includes.py on small trees of its own: each case writes
a src/ of a few files, runs the checker on it and compares its exit status
and the fault lines it prints."""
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
         "platform/win32/b.cpp": '#include <windows.h>\n#include "platform/winsock.h"\n',
         "platform/winsock.h": "", "net/c.cpp": '#include "platform/winsock.h"\n'},
        0, []),
    "velmora.h and same-folder includes pass anywhere": (
        {"api/a.cpp": '#include "velmora.h"\n', "core/b.h": '#include "velmora.h"\n#include "c.h"\n',
         "core/c.h": "", "platform/d.h": '#include "velmora.h"\n', "feed/e.cpp": '#include "velmora.h"\n'},
        0, []),
}


def run(files, *args):
    with tempfile.TemporaryDirectory() as work:
        src = Path(work) / "src"
        for name, text in files.items():
            (src / name).parent.mkdir(parents=True, exist_ok=True)
            (src / name).write_text(text)
        return subprocess.run([sys.executable, str(CHECKER), *args, str(src)], capture_output=True, text=True)


class IncludeRules(unittest.TestCase):
    def test_cases(self):
        for name, (files, status, faults) in CASES.items():
            with self.subTest(name):
                result = run(files)
                lines = result.stdout.splitlines()
                self.assertEqual(status, result.returncode, result.stdout + result.stderr)
                self.assertEqual(len(faults), len(lines), result.stdout)
                for fragment in faults:
                    self.assertEqual(1, sum(fragment in line for line in lines), f"{fragment!r} in\n{result.stdout}")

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


if __name__ == "__main__":
    unittest.main()
