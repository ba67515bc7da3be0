// What the job log and the page log get for a job's page count, and the
// administrator's ceilings on counting.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "budget/count_limits.h"
#include "document/page_report.h"

namespace {

// No page ranges are set, so the whole document counts, and with the default layout the expected
// pages are simply document pages times copies.
JobState job_of(int copies) {
    JobState job;
    job.settings = default_job_settings;
    job.settings.copies = copies;
    return job;
}

// In order: memory in MiB, seconds, budget in MiB and seconds of waiting. These numbers reappear
// in the expected messages, so changing one means changing those texts too. The fields not given
// keep their defaults, among them the rule for an unfinished count.
const CountLimits limits{256, 5, 2048, 600};

PageCount clean(std::int64_t pages) { return PageCount::clean(pages); }

// The claim comes before the walk, and both are plain integers, so swapping them compiles and
// changes which source the message names.
PageCount failed(PageCountFailure failure, std::int64_t claimed, std::int64_t walked = 0) {
    return PageCount::failed(failure, claimed, walked);
}

// After a failure the larger of claim and walk is charged, or one page if both are 0, times the
// copies. A claim of 1 and a walk of 4200 with 2 copies give 8400; a claim of 900 and a walk of
// 300 with 1 copy give 900.
TEST(PageReport, CountedWalkedClaimedOrOnePagePerCopy) {
    struct Case {
        PageCount counted;
        int copies;
        std::int64_t pages;
        std::string warning;
    };
    // The wording follows the source of the number: "the document claims" for the claim, "read
    // before counting stopped" for a walk cut short, and just "read" for a walk that reached its
    // end in a damaged document. A single page is written "1 page". The product is held at
    // 2147483647, the largest 32-bit signed value, while the message still shows the count before
    // it was multiplied.
    const Case cases[] = {
        {clean(12), 2, 24, ""},
        // A count of 0 stands only when the whole tree was read and is empty.
        {clean(0), 2, 0, ""},
        {failed(PageCountFailure::memory_ceiling, 1000000), 2, 2000000,
         "WARNING: page count unknown: counting reached its memory ceiling of 256 MiB; "
         "counted the 1000000 pages the document claims\n"},
        {failed(PageCountFailure::time_ceiling, 1), 3, 3,
         "WARNING: page count unknown: counting reached its time ceiling of 5 s; "
         "counted the 1 page the document claims\n"},
        {failed(PageCountFailure::time_ceiling, 0), 3, 3,
         "WARNING: page count unknown: counting reached its time ceiling of 5 s; counted as one page per copy\n"},
        {failed(PageCountFailure::damaged, 7), 1, 7,
         "WARNING: page count unknown: the document is a damaged PDF; counted the 7 pages the document claims\n"},
        // A count cut short charges the larger of what it walked and what
        // the document claims.
        {failed(PageCountFailure::time_ceiling, 1, 4200), 2, 8400,
         "WARNING: page count unknown: counting reached its time ceiling of 5 s; "
         "counted the 4200 pages read before counting stopped\n"},
        {failed(PageCountFailure::memory_ceiling, 900, 300), 1, 900,
         "WARNING: page count unknown: counting reached its memory ceiling of 256 MiB; "
         "counted the 900 pages the document claims\n"},
        {failed(PageCountFailure::time_ceiling, 0, 1), 3, 3,
         "WARNING: page count unknown: counting reached its time ceiling of 5 s; "
         "counted the 1 page read before counting stopped\n"},
        {failed(PageCountFailure::budget_wait, 30), 1, 30,
         "WARNING: page count unknown: counting waited its ceiling of 600 s (QVPDF_COUNT_WAIT_SECONDS) for its "
         "share of the count budget of 2048 MiB (QVPDF_COUNT_BUDGET_MIB); counted the 30 pages the document "
         "claims\n"},
        {failed(PageCountFailure::budget_wait, 30, 45), 2, 90,
         "WARNING: page count unknown: counting waited its ceiling of 600 s (QVPDF_COUNT_WAIT_SECONDS) for its "
         "share of the count budget of 2048 MiB (QVPDF_COUNT_BUDGET_MIB); counted the 45 pages read before "
         "counting stopped\n"},
        {failed(PageCountFailure::not_pdf, 0), 4, 4,
         "WARNING: page count unknown: the document has no PDF header (%PDF-) in its first 1024 bytes; counted as "
         "one page per copy\n"},
        // A walk that ended but skipped what it could not read.
        {failed(PageCountFailure::damaged, 1, 40), 2, 80,
         "WARNING: page count unknown: the document is a damaged PDF; counted the 40 pages read\n"},
        // Never more than the scheduler can hold.
        {clean(counted_pages_max), 999, 2147483647, ""},
        {failed(PageCountFailure::damaged, counted_pages_max), 2, 2147483647,
         "WARNING: page count unknown: the document is a damaged PDF; counted the " +
             std::to_string(counted_pages_max) + " pages the document claims\n"},
    };
    // No job id is passed here, and these messages name no job.
    for (const Case& c : cases) {
        const PageReport report = report_page_count(c.counted, job_of(c.copies), limits);
        EXPECT_EQ(report.pages, c.pages) << c.warning;
        // The whole text is compared, its closing newline included, since each message has to be
        // one complete log line.
        EXPECT_EQ(report.warning, c.warning);
    }
}

// A document not read clean is charged the larger of what the walk read and
// what the renderer counts; a damaged one at least what its root claims.
TEST(PageReport, AsTheRendererCounts) {
    // With PageCountFailure::none the count is built from `walked` alone and `claimed` is dropped,
    // so a clean row's claim has no effect.
    const auto rendered = [](PageCountFailure failure, std::int64_t claimed, std::int64_t walked,
                             RendererOutcome outcome, std::int64_t pages, std::int32_t status = 0) {
        PageCount counted = failure == PageCountFailure::none ? PageCount::clean(walked)
                                                              : PageCount::failed(failure, claimed, walked);
        // The renderer's results are set on top of a finished walk count, so one PageCount carries
        // both and the report can compare them.
        counted.renderer = outcome;
        counted.renderer_pages = pages;
        counted.renderer_status = status;
        counted.renderer_memory_mib = 96;
        return counted;
    };
    struct Case {
        PageCount counted;
        int copies;
        std::int64_t pages;
        std::string warning;
        // This line gives the renderer's own count even where another number is charged. It is
        // empty when a clean walk and the renderer agree, as in the row with 12 and 12.
        std::string debug;
    };
    // For a damaged document the largest of claim, walk and renderer is charged: 200, 0 and 1 with
    // 3 copies give 600. For a walk that hit its memory ceiling the claim does not count once the
    // renderer has: a claim of 7 and a renderer count of 1 with 3 copies give 3. A clean walk is
    // raised by a larger renderer count, 1 to 200, but never lowered by a smaller one, 12 against
    // 3.
    const Case cases[] = {
        {rendered(PageCountFailure::damaged, 40, 0, RendererOutcome::counted, 50), 2, 100,
         "WARNING: the document is a damaged PDF; counted as the renderer counts: 50 pages\n",
         "DEBUG: the renderer (gs) counted 50 pages\n"},
        // gs may find pages only once drawing makes it mend the document:
        // the root's claim counts too.
        {rendered(PageCountFailure::damaged, 200, 0, RendererOutcome::counted, 1), 3, 600,
         "WARNING: the document is a damaged PDF; counted the 200 pages the document claims, more than the renderer "
         "counts\n",
         "DEBUG: the renderer (gs) counted 1 page\n"},
        {rendered(PageCountFailure::damaged, 0, 60, RendererOutcome::counted, 50), 1, 60,
         "WARNING: the document is a damaged PDF; counted the 60 pages the page tree's walk read, more than the "
         "renderer counts\n",
         "DEBUG: the renderer (gs) counted 50 pages\n"},
        {rendered(PageCountFailure::memory_ceiling, 7, 0, RendererOutcome::counted, 1), 3, 3,
         "WARNING: counting reached its memory ceiling of 256 MiB; counted as the renderer counts: 1 page\n",
         "DEBUG: the renderer (gs) counted 1 page\n"},
        // Read clean by the walk: the larger count stands, and a renderer
        // that could not count leaves the walk's count, with the job named.
        {rendered(PageCountFailure::none, 0, 12, RendererOutcome::counted, 12), 2, 24, "", ""},
        {rendered(PageCountFailure::none, 0, 12, RendererOutcome::counted, 3), 2, 24, "",
         "DEBUG: the renderer (gs) counted 3 pages\n"},
        {rendered(PageCountFailure::none, 0, 1, RendererOutcome::counted, 200), 2, 400,
         "WARNING: the renderer draws more pages than the page tree's walk reads (1 page); counted as the "
         "renderer counts: 200 pages\n",
         "DEBUG: the renderer (gs) counted 200 pages\n"},
    };
    for (const Case& c : cases) {
        // The job id is passed although no expected text here contains it: when the renderer has
        // counted, the messages leave the job out.
        const PageReport report = report_page_count(c.counted, job_of(c.copies), limits, "17");
        EXPECT_EQ(report.pages, c.pages) << c.warning;
        EXPECT_EQ(report.warning, c.warning);
        EXPECT_EQ(report.debug, c.debug);
    }
}

// A renderer that could not finish: charged the most any count found, or
// under the stop rule not sent, with the ceiling and the setting named.
TEST(PageReport, UnfinishedRendererChargesTheMostOrStops) {
    // `found` is what the renderer had drawn before it ended, so it is only a lower bound, and
    // `scanned` is what the scan for page objects found. A negative status stands for a signal:
    // -11 is reported as "signal 11".
    const auto unfinished = [](PageCountFailure failure, std::int64_t claimed, std::int64_t walked,
                               RendererOutcome outcome, std::int64_t found, std::int64_t scanned,
                               std::int32_t status = -9) {
        PageCount counted = failure == PageCountFailure::none ? PageCount::clean(walked)
                                                              : PageCount::failed(failure, claimed, walked);
        // Set by hand because a clean count takes only the walked pages, and a row such as the one
        // that claims 10 and walked 40 needs both.
        counted.claimed_pages = claimed;
        counted.renderer = outcome;
        counted.renderer_pages = found;
        counted.renderer_status = status;
        // The renderer's memory and scratch ceilings travel with the count, so its messages say 96
        // MiB and 64 MiB even though `limits` has 256 MiB for memory. The time ceiling of 5 s
        // comes from `limits`.
        counted.renderer_memory_mib = 96;
        counted.renderer_scratch_mib = 64;
        counted.scanned_pages = scanned;
        return counted;
    };
    struct Case {
        PageCount counted;
        int copies;
        std::int64_t pages;
        std::string warning;
        // The same row also gives the text for the stop rule, which ends with what to do about
        // that outcome: raise the setting that ran out, install the package, send another PDF, or
        // just restart the job.
        std::string error;  // under the stop rule
    };
    // Every message of this test starts this way after its level, with the id that is passed to
    // the report below.
    const std::string gs = "job 17: the renderer gs (package ghostscript) ";
    // The charge is the largest of claim, walk, drawn pages and scanned pages, times the copies.
    // In the first row these are 3, 3, 0 and 2003, so 3 copies cost 6009; with a claim of 900, a
    // walk of 300 and nothing else, 2 copies cost 1800. If all four are 0, one page per copy is
    // charged. A failed walk adds its own reason after the renderer's, while a clean walk adds
    // nothing.
    const Case cases[] = {
        // Made slow: the walk counts 3, the scan finds the pages only the
        // renderer would draw.
        {unfinished(PageCountFailure::none, 3, 3, RendererOutcome::time_ceiling, 0, 2003), 3, 6009,
         "WARNING: " + gs + "reached its time ceiling of 5 s (QVPDF_COUNT_SECONDS); charged the 2003 pages a scan "
         "of the file finds (QVPDF_COUNT_UNFINISHED=charge)\n",
         "ERROR: " + gs + "reached its time ceiling of 5 s (QVPDF_COUNT_SECONDS); the document is not sent "
         "(QVPDF_COUNT_UNFINISHED=stop); raise QVPDF_COUNT_SECONDS and restart the job\n"},
        // Truncated: the walk cannot open it.
        {unfinished(PageCountFailure::damaged, 0, 0, RendererOutcome::time_ceiling, 0, 40000), 1, 40000,
         "WARNING: " + gs + "reached its time ceiling of 5 s (QVPDF_COUNT_SECONDS); the page tree's walk: the "
         "document is a damaged PDF; charged the 40000 pages a scan of the file finds "
         "(QVPDF_COUNT_UNFINISHED=charge)\n",
         "ERROR: " + gs + "reached its time ceiling of 5 s (QVPDF_COUNT_SECONDS); the page tree's walk: the "
         "document is a damaged PDF; the document is not sent (QVPDF_COUNT_UNFINISHED=stop); raise "
         "QVPDF_COUNT_SECONDS and restart the job\n"},
        // Drawn as no page: the most that is known, at least one a copy.
        {unfinished(PageCountFailure::damaged, 7, 3, RendererOutcome::no_pages, 0, 0, 0), 2, 14,
         "WARNING: " + gs + "draws no page of it; the page tree's walk: the document is a damaged PDF; charged the 7 "
         "pages the page tree's root claims (QVPDF_COUNT_UNFINISHED=charge)\n",
         "ERROR: " + gs + "draws no page of it; the page tree's walk: the document is a damaged PDF; the document is "
         "not sent (QVPDF_COUNT_UNFINISHED=stop); send it as a PDF that gs draws\n"},
        {unfinished(PageCountFailure::not_pdf, 0, 0, RendererOutcome::no_pages, 0, 0, 0), 3, 3,
         "WARNING: " + gs + "draws no page of it; the page tree's walk: the document has no PDF header (%PDF-) in "
         "its first 1024 bytes; charged one page per copy (QVPDF_COUNT_UNFINISHED=charge)\n",
         "ERROR: " + gs + "draws no page of it; the page tree's walk: the document has no PDF header (%PDF-) in its "
         "first 1024 bytes; the document is not sent (QVPDF_COUNT_UNFINISHED=stop); send it as a PDF that gs "
         "draws\n"},
        // What the renderer had drawn, and what the root claims.
        {unfinished(PageCountFailure::none, 10, 40, RendererOutcome::scratch_ceiling, 4096, 40, -25), 1, 4096,
         "WARNING: " + gs + "filled its scratch ceiling of 64 MiB (QVPDF_COUNT_SCRATCH_MIB); charged the 4096 "
         "pages the renderer had drawn (QVPDF_COUNT_UNFINISHED=charge)\n",
         "ERROR: " + gs + "filled its scratch ceiling of 64 MiB (QVPDF_COUNT_SCRATCH_MIB); the document is not "
         "sent (QVPDF_COUNT_UNFINISHED=stop); raise QVPDF_COUNT_SCRATCH_MIB and restart the job\n"},
        {unfinished(PageCountFailure::time_ceiling, 900, 300, RendererOutcome::memory_ceiling, 0, 0, 1), 2, 1800,
         "WARNING: " + gs + "ran out of its memory ceiling of 96 MiB (QVPDF_COUNT_MEMORY_MIB); the page tree's "
         "walk: counting reached its time ceiling of 5 s; charged the 900 pages the page tree's root claims "
         "(QVPDF_COUNT_UNFINISHED=charge)\n",
         "ERROR: " + gs + "ran out of its memory ceiling of 96 MiB (QVPDF_COUNT_MEMORY_MIB); the page tree's "
         "walk: counting reached its time ceiling of 5 s; the document is not sent (QVPDF_COUNT_UNFINISHED=stop); "
         "raise QVPDF_COUNT_MEMORY_MIB and restart the job\n"},
        {unfinished(PageCountFailure::none, 0, 40, RendererOutcome::not_installed, 0, 0, 127), 1, 40,
         "WARNING: " + gs + "is not installed; charged the 40 pages the page tree's walk counts "
         "(QVPDF_COUNT_UNFINISHED=charge)\n",
         "ERROR: " + gs + "is not installed; the document is not sent (QVPDF_COUNT_UNFINISHED=stop); install the "
         "package ghostscript and restart the job\n"},
        // Nothing found by any count: one page a copy.
        {unfinished(PageCountFailure::damaged, 0, 0, RendererOutcome::failed, 0, 0, -11), 2, 2,
         "WARNING: " + gs + "ended without a count (signal 11); the page tree's walk: the document is a damaged "
         "PDF; charged one page per copy (QVPDF_COUNT_UNFINISHED=charge)\n",
         "ERROR: " + gs + "ended without a count (signal 11); the page tree's walk: the document is a damaged PDF; "
         "the document is not sent (QVPDF_COUNT_UNFINISHED=stop); restart the job\n"},
    };
    // Each count is reported twice, changing only the rule, so both outcomes are shown to come
    // from the same facts.
    for (const Case& c : cases) {
        // The rule is left at its default, so these checks also pin that an unfinished count is
        // charged unless told otherwise.
        CountLimits charge = limits;
        const PageReport charged = report_page_count(c.counted, job_of(c.copies), charge, "17");
        EXPECT_FALSE(charged.refused);
        EXPECT_EQ(charged.pages, c.pages) << c.warning;
        EXPECT_EQ(charged.warning, c.warning);
        CountLimits stop = limits;
        stop.unfinished = UnfinishedRule::stop;
        const PageReport stopped = report_page_count(c.counted, job_of(c.copies), stop, "17");
        // A refused job carries its reason in `error` and leaves `warning` empty, so the log gets
        // one message and not two that disagree. The pages of a refused report are not checked.
        EXPECT_TRUE(stopped.refused);
        EXPECT_EQ(stopped.error, c.error);
        EXPECT_EQ(stopped.warning, "");
    }
}

// The settings' values of a case, each nullptr when unset, and the lookup
// that reads them by variable as the environment would.
struct CountSettingValues {
    // The rows fill these fields by position, so {"128", "2"} sets memory and seconds. A field
    // inserted in the middle would silently shift the values of existing rows; add new ones at the
    // end.
    const char* memory_mib = nullptr;
    const char* seconds = nullptr;
    const char* budget_mib = nullptr;
    const char* wait_seconds = nullptr;
    const char* scratch_mib = nullptr;
    const char* renderer = nullptr;
    const char* unfinished = nullptr;
    const char* retired_renderer_pages = nullptr;
};

// The lookup is given only a variable's name, so the current row has to reach it through this
// pointer. It must be set before read_count_limits is called, since the lookup dereferences it
// unchecked.
const CountSettingValues* set_values = nullptr;

const char* set_value_of(const char* variable) {
    // As a string_view the name is compared by its text; comparing two char pointers would compare
    // addresses.
    const std::string_view name(variable);
    const CountSettingValues& v = *set_values;
    if (name == count_memory_variable) return v.memory_mib;
    if (name == count_seconds_variable) return v.seconds;
    if (name == count_budget_variable) return v.budget_mib;
    if (name == count_wait_seconds_variable) return v.wait_seconds;
    if (name == count_scratch_variable) return v.scratch_mib;
    if (name == count_renderer_variable) return v.renderer;
    if (name == count_unfinished_variable) return v.unfinished;
    if (name == retired_renderer_pages_variable) return v.retired_renderer_pages;
    // A setting that is read but not listed here fails the test, so a new variable has to be added
    // to this lookup and to the struct above. Returning nullptr afterwards treats it as unset and
    // lets the remaining checks run.
    ADD_FAILURE() << "looked up " << name << ", which is no counting setting";
    return nullptr;
}

// A value that is refused leaves its default in place and adds one warning, while the other
// settings still apply: with a wait of 86400 and a scratch of 63, the wait is taken and only the
// scratch is refused. An unset variable gives no warning, but one set to an empty text is refused
// like any other bad value.
TEST(CountLimits, FromTheEnvironment) {
    struct Case {
        CountSettingValues values;
        CountLimits expected;
        std::vector<std::string> warnings;
    };
    // These are the values expected with the 8192 MiB of memory passed to read_count_limits below.
    const CountLimits defaults{1024, 180, 4096, 600};
    // Each row changes a copy of the defaults, so it names only the settings it expects to differ.
    // The local `limits` hides the constant of the same name used by the tests above.
    const auto with = [&](auto change) {
        CountLimits limits = defaults;
        change(limits);
        return limits;
    };
    // Memory and budget share these bounds and so this text. Scratch has a lower minimum of 64 and
    // spells out its own message.
    const std::string memory_bounds = " not applied: it must be a whole number from 128 to 1048576; ";
    const std::string second_bounds = " not applied: it must be a whole number from 1 to 86400; ";
    // The renderer settings come late in the struct, so this helper sets them by name and spares
    // the rows a run of nullptr.
    const auto values = [](const char* renderer, const char* unfinished, const char* retired = nullptr) {
        CountSettingValues v;
        v.renderer = renderer;
        v.unfinished = unfinished;
        v.retired_renderer_pages = retired;
        return v;
    };
    // The bounds are tried from both sides: 128 is taken and 64 refused for memory, 1 is taken and
    // 0 refused for the wait. The words are matched exactly, so "On" is refused. The retired
    // variable warns whenever it is set, but only its 0 has an effect, and an explicit "on"
    // overrides that. A number too long for any integer type is refused, not wrapped, and shown
    // shortened with three dots; a newline in a value is shown as a question mark.
    const Case cases[] = {
        {{}, defaults, {}},
        {{"128", "2"}, with([](CountLimits& l) { l.memory_mib = 128, l.seconds = 2; }), {}},
        {{"1048576", "86400", "1048576", "1", "64"},
         with([](CountLimits& l) {
             // The bounds are inclusive: the highest memory, seconds and budget and the lowest
             // wait and scratch are all taken without a warning.
             l.memory_mib = 1048576, l.seconds = 86400, l.budget_mib = 1048576, l.wait_seconds = 1,
             l.scratch_mib = 64;
         }),
         {}},
        {{nullptr, nullptr, nullptr, "86400", "63"}, with([](CountLimits& l) { l.wait_seconds = 86400; }),
         {"WARNING: QVPDF_COUNT_SCRATCH_MIB=63 not applied: it must be a whole number from 64 to 1048576; 0 is "
          "used"}},
        {{nullptr, nullptr, nullptr, "0"}, defaults,
         {"WARNING: QVPDF_COUNT_WAIT_SECONDS=0" + second_bounds + "600 is used"}},
        // The switch and the rule take their words only.
        {values("off", "stop"),
         with([](CountLimits& l) { l.renderer = RendererSwitch::off, l.unfinished = UnfinishedRule::stop; }), {}},
        {values("On", "halt"), defaults,
         {"WARNING: QVPDF_COUNT_RENDERER=On not applied: it must be on or off; on is used",
          "WARNING: QVPDF_COUNT_UNFINISHED=halt not applied: it must be charge or stop; charge is used"}},
        // The retired setting: its 0 still turns the renderer off, unless
        // the switch says otherwise.
        {values(nullptr, nullptr, "0"), with([](CountLimits& l) { l.renderer = RendererSwitch::off; }),
         {"WARNING: QVPDF_COUNT_RENDERER_PAGES is no longer read: the renderer counts every document; its 0 is "
          "read as QVPDF_COUNT_RENDERER=off; set QVPDF_COUNT_RENDERER instead"}},
        {values("on", nullptr, "0"), defaults,
         {"WARNING: QVPDF_COUNT_RENDERER_PAGES is no longer read: the renderer counts every document; its 0 is "
          "read as QVPDF_COUNT_RENDERER=off; set QVPDF_COUNT_RENDERER instead"}},
        {values(nullptr, nullptr, "20000"), defaults,
         {"WARNING: QVPDF_COUNT_RENDERER_PAGES is no longer read: the renderer counts every document; set "
          "QVPDF_COUNT_RENDERER instead"}},
        // Below the lowest ceiling a count could not read what a large
        // document claims.
        {{"64", "0"}, defaults,
         {"WARNING: QVPDF_COUNT_MEMORY_MIB=64" + memory_bounds + "1024 is used",
          "WARNING: QVPDF_COUNT_SECONDS=0" + second_bounds + "180 is used"}},
        // A refused value is shown as it was written, on one line.
        {{"", "-5", "200M"}, defaults,
         {"WARNING: QVPDF_COUNT_MEMORY_MIB=" + memory_bounds + "1024 is used",
          "WARNING: QVPDF_COUNT_SECONDS=-5" + second_bounds + "180 is used",
          "WARNING: QVPDF_COUNT_BUDGET_MIB=200M" + memory_bounds + "4096 is used"}},
        {{"2G\n", "99999999999999999999999999999999999999999999"}, defaults,
         {"WARNING: QVPDF_COUNT_MEMORY_MIB=2G?" + memory_bounds + "1024 is used",
          "WARNING: QVPDF_COUNT_SECONDS=9999999999999999999999999999999999999999..." + second_bounds +
              "180 is used"}},
    };
    for (const Case& c : cases) {
        // On a machine of 8 GiB.
        set_values = &c.values;
        // The lookup stands in for the environment, so the test neither reads nor changes the
        // variables of the process it runs in.
        const CountLimitsSetting setting = read_count_limits(8192, set_value_of);
        // The fields are compared one by one, so a failure shows which setting is wrong.
        EXPECT_EQ(setting.limits.memory_mib, c.expected.memory_mib);
        EXPECT_EQ(setting.limits.budget_mib, c.expected.budget_mib);
        EXPECT_EQ(setting.limits.seconds, c.expected.seconds);
        EXPECT_EQ(setting.limits.wait_seconds, c.expected.wait_seconds);
        EXPECT_EQ(setting.limits.scratch_mib, c.expected.scratch_mib);
        EXPECT_EQ(setting.limits.renderer, c.expected.renderer);
        EXPECT_EQ(setting.limits.unfinished, c.expected.unfinished);
        // The whole list is compared, so a surplus warning, a missing one or a changed order fails
        // too.
        EXPECT_EQ(setting.warnings, c.warnings);
    }
}

}  // namespace
