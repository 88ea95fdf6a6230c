#!/usr/bin/env bash
# The real binary with COM1 wired to one end of a pty pair and a real
# terminal program (picocom) on the other end, each in its own tmux window:
# the caller sees the splash and the menu, the local screen only the
# start-up lines, and the caller's keys drive the program to its end.
# Usage: remote_caller.sh ORNAVEL_BINARY SAMPLE_NODE_DIR
source "$(dirname "$0")/lib.sh"
BINARY=$1 SAMPLE=$2

socat pty,raw,echo=0,link="$WORK/com1" pty,raw,echo=0,link="$WORK/caller" </dev/null 2>"$WORK/socat.log" &
STARTED_PIDS+=($!)
for _ in $(seq 200); do
    [[ -e "$WORK/com1" && -e "$WORK/caller" ]] && break
    sleep 0.05
done

make_node "COM1:" "9600" "$SAMPLE"
# picocom's own escape key would be Ctrl-A, the editor's cursor-left key.
start_window caller "exec picocom -q -e v -b 9600 '$WORK/caller'"
start_window editor "cd '$WORK/node' && ORNAVEL_COM1='$WORK/com1' ORNAVEL_DRIVE_C=. '$BINARY'"

wait_for caller "Press any key to continue"
wait_for caller "Ornavel Door, Release 1.0"
wait_for editor "Reading DOOR Drop File . . . Done"
if pane_text editor | grep -qF "Ornavel Door, Release 1.0"; then
    echo "the local screen showed the splash meant for the caller" >&2
    exit 1
fi

t send-keys -t e2e:caller Enter
wait_for caller "(R)efresh Screen"
expect_row caller 1 'C:\WC30\DISP\DOORS.BBS'
expect_row caller 23 " (M)enu off       (D)rive   (P)ath   (F)ileName (L)oad    (S)ave    e(X)it"

t send-keys -t e2e:caller x
wait_for caller "Continue? (Y/N)"
t send-keys -t e2e:caller y
wait_for caller "Program terminated normally!!  Thank you"
expect_clean_exit editor
echo "remote caller: 1 passed, 0 failed"
