#!/bin/bash
# Jobs of several documents and banner sheets through a private scheduler:
# the scheduler runs the filter once per document, and the job's count (page
# log, job-media-sheets-completed, quotas) is the sum of what each printed.
# Banner sheets come from cups-filters' bannertopdf, as on a print server,
# and print plain, but held with a held job.
# Usage: documents_and_banners_test.sh FILTER SOURCE_DIR
. "$2/tests/lib/scheduler_test.sh"

cupsd_require_ipptool
if [ ! -x /usr/lib/cups/filter/bannertopdf ]; then
    echo "SKIP: cups-filters' bannertopdf is not installed"
    exit 77
fi

mkdir "$work/mime"
cp /usr/lib/cups/filter/bannertopdf "$work/filters/"
cp /usr/share/cups/mime/*.types "$work/mime/"
echo 'application/vnd.cups-pdf-banner application/pdf 32 bannertopdf' > "$work/mime/banner.convs"
port=$(cupsd_free_port)
CUPSD_BANNERS=Yes CUPSD_MIME_FROM="$work/mime" CUPSD_PORT=$port CUPSD_JOB_HISTORY=Yes \
    scheduler_test_start "$work/filters"

cupsd_add_queue office "$ppd" || { fail "queue not added"; exit 1; }
for pages in 3 10; do
    pages_pdf "$sample" "$pages" "$work/pages$pages.pdf" || fail "no $pages-page document"
done
p3="$work/pages3.pdf" p10="$work/pages10.pdf"

# expect_total LABEL EXPECTED ID: the page log and the job's sheets.
expect_total() {
    local logged sheets
    logged=$(cupsd_logged_total "$3") || { fail "$1: job $3 has no line in the page log"; return; }
    [ "$logged" = "$2" ] || fail "$1: page_log says total '$logged', expected $2"
    sheets=$(job_sheets_completed "ipp://127.0.0.1:$port/printers/office" "$3" "$work") || return
    [ "$sheets" = "$2" ] || fail "$1: job-media-sheets-completed is '$sheets', expected $2"
}

# submit LABEL QUEUE LP_ARGS...: echoes the job id; fails, naming LABEL,
# when lp queues no job.
submit() {
    local label="$1"
    shift
    cupsd_submit "$@" || { fail "$label: not queued"; return 1; }
}

# print_counted LABEL EXPECTED LP_ARGS...: a job on office, counted as
# EXPECTED pages.
print_counted() {
    local label="$1" expected="$2" id
    shift 2
    id=$(submit "$label" office "$@") && expect_total "$label" "$expected" "$id"
}

print_counted "10 and 3 pages, 2 copies" 26 -n 2 "$p10" "$p3"
print_counted "3 and 10 pages, 2 copies" 26 -n 2 "$p3" "$p10"
print_counted "3 pages three times" 9 "$p3" "$p3" "$p3"
# A document that cannot be counted counts one page per copy between the others.
print_counted "uncountable document between two" 14 -o document-format=application/pdf "$p3" "$source_dir/README.md" "$p10"

# An IPP client's Create-Job with two Send-Document.
cat > "$work/create.test" <<'TEST'
{
  OPERATION Create-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name root
  GROUP job-attributes-tag
  ATTR integer copies 2
  STATUS successful-ok
  EXPECT job-id
  DISPLAY job-id
}
TEST
for document in first:false second:true; do
    cat >> "$work/create.test" <<TEST
{
  OPERATION Send-Document
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri \$uri
  ATTR integer job-id \$job-id
  ATTR name requesting-user-name root
  ATTR mimeMediaType document-format application/pdf
  ATTR boolean last-document ${document#*:}
  FILE \$${document%:*}
  STATUS successful-ok
}
TEST
done
id=$(ipp_job "Create-Job with two Send-Document" -d first="$p10" -d second="$p3" \
    "ipp://127.0.0.1:$port/printers/office" "$work/create.test") &&
    expect_total "Create-Job with two Send-Document, 2 copies" 26 "$id"

# A quota of 25 pages: two jobs of two 10-page documents print (the second
# starts below the limit), the third is refused.
cupsd_add_queue quota "$ppd" && lpadmin -p quota -o job-quota-period=86400 -o job-page-limit=25 ||
    fail "quota queue not added"
for n in 1 2; do
    id=$(submit "quota job $n" quota "$p10" "$p10") || continue
    total=$(cupsd_logged_total "$id")
    [ "$total" = 20 ] || fail "quota job $n (job $id): page_log says total '$total', expected 20"
done
if refused=$(lp -d quota "$p10" "$p10" 2>&1); then
    fail "third job over the page quota accepted: $refused"
else
    [[ "$refused" == *"Quota limit reached"* ]] || fail "third job refused with '$refused'"
fi

# split_streams FILE: the job streams in the backend's capture, one file each
# (FILE.1, FILE.2, ...); echoes how many.
split_streams() {
    perl -e 'local $/; my $all = <STDIN>; my @streams = split /(?=\e%-12345X\@PJL JOB MODE=PRINTER)/, $all;
             my $n = 0; for (@streams) { next unless length; $n++; open my $out, ">", "$ARGV[0].$n"; print $out $_ }
             print "$n\n"' "$1" < "$1"
}

# captured LABEL ID: waits for the job's end; echoes its capture. Fails,
# naming LABEL, when the job ends without one.
captured() {
    cupsd_logged_total "$2" > /dev/null
    [ -s "$CUPSD_ROOT/out/job-$2.prn" ] || { fail "$1: job $2 wrote no job stream"; return 1; }
    echo "$CUPSD_ROOT/out/job-$2.prn"
}

# A stapled job of 2 copies with start and end banners: three streams, the
# banners plain, one copy each; every page counted.
if id=$(submit "banners" office -n 2 -o job-sheets=standard,standard -o QVStaple=UpperLeftSinglePort \
        -o QVPunch=Left "$p3") && capture=$(captured "banners" "$id"); then
    [ "$(split_streams "$capture")" = 3 ] || fail "banners: not three job streams"
    for banner in "$capture.1" "$capture.3"; do
        expect_in "$banner" "banner ${banner##*.}" '<Copies>1</Copies>' '!Staple' '!Punch' $'@PJL SET OUTBIN=MAINTRAY\n'
    done
    expect_in "$capture.2" "document between banners" '<Copies>2</Copies>' '<Finishing>StapleTopLeft</Finishing>' \
        '<Finishing>Punch2HoleLeft</Finishing>'
    banner_pages=$(qpdf --show-npages <(perl -0777 -ne 'print $1 if /(%PDF.*%%EOF)/s' "$capture.1") 2>/dev/null)
    expect_total "banners and 3 pages, 2 copies" $((2 * ${banner_pages:-1} + 6)) "$id"
fi

# A secure job's banner is held under the job's key and user name.
if id=$(submit "secure banner" office -o job-sheets=standard,none -o QVPin=Custom.4711 -o QVUserName=bob "$p3") &&
        capture=$(captured "secure banner" "$id"); then
    [ "$(split_streams "$capture")" = 2 ] || fail "secure banner: not two job streams"
    for stream in "$capture.1" "$capture.2"; do
        expect_in "$stream" "secure job stream ${stream##*.}" \
            $'@PJL SET HOLD=STORE\n@PJL SET HOLDTYPE=PRIVATE\n@PJL SET HOLDKEY="4711"\n@PJL SET USERNAME="bob"\n'
    done
fi

scheduler_test_end "documents and banners"
