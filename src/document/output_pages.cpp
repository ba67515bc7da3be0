/*
 * Turns a document's page count into output pages in three steps, each fed by the one before:
 * range selection, layout, then copies.
 */
#include "document/output_pages.h"

#include <algorithm>

namespace {

std::int64_t selected_pages(std::int64_t document_pages, const PageRangeList& ranges) {
    const std::span<const PageRange> in_use = ranges_in_use(ranges);
    if (in_use.empty()) return document_pages;
    // The ranges ascend and never overlap; page 0 and pages past the end
    // select nothing.
    std::int64_t selected = 0;
    for (const PageRange& range : in_use) {
        // Clamped to the document: of 10 pages, 0-3 gives 1 to 3 and 8-20 gives 8 to 10, three
        // pages each.
        const std::int64_t first = std::max<std::int64_t>(range.lower, 1);
        const std::int64_t last = std::min<std::int64_t>(range.upper, document_pages);
        if (last >= first) selected += last - first + 1;
    }
    return selected;
}

// Rounds up, so 5 pages at 2 per side take 3; 0 pages stay 0.
std::int64_t pages_up(std::int64_t pages, std::int64_t per_side) { return (pages + per_side - 1) / per_side; }

std::int64_t laid_out_pages(std::int64_t pages, Layout layout) {
    switch (layout) {
    case Layout::two_up:
        return pages_up(pages, 2);
    case Layout::four_up:
        return pages_up(pages, 4);
    // 5 pages need 2 sheets, so 4 sides.
    case Layout::booklet:
        // Padded to whole sheets of four pages, two pages on each side.
        return pages_up(pages, 4) * 2;
    case Layout::automatic:
    case Layout::top_left:
        return pages;
    }
    return pages;
}

std::int64_t copies_of(const JobSettings& settings) { return std::max<std::int64_t>(settings.copies, 1); }

}  // namespace

std::int64_t output_pages(std::int64_t document_pages, const JobState& job) {
    const std::int64_t selected = selected_pages(std::max<std::int64_t>(document_pages, 0), job.page_ranges);
    // Rounding comes before the copies, as each copy starts on a fresh page: 3 pages two-up in 2
    // copies make 4, not 3.
    return laid_out_pages(selected, job.settings.layout) * copies_of(job.settings);
}

std::int64_t uncounted_output_pages(const JobSettings& settings) { return copies_of(settings); }
