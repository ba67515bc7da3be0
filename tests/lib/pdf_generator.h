// Documents for the tests that count pages, written byte by byte so that
// each shows one structure: small valid PDFs, crafted and mutated ones, and
// valid-looking PDFs whose structure varies with a seed, for comparing what
// the filter charges with what Ghostscript draws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// ---- Single-section documents

// A PDF of the given objects (object 1 the catalog), with a correct
// cross-reference table.
std::string pdf_of(const std::vector<std::string>& objects);

// `pages` pages under one /Pages node that claims `claimed_count`.
std::string flat_pdf(int pages, int claimed_count);

// One page below `depth` nested /Pages nodes; the root claims a parent of
// its own when `root_parent`.
std::string deep_pdf(int depth, bool root_parent = false);

// One page tree node (object 2) listing object 3, a page, `references`
// times.
std::string many_references_pdf(int references);

// `levels` page tree nodes, each listing the next one twice, above one page:
// 2^levels pages from a few KB.
std::string doubling_pdf(int levels);

// A root claiming `claimed` pages above a node (object 3) with `kids`.
std::string root_above_pdf(int claimed, const std::string& node, const std::vector<std::string>& more = {});

// `text` followed by `padding` spaces, zlib-compressed a piece at a time.
std::string deflated(const std::string& text, std::size_t padding = 0);

// A PDF 1.5 whose page tree sits in an object stream that inflates to
// `padding` bytes and more. With `claimed` above 0 the root of the tree is
// outside the stream and claims that many pages; else the root is in it.
std::string object_stream_pdf(std::size_t padding, int claimed);

// How the cross-reference of a crafted document is written.
enum class CrossReference { table, wrong_startxref, none };

struct PdfObject {
    int number;
    std::string body;
    int generation = 0;
};

// A PDF of the given objects in this order, each followed by `after_endobj`
// (objects do not start a line unless it ends in one); object 1 is the
// catalog.
std::string crafted_pdf(const std::vector<PdfObject>& objects, CrossReference xref,
                        const std::string& after_endobj = "\n");

// A stream object of `data`.
PdfObject stream_object(int number, const std::string& data);

// The catalog, a page tree node (2) of `pages` pages (3 on) and the content
// they share, a line drawn.
std::vector<PdfObject> paged_objects(int pages);

// `objects` followed by `more`.
std::vector<PdfObject> with(std::vector<PdfObject> objects, const std::vector<PdfObject>& more);

// A valid PDF 1.5 of `pages` pages whose catalog and page tree sit in an
// object stream that inflates to `padding` bytes more.
std::string paged_object_stream_pdf(int pages, std::size_t padding);

// A copy of the valid `pdf` with one to three structural defects, the same
// for the same seed: the table dropped or its offset shifted, the file cut,
// lines joined, or the text of one object copied into stream data.
std::string mutant_of(const std::string& pdf, unsigned seed);

// ---- Documents of several sections (an original and its incremental
// updates), each with a cross-reference of its own chained by /Prev

enum class XrefForm {
    table,   // a cross-reference table
    stream,  // a cross-reference stream
    hybrid,  // a table whose trailer's /XRefStm names a stream of the packed objects
};

struct PdfSection {
    std::vector<PdfObject> objects;            // written as they are, in this order
    std::vector<PdfObject> packed;             // in an object stream of the section's own (not with a table)
    std::vector<std::pair<int, int>> freed;    // object numbers freed, with the generation of their next use
    // Written after the objects and listed in no cross-reference: only a
    // reader that rebuilds it by scanning the file finds them. In a hybrid
    // section, one whose number the section also writes or packs is marked
    // free in the table, with its offset where the next free number goes,
    // and the stream (/XRefStm) lists the other.
    std::vector<PdfObject> unlisted;
    XrefForm xref = XrefForm::table;
    std::string trailer = "/Root 1 0 R";       // beside /Size, /Prev and the cross-reference's own keys
    // Written objects whose cross-reference entry is off by so many bytes
    // from where they start (object number, bytes; not in a linearized
    // first section).
    std::map<int, long long> misplaced = {};
};

struct PdfLayout {
    std::string before_header;         // bytes before %PDF-
    bool offsets_from_header = false;  // offsets counted from %PDF- rather than from the file's start
    std::string version = "1.7";
    // Above 0: the first section is written as a linearized file is, its
    // linearization dictionary first, claiming `linearized_pages` pages
    // (/N) and `linearized_first_page` as the first page (/O), and the
    // first `linearized_front` of its objects in the first-page
    // cross-reference section at the file's start; the rest go into the
    // main section at the end, which the first section's trailer names
    // (/Prev). The first section's cross-reference is then a table.
    std::size_t linearized_front = 0;
    int linearized_pages = 0;
    int linearized_first_page = 0;
    std::vector<PdfSection> sections;
};

// The document `layout` describes. Object and cross-reference streams take
// numbers above every number the sections use.
std::string written(const PdfLayout& layout);

// ---- Documents on which two readers may disagree

// `before` bytes before %PDF-, then two page trees: one of `header_pages`
// reached by offsets counted from the header, and one of `file_pages` by the
// same offsets counted from the file's start (each with a table of its own
// where its offsets lead).
std::string shifted_header_pdf(std::size_t before, int header_pages, int file_pages);

// The catalog points to `2 1 R`; the first section defines `2 1 obj`, a tree
// of `old_pages`; an incremental update defines `2 0 obj`, a tree of
// `new_pages` pages of its own.
std::string stale_generation_pdf(int old_pages, int new_pages);

// A portfolio: a cover of `cover_pages` whose catalog has a /Collection
// and an /EmbeddedFiles name tree of `files` PDFs of `pages_each` pages.
std::string portfolio_pdf(int cover_pages, int files, int pages_each);

// `pages` pages under an inner node that claims `claimed` (/Count), below a
// root that claims as much.
std::string lying_inner_count_pdf(int pages, int claimed);

// A first section with a cross-reference of `first_form` (a stream or a
// hybrid file), whose page tree root over 3 pages sits in an object stream
// (in a hybrid file with the catalog), and an update with a cross-reference
// of `update_form` that rewrites the root over 2 of them and frees the
// third. With `before` above 0, that many bytes come before the header and
// offsets count from the header. A reader that rebuilds the cross-reference
// may take the older root.
std::string older_root_in_object_stream_pdf(XrefForm first_form, XrefForm update_form, std::size_t before = 0);

// `pages` pages whose document information dictionary holds /Title
// (trailer), and after them, listed in no cross-reference, a second
// definition of the page tree's root that lists each page twice. Ghostscript
// 10.0 stops reading an object at the bytes `trailer`, even inside a string,
// and rebuilds the cross-reference by scanning, where the last definition of
// a number wins: it draws 2 * `pages`; libqpdf follows the table and reads
// `pages`. With `zeros` above 0, the dictionary holds an array of that many
// zeros before the title, which gs parses in a time that grows with its
// square (about 2 s for 100,000 and 30 s for 400,000 on one core here) and
// libqpdf, which never reads it, not at all.
std::string trailer_in_string_pdf(int pages, std::size_t zeros = 0);

// A hybrid file of `pages` pages whose table marks the page tree's root free
// with the offset of a second root, of each page listed twice, in the field
// of the next free number, while its /XRefStm stream lists the first root.
// libqpdf takes the stream's entry over the free one and reads `pages`;
// Ghostscript 10.0 reads the field as an offset and draws 2 * `pages`.
std::string hybrid_free_offset_pdf(int pages);

// A hybrid file of `listed` pages whose first page's contents sit
// `contents_off_by` bytes from where their entry says, and whose table
// marks the page tree's root free with the offset of a second root, listed
// nowhere, over those pages and `unlisted` more, listed nowhere either.
// libqpdf reads the stream's root and `listed` pages, clean; Ghostscript
// 10.0's page count takes the second root, its page information finds the
// `listed` pages, and drawing, once the first page's contents make it
// rebuild the cross-reference, draws them all.
std::string pages_found_by_drawing_pdf(int listed, int unlisted, long long contents_off_by);

// A file embedded in a portfolio.
struct EmbeddedMember {
    std::string name;      // e.g. "part1.pdf"
    std::string bytes;
    std::string subtype;   // its MIME type, e.g. "application/pdf"
};

// A PDF of no pages: its page tree's root lists none.
std::string pageless_pdf();

// A portfolio: a cover of `cover_pages` whose catalog has a /Collection and
// an /EmbeddedFiles name tree of `members`.
std::string portfolio_of(int cover_pages, const std::vector<EmbeddedMember>& members);

// A flat PDF of `pages` pages (one /Kids array) cut just before its
// cross-reference table and trailer: libqpdf finds no trailer dictionary,
// Ghostscript rebuilds the cross-reference and draws every page.
std::string cut_before_xref_pdf(int pages);

// `pages` pages of `lines` lines of text each (Helvetica, a content
// stream a page) under one /Pages node, as simple generators write them.
std::string text_pdf(int pages, int lines = 40);

// `before` bytes of text (above 1024: past where readers look for a
// header), then a PDF of `pages` pages whose offsets count from the file's
// start. libqpdf finds no header; Ghostscript, told to read it as a PDF,
// draws `pages`.
std::string late_header_pdf(int pages, std::size_t before);

// A valid-looking PDF whose structure the seed chooses (see
// pdf_generator.cpp), with what was chosen, for the report of a failure.
struct GeneratedPdf {
    std::string bytes;
    std::string structure;
    // The kinds of damage and header chosen that the differential runs
    // tally (e.g. "late header"); none for the other structures.
    std::vector<std::string> kinds;
};
GeneratedPdf generated_pdf(unsigned seed);
