#!/usr/bin/env python3
"""Runs the examples of the guides and compares what they print with what
the guides show: the host guide's C host (built against the library) and
every feed of the feed guide through velmora-feed check.

Usage: check_docs.py DOCS_DIR INCLUDE_DIR LIBRARY VELMORA_FEED C_COMPILER"""
import os
import re
import subprocess
import sys
import tempfile

docs, include, library, tool, cc = sys.argv[1:6]
BLOCK = re.compile(r"^```(\w+)\n(.*?)^```$", re.M | re.S)
failures = 0


def blocks(name):
    with open(os.path.join(docs, name), encoding="utf-8") as f:
        return [(m.group(1), m.group(2)) for m in BLOCK.finditer(f.read())]


def compare(what, shown, got):
    global failures
    if shown != got:
        failures += 1
        print(f"{what}: the guide shows\n{shown}but it prints\n{got}")


with tempfile.TemporaryDirectory() as work:
    host = blocks("host-guide.md")
    code = next(text for kind, text in host if kind == "c")
    output = next(text for kind, text in host if kind == "output")
    source = os.path.join(work, "host.c")
    with open(source, "w") as f:
        f.write(code)
    program = os.path.join(work, "host")
    subprocess.run([cc, source, "-I", include, library, "-Wl,-rpath," + os.path.dirname(library),
                    "-o", program], check=True)
    env = dict(os.environ, VELMORA_REGISTRY_ROOT=os.path.join(work, "registry"))
    run = subprocess.run([program], capture_output=True, text=True, env=env)
    compare("the host guide's host", output, run.stdout + ("" if run.returncode == 0 else f"exit {run.returncode}\n"))

    feed_blocks = blocks("feed-guide.md")
    for n, ((kind, text), (next_kind, shown)) in enumerate(zip(feed_blocks, feed_blocks[1:])):
        if kind != "feed" or next_kind != "check":
            continue
        feed = os.path.join(work, f"feed{n}.txt")
        with open(feed, "w") as f:
            f.write(text)
        run = subprocess.run([tool, "check", feed], capture_output=True, text=True)
        compare(f"the feed guide's feed {n}", shown, run.stdout + f"(exit status {run.returncode})\n")

sys.exit(1 if failures else 0)
