#include "document/document_repair.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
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

std::string with_rebuilt_cross_reference(std::string_view document) {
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

    // Object number to its header's offset and generation.
    std::map<unsigned long, std::pair<std::size_t, unsigned long>> objects;
    for (std::size_t at = document.find("obj"); at != std::string_view::npos; at = document.find("obj", at + 3)) {
        const std::size_t after = at + 3;
        if (after < document.size() && !is_pdf_space(document[after]) && document[after] != '<' &&
            document[after] != '[') {
            continue;
        }
        std::size_t start = at;
        const auto generation = number_before(document, start);
        if (!generation) continue;
        const auto number = number_before(document, start);
        if (!number) continue;
        if (start > 0 && document[start - 1] != '\n' && document[start - 1] != '\r') continue;
        const unsigned long object_number = std::stoul(std::string(*number));
        if (object_number > 0) objects[object_number] = {start, std::stoul(std::string(*generation))};
    }
    if (objects.empty()) return {};

    std::string repaired(document);
    repaired += "\n";
    const std::size_t table = repaired.size();
    repaired += "xref\n0 1\n0000000000 65535 f \n";
    char entry[32];
    for (const auto& [number, where] : objects) {
        std::snprintf(entry, sizeof entry, "%lu 1\n%010zu %05lu n \n", number, where.first, where.second % 100000);
        repaired += entry;
    }
    repaired += "trailer\n<< /Size " + std::to_string(objects.rbegin()->first + 1) + " /Root " + *catalog +
                " R >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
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
