#include "backend/raw_count.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "budget/budget_file.h"
#include "budget/count_budget.h"
#include "budget/count_limits.h"
#include "budget/machine_memory.h"
#include "document/page_count.h"
#include "document/page_report.h"
#include "job/job_settings.h"

namespace {

// The administrator's ceilings on counting, from the scheduler's
// environment as the filter reads them.
CountLimits count_limits() {
    CountSettingValues values;
    values.memory_mib = std::getenv(count_memory_variable);
    values.seconds = std::getenv(count_seconds_variable);
    values.budget_mib = std::getenv(count_budget_variable);
    values.wait_seconds = std::getenv(count_wait_seconds_variable);
    values.scratch_mib = std::getenv(count_scratch_variable);
    values.renderer = std::getenv(count_renderer_variable);
    values.unfinished = std::getenv(count_unfinished_variable);
    values.retired_renderer_pages = std::getenv(retired_renderer_pages_variable);
    const CountLimitsSetting setting = read_count_limits(machine_memory_mib(), values);
    for (const std::string& warning : setting.warnings) std::fprintf(stderr, "%s\n", warning.c_str());
    return setting.limits;
}

// The budget's lock file; without it the count keeps to its own ceiling.
int open_budget_file(bool warn) {
    const char* set = std::getenv(count_budget_file_variable);
    const char* path = set != nullptr && *set != '\0' ? set : default_count_budget_file;
    const BudgetFileOpening opened = open_count_budget_file(path);
    if (opened.fd < 0 && warn) {
        std::fprintf(stderr, "WARNING: the count budget file %s cannot be opened (%s); counting without the budget\n",
                     path, opened.reason.c_str());
    }
    return opened.fd;
}

void tell_job_log(const std::string& line) { std::fputs(line.c_str(), stderr); }

}  // namespace

RawCharge count_raw_document(int fd, int copies, const std::string& job_id) {
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        std::fprintf(stderr, "ERROR: job %s: the raw document is no file that can be counted\n", job_id.c_str());
        return {true, 0};
    }
    CountPlan plan;
    plan.limits = count_limits();
    plan.document_bytes = static_cast<std::uint64_t>(status.st_size);
    const char* tmpdir = std::getenv("TMPDIR");
    plan.scratch_parent = tmpdir != nullptr && *tmpdir == '/' ? tmpdir : "/tmp";
    const bool reserves = count_reservation(plan.document_bytes, plan.limits).from_budget;
    if (reserves || escalated_ceiling(reservation_floor_mib, plan.limits) > 0) plan.lock_file = open_budget_file(reserves);

    JobState job;
    job.settings.copies = copies;
    PageReport report{};
    {
        PageCounter counter(fd, plan, tell_job_log);
        report = report_page_count(counter.result(), job, plan.limits, job_id);
    }
    if (plan.lock_file >= 0) close(plan.lock_file);
    std::fputs(report.debug.c_str(), stderr);
    std::fputs(report.warning.c_str(), stderr);
    if (report.refused) {
        std::fputs(report.error.c_str(), stderr);
        return {true, 0};
    }
    return {false, report.pages};
}
