#!/bin/bash
# Builds the Debian package and checks its files, their owner and modes, and
# its dependencies.
# Usage: package_test.sh BUILD_DIR
set -u
build_dir="$1"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
FAILURES=0
fail() { echo "FAIL: $*" >&2; FAILURES=$((FAILURES + 1)); }

if ! cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$out" > "$out/cpack.log" 2>&1; then
    cat "$out/cpack.log"
    exit 1
fi
deb=$(ls "$out"/*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "FAIL: no .deb made"; exit 1; }

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
expected=$(printf '%s\n' \
    ./usr/lib/cups/filter/qvpdf \
    ./usr/share/cups/model/qvpdf/qvpdf.ppd \
    ./usr/share/doc/qvpdf/README.md \
    ./usr/share/doc/qvpdf/copyright \
    ./usr/share/man/man8/qvpdf.8.gz | sort)
[ "$files" = "$expected" ] || fail "package files differ:"$'\n'"$(diff <(echo "$expected") <(echo "$files"))"

filter_entry=$(dpkg-deb -c "$deb" | awk '$6 == "./usr/lib/cups/filter/qvpdf" {print $1, $2}')
[ "$filter_entry" = "-rwxr-xr-x root/root" ] || fail "filter entry is '$filter_entry'"
dpkg-deb -c "$deb" | awk '{print $2}' | grep -qv '^root/root$' && fail "a file is not owned by root"

depends=$(dpkg-deb -f "$deb" Depends)
[[ "$depends" == *libcups2* ]] || fail "Depends is '$depends', without libcups2"
[ "$(dpkg-deb -f "$deb" Package)" = qvpdf ] || fail "package name"

[ "$FAILURES" -eq 0 ] || exit 1
echo "package $(basename "$deb"): all checks passed"
