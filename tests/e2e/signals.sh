#!/usr/bin/env bash
# The BBS ends the door with SIGTERM or SIGHUP, or the sysop with SIGQUIT:
# on the local console the terminal comes back as it was, and the status
# is 0; with a caller on a
# pty line and no terminal at all (a BBS that starts doors in the
# background) the status is 0 too.
# Usage: signals.sh ORNAVEL_BINARY SAMPLE_NODE_DIR
source "$(dirname "$0")/lib.sh"
BINARY=$1 SAMPLE=$2

make_node "COM0:" "0" "$SAMPLE"
for signal in TERM HUP QUIT; do
    window=local_$signal
    start_editor "$window" "ORNAVEL_DRIVE_C=."
    wait_for "$window" "Press any key to continue"
    keys "$window" Space
    wait_for "$window" "(R)efresh Screen"
    kill -s "$signal" "$(cat "$WORK/$window.pid")"
    expect_clean_exit "$window"
    expect_terminal_restored "$window"
done

make_pty_pair
printf 'COM1:\r\n19200\r\n' > "$WORK/node/door.sav"
for signal in TERM HUP; do
    (cd "$WORK/node" && exec env ORNAVEL_COM1="$WORK/com1" ORNAVEL_DRIVE_C=. "$BINARY" \
        </dev/null >"$WORK/background.out" 2>&1) &
    pid=$!
    STARTED_PIDS+=($pid)
    # The splash on the line shows that the program is up and running. It
    # may be there before the reader is: the line is made raw without
    # flushing what waits on it.
    /usr/bin/python3 - "$WORK/caller" <<'PY'
import os, select, sys, termios, time, tty
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
tty.setraw(fd, termios.TCSANOW)
seen, deadline = b"", time.time() + 60
while b"Press any key to continue" not in seen and time.time() < deadline:
    if select.select([fd], [], [], 0.1)[0]:
        seen += os.read(fd, 4096)
sys.exit(0 if b"Press any key to continue" in seen else 1)
PY
    kill -s "$signal" "$pid"
    status=0
    wait "$pid" || status=$?
    if [[ $status != 0 ]]; then
        echo "SIGTERM/SIGHUP without a terminal: status $status after SIG$signal" >&2
        exit 1
    fi
done
echo "signals: 5 passed, 0 failed"
