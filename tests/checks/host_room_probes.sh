#!/usr/bin/env bash
# tools/check-host-rooms on a scratch tree: it passes a clean virtual PC,
# and fails, naming the file and line, for an include that runs up the
# rooms' order, a device that includes the machine, an include of the
# program, a file in no room and a file it cannot read.
#
# Usage: tests/checks/host_room_probes.sh SOURCE-ROOT
set -euo pipefail
check=$1/tools/check-host-rooms
tree=$(mktemp -d)
trap 'chmod -R u+rwx "$tree"; rm -rf "$tree"' EXIT
host=$tree/platform/host
mkdir -p "$host/time" "$host/console" "$host/pc" "$host/lines"
printf '#pragma once\n#include <cstdint>\n' >"$host/time/event_clock.h"
printf '#include "platform/host/time/event_clock.h"\n' >"$host/console/console_device.cpp"
printf '#pragma once\n#include "platform/cpu.h"\n#include "platform/host/time/event_clock.h"\n' >"$host/pc/machine.h"
printf '#include "platform/host/pc/machine.h"\n#include "platform/host/console/console_device.h"\n' \
  >"$host/pc/machine.cpp"
printf '#include "platform/host/pc/machine.h"\n' >"$host/lines/wiring.cpp"
printf '#include "platform/host/lines/wiring.h"\n#include "platform/host/pc/machine.h"\n' >"$host/cpu.cpp"

# shellcheck source=probe_helpers.sh
source "$(dirname "$0")/probe_helpers.sh"

"$check" "$tree" >/dev/null || fail "a clean tree: the check failed"

# probe FILE LINE-TO-ADD NAME PATTERN: the line, added to FILE, fails the check.
probe() {
  local file=$host/$1 saved
  saved=$(cat "$file")
  printf '%s\n' "$2" >>"$file"
  expect_failure "$3" "$4"
  printf '%s\n' "$saved" >"$file"
}

probe console/console_device.cpp '#include "platform/host/pc/machine.h"' "a room including one above" \
  "platform/host/console/console_device.cpp:2: includes platform/host/pc/machine.h, a room above its own"
probe time/event_clock.h '#include "platform/host/machine_default.h"' "a room including the top" \
  "platform/host/time/event_clock.h:3: includes platform/host/machine_default.h, a room above its own"
probe pc/machine.h '#include "platform/host/spare/x.h"' "an include of no room" \
  "platform/host/pc/machine.h:4: includes platform/host/spare/x.h, a room above its own"
printf '#include "platform/host/pc/machine.h"\n' >"$host/pc/uart16550.cpp"
expect_failure "a device including the machine" \
  "platform/host/pc/uart16550.cpp:1: includes platform/host/pc/machine.h: a device on the board does not know the machine"
rm "$host/pc/uart16550.cpp"
probe lines/wiring.cpp '#include "door/door.h"' "an include of the program" \
  "platform/host/lines/wiring.cpp:2: includes door/door.h, which is neither the seam nor the virtual PC"
"$check" "$tree" >/dev/null || fail "the tree put back: the check failed"

mkdir "$host/spare"
printf 'int spare;\n' >"$host/spare/x.cpp"
expect_failure "a file in no room" "platform/host/spare/x.cpp: is in no room"
rm -r "$host/spare"

ln -s missing.h "$host/pc/gone.h"
expect_failure "a file that is not there to read" "platform/host/pc/gone.h: cannot be read"
rm "$host/pc/gone.h"

# Root reads a file and lists a folder whatever their rights; the link
# above stands in for the file there.
if [[ $(id -u) -ne 0 ]]; then
  mkdir "$host/lines/closed"
  chmod 000 "$host/lines/closed"
  expect_failure "a folder that cannot be listed" "platform/host: a folder below it cannot be listed"
fi

[[ $failures -eq 0 ]] && echo "check-host-rooms: every probe behaves"
exit $((failures > 0))
