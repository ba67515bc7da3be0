# A private CUPS scheduler for the tests: its own configuration, spool,
# socket and filter folder in a temporary folder, never the system's.
#
# Source this file, then call cupsd_start (below). Used by the tests and the
# benchmark.
# It sets CUPSD_ROOT and exports CUPS_SERVER; cupsd_stop (installed as an
# EXIT trap) stops the scheduler and removes the folder.

# Ends a test with the skip status when it cannot run filters as lp.
cupsd_require_root() {
    if [ "$(id -u)" != 0 ]; then
        echo "SKIP: the private scheduler runs filters as lp and needs root"
        exit 77
    fi
}

# Ends a test with the skip status when no IPP client is installed.
cupsd_require_ipptool() {
    if ! command -v ipptool >/dev/null; then
        echo "SKIP: ipptool (cups-ipp-utils) is not installed"
        exit 77
    fi
}

cupsd_log_tail() {
    [ -n "${CUPSD_ROOT:-}" ] && [ -f "$CUPSD_ROOT/log/error_log" ] && tail -n 40 "$CUPSD_ROOT/log/error_log" >&2
    return 0
}

# cupsd_wait_for COMMAND...: runs COMMAND again and again until it succeeds;
# fails when it never did. The ceiling of two minutes only turns a fault into
# a failure in place of a hang: no run on a machine however loaded comes near
# it, so no test depends on the machine's speed.
cupsd_wait_for() {
    local ceiling=$((SECONDS + 120))
    until "$@"; do
        [ "$SECONDS" -lt "$ceiling" ] || return 1
        sleep 0.05
    done
}

cupsd_up() { [ -S "$CUPS_SERVER" ] && lpstat -r >/dev/null 2>&1; }
cupsd_up_or_gone() { cupsd_up || ! kill -0 "$CUPSD_PID" 2>/dev/null; }
cupsd_written_or_gone() {  # cupsd_written_or_gone CAPTURE QUEUE ID
    [ -f "$1" ] || ! lpstat -o "$2" 2>/dev/null | grep -q "^$2-$3 "
}

# cupsd_job_ended QUEUE ID: the queue no longer prints the job, so its
# filters and backend have all ended and left what they wrote.
cupsd_job_ended() {
    ! lpstat -p "$1" 2>/dev/null | grep -q "now printing $1-$2\."
}

# A loopback port that nothing listens on.
cupsd_free_port() {
    local port
    for port in $(seq $((20000 + $$ % 20000)) 65000); do
        grep -qi ":$(printf '%04X' "$port") " /proc/net/tcp /proc/net/tcp6 2>/dev/null || { echo "$port"; return; }
    done
}

cupsd_stop() {
    if [ -n "${CUPSD_PID:-}" ]; then
        kill "$CUPSD_PID" 2>/dev/null
        wait "$CUPSD_PID" 2>/dev/null
        CUPSD_PID=
    fi
    if [ -n "${CUPSD_ROOT:-}" ] && [ -d "$CUPSD_ROOT" ]; then
        rm -rf "$CUPSD_ROOT"
    fi
    CUPSD_ROOT=
}

# cupsd_start [FILTERS_DIR]
#   FILTERS_DIR: optional; its files are installed as the scheduler's filters.
#   CUPSD_SERVERBIN, CUPSD_DATADIR: optional; folders to use as ServerBin and
#     DataDir (an installation to test); the scheduler's helpers, our capture
#     backend and the MIME database are added to them.
#   CUPSD_MIME_FROM: optional; where the MIME database comes from (default:
#     mime.types only, so that no stock conversion filter is needed).
#   CUPSD_BACKENDS: optional; stock backends to offer besides our capture
#     backend (for example "ipp", for a client queue of another scheduler).
#   CUPSD_PORT: optional; a loopback TCP port to listen on as well, so that
#     IPP clients reach the queues at ipp://127.0.0.1:PORT/printers/NAME.
#   CUPSD_JOB_HISTORY: optional; "Yes" keeps finished jobs' attributes.
#   CUPSD_FILES_CONF: optional lines for cups-files.conf (SetEnv, say).
#   CUPSD_BANNERS: optional; "Yes" installs the system's banner sheets and
#     their templates (cups-filters' bannertopdf makes them) in DataDir.
#   CUPSD_POLICY: optional lines for the default policy of cupsd.conf
#     (JobPrivateValues, say).
#   CUPSD_LOG_LEVEL: optional; the LogLevel (default debug; Debian's is warn).
#   CUPSD_CONF: optional lines for cupsd.conf (LogDebugHistory, say).
# A test killed outright (a ctest timeout sends SIGKILL) cannot run its
# EXIT trap; the next start removes what such a test left, logs that may
# hold test PINs included. Each root names the shell that owns it.
cupsd_remove_orphans() {
    local root owner
    for root in /tmp/qvpdf-cupsd-??????; do
        [ -f "$root/owner" ] || continue
        owner=$(cat "$root/owner" 2>/dev/null)
        [ -n "$owner" ] && ! kill -0 "$owner" 2>/dev/null && rm -rf "$root"
    done
}

cupsd_start() {
    local filters="${1:-}" mime_source="${CUPSD_MIME_FROM:-}"
    cupsd_remove_orphans
    CUPSD_ROOT=$(mktemp -d /tmp/qvpdf-cupsd-XXXXXX)
    echo "$$" > "$CUPSD_ROOT/owner"
    trap cupsd_stop EXIT
    # cupsd runs filters as the lp user, which must reach every folder.
    chmod 0755 "$CUPSD_ROOT"
    local serverbin="${CUPSD_SERVERBIN:-$CUPSD_ROOT/serverbin}"
    local datadir="${CUPSD_DATADIR:-$CUPSD_ROOT/data}"
    mkdir -p "$CUPSD_ROOT"/{conf/ppd,cache,state,spool/tmp,log,out} \
             "$serverbin"/{filter,backend,daemon} "$datadir"/{banners,mime}
    chmod 1777 "$CUPSD_ROOT/out"
    # The count budget's lock file, in a folder of the scheduler's user as
    # the package makes /run/qvpdf.
    mkdir -p "$CUPSD_ROOT/run/qvpdf"
    if [ "$(id -u)" = 0 ]; then chown lp:lp "$CUPSD_ROOT/run/qvpdf"; fi
    chmod 0750 "$CUPSD_ROOT/run/qvpdf"
    if [ -n "$filters" ]; then
        cp "$filters"/* "$serverbin/filter/"
        chmod 0755 "$serverbin"/filter/*
    fi
    local helper
    for helper in /usr/lib/cups/daemon/*; do
        ln -sf "$helper" "$serverbin/daemon/"
    done
    if [ -n "$mime_source" ]; then
        cp "$mime_source"/* "$datadir/mime/"
    else
        cp /usr/share/cups/mime/mime.types "$datadir/mime/"
    fi
    if [ "${CUPSD_BANNERS:-}" = Yes ]; then
        cp /usr/share/cups/banners/* "$datadir/banners/"
        ln -sfn /usr/share/cups/data "$datadir/data"
    fi
    local backend
    for backend in ${CUPSD_BACKENDS:-}; do
        ln -sf "/usr/lib/cups/backend/$backend" "$serverbin/backend/"
    done
    # A backend of our own: one file per job, named by the job id.
    cat > "$serverbin/backend/capture" <<'BACKEND'
#!/bin/sh
if [ $# -eq 0 ]; then
    echo 'direct capture "Unknown" "qvpdf test capture"'
    exit 0
fi
out="${DEVICE_URI#capture:}/job-$1.prn"
if [ $# -ge 6 ]; then cat "$6" > "$out.part"; else cat > "$out.part"; fi || exit 1
mv "$out.part" "$out"
BACKEND
    chmod 0755 "$serverbin/backend/capture"
    if [ "$(id -u)" = 0 ]; then chown -R root:root "$serverbin"; fi

    local tcp_listen=""
    [ -n "${CUPSD_PORT:-}" ] && tcp_listen="Listen 127.0.0.1:$CUPSD_PORT"
    cat > "$CUPSD_ROOT/conf/cupsd.conf" <<CONF
Listen $CUPSD_ROOT/cups.sock
$tcp_listen
Browsing No
BrowseLocalProtocols none
WebInterface No
LogLevel ${CUPSD_LOG_LEVEL:-debug}
# Never rotated: at the default of 1 MB a debug log turns over within a
# test, and a job's lines moved into error_log.O are lost to a test that
# waits for them in error_log.
MaxLogSize 0
${CUPSD_CONF:-}
MaxJobs 0
PreserveJobHistory ${CUPSD_JOB_HISTORY:-No}
PreserveJobFiles No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
${CUPSD_POLICY:-}
  <Limit All>
    Order deny,allow
    Allow all
  </Limit>
</Policy>
CONF
    cat > "$CUPSD_ROOT/conf/cups-files.conf" <<CONF
ServerRoot $CUPSD_ROOT/conf
ServerBin $serverbin
DataDir $datadir
CacheDir $CUPSD_ROOT/cache
StateDir $CUPSD_ROOT/state
RequestRoot $CUPSD_ROOT/spool
TempDir $CUPSD_ROOT/spool/tmp
Printcap $CUPSD_ROOT/printcap
ErrorLog $CUPSD_ROOT/log/error_log
AccessLog $CUPSD_ROOT/log/access_log
PageLog $CUPSD_ROOT/log/page_log
FileDevice Yes
Sandboxing Relaxed
SystemGroup root
SetEnv QVPDF_COUNT_BUDGET_FILE $CUPSD_ROOT/run/qvpdf/count-budget
${CUPSD_FILES_CONF:-}
CONF
    if ! cupsd -t -c "$CUPSD_ROOT/conf/cupsd.conf" -s "$CUPSD_ROOT/conf/cups-files.conf" >/dev/null; then
        echo "private cupsd: configuration rejected" >&2
        return 1
    fi
    cupsd -f -c "$CUPSD_ROOT/conf/cupsd.conf" -s "$CUPSD_ROOT/conf/cups-files.conf" &
    CUPSD_PID=$!
    export CUPS_SERVER="$CUPSD_ROOT/cups.sock"
    cupsd_wait_for cupsd_up_or_gone
    cupsd_up && return 0
    echo "private cupsd did not start" >&2
    cupsd_log_tail
    return 1
}

# cupsd_add_queue NAME PPD: an enabled queue that captures into $CUPSD_ROOT/out.
cupsd_add_queue() {
    lpadmin -p "$1" -v "capture:$CUPSD_ROOT/out" -P "$2" -E
}

# cupsd_submit QUEUE LP_ARGS...: queues a job with lp; echoes its id. Fails,
# saying why, when lp fails or names no job.
cupsd_submit() {
    local queue="$1" request status id
    shift
    request=$(lp -d "$queue" "$@")
    status=$?
    if [ "$status" -ne 0 ]; then
        echo "lp -d $queue failed with status $status" >&2
        return 1
    fi
    id=$(sed -n "s/^request id is $queue-\([0-9][0-9]*\) .*/\1/p" <<<"$request")
    if [ -z "$id" ]; then
        echo "lp -d $queue named no job: $request" >&2
        return 1
    fi
    echo "$id"
}

# cupsd_job_stream QUEUE ID: waits for the job; echoes the path of the job
# stream the queue wrote for it. Fails, saying so, when the job left the
# queue without one, or never did.
cupsd_job_stream() {
    local queue="$1" id="$2" out="$CUPSD_ROOT/out/job-$2.prn"
    # The backend moves its capture into place before it ends, and the job
    # leaves the queue after that.
    if ! cupsd_wait_for cupsd_written_or_gone "$out" "$queue" "$id"; then
        echo "job $queue-$id still queued after two minutes: $(lpstat -l -o "$queue" 2>&1 | tr '\n' ' ')" >&2
        return 1
    fi
    if [ -f "$out" ]; then echo "$out"; return 0; fi
    echo "job $queue-$id wrote no output" >&2
    cupsd_log_tail
    return 1
}

# cupsd_print QUEUE LP_ARGS...: prints, waits for the job, echoes the path of
# the job stream the queue wrote.
cupsd_print() {
    local id
    id=$(cupsd_submit "$@") || return 1
    cupsd_job_stream "$1" "$id"
}

# cupsd_logged_total ID: waits for the job's line in the page log, which the
# scheduler writes when the job ends; echoes its total (nothing if none came).
cupsd_logged_total() {
    cupsd_wait_for cupsd_page_log_total "$1"
}

# cupsd_page_log_total ID: echoes the job's total in the page log; fails
# while there is none.
cupsd_page_log_total() {
    local total
    total=$(awk -v id="$1" '$3 == id && $6 == "total" {print $7}' "$CUPSD_ROOT/log/page_log" 2>/dev/null)
    [ -n "$total" ] && echo "$total"
}
