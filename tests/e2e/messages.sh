#!/usr/bin/env bash
# What the sysop must see stays visible: the messages the program and the
# machine write to standard error before the first screen (a missing drop
# file, a bad line address) are written again after the terminal is given
# back, below the closing message and before the shell's prompt; with
# ORNAVEL_LOG they are also in that file, time-stamped.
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
screen=$(pane_text editor)
closing_row=$(grep -n "Program terminated normally" <<<"$screen" | cut -d: -f1)
for message in "Cannot open DOOR.SAV" "COM1: bad line address \"serial:1\""; do
    row=$(grep -nF -- "$message" <<<"$screen" | tail -1 | cut -d: -f1)
    if [[ -z "$row" || -z "$closing_row" || "$row" -le "$closing_row" ]]; then
        echo "'$message' is not shown below the closing message:" >&2
        echo "$screen" >&2
        failed=$((failed + 1))
    fi
    if ! grep -qE "^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} $message" "$WORK/door.log"; then
        echo "'$message' is not in the log:" >&2
        cat "$WORK/door.log" >&2 || true
        failed=$((failed + 1))
    fi
done
# The closing message ends its own line: the prompt does not follow it.
if grep -q "Program terminated normally.*Door\..\+" <<<"$screen"; then
    echo "something follows the closing message on its line:" >&2
    echo "$screen" >&2
    failed=$((failed + 1))
fi
echo "messages: $((5 - failed)) passed, $failed failed"
[[ $failed == 0 ]]
