// How much counting a document's pages may cost: the administrator's
// ceilings, read from the scheduler's environment (SetEnv in cups-files.conf),
// never from a job's options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CountLimits {
    std::uint64_t memory_mib;  // memory the count may take beyond the mapped document
    std::uint32_t seconds;     // how long the job waits for its count once it is sent
    std::uint64_t budget_mib;  // memory all counts on the server may reserve together
};

// The environment variables that set them.
inline constexpr const char* count_memory_variable = "QVPDF_COUNT_MEMORY_MIB";
inline constexpr const char* count_seconds_variable = "QVPDF_COUNT_SECONDS";
inline constexpr const char* count_budget_variable = "QVPDF_COUNT_BUDGET_MIB";

// Accepted settings: whole numbers in these bounds. The budget has the
// memory ceiling's.
inline constexpr std::uint64_t count_memory_mib_min = 16;
inline constexpr std::uint64_t count_memory_mib_max = 1024 * 1024;
inline constexpr std::uint32_t count_seconds_min = 1;
inline constexpr std::uint32_t count_seconds_max = 86400;

// The defaults on a machine of `machine_mib` MiB of memory: each count may
// take a quarter of it, at most 1024 MiB, and all counts together half of
// it, both within the settings' bounds. A machine whose memory is unknown
// (0) is taken for one of 4 GiB.
CountLimits default_count_limits(std::uint64_t machine_mib);

struct CountLimitsSetting {
    CountLimits limits;
    std::vector<std::string> warnings;  // one line each for the job log
};

// The limits on a machine of `machine_mib` MiB from the three variables'
// values (nullptr when unset). A value that is not a whole number within its
// bounds keeps the default, with a warning.
CountLimitsSetting read_count_limits(std::uint64_t machine_mib, const char* memory_mib, const char* seconds,
                                     const char* budget_mib);
