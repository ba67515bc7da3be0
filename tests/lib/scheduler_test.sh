# shellcheck shell=bash
# The start every scheduler test script shares. Source it first, with the
# script's own arguments (FILTER SOURCE_DIR):
#     . "$2/tests/lib/scheduler_test.sh"
# It loads the private scheduler and the tests' helpers, skips (77) without
# root, and sets
#   filter, source_dir   the script's arguments
#   ppd, sample          our PPD and the one-page sample document
#   work                 a folder the lp user reaches, removed at exit, with
#                        the filter under test in $work/filters/qvpdf
set -u
filter="$1"
source_dir="$2"
. "$source_dir/scripts/private-cupsd.sh"
. "$source_dir/tests/lib/job_stream.sh"
. "$source_dir/tests/lib/ipp_print.sh"
. "$source_dir/tests/lib/documents.sh"

cupsd_require_root

ppd="$source_dir/ppd/qvpdf.ppd"
sample="$source_dir/samples/sample.pdf"
work=$(mktemp -d)
chmod 0755 "$work"
mkdir "$work/filters"
cp "$filter" "$work/filters/qvpdf"
# Failures inside $(...) count as well (see fail).
FAILURE_LOG="$work/failures"
: > "$FAILURE_LOG"

# scheduler_test_stop: run at exit; a script with more to end defines its
# own after sourcing this file.
scheduler_test_stop() {
    cupsd_stop
    rm -rf "$work"
}
trap scheduler_test_stop EXIT

# scheduler_test_start [FILTERS_DIR]: cupsd_start (set up by its variables),
# ending the script when the scheduler does not start; the exit trap that
# cupsd_start installs is put back to scheduler_test_stop.
scheduler_test_start() {
    cupsd_start "$@" || exit 1
    trap scheduler_test_stop EXIT
}

# stand_in_printer_start DIR: the stand-in printer taking jobs into DIR
# (tests/lib/stand_in_printer.pl), ended at exit with the scheduler by
# stop_all, which a script puts back as its exit trap after
# scheduler_test_start; sets printer_pid and printer_uri, and ends the
# script where the printer does not listen.
stand_in_printer_start() {
    perl "$source_dir/tests/lib/stand_in_printer.pl" "$1" &
    printer_pid=$!
    trap stop_all EXIT
    cupsd_wait_for test -s "$1/port" || { fail "the stand-in printer does not listen"; exit 1; }
    printer_uri="socket://127.0.0.1:$(cat "$1/port")/?snmp=false"
}
stop_all() {
    kill "$printer_pid" 2>/dev/null
    wait "$printer_pid" 2>/dev/null
    scheduler_test_stop
}

# scheduler_test_end NAME: the verdict. With failures, the scheduler's last
# log lines and their count, and status 1; else NAME's line of success.
scheduler_test_end() {
    local failed
    failed=$(grep -c '' "$FAILURE_LOG")
    if [ "$failed" -ne 0 ]; then
        cupsd_log_tail
        echo "$1: $failed check(s) failed"
        exit 1
    fi
    echo "$1: all checks passed"
}
