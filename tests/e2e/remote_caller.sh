#!/usr/bin/env bash
# The real binary with COM1 wired to one end of a pty pair made by socat
# and a real terminal program (picocom) on the other end, each in its own
# tmux window: the caller goes through the whole editing session of
# session.sh with real arrow, Backspace and Delete keys at the line speed
# the drop file names, while the local screen shows only the start-up line.
# Usage: remote_caller.sh ORNAVEL_BINARY SAMPLE_NODE_DIR SPEED
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/session.sh"
BINARY=$1 SAMPLE=$2 SPEED=$3

make_pty_pair
make_node "COM1:" "$SPEED" "$SAMPLE"
# picocom's own escape key would be Ctrl-A, the editor's cursor-left key.
# The caller's terminal shows code page 437, as a PC terminal does.
start_window caller "exec '$(dirname "$0")/cp437_terminal.py' picocom -e v -b $SPEED '$WORK/caller'"
# picocom empties the line when it opens it: the program starts once it is ready.
wait_for caller "Terminal ready"
start_editor editor "ORNAVEL_COM1=$WORK/com1 ORNAVEL_DRIVE_C=."

wait_for editor "Reading DOOR Drop File . . . Done"
KEYS=caller SCREEN=caller BACKSPACE_KEY=C-h DELETE_KEY=BSpace REMOTE=1
BEFORE_EXIT="expect_local_screen_quiet editor"
full_session
expect_clean_exit editor
expect_terminal_restored editor
echo "remote caller at $SPEED bit/s: 1 passed, 0 failed"
