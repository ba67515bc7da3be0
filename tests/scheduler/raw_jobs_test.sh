#!/bin/bash
# Raw jobs through the package's backend (qvpdf:/socket://...), on a
# private scheduler for each value of the server's QVPDF_RAW: jobs sent with
# "lp -o raw" and documents of a type the queue has no filter for
# (application/octet-stream, what the scheduler makes of
# bytes it does not recognise) reach the backend unconverted. allow sends them
# with a warning; refuse sends nothing and ends the job without stopping the
# queue; count charges a raw PDF its pages times the copies (page log,
# job-impressions-completed, job-media-sheets-completed) and sends it
# unchanged, and refuses any other language. The stand-in printer records
# what it gets.
# Usage: raw_jobs_test.sh FILTER SOURCE_DIR BACKEND COUNTER
. "$2/tests/lib/scheduler_test.sh"
backend="$3"
counter="$4"

cupsd_require_ipptool

printer="$work/printer"
mkdir "$printer"
# The printer reads every job at once.
for n in $(seq 1 80); do touch "$printer/go-$n"; done
stand_in_printer_start "$printer"

cp "$counter" "$work/filters/qvpdf-raw-count"
# Documents that go to the printer unconverted, as a stock server has them.
mkdir "$work/mime"
cp /usr/share/cups/mime/mime.types "$work/mime/"
printf 'application/octet-stream\tapplication/vnd.cups-raw\t0\t-\n' > "$work/mime/raw.convs"
# Banner sheets as a print server makes them, when cups-filters is there.
banners=""
if [ -x /usr/lib/cups/filter/bannertopdf ]; then
    banners=Yes
    cp /usr/lib/cups/filter/bannertopdf "$work/filters/"
    cp /usr/share/cups/mime/*.types "$work/mime/"
    echo 'application/vnd.cups-pdf-banner application/pdf 32 bannertopdf' > "$work/mime/banner.convs"
fi

pages_pdf "$sample" 5 "$work/pages5.pdf" || fail "no 5-page document"
pages_pdf "$sample" 1 "$work/page1.pdf" || fail "no 1-page document"
# A printer-language job, which the scheduler types application/vnd.cups-raw.
printf '\033%%-12345X@PJL JOB\n@PJL ENTER LANGUAGE=PCL\n\033E page one \014 page two \014\033E\033%%-12345X' > "$work/job.pcl"
head -c 4000 /dev/urandom > "$work/noise.bin"
printf '%%!PS-Adobe-3.0\nshowpage\n' > "$work/page.ps"
# A PDF with a job of another language after it: the printer would print both.
{ cat "$work/pages5.pdf"; printf '\033%%-12345X@PJL ENTER LANGUAGE=POSTSCRIPT\nshowpage\n'; } > "$work/smuggled.pdf"

connections=0
port=""
# start_scheduler SETTING: a new private scheduler whose QVPDF_RAW is
# SETTING (unset when empty), with the queue raw on the package's backend.
start_scheduler() {
    cupsd_stop
    port=$(cupsd_free_port)
    local files_conf=""
    [ -n "$1" ] && files_conf="SetEnv QVPDF_RAW $1"
    CUPSD_FILES_CONF="$files_conf" CUPSD_BANNERS=$banners CUPSD_BACKENDS=socket CUPSD_PORT=$port CUPSD_JOB_HISTORY=Yes \
        CUPSD_MIME_FROM="$work/mime" scheduler_test_start "$work/filters"
    trap stop_all EXIT
    install -m 0700 -o root -g root "$backend" "$CUPSD_ROOT/serverbin/backend/qvpdf"
    # What a raw job of several documents goes through, as on a stock server.
    ln -s /usr/lib/cups/filter/gziptoany "$CUPSD_ROOT/serverbin/filter/"
    lpadmin -p raw -v "qvpdf:/$printer_uri" -P "$ppd" -E || { fail "queue not added"; exit 1; }
}

# job_ends ID: waits until the job has left the queue, completed or not.
job_ends() { cupsd_wait_for sh -c "! lpstat -o raw 2>/dev/null | grep -q '^raw-$1 '"; }

# job_attribute ID NAME: the job's attribute NAME as root reads it.
job_attribute() {
    local output
    write_job_attributes_test "$work/attribute.test" "$1" root "$2"
    output=$(ipptool_run "job $1's $2" "ipp://127.0.0.1:$port/printers/raw" "$work/attribute.test") || return 1
    sed -n "s/^ *$2 ([a-z]*) = //p" <<<"$output"
}

# job_log ID LEVEL TEXT: the job's lines in the log hold TEXT (a fixed
# string) at LEVEL (W, E, D): the scheduler logs "WARNING: TEXT" as "W ...
# [Job ID] TEXT".
job_log() { grep "^$2 .*\[Job $1\] " "$CUPSD_ROOT/log/error_log" | grep -qF -- "$3"; }

# sent LABEL ID EXPECTED_FILE COPIES: the job completed and the printer got
# COPIES copies of EXPECTED_FILE, byte for byte, on one connection.
sent() {
    local label="$1" id="$2" expected="$3" copies="$4"
    job_ends "$id" && [ "$(job_attribute "$id" job-state)" = completed ] ||
        { fail "$label: job $id did not complete: $(lpstat -l -p raw)"; return; }
    connections=$((connections + 1))
    cupsd_wait_for test -e "$printer/job-$connections" || { fail "$label: the printer got no job"; return; }
    for _ in $(seq 1 "$copies"); do cat "$expected"; done > "$work/expected"
    cmp -s "$work/expected" "$printer/job-$connections" ||
        fail "$label: the printer did not get $copies unchanged copies ($(stat -c %s "$printer/job-$connections") bytes)"
}

# refused LABEL ID PATTERN [STATE]: the job ended without completing,
# saying PATTERN (unless empty), the printer got nothing, and the queue
# still takes jobs; the job is STATE (canceled unless given).
refused() {
    local label="$1" id="$2" expected_state="${4:-canceled}"
    job_ends "$id" || { fail "$label: job $id did not end"; return; }
    [ -z "$3" ] || job_log "$id" E "$3" || fail "$label: the job log does not say: $3: $(grep "^[EW] .*\[Job $id\] " "$CUPSD_ROOT/log/error_log")"
    [ ! -e "$printer/connected-$((connections + 1))" ] || fail "$label: the printer was reached"
    lpstat -p raw | grep -q disabled && fail "$label: the queue was stopped"
    state=$(job_attribute "$id" job-state)
    [ "$state" = "$expected_state" ] || fail "$label: job $id is $state, not $expected_state"
}

# charged LABEL ID PAGES: the page log, job-impressions-completed and
# job-media-sheets-completed say PAGES.
charged() {
    local label="$1" id="$2" logged attribute value
    logged=$(cupsd_logged_total "$id") || { fail "$label: job $id has no line in the page log"; return; }
    [ "$logged" = "$3" ] || fail "$label: page_log says total '$logged', expected $3"
    for attribute in job-impressions-completed job-media-sheets-completed; do
        value=$(job_attribute "$id" "$attribute")
        [ "$value" = "$3" ] || fail "$label: $attribute is '$value', expected $3"
    done
}

# filtered LABEL ID PAGES: a PDF job that the filter converted went out as
# ever, charged by the filter, without a word from the gate.
filtered() {
    job_ends "$2" && [ "$(job_attribute "$2" job-state)" = completed ] || fail "$1: job $2 did not complete"
    connections=$((connections + 1))
    cupsd_wait_for test -s "$printer/job-$connections" || fail "$1: the printer got no job"
    grep -F "[Job $2] " "$CUPSD_ROOT/log/error_log" | grep -qF "raw job" && fail "$1: taken for a raw job"
    charged "$1" "$2" "$3"
}

# streams_sent LABEL ID EXPECTED_FILE: the printer got the filter's
# streams of EXPECTED_FILE (what a job of the filter's documents alone sent),
# byte for byte, and nothing of the raw document after them. EXPECTED_FILE
# "banner": one stream, whole (a banner names its job).
streams_sent() {
    local got
    connections=$((connections + 1))
    cupsd_wait_for test -e "$printer/job-$connections" || { fail "$1: the printer got no job"; return; }
    got="$printer/job-$connections"
    grep -qaF "page one" "$got" && fail "$1: the raw document reached the printer"
    if [ "$3" = banner ]; then
        [ "$(grep -ac '@PJL JOB MODE=PRINTER' "$got")" = 1 ] && [ "$(tail -c 18 "$got")" = $'\e%-12345X@PJL EOJ' ] ||
            fail "$1: the printer did not get the banner's stream alone"
        return
    fi
    cmp -s "$3" "$got" ||
        fail "$1: the printer did not get the filter's streams alone ($(stat -c %s "$printer/job-$connections") bytes, $(stat -c %s "$3") expected)"
}

# cut_off LABEL ID SETTING EXPECTED_FILE: a job whose raw document came
# after the filter's: the printer got the filter's streams and nothing more
# (streams_sent), the job ended canceled, saying why, and the queue goes on.
cut_off() {
    local label="$1" id="$2" state
    job_ends "$id" || { fail "$label: job $id did not end"; return; }
    streams_sent "$label" "$id" "$4"
    job_log "$id" E "job $id: the job holds data that no filter converted after the streams of the filter" &&
        job_log "$id" E "(QVPDF_RAW=$3)" ||
        fail "$label: the job log does not say why the job was cut off: $(grep "^[EW] .*\[Job $id\] " "$CUPSD_ROOT/log/error_log")"
    lpstat -p raw | grep -q disabled && fail "$label: the queue was stopped"
    state=$(job_attribute "$id" job-state)
    [ "$state" = canceled ] || fail "$label: job $id is $state, not canceled"
}

# whole LABEL ID EXPECTED_FILE PAGES: a job of the filter's documents alone
# completed, the printer got EXPECTED_FILE byte for byte (what the same job
# sent under allow), and the filter's charge stands.
whole() {
    filtered "$1" "$2" "$4"
    cmp -s "$3" "$printer/job-$connections" || fail "$1: the printer did not get the job stream unchanged"
}

submit() { cupsd_submit raw "$@"; }

# ipp_create_job LABEL TYPE1 FILE1 TYPE2 FILE2: a job of an IPP client's
# Create-Job and two Send-Document; echoes its id.
ipp_create_job() {
    cat > "$work/create.test" <<'TEST'
{
  OPERATION Create-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name root
  ATTR name job-name pages5.pdf
  STATUS successful-ok
  DISPLAY job-id
}
TEST
    local n last
    for n in 1 2; do
        last=false
        [ "$n" = 2 ] && last=true
        cat >> "$work/create.test" <<TEST
{
  OPERATION Send-Document
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri \$uri
  ATTR integer job-id \$job-id
  ATTR name requesting-user-name root
  ATTR mimeMediaType document-format \$type$n
  ATTR boolean last-document $last
  FILE \$file$n
  STATUS successful-ok
}
TEST
    done
    ipp_job "$1" -d type1="$2" -d file1="$3" -d type2="$4" -d file2="$5" \
        "ipp://127.0.0.1:$port/printers/raw" "$work/create.test"
}

# Unset: allow. Sent as it is, with the warning that names the setting that
# counts it; a PDF job that the filter converts passes without one.
start_scheduler ""
if id=$(submit -o raw -n 3 "$work/pages5.pdf"); then
    sent "allow, -o raw" "$id" "$work/pages5.pdf" 3
    job_log "$id" W "job $id: a raw job (one no filter converted) is sent as it is and not counted" &&
        job_log "$id" W "QVPDF_RAW=count counts it" || fail "allow: no warning that the raw job was not counted"
    # What the socket backend charges: 1 page a copy, whatever the pages.
    charged "allow, -o raw" "$id" 3
fi
if id=$(submit -n 2 "$work/noise.bin"); then
    sent "allow, no filter" "$id" "$work/noise.bin" 2
    job_log "$id" W "QVPDF_RAW=count counts it" || fail "allow, no filter: no warning"
fi
if id=$(submit -n 2 "$work/pages5.pdf"); then
    filtered "allow, filtered" "$id" 10
    cp "$printer/job-$connections" "$work/filtered-2.stream"
fi
if id=$(submit "$work/pages5.pdf"); then
    filtered "allow, filtered once" "$id" 5
    cp "$printer/job-$connections" "$work/filtered-1.stream"
fi
if id=$(submit "$work/pages5.pdf" "$work/page1.pdf"); then
    filtered "allow, two filtered documents" "$id" 6
    cp "$printer/job-$connections" "$work/filtered-two.stream"
fi
# What the gate lets pass under allow: the raw document after the filter's.
if id=$(submit -n 2 "$work/pages5.pdf" "$work/job.pcl"); then
    filtered "allow, a raw document after a filtered one" "$id" 10
    grep -qaF "page one" "$printer/job-$connections" || fail "allow: the raw document was not sent"
fi
# A raw job that asks to be held carries no hold to the printer, which
# would print it openly: refused under every setting (allow here).
for hold in "QVPin=Custom.31415926" "job-password=27182818" "QVJobType=Secure QVHoldKey=D/XN0" "QVJobType=Sample"; do
    options=()
    for option in $hold; do options+=(-o "$option"); done
    if id=$(submit -o raw "${options[@]}" "$work/pages5.pdf"); then
        refused "allow, -o raw $hold" "$id" "job $id: a raw job (one no filter converted) that asks to be held"
        grep -F "[Job $id] " "$CUPSD_ROOT/log/error_log" | grep -v "argv\[5\]" | grep -qE "31415926|27182818|D/XN0" &&
            fail "allow, -o raw $hold: the job log shows the secret"
    fi
done

# refuse: nothing reaches the printer, whatever the type; the queue goes on.
start_scheduler refuse
if id=$(submit -o raw -n 3 "$work/pages5.pdf"); then
    refused "refuse, -o raw" "$id" "job $id: a raw job (one no filter converted) is not sent (QVPDF_RAW=refuse)"
fi
if id=$(submit -n 2 "$work/noise.bin"); then
    refused "refuse, no filter" "$id" "(QVPDF_RAW=refuse)"
fi
# Files that no filter converts: the scheduler runs the backend once for
# each, and a job whose first run refused ends aborted ("Canceling
# multi-file job due to backend failure"); the scheduler may end it before
# it has logged what the backend said, so the log is not checked.
if id=$(submit "$work/noise.bin" "$work/noise.bin"); then
    refused "refuse, two files without a filter" "$id" "" aborted
fi
if id=$(submit "$work/pages5.pdf"); then
    whole "refuse, filtered" "$id" "$work/filtered-1.stream" 5
fi
if id=$(submit "$work/pages5.pdf" "$work/page1.pdf"); then
    whole "refuse, two filtered documents" "$id" "$work/filtered-two.stream" 6
fi
# A raw document after a filtered one comes into the backend the scheduler
# started for the first: the filter's streams go out, nothing after them.
if id=$(submit -n 2 "$work/pages5.pdf" "$work/job.pcl"); then
    cut_off "refuse, a raw document after a filtered one" "$id" refuse "$work/filtered-2.stream"
fi
# A start banner goes through the filter: the raw document comes after it.
if [ -n "$banners" ] && id=$(submit -o raw -o job-sheets=standard,none "$work/job.pcl"); then
    cut_off "refuse, a raw document after a banner" "$id" refuse banner
fi

# count: a raw PDF is charged its pages times the copies, once, and sent
# unchanged. Any other language is refused (a type without a filter too),
# and so are a PDF with a job of another language behind it and a job of
# several documents.
start_scheduler count
if id=$(submit -o raw -n 3 "$work/pages5.pdf"); then
    sent "count, -o raw" "$id" "$work/pages5.pdf" 3
    charged "count, -o raw" "$id" 15
    # Both readers counted it, the renderer too, as the scheduler's user.
    job_log "$id" D "the renderer (gs)" && fail "count, -o raw: the renderer did not count alone: $(grep -F \
        "[Job $id] the renderer" "$CUPSD_ROOT/log/error_log")"
    grep -q "^W .*\[Job $id\] " "$CUPSD_ROOT/log/error_log" && fail "count, -o raw: warnings: $(grep \
        "^W .*\[Job $id\] " "$CUPSD_ROOT/log/error_log")"
fi
if id=$(submit -n 2 "$work/pages5.pdf"); then
    whole "count, filtered" "$id" "$work/filtered-2.stream" 10
fi
if id=$(submit "$work/pages5.pdf" "$work/page1.pdf"); then
    whole "count, two filtered documents" "$id" "$work/filtered-two.stream" 6
fi
if id=$(submit -n 2 "$work/pages5.pdf" "$work/job.pcl"); then
    cut_off "count, a raw document after a filtered one" "$id" count "$work/filtered-2.stream"
fi
# An IPP client's raw PDF after a filtered one: only the filter's pages are
# charged, and only they are sent.
if id=$(ipp_create_job "count, Create-Job" application/pdf "$work/pages5.pdf" application/vnd.cups-raw \
        "$work/page1.pdf"); then
    cut_off "count, Create-Job with a raw document" "$id" count "$work/filtered-1.stream"
    charged "count, Create-Job with a raw document" "$id" 5
fi
if id=$(submit -o raw "$work/page.ps"); then
    refused "count, PostScript" "$id" "job $id: a raw job is sent only as a PDF that can be counted (QVPDF_RAW=count)"
fi
if id=$(submit -n 2 "$work/noise.bin"); then
    refused "count, no filter, noise" "$id" "(QVPDF_RAW=count)"
fi
# Several documents reach the backend joined into one stream.
if id=$(submit -o raw -n 2 "$work/pages5.pdf" "$work/pages5.pdf"); then
    refused "count, two documents" "$id" "job $id: a raw job of several documents, or of a compressed one, cannot be counted (QVPDF_RAW=count)"
fi
if id=$(submit -o raw "$work/smuggled.pdf"); then
    refused "count, a PDF and another job" "$id" "printer-language escape"
fi

# A counted job cancelled while the real backend tries to reach the printer:
# the backend and the real backend end, and nothing is left running.
closed_port=$(cupsd_free_port)
lpadmin -p unreachable -v "qvpdf:/socket://127.0.0.1:$closed_port/?snmp=false" -P "$ppd" -E ||
    fail "queue unreachable not added"
# backends_running [USER]: the queue's backend processes, the package's and
# the real one, of USER if given, that have not ended (zombies have).
backends_running() {
    local pid
    for pid in $(pgrep ${1:+-u "$1"} -f "socket://127\.0\.0\.1:$closed_port/"); do
        [ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" = Z ] || echo "$pid"
    done
}
real_backend_runs() { [ -n "$(backends_running lp)" ]; }
no_backend_runs() { [ -z "$(backends_running)" ]; }
if id=$(cupsd_submit unreachable -o raw -n 2 "$work/pages5.pdf"); then
    # The socket backend, as lp, tries to connect for as long as it runs.
    cupsd_wait_for real_backend_runs || fail "cancel: the real backend never started"
    cancel "unreachable-$id" || fail "cancel: job $id not cancelled"
    cupsd_wait_for no_backend_runs || fail "cancel: backends left running: $(backends_running)"
    [ "$(job_attribute "$id" job-state)" = canceled ] || fail "cancel: job $id is not canceled"
fi

# A value that is none of the three refuses: a typing error lets no raw
# job pass uncounted.
start_scheduler cuont
if id=$(submit -o raw "$work/pages5.pdf"); then
    refused "unknown setting" "$id" "QVPDF_RAW is none of allow, refuse or count"
fi

scheduler_test_end "raw jobs"
