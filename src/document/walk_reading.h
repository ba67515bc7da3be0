// The walk's reading of a document: libqpdf opens it and the page tree is
// walked (page_tree_walk.h), in a child process of the filter under a
// memory ceiling, so that a document that crashes the library or needs too
// much is only a document that cannot be counted this way.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "budget/count_limits.h"
#include "budget/descriptor_wait.h"
#include "document/page_count_result.h"

struct CountProgress;

class WalkReading {
public:
    // Starts reading the document open on `fd` under `memory_mib` MiB and
    // the time ceiling of `limits`.
    WalkReading(int fd, std::uint64_t memory_mib, const CountLimits& limits);
    WalkReading(const WalkReading&) = delete;
    WalkReading& operator=(const WalkReading&) = delete;
    ~WalkReading();  // stops a reading that still runs

    // The reading's count, waiting for it no later than `deadline`: then it
    // is stopped, and counts as cut short at the time ceiling. A reading
    // that failed still tells the /Count claimed and the pages walked.
    PageCount result(CountClock::time_point deadline);
    // Whether the reading has ended, by its result or otherwise.
    bool ended() const { return child_ < 0; }
    // What it has told so far, while it runs: the claimed /Count and the
    // pages walked, waiting until `deadline` for its first message; `told`
    // says whether that came.
    PageCount so_far(CountClock::time_point deadline, bool* told = nullptr);
    int channel() const { return channel_; }

private:
    void stop_and_reap();
    std::uint64_t memory_mib_;
    pid_t child_ = -1;
    int channel_ = -1;
    CountProgress* progress_ = nullptr;
    PageCount first_message_ = PageCount::failed(PageCountFailure::damaged);
    bool has_first_message_ = false;
};
