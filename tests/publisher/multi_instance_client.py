#!/usr/bin/env python3
"""The hosts' side of tests/publisher/multi_instance.sh, with the library's request bytes.

  load PORT APP DIR       reports (each with an id of its own) and feed requests from threads until
                          SIGTERM; DIR/progress holds the running counts, DIR/answered the ids of the
                          reports answered 200, DIR/result the counts by status
  until DIR KEY=N...      waits until DIR/progress has reached each count; fails past --cap seconds
  change APP TEXT PORT,PORT... -- COMMAND...
                          runs the command and polls each port's feed until it holds TEXT; prints
                          the seconds from the command's exit to each one's, on the monotonic clock
  get PORT TARGET         one request; prints the status
"""
import argparse
import json
import os
import signal
import socket
import subprocess
import sys
import threading
import time

REPORT_THREADS = 4
FEED_THREADS = 2
# Far beyond any answer a loaded machine gives; a request past it fails.
PATIENCE_SECONDS = 30
POLL_SECONDS = 0.02


def library_request(target):
    return ("GET " + target + " HTTP/1.0\r\nReferer: zorvu\r\nHost: 127.0.0.1\n\r\n").encode("ascii")


def exchange(port, target):
    """(status, body) of one request over a new connection; status 0 when it failed."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=PATIENCE_SECONDS) as connection:
            connection.sendall(library_request(target))
            answer = b""
            while True:
                got = connection.recv(65536)
                if not got:
                    break
                answer += got
    except OSError:
        return 0, b""
    head, _, body = answer.partition(b"\r\n\r\n")
    words = head.split(b"\r\n", 1)[0].split()
    if len(words) < 2 or not words[1].isdigit():
        return 0, b""
    return int(words[1]), body


def write_aside(path, text):
    with open(path + ".new", "w") as file:
        file.write(text)
    os.replace(path + ".new", path)


def load(args):
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    lock = threading.Lock()
    counts = {"reports_ok": 0, "reports_other": 0, "feeds": 0, "feeds_failed": 0}
    report_statuses, feed_statuses, answered = {}, {}, []

    def send_reports(thread):
        sent = 0
        while not stop.is_set():
            sent += 1
            report_id = "m%d-%d" % (thread, sent)
            status, _ = exchange(args.port, "/report?id=%s&app=%s&action=hint" % (report_id, args.app))
            with lock:
                report_statuses[status] = report_statuses.get(status, 0) + 1
                if status == 200:
                    counts["reports_ok"] += 1
                    answered.append(report_id)
                else:
                    counts["reports_other"] += 1

    def ask_feeds():
        while not stop.is_set():
            status, body = exchange(args.port, "/feed?app=" + args.app)
            with lock:
                feed_statuses[status] = feed_statuses.get(status, 0) + 1
                counts["feeds"] += 1
                if status != 200 or b"end options" not in body:
                    counts["feeds_failed"] += 1

    threads = [threading.Thread(target=send_reports, args=(t,)) for t in range(REPORT_THREADS)]
    threads += [threading.Thread(target=ask_feeds) for _ in range(FEED_THREADS)]
    for thread in threads:
        thread.start()
    progress = os.path.join(args.dir, "progress")
    while not stop.wait(0.1):
        with lock:
            write_aside(progress, json.dumps(counts))
    for thread in threads:
        thread.join()
    write_aside(progress, json.dumps(counts))
    write_aside(os.path.join(args.dir, "answered"), "".join(i + "\n" for i in answered))
    write_aside(os.path.join(args.dir, "result"), json.dumps(
        {"counts": counts, "report_statuses": report_statuses, "feed_statuses": feed_statuses}))


def until(args):
    wanted = {}
    for condition in args.conditions:
        key, _, value = condition.partition("=")
        wanted[key] = int(value)
    give_up = time.monotonic() + args.cap
    while True:
        try:
            with open(os.path.join(args.dir, "progress")) as file:
                counts = json.load(file)
        except (OSError, ValueError):
            counts = {}
        if all(counts.get(key, 0) >= value for key, value in wanted.items()):
            return 0
        if time.monotonic() > give_up:
            print("until: %s not reached in %d s, at %s" % (wanted, args.cap, counts), file=sys.stderr)
            return 1
        time.sleep(POLL_SECONDS)


def change(args):
    done = subprocess.run(args.command, stdout=subprocess.DEVNULL)
    changed_at = time.monotonic()
    if done.returncode != 0:
        print("change: the command failed with %d" % done.returncode, file=sys.stderr)
        return 1
    text = args.text.encode("utf-8")
    waiting = set(args.ports)
    seen = {}
    while waiting:
        for port in sorted(waiting):
            status, body = exchange(port, "/feed?app=" + args.app)
            if status == 200 and text in body:
                seen[port] = time.monotonic() - changed_at
        waiting -= set(seen)
        if waiting and time.monotonic() - changed_at > args.cap:
            print("change: ports %s did not serve the change in %d s" % (sorted(waiting), args.cap), file=sys.stderr)
            return 1
        if waiting:
            time.sleep(POLL_SECONDS)
    print(" ".join("%.2f" % seen[port] for port in args.ports))
    return 0


def get(args):
    print(exchange(args.port, args.target)[0])
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    verbs = parser.add_subparsers(dest="verb", required=True)
    command = verbs.add_parser("load")
    command.add_argument("port", type=int)
    command.add_argument("app")
    command.add_argument("dir")
    command.set_defaults(run=load)
    command = verbs.add_parser("until")
    command.add_argument("dir")
    command.add_argument("conditions", nargs="+")
    command.add_argument("--cap", type=int, default=120)
    command.set_defaults(run=until)
    command = verbs.add_parser("change")
    command.add_argument("app")
    command.add_argument("text")
    command.add_argument("ports", type=lambda text: [int(port) for port in text.split(",")])
    command.add_argument("--cap", type=int, default=10)
    command.set_defaults(run=change)
    command = verbs.add_parser("get")
    command.add_argument("port", type=int)
    command.add_argument("target")
    command.set_defaults(run=get)
    # What follows "--" is change's command, whatever it looks like.
    words = sys.argv[1:]
    after = words.index("--") if "--" in words else len(words)
    args = parser.parse_args(words[:after])
    args.command = words[after + 1:]
    return args.run(args) or 0


if __name__ == "__main__":
    sys.exit(main())
