#!/bin/bash
# The filter's end-to-end cases under valgrind memcheck: no error, no leak.
# Usage: valgrind_test.sh FILTER SOURCE_DIR
set -u
filter="$1"
source_dir="$2"
command -v valgrind >/dev/null || { echo "SKIP: valgrind is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PPD="$source_dir/ppd/qvpdf.ppd"
sample="$source_dir/samples/sample.pdf"
head -c 600000 /dev/urandom > "$work/big.bin"
failures=0

check() {  # check LABEL EXPECTED_STATUS ARGS... [< input via STDIN_FILE]
    local label="$1" expected="$2" status
    shift 2
    valgrind --quiet --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect,possible \
        --errors-for-leak-kinds=definite,indirect,possible --track-fds=no \
        --suppressions="$source_dir/tests/process/valgrind.supp" \
        "$filter" "$@" < "${STDIN_FILE:-/dev/null}" > "$work/out" 2> "$work/err"
    status=$?
    if [ "$status" -ne "$expected" ]; then
        echo "FAIL: $label: status $status, expected $expected" >&2
        cat "$work/err" >&2
        failures=$((failures + 1))
    fi
}

check "document by path" 0 7 alice report 1 "" "$sample"
STDIN_FILE="$work/big.bin" check "document on standard input" 0 7 alice report 1 ""
check "all options" 0 7 alice "a title that is longer than forty-three bytes, cut" 12 \
    "media=Letter sides=two-sided-long-edge QVLayout=Booklet QVSigNature=LeftSigFold QVStaple=LeftDoublePort QVPunch=Left QVIntCoverSheet=MSI QVIntBackCoverSheet=Auto Jog=EndOfSet page-ranges=1-3,5,7- QVJobType=Secure QVHoldKey=ExoZ1F8 QVUserName=alice" \
    "$sample"
check "rejected page range" 0 7 alice report 1 "page-ranges=3,1" "$sample"
check "undecodable hold key" 0 7 alice report 1 "QVJobType=Secure QVHoldKey=Ex~" "$sample"
check "missing document" 254 7 alice report 1 "" "$work/missing.pdf"
check "too few arguments" 1 7 alice report 1
PPD= CUPS_SERVER="$work/no-scheduler.sock" check "no scheduler to ask" 0 7 alice report 1 "Duplex=DuplexTumble" "$sample"

[ "$failures" -eq 0 ] || exit 1
echo "valgrind: all cases clean"
