// A count's reservation from the server's count budget, held by a process
// of its own for as long as the count's readers need it: the walk and the
// renderer, one after the other or side by side, count under one share,
// and no other count can take it between them. A count that needs more
// grows its share in the same process, keeping its place in the line.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "budget/descriptor_wait.h"

enum class ShareState {
    waiting,  // not granted yet
    held,     // granted, and held until the holder is destroyed
    refused,  // the lock file refuses locks: the count goes on without the budget
};

class ShareHolder {
public:
    // Starts asking for `mib` MiB of the `budget_mib` budget in the lock
    // file open on `lock_file`, in a child of the filter.
    ShareHolder(int lock_file, std::uint64_t mib, std::uint64_t budget_mib);
    ShareHolder(const ShareHolder&) = delete;
    ShareHolder& operator=(const ShareHolder&) = delete;
    ~ShareHolder();  // gives the share back

    // Asks a held share to grow to `mib` MiB, keeping its place in the
    // budget's line (grow_budget_share): wait() then tells when it has. False
    // when the share is not held (the count asks anew then).
    bool grow(std::uint64_t mib);
    // Waits for the share until `deadline`, or until the holder says that
    // it has to wait: wait_began() turns true then.
    ShareState wait(CountClock::time_point deadline);
    bool wait_began() const { return wait_began_; }
    std::uint64_t mib() const { return mib_; }

private:
    pid_t pid_ = -1;
    int channel_ = -1;   // the holder's word: waits, holds, refused
    int requests_ = -1;  // the filter's: the sizes to grow to
    std::uint64_t mib_;
    ShareState state_ = ShareState::waiting;
    bool wait_began_ = false;
};
