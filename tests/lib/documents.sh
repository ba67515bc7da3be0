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

# padded_pdf PAGES BYTES OUT: a clean PDF of PAGES pages of text, each with
# a content stream of its own, made exactly BYTES long by a stream that no
# object refers to: a large document to count, whose page tree stays small.
padded_pdf() {
    python3 - "$@" <<'PY'
import sys

pages, size, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
font = b"<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"

def document(padding):
    kids = b" ".join(b"%d 0 R" % (3 + 2 * i) for i in range(pages))
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Count %d /Kids [%s] >>" % (pages, kids)]
    for i in range(pages):
        text = b"BT /F1 24 Tf 72 720 Td (Page %d) Tj ET" % (i + 1)
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents %d 0 R /Resources %s >>"
                       % (4 + 2 * i, font))
        objects.append(b"<< /Length %d >>\nstream\n%s\nendstream" % (len(text), text))
    objects.append(b"<< /Length %d >>\nstream\n%s\nendstream" % (padding, b"\0" * padding))
    body, offsets = bytearray(b"%PDF-1.4\n"), []
    for number, text in enumerate(objects, 1):
        offsets.append(len(body))
        body += b"%d 0 obj\n%s\nendobj\n" % (number, text)
    table = len(body)
    body += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    body += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
    body += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, table)
    return body

# The padding's own digits and those of the table's offset move the size:
# a few tries settle it.
padding = 0
for _ in range(4):
    made = document(padding)
    if len(made) == size:
        break
    padding = max(0, padding + size - len(made))
if len(made) != size:
    sys.exit("padded_pdf: cannot make a document of exactly %d bytes" % size)
with open(out, "wb") as file:
    file.write(made)
PY
}
