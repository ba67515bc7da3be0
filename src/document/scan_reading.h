// The linear scan's reading of a document (page_object_scan.h), in a
// child process of the filter under the memory and time ceilings of a
// count, as the walk's reading is: a document that needs too much only
// goes unscanned.
#pragma once

#include <sys/types.h>

#include <cstdint>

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
    // when the scan failed or could not start, no pages and not complete.
    // The child is stopped and reaped in every case.
    PageObjectScan result(CountClock::time_point deadline);
    bool ended() const { return child_ < 0; }

private:
    void stop_and_reap();
    pid_t child_ = -1;
    int channel_ = -1;
};
