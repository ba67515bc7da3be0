/*
 * Builds altered copies of a PDF by searching its bytes, without parsing its structure. One path
 * collects the object headers, picks the last catalog among them and appends a table and a trailer
 * that point to them; the other overwrites digits in place. Neither moves an existing byte, so
 * offsets into the document hold in the copy too.
 */
#include "document/document_repair.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// NUL is white space in PDF but not to std::isspace, hence a list of its own.
bool is_pdf_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }

// The digits that end just before `end` (after white space), or nothing.
std::optional<std::string_view> number_before(std::string_view text, std::size_t& end) {
    while (end > 0 && is_pdf_space(text[end - 1])) --end;
    const std::size_t last = end;
    while (end > 0 && std::isdigit(static_cast<unsigned char>(text[end - 1]))) --end;
    // At most 10 digits keeps std::stoul from throwing where unsigned long has 64 bits.
    if (end == last || last - end > 10) return std::nullopt;
    return text.substr(end, last - end);
}

struct ObjectHeader {
    std::size_t offset;  // where "N G obj" starts
    unsigned long number;
    unsigned long generation;
};

// Every "N G obj" that starts a line, in the order of the file.
std::vector<ObjectHeader> object_headers(std::string_view document) {
    std::vector<ObjectHeader> headers;
    for (std::size_t at = document.find("obj"); at != std::string_view::npos; at = document.find("obj", at + 3)) {
        const std::size_t after = at + 3;
        // Keeps out words that merely start with these letters, such as "object".
        if (after < document.size() && !is_pdf_space(document[after]) && document[after] != '<' &&
            document[after] != '[') {
            continue;
        }
        std::size_t start = at;
        // The numbers are read backwards: for "12 0 obj" first the 0, then the 12. The "obj" in
        // "endobj" has no digits before it and drops out here.
        const auto generation = number_before(document, start);
        if (!generation) continue;
        const auto number = number_before(document, start);
        if (!number) continue;
        if (start > 0 && document[start - 1] != '\n' && document[start - 1] != '\r') continue;
        headers.push_back({start, std::stoul(std::string(*number)), std::stoul(std::string(*generation))});
    }
    return headers;
}

// The header of the object that holds the last "/Type /Catalog" (with or
// without space between), or nullptr.
const ObjectHeader* last_catalog(std::string_view document, const std::vector<ObjectHeader>& headers) {
    const ObjectHeader* catalog = nullptr;
    for (std::size_t at = document.find("/Catalog"); at != std::string_view::npos;
         at = document.find("/Catalog", at + 1)) {
        std::size_t type_end = at;
        while (type_end > 0 && is_pdf_space(document[type_end - 1])) --type_end;
        if (type_end < 5 || document.substr(type_end - 5, 5) != "/Type") continue;
        // The headers ascend by offset, so the one just before the first that starts after this
        // place is the nearest one ahead of it.
        const auto after = std::upper_bound(headers.begin(), headers.end(), at, [](std::size_t offset,
                                                                                   const ObjectHeader& header) {
            return offset < header.offset;
        });
        if (after == headers.begin()) continue;
        const ObjectHeader& header = *std::prev(after);
        // Inside that object, not after its end.
        if (document.substr(header.offset, at - header.offset).find("endobj") != std::string_view::npos) continue;
        catalog = &header;
    }
    return catalog;
}

}  // namespace

std::string with_rebuilt_cross_reference(std::string_view document) {
    const std::vector<ObjectHeader> headers = object_headers(document);
    const ObjectHeader* catalog = last_catalog(document, headers);
    if (catalog == nullptr) return {};
    // The last header of each number wins, as in an updated file.
    std::map<unsigned long, const ObjectHeader*> objects;
    for (const ObjectHeader& header : headers) {
        // Number 0 heads the list of free entries, which the table gets as a fixed line.
        if (header.number > 0) objects[header.number] = &header;
    }
    if (objects.empty()) return {};

    std::string repaired(document);
    repaired += "\n";
    // startxref must give the offset of the xref keyword, so it is taken just before that is
    // appended.
    const std::size_t table = repaired.size();
    repaired += "xref\n0 1\n0000000000 65535 f \n";
    char entry[32];
    for (const auto& [number, header] : objects) {
        // Each object gets a section of its own, so gaps between numbers need no entries: object 7
        // at offset 1234 gives "7 1", then "0000001234 00000 n". The remainder keeps the
        // generation to five digits.
        std::snprintf(entry, sizeof entry, "%lu 1\n%010zu %05lu n \n", number, header->offset,
                      header->generation % 100000);
        repaired += entry;
    }
    repaired += "trailer\n<< /Size " + std::to_string(objects.rbegin()->first + 1) + " /Root " +
                std::to_string(catalog->number) + " " + std::to_string(catalog->generation) + " R >>\nstartxref\n" +
                std::to_string(table) + "\n%%EOF\n";
    return repaired;
}

std::string without_overlong_integers(std::string_view document) {
    // 19 digits and more may not fit a signed 64-bit integer.
    constexpr std::size_t overlong = 19;
    std::string repaired;
    std::size_t at = 0;
    while (at < document.size()) {
        if (!std::isdigit(static_cast<unsigned char>(document[at]))) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < document.size() && std::isdigit(static_cast<unsigned char>(document[end]))) ++end;
        // Digits beside a point already belong to a real, and a second point would spoil it.
        const bool in_real = (at > 0 && document[at - 1] == '.') || (end < document.size() && document[end] == '.');
        if (end - at >= overlong && !in_real) {
            // The copy is made at the first hit only, so a document without one gives an empty
            // string.
            if (repaired.empty()) repaired.assign(document);
            // 99999999999999999999 becomes 999999999999999999.0, still 20 characters, though only
            // about a hundredth of the value.
            repaired[end - 2] = '.';
            repaired[end - 1] = '0';
        }
        at = end;
    }
    return repaired;
}
