#!/usr/bin/env bash
# A caller at 57600 bit/s types 2,000 known characters into a new file
# over TCP while the door is held up where a late host loses bytes: with
# MODE "slow-writes" every write the door makes takes 1 ms longer (strace
# injects the delay), with MODE "stopped" the door is stopped for 0.3 s
# and continued again and again. Every character must reach the saved
# file, in order.
# Usage: stalled_typing.sh ORNAVEL_BINARY SAMPLE_NODE_DIR MODE
source "$(dirname "$0")/lib.sh"
BINARY=$1 SAMPLE=$2 MODE=$3

make_node "COM1:" "57600" "$SAMPLE"
PORT=$(free_port)
if [[ $MODE == slow-writes ]]; then
    command -v strace >/dev/null || { echo "strace is not installed" >&2; exit $SKIPPED; }
    # A sanitizer build's leak check cannot run under ptrace.
    printf '#!/bin/sh\nASAN_OPTIONS=detect_leaks=0 exec strace -f -qq -o /dev/null -e trace=write,sendto -e inject=write,sendto:delay_exit=1000 "%s"\n' \
        "$BINARY" > "$WORK/slow-writes"
    chmod +x "$WORK/slow-writes"
    BINARY="$WORK/slow-writes"
fi
start_editor editor "ORNAVEL_COM1=tcp-listen:127.0.0.1:$PORT ORNAVEL_DRIVE_C=."
wait_for editor "Reading DOOR Drop File . . . Done"
STALLER=()
[[ $MODE == stopped ]] && STALLER=("$(cat "$WORK/editor.pid")")
"$(dirname "$0")/stalled_typing.py" "$PORT" "${STALLER[@]}" > "$WORK/typed.txt"
expect_clean_exit editor

# The saved file holds the typed lines, each ended by CR LF.
/usr/bin/python3 - "$WORK/typed.txt" "$WORK/node/WC30/DISP/DOORS.BBS" <<'PY'
import sys
typed = open(sys.argv[1], "rb").read().splitlines()
saved = open(sys.argv[2], "rb").read().split(b"\r\n")
while saved and saved[-1] == b"":
    saved.pop()
if saved != typed:
    lost = sum(len(t) for t in typed) - sum(len(s) for s in saved)
    for n, (t, s) in enumerate(zip(typed, saved)):
        if t != s:
            sys.exit("line %d: typed %r, saved %r (%d characters short overall)" % (n + 1, t, s, lost))
    sys.exit("typed %d lines, saved %d" % (len(typed), len(saved)))
PY
echo "stalled door ($MODE): 1 passed, 0 failed"
