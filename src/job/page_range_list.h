// The job's page ranges, as the page-range parser leaves them for the ticket.
#pragma once

#include <cstdint>
#include <memory>

struct PageRange {
    std::int32_t lower;  // first page, inclusive; -1 in the terminator entry
    std::int32_t upper;  // last page, inclusive; -1 in the terminator entry
};

struct PageRangeList {
    std::int32_t count = 0;                 // entries in use
    std::unique_ptr<PageRange[]> entries;   // absent until the parser runs
};
