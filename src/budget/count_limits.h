// How much counting a document's pages may cost: the administrator's
// ceilings, read from the scheduler's environment (SetEnv in cups-files.conf),
// never from a job's options.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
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
    std::uint32_t seconds;     // how long the whole count of a document may run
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
// it, both within the settings' bounds; the rest as the table's rows say. A
// machine whose memory is unknown (0) is taken for one of 4 GiB.
CountLimits default_count_limits(std::uint64_t machine_mib);

// The fields of CountLimits that a setting fills.
enum class CountField : std::uint8_t { memory_mib, seconds, budget_mib, wait_seconds, scratch_mib, renderer, unfinished };

// What a setting's value is: a whole number within bounds, one of a
// switch's words, or a retired setting that is read only to say so.
enum class CountSettingKind : std::uint8_t { number, word, retired };

struct CountSettingWord {
    const char* word;
    std::uint64_t value;  // the field's value, as its enum's
};

// One setting: its environment variable (the name every message about it
// uses), the field it fills, its bounds or words, and its default (for the
// memory ceiling and the budget, the machine's share replaces it).
struct CountSetting {
    const char* variable;
    CountSettingKind kind;
    CountField field;
    std::uint64_t low;
    std::uint64_t high;
    std::uint64_t fallback;
    const CountSettingWord* words;  // the switch's words, else nullptr
    std::size_t word_count;
};

inline constexpr CountSettingWord renderer_words[] = {{"on", static_cast<std::uint64_t>(RendererSwitch::on)},
                                                      {"off", static_cast<std::uint64_t>(RendererSwitch::off)}};
inline constexpr CountSettingWord unfinished_words[] = {{"charge", static_cast<std::uint64_t>(UnfinishedRule::charge)},
                                                        {"stop", static_cast<std::uint64_t>(UnfinishedRule::stop)}};

// Every counting setting, in the order they are applied: the retired
// setting's 0 turns the renderer off unless the switch, after it, says
// otherwise.
inline constexpr CountSetting count_settings[] = {
    {count_memory_variable, CountSettingKind::number, CountField::memory_mib, count_memory_mib_min,
     count_memory_mib_max, 1024, nullptr, 0},
    {count_seconds_variable, CountSettingKind::number, CountField::seconds, count_seconds_min, count_seconds_max, 180,
     nullptr, 0},
    {count_budget_variable, CountSettingKind::number, CountField::budget_mib, count_memory_mib_min,
     count_memory_mib_max, 2048, nullptr, 0},
    {count_wait_seconds_variable, CountSettingKind::number, CountField::wait_seconds, count_seconds_min,
     count_seconds_max, default_wait_seconds, nullptr, 0},
    // 0, the default, is no ceiling of the administrator's own (see
    // scratch_ceiling_bytes); a set value is at least the minimum.
    {count_scratch_variable, CountSettingKind::number, CountField::scratch_mib, count_scratch_mib_min,
     count_memory_mib_max, 0, nullptr, 0},
    {retired_renderer_pages_variable, CountSettingKind::retired, CountField::renderer, 0, 0, 0, nullptr, 0},
    {count_renderer_variable, CountSettingKind::word, CountField::renderer, 0, 0,
     static_cast<std::uint64_t>(RendererSwitch::on), renderer_words, std::size(renderer_words)},
    {count_unfinished_variable, CountSettingKind::word, CountField::unfinished, 0, 0,
     static_cast<std::uint64_t>(UnfinishedRule::charge), unfinished_words, std::size(unfinished_words)},
};

// A field of `limits` as a whole number, and set from one.
std::uint64_t count_field(const CountLimits& limits, CountField field);
void set_count_field(CountLimits& limits, CountField field, std::uint64_t value);

struct CountLimitsSetting {
    CountLimits limits;
    std::vector<std::string> warnings;  // one line each for the job log
};

// A setting's value by its variable's name; nullptr when unset.
using CountSettingLookup = const char* (*)(const char* variable);

// The limits on a machine of `machine_mib` MiB from the settings' values.
// A value that is not a whole number within its bounds, or not one of a
// switch's words, keeps the default, with a warning that shows it.
CountLimitsSetting read_count_limits(std::uint64_t machine_mib, CountSettingLookup lookup);
