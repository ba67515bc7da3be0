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

// Applies one variable's value (nullptr when unset) to `limit`, which keeps
// its default, with a warning, when the value is refused.
template <typename Limit>
void apply_setting(const char* variable, const char* text, std::uint64_t low, std::uint64_t high, Limit& limit,
                   std::vector<std::string>& warnings) {
    if (text == nullptr) return;
    std::uint64_t value = 0;
    if (read_bounded(text, low, high, value)) {
        limit = static_cast<Limit>(value);
    } else {
        warnings.push_back(refused(variable, text, low, high, limit));
    }
}

}  // namespace

CountLimits default_count_limits(std::uint64_t machine_mib) {
    const std::uint64_t machine = machine_mib > 0 ? machine_mib : 4096;
    return {std::clamp<std::uint64_t>(machine / 4, count_memory_mib_min, 1024), 60,
            std::clamp<std::uint64_t>(machine / 2, count_memory_mib_min, count_memory_mib_max),
            default_renderer_pages, default_wait_seconds};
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
    apply_setting(count_renderer_pages_variable, values.renderer_pages, 0, count_renderer_pages_max,
                  limits.renderer_pages, setting.warnings);
    apply_setting(count_wait_seconds_variable, values.wait_seconds, count_seconds_min, count_seconds_max,
                  limits.wait_seconds, setting.warnings);
    return setting;
}
