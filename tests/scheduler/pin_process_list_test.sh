#!/bin/bash
# A secure job's PIN and hold key in the process list while the job is
# sent, as another user (nobody) reads it: the scheduler starts the backend
# with the job's options as an argument. With the printer's URI as the
# queue's device URI (socket://) they show in the socket backend's
# arguments; through the package's backend (qvpdf:/socket://) they show
# nowhere, the real backend runs as the scheduler's user, and the printer
# still gets the job stream with the PIN in its PJL header. The stand-in
# printer reads nothing until the test has looked, so the backend is
# caught in flight whatever the machine's speed.
# Usage: pin_process_list_test.sh FILTER SOURCE_DIR BACKEND
. "$2/tests/lib/scheduler_test.sh"
backend="$3"

if grep -qE '^proc /proc proc .*hidepid=([12]|invisible|noaccess)' /proc/mounts; then
    echo "SKIP: this machine's /proc hides other users' processes already"
    exit 77
fi

pin=86420975
hold_key='E+*Bj'
secure_options=(-o QVJobType=Secure -o "QVPin=Custom.$pin" -o "QVHoldKey=$hold_key")

# The package's backend lists no device: its URIs are made from a real one.
listed=$("$backend") || fail "the backend run with no arguments failed"
[ -z "$listed" ] || fail "the backend listed devices: $listed"

printer="$work/printer"
mkdir "$printer"
stand_in_printer_start "$printer"

CUPSD_BACKENDS=socket CUPSD_JOB_HISTORY=Yes scheduler_test_start "$work/filters"
trap stop_all EXIT
# As the package installs it: root's, for no one else to run, so that the
# scheduler runs it as root.
install -m 0700 -o root -g root "$backend" "$CUPSD_ROOT/serverbin/backend/qvpdf"
lpadmin -p direct -v "$printer_uri" -P "$ppd" -E && lpadmin -p hidden -v "qvpdf:/$printer_uri" -P "$ppd" -E ||
    { fail "queues not added"; exit 1; }

# The process list as another user reads it: every process's arguments as
# /proc has them, and ps's lines with each process's user.
other_user_process_list() {
    setpriv --reuid=nobody --regid=nogroup --clear-groups -- sh -c '
        for arguments in /proc/[0-9]*/cmdline; do tr "\0" " " < "$arguments"; echo; done 2>/dev/null
        ps -eww -o user=,args='
}

connections=0
# job_in_flight QUEUE: queues a secure job; echoes its id once its backend
# holds the stand-in printer's next connection.
job_in_flight() {
    local id
    id=$(cupsd_submit "$1" "${secure_options[@]}" "$sample") || return 1
    cupsd_wait_for test -e "$printer/connected-$((connections + 1))" ||
        { echo "job $1-$id never reached the printer" >&2; return 1; }
    echo "$id"
}

# job_sent QUEUE ID: lets the printer read the job in flight; checks what it
# got and that the job completed.
job_sent() {
    connections=$((connections + 1))
    touch "$printer/go-$connections"
    cupsd_wait_for test -e "$printer/job-$connections" || { fail "$1: the printer got no job"; return; }
    expect_in "$printer/job-$connections" "$1" $'@PJL SET HOLD=STORE\n' "@PJL SET HOLDKEY=\"$pin\""
    cupsd_wait_for job_completed "$1" "$2" || fail "$1: job $2 did not complete: $(lpstat -l -p "$1" 2>&1)"
}
job_completed() { lpstat -W completed -o "$1" 2>/dev/null | grep -q "^$1-$2 "; }

# The control: sent by the socket backend itself, the secrets are there to
# read, or the check below could not tell.
if id=$(job_in_flight direct); then
    seen=$(other_user_process_list)
    grep -qF "QVPin=Custom.$pin" <<<"$seen" && grep -qF "QVHoldKey=$hold_key" <<<"$seen" ||
        fail "direct: the PIN and hold key were expected in the socket backend's arguments"
    job_sent direct "$id"
else
    fail "direct: secure job not in flight"
fi

if id=$(job_in_flight hidden); then
    seen=$(other_user_process_list)
    # The process looked at is the real backend, sending the job as the
    # scheduler's user, with the job's other options.
    grep -qE "^ *lp +socket://127\.0\.0\.1:[0-9]+/\?snmp=false $id .* QVJobType=Secure" <<<"$seen" ||
        fail "hidden: no socket backend of lp's with the job's options: $(grep -F socket: <<<"$seen")"
    grep -F -e "$pin" -e "$hold_key" <<<"$seen" && fail "hidden: another user read the PIN or the hold key"
    # It keeps the scheduler's back channel (3) and side channel (4).
    real=$(ps -eww -o pid=,user=,args= | awk -v id="$id" '$2 == "lp" && $3 ~ /^socket:/ && $4 == id {print $1}')
    for channel in 3 4; do
        [[ "$(readlink "/proc/${real:-0}/fd/$channel" 2>&1)" == @(pipe|socket):* ]] ||
            fail "hidden: the socket backend has no descriptor $channel from the scheduler"
    done
    job_sent hidden "$id"
else
    fail "hidden: secure job not in flight"
fi

# A device URI that names no real backend (here the package's own) stops
# the queue, saying why, and starts nothing.
lpadmin -p looping -v "qvpdf:/qvpdf:/$printer_uri" -P "$ppd" -E || fail "queue looping not added"
cupsd_submit looping "${secure_options[@]}" "$sample" >/dev/null || fail "looping: not queued"
cupsd_wait_for grep -q 'names no backend to send the job with' "$CUPSD_ROOT/log/error_log" ||
    fail "looping: the backend did not refuse the URI"
cupsd_wait_for sh -c 'lpstat -p looping | grep -q disabled' || fail "looping: the queue was not stopped"
[ ! -e "$printer/connected-$((connections + 1))" ] || fail "looping: the printer was reached"

scheduler_test_end "PIN in the process list"
