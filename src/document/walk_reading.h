// The walk's reading of a document: libqpdf opens it and the page tree is
// walked (page_tree_walk.h), in a child process of the filter under a
// memory ceiling, so that a document that crashes the library or needs too
// much is only a document that cannot be counted this way.
#pragma once

#include <cstdint>
#include <memory>

#include "budget/count_limits.h"
#include "budget/counting_child.h"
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

private:
    std::uint64_t memory_mib_;
    std::unique_ptr<CountingChild> child_;
    CountProgress* progress_ = nullptr;  // in memory shared with the child
};
