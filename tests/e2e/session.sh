# One editing session on the sample display file, as a sysop would go
# through it, driven through real key presses and checked on a real
# terminal's screen. The same session runs on the local console and from a
# caller's terminal program; only the keys that differ between the two
# sides are named by the caller of full_session:
#
#   KEYS          the window whose terminal the keys are pressed in
#   SCREEN        the window whose screen shows the editor
#   BACKSPACE_KEY the key that sends Ctrl-H (8) to the editor
#   DELETE_KEY    the key that deletes right: the Delete key locally, DEL
#                 (127) from a caller, whose terminal sends that byte for
#                 Backspace
#   REMOTE        1 when the keys come from a caller's terminal program
#   BEFORE_EXIT   a command run just before the exit question (optional)
#
# Needs lib.sh, $WORK/node made by make_node, and the program started.

MENU_ROW_23=" (M)enu off       (D)rive   (P)ath   (F)ileName (L)oad    (S)ave    e(X)it"
MENU_ROW_24=" (R)efresh Screen (N)ewFile (C)olorPreview"
TRADE_WINDS_ROW='@0B@  [@0F@1@0B@] @03@Trade Winds          @08@- a merchant game for one or more'

# The sample file as the session below leaves it: line 3 edited in both
# modes and with both extended maps, line 5 (empty) joined away by DEL,
# and an ESC typed in front of the line that moved up into its place.
write_expected_file() {
    /usr/bin/python3 - "$1" "$2" <<'EOF'
import sys
lines = open(sys.argv[1], "rb").read().split(b"\r\n")
third = lines[2]
assert third[:5] == b"@1F@\xba" and third[5:7] == b"  ", third
lines[2] = b"@1F@HiX\xc0" + third[6:]
assert lines[4] == b""
lines[4:6] = [b"\x1b" + lines[5]]
open(sys.argv[2], "wb").write(b"\r\n".join(lines))
EOF
}

full_session() {
    wait_for "$SCREEN" "Press any key to continue"
    wait_for_row "$SCREEN" 6 "                        Ornavel Door, Release 1.0"
    wait_for_row "$SCREEN" 15 "                           Press any key to continue"
    keys "$KEYS" Space

    wait_for_row "$SCREEN" 24 "$MENU_ROW_24"
    wait_for_row "$SCREEN" 1 'C:\WC30\DISP\DOORS.BBS'
    wait_for_row "$SCREEN" 3 '{eof}'
    wait_for_row "$SCREEN" 23 "$MENU_ROW_23"
    wait_for_cursor "$SCREEN" 3 1

    # Load the sample display file.
    keys "$KEYS" l
    wait_for_row "$SCREEN" 24 "Continue? (Y/N)"
    wait_for_row "$SCREEN" 23 "Warning! Any editing done will be lost!"
    keys "$KEYS" y
    wait_for_row "$SCREEN" 24 "$MENU_ROW_24"
    wait_for_row "$SCREEN" 11 "$TRADE_WINDS_ROW"
    wait_for_row "$SCREEN" 3 '@0F@@CLS@'
    wait_for_cursor "$SCREEN" 3 1

    # Browse at the menu level with the arrow keys: onto line 3, behind the
    # colour code and onto the frame character.
    keys "$KEYS" Down Down Right Right Right Right
    wait_for_cursor "$SCREEN" 5 5

    # Text entry: its legend, then typing in insert mode...
    keys "$KEYS" m
    wait_for_row "$SCREEN" 24 " (Ctrl Q) Main Menu         Shft ABCDEFGHIJKLMNOPQRSTUVWXYZ!@#\$%^&*()~_+|{}:\"<>?"
    wait_for_row "$SCREEN" 22 " (Ctrl K) Ext Chars         Key  abcdefghijklmnopqrstuvwxyz1234567890\`-=\\[];',./"
    wait_for_row "$SCREEN" 23 " (Ctrl I) Ins/Ovr           Norm abcdefghijklmnopqrstuvwxyz1234567890\`-=\\[];',./"
    keys "$KEYS" H i
    wait_for_cursor "$SCREEN" 5 7
    # ...then in overwrite mode, whose word blinks on the legend...
    keys "$KEYS" Tab X
    wait_for_cursor "$SCREEN" 5 8
    expect_blinking "$SCREEN" 23 "Ovr"
    keys "$KEYS" Tab
    expect_blinking "$SCREEN" 23 "Ins"
    # ...and with both extended maps: "a" types 192, then 225; the third
    # Ctrl-K brings the normal keys back.
    keys "$KEYS" C-k
    wait_for "$SCREEN" " (Ctrl I) Ins/Ovr           Norm └┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘ÉæÆôöòûùÿÅ┐î£╗║╝ÜåïìÄ"
    keys "$KEYS" a C-k a C-k
    wait_for_cursor "$SCREEN" 5 10
    wait_for_row "$SCREEN" 5 '@1F@HiX└ß  @1E@The Door Room@1F@ - pick a game, @1B@@FIRST@@1F@'
    wait_for_row "$SCREEN" 23 " (Ctrl I) Ins/Ovr           Norm abcdefghijklmnopqrstuvwxyz1234567890\`-=\\[];',./"

    # A caller's terminal sends ESC [ 3 ~ for its Delete key, which is not
    # a cursor key: it must change nothing (the saved file shows it). The
    # editor takes the bytes that follow an ESC closely as part of its
    # sequence, up to a cursor key's final letter, so a Right sent behind
    # it moves the cursor whether the line kept the two keys apart or
    # bunched them; once it has moved, the sequence is over and the next
    # key is a key of its own.
    if [[ $REMOTE == 1 ]]; then
        keys "$KEYS" DC Right
        wait_for_cursor "$SCREEN" 5 11
        keys "$KEYS" Left
        wait_for_cursor "$SCREEN" 5 10
    fi
    # Delete right takes a blank, Backspace the ß.
    keys "$KEYS" "$DELETE_KEY"
    wait_for "$SCREEN" '@1E@The Door Room@1F@ - pick a game, @1B@@FIRST@@1F@'
    keys "$KEYS" "$BACKSPACE_KEY"
    wait_for_cursor "$SCREEN" 5 9
    wait_for_row "$SCREEN" 5 '@1F@HiX└ @1E@The Door Room@1F@ - pick a game, @1B@@FIRST@@1F@'

    # Enter splits the line at the cursor; Backspace at column 1 joins it
    # back.
    keys "$KEYS" Enter
    wait_for_row "$SCREEN" 6 ' @1E@The Door Room@1F@ - pick a game, @1B@@FIRST@@1F@'
    wait_for_cursor "$SCREEN" 6 1
    wait_for_row "$SCREEN" 5 '@1F@HiX└'
    keys "$KEYS" "$BACKSPACE_KEY"
    wait_for_cursor "$SCREEN" 5 9
    wait_for_row "$SCREEN" 7 ''
    wait_for_row "$SCREEN" 8 '@0E@  Today is @0F@@DATE@@0E@, the time is @0F@@TIME@@0E@, and you are on node @'

    # Down twice lands at the end of the empty line 5; delete right there
    # joins line 6 onto it. Ctrl-U then types an ESC, shown as a green e.
    keys "$KEYS" Down Down
    wait_for_cursor "$SCREEN" 7 1
    keys "$KEYS" "$DELETE_KEY"
    wait_for_row "$SCREEN" 7 '@0E@  Today is @0F@@DATE@@0E@, the time is @0F@@TIME@@0E@, and you are on node @'
    wait_for_row "$SCREEN" 8 '@0A@  You have @0F@@LEFT@@0A@ minutes left in this call.'
    keys "$KEYS" C-u
    wait_for_row "$SCREEN" 7 'e@0E@  Today is @0F@@DATE@@0E@, the time is @0F@@TIME@@0E@, and you are on node'
    expect_green_e "$SCREEN" 7
    keys "$KEYS" C-q
    wait_for_row "$SCREEN" 24 "$MENU_ROW_24"
    wait_for_row "$SCREEN" 22 ''

    # The colour preview: codes become colours, macro keywords vanish.
    keys "$KEYS" c
    wait_for "$SCREEN" "Trade Winds          - a merchant game"
    wait_for "$SCREEN" "  Select a door by its number, or press Q to return to the main menu."
    expect_cyan_trade_winds "$SCREEN"
    if pane_text "$SCREEN" | grep -qE '@03@|@DATE@|\(R\)efresh'; then
        echo "the preview showed codes or the editor's screen:" >&2
        pane_text "$SCREEN" >&2
        return 1
    fi
    keys "$KEYS" Space
    wait_for_row "$SCREEN" 24 "$MENU_ROW_24"
    wait_for_row "$SCREEN" 11 "@0B@  [@0F@2@0B@] @03@Lamplighter's Trivia @08@- ten questions a day, new every"
    wait_for_row "$SCREEN" 1 'C:\WC30\DISP\DOORS.BBS'

    # A new file name, typed in lower case and kept in upper case.
    keys "$KEYS" f
    wait_for_row "$SCREEN" 24 "DOORS.BBS"
    wait_for_row "$SCREEN" 22 " Edit the file name and press Enter"
    wait_for_cursor "$SCREEN" 24 1
    local i
    for i in 1 2 3 4 5 6 7 8 9; do
        keys "$KEYS" "$DELETE_KEY"
    done
    wait_for_row "$SCREEN" 24 ""
    keys "$KEYS" n e w . b b s
    wait_for_row "$SCREEN" 24 "NEW.BBS"
    keys "$KEYS" Enter
    wait_for_row "$SCREEN" 1 'C:\WC30\DISP\NEW.BBS'
    wait_for_row "$SCREEN" 24 "$MENU_ROW_24"

    # Save under the new name; the old file is left as it was.
    keys "$KEYS" s
    wait_for_row "$SCREEN" 24 "Continue? (Y/N)"
    wait_for_row "$SCREEN" 23 "Warning! Existing file will be permanently overwritten!"
    keys "$KEYS" y
    wait_for_row "$SCREEN" 24 "$MENU_ROW_24"
    write_expected_file "$SAMPLE/WC30/DISP/DOORS.BBS" "$WORK/expected.bbs"
    expect_same_file "$WORK/expected.bbs" "$WORK/node/WC30/DISP/NEW.BBS"
    expect_same_file "$SAMPLE/WC30/DISP/DOORS.BBS" "$WORK/node/WC30/DISP/DOORS.BBS"

    ${BEFORE_EXIT:-}

    # "N" at the exit question goes back to the menu; "Y" ends the run.
    keys "$KEYS" x
    wait_for_row "$SCREEN" 24 "Continue? (Y/N)"
    wait_for_row "$SCREEN" 23 "Warning! Any editing done will be lost!"
    keys "$KEYS" n
    wait_for_row "$SCREEN" 24 "$MENU_ROW_24"
    keys "$KEYS" X
    wait_for_row "$SCREEN" 24 "Continue? (Y/N)"
    keys "$KEYS" Y
    # On row 1, where tmux may scroll it away once a local program ends.
    wait_for_in_history "$SCREEN" "Program terminated normally!!  Thank you for using the Ornavel Door."
}

expect_same_file() {
    if ! cmp "$1" "$2"; then
        echo "expected (left) and saved (right) differ:" >&2
        diff <(cat -v "$1") <(cat -v "$2") >&2 || true
        return 1
    fi
}

# The word $3 on row $2 of window $1 blinks, and nothing else on that row.
expect_blinking() {
    local window=$1 row=$2 word=$3 styled
    local blinking_word=$'\e\\[5m'"$word"$'\e\\[(0|25)m' blink_on=$'\e\\[([0-9;]*;)?5(;[0-9;]*)?m'
    local deadline=$((SECONDS + E2E_WAIT_SECONDS))
    while ((SECONDS < deadline)); do
        styled=$(t capture-pane -p -e -t "e2e:$window" | sed -n "${row}p")
        if [[ "$styled" =~ $blinking_word ]]; then
            [[ "${styled/"${BASH_REMATCH[0]}"/}" =~ $blink_on ]] || return 0
        fi
        sleep 0.05
    done
    echo "row $row of $window: '$word' does not blink:" >&2
    cat -v <<<"$styled" >&2
    return 1
}

# Row $2 of window $1 begins with a green "e" (an ESC in the text).
expect_green_e() {
    local styled
    styled=$(t capture-pane -p -e -t "e2e:$1" | sed -n "${2}p")
    if ! [[ "$styled" =~ ^$'\e'\[32me ]]; then
        echo "row $2 of $1 does not begin with a green e:" >&2
        cat -v <<<"$styled" >&2
        return 1
    fi
}

# "Trade Winds" follows the code 03: cyan on black.
expect_cyan_trade_winds() {
    local styled cyan_then_text=$'\e\\[([0-9;]*;)?36(;[0-9;]*)?m(\e\\[[0-9;]*m)*Trade Winds'
    styled=$(t capture-pane -p -e -t "e2e:$1")
    if ! [[ "$styled" =~ $cyan_then_text ]]; then
        echo "the preview did not show 'Trade Winds' in cyan:" >&2
        cat -v <<<"$styled" >&2
        return 1
    fi
}
