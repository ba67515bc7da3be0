#!/bin/bash
# The package's move of a pre-1.1.0 queue's paper type (QVMediaType) to
# MediaType, with lpstat and lpadmin stubbed: whatever fails on the way (the
# scheduler down, either lpadmin call, the cups trigger moving the queue
# first), configuring the package again ends with the mapped MediaType, and
# nothing is applied twice. Runs in a private mount namespace, where
# /etc/cups, /var/lib and /run are folders of the test's own.
# Usage: paper_type_move_test.sh SOURCE_DIR
set -u
source_dir="$1"
if [ -z "${QVPDF_PRIVATE_MOUNTS:-}" ]; then
    if [ "$(id -u)" != 0 ] || [ ! -d /etc/cups ] || ! unshare -m true 2>/dev/null; then
        echo "SKIP: needs root, /etc/cups and unshare -m"
        exit 77
    fi
    exec unshare -m env QVPDF_PRIVATE_MOUNTS=1 bash "$0" "$@"
fi
. "$source_dir/tests/lib/job_stream.sh"   # fail and FAILURES

mount -t tmpfs qvpdf-test /etc/cups && mount -t tmpfs qvpdf-test /var/lib && mount -t tmpfs qvpdf-test /run ||
    { echo "mounts refused"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export STUB_STATE="$work/state" NEW_PPD="$source_dir/ppd/qvpdf.ppd"
mkdir -p "$work/bin" "$STUB_STATE"
cat > "$work/bin/lpstat" <<'STUB'
#!/bin/sh
[ -f "$STUB_STATE/down" ] && { echo "scheduler is not running"; exit 1; }
echo "scheduler is running"
STUB
# lpadmin -p QUEUE -m MODEL or -o NAME=VALUE, as the scheduler does them to
# the queue's PPD; each call that holds is logged.
cat > "$work/bin/lpadmin" <<'STUB'
#!/bin/sh
queue= model= option=
while [ $# -gt 0 ]; do
    case "$1" in
        -p) queue=$2; shift 2 ;;
        -m) model=$2; shift 2 ;;
        -o) option=$2; shift 2 ;;
        *) shift ;;
    esac
done
[ -f "$STUB_STATE/down" ] && exit 1
ppd=/etc/cups/ppd/$queue.ppd
if [ -n "$model" ]; then
    [ -f "$STUB_STATE/fail-m" ] && exit 1
    cp "$NEW_PPD" "$ppd" && echo "m $queue" >> "$STUB_STATE/calls"
fi
if [ -n "$option" ]; then
    [ -f "$STUB_STATE/fail-o" ] && exit 1
    sed -i "s/^\*Default${option%%=*}: .*/*Default${option%%=*}: ${option#*=}/" "$ppd" &&
        echo "o $queue $option" >> "$STUB_STATE/calls"
fi
STUB
chmod 0755 "$work/bin"/*
export PATH="$work/bin:$PATH"

# Each row: what goes wrong the first time the package is configured. Then
# the scheduler works, and the package is configured twice more. In the
# last row, while the scheduler is down, the administrator moves the queue
# and chooses its paper type: that choice stays, and the record goes.
for row in "scheduler down:down" "-m failing:fail-m" "-o failing:fail-o" "moved by the trigger:trigger" \
           "nothing failing:" "an administrator's later choice:admin"; do
    label=${row%%:*} trouble=${row#*:}
    expected=Recycled sets=1
    [ "$trouble" = admin ] && expected=StationeryHeavyweight sets=0
    rm -rf /etc/cups/* /var/lib/* "$STUB_STATE"/*
    mkdir -p /etc/cups/ppd
    : > "$STUB_STATE/calls"
    sed 's/^\*DefaultQVMediaType: .*/*DefaultQVMediaType: RecyclePaper/' \
        "$source_dir/tests/fixtures/qvpdf-1.0.0.ppd" > /etc/cups/ppd/office.ppd
    sh "$source_dir/packaging/preinst" upgrade 1.0.0 || fail "$label: preinst failed"
    case "$trouble" in
        trigger) cp "$NEW_PPD" /etc/cups/ppd/office.ppd ;;
        admin) touch "$STUB_STATE/down" ;;
        ?*) touch "$STUB_STATE/$trouble" ;;
    esac
    sh "$source_dir/packaging/postinst" configure 1.0.0 2> "$work/first.log" || fail "$label: postinst failed"
    if [ "$trouble" = admin ]; then
        sed 's/^\*DefaultMediaType: .*/*DefaultMediaType: StationeryHeavyweight/' "$NEW_PPD" > /etc/cups/ppd/office.ppd
    fi
    if [ "$trouble" = down ]; then
        grep -qx 'qvpdf: the paper type Recycled of queue office is not set yet; once the scheduler runs: dpkg-reconfigure qvpdf' \
            "$work/first.log" || fail "$label: the waiting queue is not named: $(cat "$work/first.log")"
    fi
    rm -f "$STUB_STATE"/{down,fail-m,fail-o}
    for again in 1 2; do
        sh "$source_dir/packaging/postinst" configure 1.0.0 2> "$work/again$again.log" ||
            fail "$label: postinst $again failed"
    done
    if [ "$trouble" = admin ]; then
        grep -qx 'qvpdf: queue office has MediaType StationeryHeavyweight, set since the upgrade began; MediaType Recycled is not set' \
            "$work/again1.log" || fail "$label: the dropped move is not named: $(cat "$work/again1.log")"
    fi
    grep -qx "\\*DefaultMediaType: $expected" /etc/cups/ppd/office.ppd ||
        fail "$label: $(grep -E '^\*Default(QV)?MediaType' /etc/cups/ppd/office.ppd)"
    [ "$(grep -c '^o office MediaType=Recycled$' "$STUB_STATE/calls")" = "$sets" ] ||
        fail "$label: MediaType set $(grep -c '^o ' "$STUB_STATE/calls") times"
    [ "$(grep -c '^m office$' "$STUB_STATE/calls")" -le 1 ] || fail "$label: the PPD moved more than once"
    [ ! -e /var/lib/qvpdf/paper-type-moves ] || fail "$label: the record is left after the move"
done

# Configuring the package makes the count budget's folder for the scheduler's
# user, also where systemd-tmpfiles does not know the snippet yet.
if getent passwd lp >/dev/null; then
    [ "$(stat -c '%U:%G %a' /run/qvpdf 2>/dev/null)" = "lp:lp 750" ] ||
        fail "postinst: /run/qvpdf is $(stat -c '%U:%G %a' /run/qvpdf 2>&1)"
    # A budget lock file that is not lp's own (a run of the filter by root
    # left it root's) does not stay: lp's next count makes it anew, or
    # systemd-tmpfiles gives it back to lp. A link is never followed, and
    # lp's own file stays as it is.
    budget=/run/qvpdf/count-budget
    for kind in root-file link lp-file; do
        rm -f "$budget" "$work/elsewhere"
        install -m 0644 /dev/null "$work/elsewhere"
        case "$kind" in
            root-file) install -m 0600 /dev/null "$budget" ;;
            link) ln -s "$work/elsewhere" "$budget" ;;
            lp-file) install -o lp -g lp -m 0600 /dev/null "$budget" ;;
        esac
        before=$(stat -c %i "$budget")
        sh "$source_dir/packaging/postinst" configure 1.1.0 2> /dev/null || fail "$kind: postinst failed"
        after=$(stat -c '%i %U:%G %a %F' "$budget" 2>/dev/null || echo none)
        [ "$(stat -c '%U:%G %a' "$work/elsewhere")" = "root:root 644" ] || fail "$kind: the link was followed"
        if [ "$kind" = lp-file ]; then
            [ "$after" = "$before lp:lp 600 regular empty file" ] || fail "$kind: the lock file is now $after"
        else
            [ "$after" = none ] || [ "${after#* }" = "lp:lp 600 regular empty file" ] ||
                fail "$kind: the lock file is now $after"
        fi
    done
fi

[ "$FAILURES" -eq 0 ] || exit 1
echo "paper type move: all checks passed"
