# Documents the scheduler tests print.

# pages_pdf SAMPLE PAGES OUT: a PDF of PAGES copies of the one-page SAMPLE.
pages_pdf() {
    qpdf --empty --pages $(printf "$1 %.0s" $(seq 1 "$2")) -- "$3"
}
