// What the job log and the page log get for a job's page count, and the
// administrator's ceilings on counting.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "document/count_limits.h"
#include "document/page_report.h"

namespace {

JobState job_of(int copies) {
    JobState job;
    job.settings = default_job_settings;
    job.settings.copies = copies;
    return job;
}

TEST(PageReport, CountedWalkedClaimedOrOnePagePerCopy) {
    const CountLimits limits{256, 5, 2048};
    struct Case {
        PageCount counted;
        int copies;
        std::int64_t pages;
        std::string warning;
    };
    const Case cases[] = {
        {{12, PageCountFailure::none, 3}, 2, 24, ""},
        // A count of 0 stands only when the whole tree was read and is empty.
        {{0, PageCountFailure::none, 0}, 2, 0, ""},
        {{0, PageCountFailure::memory_ceiling, 1000000}, 2, 2000000,
         "WARNING: page count unknown: counting reached its memory ceiling of 256 MiB; "
         "counted the 1000000 pages the document claims\n"},
        {{0, PageCountFailure::time_ceiling, 1}, 3, 3,
         "WARNING: page count unknown: counting reached its time ceiling of 5 s; "
         "counted the 1 page the document claims\n"},
        {{0, PageCountFailure::time_ceiling, 0}, 3, 3,
         "WARNING: page count unknown: counting reached its time ceiling of 5 s; counted as one page per copy\n"},
        {{0, PageCountFailure::damaged, 7}, 1, 7,
         "WARNING: page count unknown: the document is a damaged PDF; counted the 7 pages the document claims\n"},
        // A count cut short charges the larger of what it walked and what
        // the document claims.
        {{0, PageCountFailure::time_ceiling, 1, 4200}, 2, 8400,
         "WARNING: page count unknown: counting reached its time ceiling of 5 s; "
         "counted the 4200 pages read before counting stopped\n"},
        {{0, PageCountFailure::memory_ceiling, 900, 300}, 1, 900,
         "WARNING: page count unknown: counting reached its memory ceiling of 256 MiB; "
         "counted the 900 pages the document claims\n"},
        {{0, PageCountFailure::time_ceiling, 0, 1}, 3, 3,
         "WARNING: page count unknown: counting reached its time ceiling of 5 s; "
         "counted the 1 page read before counting stopped\n"},
        {{0, PageCountFailure::budget_wait, 30}, 1, 30,
         "WARNING: page count unknown: counting waited its time ceiling of 5 s for its share of the count "
         "budget of 2048 MiB (QVPDF_COUNT_BUDGET_MIB); counted the 30 pages the document claims\n"},
        {{0, PageCountFailure::not_pdf, 0}, 4, 4,
         "WARNING: page count unknown: the document is not a PDF; counted as one page per copy\n"},
        // A walk that ended but skipped what it could not read.
        {{0, PageCountFailure::damaged, 1, 40}, 2, 80,
         "WARNING: page count unknown: the document is a damaged PDF; counted the 40 pages read\n"},
        // Never more than the scheduler can hold.
        {{counted_pages_max, PageCountFailure::none, 0}, 999, 2147483647, ""},
        {{0, PageCountFailure::damaged, counted_pages_max}, 2, 2147483647,
         "WARNING: page count unknown: the document is a damaged PDF; counted the " +
             std::to_string(counted_pages_max) + " pages the document claims\n"},
    };
    for (const Case& c : cases) {
        const PageReport report = report_page_count(c.counted, job_of(c.copies), limits);
        EXPECT_EQ(report.pages, c.pages) << c.warning;
        EXPECT_EQ(report.warning, c.warning);
    }
}

// A document not read clean is charged the larger of what the walk read and
// what the renderer counts, never what it claims; without a count from the
// renderer, as above, naming the package.
TEST(PageReport, AsTheRendererCounts) {
    const CountLimits limits{256, 5, 2048};
    const auto rendered = [](PageCountFailure failure, std::int64_t claimed, std::int64_t walked,
                             RendererOutcome outcome, std::int64_t pages, std::int32_t status = 0) {
        return PageCount{0, failure, claimed, walked, outcome, pages, status};
    };
    struct Case {
        PageCount counted;
        int copies;
        std::int64_t pages;
        std::string warning;
        std::string debug;
    };
    const Case cases[] = {
        {rendered(PageCountFailure::damaged, 900, 0, RendererOutcome::counted, 50), 2, 100,
         "WARNING: the document is a damaged PDF; counted as the renderer counts: 50 pages\n",
         "DEBUG: the renderer (gs) counted 50 pages\n"},
        {rendered(PageCountFailure::damaged, 0, 60, RendererOutcome::counted, 50), 1, 60,
         "WARNING: the document is a damaged PDF; counted as the renderer counts: 60 pages\n",
         "DEBUG: the renderer (gs) counted 50 pages\n"},
        {rendered(PageCountFailure::memory_ceiling, 0, 0, RendererOutcome::counted, 1), 3, 3,
         "WARNING: counting reached its memory ceiling of 256 MiB; counted as the renderer counts: 1 page\n",
         "DEBUG: the renderer (gs) counted 1 page\n"},
        {rendered(PageCountFailure::damaged, 7, 3, RendererOutcome::not_installed, 0, 127), 2, 14,
         "WARNING: page count unknown: the document is a damaged PDF, and the renderer gs (package ghostscript) is "
         "not installed; counted the 7 pages the document claims\n",
         "DEBUG: the renderer (gs) is not on the PATH\n"},
        {rendered(PageCountFailure::time_ceiling, 0, 30, RendererOutcome::time_ceiling, 0, -9), 1, 30,
         "WARNING: page count unknown: counting reached its time ceiling of 5 s, and the renderer gs (package "
         "ghostscript) reached the time ceiling of 5 s; counted the 30 pages read before counting stopped\n",
         "DEBUG: the renderer (gs) was stopped at the time ceiling\n"},
        {rendered(PageCountFailure::damaged, 0, 0, RendererOutcome::failed, 0, 1), 2, 2,
         "WARNING: page count unknown: the document is a damaged PDF, and the renderer gs (package ghostscript) "
         "could not count it; counted as one page per copy\n",
         "DEBUG: the renderer (gs) gave no count: exit status 1\n"},
        {rendered(PageCountFailure::damaged, 0, 0, RendererOutcome::failed, 0, -11), 2, 2,
         "WARNING: page count unknown: the document is a damaged PDF, and the renderer gs (package ghostscript) "
         "could not count it; counted as one page per copy\n",
         "DEBUG: the renderer (gs) gave no count: ended by signal 11\n"},
    };
    for (const Case& c : cases) {
        const PageReport report = report_page_count(c.counted, job_of(c.copies), limits);
        EXPECT_EQ(report.pages, c.pages) << c.warning;
        EXPECT_EQ(report.warning, c.warning);
        EXPECT_EQ(report.debug, c.debug);
    }
}

TEST(CountLimits, FromTheEnvironment) {
    struct Case {
        const char* memory;
        const char* seconds;
        std::uint64_t memory_mib;
        std::uint32_t limit_seconds;
        std::vector<std::string> warnings;
        const char* budget = nullptr;
        std::uint64_t budget_mib = 4096;
    };
    const Case cases[] = {
        {nullptr, nullptr, 1024, 60, {}},
        {"64", "2", 64, 2, {}},
        {"16", "86400", 16, 86400, {}},
        {"1048576", "1", 1048576, 1, {}},
        {"15", "0", 1024, 60,
         {"WARNING: QVPDF_COUNT_MEMORY_MIB=15 not applied: it must be a whole number from 16 to 1048576; 1024 is used",
          "WARNING: QVPDF_COUNT_SECONDS=0 not applied: it must be a whole number from 1 to 86400; 60 is used"}},
        {"", "-5", 1024, 60,
         {"WARNING: QVPDF_COUNT_MEMORY_MIB= not applied: it must be a whole number from 16 to 1048576; 1024 is used",
          "WARNING: QVPDF_COUNT_SECONDS=-5 not applied: it must be a whole number from 1 to 86400; 60 is used"}},
        {"2G", "99999999999999999999999", 1024, 60,
         {"WARNING: QVPDF_COUNT_MEMORY_MIB=... not applied: it must be a whole number from 16 to 1048576; 1024 is used",
          "WARNING: QVPDF_COUNT_SECONDS=... not applied: it must be a whole number from 1 to 86400; 60 is used"}},
        // The budget, with the memory ceiling's bounds.
        {nullptr, nullptr, 1024, 60, {}, "64", 64},
        {"4096", nullptr, 4096, 60, {}, "1048576", 1048576},
        {nullptr, nullptr, 1024, 60,
         {"WARNING: QVPDF_COUNT_BUDGET_MIB=8 not applied: it must be a whole number from 16 to 1048576; 4096 is used"},
         "8", 4096},
        {nullptr, nullptr, 1024, 60,
         {"WARNING: QVPDF_COUNT_BUDGET_MIB=... not applied: it must be a whole number from 16 to 1048576; 4096 is "
          "used"},
         "half", 4096},
    };
    for (const Case& c : cases) {
        // On a machine of 8 GiB.
        const CountLimitsSetting setting = read_count_limits(8192, c.memory, c.seconds, c.budget);
        EXPECT_EQ(setting.limits.memory_mib, c.memory_mib);
        EXPECT_EQ(setting.limits.budget_mib, c.budget_mib);
        EXPECT_EQ(setting.limits.seconds, c.limit_seconds);
        EXPECT_EQ(setting.warnings, c.warnings);
    }
}

}  // namespace
