#include "budget/count_limits.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace {

// The value as a whole number within [low, high], or false.
bool read_bounded(const char* text, std::uint64_t low, std::uint64_t high, std::uint64_t& value) {
    const std::string_view digits(text);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
    std::uint64_t read = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), read);
    if (error != std::errc() || end != digits.data() + digits.size()) return false;
    if (read < low || read > high) return false;
    value = read;
    return true;
}

// The refused value as the administrator wrote it, on one line of the job
// log: what is not printable shown as '?', and a long value cut short.
std::string shown_value(std::string_view value) {
    constexpr std::size_t shown_max = 40;
    std::string shown;
    for (const char c : value.substr(0, shown_max)) shown += c >= 0x20 && c < 0x7f ? c : '?';
    return value.size() > shown_max ? shown + "..." : shown;
}

std::string refused(const char* variable, const char* text, std::uint64_t low, std::uint64_t high,
                    std::uint64_t kept) {
    return std::string("WARNING: ") + variable + "=" + shown_value(text) +
           " not applied: it must be a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
           "; " + std::to_string(kept) + " is used";
}

// A number's value (`text`) applied to its field, which keeps its default,
// with a warning, when the value is refused.
void apply_number(const CountSetting& setting, const char* text, CountLimits& limits,
                  std::vector<std::string>& warnings) {
    std::uint64_t value = 0;
    if (read_bounded(text, setting.low, setting.high, value)) {
        set_count_field(limits, setting.field, value);
    } else {
        warnings.push_back(refused(setting.variable, text, setting.low, setting.high,
                                   count_field(limits, setting.field)));
    }
}

// A switch's word: the value of the row whose word it is.
void apply_word(const CountSetting& setting, const char* text, CountLimits& limits,
                std::vector<std::string>& warnings) {
    std::string allowed;
    const char* kept = "";
    const std::uint64_t current = count_field(limits, setting.field);
    for (std::size_t i = 0; i < setting.word_count; ++i) {
        const CountSettingWord& word = setting.words[i];
        if (std::string_view(text) == word.word) {
            set_count_field(limits, setting.field, word.value);
            return;
        }
        allowed += allowed.empty() ? std::string(word.word) : std::string(" or ") + word.word;
        if (word.value == current) kept = word.word;
    }
    warnings.push_back(std::string("WARNING: ") + setting.variable + "=" + shown_value(text) +
                       " not applied: it must be " + allowed + "; " + kept + " is used");
}

// The setting that chose documents for the renderer by their pages is
// gone: every document goes to it now. Its 0, which turned the renderer
// off, still does, unless the switch says otherwise.
void apply_retired_renderer_pages(const char* text, CountLimits& limits, std::vector<std::string>& warnings) {
    const bool off = std::string_view(text) == "0";
    if (off) limits.renderer = RendererSwitch::off;
    warnings.push_back(std::string("WARNING: ") + retired_renderer_pages_variable + " is no longer read: the renderer "
                       "counts every document" + (off ? "; its 0 is read as " + std::string(count_renderer_variable) +
                                                            "=off"
                                                      : "") +
                       "; set " + count_renderer_variable + " instead");
}

}  // namespace

std::uint64_t count_field(const CountLimits& limits, CountField field) {
    switch (field) {
    case CountField::memory_mib:
        return limits.memory_mib;
    case CountField::seconds:
        return limits.seconds;
    case CountField::budget_mib:
        return limits.budget_mib;
    case CountField::wait_seconds:
        return limits.wait_seconds;
    case CountField::scratch_mib:
        return limits.scratch_mib;
    case CountField::renderer:
        return static_cast<std::uint64_t>(limits.renderer);
    case CountField::unfinished:
        return static_cast<std::uint64_t>(limits.unfinished);
    }
    return 0;
}

void set_count_field(CountLimits& limits, CountField field, std::uint64_t value) {
    switch (field) {
    case CountField::memory_mib:
        limits.memory_mib = value;
        return;
    case CountField::seconds:
        limits.seconds = static_cast<std::uint32_t>(value);
        return;
    case CountField::budget_mib:
        limits.budget_mib = value;
        return;
    case CountField::wait_seconds:
        limits.wait_seconds = static_cast<std::uint32_t>(value);
        return;
    case CountField::scratch_mib:
        limits.scratch_mib = value;
        return;
    case CountField::renderer:
        limits.renderer = static_cast<RendererSwitch>(value);
        return;
    case CountField::unfinished:
        limits.unfinished = static_cast<UnfinishedRule>(value);
        return;
    }
}

CountLimits default_count_limits(std::uint64_t machine_mib) {
    CountLimits limits{};
    for (const CountSetting& setting : count_settings) {
        if (setting.kind != CountSettingKind::retired) set_count_field(limits, setting.field, setting.fallback);
    }
    const std::uint64_t machine = machine_mib > 0 ? machine_mib : 4096;
    limits.memory_mib = std::clamp<std::uint64_t>(machine / 4, count_memory_mib_min, 1024);
    limits.budget_mib = std::clamp<std::uint64_t>(machine / 2, count_memory_mib_min, count_memory_mib_max);
    return limits;
}

std::uint64_t scratch_ceiling_bytes(std::uint64_t document_bytes, const CountLimits& limits) {
    constexpr std::uint64_t mib = std::uint64_t{1} << 20;
    if (limits.scratch_mib > 0) return limits.scratch_mib * mib;
    return std::clamp<std::uint64_t>(document_bytes * 16, 64 * mib, 4096 * mib);
}

CountLimitsSetting read_count_limits(std::uint64_t machine_mib, CountSettingLookup lookup) {
    CountLimitsSetting setting{default_count_limits(machine_mib), {}};
    for (const CountSetting& row : count_settings) {
        const char* text = lookup(row.variable);
        if (text == nullptr) continue;
        switch (row.kind) {
        case CountSettingKind::number:
            apply_number(row, text, setting.limits, setting.warnings);
            break;
        case CountSettingKind::word:
            apply_word(row, text, setting.limits, setting.warnings);
            break;
        case CountSettingKind::retired:
            apply_retired_renderer_pages(text, setting.limits, setting.warnings);
            break;
        }
    }
    return setting;
}
