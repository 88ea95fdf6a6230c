#!/usr/bin/env python3
"""The sysop's log and a caller's line that cannot be opened, with the real
binary and no terminal (a BBS that starts doors in the background).

- A line that cannot be opened (a refused tcp: address, a missing device,
  a bad address) ends the session at once with status 0: the reason on
  standard error and in the log, after the start line.
- A whole session on a tcp-listen line (load, type, save, exit) leaves one
  start line naming the node (door.sav gives none), the drop file, port,
  speed and line, one line for the load and one for the save with the
  DOS name, lines and bytes, and one end line with the reason and the
  length; the drop file's password never appears. Every line is
  time-stamped and names the process.
- A caller hanging up ends the log with the reason "hang-up".

Usage: session_log.py ORNAVEL_BINARY SAMPLE_NODE_DIR
"""
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from door_run import Checks, call, free_port, make_node, read_until, wait_end  # noqa: E402

BINARY, SAMPLE = sys.argv[1], sys.argv[2]
# "At once", with room for a loaded machine; the old behaviour waited 300 s.
UNUSABLE_END_SECONDS = 10
STAMP = r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[\d+\] "
PASSWORD = b"S3CRETPW"
checks = Checks("session log")
check = checks.check


def drop_file(port_line, speed=19200):
    """door.sav with the caller's fields filled in, the password included."""
    lines = [port_line, b"%d" % speed, b"8", b"1", b"%d" % speed] + [b"Y"] * 4
    lines += [b"Ada Caller", b"Springfield", b"555-0100", b"555-0101", PASSWORD]
    return b"\r\n".join(lines) + b"\r\n"


def start(node, environment):
    env = dict(os.environ, ORNAVEL_DRIVE_C=".", **environment)
    return subprocess.Popen([BINARY], cwd=node, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def node_with(work, port_line):
    node = make_node(work, SAMPLE)
    with open(os.path.join(node, "door.sav"), "wb") as f:
        f.write(drop_file(port_line))
    return node


def log_lines(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("latin-1").splitlines()
    except FileNotFoundError:
        return []


def unusable_lines(work):
    closed_port = free_port()
    for setting, complaint in [("tcp:127.0.0.1:%d" % closed_port, "COM1: cannot connect to 127.0.0.1:%d" % closed_port),
                               ("/no/such/tty", "COM1: cannot open /no/such/tty"),
                               ("serial:1", 'COM1: bad line address "serial:1"')]:
        log = os.path.join(work, "unusable.log")
        if os.path.exists(log):
            os.unlink(log)
        node = node_with(work, b"COM1:")
        started = time.time()
        door = start(node, {"ORNAVEL_COM1": setting, "ORNAVEL_LOG": log})
        status = wait_end(door, UNUSABLE_END_SECONDS)
        errors = door.stderr.read().decode("latin-1")
        check(status == 0, "%s: status %s after %.1f s" % (setting, status, time.time() - started))
        check(complaint in errors, "%s: standard error says %r" % (setting, errors))
        lines = log_lines(log)
        texts = [re.sub("^" + STAMP, "", line) for line in lines]
        # A bad address is found when the machine is wired, before the start.
        check(len(texts) == 3 and {texts[0][:6], texts[1][:6]} == {"start:", complaint[:6]}
              and "start: no node number, drop file door.sav, COM1 at 19200 bit/s, line " + setting in texts
              and any(t.startswith(complaint) for t in texts[:2])
              and re.fullmatch(r"end: line could not be opened, after 0:00:\d\d", texts[2]),
              "%s: the log holds %r" % (setting, lines))


def whole_session(work):
    log = os.path.join(work, "session.log")
    port = free_port()
    node = node_with(work, b"COM1:")
    line = "tcp-listen:%d,nopace" % port
    door = start(node, {"ORNAVEL_COM1": line, "ORNAVEL_LOG": log})
    caller = call(port)
    steps = [(b" ", b"(R)efresh Screen"), (b"l", b"Continue? (Y/N)"), (b"y", b"(R)efresh Screen"),
             (b"m", b"(Ctrl Q) Main Menu"), (b"Hi\r\x11", b"(R)efresh Screen"), (b"s", b"Continue? (Y/N)"),
             (b"y", b"(R)efresh Screen"), (b"x", b"Continue? (Y/N)"), (b"y", b"Program terminated normally")]
    check(read_until(caller, b"Press any key"), "no splash")
    for keys, answer in steps:
        caller.sendall(keys)
        check(read_until(caller, answer), "the door answered %r without %r" % (keys, answer))
    status = wait_end(door)
    caller.close()
    check(status == 0, "the session ended with status %s" % status)
    saved = os.path.join(node, "WC30", "DISP", "DOORS.BBS")
    with open(saved, "rb") as f:
        contents = f.read()
    lines = log_lines(log)
    check(all(re.match(STAMP, entry) for entry in lines), "every line is time-stamped: %r" % lines)
    texts = [re.sub("^" + STAMP, "", entry) for entry in lines]
    name = r"C:\\WC30\\DISP\\DOORS\.BBS"
    expected = [r"start: no node number, drop file door\.sav, COM1 at 19200 bit/s, line " + re.escape(line),
                r"load %s: loaded, \d+ lines?, \d+ bytes" % name,
                r"save %s: saved, \d+ lines?, %d bytes" % (name, len(contents)),
                r"end: exit, after 0:0\d:\d\d"]
    check(len(texts) == len(expected) and all(re.fullmatch(e, t) for e, t in zip(expected, texts)),
          "the log of a whole session holds %r" % texts)
    with open(log, "rb") as f:
        check(PASSWORD not in f.read(), "the password is in the log")


def hang_up(work):
    log = os.path.join(work, "hang_up.log")
    port = free_port()
    door = start(node_with(work, b"COM2:"), {"ORNAVEL_COM2": "tcp-listen:%d" % port, "ORNAVEL_LOG": log})
    caller = call(port)
    check(read_until(caller, b"Press any key"), "no splash before the hang-up")
    # At the menu the door has seen the carrier up, so its fall is a hang-up.
    caller.sendall(b" ")
    check(read_until(caller, b"(R)efresh Screen"), "no menu before the hang-up")
    caller.close()
    status = wait_end(door)
    texts = [re.sub("^" + STAMP, "", entry) for entry in log_lines(log)]
    check(status == 0 and len(texts) == 2 and re.fullmatch(r"end: hang-up, after 0:00:\d\d", texts[-1]),
          "a hang-up: status %s, the log holds %r" % (status, texts))


with tempfile.TemporaryDirectory() as work:
    unusable_lines(work)
    whole_session(work)
    hang_up(work)
checks.finish()
