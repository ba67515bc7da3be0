// Counting one job's document and the charge for it: the one entry that
// whatever sends a document to the printer calls (the filter; a backend
// for a job that reaches it raw). It reads the administrator's counting
// settings from the environment, opens the budget's lock file where the
// policy (count_policy.h) needs it, and counts beside whatever the caller
// does meanwhile (sending the job stream), so that the count's deadline
// holds however slowly the printer reads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "budget/count_limits.h"
#include "document/page_count.h"
#include "document/page_report.h"
#include "job/job_settings.h"

// The administrator's counting settings from the environment (SetEnv in
// cups-files.conf; a job's options cannot reach them), each refused value
// told to `notice` as a WARNING line.
CountLimits count_limits_from_environment(CountNotice notice);

class JobCount {
public:
    // Starts counting the document of `document_bytes` open on `fd`; the
    // renderer's scratch folder goes under `scratch_parent`. `fd` stays
    // open until charge() returns or the count is destroyed.
    JobCount(int fd, std::uint64_t document_bytes, const std::string& scratch_parent, CountNotice notice = nullptr);
    JobCount(const JobCount&) = delete;
    JobCount& operator=(const JobCount&) = delete;
    // A count never charged (the stream failed) is left to end by itself:
    // its processes end with the caller's.
    ~JobCount();

    const CountLimits& limits() const;
    // Whether the job stream waits for charge() before its first byte.
    bool stream_waits() const;
    // Waits for the count and tells what `job` (`job_id` for the job log)
    // is charged; the first call counts, later ones repeat its report.
    PageReport charge(const JobState& job, const std::string& job_id);

private:
    struct Counting;
    std::shared_ptr<Counting> counting_;
};
