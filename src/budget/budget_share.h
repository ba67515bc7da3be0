// Taking a count's share of the server's count budget (count_budget.h). The
// budget is one lock file: its byte N stands for MiB N of the budget, and a
// count holds its share as write locks (fcntl) on as many of the first
// budget-many bytes. Shares are granted in the order the counts asked for
// them: each asks with a ticket, a byte of the file's ticket ring that it
// holds while it waits. The kernel gives every lock back when the process
// that holds it ends, however it ends, so nothing is ever left to clean up
// and nobody waits for a count that is gone.
#pragma once

#include <cstdint>

// Called once, when a share cannot be had at once and the wait begins.
using WaitBegins = void (*)(void* context);

// Takes `share_mib` bytes of the first `budget_mib` bytes of the lock file
// open (read and write) on `lock_file` as write locks held by this process,
// after every count that asked before it has had its share or ended, and
// waiting as long as it takes for them to be free. All or nothing: while it
// waits it holds none of the budget, so waiting counts never hold each other
// up. False when the file refuses locks.
bool take_budget_share(int lock_file, std::uint64_t share_mib, std::uint64_t budget_mib,
                       WaitBegins wait_begins = nullptr, void* context = nullptr);

// The budget bytes that no other process holds, counted up to `budget_mib`.
std::uint64_t free_budget_mib(int lock_file, std::uint64_t budget_mib);
