#!/usr/bin/env python3
"""The real binary on a telnet line under floods from a caller that never
reads: requests the door must answer (IAC DO 5 over and over) leave its
memory bounded, and a subnegotiation that never ends (IAC SB 24 and bytes
without IAC SE) does not keep it from ending on SIGTERM within a second.

Usage: telnet_flood.py ORNAVEL_BINARY SAMPLE_NODE_DIR
"""
import os
import shutil
import socket
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from door_run import WAIT_SECONDS, Checks, call, end_by_sigterm, flood, free_port, make_node, start_door  # noqa: E402

BINARY, SAMPLE = sys.argv[1], sys.argv[2]
FLOOD_SECONDS = 5
# What the flood may add to the door's memory: the output cap is one
# megabyte, the input queue less; a door without a cap grows by hundreds.
GROWTH_LIMIT_KB = 32 * 1024
# One second, and a little for a loaded machine.
SIGNAL_END_SECONDS = 1.5
checks = Checks("telnet flood")
check = checks.check


def resident_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def start(work, port):
    environment = {"ORNAVEL_COM1": "tcp-listen:127.0.0.1:%d,telnet" % port,
                   # A sanitizer build would otherwise keep freed memory aside and grow.
                   "ASAN_OPTIONS": (os.environ.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=0").lstrip(":")}
    return start_door(BINARY, make_node(work, SAMPLE), environment)


def flood_for(caller, pattern, seconds):
    end = time.time() + seconds
    flood(caller, pattern * (65536 // len(pattern)), lambda: time.time() < end)


def run(work, name, opening, pattern, door_check):
    port = free_port()
    door = start(os.path.join(work, name), port)
    try:
        caller = call(port)
        caller.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        caller.send(opening)
        read_some(caller)
        start_kb = resident_kb(door.pid)
        flood_for(caller, pattern, FLOOD_SECONDS)
        # The flood goes on while the door is checked.
        flooding = threading.Thread(target=flood_for, args=(caller, pattern, 2 * SIGNAL_END_SECONDS))
        flooding.start()
        door_check(door, start_kb)
        flooding.join()
        caller.close()
    finally:
        if door.poll() is None:
            door.kill()
            door.wait()


def read_some(caller):
    """The splash, so that the door is up and running before the flood."""
    caller.settimeout(WAIT_SECONDS)
    caller.recv(4096)


def memory_stays_bounded(door, start_kb):
    kb = resident_kb(door.pid)
    print("door memory after %d s of IAC DO 5: %d kB, from %d kB" % (FLOOD_SECONDS, kb, start_kb))
    check(kb - start_kb < GROWTH_LIMIT_KB, "requests flood: the door grew from %d to %d kB" % (start_kb, kb))


def signal_ends_it(door, start_kb):
    status, took = end_by_sigterm(door)
    print("SIGTERM under an endless subnegotiation: ended after %.2f s" % took)
    check(status == 0, "subnegotiation flood: status %s" % status)
    check(took < SIGNAL_END_SECONDS, "subnegotiation flood: SIGTERM took %.1f s" % took)


def main():
    work = tempfile.mkdtemp(prefix="ornavel-telnet-flood.")
    try:
        run(work, "requests", b"", b"\xff\xfd\x05", memory_stays_bounded)
        run(work, "subnegotiation", b"\xff\xfa\x18", b"q", signal_ends_it)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    checks.finish()


main()
