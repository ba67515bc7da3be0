// What counting a document's pages found, as plain values: made in the
// counting child, read by the driver and the page report.
#pragma once

#include <cstdint>

enum class PageCountFailure : std::int32_t {
    none,
    not_pdf,         // no PDF header, or an empty document
    damaged,         // no page tree to be found, or the file not readable as a PDF at all
    encrypted,       // opening it needs a user password
    unreadable,      // the file itself could not be mapped
    memory_ceiling,  // counting needed more memory than it may have
    time_ceiling,    // the job waited for its count as long as it may
    budget_wait,     // ... while the count waited for its share of the server's count budget
};

// Counts are held at most this high: far beyond what the scheduler can hold
// (2^31 - 1), low enough that times 999 copies still fits.
inline constexpr std::int64_t counted_pages_max = std::int64_t{1} << 48;

struct PageCount {
    std::int64_t pages = 0;  // the pages the page tree holds, when counted
    PageCountFailure failure = PageCountFailure::none;
    // The /Count that the root of the page tree claims, read before the
    // walk; 0 when it is not a whole number of at least 1, or unread.
    std::int64_t claimed_pages = 0;
    // The pages the walk had counted when it ended, also when it was cut
    // short.
    std::int64_t walked_pages = 0;
};
