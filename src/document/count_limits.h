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
};

inline constexpr CountLimits default_count_limits{1024, 60};

// The environment variables that set them.
inline constexpr const char* count_memory_variable = "QVPDF_COUNT_MEMORY_MIB";
inline constexpr const char* count_seconds_variable = "QVPDF_COUNT_SECONDS";

// Accepted settings: whole numbers in these bounds.
inline constexpr std::uint64_t count_memory_mib_min = 16;
inline constexpr std::uint64_t count_memory_mib_max = 1024 * 1024;
inline constexpr std::uint32_t count_seconds_min = 1;
inline constexpr std::uint32_t count_seconds_max = 86400;

struct CountLimitsSetting {
    CountLimits limits;
    std::vector<std::string> warnings;  // one line each for the job log
};

// The limits from the two variables' values (nullptr when unset). A value
// that is not a whole number within its bounds keeps the default, with a
// warning.
CountLimitsSetting read_count_limits(const char* memory_mib, const char* seconds);
