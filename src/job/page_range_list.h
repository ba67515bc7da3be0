// The job's page ranges, as the page-range parser leaves them for the ticket.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

struct PageRange {
    std::int32_t lower;  // first page, inclusive; -1 in the terminator entry
    std::int32_t upper;  // last page, inclusive; -1 in the terminator entry
};

struct PageRangeList {
    std::int32_t count = 0;                 // entries in use
    std::unique_ptr<PageRange[]> entries;   // absent until the parser runs
};

// The ranges in use: the entries before the terminator. Empty when the job
// asks for no ranges, which means the whole document.
inline std::span<const PageRange> ranges_in_use(const PageRangeList& ranges) {
    std::int32_t used = 0;
    while (used < ranges.count && ranges.entries[used].lower >= 0) ++used;
    return {ranges.entries.get(), static_cast<std::size_t>(used)};
}
