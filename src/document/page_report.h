// What the job log gets for a job's page count: the pages the server
// accounts for and, when the document could not be counted whole, why and
// what was counted instead.
#pragma once

#include <cstdint>
#include <string>

#include "document/count_limits.h"
#include "document/page_count_result.h"
#include "job/job_settings.h"

struct PageReport {
    std::int64_t pages;   // for "PAGE: 1 N": at most 2^31 - 1, the scheduler's int
    std::string warning;  // a whole WARNING line, or empty
};

// A counted document reports its output pages. One that was not counted
// whole reports those of the most that is known of it: the pages walked
// before the count stopped, or the /Count its page tree claims, whichever is
// larger; with neither, one page a copy. The warning says why, and which.
PageReport report_page_count(const PageCount& counted, const JobState& job, const CountLimits& limits);

// Why a document could not be counted, in words fit for the job log; holds
// nothing from the document itself.
std::string page_count_failure_reason(PageCountFailure failure, const CountLimits& limits);
