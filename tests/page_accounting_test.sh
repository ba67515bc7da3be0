#!/bin/bash
# Page accounting through a private scheduler: the page log and
# job-media-sheets-completed hold the pages the filter reports, and a page
# quota on the queue refuses the next job once it is used up.
# Usage: page_accounting_test.sh FILTER SOURCE_DIR
set -u
filter="$1"
source_dir="$2"
. "$source_dir/scripts/private-cupsd.sh"
. "$source_dir/tests/lib/job_stream.sh"

cupsd_require_root
cupsd_require_ipptool

work=$(mktemp -d)
chmod 0755 "$work"
mkdir "$work/filters"
cp "$filter" "$work/filters/qvpdf"
trap 'cupsd_stop; rm -rf "$work"' EXIT
port=$(cupsd_free_port)
CUPSD_PORT=$port CUPSD_JOB_HISTORY=Yes cupsd_start "$work/filters" || exit 1
trap 'cupsd_stop; rm -rf "$work"' EXIT

ppd="$source_dir/ppd/qvpdf.ppd"
sample="$source_dir/samples/sample.pdf"
cupsd_add_queue office "$ppd" || { fail "queue not added"; exit 1; }

# Documents of 3 and 5 pages made of the one-page sample.
for pages in 3 5; do
    qpdf --empty --pages $(printf "$sample %.0s" $(seq 1 "$pages")) -- "$work/pages$pages.pdf" ||
        fail "no $pages-page document"
done

cat > "$work/sheets.test" <<'TEST'
{
  OPERATION Get-Job-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR integer job-id $job
  ATTR name requesting-user-name root
  ATTR keyword requested-attributes job-media-sheets-completed,job-state
  STATUS successful-ok
  DISPLAY job-media-sheets-completed
}
TEST

# expect_pages LABEL EXPECTED LP_ARGS...: prints, waits for the job to end,
# then checks the page log and the job's sheets.
expect_pages() {
    local label="$1" expected="$2" stream id logged sheets i
    shift 2
    stream=$(cupsd_print office "$@") || { fail "$label: not printed"; return; }
    id=${stream##*/job-}
    id=${id%.prn}
    for i in $(seq 1 100); do
        logged=$(awk -v id="$id" '$3 == id && $6 == "total" {print $7}' "$CUPSD_ROOT/log/page_log" 2>/dev/null)
        [ -n "$logged" ] && break
        sleep 0.1
    done
    [ "$logged" = "$expected" ] || fail "$label: page_log says total '$logged', expected $expected"
    sheets=$(ipptool -tv -d job="$id" "ipp://127.0.0.1:$port/printers/office" "$work/sheets.test" |
             sed -n 's/^ *job-media-sheets-completed (integer) = //p')
    [ "$sheets" = "$expected" ] || fail "$label: job-media-sheets-completed is '$sheets', expected $expected"
}

expect_pages "3 pages, 2 copies" 6 -n 2 "$work/pages3.pdf"
expect_pages "5 pages, pages 2-4, 2 copies" 6 -n 2 -o page-ranges=2-4 "$work/pages5.pdf"
expect_pages "5 pages 2-up" 3 -o number-up=2 "$work/pages5.pdf"
expect_pages "5 pages as a booklet" 4 -o QVLayout=Booklet "$work/pages5.pdf"
expect_pages "3 pages from standard input" 3 - < "$work/pages3.pdf"
expect_pages "not a PDF" 2 -n 2 -o document-format=application/pdf "$source_dir/README.md"

# A queue with a quota of 4 pages a day takes one job of 6 pages and
# refuses the next.
cupsd_add_queue quota "$ppd" &&
    lpadmin -p quota -o job-quota-period=86400 -o job-page-limit=4 || fail "quota queue not added"
first=$(cupsd_print quota -n 2 "$work/pages3.pdf") || fail "first job under the quota not printed"
for i in $(seq 1 100); do
    grep -q '^quota .* total 6 ' "$CUPSD_ROOT/log/page_log" && break
    sleep 0.1
done
if refused=$(lp -d quota "$sample" 2>&1); then
    fail "job over the page quota accepted: $refused"
else
    [[ "$refused" == *"Quota limit reached"* ]] || fail "job over the quota refused with '$refused'"
fi

[ "$FAILURES" -eq 0 ] || { cupsd_log_tail; exit 1; }
echo "page accounting: all checks passed"
