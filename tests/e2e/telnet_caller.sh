#!/usr/bin/env bash
# The real binary with COM1 wired as a telnet listener on a free loopback
# port, and Debian's telnet client in tmux as the caller: the whole editing
# session of session.sh goes through the telnet protocol.
# Usage: telnet_caller.sh ORNAVEL_BINARY SAMPLE_NODE_DIR
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/session.sh"
BINARY=$1 SAMPLE=$2

make_node "COM1:" "19200" "$SAMPLE"
PORT=$(free_port)
start_editor editor "ORNAVEL_COM1=tcp-listen:127.0.0.1:$PORT,telnet ORNAVEL_DRIVE_C=."
wait_for editor "Reading DOOR Drop File . . . Done"
# Telnet's own escape key is Ctrl-], which the editor does not use.
start_window caller "exec '$(dirname "$0")/cp437_terminal.py' telnet 127.0.0.1 $PORT"
# The caller dials in after the door has sent its splash screen; the
# listening line keeps it for the first caller.
KEYS=caller SCREEN=caller BACKSPACE_KEY=C-h DELETE_KEY=BSpace REMOTE=1
BEFORE_EXIT="expect_local_screen_quiet editor"
full_session
expect_clean_exit editor
expect_terminal_restored editor
echo "telnet caller: 1 passed, 0 failed"
