// How much counting a document's pages may cost: the administrator's
// ceilings, read from the scheduler's environment (SetEnv in cups-files.conf),
// never from a job's options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CountLimits {
    std::uint64_t memory_mib;  // memory a count may take beyond the mapped document
    std::uint32_t seconds;     // how long each reading of a document may run
    std::uint64_t budget_mib;  // memory all counts on the server may reserve together
    // Documents whose walk finds at most this many pages are counted by the
    // renderer too (0: never, but where the walk's reading is in doubt).
    std::int64_t renderer_pages;
    std::uint32_t wait_seconds;  // how long a count may wait for its share of the budget
};

// The environment variables that set them.
inline constexpr const char* count_memory_variable = "QVPDF_COUNT_MEMORY_MIB";
inline constexpr const char* count_seconds_variable = "QVPDF_COUNT_SECONDS";
inline constexpr const char* count_budget_variable = "QVPDF_COUNT_BUDGET_MIB";
inline constexpr const char* count_renderer_pages_variable = "QVPDF_COUNT_RENDERER_PAGES";
inline constexpr const char* count_wait_seconds_variable = "QVPDF_COUNT_WAIT_SECONDS";

// Accepted settings: whole numbers in these bounds. The budget has the
// memory ceiling's. Under the lowest memory ceiling both readers start
// (Ghostscript needs 17 MiB to load its library) and libqpdf reads the
// cross-reference and root of a document of 300,000 pages for the /Count it
// claims (100 MiB), which a count that falls back charges.
inline constexpr std::uint64_t count_memory_mib_min = 128;
inline constexpr std::uint64_t count_memory_mib_max = 1024 * 1024;
inline constexpr std::uint32_t count_seconds_min = 1;
inline constexpr std::uint32_t count_seconds_max = 86400;
inline constexpr std::int64_t count_renderer_pages_max = 100'000'000;
// The renderer's count of a clean document of this many pages takes about
// a quarter of a second on a print server (the README gives the figures).
inline constexpr std::int64_t default_renderer_pages = 20'000;
inline constexpr std::uint32_t default_wait_seconds = 600;

// The defaults on a machine of `machine_mib` MiB of memory: each count may
// take a quarter of it, at most 1024 MiB, and all counts together half of
// it, both within the settings' bounds; each reading 60 s, a wait for the
// budget 10 minutes. A machine whose memory is unknown (0) is taken for one
// of 4 GiB.
CountLimits default_count_limits(std::uint64_t machine_mib);

struct CountLimitsSetting {
    CountLimits limits;
    std::vector<std::string> warnings;  // one line each for the job log
};

// The variables' values, each nullptr when unset.
struct CountSettingValues {
    const char* memory_mib = nullptr;
    const char* seconds = nullptr;
    const char* budget_mib = nullptr;
    const char* renderer_pages = nullptr;
    const char* wait_seconds = nullptr;
};

// The limits on a machine of `machine_mib` MiB from the variables' values.
// A value that is not a whole number within its bounds keeps the default,
// with a warning that shows it.
CountLimitsSetting read_count_limits(std::uint64_t machine_mib, const CountSettingValues& values);
