# What the probes of a check share, sourced by each after it sets `check`
# (the check to run) and `tree` (the scratch tree it runs on).

failures=0
fail() {
  echo "FAIL: $1" >&2
  failures=$((failures + 1))
}

# expect_failure NAME PATTERN: the check fails and its output matches.
expect_failure() {
  local output
  if output=$("$check" "$tree" 2>&1); then
    fail "$1: the check passed"
  elif ! grep -q -- "$2" <<<"$output"; then
    fail "$1: the output does not name $2: $output"
  fi
}
