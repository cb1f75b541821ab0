#!/usr/bin/env python3
"""Stands between the library and velmora-publish serve on loopback, for
tests/publisher/dll_signed_end_to_end.sh.

  feed_relay.py fetch HOST TARGET FILE    one GET as the library sends it; the whole answer into FILE
  feed_relay.py tamper ADDRESS UPSTREAM TEXT
                                          on ADDRESS:80, each answer of UPSTREAM:80 with the first
                                          byte of TEXT changed (to 'x', or 'X' when it is 'x')
  feed_relay.py replay ADDRESS FILE       on ADDRESS:80, FILE's bytes as the answer to each request

The servers print "listening" once bound and run until ended; each answer
they changed or replayed adds one line "answered" to their output.
"""
import socket
import sys

HTTP_PORT = 80
TIME_OUT = 30  # seconds: no exchange on loopback takes that long


def request_head(connection):
    data = b""
    while b"\n\n" not in data and b"\n\r\n" not in data:
        chunk = connection.recv(4096)
        if not chunk:
            break
        data += chunk
    return data


def exchange(host, request):
    with socket.create_connection((host, HTTP_PORT), timeout=TIME_OUT) as upstream:
        upstream.sendall(request)
        answer = b""
        while True:
            chunk = upstream.recv(65536)
            if not chunk:
                return answer
            answer += chunk


def serve(address, answer_for):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((address, HTTP_PORT))
    listener.listen(4)
    print("listening", flush=True)
    while True:
        connection, _ = listener.accept()
        with connection:
            connection.settimeout(TIME_OUT)
            try:
                answer = answer_for(request_head(connection))
                connection.sendall(answer)
                connection.shutdown(socket.SHUT_WR)
            except OSError as error:
                print("exchange failed:", error, flush=True)
                continue
            print("answered", flush=True)


def tampered(upstream, text):
    def answer_for(request):
        answer = exchange(upstream, request)
        at = answer.find(text)
        if at < 0:
            raise OSError("the answer does not hold the text to change")
        changed = b"X" if answer[at:at + 1] == b"x" else b"x"
        return answer[:at] + changed + answer[at + 1:]
    return answer_for


def main(arguments):
    if len(arguments) == 4 and arguments[0] == "fetch":
        host, target, path = arguments[1:]
        request = ("GET %s HTTP/1.0\r\nHost: %s\n\n" % (target, host)).encode("latin-1")
        with open(path, "wb") as out:
            out.write(exchange(host, request))
    elif len(arguments) == 4 and arguments[0] == "tamper":
        serve(arguments[1], tampered(arguments[2], arguments[3].encode("latin-1")))
    elif len(arguments) == 3 and arguments[0] == "replay":
        with open(arguments[2], "rb") as source:
            recorded = source.read()
        serve(arguments[1], lambda request: recorded)
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
