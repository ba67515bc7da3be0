/*
 * Charges one raw document by giving JobCount its descriptor and size, with a job in which only
 * the copies are set, then prints the report's lines to standard error and turns a refusal into a
 * charge of zero pages.
 */
#include "backend/raw_count.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "document/job_count.h"
#include "document/page_report.h"
#include "job/job_settings.h"

namespace {

void tell_job_log(const std::string& line) { std::fputs(line.c_str(), stderr); }

}  // namespace

RawCharge count_raw_document(int fd, int copies, const std::string& job_id) {
    struct stat status {};
    // st_size tells the length only of a regular file, so a pipe or a failed fstat is refused
    // before any counting.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        std::fprintf(stderr, "ERROR: job %s: the raw document is no file that can be counted\n", job_id.c_str());
        return {true, 0};
    }
    const char* tmpdir = std::getenv("TMPDIR");
    // An unset, empty or relative TMPDIR falls back to /tmp.
    const std::string scratch_parent = tmpdir != nullptr && *tmpdir == '/' ? tmpdir : "/tmp";
    JobState job;
    job.settings.copies = copies;
    JobCount count(fd, static_cast<std::uint64_t>(status.st_size), scratch_parent, tell_job_log);
    const PageReport report = count.charge(job, job_id);
    std::fputs(report.debug.c_str(), stderr);
    std::fputs(report.warning.c_str(), stderr);
    if (report.refused) {
        std::fputs(report.error.c_str(), stderr);
        return {true, 0};
    }
    return {false, report.pages};
}
