#!/usr/bin/env python3
"""A small select-loop log collector, the peer of kestrix-log in the load
benchmark: NUL-ended records from every client, each appended to the log
as one time-stamped line."""
import os
import select
import signal
import socket
import sys
import time


def main():
    socket_path, log_path = sys.argv[1], sys.argv[2]
    if os.path.exists(socket_path):
        os.unlink(socket_path)
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(socket_path)
    listener.listen(64)
    log = open(log_path, "ab", buffering=0)
    pending = {}
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    while True:
        ready, _, _ = select.select([listener, *pending], [], [])
        for client in ready:
            if client is listener:
                accepted, _ = listener.accept()
                pending[accepted] = b""
                continue
            data = client.recv(65536)
            if not data:
                del pending[client]
                client.close()
                continue
            *records, pending[client] = (pending[client] + data).split(b"\0")
            if records:
                stamp = time.strftime("%Y-%m-%d %H:%M:%S ").encode()
                log.write(b"".join(stamp + record + b"\n" for record in records))


main()
