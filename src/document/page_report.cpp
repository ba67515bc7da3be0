#include "document/page_report.h"

#include <algorithm>
#include <limits>

#include "document/output_pages.h"

namespace {

std::string pages_text(std::int64_t pages) { return std::to_string(pages) + (pages == 1 ? " page" : " pages"); }

std::string mib_text(std::uint64_t mib) { return std::to_string(mib) + " MiB"; }

// The ceiling a reading ran under: its own, or the administrator's.
std::uint64_t ceiling_of(std::uint64_t reading_mib, const CountLimits& limits) {
    return reading_mib > 0 ? reading_mib : limits.memory_mib;
}

// Why the renderer gave no count, after "the renderer gs (package
// ghostscript) "; empty when it counted or was not asked.
std::string renderer_failure(const PageCount& counted, const CountLimits& limits) {
    switch (counted.renderer) {
    case RendererOutcome::not_run:
        return "";
    case RendererOutcome::counted:
        return "draws no page of it";
    case RendererOutcome::not_installed:
        return "is not installed";
    case RendererOutcome::not_started:
        return "could not start under the " + mib_text(ceiling_of(counted.renderer_memory_mib, limits)) + " ceiling";
    case RendererOutcome::failed:
        return "could not count it";
    case RendererOutcome::time_ceiling:
        return "reached the time ceiling of " + std::to_string(limits.seconds) + " s";
    }
    return "could not count it";
}

const std::string renderer_name = "the renderer gs (package ghostscript) ";

// The renderer's run in one line; nothing it printed but the count.
std::string renderer_debug(const PageCount& counted) {
    const std::string line = "DEBUG: the renderer (gs) ";
    switch (counted.renderer) {
    case RendererOutcome::not_run:
        return "";
    case RendererOutcome::counted:
        return line + "counted " + pages_text(counted.renderer_pages) + "\n";
    case RendererOutcome::not_installed:
        return line + "is not on the PATH\n";
    case RendererOutcome::not_started:
        return line + "could not start under its memory ceiling\n";
    case RendererOutcome::time_ceiling:
        return line + "was stopped at the time ceiling\n";
    case RendererOutcome::failed:
        break;
    }
    return line + "gave no count: " +
           (counted.renderer_status < 0 ? "ended by signal " + std::to_string(-counted.renderer_status)
                                        : "exit status " + std::to_string(counted.renderer_status)) +
           "\n";
}

std::int64_t capped(std::int64_t pages) { return std::min(pages, counted_pages_max); }

// The pages a renderer stopped at its time ceiling had found: fewer than it
// draws, and none from one that ended otherwise without a count.
std::int64_t renderer_found(const PageCount& counted) {
    return counted.renderer == RendererOutcome::time_ceiling ? capped(std::max<std::int64_t>(counted.renderer_pages, 0)) : 0;
}

// A document the walk read clean.
void report_clean(const PageCount& counted, const JobState& job, const CountLimits& limits,
                  const std::string& job_id, PageReport& report) {
    const std::int64_t walked = capped(counted.pages);
    if (counted.renderer == RendererOutcome::not_run) {
        report.pages = output_pages(walked, job);
        return;
    }
    if (counted.renderer != RendererOutcome::counted) {
        // A renderer stopped at its ceiling still adds what it had found.
        const std::int64_t found = renderer_found(counted);
        report.pages = output_pages(std::max(walked, found), job);
        report.warning = "WARNING: " + (job_id.empty() ? std::string() : "job " + job_id + ": ") + renderer_name +
                         renderer_failure(counted, limits) + "; counted the " +
                         (found > walked ? pages_text(found) + " it had found, more than the page tree's walk read"
                                         : pages_text(walked) + " the page tree's walk read") +
                         "\n";
        return;
    }
    const std::int64_t rendered = capped(counted.renderer_pages);
    report.pages = output_pages(std::max(walked, rendered), job);
    // Both readers agree: nothing to tell.
    if (rendered == walked) report.debug.clear();
    if (rendered > walked) {
        report.warning = "WARNING: the renderer draws more pages than the page tree's walk reads (" +
                         pages_text(walked) + "); counted as the renderer counts: " + pages_text(rendered) + "\n";
    }
}

// A document the walk did not read clean.
void report_not_clean(const PageCount& counted, const JobState& job, const CountLimits& limits,
                      PageReport& report) {
    const std::int64_t walked = capped(counted.walked_pages);
    const std::string reason = page_count_failure_reason(counted, limits);
    // A damaged document that the renderer draws nothing of has no count
    // from it.
    if (counted.renderer == RendererOutcome::counted && counted.renderer_pages >= 1) {
        const std::int64_t rendered = capped(counted.renderer_pages);
        report.pages = output_pages(std::max(walked, rendered), job);
        report.warning = "WARNING: " + reason +
                         (rendered >= walked ? "; counted as the renderer counts: " + pages_text(rendered)
                                             : "; counted the " + pages_text(walked) +
                                                   " the page tree's walk read, more than the renderer counts") +
                         "\n";
        return;
    }
    // The most that is known: the pages walked or found by a renderer
    // stopped at its ceiling, or the /Count the document claims, whichever
    // is larger.
    const std::int64_t claimed = capped(counted.claimed_pages);
    const std::int64_t found = std::max(walked, renderer_found(counted));
    const std::int64_t known = std::max(found, claimed);
    const bool cut_short = counted.failure == PageCountFailure::memory_ceiling ||
                           counted.failure == PageCountFailure::time_ceiling ||
                           counted.failure == PageCountFailure::budget_wait;
    std::string what_counted;
    if (known >= 1) {
        report.pages = output_pages(known, job);
        what_counted = "counted the " + pages_text(known) +
                       (found < claimed ? " the document claims"
                                         : cut_short ? " read before counting stopped" : " read");
    } else {
        report.pages = uncounted_output_pages(job.settings);
        what_counted = "counted as one page per copy";
    }
    const std::string renderer = renderer_failure(counted, limits);
    report.warning = "WARNING: page count unknown: " + reason + (renderer.empty() ? "" : ", and " + renderer_name + renderer) +
                     "; " + what_counted + "\n";
}

}  // namespace

std::string page_count_failure_reason(const PageCount& counted, const CountLimits& limits) {
    switch (counted.failure) {
    case PageCountFailure::none:
        return "counted";
    case PageCountFailure::not_pdf:
        return "the document is not a PDF";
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
    return "the document could not be read";
}

PageReport report_page_count(const PageCount& counted, const JobState& job, const CountLimits& limits,
                             const std::string& job_id) {
    PageReport report{0, {}, renderer_debug(counted)};
    if (counted.failure == PageCountFailure::none) {
        report_clean(counted, job, limits, job_id, report);
    } else {
        report_not_clean(counted, job, limits, report);
    }
    report.pages = std::min<std::int64_t>(report.pages, std::numeric_limits<std::int32_t>::max());
    return report;
}
