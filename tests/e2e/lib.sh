# Shared by the end-to-end scripts: a private tmux server, a scratch node
# directory, and waiting for text on a pane. Everything started here is
# ended by cleanup, through its own socket or process id.

set -euo pipefail

WORK=$(mktemp -d "${TMPDIR:-/tmp}/ornavel-e2e.XXXXXX")
TMUX_SOCKET="$WORK/tmux.sock"
STARTED_PIDS=()

cleanup() {
    tmux -S "$TMUX_SOCKET" kill-server 2>/dev/null || true
    for pid in "${STARTED_PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    rm -rf "$WORK"
}
trap cleanup EXIT

# remain-on-exit keeps a window whose program ended, so that its last
# screen and its exit status can still be read.
printf 'set -g remain-on-exit on\nset -g default-terminal xterm\n' > "$WORK/tmux.conf"
t() { tmux -S "$TMUX_SOCKET" -f "$WORK/tmux.conf" "$@"; }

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

pane_text() { t capture-pane -p -t "e2e:$1"; }

# Waits up to 10 s for `text` (a fixed string) on window $1's pane.
wait_for() {
    local window=$1 text=$2
    for _ in $(seq 200); do
        if pane_text "$window" | grep -qF -- "$text"; then
            return 0
        fi
        sleep 0.05
    done
    echo "timed out waiting for '$text' on $window; the pane shows:" >&2
    pane_text "$window" >&2
    return 1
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

# Waits for the program in window $1 to end; its status must be 0. The
# window's command writes the status itself (see run_in_window): tmux can
# mark a pane dead before it has reaped the program, and then never say.
expect_clean_exit() {
    local window=$1
    for _ in $(seq 200); do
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
