#!/bin/bash
# A busy server: forty large jobs sent at once to four queues whose count
# budget fits two counts. Every job is charged its pages, none falls back,
# counts that must wait say so, and they start in the order they arrived.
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
scheduler_test_stop() {
    if [ -n "$gate_pid" ]; then kill "$gate_pid" 2>/dev/null; wait "$gate_pid" 2>/dev/null; fi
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

# Forty jobs at once, a round over the queues at a time.
declare -A queue_of
ids=()
for round in $(seq 1 "$rounds"); do
    for queue in "${queues[@]}"; do
        id=$(cupsd_submit "$queue" -n "$copies" "$document") || { fail "round $round: job on $queue not queued"; continue; }
        ids+=("$id")
        queue_of[$id]=$queue
    done
done
[ "${#ids[@]}" = $((rounds * ${#queues[@]})) ] || fail "only ${#ids[@]} jobs queued"

# logged JOB_ID TEXT: the job's line with TEXT is in the scheduler's log.
logged() { grep -aqF "[Job $1] $2" "$log"; }

if [ -n "$gate_pid" ]; then
    for id in "${ids[@]:0:${#queues[@]}}"; do
        cupsd_wait_for logged "$id" "waiting for $share_mib MiB of counting memory" ||
            fail "job $id (${queue_of[$id]}) never said that it waits for its share"
    done
    open_gate || fail "the budget's gate did not open"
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

    # Counts start in the order they arrived. A count arrives when it
    # takes its place in line, which the log does not show: counts whose
    # filters the scheduler starts together arrive in either order. What
    # the log does show is a count already waiting (its INFO line) before
    # the scheduler starts another job's filter: that count arrived first,
    # and must start first. A start shows as the count's "waited" line,
    # but two counts that start together (two shares given back at once)
    # may have those lines logged in either order; so the check is what
    # arrival order makes certain by a whole count: the earlier count has
    # started before the later one has counted (its PAGE line). Pairs of
    # one queue hold anyway, as the scheduler runs its jobs one after
    # another; the pairs of different queues are the test.
    for id in "${ids[@]}"; do echo "$id ${queue_of[$id]}"; done > "$work/queues"
    grep -a '\[Job [0-9]*\] \(Started filter .*/qvpdf \|waiting for [0-9]* MiB of counting memory\|the count waited \|PAGE: \)' \
        "$log" > "$work/events"
    order=$(awk '
        FNR == NR { queue[$1] = $2; next }
        {
            match($0, /\[Job [0-9]+\]/)
            id = substr($0, RSTART + 5, RLENGTH - 6)
            if (index($0, "] Started filter ") && !(id in started)) started[id] = FNR
            else if (index($0, "] waiting for ") && !(id in waiting)) waiting[id] = FNR
            else if (index($0, "] the count waited ")) began[id] = FNR
            else if (index($0, "] PAGE: ")) ended[id] = FNR
        }
        END {
            for (a in waiting) for (b in started) {
                if (a == b || started[b] < waiting[a]) continue
                pairs++
                if (queue[a] != queue[b]) across++
                if (!(a in began) || !(b in ended) || began[a] > ended[b])
                    printf "job %s (%s) arrived after job %s (%s) waited, and had counted before it started\n",
                        b, queue[b], a, queue[a]
            }
            printf "pairs %d %d\n", pairs, across
        }' "$work/queues" "$work/events")
    while read -r line; do
        [[ "$line" == pairs* ]] || fail "arrival order: $line"
    done <<<"$order"
    read -r _ pairs across < <(grep '^pairs ' <<<"$order")
    echo "busy_server: arrival order checked on $pairs pairs of jobs, $across of them of different queues"
    # The gate makes such pairs: every queue's second job starts after the
    # first jobs of the others wait.
    [ "${across:-0}" -gt 0 ] || fail "arrival order: no two jobs of different queues were seen to arrive one after the other"
fi

scheduler_test_end "busy server"
