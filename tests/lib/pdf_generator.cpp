// Documents for the tests that count pages: small builders of valid and
// crafted PDFs, the mutants of a valid one, and a generator of valid-looking
// PDFs whose structure varies with a seed (see pdf_generator.h).
#include "pdf_generator.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>

// A PDF of the given objects (object 1 the catalog), with a correct
// cross-reference table.
std::string pdf_of(const std::vector<std::string>& objects) {
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char entry[21];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// `pages` pages under one /Pages node that claims `claimed_count`.
std::string flat_pdf(int pages, int claimed_count) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (int i = 0; i < pages; ++i) {
        kids += std::to_string(i + 3) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(claimed_count) + " >>";
    return pdf_of(objects);
}

// One page below `depth` nested /Pages nodes; the root claims a parent of
// its own when `root_parent`.
std::string deep_pdf(int depth, bool root_parent) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
    for (int level = 0; level < depth; ++level) {
        const int number = level + 2;
        const bool parent = level > 0 || root_parent;
        objects.push_back("<< /Type /Pages /Kids [" + std::to_string(number + 1) + " 0 R] /Count 1" +
                          (parent ? " /Parent " + std::to_string(number - 1) + " 0 R" : "") + " >>");
    }
    objects.push_back("<< /Type /Page /Parent " + std::to_string(depth + 1) + " 0 R /MediaBox [0 0 595 842] >>");
    return pdf_of(objects);
}

// One page tree node (object 2) listing object 3, a page, `references`
// times.
std::string many_references_pdf(int references) {
    std::string kids;
    kids.reserve(static_cast<std::size_t>(references) * 6);
    for (int i = 0; i < references; ++i) kids += "3 0 R ";
    return pdf_of({"<< /Type /Catalog /Pages 2 0 R >>",
                   "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(references) + " >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"});
}

// `levels` page tree nodes, each listing the next one twice, above one page:
// 2^levels pages from a few KB.
std::string doubling_pdf(int levels) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
    for (int level = 0; level < levels; ++level) {
        const std::string kid = std::to_string(level + 3) + " 0 R ";
        objects.push_back("<< /Type /Pages /Kids [" + kid + kid + "] /Count 1 >>");
    }
    objects.push_back("<< /Type /Page /MediaBox [0 0 595 842] >>");
    return pdf_of(objects);
}

// A root claiming `claimed` pages above a node (object 3) with `kids`.
std::string root_above_pdf(int claimed, const std::string& node, const std::vector<std::string>& more) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R] /Count " + std::to_string(claimed) + " >>",
                                        node};
    objects.insert(objects.end(), more.begin(), more.end());
    return pdf_of(objects);
}


// `text` followed by `padding` spaces, zlib-compressed a piece at a time.
std::string deflated(const std::string& text, std::size_t padding) {
    z_stream stream{};
    if (deflateInit(&stream, Z_BEST_COMPRESSION) != Z_OK) return {};
    std::string out;
    std::string piece = text;
    const std::string spaces(1 << 20, ' ');
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
        const bool last = padding == 0;
        stream.next_in = reinterpret_cast<Bytef*>(piece.data());
        stream.avail_in = static_cast<uInt>(piece.size());
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0);
        if (last) break;
        const std::size_t more = std::min(padding, spaces.size());
        piece = spaces.substr(0, more);
        padding -= more;
    }
    deflateEnd(&stream);
    return out;
}

namespace {

// One row of a cross-reference stream of /W [1 4 2]: type, offset or object
// stream, generation or index.
void append_xref_row(std::string& rows, int type, std::uint32_t field, std::uint16_t index) {
    rows += static_cast<char>(type);
    for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((field >> shift) & 0xff);
    rows += static_cast<char>(index >> 8);
    rows += static_cast<char>(index & 0xff);
}

}  // namespace

// A PDF 1.5 whose page tree sits in an object stream that inflates to
// `padding` bytes and more. With `claimed` above 0 the root of the tree is
// outside the stream and claims that many pages; else the root is in it.
std::string object_stream_pdf(std::size_t padding, int claimed) {
    const std::string pages_node = "<< /Type /Pages /Kids [4 0 R] /Count 1 >>";
    const std::string page = "<< /Type /Page /MediaBox [0 0 595 842] >>";
    const std::string header = "2 0 4 " + std::to_string(pages_node.size() + 1) + " ";
    const std::string data = deflated(header + pages_node + " " + page + " ", padding);
    std::string pdf = "%PDF-1.5\n";
    std::vector<std::size_t> offsets(6, 0);
    const auto object = [&](int number, const std::string& body) {
        offsets[number] = pdf.size();
        pdf += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    object(1, claimed > 0 ? "<< /Type /Catalog /Pages 6 0 R >>" : "<< /Type /Catalog /Pages 2 0 R >>");
    object(3, "<< /Type /ObjStm /N 2 /First " + std::to_string(header.size()) + " /Filter /FlateDecode /Length " +
                  std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
    if (claimed > 0) {
        offsets.push_back(0);
        object(6, "<< /Type /Pages /Kids [2 0 R] /Count " + std::to_string(claimed) + " >>");
    }
    // The cross-reference stream: type, offset or object stream, generation
    // or index; one row for each object 0 to 6.
    const std::size_t xref = pdf.size();
    offsets[5] = xref;
    std::string rows;
    const auto row = [&](int type, std::uint32_t field, std::uint16_t index) {
        append_xref_row(rows, type, field, index);
    };
    row(0, 0, 65535);
    row(1, static_cast<std::uint32_t>(offsets[1]), 0);
    row(2, 3, 0);
    row(1, static_cast<std::uint32_t>(offsets[3]), 0);
    row(2, 3, 1);
    row(1, static_cast<std::uint32_t>(offsets[5]), 0);
    if (claimed > 0) row(1, static_cast<std::uint32_t>(offsets[6]), 0);
    const int size = claimed > 0 ? 7 : 6;
    pdf += "5 0 obj\n<< /Type /XRef /Size " + std::to_string(size) + " /W [1 4 2] /Root 1 0 R /Length " +
           std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}


// A PDF of the given objects in this order, each followed by `after_endobj`
// (objects do not start a line unless it ends in one); object 1 is the
// catalog.
std::string crafted_pdf(const std::vector<PdfObject>& objects, CrossReference xref,
                        const std::string& after_endobj) {
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    int size = 1;
    std::vector<std::pair<int, std::size_t>> placed;
    for (const PdfObject& object : objects) {
        placed.emplace_back(object.number, pdf.size());
        pdf += std::to_string(object.number) + " 0 obj\n" + object.body + "\nendobj" + after_endobj;
        size = std::max(size, object.number + 1);
    }
    if (pdf.back() != '\n') pdf += "\n";
    if (xref == CrossReference::none) return pdf + "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
    offsets.assign(static_cast<std::size_t>(size), 0);
    for (const auto& [number, offset] : placed) offsets[static_cast<std::size_t>(number)] = offset;
    const std::size_t table = pdf.size();
    pdf += "xref\n0 " + std::to_string(size) + "\n";
    for (int number = 0; number < size; ++number) {
        char entry[21];
        const std::size_t offset = offsets[static_cast<std::size_t>(number)];
        std::snprintf(entry, sizeof entry, offset == 0 ? "0000000000 65535 f \n" : "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref == CrossReference::table ? table : 9) + "\n%%EOF\n";
    return pdf;
}

// A stream object of `data`.
PdfObject stream_object(int number, const std::string& data) {
    return {number, "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream"};
}

// The catalog, a page tree node (2) of `pages` pages (3 on) and the content
// they share, a line drawn.
std::vector<PdfObject> paged_objects(int pages) {
    const int content = pages + 3;
    std::string kids;
    std::vector<PdfObject> objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, ""}};
    for (int i = 0; i < pages; ++i) {
        kids += std::to_string(i + 3) + " 0 R ";
        objects.push_back({i + 3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " +
                                      std::to_string(content) + " 0 R >>"});
    }
    objects[1].body = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    objects.push_back(stream_object(content, "0 0 m 100 100 l S"));
    return objects;
}

// `objects` followed by `more`.
std::vector<PdfObject> with(std::vector<PdfObject> objects, const std::vector<PdfObject>& more) {
    objects.insert(objects.end(), more.begin(), more.end());
    return objects;
}

// A valid PDF 1.5 of `pages` pages whose catalog and page tree sit in an
// object stream that inflates to `padding` bytes more.
std::string paged_object_stream_pdf(int pages, std::size_t padding) {
    // Objects 1 (catalog), 2 (tree) and 4 on (pages) in stream 3.
    std::vector<std::pair<int, std::string>> packed = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
    std::string kids;
    for (int i = 0; i < pages; ++i) kids += std::to_string(i + 4) + " 0 R ";
    packed.emplace_back(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    for (int i = 0; i < pages; ++i) packed.emplace_back(i + 4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    std::string header;
    std::string bodies;
    for (const auto& [number, body] : packed) {
        header += std::to_string(number) + " " + std::to_string(bodies.size()) + " ";
        bodies += body + " ";
    }
    const std::string data = deflated(header + bodies, padding);
    std::string pdf = "%PDF-1.5\n";
    const std::size_t stream_at = pdf.size();
    pdf += "3 0 obj\n<< /Type /ObjStm /N " + std::to_string(packed.size()) + " /First " +
           std::to_string(header.size()) + " /Filter /FlateDecode /Length " + std::to_string(data.size()) +
           " >>\nstream\n" + data + "\nendstream\nendobj\n";
    // The cross-reference stream (its own object last): type, offset or
    // object stream, generation or index.
    const int xref_number = pages + 4;
    const std::size_t xref_at = pdf.size();
    std::string rows;
    const auto row = [&](int type, std::uint32_t field, std::uint16_t index) {
        append_xref_row(rows, type, field, index);
    };
    row(0, 0, 65535);
    row(2, 3, 0);
    row(2, 3, 1);
    row(1, static_cast<std::uint32_t>(stream_at), 0);
    for (int i = 0; i < pages; ++i) row(2, 3, static_cast<std::uint16_t>(i + 2));
    row(1, static_cast<std::uint32_t>(xref_at), 0);
    pdf += std::to_string(xref_number) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(xref_number + 1) +
           " /W [1 4 2] /Root 1 0 R /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows +
           "\nendstream\nendobj\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
    return pdf;
}

// A copy of the valid `pdf` with one to three structural defects, the same
// for the same seed: the table dropped or its offset shifted, the file cut,
// lines joined, or the text of one object copied into stream data.
std::string mutant_of(const std::string& pdf, unsigned seed) {
    std::mt19937 random(seed);
    const auto below = [&](std::size_t bound) { return bound == 0 ? 0 : static_cast<std::size_t>(random() % bound); };
    std::string mutant = pdf;
    const int defects = 1 + static_cast<int>(below(3));
    for (int i = 0; i < defects; ++i) {
        switch (below(5)) {
        case 0:  // the table dropped
            if (const std::size_t table = mutant.rfind("\nxref\n"); table != std::string::npos) {
                const std::size_t trailer = mutant.find("trailer", table);
                if (trailer != std::string::npos) mutant.erase(table + 1, trailer - table - 1);
            }
            break;
        case 1:  // the table's offset shifted
            if (const std::size_t start = mutant.rfind("startxref\n"); start != std::string::npos) {
                const std::size_t digits = start + 10;
                const std::size_t end = mutant.find('\n', digits);
                const long long offset = std::atoll(mutant.substr(digits, end - digits).c_str());
                const long long shifted = std::max(0LL, offset + static_cast<long long>(below(201)) - 100);
                mutant.replace(digits, end - digits, std::to_string(shifted));
            }
            break;
        case 2:  // cut after the header
            mutant.resize(16 + below(mutant.size() - 16));
            break;
        case 3:  // lines joined
            for (int joined = 0; joined < 8; ++joined) {
                const std::size_t line_end = mutant.find('\n', 9 + below(mutant.size() - 9));
                if (line_end != std::string::npos) mutant[line_end] = ' ';
            }
            break;
        default:  // an object's text copied into the data of a stream
            const std::size_t object = mutant.find(" 0 obj", below(mutant.size()));
            const std::size_t end = mutant.find("endobj", object == std::string::npos ? mutant.size() : object);
            const std::size_t data = mutant.find("stream\n", below(mutant.size()));
            if (object == std::string::npos || end == std::string::npos || data == std::string::npos) break;
            const std::size_t line = mutant.rfind('\n', object);
            const std::size_t from = line == std::string::npos ? 0 : line + 1;
            mutant.insert(data + 7, mutant.substr(from, end + 6 - from) + "\n");
            break;
        }
    }
    return mutant;
}


// ---- Documents of several sections

namespace {

std::string object_text(const PdfObject& object) {
    return std::to_string(object.number) + " " + std::to_string(object.generation) + " obj\n" + object.body +
           "\nendobj\n";
}

// One entry of a cross-reference: free (its next generation in `index`), at
// an offset (`field`, generation in `index`), or in object stream `field`
// at `index`.
struct XrefEntry {
    int type;
    std::uint64_t field;
    int index;
};
using XrefEntries = std::map<int, XrefEntry>;

// A free entry's field is the next free number (0 but where it is made to
// carry an offset).
std::string table_row(const XrefEntry& entry) {
    char row[21];
    std::snprintf(row, sizeof row, "%010llu %05d %c \n",
                  static_cast<unsigned long long>(entry.type == 2 ? 0 : entry.field),
                  entry.type == 2 ? 0 : entry.index, entry.type == 1 ? 'n' : 'f');
    return row;
}

// The runs of consecutive numbers among `entries`, as (first, count).
std::vector<std::pair<int, int>> runs_of(const XrefEntries& entries) {
    std::vector<std::pair<int, int>> runs;
    for (const auto& [number, entry] : entries) {
        if (!runs.empty() && runs.back().first + runs.back().second == number) {
            ++runs.back().second;
        } else {
            runs.emplace_back(number, 1);
        }
    }
    return runs;
}

// A cross-reference table of `entries` (packed ones left out). A first
// section's table runs from 0 to `size`, every number it does not hold free.
std::string table_of(XrefEntries entries, bool first_section, int size) {
    std::erase_if(entries, [](const auto& entry) { return entry.second.type == 2; });
    std::string table = "xref\n";
    if (first_section) {
        table += "0 " + std::to_string(size) + "\n0000000000 65535 f \n";
        for (int number = 1; number < size; ++number) {
            const auto entry = entries.find(number);
            table += entry == entries.end() ? "0000000000 00000 f \n" : table_row(entry->second);
        }
        return table;
    }
    for (const auto& [first, count] : runs_of(entries)) {
        table += std::to_string(first) + " " + std::to_string(count) + "\n";
        for (int number = first; number < first + count; ++number) table += table_row(entries.at(number));
    }
    return table;
}

// Cross-reference stream object `number` of `entries` at `offset`, with
// `keys` in its dictionary.
std::string xref_stream_of(int number, XrefEntries entries, const std::string& keys, int size) {
    std::string rows;
    std::string index;
    for (const auto& [first, count] : runs_of(entries)) {
        index += std::to_string(first) + " " + std::to_string(count) + " ";
        for (int n = first; n < first + count; ++n) {
            const XrefEntry& entry = entries.at(n);
            append_xref_row(rows, entry.type, static_cast<std::uint32_t>(entry.field),
                            static_cast<std::uint16_t>(entry.index));
        }
    }
    return std::to_string(number) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size) + " /Index [" + index +
           "] /W [1 4 2] " + keys + " /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows +
           "\nendstream\nendobj\n";
}

// The body of an object stream of `packed`, compressed.
std::string object_stream_body(const std::vector<PdfObject>& packed) {
    std::string header;
    std::string bodies;
    for (const PdfObject& object : packed) {
        header += std::to_string(object.number) + " " + std::to_string(bodies.size()) + " ";
        bodies += object.body + "\n";
    }
    const std::string data = deflated(header + bodies);
    return "<< /Type /ObjStm /N " + std::to_string(packed.size()) + " /First " + std::to_string(header.size()) +
           " /Filter /FlateDecode /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Object stream `number` of `packed`.
std::string object_stream_of(int number, const std::vector<PdfObject>& packed) {
    return std::to_string(number) + " 0 obj\n" + object_stream_body(packed) + "\nendobj\n";
}

int largest_number(const PdfSection& section) {
    int largest = 0;
    for (const PdfObject& object : section.objects) largest = std::max(largest, object.number);
    for (const PdfObject& object : section.packed) largest = std::max(largest, object.number);
    for (const auto& [number, generation] : section.freed) largest = std::max(largest, number);
    for (const PdfObject& object : section.unlisted) largest = std::max(largest, object.number);
    return largest;
}

// A whole number of ten digits, to be written over once it is known.
constexpr const char* placeholder = "0000000000";

void patch(std::string& pdf, std::size_t at, std::uint64_t value) {
    char digits[11];
    std::snprintf(digits, sizeof digits, "%010llu", static_cast<unsigned long long>(value));
    pdf.replace(at, 10, digits, 10);
}

class LayoutWriter {
public:
    explicit LayoutWriter(const PdfLayout& layout) : layout_(layout) {
        for (const PdfSection& section : layout.sections) next_number_ = std::max(next_number_, largest_number(section) + 1);
        pdf_ = layout.before_header + "%PDF-" + layout.version + "\n%\xe2\xe3\xcf\xd3\n";
    }

    std::string write() {
        for (std::size_t i = 0; i < layout_.sections.size(); ++i) {
            const PdfSection& section = layout_.sections[i];
            size_ = std::max(size_, largest_number(section) + 1);
            if (i == 0 && layout_.linearized_front > 0) {
                write_linearized(section);
            } else {
                write_section(section, i == 0);
            }
        }
        return pdf_;
    }

private:
    // Where byte `at` of the file is, as the cross-references count.
    std::uint64_t offset_of(std::size_t at) const {
        return at - (layout_.offsets_from_header ? layout_.before_header.size() : 0);
    }
    std::uint64_t here() const { return offset_of(pdf_.size()); }
    int allocated() {
        size_ = std::max(size_, next_number_ + 1);
        return next_number_++;
    }
    std::string prev() const { return previous_ ? " /Prev " + std::to_string(*previous_) : ""; }

    void write_section(const PdfSection& section, bool first) {
        XrefEntries entries;
        for (const auto& [number, generation] : section.freed) entries[number] = {0, 0, generation};
        for (const PdfObject& object : section.objects) {
            const auto off = section.misplaced.find(object.number);
            const long long by = off == section.misplaced.end() ? 0 : off->second;
            entries[object.number] = {1, static_cast<std::uint64_t>(static_cast<long long>(here()) + by),
                                      object.generation};
            pdf_ += object_text(object);
        }
        if (!section.packed.empty() && section.xref != XrefForm::table) {
            const int stream = allocated();
            entries[stream] = {1, here(), 0};
            pdf_ += object_stream_of(stream, section.packed);
            XrefEntries packed;
            for (std::size_t i = 0; i < section.packed.size(); ++i) {
                packed[section.packed[i].number] = {2, static_cast<std::uint64_t>(stream), static_cast<int>(i)};
            }
            // In a hybrid file, a number both written and packed is the
            // table's in the table and the stream's in the stream.
            for (const auto& [number, entry] : packed) {
                if (section.xref == XrefForm::stream || !entries.count(number)) entries[number] = entry;
            }
            packed_ = packed;
        } else {
            packed_.clear();
        }
        XrefEntries hidden_written;
        for (const PdfObject& object : section.unlisted) {
            const std::uint64_t at = here();
            pdf_ += object_text(object);
            if (section.xref != XrefForm::hybrid) continue;
            const auto listed = entries.find(object.number);
            if (listed != entries.end() && listed->second.type == 1) hidden_written[object.number] = listed->second;
            if (listed != entries.end()) entries[object.number] = {0, at, object.generation};
        }
        std::uint64_t xref_at = 0;
        if (section.xref == XrefForm::stream) {
            const int number = allocated();
            xref_at = here();
            entries[number] = {1, xref_at, 0};
            if (first) entries[0] = {0, 0, 65535};
            pdf_ += xref_stream_of(number, entries, section.trailer + prev(), size_);
        } else {
            std::string hybrid;
            if (section.xref == XrefForm::hybrid) {
                const int number = allocated();
                const std::uint64_t stream_at = here();
                XrefEntries hidden = packed_;
                hidden.insert(hidden_written.begin(), hidden_written.end());
                hidden[number] = {1, stream_at, 0};
                entries[number] = hidden[number];
                pdf_ += xref_stream_of(number, hidden, "", size_);
                hybrid = " /XRefStm " + std::to_string(stream_at);
            }
            xref_at = here();
            pdf_ += table_of(entries, first, size_) + "trailer\n<< /Size " + std::to_string(size_) + " " +
                    section.trailer + prev() + hybrid + " >>\n";
        }
        pdf_ += "startxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
        previous_ = xref_at;
    }

    // The linearization dictionary, the first-page cross-reference (the
    // front objects and a hint stream), the front objects, the rest and the
    // main cross-reference, as a linearized file lays them out; numbers not
    // yet known are written over at the end.
    void write_linearized(const PdfSection& section) {
        const std::size_t front = std::min(layout_.linearized_front, section.objects.size());
        const int dictionary = allocated();
        const int hints = allocated();
        const std::size_t dictionary_at = pdf_.size();
        pdf_ += std::to_string(dictionary) + " 0 obj\n<< /Linearized 1 /L " + placeholder + " /H [" + placeholder +
                " " + placeholder + "] /O " + std::to_string(layout_.linearized_first_page) + " /E " + placeholder +
                " /N " + std::to_string(layout_.linearized_pages) + " /T " + placeholder + " >>\nendobj\n";
        const auto field = [&](const char* key) { return pdf_.find(key, dictionary_at) + std::string(key).size(); };
        const std::size_t length_at = field("/L "), hint_at = field("/H ["), end_at = field("/E "), main_at = field("/T ");
        // The first-page section: one subsection a number, rows written over.
        std::vector<PdfObject> front_objects(section.objects.begin(), section.objects.begin() + static_cast<long>(front));
        std::map<int, std::size_t> rows;
        const std::uint64_t first_xref = here();
        pdf_ += "xref\n";
        const auto row = [&](int number, int generation) {
            pdf_ += std::to_string(number) + " 1\n";
            rows[number] = pdf_.size();
            char text[21];
            std::snprintf(text, sizeof text, "0000000000 %05d n \n", generation);
            pdf_ += text;
        };
        row(dictionary, 0);
        for (const PdfObject& object : front_objects) row(object.number, object.generation);
        row(hints, 0);
        pdf_ += "trailer\n<< /Size " + std::to_string(size_) + " " + section.trailer + " /Prev " + placeholder +
                " >>\nstartxref\n0\n%%EOF\n";
        const std::size_t prev_at = pdf_.rfind(placeholder);
        patch(pdf_, rows[dictionary], offset_of(dictionary_at));
        for (const PdfObject& object : front_objects) {
            patch(pdf_, rows[object.number], here());
            pdf_ += object_text(object);
        }
        patch(pdf_, rows[hints], here());
        patch(pdf_, hint_at, here());
        const std::string hint_data(32, '\0');
        const std::string hint_stream = std::to_string(hints) + " 0 obj\n<< /Length 32 /S 16 >>\nstream\n" +
                                        hint_data + "\nendstream\nendobj\n";
        patch(pdf_, hint_at + 11, hint_stream.size());
        pdf_ += hint_stream;
        patch(pdf_, end_at, here());
        XrefEntries entries{{0, {0, 0, 65535}}};
        for (std::size_t i = front; i < section.objects.size(); ++i) {
            entries[section.objects[i].number] = {1, here(), section.objects[i].generation};
            pdf_ += object_text(section.objects[i]);
        }
        const std::uint64_t main_xref = here();
        patch(pdf_, prev_at, main_xref);
        pdf_ += table_of(entries, false, size_);
        patch(pdf_, main_at, main_xref);
        pdf_ += "trailer\n<< /Size " + std::to_string(size_) + " >>\nstartxref\n" + std::to_string(first_xref) +
                "\n%%EOF\n";
        patch(pdf_, length_at, pdf_.size());
        previous_ = first_xref;
    }

    const PdfLayout& layout_;
    std::string pdf_;
    int next_number_ = 1;
    int size_ = 1;
    std::optional<std::uint64_t> previous_;
    XrefEntries packed_;
};

}  // namespace

std::string written(const PdfLayout& layout) { return LayoutWriter(layout).write(); }

// ---- Documents on which two readers may disagree

namespace {

std::string reference(int number, int generation = 0) {
    return std::to_string(number) + " " + std::to_string(generation) + " R";
}

std::string media_box() { return "/MediaBox [0 0 200 200]"; }

// A page below `parent` that draws content stream `content`.
std::string page_body(const std::string& parent, int content, bool own_media_box = true) {
    return "<< /Type /Page /Parent " + parent + (own_media_box ? " " + media_box() : "") + " /Contents " +
           reference(content) + " >>";
}

PdfObject content_stream(int number) { return stream_object(number, "0 0 m 100 100 l S"); }

// Page tree node `node` (generation `generation`) over `pages` pages
// numbered from `first`, each drawing `content`.
std::vector<PdfObject> flat_tree(int node, int generation, int first, int pages, int content) {
    std::vector<PdfObject> objects = {{node, "", generation}};
    std::string kids;
    for (int i = 0; i < pages; ++i) {
        kids += reference(first + i) + " ";
        objects.push_back({first + i, page_body(reference(node, generation), content)});
    }
    objects[0].body = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    return objects;
}

// `sections` from the file's start, not linearized.
std::string written_as_is(std::vector<PdfSection> sections) {
    PdfLayout layout;
    layout.sections = std::move(sections);
    return written(layout);
}

// The cross-reference table of `offsets` (object 0 free) and its trailer.
std::string table_and_trailer(const std::map<int, std::size_t>& offsets) {
    const int size = offsets.rbegin()->first + 1;
    XrefEntries entries;
    for (const auto& [number, offset] : offsets) entries[number] = {1, offset, 0};
    return table_of(entries, true, size) + "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\n";
}

}  // namespace

std::string shifted_header_pdf(std::size_t before, int header_pages, int file_pages) {
    std::string pdf;
    for (std::size_t i = 0; i < before; ++i) pdf += i % 64 == 63 ? '\n' : 'x';
    pdf += "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    // Each tree's objects, with offsets counted from `base`.
    const auto placed = [&](const std::vector<PdfObject>& objects, std::size_t base) {
        std::map<int, std::size_t> offsets;
        for (const PdfObject& object : objects) {
            offsets[object.number] = pdf.size() - base;
            pdf += object_text(object);
        }
        return offsets;
    };
    const auto file_offsets = placed(paged_objects(file_pages), 0);
    const auto header_offsets = placed(paged_objects(header_pages), before);
    // The file's table at `start` from the file's start; the header's at
    // `start` from the header, `before` bytes further on.
    const std::size_t start = pdf.size();
    pdf += table_and_trailer(file_offsets);
    if (pdf.size() < start + before) pdf += std::string(start + before - pdf.size() - 1, ' ') + "\n";
    pdf += table_and_trailer(header_offsets) + "startxref\n" + std::to_string(start) + "\n%%EOF\n";
    return pdf;
}

std::string stale_generation_pdf(int old_pages, int new_pages) {
    constexpr int content = 3;
    PdfSection first;
    first.objects = {{1, "<< /Type /Catalog /Pages " + reference(2, 1) + " >>"}, content_stream(content)};
    first.objects = with(first.objects, flat_tree(2, 1, 4, old_pages, content));
    PdfSection update;
    update.objects = flat_tree(2, 0, 4 + old_pages, new_pages, content);
    return written_as_is({first, update});
}

std::string portfolio_pdf(int cover_pages, int files, int pages_each) {
    const std::string embedded = crafted_pdf(paged_objects(pages_each), CrossReference::table);
    std::vector<EmbeddedMember> members;
    for (int i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "part%03d.pdf", i + 1);
        members.push_back({name, embedded, "application/pdf"});
    }
    return portfolio_of(cover_pages, members);
}

std::string lying_inner_count_pdf(int pages, int claimed) {
    constexpr int content = 3;
    std::vector<PdfObject> objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                      {2, "<< /Type /Pages /Kids [4 0 R] /Count " + std::to_string(claimed) + " >>"},
                                      content_stream(content)};
    std::vector<PdfObject> inner = flat_tree(4, 0, 5, pages, content);
    inner[0].body.insert(inner[0].body.size() - 2, "/Parent 2 0 R ");
    const std::string honest = "/Count " + std::to_string(pages) + " ";
    inner[0].body.replace(inner[0].body.find(honest), honest.size(), "/Count " + std::to_string(claimed) + " ");
    PdfSection section;
    section.objects = with(objects, inner);
    return written_as_is({section});
}

std::string older_root_in_object_stream_pdf(XrefForm first_form, XrefForm update_form, std::size_t before) {
    constexpr int content = 3;
    std::vector<PdfObject> tree = flat_tree(2, 0, 4, 3, content);
    PdfSection first;
    const PdfObject catalog{1, "<< /Type /Catalog /Pages 2 0 R >>"};
    first.objects = {content_stream(content)};
    first.objects.insert(first.objects.end(), tree.begin() + 1, tree.end());
    first.packed = {tree[0]};
    (first_form == XrefForm::hybrid ? first.packed : first.objects).push_back(catalog);
    first.xref = first_form;
    PdfSection update;
    update.objects = {{2, "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>"}};
    update.freed = {{6, 1}};
    update.xref = update_form;
    PdfLayout layout;
    if (before > 0) layout.before_header = std::string(before - 1, 'x') + "\n";
    layout.offsets_from_header = before > 0;
    layout.sections = {first, update};
    return written(layout);
}

namespace {

// `pages` pages (5 on) below root 2, the catalog 1, content 3 and the
// document information dictionary 4 of `info`, in one section; and the root
// again, listing each page twice, unlisted.
PdfSection twice_drawn_section(int pages, const std::string& info) {
    constexpr int content = 3;
    PdfSection section;
    section.objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}, content_stream(content), {4, info}};
    const std::vector<PdfObject> tree = flat_tree(2, 0, 5, pages, content);
    section.objects = with(section.objects, tree);
    std::string kids;
    for (int i = 0; i < pages; ++i) kids += reference(5 + i) + " ";
    section.unlisted = {{2, "<< /Type /Pages /Kids [" + kids + kids + "] /Count " + std::to_string(2 * pages) + " >>"}};
    section.trailer = "/Root 1 0 R /Info 4 0 R";
    return section;
}

}  // namespace

std::string trailer_in_string_pdf(int pages, std::size_t zeros) {
    std::string info = "<< ";
    if (zeros > 0) {
        info.reserve(zeros * 2 + 64);
        info += "/Data [";
        for (std::size_t i = 0; i < zeros; ++i) info += i % 32 == 31 ? "0\n" : "0 ";
        info += "] ";
    }
    info += "/Title (trailer) >>";
    return written_as_is({twice_drawn_section(pages, info)});
}

std::string hybrid_free_offset_pdf(int pages) {
    PdfSection section = twice_drawn_section(pages, "<< /Title (Quarterly report) >>");
    section.xref = XrefForm::hybrid;
    PdfLayout layout;
    layout.version = "1.5";
    layout.sections = {section};
    return written(layout);
}

std::string pages_found_by_drawing_pdf(int listed, int unlisted, long long contents_off_by) {
    constexpr int content = 3;
    PdfSection section = twice_drawn_section(listed, "<< /Title (Quarterly report) >>");
    const int first_contents = 5 + listed;
    const int first_unlisted = first_contents + 1;
    section.objects[4].body = page_body(reference(2), first_contents);  // the first page, after the root
    section.objects.push_back(content_stream(first_contents));
    section.misplaced[first_contents] = contents_off_by;
    std::string kids;
    for (int i = 0; i < listed; ++i) kids += reference(5 + i) + " ";
    section.unlisted.clear();
    for (int i = 0; i < unlisted; ++i) {
        kids += reference(first_unlisted + i) + " ";
        section.unlisted.push_back({first_unlisted + i, page_body(reference(2), content)});
    }
    section.unlisted.insert(section.unlisted.begin(),
                            {2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(listed + unlisted) + " >>"});
    section.xref = XrefForm::hybrid;
    PdfLayout layout;
    layout.version = "1.5";
    layout.sections = {section};
    return written(layout);
}

std::string pageless_pdf() {
    return crafted_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [] /Count 0 >>"}},
                       CrossReference::table);
}

std::string portfolio_of(int cover_pages, const std::vector<EmbeddedMember>& members) {
    constexpr int content = 3;
    constexpr int names = 4;
    const int first_file = 5 + cover_pages;
    PdfSection section;
    section.objects = {{1, "<< /Type /Catalog /Pages 2 0 R /Collection << /Type /Collection /View /D >> "
                           "/Names << /EmbeddedFiles " + reference(names) + " >> >>"},
                       content_stream(content), {names, ""}};
    section.objects = with(section.objects, flat_tree(2, 0, 5, cover_pages, content));
    std::string listed;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const EmbeddedMember& member = members[i];
        const std::string name = "(" + member.name + ")";
        std::string subtype = member.subtype;
        for (std::size_t slash = subtype.find('/'); slash != std::string::npos; slash = subtype.find('/', slash)) {
            subtype.replace(slash, 1, "#2F");
        }
        const int file = first_file + 2 * static_cast<int>(i);
        listed += name + " " + reference(file) + " ";
        section.objects.push_back({file, "<< /Type /Filespec /F " + name + " /UF " + name + " /EF << /F " +
                                             reference(file + 1) + " >> >>"});
        section.objects.push_back({file + 1, "<< /Type /EmbeddedFile /Subtype /" + subtype + " /Params << /Size " +
                                                 std::to_string(member.bytes.size()) + " >> /Length " +
                                                 std::to_string(member.bytes.size()) + " >>\nstream\n" +
                                                 member.bytes + "\nendstream"});
    }
    section.objects[2].body = "<< /Names [" + listed + "] >>";
    return written_as_is({section});
}

std::string cut_before_xref_pdf(int pages) {
    const std::string whole = flat_pdf(pages, pages);
    return whole.substr(0, whole.rfind("xref\n"));
}

std::string text_pdf(int pages, int lines) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (int page = 0; page < pages; ++page) {
        const int number = static_cast<int>(objects.size()) + 1;
        kids += reference(number) + " ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R "
                          ">> >> /Contents " +
                          reference(number + 1) + " >>");
        std::string text = "BT /F1 11 Tf 14 TL 56 790 Td";
        for (int line = 0; line < lines; ++line) {
            text += " (Page " + std::to_string(page + 1) + ", line " + std::to_string(line + 1) +
                    ": the quarterly figures, as the board asked for them.) '";
        }
        text += " ET";
        objects.push_back("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    return pdf_of(objects);
}

std::string late_header_pdf(int pages, std::size_t before) {
    PdfLayout layout;
    for (std::size_t i = 0; i < before; ++i) layout.before_header += i % 64 == 63 ? '\n' : 'x';
    layout.sections.push_back({});
    layout.sections[0].objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
    for (PdfObject& object : flat_tree(2, 0, 4, pages, 3)) layout.sections[0].objects.push_back(std::move(object));
    layout.sections[0].objects.push_back(content_stream(3));
    return written(layout);
}

// ---- The generator

namespace {

struct Ref {
    int number = 0;
    int generation = 0;
    std::string text() const { return reference(number, generation); }
};

// A page tree node below the root, over pages.
struct InnerNode {
    Ref ref;
    std::vector<Ref> pages;
};

// Builds a document section by section from a seed, keeping a model of its
// page tree so that every section is consistent with the ones before it
// (but where a fault is chosen on purpose: a freed page still listed, a
// catalog pointing to a stale generation, two versions of a node).
class Generator {
public:
    explicit Generator(unsigned seed) : random_(seed) {}
    GeneratedPdf make();

private:
    int below(int bound) { return bound <= 0 ? 0 : static_cast<int>(random_() % static_cast<unsigned>(bound)); }
    bool one_in(int n) { return below(n) == 0; }
    void chose(const std::string& what) { structure_ += (structure_.empty() ? "" : "; ") + what; }

    // A new object number, or a freed one at its next generation.
    Ref fresh() {
        if (!freed_.empty() && one_in(2)) {
            const Ref reused = freed_.back();
            freed_.pop_back();
            return reused;
        }
        return {next_number_++, generations_ && one_in(2) ? 1 + below(3) : 0};
    }
    XrefForm any_form() {
        const int form = below(3);
        return form == 0 ? XrefForm::table : form == 1 ? XrefForm::stream : XrefForm::hybrid;
    }
    // The document's form of cross-reference, or now and then another (gs
    // 10.0 cannot follow a table's /Prev to a stream, and rebuilds the
    // table from the objects it finds).
    XrefForm section_form() { return one_in(6) ? any_form() : form_; }
    static const char* name_of(XrefForm form) {
        return form == XrefForm::table ? "table" : form == XrefForm::stream ? "stream" : "hybrid";
    }

    int inner_count(const InnerNode& node) const { return static_cast<int>(node.pages.size()); }
    int page_count() const {
        int pages = static_cast<int>(root_pages_.size());
        for (const InnerNode& node : inner_) pages += inner_count(node);
        if (shared_ >= 0) pages += inner_count(inner_[static_cast<std::size_t>(shared_)]);
        return pages;
    }
    std::string claimed(int honest) { return std::to_string(lying_ && one_in(2) ? below(1000) : honest); }

    std::string catalog_body() const {
        std::string body = "<< /Type /Catalog /Pages " + root_.text();
        if (!collection_.empty()) {
            body += " /Collection << /Type /Collection /View /D >> /Names << /EmbeddedFiles " + names_.text() + " >>";
        }
        return body + " >>";
    }
    std::string root_body(const std::vector<Ref>& extra_pages = {}) {
        std::string kids;
        for (const Ref& page : root_pages_) kids += page.text() + " ";
        for (const Ref& page : extra_pages) kids += page.text() + " ";
        for (const InnerNode& node : inner_) kids += node.ref.text() + " ";
        if (shared_ >= 0) kids += inner_[static_cast<std::size_t>(shared_)].ref.text() + " ";
        return "<< /Type /Pages /Kids [" + kids + "] /Count " +
               claimed(page_count() + static_cast<int>(extra_pages.size())) +
               (inherit_ >= 1 ? " " + media_box() : "") + " >>";
    }
    std::string inner_body(const InnerNode& node) {
        std::string kids;
        for (const Ref& page : node.pages) kids += page.text() + " ";
        return "<< /Type /Pages /Parent " + root_.text() + " /Kids [" + kids + "] /Count " +
               claimed(inner_count(node)) + (inherit_ == 2 ? " /MediaBox [0 0 300 300] /Rotate 90" : "") + " >>";
    }
    std::string page_of(const Ref& parent) const {
        return page_body(parent.text(), content_.number, inherit_ == 0);
    }
    Ref parent_of(const Ref& page) const {
        for (const InnerNode& node : inner_) {
            for (const Ref& listed : node.pages) {
                if (listed.number == page.number) return node.ref;
            }
        }
        return root_;
    }

    // The tree's nodes and the pages not yet written, as objects.
    std::vector<PdfObject> tree_objects() {
        std::vector<PdfObject> objects = {{root_.number, root_body(), root_.generation}};
        for (const InnerNode& node : inner_) objects.push_back({node.ref.number, inner_body(node), node.ref.generation});
        for (const Ref& page : unwritten_) objects.push_back({page.number, page_of(parent_of(page)), page.generation});
        unwritten_.clear();
        return objects;
    }

    void add_pages(int count) {
        const int node = inner_.empty() || one_in(2) ? -1 : below(static_cast<int>(inner_.size()));
        for (int i = 0; i < count; ++i) {
            const Ref page = fresh();
            (node < 0 ? root_pages_ : inner_[static_cast<std::size_t>(node)].pages).push_back(page);
            unwritten_.push_back(page);
        }
    }
    // Frees a page; it stays listed when `dangling`.
    void free_a_page(PdfSection& section, bool dangling) {
        std::vector<std::vector<Ref>*> lists = {&root_pages_};
        for (InnerNode& node : inner_) lists.push_back(&node.pages);
        std::erase_if(lists, [](const std::vector<Ref>* list) { return list->empty(); });
        if (lists.empty()) return add_pages(1);
        std::vector<Ref>& list = *lists[static_cast<std::size_t>(below(static_cast<int>(lists.size())))];
        const auto at = list.begin() + below(static_cast<int>(list.size()));
        const Ref next{at->number, at->generation + 1};
        section.freed.emplace_back(next.number, next.generation);
        freed_.push_back(next);
        if (!dangling) list.erase(at);
    }
    // A new inner node takes the root's own pages.
    void new_inner_node() {
        if (root_pages_.empty()) return add_pages(1 + below(3));
        InnerNode node{fresh(), {}};
        node.pages.swap(root_pages_);
        inner_.push_back(node);
        unwritten_.insert(unwritten_.end(), inner_.back().pages.begin(), inner_.back().pages.end());
    }

    // Moves about half the objects that may go into an object stream
    // there: of generation 0, not streams.
    void pack_some(PdfSection& section) {
        std::vector<PdfObject> plain;
        for (PdfObject& object : section.objects) {
            const bool packable = object.generation == 0 && object.body.find("\nstream\n") == std::string::npos;
            (packable && one_in(2) ? section.packed : plain).push_back(std::move(object));
        }
        section.objects = std::move(plain);
    }
    // The root node taken out of the section's objects.
    std::optional<PdfObject> take_root(PdfSection& section) {
        for (auto* list : {&section.objects, &section.packed}) {
            const auto at = std::find_if(list->begin(), list->end(),
                                         [&](const PdfObject& object) { return object.number == root_.number; });
            if (at == list->end()) continue;
            PdfObject root = *at;
            list->erase(at);
            return root;
        }
        return std::nullopt;
    }
    // Two versions of the root node in a section with an object stream: a
    // hybrid file's table and stream, or one object stream, hold each one;
    // the other lists `extra` pages more, written in the section. Returns
    // what it did, for the structure's description.
    std::string two_versions_of_the_root(PdfSection& section) {
        if (section.xref == XrefForm::table || root_.generation != 0) return "";
        std::optional<PdfObject> root = take_root(section);
        if (!root) return "";
        std::vector<Ref> extra;
        for (int i = 1 + below(6); i > 0; --i) {
            extra.push_back({next_number_++, 0});
            section.objects.push_back({extra.back().number, page_of(root_)});
        }
        const PdfObject other{root_.number, root_body(extra)};
        const int pages = page_count() + static_cast<int>(extra.size());
        if (section.xref == XrefForm::hybrid && one_in(2)) {
            section.objects.push_back(*root);
            section.packed.push_back(other);
            return ", the table's root node listing " + std::to_string(page_count()) + " pages and the stream's " +
                   std::to_string(pages);
        }
        if (one_in(2)) {
            section.packed.push_back(*root);
            section.packed.push_back(other);
            return ", the root node twice in one object stream: " + std::to_string(page_count()) + " pages, then " +
                   std::to_string(pages);
        }
        section.packed.push_back(other);
        section.packed.push_back(*root);
        return ", the root node twice in one object stream: " + std::to_string(pages) + " pages, then " +
               std::to_string(page_count());
    }

    std::string trailer_keys() const {
        return "/Root " + catalog_.text() + (info_.number > 0 ? " /Info " + info_.text() : "");
    }
    // The document information dictionary: a title, with the word that
    // makes gs 10.0 stop reading the object and rebuild the cross-reference
    // when `trailer_word`, behind an array of `zeros` zeros (which gs
    // parses in a time that grows with its square) when above 0.
    PdfObject info_object(bool trailer_word, int zeros) const {
        std::string body = "<< ";
        if (zeros > 0) {
            body += "/Data [";
            for (int i = 0; i < zeros; ++i) body += i % 32 == 31 ? "0\n" : "0 ";
            body += "] ";
        }
        return {info_.number, body + "/Title (Quarterly " + (trailer_word ? "trailer" : "report") + ") >>"};
    }
    // A second definition of the root, listed in no cross-reference (in a
    // hybrid section, marked free in the table with its offset as the next
    // free number), that lists the pages the root lists and up to 6 more:
    // new pages, unlisted too, or the root's own pages again.
    std::string hide_a_second_root(PdfSection& section) {
        std::vector<Ref> extra;
        const bool again = !root_pages_.empty() && one_in(2);
        if (again) {
            extra = root_pages_;
        } else {
            for (int i = 1 + below(6); i > 0; --i) {
                extra.push_back({next_number_++, 0});
                section.unlisted.push_back({extra.back().number, page_of(root_)});
            }
        }
        section.unlisted.push_back({root_.number, root_body(extra), root_.generation});
        return "a second root, unlisted, of " + std::to_string(page_count() + static_cast<int>(extra.size())) +
               " pages (" + (again ? "the root's own listed twice" : "new unlisted pages") + ")";
    }

    PdfSection first_section(PdfLayout& layout);
    PdfSection update();
    PdfSection stale_generation_update();
    std::optional<Ref> first_page() const;
    long long offset_error();
    std::string damage_shown_while_drawing(PdfSection& last);
    std::string late_header(PdfLayout& layout);

    std::mt19937 random_;
    std::string structure_;
    int next_number_ = 1;
    std::vector<Ref> freed_;
    bool generations_ = false;
    XrefForm form_ = XrefForm::table;
    int inherit_ = 0;  // 0: each page its own MediaBox; 1: the root's; 2: the inner nodes' too
    bool lying_ = false;
    Ref catalog_, root_, content_, names_, info_;
    std::vector<Ref> root_pages_;
    std::vector<InnerNode> inner_;
    int shared_ = -1;
    std::vector<Ref> unwritten_;
    std::vector<PdfObject> collection_;
    PdfObject info_body_;
    std::vector<std::string> kinds_;
};

PdfSection Generator::first_section(PdfLayout& layout) {
    PdfSection section;
    section.trailer = trailer_keys();
    std::string twice;
    std::vector<PdfObject> tree = tree_objects();
    section.objects = {{catalog_.number, catalog_body(), catalog_.generation}, tree[0]};
    if (one_in(8)) {
        // Linearized: the catalog, the root, the first page and the content
        // up front.
        const auto first_page = std::find_if(tree.begin(), tree.end(), [](const PdfObject& object) {
            return object.body.find("/Type /Page ") != std::string::npos;
        });
        section.objects.push_back(*first_page);
        section.objects.push_back(content_stream(content_.number));
        for (auto at = tree.begin() + 1; at != tree.end(); ++at) {
            if (at != first_page) section.objects.push_back(*at);
        }
        layout.linearized_front = 4;
        layout.linearized_first_page = first_page->number;
        layout.linearized_pages = one_in(3) ? 1 + below(1000) : page_count();
        chose("linearized, /N " + std::to_string(layout.linearized_pages));
    } else {
        section.objects.insert(section.objects.end(), tree.begin() + 1, tree.end());
        section.objects.push_back(content_stream(content_.number));
        section.xref = form_;
        if (section.xref != XrefForm::table) pack_some(section);
        if (one_in(6)) twice = two_versions_of_the_root(section);
    }
    section.objects.insert(section.objects.end(), collection_.begin(), collection_.end());
    if (info_.number > 0) section.objects.push_back(info_body_);
    chose(std::string("section 1: ") + (layout.linearized_front > 0 ? "table" : name_of(section.xref)) + ", " +
          std::to_string(page_count()) + " pages" + twice);
    return section;
}

PdfSection Generator::update() {
    PdfSection section;
    section.trailer = trailer_keys();
    std::string action;
    switch (below(5)) {
    case 0:
        add_pages(1 + below(4));
        action = "pages added";
        break;
    case 1:
        free_a_page(section, false);
        action = "a page removed, its number freed";
        break;
    case 2: {
        const bool dangling = one_in(3);
        free_a_page(section, dangling);
        action = dangling ? "a page freed while still listed" : "a page removed, its number freed";
        break;
    }
    case 3:
        new_inner_node();
        action = "the root's pages moved into a new node";
        break;
    default:
        section.objects.push_back({catalog_.number, catalog_body(), catalog_.generation});
        action = "catalog rewritten";
        break;
    }
    section.objects = with(section.objects, tree_objects());
    section.xref = section_form();
    if (section.xref != XrefForm::table) pack_some(section);
    const std::string twice = one_in(6) ? two_versions_of_the_root(section) : "";
    chose(std::string("update (") + name_of(section.xref) + "): " + action + ", " + std::to_string(page_count()) +
          " pages" + twice);
    return section;
}

// The catalog points to the root at generation 1; this update defines the
// root's number at generation 0 over pages of its own.
PdfSection Generator::stale_generation_update() {
    PdfSection section;
    section.trailer = trailer_keys();
    const Ref newer{root_.number, 0};
    const int pages = 1 + below(12);
    std::string kids;
    for (int i = 0; i < pages; ++i) {
        const Ref page{next_number_++, 0};
        kids += page.text() + " ";
        section.objects.push_back({page.number, page_of(newer)});
    }
    section.objects.push_back({newer.number, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) +
                                                 (inherit_ >= 1 ? " " + media_box() : "") + " >>"});
    section.xref = section_form();
    if (section.xref != XrefForm::table) pack_some(section);
    chose(std::string("update (") + name_of(section.xref) + "): " + newer.text() + " defined over " +
          std::to_string(pages) + " pages of its own; the catalog points to " + root_.text());
    return section;
}

// ---- Damage that shows only while drawing, and late headers

// The definition of `node` that a section writes or packs (the written one
// where it does both), or none.
PdfObject* definition_in(PdfSection& section, const Ref& node) {
    for (std::vector<PdfObject>* list : {&section.objects, &section.packed}) {
        for (PdfObject& object : *list) {
            if (object.number == node.number && object.generation == node.generation) return &object;
        }
    }
    return nullptr;
}

// A page tree node's `body` with `refs` at the end of its /Kids and its
// /Count raised by `more`.
std::string with_kids(std::string body, const std::string& refs, int more) {
    body.insert(body.find(']', body.find("/Kids [")), refs);
    const std::size_t count = body.find("/Count ") + 7;
    const std::size_t end = body.find_first_not_of("0123456789", count);
    body.replace(count, end - count, std::to_string(std::stoll(body.substr(count, end - count)) + more));
    return body;
}

// The first page in the order the root lists its kids.
std::optional<Ref> Generator::first_page() const {
    if (!root_pages_.empty()) return root_pages_.front();
    for (const InnerNode& node : inner_) {
        if (!node.pages.empty()) return node.pages.front();
    }
    return std::nullopt;
}

// How far an entry is from its object: a few bytes either way, often the 7
// of the `endobj` line before it, now and then a few hundred.
long long Generator::offset_error() {
    const long long by = one_in(4) ? 7 : one_in(5) ? 13 + below(300) : 1 + below(12);
    return one_in(2) ? by : -by;
}

// Damage that only drawing meets, in the last section. The first page is
// defined again there, its contents in a stream of their own whose entry
// is a few bytes from where the stream starts: a reader that draws the
// page rebuilds the cross-reference by scanning the file, which one that
// only reads the page tree never does. And a page tree node (the root or
// an inner one) holds pages that only the rebuilt cross-reference finds,
// written after the section's objects and listed nowhere: listed by the
// node itself (its /Count counting them or not), or by a second
// definition of the node, unlisted, beside the node's own kids; that
// definition now and then in an object stream, with the pages, that no
// cross-reference lists either. Returns what it did; nothing where the
// section does not define the node.
std::string Generator::damage_shown_while_drawing(PdfSection& last) {
    std::vector<Ref> nodes = {root_};
    for (const InnerNode& node : inner_) nodes.push_back(node.ref);
    const Ref node = one_in(2) ? root_ : nodes[static_cast<std::size_t>(below(static_cast<int>(nodes.size())))];
    PdfObject* listed = definition_in(last, node);
    const std::optional<Ref> page = first_page();
    if (listed == nullptr || !page ||
        std::any_of(last.freed.begin(), last.freed.end(), [&](const auto& freed) { return freed.first == page->number; })) {
        return "";
    }
    const int more = 1 + below(one_in(5) ? 300 : 40);
    std::string refs;
    std::vector<PdfObject> pages;
    for (int i = 0; i < more; ++i) {
        const Ref extra{next_number_++, 0};
        refs += extra.text() + " ";
        pages.push_back({extra.number, page_of(node)});
    }
    const std::string which = (node.number == root_.number ? "the root " : "an inner node ") + node.text();
    std::string what;
    const int variant = below(3);
    if (variant == 0) {
        const bool counted = !one_in(3);
        listed->body = with_kids(listed->body, refs, counted ? more : 0);
        last.unlisted = with(last.unlisted, pages);
        what = which + " listing " + std::to_string(more) + " unlisted pages" + (counted ? "" : " its /Count leaves out");
        kinds_.push_back("drawing damage: unlisted kids");
    } else {
        const PdfObject second{node.number, with_kids(listed->body, refs, more), node.generation};
        if (variant == 2 && node.generation == 0) {
            last.unlisted.push_back({next_number_++, object_stream_body(with({second}, pages))});
            what = "a second definition of " + which + " with " + std::to_string(more) +
                   " pages more, in an unlisted object stream with them";
            kinds_.push_back("drawing damage: second definition in an object stream");
        } else {
            last.unlisted.push_back(second);
            last.unlisted = with(last.unlisted, pages);
            what = "a second definition of " + which + ", unlisted, with " + std::to_string(more) + " unlisted pages more";
            kinds_.push_back("drawing damage: second definition");
        }
    }
    const auto same_page = [&](const PdfObject& object) {
        return object.number == page->number && object.generation == page->generation;
    };
    std::erase_if(last.objects, same_page);
    std::erase_if(last.packed, same_page);
    const int contents = next_number_++;
    const long long by = offset_error();
    std::vector<PdfObject> rewritten = {{page->number, page_body(parent_of(*page).text(), contents, inherit_ == 0),
                                         page->generation},
                                        content_stream(contents)};
    if (one_in(2)) std::swap(rewritten[0], rewritten[1]);
    last.objects = with(last.objects, rewritten);
    last.misplaced[contents] = by;
    return what + "; the first page's contents " + std::to_string(by) + " bytes from their entry";
}

// `%PDF-` after the first 1024 bytes (now and then just before or at
// them): letters, a PJL job header, white space or binary bytes before it,
// the offsets counted from the header or from the file's start.
std::string Generator::late_header(PdfLayout& layout) {
    const std::size_t size = static_cast<std::size_t>(one_in(4)   ? 1000 + below(48)
                                                      : one_in(4) ? 4096 + below(70000)
                                                                  : 1025 + below(3000));
    std::string before;
    const int kind = below(4);
    if (kind == 1) {
        before = "\x1b%-12345X@PJL JOB NAME=\"report\"\r\n";
        while (before.size() + 64 + 25 <= size) before += "@PJL COMMENT " + std::string(49, 'a' + below(26)) + "\r\n";
        before += std::string(size - before.size() - 25, ' ') + "@PJL ENTER LANGUAGE=PDF\r\n";
    } else {
        static const char white[] = " \t\r\n";
        for (std::size_t i = 0; i < size; ++i) {
            const char binary = static_cast<char>(below(256));
            before += kind == 0   ? static_cast<char>(i % 64 == 63 ? '\n' : 'a' + below(26))
                      : kind == 2 ? white[below(4)]
                                  : binary == '%' ? '\0' : binary;  // no second header
        }
    }
    layout.before_header = before;
    layout.offsets_from_header = one_in(2);
    static const char* const kinds[] = {"letters", "a PJL job header", "white space", "binary bytes"};
    return std::to_string(size) + " bytes of " + kinds[kind] + " before the header, offsets from the " +
           (layout.offsets_from_header ? "header" : "file's start");
}

// One document in twenty is the two trees behind bytes before the header.
// The others: a page tree of 1 to 8 pages under a root and up to 2 inner
// nodes (an inner node listed twice, lying /Count, MediaBox and Rotate
// inherited, now and then), generations above 0 on a quarter, one form of
// cross-reference for the document (now and then another for a section),
// object streams, a linearized first section or a collection of embedded
// PDFs in one of eight, up to 3 updates (pages added, removed and their
// numbers freed and reused, a page freed while still listed, pages moved
// into a new node, the catalog rewritten, two versions of the root), a
// last update past a stale generation in one of eight, damage that shows
// only while drawing in about one of five, and a header after the first
// 1024 bytes in one of six, else bytes before it in one of ten.
GeneratedPdf Generator::make() {
    if (one_in(20)) {
        const std::size_t before = 600 + static_cast<std::size_t>(below(400));
        const int header_pages = 1 + below(4);
        const int file_pages = header_pages + 1 + below(10);
        return {shifted_header_pdf(before, header_pages, file_pages),
                std::to_string(before) + " bytes before the header; " + std::to_string(header_pages) +
                    " pages by offsets from the header, " + std::to_string(file_pages) + " from the file's start",
                {}};
    }
    PdfLayout layout;
    form_ = any_form();
    generations_ = one_in(4);
    if (generations_) chose("generations above 0");
    catalog_ = fresh();
    content_ = fresh();
    root_ = fresh();
    const bool stale = one_in(8);
    if (stale) root_.generation = 1;
    inherit_ = below(3);
    if (inherit_ > 0) chose(inherit_ == 1 ? "MediaBox inherited from the root" : "MediaBox and Rotate inherited");
    for (int i = below(3); i > 0; --i) inner_.push_back({fresh(), {}});
    for (int i = 1 + below(8); i > 0; --i) {
        const Ref page = fresh();
        (inner_.empty() || one_in(2) ? root_pages_ : inner_[static_cast<std::size_t>(below(static_cast<int>(inner_.size())))].pages)
            .push_back(page);
        unwritten_.push_back(page);
    }
    if (!inner_.empty() && one_in(5)) {
        shared_ = below(static_cast<int>(inner_.size()));
        chose("an inner node listed twice");
    }
    lying_ = one_in(5);
    if (lying_) chose("/Count of nodes lies");
    if (one_in(8)) {
        names_ = fresh();
        // PDFs of 1 to 6 pages, now and then one of none or a text file.
        std::string listed;
        std::string members;
        for (int i = below(4); i >= 0; --i) {
            const Ref file_entry{next_number_++, 0};
            const Ref file{next_number_++, 0};
            const int kind = below(6);
            const int pages = 1 + below(6);
            const std::string bytes = kind == 0   ? pageless_pdf()
                                      : kind == 1 ? std::string("Quarterly report\n")
                                                  : crafted_pdf(paged_objects(pages), CrossReference::table);
            const std::string name = "(part" + std::to_string(i + 1) + (kind == 1 ? ".txt)" : ".pdf)");
            members += std::string(members.empty() ? "" : ", ") +
                       (kind == 0 ? "no page" : kind == 1 ? "text" : std::to_string(pages) + " pages");
            listed += name + " " + file_entry.text() + " ";
            collection_.push_back({file_entry.number, "<< /Type /Filespec /F " + name + " /UF " + name + " /EF << /F " +
                                                    file.text() + " >> >>"});
            collection_.push_back({file.number, std::string("<< /Type /EmbeddedFile /Subtype /") +
                                                    (kind == 1 ? "text#2Fplain" : "application#2Fpdf") + " /Length " +
                                                    std::to_string(bytes.size()) + " >>\nstream\n" + bytes +
                                                    "\nendstream"});
        }
        collection_.push_back({names_.number, "<< /Names [" + listed + "] >>", names_.generation});
        chose("collection of " + members);
    }
    // Document information now and then, with the trailer word in its title
    // or a long array.
    bool trailer_word = false;
    if (one_in(4)) {
        info_ = {next_number_++, 0};
        trailer_word = one_in(2);
        const int zeros = one_in(3) ? 1000 + below(19000) : 0;
        info_body_ = info_object(trailer_word, zeros);
        chose(std::string("document information") + (trailer_word ? " with the trailer word" : "") +
              (zeros > 0 ? ", an array of " + std::to_string(zeros) + " zeros" : ""));
    }
    layout.sections.push_back(first_section(layout));
    for (int i = below(4); i > 0; --i) layout.sections.push_back(update());
    if (stale) layout.sections.push_back(stale_generation_update());
    // A second root that only a reader that scans the file finds, in the
    // last section (not a linearized one).
    PdfSection& last = layout.sections.back();
    const bool hideable = layout.sections.size() > 1 || layout.linearized_front == 0;
    if (hideable && (trailer_word || last.xref == XrefForm::hybrid ? one_in(2) : one_in(12))) {
        chose(hide_a_second_root(last));
    }
    if (hideable && one_in(4)) {
        if (const std::string damage = damage_shown_while_drawing(last); !damage.empty()) chose(damage);
    }
    if (one_in(6)) {
        chose(late_header(layout));
        kinds_.push_back("late header");
    } else if (one_in(10)) {
        const std::size_t before = 1 + static_cast<std::size_t>(below(900));
        for (std::size_t i = 0; i < before; ++i) layout.before_header += static_cast<char>(i % 64 == 63 ? '\n' : 'a' + below(26));
        layout.offsets_from_header = one_in(2);
        chose(std::to_string(before) + " bytes before the header, offsets from the " +
              (layout.offsets_from_header ? "header" : "file's start"));
    }
    std::string bytes = written(layout);
    if (one_in(12)) {
        // Cut just before the last cross-reference: its table, or the
        // object of its stream.
        const std::size_t table = bytes.rfind("\nxref\n");
        std::size_t cut = table == std::string::npos ? 0 : table + 1;
        if (const std::size_t stream = bytes.rfind("<< /Type /XRef "); stream != std::string::npos && stream > cut) {
            cut = bytes.rfind('\n', bytes.rfind('\n', stream) - 1) + 1;
        }
        if (cut > 0) {
            bytes.resize(cut);
            chose("cut before its last cross-reference");
        }
    }
    return {bytes, structure_, kinds_};
}

}  // namespace

GeneratedPdf generated_pdf(unsigned seed) { return Generator(seed).make(); }
