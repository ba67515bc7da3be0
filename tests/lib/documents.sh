# Documents the scheduler tests print.

# pages_pdf SAMPLE PAGES OUT: a PDF of PAGES copies of the one-page SAMPLE.
pages_pdf() {
    qpdf --empty --pages $(printf "$1 %.0s" $(seq 1 "$2")) -- "$3"
}

# damaged_pdf PDF OUT: PDF without its cross-reference table and trailer,
# cut off where the table starts (objects not packed into streams), as a
# file broken in transfer.
damaged_pdf() {
    local plain="$2.plain" table
    qpdf --object-streams=disable "$1" "$plain" || return 1
    table=$(grep -abo '^xref' "$plain" | tail -n 1 | cut -d: -f1)
    [ -n "$table" ] && head -c "$table" "$plain" > "$2" && rm -f "$plain"
}
