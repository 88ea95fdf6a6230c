"""What the Python end-to-end scripts share: a checklist of failures, a
node folder made from the sample, the real binary started in it, a free
loopback port and a caller dialling it, a caller flooding the line, a pty
set up as a BBS sets up its serial line, and waiting for the door's end."""
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import termios
import time

# Only a hung run ever waits this long.
WAIT_SECONDS = 60


class Checks:
    """Collects what failed, says each at once, and ends the script."""

    def __init__(self, name):
        self.name = name
        self.failures = []

    def check(self, ok, what):
        if not ok:
            self.failures.append(what)
            print("FAILED: " + what, file=sys.stderr)

    def finish(self):
        print("%s: %d failed" % (self.name, len(self.failures)))
        sys.exit(1 if self.failures else 0)


def make_node(folder, sample, port_line=b"COM1:", speed=19200):
    """A node folder with the sample's display files and a drop file."""
    node = os.path.join(folder, "node")
    shutil.rmtree(node, ignore_errors=True)
    shutil.copytree(os.path.join(sample, "WC30"), os.path.join(node, "WC30"))
    with open(os.path.join(node, "door.sav"), "wb") as f:
        f.write(port_line + b"\r\n%d\r\n" % speed)
    return node


def start_door(binary, node, environment, keep_fd=None):
    """The door running in `node` with drive C: there and `environment` added."""
    env = dict(os.environ, ORNAVEL_DRIVE_C=".", **environment)
    return subprocess.Popen([binary], cwd=node, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            pass_fds=() if keep_fd is None else (keep_fd,))


def wait_end(door, seconds=WAIT_SECONDS):
    """The exit status, or None when the door still runs after `seconds`
    (it is then killed)."""
    try:
        return door.wait(seconds)
    except subprocess.TimeoutExpired:
        door.kill()
        door.wait()
        return None


def end_by_sigterm(door):
    """Sends the door SIGTERM; returns its exit status (None when it still
    ran after the wait) and the seconds it took to end."""
    started = time.time()
    door.send_signal(signal.SIGTERM)
    status = wait_end(door)
    return status, time.time() - started


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def call(port):
    """A caller connected to the door's loopback port, once it listens."""
    deadline = time.time() + WAIT_SECONDS
    while time.time() < deadline:
        try:
            return socket.create_connection(("127.0.0.1", port))
        except ConnectionRefusedError:
            time.sleep(0.05)
    raise RuntimeError("the door never listened")


def read_until(caller, text):
    """True once `text` came from the door on the socket `caller` (False
    when the door closed it first, or after WAIT_SECONDS)."""
    seen = b""
    deadline = time.time() + WAIT_SECONDS
    while text not in seen and time.time() < deadline:
        if select.select([caller], [], [], 0.1)[0]:
            got = caller.recv(4096)
            if not got:
                break
            seen += got
    return text in seen


def flood(caller, block, going):
    """Sends `block` again and again, as fast as the door takes it, while
    going() holds or until the door closes the line."""
    caller.setblocking(False)
    while going():
        try:
            caller.send(block)
        except BlockingIOError:
            time.sleep(0.001)
        except OSError:
            return


def bbs_pty():
    """A pty whose door side is set up as a BBS leaves its serial line
    (hardware flow control, hang-up on close, 38400 bit/s) and whose caller
    side passes bytes as they are. Returns the caller's end, the door's end
    and the door end's settings, to compare after the door."""
    master, slave = os.openpty()
    mode = termios.tcgetattr(slave)
    mode[2] |= termios.CRTSCTS | termios.HUPCL
    mode[4] = mode[5] = termios.B38400
    termios.tcsetattr(slave, termios.TCSANOW, mode)
    caller = termios.tcgetattr(master)
    caller[3] &= ~(termios.ICANON | termios.ECHO)
    termios.tcsetattr(master, termios.TCSANOW, caller)
    return master, slave, termios.tcgetattr(slave)
