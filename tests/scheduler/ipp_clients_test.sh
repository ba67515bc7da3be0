#!/bin/bash
# Real IPP clients against a shared queue on our PPD: what ipptool sees and
# prints, and a driverless client queue (lpadmin -m everywhere) of a second
# scheduler printing through it.
# Usage: ipp_clients_test.sh FILTER SOURCE_DIR
. "$2/tests/lib/scheduler_test.sh"

cupsd_require_ipptool

port=$(cupsd_free_port)
# ipptool's conformance tests follow their jobs to the end (CUPS 2.4.10).
CUPSD_PORT=$port CUPSD_JOB_HISTORY=Yes scheduler_test_start "$work/filters"
server_root=$CUPSD_ROOT server_pid=$CUPSD_PID server_socket=$CUPS_SERVER
client_root="" client_pid=""
# Two schedulers to stop: the server, and the client once there is one.
scheduler_test_stop() {
    [ -n "$client_pid" ] && kill "$client_pid" 2>/dev/null && wait "$client_pid" 2>/dev/null
    [ -n "$client_root" ] && rm -rf "$client_root"
    CUPSD_ROOT=$server_root CUPSD_PID=$server_pid cupsd_stop
    rm -rf "$work"
}

uri="ipp://127.0.0.1:$port/printers/office"
cupsd_add_queue office "$ppd" || { fail "queue not added"; exit 1; }
lpadmin -p office -o printer-is-shared=true || fail "office not shared"

# What every IPP client is offered.
cat > "$work/attributes.test" <<'TEST'
{
  OPERATION Get-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR keyword requested-attributes finishings-supported,print-quality-supported,job-password-supported,job-password-encryption-supported,media-type-supported,printer-device-id
  STATUS successful-ok
  DISPLAY printer-device-id
  DISPLAY finishings-supported
  DISPLAY media-type-supported
  DISPLAY print-quality-supported
  DISPLAY job-password-supported
  DISPLAY job-password-encryption-supported
}
TEST
attributes=$(ipptool_run "Get-Printer-Attributes" "$uri" "$work/attributes.test")
finishings=$(sed -n 's/^ *finishings-supported ([^)]*) = //p' <<<"$attributes" | tr ',' '\n' | sort | tr '\n' ' ')
expected_finishings=$(printf '%s\n' none staple punch booklet-maker jog-offset fold-half \
    staple-{top-left,bottom-left,top-right,bottom-right} staple-dual-{left,top,right,bottom} \
    punch-{dual,triple,quad}-{left,top,right,bottom} | sort | tr '\n' ' ')
[ "$finishings" = "$expected_finishings" ] || fail "finishings-supported: $finishings"
grep -q 'print-quality-supported (1setOf enum) = draft,normal,high$' <<<"$attributes" ||
    fail "print-quality-supported: $(grep print-quality <<<"$attributes")"
grep -q 'job-password-supported (integer) = 24$' <<<"$attributes" || fail "no job-password-supported of 24"
grep -q 'media-type-supported (1setOf keyword) = auto,stationery,stationery-back,stationery-recycled,stationery-heavyweight$' \
    <<<"$attributes" || fail "media-type-supported: $(grep media-type <<<"$attributes")"

grep -q 'printer-device-id (textWithoutLanguage) = MFG:qvpdf;MDL:qvpdf Office Printer;CMD:PJL,PDF;' \
    <<<"$attributes" || fail "printer-device-id: $(grep printer-device-id <<<"$attributes")"

# ipptool's own conformance test finds nothing missing but media-size-supported,
# which CUPS 2.4 sends for no PPD queue. It runs on a queue of its own, so
# that the jobs it leaves behind never mix with the streams compared below.
lpadmin -p conformance -v file:/dev/null -P "$ppd" -E 2>/dev/null || fail "no conformance queue"
# Its status is 1 for that one finding, so the report says how it went.
timeout 300 ipptool -t -f "$sample" "ipp://127.0.0.1:$port/printers/conformance" ipp-2.0.test \
    > "$work/ipp-2.0.out" 2>&1
conformance_status=$?
missing=$(sed -n 's/^ *EXPECTED: \([a-z-]*-supported\)$/\1/p' "$work/ipp-2.0.out" | sort -u | tr '\n' ' ')
if [ "$conformance_status" -eq 124 ]; then
    fail "ipp-2.0.test still running after 300 s: $(tail -n 3 "$work/ipp-2.0.out" | tr '\n' ' ')"
elif ! grep -q '\[PASS\]' "$work/ipp-2.0.out"; then
    fail "ipp-2.0.test passed no test (status $conformance_status): $(ipptool_said "$(cat "$work/ipp-2.0.out")")"
elif [ "$missing" != "media-size-supported " ]; then
    fail "ipp-2.0.test expects: $missing"
fi
grep -q 'job-password-encryption-supported (keyword) = none$' <<<"$attributes" ||
    fail "no job-password-encryption-supported"

# How many job streams the server's queue has written.
stream_count() {
    find "$server_root/out" -name 'job-*.prn' | wc -l
}

# The next job stream the server's queue writes, once there is one more
# than `before`.
next_stream() {
    cupsd_wait_for more_streams_than "$1" || return 1
    ls -t "$server_root/out"/job-*.prn | head -n 1
}
more_streams_than() { [ "$(stream_count)" -gt "$1" ]; }

# ipp_print LABEL OPERATION_LINES JOB_LINES: prints with ipptool; echoes the
# job stream of the job it created.
ipp_print() {
    local label="$1" id
    write_print_test "$work/print.test" "$2" "$3"
    id=$(ipp_job "$label" -f "$sample" "$uri" "$work/print.test") || return 1
    CUPS_SERVER=$server_socket CUPSD_ROOT=$server_root cupsd_job_stream office "$id" ||
        { fail "$label: job $id wrote no job stream"; return 1; }
}

# The same job from lp on the server.
lp_print() {
    CUPS_SERVER=$server_socket CUPSD_ROOT=$server_root cupsd_print office -t same "$@" "$sample"
}

# ipptool's job and lp's job give the same header and ticket, which hold
# the expected patterns.
compare_case() {
    local label="$1" operation="$2" job="$3" lp_args="$4" ipp_stream lp_stream
    shift 4
    ipp_stream=$(ipp_print "$label" "$operation" "$job") || return
    # shellcheck disable=SC2086
    lp_stream=$(lp_print $lp_args) || { fail "$label: lp job wrote nothing"; return; }
    expect_framed "$ipp_stream" "$sample" "$label (ipptool)"
    cmp -s <(stream_head "$ipp_stream") <(stream_head "$lp_stream") ||
        fail "$label: ipptool and lp differ: $(diff <(stream_head "$ipp_stream") <(stream_head "$lp_stream") | tr '\n' '|')"
    expect_in "$ipp_stream" "$label" "$@"
}

secure=$'@PJL SET HOLD=STORE\n@PJL SET HOLDTYPE=PRIVATE\n@PJL SET HOLDKEY="1234"\n@PJL SET USERNAME="root"\n'
compare_case "staple and punch" "" "ATTR enum finishings 20,74" \
    "-o QVStaple=UpperLeftSinglePort -o QVPunch=Left -o QVNumPunchHoles=2Holes" \
    $'<Finishing>StapleTopLeft</Finishing>\n\t\t\t<Finishing>Punch2HoleLeft</Finishing>\n' '!OUTBIN'
compare_case "bare staple and punch" "" "ATTR enum finishings 4,5" \
    "-o QVStaple=UpperLeftSinglePort -o QVPunch=Left -o QVNumPunchHoles=2Holes" \
    $'<Finishing>StapleTopLeft</Finishing>\n\t\t\t<Finishing>Punch2HoleLeft</Finishing>\n'
compare_case "dual staple and quad punch" "" "ATTR enum finishings 31,85" \
    "-o QVStaple=BottomDoublePort -o QVPunch=Bottom -o QVNumPunchHoles=4Holes" \
    $'<Finishing>StapleDualBottom</Finishing>\n\t\t\t<Finishing>Punch4HoleBottom</Finishing>\n'
compare_case "booklet maker" "" "ATTR enum finishings 13" \
    "-o QVLayout=Booklet -o QVSigNature=LeftSigCenterStaple" \
    $'<Finishing>BookletMaker</Finishing>\n\t\t\t<Finishing>BindLeftPortrait</Finishing>\n'
compare_case "fold and offset" "" "ATTR enum finishings 93,14" \
    "-o QVLayout=Booklet -o QVSigNature=LeftSigFold -o Jog=EndOfSet" \
    '<Finishing>BookletFold</Finishing>' '<JobOffset>OffsetSet</JobOffset>'
compare_case "draft monochrome" "" $'ATTR enum print-quality 3\n  ATTR keyword print-color-mode monochrome' \
    "-o QVOutputMode=Speed -o ColorModel=Gray" \
    $'@PJL SET RENDERMODE=GRAYSCALE\n' '<PrintQuality>Draft</PrintQuality>'
compare_case "high quality" "" "ATTR enum print-quality 5" "-o QVOutputMode=Quality2" \
    '<PrintQuality>High</PrintQuality>' '<ColorEffectsType>Color</ColorEffectsType>'
compare_case "normal quality" "" "ATTR enum print-quality 4" "" '<PrintQuality>Normal</PrintQuality>'
compare_case "monochrome" "" "ATTR keyword print-color-mode monochrome" "-o ColorModel=Gray" \
    $'@PJL SET RENDERMODE=GRAYSCALE\n' '<PrintQuality>Normal</PrintQuality>'
compare_case "own option over quality" "" $'ATTR enum print-quality 5\n  ATTR keyword QVOutputMode Speed' \
    "-o QVOutputMode=Speed" '<PrintQuality>Draft</PrintQuality>'
compare_case "2-up stapled" "" $'ATTR integer number-up 2\n  ATTR enum finishings 20' \
    "-o QVLayout=2up -o QVStaple=UpperLeftSinglePort" \
    '<NumberUp>2</NumberUp>' '<Finishing>StapleBottomLeft</Finishing>' '!@LOUT'
compare_case "4-up" "" "ATTR integer number-up 4" "-o QVLayout=4up" '<NumberUp>4</NumberUp>'
compare_case "fit to page" "" "ATTR keyword print-scaling fit" "-o QVLayout=Auto" \
    $'@PJL SET JOBATTR="@LOUT=AUTOSCALING"\n'
compare_case "media and sides" "" $'ATTR keyword media iso_a3_297x420mm\n  ATTR keyword sides two-sided-short-edge' \
    "-o PageSize=A3 -o Duplex=DuplexTumble" '<MediaSizeName>a3</MediaSizeName>' '<Sides>TwoSidedShortEdge</Sides>'
compare_case "media source" "" "ATTR collection media-col { MEMBER keyword media-source tray-2 }" \
    "-o InputSlot=Tray2" '<MediaLocation>Tray2</MediaLocation>'
compare_case "collated copies" "" \
    $'ATTR integer copies 2\n  ATTR keyword multiple-document-handling separate-documents-collated-copies' \
    "-n 2 -o Collate=True" '<Copies>2</Copies>' '<SheetCollate>Collated</SheetCollate>'
compare_case "page ranges" "" "ATTR rangeOfInteger page-ranges 2-3" "-P 2-3" \
    $'<Lowerbound>2</Lowerbound>\n\t\t\t\t<Upperbound>3</Upperbound>'
compare_case "PIN" "ATTR octetString job-password 1234" "" "-o job-password=1234" "$secure"

# Each advertised paper type, in media-col and bare, prints as our own
# option does.
while read -r type choice patterns; do
    # shellcheck disable=SC2086
    compare_case "media-col media-type $type" "" "ATTR collection media-col { MEMBER keyword media-type $type }" \
        "-o QVMediaType=$choice" $patterns
    # shellcheck disable=SC2086
    compare_case "media-type $type" "" "ATTR keyword media-type $type" "-o QVMediaType=$choice" $patterns
done <<'TYPES'
auto Default !<MediaType> !<MediaKey>
stationery Stationary <MediaType>stationery</MediaType>
stationery-back StationaryBack <MediaKey>Used</MediaKey>
stationery-recycled RecyclePaper <MediaKey>Recycled</MediaKey>
stationery-heavyweight ThickPaper <MediaKey>Thick1</MediaKey>
TYPES
compare_case "own paper type over media-type" "" \
    $'ATTR keyword media-type stationery-recycled\n  ATTR keyword QVMediaType ThickPaper' \
    "-o QVMediaType=ThickPaper" '<MediaKey>Thick1</MediaKey>'


# A PIN too long for the printer: the job is stopped and nothing reaches the
# printer (the capture backend, started beside the filter, keeps an empty
# stream).
write_print_test "$work/long-pin.test" "ATTR octetString job-password 1234567890123456789012345" ""
if long_id=$(ipp_job "long PIN" -f "$sample" "$uri" "$work/long-pin.test"); then
    job_log() { grep "\[Job $long_id\]" "$server_root/log/error_log"; }
    cupsd_wait_for grep -q "\[Job $long_id\] job-password is longer" "$server_root/log/error_log" ||
        fail "long PIN: no error in job $long_id's log after two minutes; its last lines: $(job_log | tail -n 3)"
    job_log | grep -v 'argv\[5\]' | grep -q 1234567890 && fail "long PIN: the PIN is in the job log"
    CUPS_SERVER=$server_socket cupsd_wait_for cupsd_job_ended office "$long_id" ||
        fail "long PIN: job $long_id never ended"
    [ -s "$server_root/out/job-$long_id.prn" ] && fail "long PIN: the job reached the printer"
    CUPS_SERVER=$server_socket cancel -a office 2>/dev/null
    rm -f "$server_root/out/job-$long_id.prn"
fi

# A driverless client: a second scheduler whose queue CUPS generates from
# what the shared queue advertises.
CUPSD_ROOT="" CUPSD_PID=""
CUPSD_PORT="" CUPSD_BACKENDS=ipp scheduler_test_start
client_root=$CUPSD_ROOT client_pid=$CUPSD_PID
client_socket=$CUPS_SERVER
lpadmin -p desk -E -v "$uri" -m everywhere 2>/dev/null || fail "driverless queue not made"
client_ppd="$client_root/conf/ppd/desk.ppd"
# The scheduler writes the queue's PPD a moment after lpadmin returns.
cupsd_wait_for grep -q '^\*CloseUI: \*Booklet' "$client_ppd" 2>/dev/null || fail "the client's PPD was never written whole"
for option in StapleLocation PunchMedia FoldType Booklet MediaType; do
    grep -q "^\*OpenUI \*$option[:/]" "$client_ppd" || fail "the client offers no $option: $(grep OpenUI "$client_ppd" | tr '\n' ' ')"
done
grep -q '^\*cupsJobPassword: "1\{24\}"' "$client_ppd" || fail "the client offers no PIN of 24 digits"
client_types=$(sed -n 's/^\*MediaType \([A-Za-z]*\): .*/\1/p' "$client_ppd" | tr '\n' ' ')
[ "$client_types" = "Auto Stationery StationeryBack StationeryRecycled StationeryHeavyweight " ] ||
    fail "the client offers the paper types $client_types"

# client_print LABEL LP_ARGS...: prints on the client; echoes the stream
# that the server's queue writes for it.
client_print() {
    local label="$1" before
    shift
    before=$(stream_count)
    CUPS_SERVER=$client_socket lp -d desk -t same "$@" "$sample" >/dev/null || { fail "$label: client lp failed"; return 1; }
    next_stream "$before" || { fail "$label: nothing reached the server"; return 1; }
}

client_case() {
    local label="$1" lp_args="$2" stream
    shift 2
    # shellcheck disable=SC2086
    stream=$(client_print "$label" $lp_args) || return
    expect_framed "$stream" "$sample" "$label (client)"
    expect_in "$stream" "$label (client)" "$@"
}

client_case "client staple and punch" "-o StapleLocation=SinglePortrait -o PunchMedia=TripleLandscape" \
    $'<Finishing>StapleTopLeft</Finishing>\n\t\t\t<Finishing>Punch3HoleTop</Finishing>\n'
client_case "client booklet" "-o Booklet=True" \
    $'<Finishing>BookletMaker</Finishing>\n\t\t\t<Finishing>BindLeftPortrait</Finishing>\n'
client_case "client fold" "-o FoldType=Half" '<Finishing>BookletFold</Finishing>'
client_case "client finishings" "-o finishings=22" '<Finishing>StapleTopRight</Finishing>'
client_case "client PIN" "-o job-password=1234" "$secure"
client_case "client PIN of 24 digits" "-o job-password=123456789012345678901234" \
    '@PJL SET HOLDKEY="123456789012345678901234"'
# The client forwards its own choice names (StationeryRecycled), not ours.
client_case "client recycled paper" "-o MediaType=StationeryRecycled" '<MediaKey>Recycled</MediaKey>'
client_case "client printer's default paper" "-o MediaType=Auto" '!<MediaType>' '!<MediaKey>'

# Every staple and punch the client's dialog offers prints as the same
# finishings value sent from the server itself: however many this version of
# CUPS offers (20 on 2.4.2; SingleAuto for plain staple and punch on later
# ones), all of them.
offered=$(grep -E '^\*cupsIPPFinishings [0-9]+/[a-z-]+: "\*(StapleLocation|PunchMedia) ' "$client_ppd")
while read -r _ value option choice; do
    value=${value%%/*} option=${option#\"\*} choice=${choice%\"}
    client_stream=$(client_print "client $option=$choice" -o "$option=$choice") || continue
    server_stream=$(lp_print -o "finishings=$value") || { fail "finishings=$value: nothing printed"; continue; }
    cmp -s <(stream_head "$client_stream") <(stream_head "$server_stream") ||
        fail "client $option=$choice differs from finishings=$value"
    echo "$value" >> "$work/compared"
done < <(grep . <<<"$offered")
offered_count=$(grep -c . <<<"$offered")
compared=$(wc -l < "$work/compared" 2>/dev/null || echo 0)
[ "$offered_count" -ge 20 ] && [ "$compared" -eq "$offered_count" ] ||
    fail "$compared of $offered_count client staple and punch choices compared"

CUPSD_ROOT=$server_root scheduler_test_end "IPP clients"
