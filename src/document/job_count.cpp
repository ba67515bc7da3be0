#include "document/job_count.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "budget/budget_file.h"
#include "budget/machine_memory.h"
#include "document/count_policy.h"
#include <unistd.h>

CountLimits count_limits_from_environment(CountNotice notice) {
    const CountLimitsSetting setting = read_count_limits(machine_memory_mib(), [](const char* variable) -> const char* { return std::getenv(variable); });
    if (notice != nullptr) {
        for (const std::string& warning : setting.warnings) notice(warning + "\n");
    }
    return setting.limits;
}

namespace {

// The budget's lock file, for a count that may reserve. One that cannot be
// opened leaves the count to its own ceiling, as before there was a budget,
// rather than leave the document uncounted; the warning, where the policy
// asks for one, tells the administrator that the budget does not hold.
int open_budget_file(BudgetFileUse use, CountNotice notice) {
    if (use == BudgetFileUse::none) return -1;
    const char* set = std::getenv(count_budget_file_variable);
    const char* path = set != nullptr && *set != '\0' ? set : default_count_budget_file;
    const BudgetFileOpening opened = open_count_budget_file(path);
    if (opened.fd < 0 && use == BudgetFileUse::warned && notice != nullptr) {
        notice(std::string("WARNING: the count budget file ") + path + " cannot be opened (" + opened.reason +
               "); counting without the budget\n");
    }
    return opened.fd;
}

}  // namespace

// What the count thread and the caller share. The thread holds it too, so
// that a count the caller leaves keeps what it reads until it ends.
struct JobCount::Counting {
    Counting() = default;
    Counting(const Counting&) = delete;
    Counting& operator=(const Counting&) = delete;
    ~Counting() {
        counter.reset();
        if (budget_file >= 0) close(budget_file);
    }
    CountPlan plan;
    int budget_file = -1;
    std::unique_ptr<PageCounter> counter;
    PageCount counted;
    std::thread thread;
    std::optional<PageReport> report;
};

JobCount::JobCount(int fd, std::uint64_t document_bytes, const std::string& scratch_parent, CountNotice notice)
    : counting_(std::make_shared<Counting>()) {
    Counting& counting = *counting_;
    counting.plan.limits = count_limits_from_environment(notice);
    counting.plan.document_bytes = document_bytes;
    counting.plan.scratch_parent = scratch_parent;
    counting.budget_file = open_budget_file(budget_file_use(document_bytes, counting.plan.limits), notice);
    counting.plan.lock_file = counting.budget_file;
    counting.counter = std::make_unique<PageCounter>(fd, counting.plan, notice);
    // The count goes on while the caller sends the job stream, which may
    // take as long as the printer likes.
    counting.thread = std::thread([shared = counting_] { shared->counted = shared->counter->result(); });
}

JobCount::~JobCount() {
    if (counting_->thread.joinable()) counting_->thread.detach();
}

const CountLimits& JobCount::limits() const { return counting_->plan.limits; }

bool JobCount::stream_waits() const { return stream_waits_for_count(counting_->plan.limits); }

PageReport JobCount::charge(const JobState& job, const std::string& job_id) {
    Counting& counting = *counting_;
    if (!counting.report) {
        counting.thread.join();
        counting.report = report_page_count(counting.counted, job, counting.plan.limits, job_id);
    }
    return *counting.report;
}
