// What the job log gets for a job's page count: the pages the server
// accounts for and, when the document could not be counted whole, why and
// what was counted instead.
#pragma once

#include <cstdint>
#include <string>

#include "budget/count_limits.h"
#include "document/page_count_result.h"
#include "job/job_settings.h"

struct PageReport {
    std::int64_t pages;   // for "PAGE: 1 N": at most 2^31 - 1, the scheduler's int
    std::string warning;  // a whole WARNING line, or empty
    std::string debug;    // a whole DEBUG line on the renderer's run, or empty
    // The document is not to be sent: the renderer could not finish and
    // the rule is to stop; `error` says why and what lets it print.
    bool refused;
    std::string error;
};

// Where both readers counted, the larger count stands, and the warning says
// which reader gave it when they differ. A document not read clean is
// charged the larger of the pages walked and the renderer's count. Where
// the renderer could not finish, the administrator's rule decides: the
// document is refused, or charged the most any count found of it (the
// walk, the pages the renderer had found, the /Count the root claims, the
// scan's page objects), with a warning that names the job (`job_id`), the
// ceiling and the count charged. With the renderer off, a document not
// read clean is charged the pages walked or the /Count its page tree
// claims, whichever is larger; with neither, one page a copy.
PageReport report_page_count(const PageCount& counted, const JobState& job, const CountLimits& limits,
                             const std::string& job_id = "");

// Why a document could not be counted, in words fit for the job log; holds
// nothing from the document itself.
std::string page_count_failure_reason(const PageCount& counted, const CountLimits& limits);
