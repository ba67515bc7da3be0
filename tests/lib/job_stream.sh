# Checks on a job stream written by the filter: its blocks, and the lines
# and elements that they must or must not hold.

FAILURES=0

# fail MESSAGE: says what failed and counts it. With FAILURE_LOG set (a
# file), each failure is noted there too, so that one inside $(...), whose
# FAILURES the caller never sees, still counts.
fail() {
    echo "FAIL: $*" >&2
    FAILURES=$((FAILURES + 1))
    if [ -n "${FAILURE_LOG:-}" ]; then echo "$*" >> "$FAILURE_LOG"; fi
    return 0
}

# The PJL header and the ticket: everything up to the ticket's end tag.
stream_head() {
    sed -n '1,/^<\/PwgPrintJobTicket>$/p' "$1"
}

stream_ticket() {
    stream_head "$1" | sed -n '/^<?xml/,$p'
}

# expect_in STREAM_FILE LABEL PATTERN...: each PATTERN (a $'...' string) is
# in the header and ticket; a PATTERN starting with "!" must not be.
expect_in() {
    local file="$1" label="$2" head pattern
    shift 2
    head=$(stream_head "$file")
    for pattern in "$@"; do
        if [[ "$pattern" == '!'* ]]; then
            [[ "$head" != *"${pattern#!}"* ]] || fail "$label: unexpected $(printf %q "${pattern#!}")"
        else
            [[ "$head" == *"$pattern"* ]] || fail "$label: missing $(printf %q "$pattern")"
        fi
    done
}

# expect_framed STREAM_FILE DOCUMENT LABEL: header first, a well-formed
# ticket, the document's bytes unchanged, then the trailer.
expect_framed() {
    local file="$1" document="$2" label="$3" head_bytes doc_bytes
    [ "$(head -c 30 "$file")" = $'\033%-12345X@PJL JOB MODE=PRINTER' ] || fail "$label: no UEL and JOB line first"
    stream_ticket "$file" | xmllint --noout - || fail "$label: ticket is not well-formed"
    head_bytes=$(stream_head "$file" | wc -c)
    doc_bytes=$(stat -c %s "$document")
    tail -c +$((head_bytes + 1)) "$file" | head -c "$doc_bytes" | cmp -s - "$document" ||
        fail "$label: document bytes changed"
    [ "$(stat -c %s "$file")" -eq $((head_bytes + doc_bytes + 18)) ] || fail "$label: stream has extra bytes"
    tail -c 18 "$file" | cmp -s - <(printf '\033%%-12345X@PJL EOJ\n') || fail "$label: no trailer"
}
