/*
 * Walks the text once, line by line, so a later User line overrides an earlier one.
 */
#include "backend/scheduler_user.h"

#include "options/keyword_lookup.h"

namespace {

// Counting '\r' keeps the carriage return of a CRLF line out of the account name.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string scheduler_user_of(std::string_view cups_files_conf) {
    std::string user = "lp";
    while (!cups_files_conf.empty()) {
        const std::size_t line_end = cups_files_conf.find('\n');
        std::string_view line = trimmed(cups_files_conf.substr(0, line_end));
        // Without a last line feed, npos + 1 would wrap to 0 and the loop never end.
        cups_files_conf.remove_prefix(line_end == std::string_view::npos ? cups_files_conf.size() : line_end + 1);
        std::size_t name_end = 0;
        while (name_end < line.size() && !is_blank(line[name_end])) ++name_end;
        if (!same_ignoring_case(line.substr(0, name_end), "User")) continue;
        const std::string_view value = trimmed(line.substr(name_end));
        // A bare "User" keeps the account found so far.
        if (!value.empty()) user = value;
    }
    return user;
}
