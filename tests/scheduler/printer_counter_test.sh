#!/bin/bash
# The printer's own page counter as the scheduler's third count of a job.
# CUPS's network backends read the printer's counter by SNMP v1 before the
# job and once the printer has closed the connection, and say what it rose
# by ("PAGE: total D"); the scheduler keeps the larger of that and the
# filter's count for the page log, job-impressions-completed and quotas.
# The printers here are stand-ins on loopback addresses of their own
# (counting_printer.pl), with SNMP on port 161 there: the backends always
# ask port 161 of the printer's address. Queues on our PPD send to them
# with the socket backend directly (socket://) and through the package's
# backend (qvpdf:/socket://), and with the lpd and ipp backends.
# Usage: printer_counter_test.sh FILTER SOURCE_DIR BACKEND
. "$2/tests/lib/scheduler_test.sh"
backend="$3"
cupsd_require_ipptool

# A loopback address for each stand-in, of this run's own (two runs at
# once, as in a chroot beside the machine, share the network); the
# machine's own SNMP agent, if any, listens on 127.0.0.1 and is left alone.
net=127.$(( $$ % 200 + 20 )).$(( $$ / 200 % 250 + 1 ))
counting=$net.54 silent=$net.55 no_supplies=$net.56 lpd_printer=$net.57
if grep -qE '^ *[0-9]+: 0+:00A1 ' /proc/net/udp /proc/net/udp6 2>/dev/null; then
    echo "SKIP: an SNMP agent on this machine listens on port 161 of every address"
    exit 77
fi

# The stand-ins and, once there is one, the IPP printer's scheduler.
printer_pids=() ipp_root="" ipp_pid=""
stop_all() {
    local pid
    for pid in "${printer_pids[@]}" $ipp_pid; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
    [ -n "$ipp_root" ] && rm -rf "$ipp_root"
    scheduler_test_stop
}
trap stop_all EXIT

# start_printer NAME ADDRESS [OPTION]: a stand-in in $work/NAME; sets
# NAME_port to its job port.
start_printer() {
    local name="$1" address="$2"
    mkdir "$work/$name"
    perl "$source_dir/tests/lib/counting_printer.pl" "$work/$name" "$address" "${@:3}" 2>"$work/$name.log" &
    printer_pids+=($!)
    cupsd_wait_for sh -c "test -s '$work/$name/port' || ! kill -0 $! 2>/dev/null" && [ -s "$work/$name/port" ] ||
        { fail "stand-in printer $name at $address did not start: $(cat "$work/$name.log")"; exit 1; }
    printf -v "${name}_port" %s "$(cat "$work/$name/port")"
}
start_printer counting "$counting"
start_printer silent "$silent" --silent
start_printer no_supplies "$no_supplies" --no-supplies
start_printer lpd_printer "$lpd_printer" --lpd

# SNMP clients of the test's own read only the test's own configuration.
export SNMPCONFPATH="$work/snmp" SNMP_PERSISTENT_DIR="$work/snmp" MIBS=
mkdir "$work/snmp"
counter_now() {  # counter_now ADDRESS: the counter as an SNMP client reads it
    snmpget -v1 -c public -t 5 -r 1 -Oqv "$1" 1.3.6.1.2.1.43.10.2.1.4.1.1 2>/dev/null
}
# The stand-in answers an SNMP client other than CUPS's as a printer does.
if command -v snmpget >/dev/null; then
    counter=$(counter_now "$counting")
    [ "$counter" = 0 ] || fail "the stand-in's counter reads '$counter', not 0"
else
    echo "printer_counter: snmpget (snmp) is not installed: the stand-in is not checked with it" >&2
fi
reads_of() { ls "$work/$1" | grep -c '^read-'; }

port=$(cupsd_free_port)
CUPSD_BACKENDS="socket lpd ipp" CUPSD_PORT=$port CUPSD_JOB_HISTORY=Yes scheduler_test_start "$work/filters"
trap stop_all EXIT
install -m 0700 -o root -g root "$backend" "$CUPSD_ROOT/serverbin/backend/qvpdf"
# As Debian's own snmp.conf has it; the backends read it from the
# scheduler's ServerRoot.
snmp_conf="$CUPSD_ROOT/conf/snmp.conf"
echo "Community public" > "$snmp_conf"

# Our PPD with the one line that turns the backends' SNMP off.
sed 's/^\*cupsFilter2: "application\/pdf /*cupsSNMPSupplies: False\n&/' "$ppd" > "$work/snmp-off.ppd"
grep -q '^\*cupsSNMPSupplies: False' "$work/snmp-off.ppd" || fail "no PPD with SNMP off made"
grep -q '^\*cupsSNMPSupplies' "$ppd" && fail "our PPD sets cupsSNMPSupplies: $(grep '^\*cupsSNMPSupplies' "$ppd")"

add_queue() {  # add_queue NAME DEVICE_URI [PPD]
    lpadmin -p "$1" -v "$2" -P "${3:-$ppd}" -E || fail "queue $1 ($2) not added"
}
add_queue direct "socket://$counting:$counting_port"
add_queue wrapped "qvpdf:/socket://$counting:$counting_port"
add_queue snmp_no "socket://$counting:$counting_port/?snmp=no"
add_queue wrapped_snmp_no "qvpdf:/socket://$counting:$counting_port/?snmp=no"
add_queue ppd_off "socket://$counting:$counting_port" "$work/snmp-off.ppd"
add_queue silent "socket://$silent:$silent_port"
add_queue no_supplies "socket://$no_supplies:$no_supplies_port"
add_queue lpd "lpd://$lpd_printer:$lpd_printer_port/office"
add_queue wrapped_lpd "qvpdf:/lpd://$lpd_printer:$lpd_printer_port/office"

pages_pdf "$sample" 3 "$work/pages3.pdf" || fail "no 3-page document"

job_completed() { lpstat -W completed -o "$1" 2>/dev/null | grep -q "^$1-$2 "; }

# job_impressions QUEUE ID: the job's job-impressions-completed.
job_impressions() {
    local output
    write_job_attributes_test "$work/impressions.test" "$2" root job-impressions-completed
    output=$(ipptool_run "job $2's impressions" "ipp://127.0.0.1:$port/printers/$1" "$work/impressions.test") || return 1
    sed -n 's/^ *job-impressions-completed (integer) = //p' <<<"$output"
}

# print_counted LABEL QUEUE PRINTER RISE EXPECTED [READS]: prints the
# 3-page document on QUEUE, its printer's counter rising by RISE while it
# holds the job; checks the job completed with EXPECTED pages in the page
# log and its impressions, and (when given) that the counter was read
# READS times for it. The printer gets the job unless $jobs_to_printer is
# no (another takes it); lp gets the options in lp_options. Leaves the
# job's id in $job and its seconds in $took.
job="" took=0 jobs_to_printer=yes lp_options=()
print_counted() {
    local label="$1" queue="$2" printer="$3" rise="$4" expected="$5" reads="${6:-}" logged impressions before started next
    next=$(( $(ls "$work/$printer" | grep -c '^job-') + 1 ))
    before=$(reads_of "$printer")
    echo "$rise" > "$work/$printer/pages-$next"
    started=$SECONDS
    job=$(cupsd_submit "$queue" "${lp_options[@]}" "$work/pages3.pdf") || { fail "$label: not queued"; return 1; }
    cupsd_wait_for job_completed "$queue" "$job" || { fail "$label: job $job did not complete: $(lpstat -l -p "$queue")"; return 1; }
    took=$((SECONDS - started))
    [ "$jobs_to_printer" = no ] || [ -e "$work/$printer/job-$next" ] || fail "$label: the printer got no job"
    logged=$(cupsd_logged_total "$job") || { fail "$label: job $job has no line in the page log"; return 1; }
    [ "$logged" = "$expected" ] || fail "$label: page_log says total $logged, expected $expected"
    impressions=$(job_impressions "$queue" "$job")
    [ "$impressions" = "$expected" ] || fail "$label: job-impressions-completed is '$impressions', expected $expected"
    if [ -n "$reads" ] && [ "$(( $(reads_of "$printer") - before ))" != "$reads" ]; then
        fail "$label: the counter was read $(( $(reads_of "$printer") - before )) times, expected $reads"
    fi
    return 0
}

# The printer counts more than the filter (its interpreter makes pages the
# filter's readers do not see): its figure is kept. The filter counts more
# (the printer counts less, or nothing): the filter's is kept. Both with
# the socket backend as the device URI and behind the package's backend.
for queue in direct wrapped; do
    print_counted "$queue, printer counts 5" "$queue" counting 5 5 2
    print_counted "$queue, printer counts 1" "$queue" counting 1 3 2
    print_counted "$queue, printer counts none" "$queue" counting 0 3 2
done

# A quota of 4 pages counts what the printer counted: after a job of 3
# pages by the filter and 5 by the printer, the next job is refused.
add_queue quota "socket://$counting:$counting_port"
lpadmin -p quota -o job-quota-period=86400 -o job-page-limit=4 || fail "quota not set"
print_counted "quota, printer counts 5" quota counting 5 5 2
if refused=$(lp -d quota "$sample" 2>&1); then
    fail "quota: a job over the printer's count accepted: $refused"
else
    [[ "$refused" == *"Quota limit reached"* ]] || fail "quota: job refused with '$refused'"
fi

# A raw job never reaches the filter; the socket backend charges it 1 page
# a copy, and the counter's figure where it is larger.
lp_options=(-o raw -n 2)
print_counted "raw, 2 copies, printer counts 6" direct counting 6 6 2
print_counted "raw, 2 copies, printer counts 1" direct counting 1 2 2
lp_options=()

# What turns the third count off: each leaves the filter's figure, the
# counter unread.
print_counted "snmp=no in the URI" snmp_no counting 5 3 0
print_counted "snmp=no in the URI behind qvpdf:/" wrapped_snmp_no counting 5 3 0
print_counted "cupsSNMPSupplies: False in the PPD" ppd_off counting 5 3 0
print_counted "a printer without supplies" no_supplies no_supplies 5 3 0
echo "Community" > "$snmp_conf"
print_counted "snmp.conf's Community empty" direct counting 5 3 0
print_counted "snmp.conf's Community empty, behind qvpdf:/" wrapped counting 5 3 0
echo "Community private" > "$snmp_conf"
print_counted "another community than the printer's" direct counting 5 3 0
other_community_took=$took
echo "Community public" > "$snmp_conf"

# A printer that does not answer SNMP: no count of its own, and a wait for
# the backend's requests to time out (reported, not checked: it is time).
print_counted "a printer silent on SNMP" silent silent 5 3
silent_took=$took
print_counted "snmp=no (for the time it takes)" snmp_no counting 0 3 0
echo "printer_counter: a job took ${silent_took}s to a printer silent on SNMP," \
    "${other_community_took}s with another community, ${took}s with snmp=no" >&2

# A counter that rises only after the printer closed the connection (the
# sheets still in the printer): the backend has read it already.
# Rising before the next job starts, the pages are charged to no one:
r=$(reads_of counting)
echo 4 > "$work/counting/after-read-$((r + 2))"
print_counted "counter rises after the close" direct counting 0 3 2
print_counted "the job after it" direct counting 0 3 2
[ "$(cat "$work/counting/read-$((r + 3))")" = "$(( $(cat "$work/counting/read-$((r + 2))") + 4 ))" ] ||
    fail "the late pages did not reach the counter before the next job"
# rising while the next job is sent, they are charged to the next job.
r=$(reads_of counting)
echo 4 > "$work/counting/after-read-$((r + 3))"
print_counted "counter rises after the close, during the next job" wrapped counting 0 3 2
print_counted "the job during which it rises" wrapped counting 1 5 2

# The lpd backend reads the printer's supplies by SNMP, not its counter:
# behind lpd:// the page log has the filter's figure only.
for queue in lpd wrapped_lpd; do
    print_counted "$queue, printer counts 5" "$queue" lpd_printer 5 3 0
done

# The ipp backend reads the counter as the socket backend does. The IPP
# printer is a scheduler of the test's own, its queue taking every job as
# it comes (ippeveprinter 2.4 does not start without a DNS-SD daemon); the
# counter rises once the backend has read it before the job. CUPS 2.4.10's
# scheduler answers a request that comes over the loopback only when it
# names localhost or 127.0.0.1 as its host (ServerAlias or not), and the
# backend asks the URI's address for SNMP: there the IPP printer is
# 127.0.0.1, with a counting stand-in on 127.0.0.1:161 when that is free
# (never where the machine's own SNMP agent listens).
main_root=$CUPSD_ROOT main_pid=$CUPSD_PID main_socket=$CUPS_SERVER
ipp_port=$(cupsd_free_port)
# (cupsd_start sets CUPSD_ROOT and CUPSD_PID: not given as its
# environment, which would put them back on return.)
CUPSD_ROOT="" CUPSD_PID=""
CUPSD_PORT="" CUPSD_BACKENDS="" CUPSD_JOB_HISTORY="" CUPSD_CONF="Listen $counting:$ipp_port
Listen 127.0.0.1:$ipp_port" cupsd_start || { fail "the IPP printer's scheduler did not start"; exit 1; }
ipp_root=$CUPSD_ROOT ipp_pid=$CUPSD_PID
lpadmin -p office -v "capture:$ipp_root/out" -E || fail "the IPP printer's queue not added"
CUPSD_ROOT=$main_root CUPSD_PID=$main_pid CUPS_SERVER=$main_socket
trap stop_all EXIT
ipp_host="" ipp_counter=""
if lpstat -h "$counting:$ipp_port" -p office >/dev/null 2>&1; then
    ipp_host=$counting ipp_counter=counting
elif ! grep -qE '^ *[0-9]+: (0+|0100007F):00A1 ' /proc/net/udp 2>/dev/null; then
    mkdir "$work/ipp_counter"
    perl "$source_dir/tests/lib/counting_printer.pl" "$work/ipp_counter" 127.0.0.1 2>"$work/ipp_counter.log" &
    printer_pids+=($!)
    cupsd_wait_for sh -c "test -s '$work/ipp_counter/port' || ! kill -0 $! 2>/dev/null"
    [ -s "$work/ipp_counter/port" ] && ipp_host=127.0.0.1 ipp_counter=ipp_counter
fi
# ipp_counted LABEL QUEUE RISE EXPECTED: as print_counted, the counter
# rising by RISE once read before the job.
ipp_counted() {
    local printed jobs_to_printer=no
    printed=$(ls "$ipp_root/out" | grep -c '^job-.*\.prn$')
    echo "$3" > "$work/$ipp_counter/after-read-$(( $(reads_of "$ipp_counter") + 1 ))"
    print_counted "$1" "$2" "$ipp_counter" 0 "$4" 2
    [ "$(ls "$ipp_root/out" | grep -c '^job-.*\.prn$')" = $((printed + 1)) ] || fail "$1: the IPP printer got no job"
}
if [ -n "$ipp_host" ]; then
    add_queue ipp "ipp://$ipp_host:$ipp_port/printers/office"
    add_queue wrapped_ipp "qvpdf:/ipp://$ipp_host:$ipp_port/printers/office"
    for queue in ipp wrapped_ipp; do
        ipp_counted "$queue, printer counts 6" "$queue" 6 6
        ipp_counted "$queue, printer counts 1" "$queue" 1 3
    done
else
    echo "printer_counter: the ipp backend not tried: this CUPS answers over the loopback for 127.0.0.1 only," \
        "and port 161 there is taken" >&2
fi

scheduler_test_end "printer counter"
