# Shared by the end-to-end scripts: a private tmux server, a scratch node
# directory, and waiting for text on a pane. Everything started here is
# ended by cleanup, through its own socket or process id.

set -euo pipefail

WORK=$(mktemp -d "${TMPDIR:-/tmp}/ornavel-e2e.XXXXXX")
TMUX_SOCKET="$WORK/tmux.sock"
STARTED_PIDS=()
# How long one wait for the screen may take before the test fails. Only a
# hung run ever reaches it: a loaded machine or a 2400 bit/s line is slow,
# not wrong.
E2E_WAIT_SECONDS=${E2E_WAIT_SECONDS:-60}
# The status an end-to-end script exits with when this machine lacks what
# it needs (CTest reports the test as skipped).
SKIPPED=77

cleanup() {
    tmux -S "$TMUX_SOCKET" kill-server 2>/dev/null || true
    for pid in "${STARTED_PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    rm -rf "$WORK"
}
trap cleanup EXIT
# A test stopped from outside (Ctrl-C, a CTest timeout that signals) still
# ends what it started: bash runs the EXIT trap only on a normal exit.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# remain-on-exit keeps a window whose program ended, so that its last
# screen and its exit status can still be read. The window commands are
# written for sh, whatever the user's login shell. The UTF-8 locale lets
# the local console show code page 437 characters as a PC would; the
# scratch home keeps the user's own settings (a .telnetrc) out of the run.
printf 'set -g remain-on-exit on\nset -g default-terminal xterm\nset -g default-shell /bin/sh\n' > "$WORK/tmux.conf"
t() { HOME="$WORK" LC_ALL=C.UTF-8 tmux -S "$TMUX_SOCKET" -f "$WORK/tmux.conf" "$@"; }

# A node directory with the sample display file and a drop file whose first
# two lines are $1 (port) and $2 (speed).
make_node() {
    local port=$1 speed=$2 sample=$3
    mkdir -p "$WORK/node"
    cp -r "$sample/WC30" "$WORK/node/"
    { printf '%s\r\n%s\r\n' "$port" "$speed"; tail -n +3 "$sample/door.sav"; } > "$WORK/node/door.sav"
}

# Starts the shell command $2 in a new 80x25 window named $1; its exit
# status goes to $WORK/$1.status.
start_window() {
    local name=$1 command="$2; echo \$? > '$WORK/$1.status'"
    if t has-session 2>/dev/null; then
        t new-window -d -n "$name" "$command"
    else
        t new-session -d -s e2e -n "$name" -x 80 -y 25 "$command"
    fi
}

# Starts the editor in window $1 from the node directory, with the
# environment assignments $2 (may be empty) in front of it. The terminal's
# settings before and after the run go to $WORK/$1.stty-before and
# .stty-after, and the program's own process id to $WORK/$1.pid.
start_editor() {
    local name=$1 environment=$2
    start_window "$name" "stty -g > '$WORK/$name.stty-before'; cd '$WORK/node' && \
sh -c 'echo \$\$ > \"$WORK/$name.pid\"; exec env $environment \"\$0\"' '$BINARY'; status=\$?; \
stty -g > '$WORK/$name.stty-after'; (exit \$status)"
}

pane_text() { t capture-pane -p -t "e2e:$1"; }
# The same with rows that the terminal wrapped joined again.
pane_text_joined() { t capture-pane -p -J -t "e2e:$1"; }

# Waits until `capture` (a function given the window) shows `text`, a
# fixed string.
wait_until_shown() {
    local capture=$1 window=$2 text=$3
    local deadline=$((SECONDS + E2E_WAIT_SECONDS))
    while ((SECONDS < deadline)); do
        if "$capture" "$window" | grep -qF -- "$text"; then
            return 0
        fi
        sleep 0.05
    done
    echo "timed out waiting for '$text' on $window; the pane shows:" >&2
    pane_text "$window" >&2
    return 1
}

# Waits for `text` on window $1's pane; a text that the terminal wrapped at
# the right margin is found too.
wait_for() { wait_until_shown pane_text_joined "$1" "$2"; }

# The pane with its history: when the program in the pane ends, tmux's
# note that it did may scroll the top rows away.
pane_history_joined() { t capture-pane -p -J -S -100 -t "e2e:$1"; }
wait_for_in_history() { wait_until_shown pane_history_joined "$1" "$2"; }

# Waits until row $2 of window $1 reads exactly $3 (trailing blanks aside).
wait_for_row() {
    local window=$1 row=$2 expected=$3
    local deadline=$((SECONDS + E2E_WAIT_SECONDS))
    while ((SECONDS < deadline)); do
        [[ "$(pane_row "$window" "$row")" == "$expected" ]] && return 0
        sleep 0.05
    done
    expect_row "$window" "$row" "$expected"
}

# The pane's row $2 (1-based), trailing blanks removed.
pane_row() { pane_text "$1" | sed -n "${2}p" | sed 's/ *$//'; }

expect_row() {
    local window=$1 row=$2 expected=$3 actual
    actual=$(pane_row "$window" "$row")
    if [[ "$actual" != "$expected" ]]; then
        echo "row $row of $window: expected '$expected', got '$actual'" >&2
        pane_text "$window" >&2
        return 1
    fi
}

# The terminal's cursor in window $1 as "row col", both 1-based.
cursor_of() {
    local at
    at=$(t display-message -p -t "e2e:$1" '#{cursor_y} #{cursor_x}')
    echo "$((${at% *} + 1)) $((${at#* } + 1))"
}

# Waits until the cursor of window $1 stands at row $2, column $3.
wait_for_cursor() {
    local window=$1 expected="$2 $3"
    local deadline=$((SECONDS + E2E_WAIT_SECONDS))
    while ((SECONDS < deadline)); do
        [[ "$(cursor_of "$window")" == "$expected" ]] && return 0
        sleep 0.05
    done
    echo "cursor of $window: expected $expected, got $(cursor_of "$window")" >&2
    pane_text "$window" >&2
    return 1
}

# Sends tmux key names to window $1.
keys() {
    local window=$1
    shift
    t send-keys -t "e2e:$window" "$@"
}

# Waits for the program in window $1 to end; its status must be 0. The
# window's command writes the status itself (see start_window): tmux can
# mark a pane dead before it has reaped the program, and then never say.
expect_clean_exit() {
    local window=$1
    local deadline=$((SECONDS + E2E_WAIT_SECONDS))
    while ((SECONDS < deadline)); do
        if [[ -s "$WORK/$window.status" ]]; then
            local status
            status=$(cat "$WORK/$window.status")
            [[ "$status" == 0 ]] || { echo "exit status $status" >&2; pane_text "$window" >&2; return 1; }
            return 0
        fi
        sleep 0.05
    done
    echo "the program in $window did not end" >&2
    return 1
}

# After start_editor's program ended: its terminal must be as it found it.
expect_terminal_restored() {
    local window=$1
    if ! cmp -s "$WORK/$window.stty-before" "$WORK/$window.stty-after"; then
        echo "the terminal of $window was left changed:" >&2
        echo "  before: $(cat "$WORK/$window.stty-before")" >&2
        echo "  after:  $(cat "$WORK/$window.stty-after" 2>/dev/null)" >&2
        return 1
    fi
}

# A pty pair made by socat: the program's end at $WORK/com1, the caller's
# at $WORK/caller.
make_pty_pair() {
    socat pty,raw,echo=0,link="$WORK/com1" pty,raw,echo=0,link="$WORK/caller" </dev/null 2>"$WORK/socat.log" &
    STARTED_PIDS+=($!)
    SOCAT_PID=$!
    local deadline=$((SECONDS + E2E_WAIT_SECONDS))
    until [[ -e "$WORK/com1" && -e "$WORK/caller" ]]; do
        ((SECONDS < deadline)) || { echo "socat made no pty pair" >&2; return 1; }
        sleep 0.05
    done
}

# A TCP port on 127.0.0.1 that nothing listens on just now.
free_port() {
    /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# The local window of a remote run may show the start-up line and nothing
# else of the editor.
expect_local_screen_quiet() {
    local window=$1 shown
    # (tmux's own note on an ended program aside)
    shown=$(pane_text "$window" | sed 's/ *$//' | grep -v -e '^$' -e '^Pane is dead' || true)
    if [[ "$shown" != "Reading DOOR Drop File . . . Done" ]]; then
        echo "the local screen showed more than the start-up line:" >&2
        t capture-pane -p -e -t "e2e:$window" | cat -v >&2
        return 1
    fi
}
