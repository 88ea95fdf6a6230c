#!/usr/bin/env bash
# The caller hangs up in the middle of a session: the pty pair goes away
# under the program, which carries on to its inactivity end, exits with
# status 0 and leaves the local terminal as it found it. The five minutes
# pass quickly: the program runs under faketime at 20 times the speed of
# the clock, which still leaves a loaded machine 15 s between two keys.
# Usage: hangup.sh ORNAVEL_BINARY SAMPLE_NODE_DIR
source "$(dirname "$0")/lib.sh"
BINARY=$1 SAMPLE=$2
command -v faketime >/dev/null || { echo "faketime is not installed" >&2; exit $SKIPPED; }

make_pty_pair
make_node "COM1:" "19200" "$SAMPLE"
start_window caller "exec '$(dirname "$0")/cp437_terminal.py' picocom -e v -b 19200 '$WORK/caller'"
# picocom empties the line when it opens it: the program starts once it is ready.
wait_for caller "Terminal ready"
printf '#!/bin/sh\nexec faketime -f "+0 x20" "$@"\n' > "$WORK/fast_clock"
chmod +x "$WORK/fast_clock"
start_editor editor "ORNAVEL_COM1=$WORK/com1 ORNAVEL_DRIVE_C=. $WORK/fast_clock"

wait_for caller "Press any key to continue"
keys caller Space
wait_for caller "(R)efresh Screen"
keys caller l
wait_for caller "Continue? (Y/N)"
keys caller y
wait_for caller "Trade Winds"
expect_local_screen_quiet editor

# The caller's line drops: socat ends, and both ends of the pair close.
kill "$SOCAT_PID"
expect_clean_exit editor
expect_terminal_restored editor
echo "hang-up: 1 passed, 0 failed"
