#!/bin/bash
# Option resolution against a private CUPS scheduler: the filter run by hand
# (with and without the PPD variable) and jobs printed through lp.
# Usage: cupsd_test.sh FILTER SOURCE_DIR
set -u
filter="$1"
source_dir="$2"
. "$source_dir/scripts/private-cupsd.sh"
. "$source_dir/tests/lib/job_stream.sh"

cupsd_require_root

filters=$(mktemp -d)
work=$(mktemp -d)
chmod 0755 "$work"
trap 'cupsd_stop; rm -rf "$filters" "$work"' EXIT
cp "$filter" "$filters/qvpdf"
cupsd_start "$filters" || exit 1
trap 'cupsd_stop; rm -rf "$filters" "$work"' EXIT

stock_ppd="$source_dir/ppd/qvpdf.ppd"
sample="$source_dir/samples/sample.pdf"

# Another printer's PPD: other defaults, a page size the filter does not
# know as its default, and no QVSigVol option.
other_ppd="$work/other.ppd"
sed -e 's/^\*DefaultDuplex: None/*DefaultDuplex: DuplexNoTumble/' \
    -e 's/^\*DefaultColorModel: RGB/*DefaultColorModel: Gray/' \
    -e 's/^\*DefaultPageSize: A4/*DefaultPageSize: Postcard/' \
    -e 's/^\*PageSize A4\/A4: .*/&\n*PageSize Postcard\/Postcard: ""/' \
    -e 's/^\*PaperDimension A4\/A4: .*/&\n*PaperDimension Postcard\/Postcard: "283 420"/' \
    -e 's/^\*ImageableArea A4\/A4: .*/&\n*ImageableArea Postcard\/Postcard: "12 12 271 408"/' \
    -e '/^\*OpenUI \*QVSigVol/,/^\*CloseUI: \*QVSigVol/d' \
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
    $'@PJL SET USERNAME=""\n'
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
unset PPD TMPDIR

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
print_and_check "queue named lp follows its own PPD" lp -- \
    $'@PJL SET RENDERMODE=GRAYSCALE\n' '<Sides>TwoSidedLongEdge</Sides>'

if [ "$FAILURES" -ne 0 ]; then
    cupsd_log_tail
    echo "$FAILURES check(s) failed"
    exit 1
fi
echo "private scheduler: all checks passed"
