#!/usr/bin/env bash
# What the sysop must see stays visible: the messages the program and the
# machine write to standard error before the first screen (a missing drop
# file, a bad line address) are written again after the terminal is given
# back, below the closing message and before the shell's prompt; with
# ORNAVEL_LOG they are also in that file, time-stamped. A clear homes the
# cursor, a UTF-8 locale that is not installed still shows the PC's
# characters, and a window smaller than 80 x 25 gets a message and
# nothing drawn.
# Usage: messages.sh ORNAVEL_BINARY SAMPLE_NODE_DIR
source "$(dirname "$0")/lib.sh"
BINARY=$1 SAMPLE=$2

make_node "COM0:" "0" "$SAMPLE"
rm "$WORK/node/door.sav"
start_editor editor "ORNAVEL_COM1=serial:1 ORNAVEL_LOG=$WORK/door.log ORNAVEL_DRIVE_C=."
wait_for editor "Press any key to continue"
keys editor Space
wait_for editor "(R)efresh Screen"
keys editor x
wait_for editor "Continue? (Y/N)"
keys editor y
expect_clean_exit editor
expect_terminal_restored editor

failed=0
# With its history: tmux's note that the program ended may scroll the top
# row away.
screen=$(t capture-pane -p -S -100 -t e2e:editor)
closing_row=$(grep -n "Program terminated normally" <<<"$screen" | tail -1 | cut -d: -f1)
for message in "Cannot open DOOR.SAV" "COM1: bad line address \"serial:1\""; do
    row=$(grep -nF -- "$message" <<<"$screen" | tail -1 | cut -d: -f1)
    if [[ -z "$row" || -z "$closing_row" || "$row" -le "$closing_row" ]]; then
        echo "'$message' is not shown below the closing message:" >&2
        echo "$screen" >&2
        failed=$((failed + 1))
    fi
    if ! grep -qE "^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} \[[0-9]+\] $message" "$WORK/door.log"; then
        echo "'$message' is not in the log:" >&2
        cat "$WORK/door.log" >&2 || true
        failed=$((failed + 1))
    fi
done
# The closing message starts at the left margin (the clear before it
# homed the cursor, as on the PC's console) and ends its own line: no
# wrap, and the prompt does not follow it.
if ! grep -qx "Program terminated normally!!  Thank you for using the Ornavel Door." <<<"$screen"; then
    echo "the closing message does not stand on a line of its own:" >&2
    echo "$screen" >&2
    failed=$((failed + 1))
fi

# A UTF-8 locale that is not installed here still means a UTF-8 terminal:
# the PC's box characters show on the text entry's legend.
make_node "COM0:" "0" "$SAMPLE"
start_editor utf8 "-u LC_ALL -u LC_CTYPE LANG=xx_YY.UTF-8 ORNAVEL_DRIVE_C=."
wait_for utf8 "Press any key to continue"
keys utf8 Space
wait_for utf8 "(R)efresh Screen"
keys utf8 m C-k
wait_for utf8 "Norm └┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘" || failed=$((failed + 1))

t new-session -d -s small -x 70 -y 20 "stty -g > '$WORK/small.stty-before'; cd '$WORK/node' && \
ORNAVEL_DRIVE_C=. '$BINARY'; echo \$? > '$WORK/small.status'; stty -g > '$WORK/small.stty-after'"
deadline=$((SECONDS + E2E_WAIT_SECONDS))
until [[ -s "$WORK/small.status" ]] || ((SECONDS >= deadline)); do sleep 0.05; done
small=$(t capture-pane -p -J -S -100 -t small:)
if [[ "$(cat "$WORK/small.status" 2>/dev/null)" != 0 ]] || ! grep -q "needs a screen of at least 80 columns and 25 rows" <<<"$small" \
    || grep -q "Reading DOOR" <<<"$small"; then
    echo "a 70 x 20 window: status $(cat "$WORK/small.status" 2>/dev/null), screen:" >&2
    echo "$small" >&2
    failed=$((failed + 1))
fi
expect_terminal_restored small || failed=$((failed + 1))
echo "messages: $((8 - failed)) passed, $failed failed"
[[ $failed == 0 ]]
