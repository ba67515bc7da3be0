#!/bin/bash
# A busy server: forty large jobs sent at once to four queues whose count
# budget fits two counts. Every job is charged its pages, none falls back,
# counts that must wait say so, and the shares go to them in the order they
# arrived, as the budget's locks show it.
# Usage: busy_server_test.sh FILTER SOURCE_DIR
. "$2/tests/lib/scheduler_test.sh"

if ! command -v python3 >/dev/null; then
    echo "SKIP: python3 makes this test's document and holds its budget"
    exit 77
fi

queues=(busy1 busy2 busy3 busy4)
rounds=10
pages=1000
copies=2
# A document of 20 MiB reserves 6 MiB for each MiB: 120 MiB, two counts in
# the budget.
document_bytes=$((20 * 1024 * 1024))
share_mib=120
budget_mib=240

# A sanitized filter counts a document this size under its floor (1024 MiB
# there, for the sanitizers' own memory): nothing reserves, nothing waits.
budgeted=yes
if ldd "$filter" 2>/dev/null | grep -q libasan; then
    budgeted=no
    echo "busy_server: sanitized filter: a 20 MiB document reserves nothing; the budget's checks are skipped"
fi

# The budget's settings reach every filter; a wait for a share never ends
# one of these counts.
CUPSD_FILES_CONF="SetEnv QVPDF_COUNT_MEMORY_MIB 1024
SetEnv QVPDF_COUNT_BUDGET_MIB $budget_mib
SetEnv QVPDF_COUNT_WAIT_SECONDS 3600" scheduler_test_start "$work/filters"
log="$CUPSD_ROOT/log/error_log"
budget_file="$CUPSD_ROOT/run/qvpdf/count-budget"

# The scheduler runs one job of a queue at a time: four queues run four
# filters at once, twice what the budget holds. Their job streams go
# nowhere; the charges are in the page log.
for queue in "${queues[@]}"; do
    lpadmin -p "$queue" -v file:/dev/null -P "$ppd" -E || { fail "queue $queue not added"; exit 1; }
done

document="$work/busy.pdf"
padded_pdf "$pages" "$document_bytes" "$document" || { fail "no document of $pages pages"; exit 1; }
[ "$(stat -c %s "$document")" = "$document_bytes" ] || fail "the document is not $document_bytes bytes"
[ "$(qpdf --show-npages "$document")" = "$pages" ] || fail "qpdf does not count $pages pages in the document"
checked=$(qpdf --check "$document" 2>&1) && [[ "$checked" != *WARNING* ]] || fail "the document is not clean: $checked"

# The gate: a process of the test's own holds the whole budget, as shares
# of other counts would, until the first job of every queue waits. So jobs
# wait on any machine, and the jobs that start later find counts already
# waiting, whose place in line they must not take.
gate_pid=""
filter_pids=()
scheduler_test_stop() {
    if [ -n "$gate_pid" ]; then kill "$gate_pid" 2>/dev/null; wait "$gate_pid" 2>/dev/null; fi
    # A filter the test stopped ends with the scheduler only once it runs.
    [ "${#filter_pids[@]}" -eq 0 ] || kill -CONT "${filter_pids[@]}" 2>/dev/null
    cupsd_stop
    rm -rf "$work"
}
open_gate() {
    kill "$gate_pid" || return 1
    wait "$gate_pid"
    gate_pid=""
}
gate_held() { grep -q '^held$' "$work/gate"; }
gate_held_or_gone() { gate_held || ! kill -0 "$gate_pid" 2>/dev/null; }
if [ "$budgeted" = yes ]; then
    # The file as the filter makes it, as the scheduler's user.
    install -o lp -g lp -m 0600 /dev/null "$budget_file" || fail "no budget file"
    # The budget's bytes are its MiB; a share is a lock on as many of them.
    python3 - "$budget_file" "$budget_mib" > "$work/gate" 2>&1 <<'PY' &
import fcntl, os, signal, sys
budget = os.open(sys.argv[1], os.O_RDWR)
fcntl.lockf(budget, fcntl.LOCK_EX | fcntl.LOCK_NB, int(sys.argv[2]), 0)
print("held", flush=True)
while True:
    signal.pause()
PY
    gate_pid=$!
    cupsd_wait_for gate_held_or_gone && gate_held || { fail "the test could not hold the budget: $(cat "$work/gate")"; exit 1; }
fi

# logged JOB_ID TEXT: the job's line with TEXT is in the scheduler's log.
logged() { grep -aqF "[Job $1] $2" "$log"; }

# Forty jobs, a round over the queues at a time. While the gate holds, the
# first job of each queue is sent once the one before it waits: so they
# arrive in the order they were sent, whatever the machine's load.
declare -A queue_of
ids=()
for round in $(seq 1 "$rounds"); do
    for queue in "${queues[@]}"; do
        id=$(cupsd_submit "$queue" -n "$copies" "$document") || { fail "round $round: job on $queue not queued"; continue; }
        ids+=("$id")
        queue_of[$id]=$queue
        if [ -n "$gate_pid" ] && [ "$round" = 1 ]; then
            cupsd_wait_for logged "$id" "waiting for $share_mib MiB of counting memory" ||
                fail "job $id ($queue) never said that it waits for its share"
        fi
    done
done
[ "${#ids[@]}" = $((rounds * ${#queues[@]})) ] || fail "only ${#ids[@]} jobs queued"

# Who holds what in the budget's lock file, as the kernel tells it (F_GETLK):
# a count waiting in line holds the byte of its ticket in the file's ticket
# ring, and a count with its share holds that many of the budget's bytes.
# The log cannot show the order of either: the scheduler logs a filter's
# lines when it reads them, in whatever order load has it read several
# filters' pipes. Echoes "line JOB" for each ticket held, in ticket order,
# then "share JOB" for each count holding a share, a JOB of the filter
# whose holder it is.
budget_holders() {
    python3 - "$budget_file" "$budget_mib" <<'PY' | while read -r what filter_pid; do
import fcntl, os, struct, sys
budget = os.open(sys.argv[1], os.O_RDWR)
def holders(begin, end):
    """The filters whose counts hold locks on [begin, end), by the locks'
    first bytes. The kernel tells one lock that overlaps a range, not
    necessarily its first: the parts on either side are looked at again."""
    found, ranges = [], [(begin, end)]
    while ranges:
        begin, end = ranges.pop()
        if begin >= end:
            continue
        probe = struct.pack("hhqqii", fcntl.F_WRLCK, os.SEEK_SET, begin, end - begin, 0, 0)
        kind, _, start, length, pid, _ = struct.unpack("hhqqii", fcntl.fcntl(budget, fcntl.F_GETLK, probe))
        if kind == fcntl.F_UNLCK:
            continue
        try:
            with open(f"/proc/{pid}/stat") as stat:
                found.append((start, stat.read().rsplit(")", 1)[1].split()[1]))
        except OSError:
            found.append((start, "gone"))
        held_end = min(end, start + length) if length > 0 else end
        ranges += [(held_end, end), (begin, max(begin, start))]
    return [filter_pid for _, filter_pid in sorted(found)]
ring_begin = 1 << 41
for filter_pid in holders(ring_begin, ring_begin + (1 << 24)):
    print("line", filter_pid)
for filter_pid in dict.fromkeys(holders(0, int(sys.argv[2]))):
    print("share", filter_pid)
PY
        job=$(sed -n "s/.*\[Job \([0-9]*\)\] Started filter .*\/qvpdf (PID $filter_pid)\$/\1/p" "$log")
        echo "$what ${job:-pid$filter_pid}"
    done
}
# holders WHAT: the jobs that budget_holders lists as WHAT, on one line.
holders() { budget_holders | sed -n "s/^$1 //p" | tr '\n' ' ' | sed 's/ $//'; }
# shares_held N: N counts hold their shares.
shares_held() { [ "$(budget_holders | grep -c '^share ')" = "$1" ]; }

if [ -n "$gate_pid" ]; then
    first_jobs=("${ids[@]:0:${#queues[@]}}")
    # The first job of each queue waits in line, in the order it arrived.
    line=$(holders line)
    [ "$line" = "${first_jobs[*]}" ] ||
        fail "arrival order: the budget's line holds jobs ($line), not the jobs that arrived one after another (${first_jobs[*]})"
    # Once the gate opens, the shares go to the counts first in line. Their
    # filters are stopped meanwhile, so that a count keeps the share it is
    # granted where the test can see it (the count's holder, a child of the
    # filter that takes the share, runs on); two fit the budget.
    filter_pids=()
    for id in "${first_jobs[@]}"; do
        filter_pids+=("$(sed -n "s/.*\[Job $id\] Started filter .*\/qvpdf (PID \([0-9]*\))\$/\1/p" "$log")")
    done
    kill -STOP "${filter_pids[@]}" || fail "the first jobs' filters (${filter_pids[*]}) could not be stopped"
    open_gate || fail "the budget's gate did not open"
    if cupsd_wait_for shares_held 2; then
        shares=$(holders share | tr ' ' '\n' | sort -n | tr '\n' ' ' | sed 's/ $//')
        line=$(holders line)
        if [ "$shares" = "${first_jobs[*]:0:2}" ] && [ "$line" = "${first_jobs[*]:2}" ]; then
            echo "busy_server: jobs ${first_jobs[*]} waited in line in the order they arrived, and the first two had the shares"
        else
            fail "arrival order: the shares went to jobs ($shares), with jobs ($line) still in line;" \
                "the jobs arrived in the order ${first_jobs[*]}"
        fi
    else
        fail "no two counts took their shares once the gate opened: $(budget_holders | tr '\n' ' ')"
    fi
    kill -CONT "${filter_pids[@]}"
fi

# Each job's charge, in the order they were sent. A job that never ends
# holds up those after it: they are not waited for.
expected=$((pages * copies))
for at in "${!ids[@]}"; do
    id=${ids[$at]}
    if ! total=$(cupsd_logged_total "$id"); then
        fail "job $id (${queue_of[$id]}): no line in the page log after two minutes;" \
            "$((${#ids[@]} - at - 1)) jobs after it not waited for; $(lpstat -p "${queue_of[$id]}" 2>&1 | tr '\n' ' ')"
        break
    fi
    [ "$total" = "$expected" ] || fail "job $id (${queue_of[$id]}): charged $total, not $expected"
done

# No job fell back, nor warned of anything.
warned=$(grep -a '^W .*\[Job [0-9]*\]' "$log")
[ -z "$warned" ] || fail "jobs warned: $warned"
grep -aq 'page count unknown' "$log" && fail "a job fell back: $(grep -a 'page count unknown' "$log")"

if [ "$budgeted" = yes ]; then
    grep -aq "\] waiting for $share_mib MiB of counting memory\$" "$log" ||
        fail "no INFO line of a count waiting for its share"
    # Each count that waited says how long.
    for id in "${ids[@]}"; do
        if logged "$id" "waiting for $share_mib MiB" && ! logged "$id" "the count waited "; then
            fail "job $id (${queue_of[$id]}) waited but never said how long"
        fi
    done
fi

scheduler_test_end "busy server"
