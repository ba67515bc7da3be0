// Taking a count's share of the server's count budget (count_budget.h). The
// budget is one lock file: its byte N stands for MiB N of the budget, and a
// count holds its share as write locks (fcntl) on as many of the first
// budget-many bytes. The kernel gives the locks back when the process that
// holds them ends, however it ends, so nothing is ever left to clean up.
#pragma once

#include <atomic>
#include <cstdint>

// A count's reservation from the server's count budget (budget_share.h),
// taken by the counting child before it counts; none without a lock file.
struct BudgetShare {
    int lock_file = -1;  // the budget's lock file, open to read and write
    std::uint64_t mib = 0;
    std::uint64_t budget_mib = 0;
};

// The machine's memory in MiB as the counts' defaults see it: the physical
// memory, or the memory.max of the process's cgroup (v2) or of one above it
// where that is smaller; 0 when unknown.
std::uint64_t machine_memory_mib();

// Takes `share_mib` bytes of the first `budget_mib` bytes of the lock file
// open (read and write) on `lock_file` as write locks held by this process,
// waiting as long as it takes for them to be free; `waiting` is true while it
// waits. All or nothing: while it waits it holds none, so waiting counts
// never hold each other up. False when the file refuses locks.
bool take_budget_share(int lock_file, std::uint64_t share_mib, std::uint64_t budget_mib,
                       std::atomic<bool>& waiting);

// The budget bytes that no other process holds, counted up to `budget_mib`.
std::uint64_t free_budget_mib(int lock_file, std::uint64_t budget_mib);
