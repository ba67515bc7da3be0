/*
 * Starts from defaults scaled to the machine's memory and lays the settings' text values over them
 * one by one. Numbers go through a strict parser and switch words through a table lookup; a
 * refused value leaves its field as it was and adds a line to the warnings returned with the
 * limits. The retired setting is applied before the renderer's switch because both write the same
 * field and the later one wins. The scratch ceiling is worked out separately for a document, from
 * finished limits.
 */
#include "budget/count_limits.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <utility>

namespace {

// The value as a whole number within [low, high], or false.
bool read_bounded(const char* text, std::uint64_t low, std::uint64_t high, std::uint64_t& value) {
    const std::string_view digits(text);
    // Plain digits alone pass, so "+5", " 128" and "0x80" are refused, as is an empty text.
    // Leading zeros are accepted: "0128" reads as 128.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
    std::uint64_t read = 0;
    // A number too large for 64 bits comes back as an error here instead of wrapping round into
    // the bounds; `value` is not written on a refusal.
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
    // Works byte by byte: a two-byte UTF-8 letter shows as two '?'. A line break becomes '?' too,
    // so the warning stays on one line.
    for (const char c : value.substr(0, shown_max)) shown += c >= 0x20 && c < 0x7f ? c : '?';
    return value.size() > shown_max ? shown + "..." : shown;
}

std::string refused(const char* variable, const char* text, std::uint64_t low, std::uint64_t high,
                    std::uint64_t kept) {
    return std::string("WARNING: ") + variable + "=" + shown_value(text) +
           " not applied: it must be a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
           "; " + std::to_string(kept) + " is used";
}

// Applies one variable's value (nullptr when unset) to `limit`, which keeps
// its default, with a warning, when the value is refused.
template <typename Limit>
void apply_setting(const char* variable, const char* text, std::uint64_t low, std::uint64_t high, Limit& limit,
                   std::vector<std::string>& warnings) {
    // Unset is silent; a variable set to an empty text goes on and is refused with a warning.
    if (text == nullptr) return;
    std::uint64_t value = 0;
    if (read_bounded(text, low, high, value)) {
        // The bounds must fit the field's type, since the cast would cut a larger number without
        // notice: 86400, the highest for the seconds, fits their 32 bits.
        limit = static_cast<Limit>(value);
    } else {
        warnings.push_back(refused(variable, text, low, high, limit));
    }
}

// A switch's word: the value of the row whose word it is.
template <typename Value, std::size_t rows>
void apply_word(const char* variable, const char* text, const std::pair<const char*, Value> (&words)[rows],
                Value& value, std::vector<std::string>& warnings) {
    if (text == nullptr) return;
    std::string allowed;
    const char* kept = "";
    for (const auto& [word, meaning] : words) {
        if (std::string_view(text) == word) {
            value = meaning;
            return;
        }
        allowed += allowed.empty() ? std::string(word) : std::string(" or ") + word;
        // The word for the value in force now, which need not be the default: after the retired
        // setting's 0, a refused renderer word reports "off" as used.
        if (meaning == value) kept = word;
    }
    warnings.push_back(std::string("WARNING: ") + variable + "=" + shown_value(text) + " not applied: it must be " +
                       allowed + "; " + kept + " is used");
}

constexpr std::pair<const char*, RendererSwitch> renderer_words[] = {{"on", RendererSwitch::on},
                                                                     {"off", RendererSwitch::off}};
constexpr std::pair<const char*, UnfinishedRule> unfinished_words[] = {{"charge", UnfinishedRule::charge},
                                                                       {"stop", UnfinishedRule::stop}};

// The setting that chose documents for the renderer by their pages is
// gone: every document goes to it now. Its 0, which turned the renderer
// off, still does, unless the switch says otherwise.
void apply_retired_renderer_pages(const char* text, CountLimits& limits, std::vector<std::string>& warnings) {
    if (text == nullptr) return;
    // The exact text "0" is needed: "00" or "5" gets the warning but leaves the renderer as it
    // was.
    const bool off = std::string_view(text) == "0";
    if (off) limits.renderer = RendererSwitch::off;
    warnings.push_back(std::string("WARNING: ") + retired_renderer_pages_variable + " is no longer read: the renderer "
                       "counts every document" + (off ? "; its 0 is read as " + std::string(count_renderer_variable) +
                                                            "=off"
                                                      : "") +
                       "; set " + count_renderer_variable + " instead");
}

}  // namespace

CountLimits default_count_limits(std::uint64_t machine_mib) {
    const std::uint64_t machine = machine_mib > 0 ? machine_mib : 4096;
    // Filled by position, so the order must follow the fields of CountLimits. A machine of 8192
    // MiB gives 1024 per count (its quarter, 2048, is cut) and a budget of 4096; one of 400 MiB
    // gives 128, raised from 100, and 200.
    return {std::clamp<std::uint64_t>(machine / 4, count_memory_mib_min, 1024), 180,
            std::clamp<std::uint64_t>(machine / 2, count_memory_mib_min, count_memory_mib_max),
            default_wait_seconds, 0, RendererSwitch::on, UnfinishedRule::charge};
}

std::uint64_t scratch_ceiling_bytes(std::uint64_t document_bytes, const CountLimits& limits) {
    constexpr std::uint64_t mib = std::uint64_t{1} << 20;
    if (limits.scratch_mib > 0) return limits.scratch_mib * mib;
    // A document of 1 MiB gets 64 MiB, one of 100 MiB gets 1600 MiB, and from 256 MiB on the
    // ceiling stays at 4096 MiB.
    return std::clamp<std::uint64_t>(document_bytes * 16, 64 * mib, 4096 * mib);
}

CountLimitsSetting read_count_limits(std::uint64_t machine_mib, const CountSettingValues& values) {
    CountLimitsSetting setting{default_count_limits(machine_mib), {}};
    CountLimits& limits = setting.limits;
    apply_setting(count_memory_variable, values.memory_mib, count_memory_mib_min, count_memory_mib_max,
                  limits.memory_mib, setting.warnings);
    apply_setting(count_seconds_variable, values.seconds, count_seconds_min, count_seconds_max, limits.seconds,
                  setting.warnings);
    apply_setting(count_budget_variable, values.budget_mib, count_memory_mib_min, count_memory_mib_max,
                  limits.budget_mib, setting.warnings);
    apply_setting(count_wait_seconds_variable, values.wait_seconds, count_seconds_min, count_seconds_max,
                  limits.wait_seconds, setting.warnings);
    apply_setting(count_scratch_variable, values.scratch_mib, count_scratch_mib_min, count_memory_mib_max,
                  limits.scratch_mib, setting.warnings);
    apply_retired_renderer_pages(values.retired_renderer_pages, limits, setting.warnings);
    apply_word(count_renderer_variable, values.renderer, renderer_words, limits.renderer, setting.warnings);
    apply_word(count_unfinished_variable, values.unfinished, unfinished_words, limits.unfinished, setting.warnings);
    return setting;
}
