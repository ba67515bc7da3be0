#!/bin/bash
# Page accounting through a private scheduler: the page log and
# job-media-sheets-completed hold the pages the filter reports, and a page
# quota on the queue refuses the next job once it is used up.
# Usage: page_accounting_test.sh FILTER SOURCE_DIR
. "$2/tests/lib/scheduler_test.sh"

cupsd_require_ipptool

mkdir "$work/mime"
# A converter in front of ours, as for every document that is not PDF: our
# filter then reads the document on standard input and spools it. The
# converter passes the PDF on and, before it ends (while our filter still
# waits for the end of its input), notes where the spool file that our
# filter holds open is: the file has no name, but its descriptor tells the
# folder.
cp /usr/share/cups/mime/mime.types "$work/mime/"
echo 'application/x-qvpdf-test' > "$work/mime/qvpdf-test.types"
echo 'application/x-qvpdf-test application/pdf 0 qvpdf-test-converter' > "$work/mime/qvpdf-test.convs"
cat > "$work/filters/qvpdf-test-converter" <<'CONVERTER'
#!/bin/sh
cat "${6:-/dev/stdin}" || exit 1
output=$(readlink /proc/$$/fd/1)
# Our filter may not have started yet: up to two minutes, far more than any
# machine needs.
for i in $(seq 1 2400); do
    for input in /proc/[0-9]*/fd/0; do
        pid=${input#/proc/} pid=${pid%%/*}
        [ "$pid" != $$ ] && [ "$(readlink "$input" 2>/dev/null)" = "$output" ] || continue
        spool=$(for fd in /proc/$pid/fd/*; do readlink "$fd"; done 2>/dev/null | grep ' (deleted)$' | head -n 1)
    done
    [ -n "$spool" ] && break
    sleep 0.05
done
echo "$spool" > "${DEVICE_URI#capture:}/job-$1.spool"
CONVERTER
port=$(cupsd_free_port)
# The server's setting for the count's time ceiling reaches the filter; an
# unusable one says so in the job log.
CUPSD_FILES_CONF="SetEnv QVPDF_COUNT_SECONDS 0" CUPSD_PORT=$port CUPSD_JOB_HISTORY=Yes CUPSD_MIME_FROM="$work/mime" \
    scheduler_test_start "$work/filters"

cupsd_add_queue office "$ppd" || { fail "queue not added"; exit 1; }

# Documents of 3 and 5 pages made of the one-page sample.
for pages in 3 5; do
    pages_pdf "$sample" "$pages" "$work/pages$pages.pdf" || fail "no $pages-page document"
done

# expect_job_pages LABEL EXPECTED JOB_ID: waits for the job to end, then
# checks the page log and the job's sheets. The scheduler counts a
# two-sided job's sheets its own way, so $sheets_checked=no leaves them out.
sheets_checked=yes
expect_job_pages() {
    local label="$1" expected="$2" id="$3" logged sheets
    logged=$(cupsd_logged_total "$id") || { fail "$label: job $id has no line in the page log"; return; }
    [ "$logged" = "$expected" ] || fail "$label: page_log says total '$logged', expected $expected"
    [ "$sheets_checked" = yes ] || return
    sheets=$(job_sheets_completed "ipp://127.0.0.1:$port/printers/office" "$id" "$work") || return
    [ "$sheets" = "$expected" ] || fail "$label: job-media-sheets-completed is '$sheets', expected $expected"
}

# expect_pages LABEL EXPECTED LP_ARGS...: prints with lp and checks the
# pages accounted; the job stream is left in $stream.
stream=""
expect_pages() {
    local label="$1" expected="$2" id
    shift 2
    stream=$(cupsd_print office "$@") || { fail "$label: not printed"; return; }
    id=${stream##*/job-}
    expect_job_pages "$label" "$expected" "${id%.prn}"
}

# range LOWER UPPER: a page range as the ticket writes it.
range() {
    printf '<Lowerbound>%s</Lowerbound>\n\t\t\t\t<Upperbound>%s</Upperbound>' "$1" "$2"
}

expect_pages "3 pages, 2 copies" 6 -n 2 "$work/pages3.pdf"
cupsd_wait_for grep -q '^W .*QVPDF_COUNT_SECONDS=0 not applied: it must be a whole number from 1 to 86400; 180 is used' \
    "$CUPSD_ROOT/log/error_log" || fail "SetEnv QVPDF_COUNT_SECONDS: no warning in the job log"
expect_pages "5 pages, pages 2-4, 2 copies" 6 -n 2 -o page-ranges=2-4 "$work/pages5.pdf"
expect_pages "5 pages 2-up" 3 -o number-up=2 "$work/pages5.pdf"
expect_pages "5 pages as a booklet" 4 -o QVLayout=Booklet "$work/pages5.pdf"
expect_pages "3 pages from standard input" 3 - < "$work/pages3.pdf"
# Spooled in the scheduler's TempDir, not in /tmp.
expect_pages "3 pages after a converter" 3 -o document-format=application/x-qvpdf-test "$work/pages3.pdf"
spooled_at=$(cat "${stream%.prn}.spool")
[[ "$spooled_at" == "$CUPSD_ROOT/spool/tmp/"*" (deleted)" ]] ||
    fail "after a converter: spooled at '$spooled_at', not in the scheduler's TempDir"
expect_pages "not a PDF" 2 -n 2 -o document-format=application/pdf "$source_dir/README.md"
# A damaged document is counted by the renderer the server has, as the job
# log says, by path and spooled from standard input.
damaged_pdf "$work/pages5.pdf" "$work/damaged5.pdf" || fail "no damaged document"
expect_pages "damaged, 2 copies" 10 -n 2 "$work/damaged5.pdf"
expect_pages "damaged from standard input, 2 copies" 10 -n 2 - < "$work/damaged5.pdf"
cupsd_wait_for grep -q '^W .*the document is a damaged PDF; counted as the renderer counts: 5 pages' "$CUPSD_ROOT/log/error_log" ||
    fail "damaged: no warning in the job log"

# A document of 20 MiB reserves its count's share of the server's budget;
# the filter, run as the scheduler's user, makes and locks the budget's file.
head -c $((20 * 1024 * 1024)) /dev/urandom > "$work/attachment.bin"
qpdf "$work/pages3.pdf" --add-attachment "$work/attachment.bin" -- "$work/large.pdf" || fail "no large document"
expect_pages "3 pages in 20 MiB" 3 "$work/large.pdf"
# A sanitized filter counts a document this size under its floor (1024 MiB
# there, for the sanitizers' own memory), without a reservation.
if ldd "$filter" 2>/dev/null | grep -q libasan; then
    echo "page_accounting: sanitized filter: a 20 MiB document reserves nothing" >&2
else
    [ "$(stat -c %U "$CUPSD_ROOT/run/qvpdf/count-budget" 2>/dev/null)" = lp ] ||
        fail "the budget file was not made by the scheduler's user"
fi
grep -q "count budget" "$CUPSD_ROOT/log/error_log" && fail "the budget warned: $(grep "count budget" "$CUPSD_ROOT/log/error_log")"

# Open page ranges as lp and the scheduler write them (4-2147483647 for
# "4-") print the pages, copies and finishing asked for.
finishing=(-o sides=two-sided-long-edge -o QVStaple=UpperLeftSinglePort)
stapled=('<Sides>TwoSidedLongEdge</Sides>' '<Finishing>StapleTopLeft</Finishing>')
sheets_checked=no
expect_pages "lp -P 4- of 5 pages, 3 copies" 6 -n 3 -P 4- "${finishing[@]}" "$work/pages5.pdf"
expect_in "$stream" "lp -P 4-" '<Copies>3</Copies>' "$(range 4 65535)" "${stapled[@]}"
expect_pages "lp -P 1,3- of 5 pages" 4 -P 1,3- "${finishing[@]}" "$work/pages5.pdf"
expect_in "$stream" "lp -P 1,3-" "$(range 1 1)" "$(range 3 65535)" "${stapled[@]}"
expect_pages "lp -P 2-3,5- of 5 pages, 2 copies" 6 -n 2 -P 2-3,5- "${finishing[@]}" "$work/pages5.pdf"
expect_in "$stream" "lp -P 2-3,5-" '<Copies>2</Copies>' "$(range 2 3)" "$(range 5 65535)" "${stapled[@]}"

# The same from an IPP client's Print-Job.
ipp_print_ranges() {  # ipp_print_ranges RANGES: echoes the job id
    write_print_test "$work/ranges.test" "" "ATTR integer copies 2
  ATTR rangeOfInteger page-ranges $1
  ATTR keyword sides two-sided-long-edge
  ATTR enum finishings 20"
    ipp_job "IPP page-ranges $1" -f "$work/pages5.pdf" "ipp://127.0.0.1:$port/printers/office" "$work/ranges.test"
}
for ranges in 4-2147483647 1-2,4-2147483647; do
    id=$(ipp_print_ranges "$ranges") || continue
    expected=$([ "$ranges" = 4-2147483647 ] && echo 4 || echo 8)
    expect_job_pages "IPP page-ranges $ranges, 2 copies" "$expected" "$id"
    stream=$(cupsd_job_stream office "$id") || { fail "IPP page-ranges $ranges: no job stream"; continue; }
    expect_in "$stream" "IPP page-ranges $ranges" '<Copies>2</Copies>' "$(range 4 65535)" "${stapled[@]}"
done

# A value that is still refused prints what the job log says it prints.
expect_pages "rejected page range" 5 -n 2 -P 70000-80000 "${finishing[@]}" "$work/pages5.pdf"
expect_in "$stream" "rejected page range" '<Copies>1</Copies>' '!<PageRange>' '!StapleTopLeft'
cupsd_wait_for grep -q "^W .*page-ranges=70000-80000 not applied: the printer gets every page, 1 copy, and none of the job" \
    "$CUPSD_ROOT/log/error_log" || fail "rejected page range: no warning in the job log"

sheets_checked=yes

# Black and white without grey prints as monochrome does.
expect_pages "bi-level" 5 -o print-color-mode=bi-level "$work/pages5.pdf"
bilevel=$stream
expect_pages "monochrome" 5 -o print-color-mode=monochrome "$work/pages5.pdf"
cmp -s <(stream_head "$bilevel") <(stream_head "$stream") || fail "bi-level and monochrome differ"
expect_in "$bilevel" "bi-level" $'@PJL SET RENDERMODE=GRAYSCALE\n'

# A queue with a quota of 4 pages a day takes one job of 6 pages and
# refuses the next.
cupsd_add_queue quota "$ppd" &&
    lpadmin -p quota -o job-quota-period=86400 -o job-page-limit=4 || fail "quota queue not added"
first=$(cupsd_print quota -n 2 "$work/pages3.pdf") || fail "first job under the quota not printed"
cupsd_wait_for grep -q '^quota .* total 6 ' "$CUPSD_ROOT/log/page_log" || fail "quota: no total of 6 in the page log"
if refused=$(lp -d quota "$sample" 2>&1); then
    fail "job over the page quota accepted: $refused"
else
    [[ "$refused" == *"Quota limit reached"* ]] || fail "job over the quota refused with '$refused'"
fi

# A job cancelled while gs counts leaves neither gs nor its scratch folder.
# Last, as the stand-in gs (which only waits, noting its process id) takes
# the real one's place on the filters' PATH for every job after it.
printf '#!/bin/sh\necho $$ > %s/gs.pid\nexec sleep 600\n' "$CUPSD_ROOT/out" > "$CUPSD_ROOT/serverbin/filter/gs"
chmod 0755 "$CUPSD_ROOT/serverbin/filter/gs"
scratch_folders() { compgen -G "$CUPSD_ROOT/spool/tmp/qvpdf-count-*" >/dev/null; }
gs_gone() { [ -s "$CUPSD_ROOT/out/gs.pid" ] && ! kill -0 "$(cat "$CUPSD_ROOT/out/gs.pid")" 2>/dev/null; }
if id=$(cupsd_submit office "$work/damaged5.pdf"); then
    if cupsd_wait_for scratch_folders && cupsd_wait_for test -s "$CUPSD_ROOT/out/gs.pid"; then
        cancel "office-$id" || fail "cancel: job $id not cancelled"
        cupsd_wait_for cupsd_job_ended office "$id" || fail "cancel: job $id still printing"
        cupsd_wait_for gs_gone || fail "cancel: gs outlived the cancelled job"
        cupsd_wait_for eval '! scratch_folders' ||
            fail "cancel: left $(ls -d "$CUPSD_ROOT"/spool/tmp/qvpdf-count-* 2>/dev/null | tr '\n' ' ')"
    else
        fail "cancel: the stand-in renderer did not start"
    fi
else
    fail "cancel: job not queued"
fi

[ -s "$FAILURE_LOG" ] && grep -a "Job" "$CUPSD_ROOT/log/error_log" | grep -a -i "page-ranges\|PAGE\|WARN" | tail -20
scheduler_test_end "page accounting"
