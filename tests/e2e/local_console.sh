#!/usr/bin/env bash
# The real binary on the local console in tmux: the splash, the menu, the
# colour preview of the sample display file, and the exit.
# Usage: local_console.sh ORNAVEL_BINARY SAMPLE_NODE_DIR
source "$(dirname "$0")/lib.sh"
BINARY=$1 SAMPLE=$2

make_node "COM0:" "0" "$SAMPLE"
start_window editor "cd '$WORK/node' && ORNAVEL_DRIVE_C=. '$BINARY'"

wait_for editor "Press any key to continue"
expect_row editor 6 "                        Ornavel Door, Release 1.0"
t send-keys -t e2e:editor Space

wait_for editor "(R)efresh Screen"
expect_row editor 1 'C:\WC30\DISP\DOORS.BBS'
expect_row editor 3 '{eof}'
expect_row editor 23 " (M)enu off       (D)rive   (P)ath   (F)ileName (L)oad    (S)ave    e(X)it"
expect_row editor 24 " (R)efresh Screen (N)ewFile (C)olorPreview"

# Load the sample file and look at it as a caller would.
t send-keys -t e2e:editor l
wait_for editor "Continue? (Y/N)"
t send-keys -t e2e:editor y
wait_for editor "@0B@  [@0F@1@0B@]"
t send-keys -t e2e:editor c
wait_for editor "Trade Winds"
styled=$(t capture-pane -p -e -t e2e:editor)
# "Trade Winds" follows the code 03: cyan on black.
cyan_then_text=$'\e\\[([0-9;]*;)?36(;[0-9;]*)?m(\e\\[[0-9;]*m)*Trade Winds'
if ! [[ "$styled" =~ $cyan_then_text ]]; then
    echo "the preview did not show 'Trade Winds' in cyan:" >&2
    cat -v <<<"$styled" >&2
    exit 1
fi
if pane_text editor | grep -qF '@03@'; then
    echo "the preview showed a colour code as text" >&2
    exit 1
fi
t send-keys -t e2e:editor Space
wait_for editor "(R)efresh Screen"

t send-keys -t e2e:editor x
wait_for editor "Warning! Any editing done will be lost!"
t send-keys -t e2e:editor n
wait_for editor "(R)efresh Screen"
t send-keys -t e2e:editor X
wait_for editor "Continue? (Y/N)"
t send-keys -t e2e:editor Y
wait_for editor "Program terminated normally!!  Thank you"
expect_clean_exit editor
echo "local console: 1 passed, 0 failed"
