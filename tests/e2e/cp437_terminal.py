#!/usr/bin/python3
"""Runs a terminal program as a caller's PC terminal shows it: what the
program writes is read as code page 437 and shown on this (UTF-8) terminal,
so a BBS's frame characters arrive as frames instead of broken UTF-8. Keys
pass through unchanged.

Usage: cp437_terminal.py PROGRAM [ARGUMENT...]
Exits with the program's status.
"""
import codecs
import fcntl
import os
import pty
import select
import sys
import termios
import tty


def copy_size(from_fd, to_fd):
    try:
        size = fcntl.ioctl(from_fd, termios.TIOCGWINSZ, b"\0" * 8)
        fcntl.ioctl(to_fd, termios.TIOCSWINSZ, size)
    except OSError:
        pass


def relay(master):
    decoder = codecs.getincrementaldecoder("cp437")()
    stdin, stdout = sys.stdin.fileno(), sys.stdout.fileno()
    while True:
        ready, _, _ = select.select([master, stdin], [], [])
        if master in ready:
            try:
                data = os.read(master, 4096)
            except OSError:
                return
            if not data:
                return
            os.write(stdout, decoder.decode(data).encode("utf-8"))
        if stdin in ready:
            data = os.read(stdin, 4096)
            if not data:
                return
            os.write(master, data)


def main():
    pid, master = pty.fork()
    if pid == 0:
        os.execvp(sys.argv[1], sys.argv[1:])
    copy_size(sys.stdin.fileno(), master)
    saved = termios.tcgetattr(sys.stdin.fileno())
    tty.setraw(sys.stdin.fileno())
    try:
        relay(master)
    finally:
        termios.tcsetattr(sys.stdin.fileno(), termios.TCSAFLUSH, saved)
    _, status = os.waitpid(pid, 0)
    sys.exit(os.waitstatus_to_exitcode(status))


if __name__ == "__main__":
    main()
