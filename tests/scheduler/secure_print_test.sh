#!/bin/bash
# Secure print through a private scheduler: the PIN field of print dialogs
# (QVPin=Custom.<PIN>) holds a job as job-password does, held jobs go out
# under their owner's name, what another user can read of a held job's key
# with and without the README's JobPrivateValues line, and what a stopped
# secure job leaves in the error log with and without its LogDebugHistory line.
# Usage: secure_print_test.sh FILTER SOURCE_DIR
. "$2/tests/lib/scheduler_test.sh"

cupsd_require_ipptool

# The line the README gives administrators for each policy of cupsd.conf.
private_values=$(sed -n 's/^ *\(JobPrivateValues default .*\)$/\1/p' "$source_dir/README.md" | head -n 1)
[ -n "$private_values" ] || { fail "the README gives no JobPrivateValues line"; exit 1; }
# The line it gives for cupsd.conf on servers that take PINs.
debug_history=$(sed -n 's/^ *\(LogDebugHistory [0-9]*\)$/\1/p' "$source_dir/README.md" | head -n 1)
[ -n "$debug_history" ] || { fail "the README gives no LogDebugHistory line"; exit 1; }

# start_scheduler POLICY_LINES [LOG_LEVEL CONF_LINES]: a fresh scheduler
# with a queue "office" that drops a job its filter refuses rather than
# stopping.
start_scheduler() {
    cupsd_stop
    port=$(cupsd_free_port)
    CUPSD_POLICY="$1" CUPSD_LOG_LEVEL="${2:-debug}" CUPSD_CONF="${3:-}" CUPSD_PORT=$port \
        scheduler_test_start "$work/filters"
    cupsd_add_queue office "$ppd" && lpadmin -p office -o printer-error-policy=abort-job ||
        { fail "queue not added"; exit 1; }
}

# held_job_attributes LABEL JOB_ATTRIBUTES: holds a job sent with ipptool as
# root and echoes its attributes as user nobody reads them.
held_job_attributes() {
    write_print_test "$work/held.test" "" "ATTR keyword job-hold-until indefinite
  $2"
    local id
    id=$(ipp_job "$1: held job" -f "$sample" "ipp://127.0.0.1:$port/printers/office" "$work/held.test") || return 1
    write_job_attributes_test "$work/read.test" "$id" nobody all
    ipptool_run "$1: job $id read by another user" "ipp://127.0.0.1:$port/printers/office" "$work/read.test"
}

secret_attributes="ATTR name QVHoldKey SECRET7731
  ATTR name QVPin Custom.735190
  ATTR name QVUserName bob
  ATTR keyword QVJobType Secure"

# Debian's own policy: the key and the PIN field are readable by all, and
# job-password is hidden by the scheduler itself.
start_scheduler ""
if seen=$(held_job_attributes "without JobPrivateValues" "$secret_attributes"); then
    grep -q 'QVHoldKey (nameWithoutLanguage) = SECRET7731' <<<"$seen" ||
        fail "without JobPrivateValues: the key was expected to show: $seen"
fi
if seen=$(held_job_attributes "job-password" "ATTR octetString job-password 5577"); then
    grep -qi 'job-password\|5577' <<<"$seen" && fail "job-password shown to another user: $seen"
fi

# The PIN field gives the same job stream as job-password, held under the
# job's owner; the PIN reaches no line of the log above debug level.
pin_stream=$(cupsd_print office -o QVPin=Custom.73519 "$sample") || fail "QVPin job not printed"
password_stream=$(cupsd_print office -o job-password=73519 "$sample") || fail "job-password job not printed"
expect_in "$pin_stream" "QVPin" \
    $'@PJL SET HOLD=STORE\n@PJL SET HOLDTYPE=PRIVATE\n@PJL SET HOLDKEY="73519"\n@PJL SET USERNAME="root"\n'
cmp -s <(stream_head "$pin_stream") <(stream_head "$password_stream") ||
    fail "QVPin and job-password give different streams"
# The hold key alone holds the job as a PIN alone does.
key_stream=$(cupsd_print office -o QVHoldKey=D/XN0 "$sample") || fail "QVHoldKey alone: not printed"
expect_in "$key_stream" "QVHoldKey alone" \
    $'@PJL SET HOLD=STORE\n@PJL SET HOLDTYPE=PRIVATE\n@PJL SET HOLDKEY="moth"\n@PJL SET USERNAME="root"\n'
secure_stream=$(cupsd_print office -o QVJobType=Secure "$sample") || fail "secure job not printed"
expect_in "$secure_stream" "QVJobType=Secure alone" $'@PJL SET HOLD=STORE\n@PJL SET HOLDTYPE=PRIVATE\n@PJL SET USERNAME="root"\n'

# expect_refused LABEL MESSAGE OPTION...: a job sent with the options is
# queued, stopped with MESSAGE in its log, and nothing of it printed.
expect_refused() {
    local label=$1 message=$2 id
    shift 2
    id=$(cupsd_submit office "$@" "$sample") || { fail "$label: not queued"; return; }
    cupsd_wait_for grep -q "^E .*\[Job $id\] $message" "$CUPSD_ROOT/log/error_log" ||
        fail "$label: no error in job $id's log: $(grep "\[Job $id\]" "$CUPSD_ROOT/log/error_log" | tail -n 3)"
    cupsd_wait_for cupsd_job_ended office "$id" || fail "$label: job $id never ended"
    [ ! -s "$CUPSD_ROOT/out/job-$id.prn" ] || fail "$label: the job printed"
}

# The scheduler hides a secret from other users by its exact name only: a
# PIN or key under another spelling stops the job. (lp sends a value in
# braces, QVPin={Pin=...}, as a collection, which the scheduler never hands
# to a filter; the filter reads that form only where it arrives as text, see
# the process tests.)
for option in qvpin=Custom.73519 QVPIN=73519 JOB-PASSWORD=73519 qvholdkey=D/XN0; do
    expect_refused "$option" "give [A-Za-z-]* spelled exactly so" -o "$option"
done
# A PIN too long to hold a job under stops the job, as job-password does.
for option in QVPin=Custom.1234567890123456789012345 job-password=1234567890123456789012345; do
    expect_refused "${option%%=*} too long" "${option%%=*} is longer than the 24 bytes" -o "$option"
done
# A hold key too long to send, or that the printer would get changed (ab"c),
# stops a secure job, rather than leave it held at the printer under no key
# for anyone to release, or under another key.
long_key=$(printf '%041d' 7)
for key in "$long_key" '@:CEj'; do
    expect_refused "key $key" "QVHoldKey gives no key the job can be held under" -o QVJobType=Secure -o "QVHoldKey=$key"
done
grep -v '^D ' "$CUPSD_ROOT/log/error_log" | grep -E "73519|1234567890|$long_key|D/XN0|@:CEj" &&
    fail "a PIN or key reached the log"

# With the README's line in the policy, another user reads neither the key
# nor the PIN field nor the user name.
start_scheduler "  $private_values"
if seen=$(held_job_attributes "with JobPrivateValues" "$secret_attributes"); then
    grep -q "QVJobType (keyword) = Secure" <<<"$seen" || fail "held job not read: $seen"
    grep -E 'QVHoldKey|QVPin|QVUserName|SECRET7731|735190' <<<"$seen" && fail "with JobPrivateValues: secrets shown"
fi
# It hides them by their exact names only: under another spelling a key is
# shown, which is why the filter stops such a job.
if seen=$(held_job_attributes "another spelling" "ATTR name qvholdkey SECRET7731"); then
    grep -q 'qvholdkey (nameWithoutLanguage) = SECRET7731' <<<"$seen" ||
        fail "with JobPrivateValues: qvholdkey was expected to show: $seen"
fi

# The refused PIN stops its job, the failed backend aborts its job.
both_ended_in_error() {
    [ "$(grep -cE '\] Job (stopped|aborted) due to' "$CUPSD_ROOT/log/error_log")" -ge 2 ]
}

# stopped_secure_jobs CONF_LINES: at Debian's LogLevel (warn), two secure
# jobs that end in error: a PIN the filter refuses, and a good PIN on a
# printer that is gone (its backend fails). Sets stopped_log to the error
# log once both have ended.
stopped_secure_jobs() {
    start_scheduler "" warn "$1"
    lpadmin -p gone -v capture:/nonexistent -P "$ppd" -E 2>/dev/null &&
        lpadmin -p gone -o printer-error-policy=abort-job || { fail "queue gone not added"; return; }
    cupsd_submit office -o job-password=1234567890123456789012345 "$sample" >/dev/null || fail "long PIN: not queued"
    cupsd_submit gone -o QVPin=Custom.86420 "$sample" >/dev/null || fail "PIN on a gone printer: not queued"
    cupsd_wait_for both_ended_in_error || fail "the secure jobs did not end in error"
    # The scheduler answers once it has finished with them, history and all.
    lpstat -r >/dev/null
    stopped_log=$(cat "$CUPSD_ROOT/log/error_log")
}

# When a job ends in error, the scheduler writes the debug lines it kept for
# it (LogDebugHistory, 200 by default) whatever the LogLevel, the filter's
# arguments among them, and so the PIN. The check that the README's line
# keeps PINs out is only as good as the proof that they are there without it.
pins='1234567890123456789012345|86420'
stopped_secure_jobs ""
[ "$(grep -oE "$pins" <<<"$stopped_log" | sort -u | wc -l)" -eq 2 ] ||
    fail "without $debug_history: the stopped jobs' PINs were expected in the error log"
stopped_secure_jobs "$debug_history"
grep -q 'job-password is longer than' <<<"$stopped_log" ||
    fail "with $debug_history: the refusal is not in the error log"
grep -E "$pins" <<<"$stopped_log" && fail "with $debug_history: a PIN reached the error log"

scheduler_test_end "secure print"
