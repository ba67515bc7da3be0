// The job's page ranges, read from the value of its "page-ranges" option.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "job/page_range_list.h"

inline constexpr std::int32_t highest_page_number = 65535;

// Outcome of parsing a page-range value, without any I/O.
enum class PageRangeStatus {
    ok,
    unexpected_character,
    wrong_order,
    out_of_memory,
};

// Fills `list` from a page-ranges value as libcups gives it (quotes
// undone): ranges and pages separated by commas, with blanks (spaces, tabs)
// around numbers, commas and dashes ignored, as lp reads "1-3, 5". Pure:
// reports how it went and writes nothing.
PageRangeStatus parse_page_range_value(std::string_view value, PageRangeList& list);

// As parse_page_range_value, and writes the parser's message to standard
// error on failure. Returns 0, or -1 when a token was rejected.
std::int32_t parse_page_ranges(std::string_view value, PageRangeList& list);

// The job log's line for a rejected page-ranges `value`: the value, as far
// as it is printable, and what the printer gets instead: the ranges placed
// before the rejected token (or every page), `copies` copies, and none of
// the job's other options but, for a `held` job, its hold settings.
std::string rejected_page_ranges_warning(std::string_view value, const PageRangeList& list, std::int32_t copies,
                                         bool held = false);
