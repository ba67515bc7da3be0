// Placeholder until the scan of the file lands: it finds nothing.
#pragma once
#include <cstdint>
#include "budget/descriptor_wait.h"
struct PageObjectScan { std::int64_t pages = 0; bool complete = false; };
class ScanReading {
public:
    ScanReading(int, std::uint64_t, std::uint32_t) {}
    PageObjectScan result(CountClock::time_point) { return {}; }
};
