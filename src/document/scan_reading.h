// The linear scan's reading of a document (page_object_scan.h), in a
// child process of the filter under the memory and time ceilings of a
// count, as the walk's reading is: a document that needs too much is only
// scanned in part.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "budget/counting_child.h"
#include "budget/descriptor_wait.h"
#include "document/page_object_scan.h"

class ScanReading {
public:
    // Starts scanning the document open on `fd` under `memory_mib` MiB and
    // about `seconds` of CPU time.
    ScanReading(int fd, std::uint64_t memory_mib, std::uint32_t seconds);
    ScanReading(const ScanReading&) = delete;
    ScanReading& operator=(const ScanReading&) = delete;
    ~ScanReading();  // stops a scan that still runs

    // The scan's record, waiting for it no later than `deadline`; then, or
    // when the scan failed, the pages it had found so far (pages_so_far),
    // not complete; no pages when it could not start. The child is stopped
    // and reaped in every case.
    PageObjectScan result(CountClock::time_point deadline);
    // The pages found so far, while it runs.
    std::int64_t pages_so_far() const;
    // Whether the scan's child has been stopped and reaped.
    bool ended() const { return !child_ || !child_->started(); }

private:
    std::unique_ptr<CountingChild> child_;
    // In memory shared with the child.
    std::atomic<std::int64_t>* pages_so_far_ = nullptr;
};
