#include "options/page_ranges.h"

#include <unistd.h>

#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>

namespace {

constexpr PageRange terminator{-1, -1};

// A number part of a token: the page it names, or none.
bool read_page_number(std::string_view piece, std::int32_t& page) {
    std::int32_t value = 0;
    for (char c : piece) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        if (value > highest_page_number) return false;
    }
    page = value;
    return true;
}

// The number after a token's '-'. Clients and the scheduler write the open
// end of a range as a large number (2147483647, the largest IPP integer);
// all digits above the highest page stand for the open end, as "N-" does.
bool read_upper_bound(std::string_view piece, std::int32_t& page) {
    if (read_page_number(piece, page)) return true;
    if (piece.find_first_not_of("0123456789") != std::string_view::npos) return false;
    page = highest_page_number;
    return true;
}

bool is_terminator(const PageRange& entry) { return entry.lower < 0; }

// `piece` without the blanks around it, which lp ignores too.
std::string_view trimmed(std::string_view piece) {
    constexpr std::string_view blanks = " \t";
    const std::size_t first = piece.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return piece.substr(first, piece.find_last_not_of(blanks) - first + 1);
}

struct ListWriter {
    PageRangeList& list;

    PageRange& last() { return list.entries[list.count - 1]; }
    // The range before a trailing terminator, when there is one.
    const PageRange* range_before_terminator() {
        return list.count > 1 ? &list.entries[list.count - 2] : nullptr;
    }

    PageRangeStatus place_range(std::int32_t lower, std::int32_t upper) {
        if (is_terminator(last())) {
            const PageRange* before = range_before_terminator();
            if (before && before->upper >= lower) return PageRangeStatus::wrong_order;
        } else if (last().upper >= lower) {
            return PageRangeStatus::wrong_order;
        }
        if (lower > upper) return PageRangeStatus::wrong_order;

        if (is_terminator(last())) {
            last() = {lower, upper};
            list.entries[list.count] = terminator;
            list.count += 1;
        } else {
            list.entries[list.count] = {lower, upper};
            list.entries[list.count + 1] = terminator;
            list.count += 2;
        }
        return PageRangeStatus::ok;
    }

    PageRangeStatus place_single_page(std::int32_t page) {
        if (is_terminator(last())) {
            const PageRange* before = range_before_terminator();
            if (before && before->upper >= page) return PageRangeStatus::wrong_order;
            last() = {page, page};
            return PageRangeStatus::ok;
        }
        if (last().upper >= page) return PageRangeStatus::wrong_order;
        if (page == last().upper + 1) {
            last().upper = page;
        } else {
            list.entries[list.count] = {page, page};
            list.count += 1;
        }
        return PageRangeStatus::ok;
    }

    PageRangeStatus place_token(std::string_view token) {
        const auto dashes = token.find('-');
        if (dashes == std::string_view::npos) {
            std::int32_t page = 0;
            if (!read_page_number(token, page)) return PageRangeStatus::unexpected_character;
            return place_single_page(page);
        }
        if (token.find('-', dashes + 1) != std::string_view::npos) {
            return PageRangeStatus::unexpected_character;
        }
        std::int32_t lower = 1;
        std::int32_t upper = highest_page_number;
        const std::string_view start = trimmed(token.substr(0, dashes));
        const std::string_view end = trimmed(token.substr(dashes + 1));
        if (!start.empty() && !read_page_number(start, lower)) {
            return PageRangeStatus::unexpected_character;
        }
        if (!end.empty() && !read_upper_bound(end, upper)) {
            return PageRangeStatus::unexpected_character;
        }
        return place_range(lower, upper);
    }
};

// A value from the job goes into the job log up to its first character that
// is not printable ASCII (spaces are), so no line of the log can be forged
// through it.
std::string printable_prefix(std::string_view value) {
    constexpr std::size_t shown_max = 64;
    std::size_t shown = 0;
    while (shown < value.size() && shown < shown_max && value[shown] >= ' ' && value[shown] < 0x7f) ++shown;
    std::string text(value.substr(0, shown));
    if (shown < value.size()) text += "...";
    return text;
}

std::string describe_pages(std::span<const PageRange> ranges) {
    if (ranges.empty()) return "every page";
    std::string text = "pages ";
    for (const PageRange& range : ranges) {
        if (&range != ranges.data()) text += ',';
        text += std::to_string(range.lower);
        if (range.upper == highest_page_number) {
            text += '-';
        } else if (range.upper != range.lower) {
            text += '-' + std::to_string(range.upper);
        }
    }
    return text;
}

const char* message_for(PageRangeStatus status) {
    switch (status) {
        case PageRangeStatus::unexpected_character:
            return "Unexpected character in page range parameter.";
        case PageRangeStatus::wrong_order:
            return "Wrong order of page numbers in page range parameter.";
        case PageRangeStatus::out_of_memory:
            return "ERROR: not enough memory for the page ranges\n";
        case PageRangeStatus::ok:
            break;
    }
    return "";
}

}  // namespace

PageRangeStatus parse_page_range_value(std::string_view value, PageRangeList& list) {
    if (value.empty()) return PageRangeStatus::ok;

    // One entry per character of the value plus one is enough for every
    // list the tokens can build: a token adds at most as many entries as it
    // has characters, counting the comma before it.
    list.entries.reset(new (std::nothrow) PageRange[value.size() + 1]);
    if (!list.entries) return PageRangeStatus::out_of_memory;
    list.entries[0] = terminator;
    list.count = 1;

    ListWriter writer{list};
    std::size_t start = 0;
    while (start <= value.size()) {
        std::size_t comma = value.find(',', start);
        if (comma == std::string_view::npos) comma = value.size();
        const std::string_view token = trimmed(value.substr(start, comma - start));
        if (!token.empty()) {
            const PageRangeStatus status = writer.place_token(token);
            if (status != PageRangeStatus::ok) return status;
        }
        start = comma + 1;
    }
    return PageRangeStatus::ok;
}

std::int32_t parse_page_ranges(std::string_view value, PageRangeList& list) {
    const PageRangeStatus status = parse_page_range_value(value, list);
    if (status == PageRangeStatus::ok) return 0;
    const char* message = message_for(status);
    // One write, so the message reaches the job log in one piece.
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, message, std::strlen(message));
    return -1;
}

std::string rejected_page_ranges_warning(std::string_view value, const PageRangeList& list, std::int32_t copies,
                                         bool held) {
    return "WARNING: page-ranges=" + printable_prefix(value) +
           " not applied: the printer gets " + describe_pages(ranges_in_use(list)) + ", " + std::to_string(copies) +
           (copies == 1 ? " copy" : " copies") +
           (held ? ", and none of the job's other options but its hold: the job stays held\n"
                 : ", and none of the job's other options\n");
}
