#!/usr/bin/env bash
# The real binary on the local console in tmux: a whole editing session on
# the sample display file (see session.sh), the saved bytes, the exit and
# the terminal put back as it was.
# Usage: local_console.sh ORNAVEL_BINARY SAMPLE_NODE_DIR
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/session.sh"
BINARY=$1 SAMPLE=$2

make_node "COM0:" "0" "$SAMPLE"
start_editor editor "ORNAVEL_DRIVE_C=."

KEYS=editor SCREEN=editor BACKSPACE_KEY=BSpace DELETE_KEY=DC REMOTE=0
full_session
expect_clean_exit editor
expect_terminal_restored editor
echo "local console: 1 passed, 0 failed"
