#!/usr/bin/env bash
# The caller hangs up in the middle of a session: the pty pair goes away
# under the program, which sees its carrier fall and ends at once (not at
# the inactivity end five minutes later) with status 0, leaving the local
# terminal as it found it.
# Usage: hangup.sh ORNAVEL_BINARY SAMPLE_NODE_DIR
source "$(dirname "$0")/lib.sh"
BINARY=$1 SAMPLE=$2

make_pty_pair
make_node "COM1:" "19200" "$SAMPLE"
start_window caller "exec '$(dirname "$0")/cp437_terminal.py' picocom -e v -b 19200 '$WORK/caller'"
# picocom empties the line when it opens it: the program starts once it is ready.
wait_for caller "Terminal ready"
start_editor editor "ORNAVEL_COM1=$WORK/com1 ORNAVEL_DRIVE_C=."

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
# Well under the inactivity end; a loaded machine may need a few seconds.
E2E_WAIT_SECONDS=10 expect_clean_exit editor
expect_terminal_restored editor
echo "hang-up: 1 passed, 0 failed"
