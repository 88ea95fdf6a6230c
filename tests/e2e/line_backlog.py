#!/usr/bin/env python3
"""The real binary under a caller's backlog on a TCP line:

- paced at 2400 bit/s with far more unread input than the line reads
  ahead, the door's CPU stays at what the line rate costs instead of
  spinning on a descriptor it does not read;
- on an unpaced line flooded without pause, SIGTERM is taken by the
  program at once, not by the one-second backstop.

Usage: line_backlog.py ORNAVEL_BINARY SAMPLE_NODE_DIR
"""
import os
import shutil
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from door_run import Checks, call, end_by_sigterm, flood, free_port, make_node, start_door  # noqa: E402

BINARY, SAMPLE = sys.argv[1], sys.argv[2]
BACKLOG_BYTES = 512 * 1024
MEASURE_SECONDS = 2.0
# A spinning door uses the whole measured time; one at the line's rate a
# few per cent of it.
CPU_SHARE_LIMIT = 0.5
# The backstop ends a door that does not take the request after a second.
SIGNAL_END_SECONDS = 0.9
checks = Checks("line backlog")
check = checks.check


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def start(work, port, speed, address_options=""):
    environment = {"ORNAVEL_COM1": "tcp-listen:127.0.0.1:%d%s" % (port, address_options)}
    return start_door(BINARY, make_node(work, SAMPLE, speed=speed), environment)


def send_without_reading(caller, total):
    """Sends up to `total` bytes, as far as the kernel takes them."""
    caller.setblocking(False)
    block = b"q" * 65536
    sent = 0
    deadline = time.time() + 5
    while sent < total and time.time() < deadline:
        try:
            sent += caller.send(block[:total - sent])
        except BlockingIOError:
            time.sleep(0.01)
    return sent


def backlog_costs_the_line_rate(work):
    port = free_port()
    door = start(os.path.join(work, "backlog"), port, 2400)
    try:
        caller = call(port)
        sent = send_without_reading(caller, BACKLOG_BYTES)
        time.sleep(0.5)
        before = cpu_seconds(door.pid)
        time.sleep(MEASURE_SECONDS)
        used = cpu_seconds(door.pid) - before
        print("backlog of %d bytes at 2400 bit/s: %.2f s of CPU in %.1f s" % (sent, used, MEASURE_SECONDS))
        check(used < CPU_SHARE_LIMIT * MEASURE_SECONDS, "backlog: %.2f s of CPU in %.1f s" % (used, MEASURE_SECONDS))
        status, _ = end_by_sigterm(door)
        check(status == 0, "backlog: status %s" % status)
        caller.close()
    finally:
        if door.poll() is None:
            door.kill()
            door.wait()


def signal_ends_a_flood(work):
    port = free_port()
    door = start(os.path.join(work, "flood"), port, 19200, ",nopace")
    stop = threading.Event()
    try:
        caller = call(port)
        flooding = threading.Thread(target=flood, args=(caller, b"q" * 65536, lambda: not stop.is_set()))
        flooding.start()
        time.sleep(1)
        status, took = end_by_sigterm(door)
        print("SIGTERM under a flood on an unpaced line: ended after %.3f s" % took)
        check(status == 0, "flood: status %s" % status)
        check(took < SIGNAL_END_SECONDS, "flood: SIGTERM took %.3f s" % took)
        stop.set()
        flooding.join()
        caller.close()
    finally:
        stop.set()
        if door.poll() is None:
            door.kill()
            door.wait()


def main():
    work = tempfile.mkdtemp(prefix="ornavel-line-backlog.")
    try:
        backlog_costs_the_line_rate(work)
        signal_ends_a_flood(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    checks.finish()


main()
