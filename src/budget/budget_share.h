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

// A share that this process holds, and the ticket it asked with: a count
// whose share grows keeps its place in the line by it.
struct HeldShare {
    std::uint64_t mib = 0;
    bool in_line = false;  // false: the file could not keep the ticket counter
    std::uint64_t ticket = 0;
};

// Takes `share_mib` bytes of the first `budget_mib` bytes of the lock file
// open (read and write) on `lock_file` as write locks held by this process,
// after every count that asked before it has had its share or ended, and
// waiting as long as it takes for them to be free. All or nothing: while it
// waits it holds none of the budget, so waiting counts never hold each other
// up. False when the file refuses locks.
bool take_budget_share(int lock_file, std::uint64_t share_mib, std::uint64_t budget_mib, HeldShare& held,
                       WaitBegins wait_begins = nullptr, void* context = nullptr);
bool take_budget_share(int lock_file, std::uint64_t share_mib, std::uint64_t budget_mib,
                       WaitBegins wait_begins = nullptr, void* context = nullptr);

// Grows the share `held` to `share_mib`, with the ticket it was taken with:
// ahead of every count that asked after it, which all wait until it has
// grown, and with no second ticket. It keeps what it holds while it waits
// only as long as no earlier count waits: two counts that grow at once
// never wait for each other, the later one lets go of its share and asks
// again after the earlier. False when the file refuses locks; the share may
// be lost then.
bool grow_budget_share(int lock_file, HeldShare& held, std::uint64_t share_mib, std::uint64_t budget_mib,
                       WaitBegins wait_begins = nullptr, void* context = nullptr);

// The budget bytes that no other process holds, counted up to `budget_mib`.
std::uint64_t free_budget_mib(int lock_file, std::uint64_t budget_mib);
