#!/bin/bash
# What another local user (nobody) reads of a secure job's PIN and hold key
# in the process list, with /proc mounted as the administrator's guide says
# (hidepid=invisible) and without it. The scheduler puts every job option in
# the arguments of cups-exec, each filter and the backend, so without hidepid
# the user reads them: shown deterministically by a stand-in printer that
# keeps the socket backend (no hiding backend in front) waiting while the
# user looks. With hidepid the same user, polling every /proc/*/cmdline and
# ps from before each job is queued until it has completed, reads no PIN and
# no key, through each route a PIN takes: job-password from an IPP client,
# QVPin and QVHoldKey given to lp.
#
# It runs in a mount and PID namespace of its own, with a /proc and a /tmp
# of its own, so that nothing of the machine's mounts changes and no other
# process is seen.
# Usage: secrets_hidden_from_users_test.sh FILTER SOURCE_DIR
set -u

if [ -z "${QVPDF_OWN_NAMESPACE:-}" ]; then
    if [ "$(id -u)" != 0 ]; then
        echo "SKIP: mounting a /proc of its own needs root"
        exit 77
    fi
    for tool in unshare setpriv ipptool perl; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
    done
    # A chroot whose root is no mount point cannot make every mount
    # private; its /proc and /tmp are then made private one by one.
    propagation=private
    unshare --mount --propagation private true 2>/dev/null || propagation=unchanged
    unshare --mount --pid --fork --propagation "$propagation" true 2>/dev/null || {
        echo "SKIP: this machine gives no mount and PID namespace of one's own"
        exit 77
    }
    # Killed (a ctest timeout), unshare takes the namespace's first process
    # with it, and the kernel every other process in it.
    QVPDF_OWN_NAMESPACE=$propagation exec unshare --mount --pid --fork --kill-child \
        --propagation "$propagation" -- bash "$0" "$@"
fi

# In the namespaces: a /proc that shows this PID namespace's processes only,
# and a /tmp in memory, so that the private scheduler's sweep of roots left
# by killed tests sees none of the machine's (whose owners it cannot see).
for mount_point in /proc /tmp; do
    mountpoint -q "$mount_point" || continue
    mount --make-private "$mount_point" 2>/dev/null || {
        echo "SKIP: $mount_point cannot be made a private mount here"
        exit 77
    }
done
if [ "$QVPDF_OWN_NAMESPACE" = unchanged ] && { ! mountpoint -q /proc || ! mountpoint -q /tmp; }; then
    echo "SKIP: /proc and /tmp must be mount points of their own where the root cannot be made private"
    exit 77
fi
mount -t proc proc /proc && mount -t tmpfs -o mode=1777 qvpdf-tmp /tmp || {
    echo "SKIP: no /proc or /tmp of its own could be mounted"
    exit 77
}
for given in "$1" "$2/tests/lib/scheduler_test.sh"; do
    [ -r "$given" ] || { echo "SKIP: $given lies in the /tmp this test replaces"; exit 77; }
done

. "$2/tests/lib/scheduler_test.sh"

pin=38164529
ipp_pin=57713046
hold_key='D/XN0'
hold_key_bytes='moth'

printer="$work/printer"
mkdir "$printer"
stand_in_printer_start "$printer"

port=$(cupsd_free_port)
CUPSD_BACKENDS=socket CUPSD_PORT=$port CUPSD_JOB_HISTORY=Yes scheduler_test_start "$work/filters"
trap stop_all EXIT
lpadmin -p office -v "socket://127.0.0.1:$(cat "$printer/port")/?snmp=false" -P "$ppd" -E ||
    { fail "queue not added"; exit 1; }
queue_uri="ipp://127.0.0.1:$port/printers/office"
write_print_test "$work/job-password.test" "ATTR octetString job-password $ipp_pin" ""

# The process list as nobody reads it: every process's arguments as /proc
# has them, and ps's lines.
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"; }
process_list_script='
    for arguments in /proc/[0-9]*/cmdline; do tr "\0" " " < "$arguments"; echo; done 2>/dev/null
    ps -eww -o user=,args='

# A poller as nobody that reads the process list again and again until
# FOLDER/stop exists, or for at most four minutes however the test ends.
# Usage: start_poller FOLDER; what it read is in FOLDER/seen.
start_poller() {
    mkdir -p "$1"
    as_nobody timeout 240 sh -c "until [ -e '$1/stop' ]; do $process_list_script; done" > "$1/seen" 2>/dev/null &
    poller_pid=$!
}
stop_poller() {
    touch "$1/stop"
    wait "$poller_pid"
}

connections=0
# route NAME: queues a secure job by that route; echoes its id once its
# backend holds the stand-in printer's next connection.
queue_by_route() {
    local id
    case "$1" in
        job-password) id=$(ipp_job "job-password" -f "$sample" "$queue_uri" "$work/job-password.test") ;;
        QVPin) id=$(cupsd_submit office -o "QVPin=Custom.$pin" "$sample") ;;
        QVHoldKey) id=$(cupsd_submit office -o QVJobType=Secure -o "QVHoldKey=$hold_key" "$sample") ;;
    esac || return 1
    cupsd_wait_for test -e "$printer/connected-$((connections + 1))" ||
        { echo "$1: job $id never reached the printer" >&2; return 1; }
    echo "$id"
}
# What each route's job shows in the clear, and what its printer gets.
secret_of() {
    case "$1" in
        job-password) echo "$ipp_pin" ;;
        QVPin) echo "$pin" ;;
        QVHoldKey) echo "$hold_key" ;;
    esac
}
held_under() {
    case "$1" in
        job-password) echo "$ipp_pin" ;;
        QVPin) echo "$pin" ;;
        QVHoldKey) echo "$hold_key_bytes" ;;
    esac
}

# let_job_through LABEL ROUTE ID: the printer reads the job in flight; it
# must get the job held under its key, and the job must complete.
let_job_through() {
    connections=$((connections + 1))
    touch "$printer/go-$connections"
    cupsd_wait_for test -e "$printer/job-$connections" || { fail "$1 $2: the printer got no job"; return; }
    expect_in "$printer/job-$connections" "$1 $2" $'@PJL SET HOLD=STORE\n' "@PJL SET HOLDKEY=\"$(held_under "$2")\""
    cupsd_wait_for job_completed "$3" || fail "$1 $2: job $3 did not complete: $(lpstat -l -p office 2>&1)"
}
job_completed() { lpstat -W completed -o office 2>/dev/null | grep -q "^office-$1 "; }

routes=(job-password QVPin QVHoldKey)

# The control: with /proc as Debian mounts it, nobody reads each secret in
# the arguments of the backend that the printer keeps waiting.
for route in "${routes[@]}"; do
    id=$(queue_by_route "$route") || { fail "plain /proc: $route job not in flight"; continue; }
    seen=$(as_nobody sh -c "$process_list_script")
    grep -qF -- "$(secret_of "$route")" <<<"$seen" ||
        fail "plain /proc: $route: nobody was expected to read the secret in the socket backend's arguments"
    let_job_through "plain /proc:" "$route" "$id"
done

mount -o remount,hidepid=invisible /proc 2>/dev/null || mount -o remount,hidepid=2 /proc ||
    { fail "/proc not remounted with hidepid"; exit 1; }
grep -qE '^proc /proc proc .*hidepid=(2|invisible)' /proc/mounts || { fail "hidepid not in force"; exit 1; }

# With hidepid, nobody reads nothing of the scheduler's processes at any
# moment of a job's life: queued, filtered, sent, completed.
for route in "${routes[@]}"; do
    start_poller "$work/poll-$route"
    if id=$(queue_by_route "$route"); then
        seen=$(as_nobody sh -c "$process_list_script")
        grep -F -e cupsd -e socket:// <<<"$seen" && fail "hidepid: $route: nobody saw the job's processes"
        let_job_through "hidepid:" "$route" "$id"
    else
        fail "hidepid: $route job not in flight"
    fi
    stop_poller "$work/poll-$route"
    [ -s "$work/poll-$route/seen" ] || fail "hidepid: $route: the poller read nothing, not even itself"
    grep -F -e "$(secret_of "$route")" -e "$(held_under "$route")" "$work/poll-$route/seen" &&
        fail "hidepid: $route: nobody read the secret"
done

scheduler_test_end "secrets hidden from other users"
