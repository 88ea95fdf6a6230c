#!/usr/bin/env python3
"""A caller that types 2,000 known characters into a file over TCP.

Usage: stalled_typing.py PORT [STALLER_PID]

Dials 127.0.0.1:PORT, goes from the splash screen into text entry on the
empty document, types 40 lines of 50 characters, then leaves text entry
and saves over DOORS.BBS. The lines are sent one whole line at a time, as
a caller's terminal sends a paste or a fast typist's burst. With
STALLER_PID the door is stopped and continued again and again while the
caller types (SIGSTOP for 0.3 s, then SIGCONT, every 0.4 s), so that the
typed bytes wait on the host side. Prints the lines typed, one a line, on
standard output.
"""
import os
import re
import signal
import socket
import sys
import threading
import time

LINES = 40
LINE_LENGTH = 50
WAIT_SECONDS = 120
MENU = b"(C)olorPreview"
TEXT_ENTRY = b"(Ctrl Q) Main Menu"


class Caller:
    def __init__(self, port):
        self.sock = None
        deadline = time.monotonic() + WAIT_SECONDS
        while self.sock is None:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port))
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        self.seen = b""

    def wait_for(self, text, start=0):
        self.wait_for_pattern(re.escape(text), start)

    def wait_for_pattern(self, pattern, start=0):
        text = pattern
        deadline = time.monotonic() + WAIT_SECONDS
        while not re.search(pattern, self.seen[start:]):
            if time.monotonic() > deadline:
                sys.exit("timed out waiting for %r; last bytes seen: %r" % (text, self.seen[-300:]))
            self.sock.settimeout(max(0.01, deadline - time.monotonic()))
            try:
                got = self.sock.recv(65536)
            except socket.timeout:
                continue
            if not got:
                sys.exit("the door hung up while waiting for %r" % text)
            self.seen += got

    def send(self, data):
        self.sock.sendall(data)

    def answer(self, data, text):
        """Sends `data` and waits for `text` to arrive after it."""
        mark = len(self.seen)
        self.send(data)
        self.wait_for(text, mark)


# Line numbers, then letters in steps of three: no run of them is in the
# text entry legend, so an echo is never mistaken for it.
def typed_lines():
    alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
    return ["%02d:" % n + "".join(alphabet[(n + 3 * i) % len(alphabet)] for i in range(LINE_LENGTH - 3))
            for n in range(LINES)]


def keep_stalling(pid, done):
    while not done.is_set():
        time.sleep(0.1)
        os.kill(pid, signal.SIGSTOP)
        time.sleep(0.3)
        os.kill(pid, signal.SIGCONT)


def main():
    port = int(sys.argv[1])
    staller = int(sys.argv[2]) if len(sys.argv) > 2 else None
    caller = Caller(port)
    caller.wait_for(b"Press any key to continue")
    caller.answer(b" ", MENU)
    caller.answer(b"m", TEXT_ENTRY)

    done = threading.Event()
    stalling = None
    if staller is not None:
        stalling = threading.Thread(target=keep_stalling, args=(staller, done))
        stalling.start()
    lines = typed_lines()
    try:
        for line in lines:
            # Enter opens a line above the end marker, Up goes onto it and
            # Down back to the marker; every line is echoed before the next
            # one is sent.
            mark = len(caller.seen)
            caller.send(b"\r\x1b[A" + line.encode() + b"\x1b[B")
            # The last character, then the cursor behind it in column 51.
            caller.wait_for_pattern(re.escape(line[-1:].encode()) + rb"\x1b\[\d+;51H", mark)
    finally:
        done.set()
        if stalling is not None:
            stalling.join()
            os.kill(staller, signal.SIGCONT)

    caller.answer(b"\x11", MENU)
    caller.answer(b"s", b"Continue? (Y/N)")
    caller.answer(b"y", MENU)
    caller.answer(b"X", b"Continue? (Y/N)")
    caller.answer(b"Y", b"Thank you for using the Ornavel Door.")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
