#!/bin/bash
# Option resolution against a private CUPS scheduler: the filter run by hand
# (with and without the PPD variable) and jobs printed through lp.
# Usage: cupsd_test.sh FILTER SOURCE_DIR
. "$2/tests/lib/scheduler_test.sh"

# lpoptions reads a queue's PPD only over TCP.
port=$(cupsd_free_port)
CUPSD_PORT=$port scheduler_test_start "$work/filters"

stock_ppd=$ppd

# Another printer's PPD: other defaults, a page size the filter does not
# know as its default, and no QVSigVol option.
other_ppd="$work/other.ppd"
sed -e 's/^\*DefaultDuplex: None/*DefaultDuplex: DuplexNoTumble/' \
    -e 's/^\*DefaultColorModel: RGB/*DefaultColorModel: Gray/' \
    -e 's/^\*DefaultPageSize: A4/*DefaultPageSize: Postcard/' \
    -e 's/^\*PageSize A4\/A4: .*/&\n*PageSize Postcard\/Postcard: ""/' \
    -e 's/^\*PaperDimension A4\/A4: .*/&\n*PaperDimension Postcard\/Postcard: "283 420"/' \
    -e 's/^\*ImageableArea A4\/A4: .*/&\n*ImageableArea Postcard\/Postcard: "12 12 271 408"/' \
    -e '/^\*OpenUI \*QVSigVol/,/^\*CloseUI: \*QVSigVol/d' -e '/QVSigVol/d' \
    "$stock_ppd" > "$other_ppd"
grep -q '^\*DefaultPageSize: Postcard' "$other_ppd" && ! grep -q QVSigVol "$other_ppd" || fail "other PPD not made"

cupsd_add_queue qvtest "$stock_ppd" && lpadmin -d qvtest || fail "queue qvtest not added"
cupsd_add_queue lp "$other_ppd" || fail "queue lp not added"
[ "$(lpstat -d)" = "system default destination: qvtest" ] || fail "qvtest is not the default"

# run_direct LABEL OPTIONS PATTERN...: the filter by hand, in the
# environment set by the caller, on the sample document.
run_direct() {
    local label="$1" options="$2" out="$work/direct.prn"
    shift 2
    if ! "$filter" 7 alice "direct job" 1 "$options" "$sample" > "$out" 2> "$work/direct.err"; then
        fail "$label: filter failed: $(cat "$work/direct.err")"
        return
    fi
    expect_framed "$out" "$sample" "$label"
    expect_in "$out" "$label" "$@"
}

long_name=$(printf 'u%.0s' $(seq 1 41))
forty=$(printf 'v%.0s' $(seq 1 40))

# The default destination's PPD, fetched from the scheduler into TMPDIR and
# removed again after each job.
unset PPD
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
run_direct "default" "" \
    $'@PJL SET JOBATTR="@LOUT=NOSCALING"\n' $'<MediaSizeName>a4</MediaSizeName>' $'<Sides>OneSided</Sides>' \
    '!RENDERMODE'
run_direct "page size and duplex" "PageSize=Letter Duplex=DuplexTumble" \
    '<MediaSizeName>letter</MediaSizeName>' '<Sides>TwoSidedShortEdge</Sides>'
run_direct "standard IPP names" "media=Legal sides=two-sided-long-edge" \
    '<MediaSizeName>legal</MediaSizeName>' '<Sides>TwoSidedLongEdge</Sides>'
run_direct "choice matched by the PPD ignoring case" "ColorModel=gray" \
    $'@PJL SET RENDERMODE=GRAYSCALE\n' '<ColorEffectsType>MonochromeGrayscale</ColorEffectsType>'
run_direct "choice the PPD lacks" "PageSize=Tabloid QVStaple=Sideways" \
    '<MediaSizeName>a4</MediaSizeName>' $'@PJL SET OUTBIN=MAINTRAY\n'
run_direct "centre-stapled booklet" \
    "QVLayout=Booklet QVSigNature=RightSigCenterStaple QVStaple=UpperLeftSinglePort QVSigVol=12Sheets" \
    '<SheetsPerSubset>12</SheetsPerSubset>' $'\t\t\t<Finishing>BookletMaker</Finishing>\n\t\t\t<Finishing>BindRightPortrait</Finishing>\n' \
    '!StapleTopLeft' '!OUTBIN' '!@LOUT'
run_direct "secure job" "QVJobType=Secure QVHoldKey=E+*Bj QVUserName=bob" \
    $'@PJL SET HOLD=STORE\n@PJL SET HOLDTYPE=PRIVATE\n@PJL SET HOLDKEY="page"\n@PJL SET USERNAME="bob"\n'
run_direct "40-character user name" "QVJobType=Sample QVUserName=$forty" \
    $'@PJL SET HOLD=PROOF\n@PJL SET USERNAME="'"$forty"$'"\n' '<SheetCollate>Collated</SheetCollate>'
run_direct "user name too long" "QVJobType=Sample QVUserName=$long_name" \
    $'@PJL SET USERNAME="alice"\n'
run_direct "2-up turned and not" "QVLayout=2up QVPunch=Top QVNumPunchHoles=3Holes" \
    '<Finishing>Punch3HoleLeft</Finishing>' '<NumberUp>2</NumberUp>'
run_direct "2-up with nolandscape" "nolandscape QVLayout=2up QVPunch=Top QVNumPunchHoles=3Holes" \
    '<Finishing>Punch3HoleTop</Finishing>'
[ -z "$(ls -A "$TMPDIR")" ] || fail "fetched PPD copies left behind: $(ls "$TMPDIR")"

# The PPD the scheduler names for the job's own queue; it is never removed.
export PPD="$other_ppd"
run_direct "other PPD defaults" "" \
    $'@PJL SET RENDERMODE=GRAYSCALE\n' '<Sides>TwoSidedLongEdge</Sides>' '<MediaSizeName>a4</MediaSizeName>'
run_direct "job option for an option the PPD lacks" "QVLayout=Booklet QVSigVol=12Sheets" \
    '<SheetsPerSubset>12</SheetsPerSubset>'
run_direct "job option in the wrong case" "QVLayout=Booklet QVSigVol=12sheets" \
    '<SheetsPerSubset>0</SheetsPerSubset>'
run_direct "job option over a PPD default" "Duplex=None ColorModel=RGB" \
    '<Sides>OneSided</Sides>' '!RENDERMODE'
[ -f "$other_ppd" ] || fail "the queue's own PPD was removed"
export PPD="$work/missing.ppd"
run_direct "PPD that does not open" "Duplex=DuplexTumble" '<Sides>OneSided</Sides>'
unset PPD
CUPS_SERVER="$work/no-scheduler.sock" run_direct "no scheduler to ask for a PPD" "Duplex=DuplexTumble" \
    '<Sides>OneSided</Sides>'
unset TMPDIR

# Queues whose administrator set what is fitted. The filter reads the PPD the
# scheduler keeps for each queue; what the units rule out falls back, with a
# warning that names the option and the missing unit.
add_fitted_queue() {  # add_fitted_queue NAME LPADMIN_OPTION...
    local name="$1"
    shift
    cupsd_add_queue "$name" "$stock_ppd" && lpadmin -p "$name" "$@" || fail "queue $name not set up"
}
add_fitted_queue fitted
add_fitted_queue nofinisher -o QVFinisher=None
add_fitted_queue stapler -o QVFinisher=Stapler
add_fitted_queue nopunch -o QVHolePunchUnit=None
add_fitted_queue punch23 -o QVHolePunchUnit=2-3Holes
add_fitted_queue punch24 -o QVHolePunchUnit=2-4Holes
add_fitted_queue notrays -o QVTray3=False -o QVTray4=False
add_fitted_queue nostacker -o QVOffsetStacker=False

everything="QVStaple=BottomLeftSinglePort QVPunch=Left QVNumPunchHoles=4Holes QVLayout=Booklet \
QVSigNature=RightSigFold InputSlot=Tray4 QVIntCoverSheet=3rdTray QVIntBackCoverSheet=4thTray Jog=EndOfSet"

# run_fitted QUEUE OPTIONS WARNINGS PATTERN...: the filter with the queue's
# PPD; WARNINGS is the exact text it must write to standard error.
run_fitted() {
    local queue="$1" options="$2" warnings="$3" out="$work/fitted.prn"
    shift 3
    if ! PPD="$CUPSD_ROOT/conf/ppd/$queue.ppd" "$filter" 9 alice "fitted" 1 "$options" "$sample" \
            > "$out" 2> "$work/fitted.err"; then
        fail "$queue: filter failed: $(cat "$work/fitted.err")"
        return
    fi
    # Every job ends with its page count for the scheduler.
    grep -q '^PAGE: 1 [0-9]*$' "$work/fitted.err" || fail "$queue: no page count"
    [ "$(grep -v '^PAGE: ' "$work/fitted.err")" = "$warnings" ] ||
        fail "$queue: messages $(printf %q "$(cat "$work/fitted.err")"), not $(printf %q "$warnings")"
    expect_framed "$out" "$sample" "$queue"
    expect_in "$out" "$queue" "$@"
}

PPD="$stock_ppd" "$filter" 9 alice "fitted" 1 "$everything" "$sample" > "$work/stock.prn" 2>/dev/null
run_fitted fitted "$everything" ""
cmp -s <(stream_head "$work/fitted.prn") <(stream_head "$work/stock.prn") || fail "fitted queue changed the job"
run_fitted nofinisher "$everything" \
"WARNING: QVStaple=BottomLeftSinglePort not applied: no stapler is installed; this job prints with QVStaple=None
WARNING: QVSigNature=RightSigFold not applied: no booklet unit is installed; this job prints with QVSigNature=RightSig" \
    $'\t\t<Finishings>\n\t\t\t<Finishing>Punch4HoleLeft</Finishing>\n\t\t\t<Finishing>BindRightPortrait</Finishing>\n\t\t</Finishings>\n'
run_fitted stapler "$everything" \
    "WARNING: QVSigNature=RightSigFold not applied: no booklet unit is installed; this job prints with QVSigNature=RightSig" \
    $'<Finishing>StapleBottomLeft</Finishing>\n\t\t\t<Finishing>Punch4HoleLeft</Finishing>\n\t\t\t<Finishing>BindRightPortrait</Finishing>\n'
run_fitted stapler "QVLayout=Booklet QVSigNature=LeftSigCenterStaple QVStaple=UpperLeftSinglePort" \
    "WARNING: QVSigNature=LeftSigCenterStaple not applied: no booklet unit is installed; this job prints with QVSigNature=LeftSig" \
    $'<Finishing>StapleTopLeft</Finishing>\n\t\t\t<Finishing>BindLeftPortrait</Finishing>\n'
run_fitted nopunch "$everything" \
    "WARNING: QVPunch=Left not applied: no punch unit is installed; this job prints with QVPunch=None" \
    '!Punch' '<Finishing>BookletFold</Finishing>'
run_fitted punch23 "$everything" \
    "WARNING: QVNumPunchHoles=4Holes not applied: the punch unit cannot punch that many holes; this job prints with QVNumPunchHoles=2Holes" \
    '<Finishing>Punch2HoleLeft</Finishing>'
run_fitted punch24 "QVPunch=Top QVNumPunchHoles=4Holes" "" '<Finishing>Punch4HoleTop</Finishing>'
run_fitted punch24 "QVPunch=None QVNumPunchHoles=3Holes" \
    "WARNING: QVNumPunchHoles=3Holes not applied: this job is not punched (QVPunch)" '!Finishing'
run_fitted notrays "$everything" \
"WARNING: InputSlot=Tray4 not applied: Tray 4 is not installed; this job prints with InputSlot=Auto
WARNING: QVIntCoverSheet=3rdTray not applied: Tray 3 is not installed; this job prints with QVIntCoverSheet=None
WARNING: QVIntBackCoverSheet=4thTray not applied: Tray 4 is not installed; this job prints with QVIntBackCoverSheet=None" \
    '<MediaLocation>AutoSelect</MediaLocation>' '!CoverFront' '!CoverBack'
run_fitted notrays "InputSlot=Tray2 QVIntCoverSheet=MSI" "" \
    '<MediaLocation>Tray2</MediaLocation>' '<MediaLocation>ManualTray</MediaLocation>'
run_fitted nostacker "$everything" \
    "WARNING: Jog=EndOfSet not applied: no offset stacker is installed; this job prints with Jog=None" \
    '!JobOffset' '<Finishing>BookletFold</Finishing>'
# A job cannot claim a unit that the queue says is missing.
run_fitted nofinisher "QVFinisher=Stapler QVStaple=UpperLeftSinglePort" \
    "WARNING: QVStaple=UpperLeftSinglePort not applied: no stapler is installed; this job prints with QVStaple=None" \
    $'@PJL SET OUTBIN=MAINTRAY\n'

# Jobs through the scheduler.
print_and_check() {
    local label="$1" queue="$2" out
    shift 2
    local lp_args=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do lp_args+=("$1"); shift; done
    shift
    if ! out=$(cupsd_print "$queue" "${lp_args[@]}" "$sample"); then
        fail "$label: no job stream"
        return
    fi
    expect_framed "$out" "$sample" "$label"
    expect_in "$out" "$label" "$@"
}

print_and_check "lp title, copies, ranges" qvtest -t "Quarterly report" -n 3 -P 1-3 -- \
    $'@PJL SET JOBNAME="Quarterly report"\n' '<Copies>3</Copies>' \
    $'<PageRanges>\n\t\t\t<PageRange>\n\t\t\t\t<Lowerbound>1</Lowerbound>\n\t\t\t\t<Upperbound>3</Upperbound>\n'
print_and_check "lp 2-up staple" qvtest -o QVLayout=2up -o QVStaple=UpperLeftSinglePort -- \
    '<Finishing>StapleBottomLeft</Finishing>' '<NumberUp>2</NumberUp>' '!OUTBIN'
print_and_check "lp 2-up staple nolandscape" qvtest -o nolandscape -o QVLayout=2up -o QVStaple=UpperLeftSinglePort -- \
    '<Finishing>StapleTopLeft</Finishing>'
print_and_check "lp secure job" qvtest -o QVJobType=Secure -o 'QVHoldKey=ExoZ1F8' -o QVUserName=carol -- \
    $'@PJL SET HOLD=STORE\n@PJL SET HOLDTYPE=PRIVATE\n@PJL SET HOLDKEY="print"\n@PJL SET USERNAME="carol"\n'
print_and_check "lp collate" qvtest -o Collate=True -o Jog=EndOfSet -- \
    '<SheetCollate>Collated</SheetCollate>' '<JobOffset>OffsetSet</JobOffset>'
print_and_check "finishings on a queue without a finisher" nofinisher -o finishings=20 -- \
    '!Staple' $'@PJL SET OUTBIN=MAINTRAY\n'
cupsd_wait_for grep -q '^W .*QVStaple=UpperLeftSinglePort not applied: no stapler is installed' "$CUPSD_ROOT/log/error_log" ||
    fail "no warning in the job log"
print_and_check "queue named lp follows its own PPD" lp -- \
    $'@PJL SET RENDERMODE=GRAYSCALE\n' '<Sides>TwoSidedLongEdge</Sides>'

# The paper type an administrator sets for a queue, in the PPD (as the web
# interface sets it) or as a stored default of our own option; a job's
# paper type goes over either.
cupsd_add_queue recycled "$stock_ppd" && lpadmin -p recycled -o MediaType=Recycled || fail "queue recycled not set up"
cupsd_add_queue thick "$stock_ppd" && lpadmin -p thick -o QVMediaType-default=ThickPaper || fail "queue thick not set up"
print_and_check "queue default paper type" recycled -- '<MediaKey>Recycled</MediaKey>'
print_and_check "media-type over the queue default" recycled -o media-type=stationery-heavyweight -- \
    '<MediaKey>Thick1</MediaKey>'
print_and_check "own option over the queue default" recycled -o QVMediaType=Stationary -- \
    '<MediaType>stationery</MediaType>'
print_and_check "stored default of our own option" thick -- '<MediaKey>Thick1</MediaKey>'
queue_options=$(CUPS_SERVER=127.0.0.1:$port lpoptions -p recycled -l)
grep -q '^MediaType/Paper Type: Default Plain StationeryBack \*Recycled StationeryHeavyweight$' <<<"$queue_options" ||
    fail "lpoptions: $(grep -i paper <<<"$queue_options")"
[ "$(grep -ci 'paper type' <<<"$queue_options")" = 1 ] || fail "lpoptions lists more than one paper type"

scheduler_test_end "private scheduler"
