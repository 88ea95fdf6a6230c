#!/usr/bin/env python3
"""Every way a BBS or a launcher starts the door, each a whole session:
the caller loads the display file, types a line, saves and leaves.

- DOOR32.SYS: a stand-in BBS answers a caller on TCP, negotiates telnet
  itself, writes DOOR32.SYS (type 2, the socket's descriptor) and names it
  on the command line; the door speaks on that socket without a telnet
  opening of its own, and the BBS has its socket back afterwards.
- DOOR32.SYS type 1: the same on a serial descriptor (a pty set up as
  a BBS would), whose settings are all given back.
- DOOR.SYS: the stand-in BBS writes DOOR.SYS in a node directory, names
  the directory, and hands the socket over with ORNAVEL_COM1=fd:N.
- stdio: systemd-socket-activate --inetd, socat EXEC (a socket pair, and
  a pipe pair) and inetd (on a private configuration, when no system
  inetd runs) start one door per caller with ORNAVEL_COM1=stdio;
  stdio,telnet opens with the door's telnet offers.

Also: the command line's --help, --version and refusals, and a message
from before the first screen said once on a piped standard error.

Prints one row per form: the bytes saved, the line after the door, the
log lines written.

Usage: launch_forms.py ORNAVEL_BINARY SAMPLE_NODE_DIR
"""
import fcntl
import os
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from door_run import WAIT_SECONDS, Checks, bbs_pty, call, free_port, wait_end  # noqa: E402

BINARY, SAMPLE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
TYPED = b"Typed by the caller"
DISPLAY_FILE = os.path.join("WC30", "DISP", "DOORS.BBS")
TELNET_OFFERS = b"\xff\xfb\x01\xff\xfb\x03"  # WILL ECHO, WILL SUPPRESS-GO-AHEAD
checks = Checks("launch forms")
check = checks.check
rows = []


class Caller:
    """The caller's end of a connection: waits for text, types keys."""

    def __init__(self, sock):
        self.sock = sock
        self.seen = b""
        self.ended = False

    def expect(self, text):
        deadline = time.time() + WAIT_SECONDS
        while text not in self.seen and not self.ended and time.time() < deadline:
            if select.select([self.sock], [], [], 0.1)[0]:
                got = self.sock.recv(4096)
                self.ended = not got
                self.seen += got
        found = text in self.seen
        self.seen = self.seen[self.seen.find(text) + len(text):] if found else b""
        return found

    def type(self, keys):
        self.sock.sendall(keys)

    def closed_by_far_end(self):
        """True when the far end closes the connection (after any bytes)."""
        deadline = time.time() + WAIT_SECONDS
        while not self.ended and time.time() < deadline:
            if select.select([self.sock], [], [], 0.1)[0]:
                try:
                    self.ended = not self.sock.recv(4096)
                except ConnectionResetError:
                    self.ended = True
        return self.ended


def whole_session(caller, form):
    """Load, type a line at the top, save, leave. True when every screen came."""
    steps = [
        (None, b"Press any key to continue"),
        (b" ", b"(R)efresh Screen"),
        (b"l", b"Continue? (Y/N)"),
        (b"y", b"(R)efresh Screen"),
        (b"m", b"(Ctrl Q) Main Menu"),
        (TYPED + b"\r\x11", b"(R)efresh Screen"),
        (b"s", b"Continue? (Y/N)"),
        (b"y", b"(R)efresh Screen"),
        (b"x", b"Continue? (Y/N)"),
        (b"y", b"Program terminated normally"),
    ]
    for keys, screen in steps:
        if keys is not None:
            caller.type(keys)
        if not caller.expect(screen):
            check(False, "%s: %r never came after %r" % (form, screen, keys))
            return False
    return True


def make_node(work, name, door_sav=b"COM1:\r\n57600\r\n"):
    node = os.path.join(work, name)
    shutil.copytree(os.path.join(SAMPLE, "WC30"), os.path.join(node, "WC30"))
    if door_sav is not None:
        with open(os.path.join(node, "door.sav"), "wb") as f:
            f.write(door_sav)
    return node


def saved_as_expected(node, form):
    with open(os.path.join(SAMPLE, DISPLAY_FILE), "rb") as f:
        original = f.read()
    with open(os.path.join(node, DISPLAY_FILE), "rb") as f:
        saved = f.read()
    check(saved == TYPED + b"\r\n" + original, "%s: the saved file is not the sample with the typed line first" % form)
    return len(saved)


def log_lines(path):
    try:
        with open(path, "rb") as f:
            return [line.decode(errors="replace").split(" ", 2)[-1] for line in f.read().splitlines()]
    except FileNotFoundError:
        return []


def report(form, node, line_after, log, node_number=None):
    """`node_number`: what the drop file gives (only DOOR32.SYS has one)."""
    lines = log_lines(log)
    named = "node %d" % node_number if node_number is not None else "no node number"
    check(lines and re.match(r"\[\d+\] start: %s, drop file " % named, lines[0]),
          "%s: the log does not start with %r: %r" % (form, named, lines[:1]))
    rows.append((form, saved_as_expected(node, form), line_after, lines))


def door_environment(node, log, **more):
    return dict(os.environ, ORNAVEL_DRIVE_C=node, ORNAVEL_LOG=log, **more)


# ---- the stand-in BBS ----

class Fd:
    """A descriptor of ours that reads and writes like a socket."""

    def __init__(self, fd):
        self.fd = fd

    def fileno(self):
        return self.fd

    def recv(self, size):
        try:
            return os.read(self.fd, size)
        except OSError:
            return b""

    def sendall(self, data):
        os.write(self.fd, data)

    def close(self):
        os.close(self.fd)


def bbs_answers_a_caller():
    """A caller on a loopback TCP port and the BBS's accepted socket."""
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        caller = socket.create_connection(listener.getsockname())
        bbs, _ = listener.accept()
    return Caller(caller), bbs


def bbs_has_its_socket_back(bbs, caller, form):
    """The BBS talks with its caller again once the door has ended."""
    bbs.sendall(b"Back at the BBS\r\n")
    back = caller.expect(b"Back at the BBS")
    caller.type(b"g")
    bbs.settimeout(WAIT_SECONDS)
    answer = bbs.recv(1) == b"g"
    check(back and answer, "%s: the BBS cannot talk with its caller after the door" % form)
    return "BBS's socket connected, both ways" if back and answer else "BBS's socket lost"


def run_door(form, node, arguments, environment, bbs, caller):
    flags = fcntl.fcntl(bbs.fileno(), fcntl.F_GETFL)
    door = subprocess.Popen([BINARY] + arguments, cwd="/", env=environment, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, pass_fds=(bbs.fileno(),))
    session = whole_session(caller, form)
    status = wait_end(door)
    errors = door.stderr.read()
    check(session and status == 0, "%s: status %s, errors %r" % (form, status, errors))
    check(fcntl.fcntl(bbs.fileno(), fcntl.F_GETFL) == flags, "%s: the BBS's descriptor flags changed" % form)
    return caller


def door32_sys(work):
    form = "DOOR32.SYS, type 2 socket"
    node = make_node(work, "door32", door_sav=None)
    log = os.path.join(work, "door32.log")
    caller, bbs = bbs_answers_a_caller()
    bbs.sendall(TELNET_OFFERS)
    check(caller.expect(TELNET_OFFERS), "%s: the BBS's own negotiation" % form)
    drop_file = os.path.join(node, "DOOR32.SYS")
    with open(drop_file, "wb") as f:
        f.write(b"2\r\n%d\r\n115200\r\nStand-in BBS\r\n1\r\nAda Lovelace\r\nada\r\n100\r\n60\r\n1\r\n3\r\n"
                % bbs.fileno())
    run_door(form, node, [drop_file], door_environment(node, log), bbs, caller)
    line_after = bbs_has_its_socket_back(bbs, caller, form)
    report(form, node, line_after, log, node_number=3)
    bbs.close()
    caller.sock.close()


def door32_serial(work):
    """Type 1: COM1 on the serial descriptor the BBS holds (here a pty set
    up as a BBS would), which gets every setting back at the end."""
    form = "DOOR32.SYS, type 1 serial (pty)"
    node = make_node(work, "door32-serial", door_sav=None)
    log = os.path.join(work, "door32-serial.log")
    master, slave, before = bbs_pty()
    drop_file = os.path.join(node, "DOOR32.SYS")
    with open(drop_file, "wb") as f:
        f.write(b"1\r\n%d\r\n38400\r\nStand-in BBS\r\n1\r\nAda Lovelace\r\nada\r\n100\r\n60\r\n1\r\n2\r\n" % slave)
    caller = Caller(Fd(master))
    run_door(form, node, [drop_file], door_environment(node, log), Fd(slave), caller)
    kept = termios.tcgetattr(slave) == before
    check(kept, "%s: the tty's settings were not given back" % form)
    os.write(slave, b"Back at the BBS\r\n")
    back = caller.expect(b"Back at the BBS")
    check(back, "%s: the BBS cannot write to its caller after the door" % form)
    report(form, node, "tty settings as the BBS set them" if kept else "tty settings changed", log, node_number=2)
    os.close(slave)
    os.close(master)


def door_sys(work):
    form = "DOOR.SYS, ORNAVEL_COM1=fd:N"
    node = make_node(work, "doorsys", door_sav=None)
    log = os.path.join(work, "doorsys.log")
    caller, bbs = bbs_answers_a_caller()
    lines = [b"COM1:", b"38400", b"8", b"1", b"N"] + [b"%d" % n for n in range(6, 53)]
    with open(os.path.join(node, "DOOR.SYS"), "wb") as f:
        f.write(b"\r\n".join(lines) + b"\r\n")
    environment = door_environment(node, log, ORNAVEL_COM1="fd:%d" % bbs.fileno())
    run_door(form, node, [node], environment, bbs, caller)
    line_after = bbs_has_its_socket_back(bbs, caller, form)
    report(form, node, line_after, log)
    bbs.close()
    caller.sock.close()


def first_door32_bytes_have_no_telnet(work):
    """The door's first bytes on a type 2 line: no IAC of its own."""
    node = make_node(work, "quiet", door_sav=None)
    caller, bbs = bbs_answers_a_caller()
    drop_file = os.path.join(node, "door32.sys")
    with open(drop_file, "wb") as f:
        f.write(b"2\r\n%d\r\n0\r\n" % bbs.fileno())
    door = subprocess.Popen([BINARY, drop_file], cwd="/", env=door_environment(node, os.devnull),
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            pass_fds=(bbs.fileno(),))
    seen = b""
    deadline = time.time() + WAIT_SECONDS
    while b"Press any key to continue" not in seen and time.time() < deadline:
        if select.select([caller.sock], [], [], 0.1)[0]:
            seen += caller.sock.recv(4096)
    check(b"Press any key" in seen and b"\xff" not in seen,
          "DOOR32.SYS type 2: the door opened with telnet of its own: %r" % seen[:40])
    door.terminate()
    wait_end(door)
    bbs.close()
    caller.sock.close()


# ---- launchers that put the caller on standard input and output ----

def launched_session(form, work, name, launcher, address="stdio", offers=False):
    """Starts `launcher(port, node, environment)`, calls it, runs a session."""
    node = make_node(work, name)
    log = os.path.join(work, name + ".log")
    port = free_port()
    environment = door_environment(node, log, ORNAVEL_COM1=address)
    process = launcher(port, node, environment)
    try:
        caller = Caller(call(port))
        if offers:
            check(caller.expect(TELNET_OFFERS), "%s: no telnet offers" % form)
        if whole_session(caller, form):
            line_after = "closed by the door's end" if caller.closed_by_far_end() else "left open"
            check(line_after != "left open", "%s: the connection stays open after the door" % form)
            report(form, node, line_after, log)
        caller.sock.close()
    finally:
        process.terminate()
        wait_end(process)


def systemd_socket_activate(port, node, environment):
    return subprocess.Popen(
        ["systemd-socket-activate", "--inetd", "-a", "-l", "127.0.0.1:%d" % port,
         "-E", "ORNAVEL_COM1=" + environment["ORNAVEL_COM1"], "-E", "ORNAVEL_DRIVE_C=" + node,
         "-E", "ORNAVEL_LOG=" + environment["ORNAVEL_LOG"], BINARY, node],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def socat(pipes):
    def launcher(port, node, environment):
        program = "EXEC:%s %s%s" % (BINARY, node, ",pipes" if pipes else "")
        return subprocess.Popen(["socat", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr" % port, program],
                                env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
    return launcher


def inetd(work):
    def launcher(port, node, environment):
        configuration = os.path.join(work, "inetd.conf")
        with open(configuration, "w") as f:
            f.write("127.0.0.1:%d stream tcp nowait root /usr/bin/env env ORNAVEL_COM1=%s ORNAVEL_DRIVE_C=%s "
                    "ORNAVEL_LOG=%s %s %s\n" % (port, environment["ORNAVEL_COM1"], node,
                                                environment["ORNAVEL_LOG"], BINARY, node))
        return subprocess.Popen(["inetd", "-i", configuration], stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return launcher


# ---- the command line and the error stream ----

def command_line(work):
    """--help and --version on standard output with status 0, any other
    option one line on standard error with status 2; none of them reads a
    drop file or draws anything."""
    empty = os.path.join(work, "empty")
    os.mkdir(empty)
    for arguments, status, on_stdout, on_stderr in (
            (["--help"], 0, b"Usage: ornavel [PATH]", b""),
            (["--version"], 0, b"ornavel ", b""),
            (["--bogus"], 2, b"", b"ornavel: unknown option \"--bogus\""),
            ([empty, empty], 2, b"", b"ornavel: one drop file or node directory at most"),
            ([os.path.join(work, "gone")], 2, b"", b"No such file or directory")):
        what = " ".join(arguments)
        try:
            run = subprocess.run([BINARY] + arguments, cwd=empty, stdin=subprocess.DEVNULL, capture_output=True,
                                 timeout=WAIT_SECONDS)
        except subprocess.TimeoutExpired:
            check(False, "%s: still running after %d s" % (what, WAIT_SECONDS))
            continue
        check(run.returncode == status, "%s: status %s" % (what, run.returncode))
        check(run.stdout.startswith(on_stdout) and b"\x1b" not in run.stdout, "%s: stdout %r" % (what, run.stdout[:60]))
        check(on_stderr in run.stderr and run.stderr.count(b"\n") == (1 if on_stderr else 0),
              "%s: stderr %r" % (what, run.stderr))


def early_message_once_on_a_pipe(work):
    """A missing drop file is said once when standard error is a pipe."""
    node = make_node(work, "no-drop-file", door_sav=None)
    door = subprocess.Popen([BINARY], cwd=node, env=door_environment(node, os.devnull), stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    shown = b""
    deadline = time.time() + WAIT_SECONDS
    while b"Press any key to continue" not in shown and time.time() < deadline:
        if select.select([door.stdout], [], [], 0.1)[0]:
            shown += os.read(door.stdout.fileno(), 4096)
    door.terminate()
    status = wait_end(door)
    errors = door.stderr.read()
    check(status == 0 and errors == b"Cannot open DOOR.SAV",
          "a missing drop file on a piped stderr: status %s, %r" % (status, errors))


def have(program):
    return shutil.which(program) is not None


def main():
    work = tempfile.mkdtemp(prefix="ornavel-launch.")
    try:
        command_line(work)
        early_message_once_on_a_pipe(work)
        door32_sys(work)
        door32_serial(work)
        door_sys(work)
        first_door32_bytes_have_no_telnet(work)
        if have("systemd-socket-activate"):
            launched_session("systemd-socket-activate --inetd, stdio", work, "systemd", systemd_socket_activate)
            launched_session("systemd-socket-activate --inetd, stdio,telnet", work, "systemd-telnet",
                             systemd_socket_activate, "stdio,telnet", offers=True)
        else:
            check(False, "systemd-socket-activate is not installed")
        launched_session("socat EXEC (socket pair), stdio", work, "socat", socat(False))
        launched_session("socat EXEC,pipes (pipe pair), stdio", work, "socat-pipes", socat(True))
        # inetd keeps its process id in /run/inetd.pid: with a system
        # inetd running, a private one would take that file from it.
        if have("inetd") and not os.path.exists("/run/inetd.pid"):
            launched_session("inetd, stdio", work, "inetd", inetd(work))
        else:
            print("inetd: not run (not installed, or a system inetd runs)")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("| Form | Bytes saved | The line after | Log lines |")
    print("|---|---|---|---|")
    for form, size, line_after, log in rows:
        print("| %s | %d | %s | %s |" % (form, size, line_after, "; ".join(log) or "none"))
    checks.finish()


main()
