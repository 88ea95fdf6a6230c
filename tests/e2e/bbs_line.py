#!/usr/bin/env python3
"""The real binary on a line the BBS hands over, ended every way a BBS sees.

After each run the BBS's side of the line must be as the BBS left it: the
file status flags of the inherited descriptor (a socket or a pty), and
every setting of a pty set up as a BBS would (38400 bit/s, CRTSCTS,
HUPCL), except that a tty the door opened by path keeps HUPCL off. A
signal ends the door within a second even at 300 bit/s in the middle of
drawing a screen, and a caller who hangs up ends it at once; both with
status 0.

Usage: bbs_line.py ORNAVEL_BINARY SAMPLE_NODE_DIR
"""
import fcntl
import os
import select
import shutil
import signal
import socket
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from door_run import WAIT_SECONDS, Checks, bbs_pty, make_node, start_door, wait_end  # noqa: E402

BINARY, SAMPLE = sys.argv[1], sys.argv[2]
# A signal end may take one second; a loaded machine is given some more.
SIGNAL_END_SECONDS = 3
checks = Checks("bbs line")
check = checks.check


class Peer:
    """The caller's end of the line."""

    def __init__(self, fd):
        self.fd = fd
        self.seen = b""

    def wait_for(self, text):
        deadline = time.time() + WAIT_SECONDS
        while text not in self.seen and time.time() < deadline:
            if select.select([self.fd], [], [], 0.1)[0]:
                try:
                    got = os.read(self.fd, 4096)
                except OSError:
                    break
                if not got:
                    break
                self.seen += got
        return text in self.seen

    def type(self, keys):
        os.write(self.fd, keys)


def start(node, address, keep_fd=None):
    return start_door(BINARY, node, {"ORNAVEL_COM1": address}, keep_fd)


def end_the_door(how, door, peer, close_peer):
    """Ends the running door `how`; returns (status, seconds it took)."""
    if how == "X":
        peer.type(b"x")
        peer.wait_for(b"Continue? (Y/N)")
        peer.type(b"y")
    started = time.time()
    if how == "hang-up":
        close_peer()
    elif how.startswith("SIG"):
        door.send_signal(getattr(signal, how))
    status = wait_end(door)
    return status, time.time() - started


def run_socket(work, node, how):
    bbs, caller = socket.socketpair()
    flags = fcntl.fcntl(bbs.fileno(), fcntl.F_GETFL)
    door = start(node, "fd:%d" % bbs.fileno(), bbs.fileno())
    peer = Peer(caller.fileno())
    ready = peer.wait_for(b"Press any key to continue")
    check(ready, "socket/%s: no splash" % how)
    peer.type(b" ")
    peer.wait_for(b"(R)efresh Screen")
    status, took = end_the_door(how, door, peer, caller.close)
    check(status == 0, "socket/%s: status %s" % (how, status))
    check(fcntl.fcntl(bbs.fileno(), fcntl.F_GETFL) == flags,
          "socket/%s: the BBS's descriptor flags changed" % how)
    if how == "hang-up":
        check(took < SIGNAL_END_SECONDS, "socket/hang-up: took %.1f s" % took)
    bbs.close()


def run_pty(work, node, how, by_path):
    master, slave, before = bbs_pty()
    flags = fcntl.fcntl(slave, fcntl.F_GETFL)
    name = "tty:" + os.ttyname(slave) if by_path else "fd:%d" % slave
    door = start(node, name, None if by_path else slave)
    peer = Peer(master)
    kind = "tty:PATH" if by_path else "pty fd"
    check(peer.wait_for(b"Press any key to continue"), "%s/%s: no splash" % (kind, how))
    peer.type(b" ")
    # At 300 bit/s the main screen takes many seconds to draw: a signal
    # comes in the middle of it, once its header row is there.
    peer.seen = b""
    peer.wait_for(b"(R)efresh Screen" if how == "X" else b"WC30")
    status, took = end_the_door(how, door, peer, None)
    print("%s/%s: ended after %.2f s" % (kind, how, took))
    check(status == 0, "%s/%s: status %s" % (kind, how, status))
    if how.startswith("SIG"):
        check(took < SIGNAL_END_SECONDS, "%s/%s: took %.1f s at 300 bit/s" % (kind, how, took))
    after = termios.tcgetattr(slave)
    expected = list(before)
    if by_path:
        expected[2] &= ~termios.HUPCL
    check(after == expected, "%s/%s: settings %s, expected %s" % (kind, how, after, expected))
    check(fcntl.fcntl(slave, fcntl.F_GETFL) == flags, "%s/%s: descriptor flags changed" % (kind, how))
    os.close(master)
    os.close(slave)


def main():
    work = tempfile.mkdtemp(prefix="ornavel-bbs-line.")
    try:
        fast = make_node(os.path.join(work, "fast"), SAMPLE, speed=19200)
        slow = make_node(os.path.join(work, "slow"), SAMPLE, speed=300)
        for how in ("X", "SIGTERM", "hang-up"):
            run_socket(work, fast, how)
        for by_path in (False, True):
            run_pty(work, fast, "X", by_path)
            for how in ("SIGTERM", "SIGQUIT", "SIGHUP"):
                run_pty(work, slow, how, by_path)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    checks.finish()


main()
