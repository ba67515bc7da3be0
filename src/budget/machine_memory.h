// How much memory the machine gives the filter, for the counts' defaults.
#pragma once

#include <cstdint>

// The machine's memory in MiB as the counts' defaults see it: the physical
// memory, or the memory.max of the process's cgroup (v2) or of one above it
// where that is smaller; 0 when unknown.
std::uint64_t machine_memory_mib();
