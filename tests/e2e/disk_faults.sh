#!/usr/bin/env bash
# Saving onto a disk that is full and onto a drive that is read-only: the
# message is shown, the old file stays as it was, nothing is left behind,
# and the editor goes on. Then a load of a display file far too long to
# finish (a sparse 256 GB, all NULs, reading for minutes): the BBS's
# SIGTERM still ends the door in the middle of it. Both file systems are real: small tmpfs mounts in
# a user and mount namespace of the test's own (unshare), where even root
# cannot write past the end of the disk or onto a read-only mount.
# Usage: disk_faults.sh ORNAVEL_BINARY SAMPLE_NODE_DIR
source "$(dirname "$0")/lib.sh"
BINARY=$1 SAMPLE=$2
unshare -rm true 2>/dev/null || { echo "no user namespaces here" >&2; exit $SKIPPED; }

make_node "COM0:" "0" "$SAMPLE"
SAMPLE_FILE=$SAMPLE/WC30/DISP/DOORS.BBS
mkdir -p "$WORK/full" "$WORK/readonly"
# Runs inside the namespace: makes the two drives, runs the editor, then
# reports what became of the files (the mounts vanish with the namespace).
cat > "$WORK/in_namespace" <<INSIDE
#!/bin/sh
mount -t tmpfs -o size=64k tmpfs '$WORK/full' || exit 1
mkdir -p '$WORK/full/WC30/DISP' && cp '$SAMPLE_FILE' '$WORK/full/WC30/DISP/DOORS.BBS'
dd if=/dev/zero of='$WORK/full/filler' bs=1k 2>/dev/null
mount -t tmpfs tmpfs '$WORK/readonly' || exit 1
mkdir -p '$WORK/readonly/WC30/DISP' && cp '$SAMPLE_FILE' '$WORK/readonly/WC30/DISP/DOORS.BBS'
mount -o remount,ro '$WORK/readonly' || exit 1
"\$@"
status=\$?
cmp -s '$SAMPLE_FILE' '$WORK/full/WC30/DISP/DOORS.BBS' && echo full >> '$WORK/intact'
cmp -s '$SAMPLE_FILE' '$WORK/readonly/WC30/DISP/DOORS.BBS' && echo readonly >> '$WORK/intact'
ls -A '$WORK/full/WC30/DISP' > '$WORK/full.listing'
exit \$status
INSIDE
chmod +x "$WORK/in_namespace"
start_editor editor "ORNAVEL_DRIVE_C=$WORK/full ORNAVEL_DRIVE_D=$WORK/readonly unshare -rm $WORK/in_namespace"

wait_for editor "Press any key to continue"
keys editor Space
wait_for editor "(R)efresh Screen"
keys editor l
wait_for editor "Continue? (Y/N)"
keys editor y
wait_for_row editor 11 '@0B@  [@0F@1@0B@] @03@Trade Winds          @08@- a merchant game for one or more'

# The full disk.
keys editor s
wait_for editor "Continue? (Y/N)"
keys editor y
wait_for editor "Cannot write File"
keys editor Space
wait_for_row editor 24 " (R)efresh Screen (N)ewFile (C)olorPreview"

# The read-only drive D:.
keys editor d
wait_for_row editor 24 'C:\'
keys editor DC DC DC d : '\'
wait_for_row editor 24 'D:\'
keys editor Enter
wait_for_row editor 1 'D:\WC30\DISP\DOORS.BBS'
keys editor s
wait_for editor "Continue? (Y/N)"
keys editor y
wait_for editor "Cannot open File"
keys editor Space
wait_for_row editor 24 " (R)efresh Screen (N)ewFile (C)olorPreview"
keys editor x
wait_for editor "Continue? (Y/N)"
keys editor y
expect_clean_exit editor
expect_terminal_restored editor

if [[ "$(cat "$WORK/intact" 2>/dev/null)" != $'full\nreadonly' ]]; then
    echo "a failed save changed the old file; intact: $(cat "$WORK/intact" 2>/dev/null)" >&2
    exit 1
fi
if [[ "$(cat "$WORK/full.listing")" != "DOORS.BBS" ]]; then
    echo "the failed save left files behind: $(cat "$WORK/full.listing")" >&2
    exit 1
fi
mkdir -p "$WORK/huge/WC30/DISP"
truncate -s 256G "$WORK/huge/WC30/DISP/DOORS.BBS"
start_editor loading "ORNAVEL_DRIVE_C=$WORK/huge"
wait_for loading "Press any key to continue"
keys loading Space
wait_for loading "(R)efresh Screen"
keys loading l
wait_for loading "Continue? (Y/N)"
keys loading y
wait_for loading "Loading file"
sleep 1
kill -s TERM "$(cat "$WORK/loading.pid")"
expect_clean_exit loading
expect_terminal_restored loading
echo "disk faults: 3 passed, 0 failed"
