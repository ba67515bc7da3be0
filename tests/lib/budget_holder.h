// Shares of the count budget held by processes of a test's own, as a count
// that runs holds its share: through the same locks, released by the kernel
// when the process ends.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

// A process that takes `mib` of the `budget_mib` budget in the lock file at
// `path`, waiting for it as a count does, and holds it until it is killed.
// Returns once the share is held, or at once when it is not to wait.
class BudgetHolder {
public:
    enum class Wait { until_held, no };
    BudgetHolder(const std::string& path, std::uint64_t mib, std::uint64_t budget_mib, Wait wait = Wait::until_held);
    // Whether it holds its share, waiting for it at most `seconds`.
    bool holds(int seconds = 0);
    BudgetHolder(const BudgetHolder&) = delete;
    BudgetHolder& operator=(const BudgetHolder&) = delete;
    ~BudgetHolder();
    // Ends the holder as the out-of-memory killer would, and reaps it.
    void kill_9();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int report_ = -1;
    bool held_ = false;
};

// The budget that no process holds now, as a process of its own sees it.
std::uint64_t free_budget_now(const std::string& path, std::uint64_t budget_mib);

// How many tickets the counts have drawn from the lock file at `path`: its
// counter, in its first 8 bytes.
std::uint64_t tickets_drawn(const std::string& path);

// True when some process waits for a lock on the file at `path`.
bool someone_waits_for(const std::string& path);
