#!/bin/bash
# Builds the Debian package and checks its files, their owner and modes, its
# dependencies, lintian's verdict and the filter's hardening.
# Usage: package_test.sh BUILD_DIR [sanitized]
#   sanitized: the build runs the sanitizers, which leave fortify out.
set -u
build_dir="$1"
build_kind="${2:-release}"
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
    ./usr/lib/cups/backend/qvpdf \
    ./usr/lib/cups/filter/qvpdf \
    ./usr/lib/cups/filter/qvpdf-raw-count \
    ./usr/lib/tmpfiles.d/qvpdf.conf \
    ./usr/share/cups/model/qvpdf/qvpdf.ppd \
    ./usr/share/cups/ppd-updaters/qvpdf.ppd-updater \
    ./usr/share/doc/qvpdf/README.md \
    ./usr/share/doc/qvpdf/changelog.gz \
    ./usr/share/doc/qvpdf/copyright \
    ./usr/share/doc/qvpdf/doc/accounting.md \
    ./usr/share/doc/qvpdf/doc/secure-print.md \
    ./usr/share/lintian/overrides/qvpdf \
    ./usr/share/man/man8/qvpdf.8.gz | sort)
[ "$files" = "$expected" ] || fail "package files differ:"$'\n'"$(diff <(echo "$expected") <(echo "$files"))"

filter_entry=$(dpkg-deb -c "$deb" | awk '$6 == "./usr/lib/cups/filter/qvpdf" {print $1, $2}')
[ "$filter_entry" = "-rwxr-xr-x root/root" ] || fail "filter entry is '$filter_entry'"
# The backend runs its counter of raw PDFs only when it is root's alone.
counter_entry=$(dpkg-deb -c "$deb" | awk '$6 == "./usr/lib/cups/filter/qvpdf-raw-count" {print $1, $2}')
[ "$counter_entry" = "-rwxr-xr-x root/root" ] || fail "counter entry is '$counter_entry'"
# The scheduler runs the backend as root when no one else may run it.
backend_entry=$(dpkg-deb -c "$deb" | awk '$6 == "./usr/lib/cups/backend/qvpdf" {print $1, $2}')
[ "$backend_entry" = "-rwx------ root/root" ] || fail "backend entry is '$backend_entry'"
dpkg-deb -c "$deb" | awk '{print $2}' | grep -qv '^root/root$' && fail "a file is not owned by root"

depends=$(dpkg-deb -f "$deb" Depends)
[[ "$depends" == *libcups2* && "$depends" == *libqpdf* ]] || fail "Depends is '$depends', without libcups2 or libqpdf"
duplicates=$(tr ',' '\n' <<<"$depends" | awk '{print $1}' | sort | uniq -d)
[ -z "$duplicates" ] || fail "Depends names $duplicates more than once"
# The renderer that counts damaged documents.
[ "$(dpkg-deb -f "$deb" Recommends)" = ghostscript ] || fail "Recommends is '$(dpkg-deb -f "$deb" Recommends)'"
[ "$(dpkg-deb -f "$deb" Package)" = qvpdf ] || fail "package name"
# The PPD names the release it comes with, and the cups package's trigger
# finds it by the updater file's pattern, as lpinfo -m lists it.
version=$(dpkg-deb -f "$deb" Version)
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/cups/model/qvpdf/qvpdf.ppd |
    grep -q "^\*NickName: \"qvpdf Office Printer, $version\"" || fail "the PPD's NickName does not name $version"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/cups/ppd-updaters/qvpdf.ppd-updater > "$out/updater"
(. "$out/updater" && echo "qvpdf/qvpdf.ppd qvpdf Office Printer, $version" | grep -E "$DRIVER_REGEXP" |
    perl -pe "$GENNICKNAME_REGEXP" | grep -qx 'qvpdf/qvpdf.ppd qvpdf Office Printer') ||
    fail "the ppd-updater file does not find the PPD or keep its NickName across releases"
dpkg-deb -I "$deb" postinst > /dev/null || fail "no postinst"
# The tmpfiles snippet makes the count budget's folder for the scheduler's
# user (lp, as the host names it).
if command -v systemd-tmpfiles >/dev/null && getent passwd lp >/dev/null; then
    mkdir -p "$out/boot/etc"
    cp /etc/passwd /etc/group "$out/boot/etc/"
    dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/lib/tmpfiles.d/qvpdf.conf > "$out/qvpdf.conf"
    systemd-tmpfiles --create --root="$out/boot" "$out/qvpdf.conf" || fail "systemd-tmpfiles refused the snippet"
    [ "$(stat -c '%U:%G %a' "$out/boot/run/qvpdf" 2>/dev/null)" = "lp:lp 750" ] ||
        fail "the budget's folder is not lp's: $(stat -c '%U:%G %a' "$out/boot/run/qvpdf" 2>&1)"
    # Its lock file too, made at boot; and one that a run of the filter by
    # root left root's is given back by systemd-tmpfiles --create, as every
    # installation runs it.
    lock="$out/boot/run/qvpdf/count-budget"
    for made in boot "by root"; do
        [ "$(stat -c '%U:%G %a' "$lock" 2>/dev/null)" = "lp:lp 600" ] ||
            fail "the budget's lock file made $made is $(stat -c '%U:%G %a' "$lock" 2>&1)"
        chown root:root "$lock" && chmod 0644 "$lock"
        systemd-tmpfiles --create --root="$out/boot" "$out/qvpdf.conf" || fail "systemd-tmpfiles refused the snippet"
    done
fi

# lintian as Debian's own packages pass it: no errors, no warnings.
if command -v lintian >/dev/null; then
    lintian --allow-root "$deb" > "$out/lintian.log" 2>&1
    grep -E '^[EW]: ' "$out/lintian.log" && fail "lintian reports errors or warnings"
else
    fail "lintian is not installed"
fi

# The packaged filter and backend, hardened as Debian builds its filters.
# Control-flow protection is compiled in but not asked for: the C library's
# start files on Debian 12 carry no IBT/SHSTK marking, so no program keeps it.
if command -v hardening-check >/dev/null; then
    dpkg-deb -x "$deb" "$out/root"
    features=("Position Independent Executable" "Stack protected" "Read-only relocations" "Immediate binding")
    [ "$build_kind" = sanitized ] || features+=("Fortify Source functions")
    for program in filter/qvpdf filter/qvpdf-raw-count backend/qvpdf; do
        hardening-check "$out/root/usr/lib/cups/$program" > "$out/hardening.log" 2>&1
        for feature in "${features[@]}"; do
            grep -q "^ $feature: yes" "$out/hardening.log" ||
                fail "hardening-check $program: $(grep "$feature" "$out/hardening.log")"
        done
    done
else
    fail "hardening-check (devscripts) is not installed"
fi

[ "$FAILURES" -eq 0 ] || exit 1
echo "package $(basename "$deb"): all checks passed"
