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

PageReport report_page_count(const PageCount& counted, const JobState& job, const CountLimits& limits) {
    PageReport report{0, {}};
    if (counted.failure == PageCountFailure::none) {
        report.pages = output_pages(counted.pages, job);
    } else {
        // The most that is known: the pages walked before the count stopped,
        // or the /Count the document claims, whichever is larger.
        const std::int64_t walked = std::min(counted.walked_pages, counted_pages_max);
        const std::int64_t claimed = std::min(counted.claimed_pages, counted_pages_max);
        const std::int64_t known = std::max(walked, claimed);
        std::string what_counted;
        if (known >= 1) {
            report.pages = output_pages(known, job);
            what_counted = "counted the " + std::to_string(known) + (known == 1 ? " page" : " pages") +
                           (walked >= claimed ? " read before counting stopped" : " the document claims");
        } else {
            report.pages = uncounted_output_pages(job.settings);
            what_counted = "counted as one page per copy";
        }
        report.warning = "WARNING: page count unknown: " + page_count_failure_reason(counted.failure, limits) +
                         "; " + what_counted + "\n";
    }
    report.pages = std::min<std::int64_t>(report.pages, std::numeric_limits<std::int32_t>::max());
    return report;
}
