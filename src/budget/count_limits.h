// How much counting a document's pages may cost: the administrator's
// ceilings, read from the scheduler's environment (SetEnv in cups-files.conf),
// never from a job's options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Whether the renderer counts every document beside the walk.
enum class RendererSwitch : std::uint8_t { on, off };

// What becomes of a document the renderer cannot finish counting (its
// ceilings, not installed, killed): sent and charged the most any count
// found, or held back with an error so that no page goes uncharged.
enum class UnfinishedRule : std::uint8_t { charge, stop };

struct CountLimits {
    std::uint64_t memory_mib;  // memory a count may take beyond the mapped document
    std::uint32_t seconds;     // how long each reading of a document may run
    std::uint64_t budget_mib;  // memory all counts on the server may reserve together
    std::uint32_t wait_seconds;  // how long a count may wait for its share of the budget
    // The renderer's scratch files (a portfolio's embedded documents), each
    // and all together; 0: 16 times the document, within 64 MiB and 4 GiB.
    std::uint64_t scratch_mib = 0;
    RendererSwitch renderer = RendererSwitch::on;
    UnfinishedRule unfinished = UnfinishedRule::charge;
};

// The environment variables that set them.
inline constexpr const char* count_memory_variable = "QVPDF_COUNT_MEMORY_MIB";
inline constexpr const char* count_seconds_variable = "QVPDF_COUNT_SECONDS";
inline constexpr const char* count_budget_variable = "QVPDF_COUNT_BUDGET_MIB";
inline constexpr const char* count_wait_seconds_variable = "QVPDF_COUNT_WAIT_SECONDS";
inline constexpr const char* count_scratch_variable = "QVPDF_COUNT_SCRATCH_MIB";
inline constexpr const char* count_renderer_variable = "QVPDF_COUNT_RENDERER";
inline constexpr const char* count_unfinished_variable = "QVPDF_COUNT_UNFINISHED";
// Read only to tell an administrator who set it that it is gone (its 0
// turned the renderer off, and still does).
inline constexpr const char* retired_renderer_pages_variable = "QVPDF_COUNT_RENDERER_PAGES";

// Accepted settings: whole numbers in these bounds. The budget has the
// memory ceiling's. Under the lowest memory ceiling both readers start
// (Ghostscript needs 17 MiB to load its library) and libqpdf reads the
// cross-reference and root of a document of 300,000 pages for the /Count it
// claims (100 MiB), which a count that falls back charges.
inline constexpr std::uint64_t count_memory_mib_min = 128;
inline constexpr std::uint64_t count_memory_mib_max = 1024 * 1024;
inline constexpr std::uint32_t count_seconds_min = 1;
inline constexpr std::uint32_t count_seconds_max = 86400;
inline constexpr std::uint32_t default_wait_seconds = 600;
inline constexpr std::uint64_t count_scratch_mib_min = 64;

// The renderer's scratch ceiling for a document of `document_bytes`.
std::uint64_t scratch_ceiling_bytes(std::uint64_t document_bytes, const CountLimits& limits);

// The defaults on a machine of `machine_mib` MiB of memory: each count may
// take a quarter of it, at most 1024 MiB, and all counts together half of
// it, both within the settings' bounds; each reading 180 s, a wait for the
// budget 10 minutes; the renderer on, and an unfinished count charged. A machine whose memory is unknown (0) is taken for one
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
    const char* wait_seconds = nullptr;
    const char* scratch_mib = nullptr;
    const char* renderer = nullptr;
    const char* unfinished = nullptr;
    const char* retired_renderer_pages = nullptr;
};

// The limits on a machine of `machine_mib` MiB from the variables' values.
// A value that is not a whole number within its bounds, or not one of a
// switch's words, keeps the default, with a warning that shows it.
CountLimitsSetting read_count_limits(std::uint64_t machine_mib, const CountSettingValues& values);
