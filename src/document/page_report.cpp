/*
 * Turns the outcome of counting a document into the pages charged and the log lines that explain
 * the charge. Control enters at report_page_count, which writes the debug line first and then
 * hands the report to one of three functions: for a renderer that did not finish, for a walk that
 * read the page tree clean, and for one that did not. They fill the report in place, charge from
 * the largest count they admit, and join phrases from the helpers into whole lines. No state is
 * kept between calls.
 */
#include "document/page_report.h"

#include <algorithm>
#include <limits>

#include "document/output_pages.h"

namespace {

std::string pages_text(std::int64_t pages) { return std::to_string(pages) + (pages == 1 ? " page" : " pages"); }

std::string mib_text(std::uint64_t mib) { return std::to_string(mib) + " MiB"; }

// The ceiling a reading ran under: its own, or the administrator's.
std::uint64_t ceiling_of(std::uint64_t reading_mib, const CountLimits& limits) {
    // A reading of 0 has no ceiling of its own to name. With a limit of 512, a reading of 0 gives
    // 512 and a reading of 128 gives 128.
    return reading_mib > 0 ? reading_mib : limits.memory_mib;
}

// The trailing space matters, as the phrase from unfinished_reason is appended directly. As a
// std::string at namespace scope it is set up at run time, so no static initialiser in another
// source file may depend on it.
const std::string renderer_name = "the renderer gs (package ghostscript) ";

// Why the renderer could not finish, after renderer_name.
std::string unfinished_reason(const PageCount& counted, const CountLimits& limits) {
    switch (counted.renderer) {
    case RendererOutcome::not_installed:
        return "is not installed";
    case RendererOutcome::not_started:
        // RendererReading gives this outcome also when gs itself exits with 127, as it does when
        // its library does not load under the memory ceiling, so the text names that ceiling.
        return "could not start under its memory ceiling of " +
               mib_text(ceiling_of(counted.renderer_memory_mib, limits)) + " (" + count_memory_variable + ")";
    case RendererOutcome::memory_ceiling:
        return "ran out of its memory ceiling of " + mib_text(ceiling_of(counted.renderer_memory_mib, limits)) +
               " (" + count_memory_variable + ")";
    case RendererOutcome::time_ceiling:
        return "reached its time ceiling of " + std::to_string(limits.seconds) + " s (" + count_seconds_variable + ")";
    case RendererOutcome::scratch_ceiling:
        // The same outcome has three wordings, because scratch_plan may have set the limit from
        // the administrator's ceiling, from the free space, or at nothing.
        switch (counted.renderer_scratch_room) {
        case ScratchRoom::ceiling:
            return "filled its scratch ceiling of " + mib_text(counted.renderer_scratch_mib) + " (" +
                   count_scratch_variable + ")";
        case ScratchRoom::file_system:
            // The figure is the room left after 1 MiB is kept free: with 50 MiB free under a
            // ceiling of 200 MiB, gs may write 49 MiB, and 49 is what the log shows.
            return "filled the " + mib_text(counted.renderer_scratch_mib) +
                   " its scratch files had room for in the spool folder (TMPDIR)";
        case ScratchRoom::none:
            // Leaves the inner switch only; the return below it then gives the text. With no room
            // gs runs under a file size limit of 0, so its first write to a scratch file ends it
            // with this outcome.
            break;
        }
        return "had no room for scratch files in the spool folder (TMPDIR)";
    case RendererOutcome::no_pages:
        return "draws no page of it";
    case RendererOutcome::failed:
    case RendererOutcome::not_run:
    case RendererOutcome::counted:
        break;
    }
    // A negative status is a signal number negated, as RendererReading::result stores it: -9 reads
    // "signal 9", while 1 reads "exit status 1".
    return "ended without a count (" +
           (counted.renderer_status < 0 ? "signal " + std::to_string(-counted.renderer_status)
                                        : "exit status " + std::to_string(counted.renderer_status)) +
           ")";
}

// What lets the renderer finish next time, for the stop rule's error.
std::string unfinished_remedy(const PageCount& counted) {
    // Tested before the switch, because raising the scratch ceiling gains nothing where the file
    // system was the tighter limit. The scratch case in the switch is therefore reached only when
    // the ceiling itself was filled.
    if (counted.renderer == RendererOutcome::scratch_ceiling && counted.renderer_scratch_room != ScratchRoom::ceiling) {
        return "free space in the spool folder and restart the job";
    }
    switch (counted.renderer) {
    case RendererOutcome::not_installed:
        return "install the package ghostscript and restart the job";
    case RendererOutcome::not_started:
    case RendererOutcome::memory_ceiling:
        return std::string("raise ") + count_memory_variable + " and restart the job";
    case RendererOutcome::time_ceiling:
        return std::string("raise ") + count_seconds_variable + " and restart the job";
    case RendererOutcome::scratch_ceiling:
        return std::string("raise ") + count_scratch_variable + " and restart the job";
    case RendererOutcome::no_pages:
        return "send it as a PDF that gs draws";
    case RendererOutcome::failed:
    case RendererOutcome::not_run:
    case RendererOutcome::counted:
        break;
    }
    return "restart the job";
}

// The renderer's run in one line; nothing it printed but the count.
std::string renderer_debug(const PageCount& counted) {
    const std::string line = "DEBUG: the renderer (gs) ";
    switch (counted.renderer) {
    case RendererOutcome::not_run:
        // An empty text keeps the debug field empty, so a renderer that did not run adds no line
        // to the log.
        return "";
    case RendererOutcome::counted:
        return line + "counted " + pages_text(counted.renderer_pages) + "\n";
    case RendererOutcome::not_installed:
        return line + "is not on the PATH\n";
    case RendererOutcome::not_started:
        return line + "could not start under its memory ceiling\n";
    case RendererOutcome::time_ceiling:
        return line + "was stopped at the time ceiling, having drawn " + pages_text(counted.renderer_pages) + "\n";
    case RendererOutcome::memory_ceiling:
        return line + "ran out of memory, having drawn " + pages_text(counted.renderer_pages) + "\n";
    case RendererOutcome::scratch_ceiling:
        return line + "filled its scratch ceiling, having drawn " + pages_text(counted.renderer_pages) + "\n";
    case RendererOutcome::no_pages:
        return line + "drew no page\n";
    case RendererOutcome::failed:
        break;
    }
    return line + "gave no count: " +
           (counted.renderer_status < 0 ? "ended by signal " + std::to_string(-counted.renderer_status)
                                        : "exit status " + std::to_string(counted.renderer_status)) +
           ", having drawn " + pages_text(counted.renderer_pages) + "\n";
}

// Bounds a count from above only; a negative one passes through unchanged, so a caller that may
// hold one has to raise it to 0 itself.
std::int64_t capped(std::int64_t pages) { return std::min(pages, counted_pages_max); }

std::string job_prefix(const std::string& job_id) { return job_id.empty() ? std::string() : "job " + job_id + ": "; }

// A document the renderer could not finish. Under the stop rule it is not
// sent; else it is charged the most that any count found of it: the walk,
// the pages the renderer had drawn, the /Count the root claims, the page
// objects the scan found.
void report_unfinished(const PageCount& counted, const JobState& job, const CountLimits& limits,
                       const std::string& job_id, PageReport& report) {
    const std::string why = renderer_name + unfinished_reason(counted, limits);
    // Stays empty after a clean walk; otherwise it brings its own leading semicolon, so both
    // messages below can append it without a test.
    const std::string walk = counted.failure == PageCountFailure::none
                                 ? ""
                                 : "; the page tree's walk: " + page_count_failure_reason(counted, limits);
    // This rule returns before any count is compared, so even a clean walk does not get the
    // document sent once the renderer is unfinished. The warning stays empty and the error carries
    // the whole explanation.
    if (limits.unfinished == UnfinishedRule::stop) {
        report.refused = true;
        report.pages = 0;
        report.error = "ERROR: " + job_prefix(job_id) + why + walk + "; the document is not sent (" +
                       count_unfinished_variable + "=stop); " + unfinished_remedy(counted) + "\n";
        return;
    }
    // A clean walk has its total in pages, a failed one what it reached in walked_pages; reading
    // the wrong field would lose the walk's share of the comparison.
    const std::int64_t walked = capped(counted.failure == PageCountFailure::none ? counted.pages : counted.walked_pages);
    const struct {
        std::int64_t pages;
        const char* what;
    } counts[] = {
        {walked, counted.failure == PageCountFailure::none ? " the page tree's walk counts" : " the page tree's walk read"},
        {capped(std::max<std::int64_t>(counted.renderer_pages, 0)), " the renderer had drawn"},
        {capped(counted.claimed_pages), " the page tree's root claims"},
        {capped(counted.scanned_pages), " a scan of the file finds"},
    };
    // Starts at the walk and moves only to a strictly larger count, so on a tie the earlier entry
    // is named. Walked 12, drawn 7, claimed 40 and scanned 40 charges 40 and says the root claims
    // it.
    const auto* most = &counts[0];
    for (const auto& count : counts) {
        if (count.pages > most->pages) most = &count;
    }
    std::string charged;
    if (most->pages >= 1) {
        report.pages = output_pages(most->pages, job);
        charged = "charged the " + pages_text(most->pages) + most->what;
    } else {
        // Reached when all four counts are below 1. The document is still sent, so it is charged
        // by the job's settings alone rather than as nothing.
        report.pages = uncounted_output_pages(job.settings);
        charged = "charged one page per copy";
    }
    report.warning = "WARNING: " + job_prefix(job_id) + why + walk + "; " + charged + " (" +
                     count_unfinished_variable + "=charge)\n";
}

// A document the walk read clean, which the renderer counted or did not
// read (turned off).
void report_clean(const PageCount& counted, const JobState& job, PageReport& report) {
    const std::int64_t walked = capped(counted.pages);
    if (counted.renderer != RendererOutcome::counted) {
        report.pages = output_pages(walked, job);
        return;
    }
    const std::int64_t rendered = capped(counted.renderer_pages);
    // Neither reader can lower the charge: walked 10 and rendered 12 is charged on 12, and walked
    // 12 and rendered 10 also on 12.
    report.pages = output_pages(std::max(walked, rendered), job);
    // Both readers agree: nothing to tell.
    if (rendered == walked) report.debug.clear();
    if (rendered > walked) {
        report.warning = "WARNING: the renderer draws more pages than the page tree's walk reads (" +
                         pages_text(walked) + "); counted as the renderer counts: " + pages_text(rendered) + "\n";
    }
}

// A document the walk did not read clean, which the renderer drew or did
// not read (turned off).
void report_not_clean(const PageCount& counted, const JobState& job, const CountLimits& limits,
                      PageReport& report) {
    const std::int64_t walked = capped(counted.walked_pages);
    const std::string reason = page_count_failure_reason(counted, limits);
    // A damaged document is charged not below the /Count its root claims
    // either: a printer may find pages that gs does not.
    if (counted.renderer == RendererOutcome::counted) {
        const std::int64_t rendered = capped(counted.renderer_pages);
        // For a failure other than damage the claim becomes 0, which keeps it out of both the
        // maximum and the choice of wording below.
        const std::int64_t claimed =
            counted.failure == PageCountFailure::damaged ? capped(counted.claimed_pages) : 0;
        report.pages = output_pages(std::max({walked, rendered, claimed}), job);
        std::string counted_as;
        // The tests follow the maximum just charged, with ties going to the renderer, then to the
        // walk. Past this test the renderer's count is below the larger of the other two, so "more
        // than the renderer counts" holds in both branches. Walked 3, rendered 5 and claimed 9
        // ends in the last one, charged on 9.
        if (rendered >= walked && rendered >= claimed) {
            counted_as = "counted as the renderer counts: " + pages_text(rendered);
        } else if (walked >= claimed) {
            counted_as = "counted the " + pages_text(walked) + " the page tree's walk read, more than the renderer counts";
        } else {
            counted_as = "counted the " + pages_text(claimed) + " the document claims, more than the renderer counts";
        }
        report.warning = "WARNING: " + reason + "; " + counted_as + "\n";
        return;
    }
    // The most that is known: the pages walked, or the /Count the document
    // claims, whichever is larger.
    const std::int64_t claimed = capped(counted.claimed_pages);
    const std::int64_t known = std::max(walked, claimed);
    // Affects the wording only, not the charge: at these three ceilings the walk stopped early, so
    // its pages are described as those read until then.
    const bool cut_short = counted.failure == PageCountFailure::memory_ceiling ||
                           counted.failure == PageCountFailure::time_ceiling ||
                           counted.failure == PageCountFailure::budget_wait;
    std::string what_counted;
    if (known >= 1) {
        report.pages = output_pages(known, job);
        // The claim is named only when strictly larger. At a memory ceiling, walked 40 and claimed
        // 100 gives "the document claims", while walked 40 and claimed 40 gives "read before
        // counting stopped".
        what_counted = "counted the " + pages_text(known) +
                       (walked < claimed ? " the document claims"
                                         : cut_short ? " read before counting stopped" : " read");
    } else {
        report.pages = uncounted_output_pages(job.settings);
        what_counted = "counted as one page per copy";
    }
    report.warning = "WARNING: page count unknown: " + reason + "; " + what_counted + "\n";
}

}  // namespace

// Returns a bare phrase with no prefix, full stop or line end, because callers set it in the
// middle of their own lines.
std::string page_count_failure_reason(const PageCount& counted, const CountLimits& limits) {
    switch (counted.failure) {
    case PageCountFailure::none:
        return "counted";
    case PageCountFailure::not_pdf:
        return "the document has no PDF header (%PDF-) in its first 1024 bytes";
    case PageCountFailure::damaged:
        return "the document is a damaged PDF";
    case PageCountFailure::encrypted:
        return "the document is encrypted with a password";
    case PageCountFailure::unreadable:
        return "the document could not be read";
    case PageCountFailure::memory_ceiling:
        return "counting reached its memory ceiling of " + mib_text(ceiling_of(counted.memory_mib, limits));
    case PageCountFailure::time_ceiling:
        return "counting reached its time ceiling of " + std::to_string(limits.seconds) + " s";
    case PageCountFailure::budget_wait:
        return "counting waited its ceiling of " + std::to_string(limits.wait_seconds) + " s (" +
               count_wait_seconds_variable + ") for its share of the count budget of " + mib_text(limits.budget_mib) +
               " (" + count_budget_variable + ")";
    }
    // Reached only by a value that is none of the enumerators. With no default in the switch, a
    // compiler can warn when a new enumerator lacks its case.
    return "the document could not be read";
}

PageReport report_page_count(const PageCount& counted, const JobState& job, const CountLimits& limits,
                             const std::string& job_id) {
    // The values follow the field order of PageReport, so reordering its fields changes what is
    // set here. The debug line must be in place before the branches, since report_clean may clear
    // it.
    PageReport report{0, {}, renderer_debug(counted), false, {}};
    // Has to be tested before the walk's result: a clean walk would otherwise take the next branch
    // and bypass the administrator's rule.
    if (renderer_unfinished(counted.renderer)) {
        report_unfinished(counted, job, limits, job_id, report);
    } else if (counted.failure == PageCountFailure::none) {
        report_clean(counted, job, report);
    } else {
        report_not_clean(counted, job, limits, report);
    }
    // The bound is applied to the final figure, after output_pages has taken the job into account,
    // because capping the document's own count does not by itself keep the result within
    // 2147483647.
    report.pages = std::min<std::int64_t>(report.pages, std::numeric_limits<std::int32_t>::max());
    return report;
}
