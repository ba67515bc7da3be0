#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "document/output_pages.h"
#include "options/page_ranges.h"

namespace {

struct Case {
    std::int64_t document_pages;
    const char* page_ranges;  // the value of the job's page-ranges option
    Layout layout;
    int copies;
    std::int64_t expected;
};

// The printer's output pages as a PDF queue's accounting counts them.
TEST(OutputPages, PagesRangesLayoutAndCopies) {
    const Case cases[] = {
        {3, "", Layout::top_left, 2, 6},
        {5, "2-4", Layout::top_left, 2, 6},
        {5, "", Layout::two_up, 1, 3},
        {9, "", Layout::four_up, 2, 6},
        {8, "", Layout::four_up, 1, 2},
        {5, "", Layout::booklet, 1, 4},
        {1, "", Layout::booklet, 2, 4},
        {8, "", Layout::booklet, 1, 4},
        {9, "", Layout::booklet, 1, 6},
        {4, "", Layout::automatic, 3, 12},
        // Ranges select pages of the document only; page 0 and pages past
        // the end select nothing.
        {5, "1,3,5-", Layout::top_left, 1, 3},
        {5, "4-9", Layout::top_left, 1, 2},
        {5, "7-9", Layout::top_left, 2, 0},
        {5, "0-2", Layout::top_left, 1, 2},
        {10, "-", Layout::top_left, 1, 10},
        {10, ",,", Layout::top_left, 1, 10},
        {10, "2-3,6-8", Layout::two_up, 2, 6},
        // A rejected value keeps the ranges before the bad token, as the
        // ticket does.
        {10, "1-3,x", Layout::top_left, 1, 3},
        {0, "", Layout::top_left, 5, 0},
        {70000, "", Layout::top_left, 999, 69930000},
    };
    for (const Case& c : cases) {
        JobState job;
        parse_page_range_value(c.page_ranges, job.page_ranges);
        job.settings.layout = c.layout;
        job.settings.copies = c.copies;
        EXPECT_EQ(output_pages(c.document_pages, job), c.expected)
            << c.document_pages << " pages, page-ranges=" << c.page_ranges << ", layout " << value_of(c.layout) << ", "
            << c.copies << " copies";
    }
}

TEST(OutputPages, UncountedDocumentIsOnePagePerCopy) {
    JobSettings settings = default_job_settings;
    settings.copies = 7;
    settings.layout = Layout::four_up;
    EXPECT_EQ(uncounted_output_pages(settings), 7);
}

}  // namespace
