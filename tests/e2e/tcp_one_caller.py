#!/usr/bin/env python3
"""The real binary on tcp-listen lines: one caller per run, a hang-up ends
the door, and a port the door never opens never listens.

- A second caller during the call is refused at once, with nothing sent.
- When the first caller hangs up the door ends within two seconds with
  status 0, and nobody can call into its session afterwards.
- With the drop file naming COM1, a tcp-listen line on COM2 never listens;
  in local mode no tcp-listen line does.

Usage: tcp_one_caller.py ORNAVEL_BINARY SAMPLE_NODE_DIR
"""
import os
import shutil
import socket
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from door_run import Checks, call, free_port, make_node, read_until, start_door, wait_end  # noqa: E402

BINARY, SAMPLE = sys.argv[1], sys.argv[2]
# Two seconds, and some more for a loaded machine.
HANG_UP_END_SECONDS = 4
checks = Checks("tcp one caller")
check = checks.check


def start(work, port_line, environment):
    return start_door(BINARY, make_node(work, SAMPLE, port_line), environment)


def refused(port):
    """True when a connection fails, or ends before a single byte came."""
    try:
        caller = socket.create_connection(("127.0.0.1", port), timeout=5)
    except OSError:
        return True
    try:
        caller.settimeout(5)
        return caller.recv(1) == b""
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False
    finally:
        caller.close()


def one_caller(work):
    port = free_port()
    door = start(work, b"COM1:", {"ORNAVEL_COM1": "tcp-listen:%d" % port})
    try:
        first = call(port)
        check(read_until(first, b"Press any key to continue"), "the first caller sees the splash")
        first.send(b" ")
        check(read_until(first, b"(R)efresh Screen"), "the first caller reaches the menu")
        check(refused(port), "a second caller during the call is refused")
        # Some typing, then back to the menu (Ctrl-Q), whose legend shows
        # that the door has taken it all.
        first.send(b"mTyped by the first caller\x11")
        check(read_until(first, b"(R)efresh Screen"), "the first caller's typing is taken")
        started = time.time()
        first.close()
        status = wait_end(door)
        took = time.time() - started
        print("the door ended %.2f s after its caller hung up" % took)
        check(status == 0, "the hang-up ends the door with status 0, not %s" % status)
        check(took < HANG_UP_END_SECONDS, "the hang-up ended the door after %.1f s" % took)
        check(refused(port), "nobody calls into the session after the hang-up")
    finally:
        if door.poll() is None:
            door.kill()
            door.wait()


def never_listens(work, port_line, com):
    port = free_port()
    door = start(work, port_line, {"ORNAVEL_COM%d" % com: "tcp-listen:%d" % port})
    try:
        # Past the start-up and the splash.
        time.sleep(1)
        check(door.poll() is None, "the door runs")
        check(refused(port), "COM%d listens although the drop file names %s" % (com, port_line.decode()))
    finally:
        door.kill()
        door.wait()


def main():
    work = tempfile.mkdtemp(prefix="ornavel-tcp.")
    try:
        one_caller(work)
        never_listens(work, b"COM1:", 2)
        never_listens(work, b"COM0:", 1)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    checks.finish()


main()
