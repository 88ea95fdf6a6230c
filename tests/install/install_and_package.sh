#!/usr/bin/env bash
# Installing like a Linux program, checked on the build at hand:
# - the install (DESTDIR, a prefix) puts the binary and ornavel(1) in
#   place, and the manual page renders without a single warning and
#   describes everything --help offers;
# - the Debian package of both passes lintian without errors, carries the
#   licence as its copyright file, and installs and purges cleanly with
#   dpkg (into a scratch root with a copy of this machine's package
#   database, so that its dependencies are checked for real).
# Usage: install_and_package.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$1 source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "FAILED: $*" >&2
    failed=$((failed + 1))
}

DESTDIR="$work/dest" cmake --install "$build" --prefix /opt/ornavel >/dev/null || fail "cmake --install"
[[ -x $work/dest/opt/ornavel/bin/ornavel ]] || fail "no binary under DESTDIR and the prefix"
page=$work/dest/opt/ornavel/share/man/man1/ornavel.1
[[ -f $page ]] || fail "no manual page under DESTDIR and the prefix"
warnings=$( { man --warnings -l "$page" >/dev/null; } 2>&1; groff -ww -man -Tutf8 -z "$page" 2>&1)
[[ -z $warnings ]] || fail "the manual page renders with warnings: $warnings"
MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "ORNAVEL_LOG" || fail "the manual page does not render"

# Whatever --help offers (its options, variables, line addresses and line
# options) the manual page describes too.
help=$("$work/dest/opt/ornavel/bin/ornavel" --help)
offered=$(
    grep -oE -- ' --?[a-z]+|ORNAVEL_[A-Z]+[0-9]?(_[A-Z])?' <<<"$help"
    sed -n '/^Line addresses:/,/^$/p' <<<"$help" | grep -oE '(^  |, )[a-z-]+:|^  (stdio|none) '
    sed -n '/options after commas:/,/^$/p' <<<"$help" | grep -oE '[a-z0-9]+ \('
)
described=$(sed 's/\\-/-/g; s/\\f[BIRP]//g' "$page")
for word in $(grep -oE -- '-*[A-Za-z0-9_:-]+' <<<"$offered"); do
    grep -qF -- "$word" <<<"$described" || fail "--help offers $word, the manual page does not describe it"
done

package=$("$source_dir/tools/make-deb" "$build" "$work/deb") || fail "make-deb"
lintian --fail-on error --tag-display-limit 0 "$package" >"$work/lintian.out" 2>&1 ||
    fail "lintian: $(cat "$work/lintian.out")"
dpkg-deb --fsys-tarfile "$package" | tar -xO ./usr/share/doc/ornavel/copyright | grep -q "Permission is hereby granted" ||
    fail "the copyright file does not carry the licence"

admin=$work/admin root=$work/root
mkdir -p "$admin/updates" "$admin/info" "$root"
cp /var/lib/dpkg/status "$admin/status"
touch "$admin/available"
in_root() { dpkg --admindir="$admin" --instdir="$root" --force-not-root --log=/dev/null "$@"; }
in_root -i "$package" >/dev/null 2>"$work/install.err" || fail "dpkg -i: $(cat "$work/install.err")"
[[ -x $root/usr/bin/ornavel && -f $root/usr/share/man/man1/ornavel.1.gz ]] || fail "dpkg did not install both files"
[[ $(dpkg-query --admindir="$admin" -W -f='${Status}' ornavel) == "install ok installed" ]] || fail "not installed"
in_root --purge ornavel >/dev/null 2>"$work/purge.err" || fail "dpkg --purge: $(cat "$work/purge.err")"
left=$(find "$root" -type f)
[[ -z $left ]] || fail "files left after the purge: $left"

echo "install and package: $failed failed"
[[ $failed == 0 ]]
