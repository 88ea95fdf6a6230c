#!/usr/bin/env bash
# tools/check-seam on a scratch tree: it passes a clean tree, and fails,
# naming the file (and line), for a stray include in a module's sub-folder
# and for a file it cannot read.
#
# Usage: tests/checks/seam_probes.sh SOURCE-ROOT
set -euo pipefail
check=$1/tools/check-seam
tree=$(mktemp -d)
trap 'chmod -R u+rwx "$tree"; rm -rf "$tree"' EXIT
mkdir -p "$tree/editor" "$tree/door" "$tree/serial"
printf '#include <cstring>\n#include "door/door.h"\n' >"$tree/editor/clean.cpp"
printf '#pragma once\n#include "platform/cpu.h"\n' >"$tree/door/door.h"
printf 'int no_directives;\n' >"$tree/serial/plain.cpp"

# shellcheck source=probe_helpers.sh
source "$(dirname "$0")/probe_helpers.sh"

"$check" "$tree" >/dev/null || fail "a clean tree: the check failed"

mkdir -p "$tree/editor/sub/deeper"
printf '// a probe\n#include <cstdio>\n' >"$tree/editor/sub/deeper/x.cpp"
expect_failure "an include two folders down" "editor/sub/deeper/x.cpp:2: includes <cstdio>"
printf '#if 1\n#endif\n' >"$tree/editor/sub/deeper/x.cpp"
expect_failure "an #if two folders down" "editor/sub/deeper/x.cpp:1: chooses code with #if"
printf '#include "editor/sub/x.h"\n' >"$tree/editor/sub/deeper/x.cpp"
"$check" "$tree" >/dev/null || fail "a header of the module's own sub-folder: the check failed"
rm -r "$tree/editor/sub"

ln -s missing.h "$tree/door/gone.h"
expect_failure "a file that is not there to read" "door/gone.h: cannot be read"
rm "$tree/door/gone.h"

# A user other than root cannot read a file or list a folder without the
# right to; root can, and the symbolic link above stands in for both.
if [[ $(id -u) -ne 0 ]]; then
  printf 'int hidden;\n' >"$tree/serial/hidden.cpp"
  chmod 000 "$tree/serial/hidden.cpp"
  expect_failure "a file without read permission" "serial/hidden.cpp: cannot be read"
  rm -f "$tree/serial/hidden.cpp"
  mkdir "$tree/serial/closed"
  chmod 000 "$tree/serial/closed"
  expect_failure "a folder that cannot be listed" "serial: a folder below it cannot be listed"
fi

[[ $failures -eq 0 ]] && echo "check-seam: every probe behaves"
exit $((failures > 0))
