#include "document/page_report.h"

#include <algorithm>
#include <limits>

#include "document/output_pages.h"

std::string page_count_failure_reason(PageCountFailure failure, const CountLimits& limits) {
    switch (failure) {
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
        return "counting reached its memory ceiling of " + std::to_string(limits.memory_mib) + " MiB";
    case PageCountFailure::time_ceiling:
        return "counting reached its time ceiling of " + std::to_string(limits.seconds) + " s";
    case PageCountFailure::budget_wait:
        return "counting waited its time ceiling of " + std::to_string(limits.seconds) +
               " s for its share of the count budget of " + std::to_string(limits.budget_mib) + " MiB (" +
               count_budget_variable + ")";
    }
    return "the document could not be read";
}

namespace {

std::string pages_text(std::int64_t pages) { return std::to_string(pages) + (pages == 1 ? " page" : " pages"); }

// Why the renderer gave no count, for the warning; empty when it was not
// asked.
std::string renderer_failure(const PageCount& counted, const CountLimits& limits) {
    const std::string renderer = ", and the renderer gs (package ghostscript) ";
    switch (counted.renderer) {
    case RendererOutcome::not_run:
    case RendererOutcome::counted:
        return "";
    case RendererOutcome::not_installed:
        return renderer + "is not installed";
    case RendererOutcome::failed:
        return renderer + "could not count it";
    case RendererOutcome::time_ceiling:
        return renderer + "reached the time ceiling of " + std::to_string(limits.seconds) + " s";
    }
    return renderer + "could not count it";
}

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

}  // namespace

PageReport report_page_count(const PageCount& counted, const JobState& job, const CountLimits& limits) {
    PageReport report{0, {}, renderer_debug(counted)};
    const std::int64_t walked = std::min(counted.walked_pages, counted_pages_max);
    const std::string reason = page_count_failure_reason(counted.failure, limits);
    if (counted.failure == PageCountFailure::none) {
        report.pages = output_pages(counted.pages, job);
    } else if (counted.renderer == RendererOutcome::counted) {
        // The renderer decides; what the walk read stands where it is more.
        const std::int64_t known = std::max(walked, std::min(counted.renderer_pages, counted_pages_max));
        report.pages = output_pages(known, job);
        report.warning = "WARNING: " + reason + "; counted as the renderer counts: " + pages_text(known) + "\n";
    } else {
        // The most that is known: the pages walked, or the /Count the
        // document claims, whichever is larger.
        const std::int64_t claimed = std::min(counted.claimed_pages, counted_pages_max);
        const std::int64_t known = std::max(walked, claimed);
        const bool cut_short = counted.failure == PageCountFailure::memory_ceiling ||
                               counted.failure == PageCountFailure::time_ceiling;
        std::string what_counted;
        if (known >= 1) {
            report.pages = output_pages(known, job);
            what_counted = "counted the " + pages_text(known) +
                           (walked < claimed ? " the document claims"
                                             : cut_short ? " read before counting stopped" : " read");
        } else {
            report.pages = uncounted_output_pages(job.settings);
            what_counted = "counted as one page per copy";
        }
        report.warning = "WARNING: page count unknown: " + reason + renderer_failure(counted, limits) + "; " +
                         what_counted + "\n";
    }
    report.pages = std::min<std::int64_t>(report.pages, std::numeric_limits<std::int32_t>::max());
    return report;
}
