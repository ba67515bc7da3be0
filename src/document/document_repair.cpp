#include "document/document_repair.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace {

bool is_pdf_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }

// The digits that end just before `end` (after white space), or nothing.
std::optional<std::string_view> number_before(std::string_view text, std::size_t& end) {
    while (end > 0 && is_pdf_space(text[end - 1])) --end;
    const std::size_t last = end;
    while (end > 0 && std::isdigit(static_cast<unsigned char>(text[end - 1]))) --end;
    if (end == last || last - end > 10) return std::nullopt;
    return text.substr(end, last - end);
}

// The "N G" of the object whose header comes last before `at`, when `at` is
// inside that object.
std::optional<std::string> object_around(std::string_view document, std::size_t at) {
    // An object's dictionary starts soon after its header.
    constexpr std::size_t reach = 4096;
    const std::size_t from = at > reach ? at - reach : 0;
    const std::string_view before = document.substr(from, at - from);
    const std::size_t header = before.rfind(" obj");
    const std::size_t header_alt = before.rfind("\nobj");
    std::size_t obj = header == std::string_view::npos ? header_alt
                      : header_alt == std::string_view::npos ? header
                                                             : std::max(header, header_alt);
    if (obj == std::string_view::npos) return std::nullopt;
    if (before.find("endobj", obj) != std::string_view::npos) return std::nullopt;
    std::size_t end = obj + 1;
    const auto generation = number_before(before, end);
    if (!generation) return std::nullopt;
    const auto number = number_before(before, end);
    if (!number) return std::nullopt;
    return std::string(*number) + " " + std::string(*generation);
}

}  // namespace

std::string with_trailer_for_catalog(std::string_view document) {
    std::optional<std::string> catalog;
    for (std::size_t at = document.find("/Catalog"); at != std::string_view::npos;
         at = document.find("/Catalog", at + 1)) {
        // "/Type /Catalog", with or without space between.
        std::size_t type_end = at;
        while (type_end > 0 && is_pdf_space(document[type_end - 1])) --type_end;
        if (type_end < 5 || document.substr(type_end - 5, 5) != "/Type") continue;
        if (auto found = object_around(document, at)) catalog = std::move(found);
    }
    if (!catalog) return {};
    std::string repaired(document);
    repaired += "\ntrailer\n<< /Root " + *catalog + " R >>\n";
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
        const bool in_real = (at > 0 && document[at - 1] == '.') || (end < document.size() && document[end] == '.');
        if (end - at >= overlong && !in_real) {
            if (repaired.empty()) repaired.assign(document);
            repaired[end - 2] = '.';
            repaired[end - 1] = '0';
        }
        at = end;
    }
    return repaired;
}
