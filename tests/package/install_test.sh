#!/bin/bash
# Installs the build into a staging folder and uses it as a private
# scheduler's ServerBin and DataDir: lpinfo -m lists our PPD, lpadmin -m makes
# a queue from it, and a PDF and a plain-text file print through lp.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -u
build_dir="$1"
source_dir="$2"
. "$source_dir/scripts/private-cupsd.sh"
. "$source_dir/tests/lib/job_stream.sh"

cupsd_require_root
if [ ! -x /usr/lib/cups/filter/texttopdf ]; then
    echo "SKIP: the stock CUPS filters (cups-filters) are not installed"
    exit 77
fi

stage=$(mktemp -d /tmp/qvpdf-stage-XXXXXX)
chmod 0755 "$stage"
trap 'cupsd_stop; rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build_dir" --prefix /usr > "$stage.log" || { cat "$stage.log"; exit 1; }
rm -f "$stage.log"

filter="$stage/usr/lib/cups/filter/qvpdf"
ppd="$stage/usr/share/cups/model/qvpdf/qvpdf.ppd"
[ -f "$filter" ] || fail "filter not installed at /usr/lib/cups/filter/qvpdf"
[ "$(stat -c '%a %U' "$filter")" = "755 root" ] || fail "filter is $(stat -c '%a %U' "$filter"), not 755 root"
backend="$stage/usr/lib/cups/backend/qvpdf"
[ "$(stat -c '%a %U' "$backend" 2>&1)" = "700 root" ] ||
    fail "backend is $(stat -c '%a %U' "$backend" 2>&1), not 700 root at /usr/lib/cups/backend/qvpdf"
counter="$stage/usr/lib/cups/filter/qvpdf-raw-count"
[ "$(stat -c '%a %U' "$counter" 2>&1)" = "755 root" ] ||
    fail "the backend's counter is $(stat -c '%a %U' "$counter" 2>&1), not 755 root at /usr/lib/cups/filter/qvpdf-raw-count"
[ -f "$ppd" ] || fail "PPD not installed under /usr/share/cups/model"
[ -f "$stage/usr/share/man/man8/qvpdf.8.gz" ] || fail "man page not installed in section 8"
[ "$FAILURES" -eq 0 ] || exit 1

# The stock filters beside ours, so that text is converted to PDF first.
for stock in /usr/lib/cups/filter/*; do
    [ -e "$stage/usr/lib/cups/filter/$(basename "$stock")" ] || ln -s "$stock" "$stage/usr/lib/cups/filter/"
done
CUPSD_SERVERBIN="$stage/usr/lib/cups" CUPSD_DATADIR="$stage/usr/share/cups" CUPSD_MIME_FROM=/usr/share/cups/mime \
    cupsd_start || exit 1
trap 'cupsd_stop; rm -rf "$stage"' EXIT

model=$(lpinfo -m 2>/dev/null | awk '$1 ~ /qvpdf\.ppd$/ {print $1; exit}')
[ "$model" = "qvpdf/qvpdf.ppd" ] || fail "lpinfo -m does not list qvpdf/qvpdf.ppd (got '$model')"
lpadmin -p office -E -v "capture:$CUPSD_ROOT/out" -m "$model" 2>/dev/null || fail "lpadmin -m $model failed"

sample="$source_dir/samples/sample.pdf"
if out=$(cupsd_print office -o QVStaple=LeftDoublePort "$sample"); then
    expect_framed "$out" "$sample" "PDF through the installed filter"
    expect_in "$out" "PDF" '<Finishing>StapleDualLeft</Finishing>'
else
    fail "PDF job wrote no job stream"
fi

text="$CUPSD_ROOT/letter.txt"
printf 'Dear reader,\nthis page was plain text.\n' > "$text"
chmod 0644 "$text"
if out=$(cupsd_print office -o Duplex=DuplexNoTumble "$text"); then
    [ "$(head -c 30 "$out")" = $'\033%-12345X@PJL JOB MODE=PRINTER' ] || fail "text job: no PJL header"
    expect_in "$out" "text" '<Sides>TwoSidedLongEdge</Sides>'
    head_bytes=$(stream_head "$out" | wc -c)
    [ "$(tail -c +$((head_bytes + 1)) "$out" | head -c 5)" = "%PDF-" ] || fail "text job: no PDF after the ticket"
    tail -c 18 "$out" | cmp -s - <(printf '\033%%-12345X@PJL EOJ\n') || fail "text job: no trailer"
else
    fail "text job wrote no job stream"
fi

if [ "$FAILURES" -ne 0 ]; then
    cupsd_log_tail
    echo "$FAILURES check(s) failed"
    exit 1
fi
echo "install: all checks passed"
