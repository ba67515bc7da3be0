/*
 * Settles the counting limits in two steps: defaults derived from the machine's memory, then each
 * environment value laid over its own default. A value is taken only when it is wholly digits and
 * within its bounds; otherwise the default stays and a warning is added. An unset variable changes
 * nothing and gives no warning.
 */
#include "document/count_limits.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace {

// The value as a whole number within [low, high], or false.
bool read_bounded(const char* text, std::uint64_t low, std::uint64_t high, std::uint64_t& value) {
    const std::string_view digits(text);
    // Signs, spaces and an empty value are refused here, so 16 passes while +16 and 16M do not.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
    std::uint64_t read = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), read);
    // Digits alone can still overflow 64 bits; from_chars reports that as an error.
    if (error != std::errc() || end != digits.data() + digits.size()) return false;
    if (read < low || read > high) return false;
    value = read;
    return true;
}

// The setting's value is the administrator's; it is shown only as far as
// it is a plain number.
std::string refused(const char* variable, const char* text, std::uint64_t low, std::uint64_t high,
                    std::uint64_t kept) {
    const std::string_view value(text);
    // -5 is shown as it is, 12abc as three dots; 20 characters are enough for the largest unsigned
    // 64-bit number.
    const bool plain = value.size() <= 20 && value.find_first_not_of("0123456789-") == std::string_view::npos;
    return std::string("WARNING: ") + variable + "=" + (plain ? std::string(value) : "...") +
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
        // The bounds make the cast lossless: the seconds are 32 bits wide but at most 86400.
        limit = static_cast<Limit>(value);
    } else {
        warnings.push_back(refused(variable, text, low, high, limit));
    }
}

}  // namespace

CountLimits default_count_limits(std::uint64_t machine_mib) {
    const std::uint64_t machine = machine_mib > 0 ? machine_mib : 4096;
    // An unknown machine counts as 4096 MiB and gets 1024 and 2048; one of 32 MiB gets 16 and 16,
    // as its quarter of 8 is raised to the minimum.
    return {std::clamp<std::uint64_t>(machine / 4, count_memory_mib_min, 1024), 60,
            std::clamp<std::uint64_t>(machine / 2, count_memory_mib_min, count_memory_mib_max)};
}

CountLimitsSetting read_count_limits(std::uint64_t machine_mib, const char* memory_mib, const char* seconds,
                                     const char* budget_mib) {
    CountLimitsSetting setting{default_count_limits(machine_mib), {}};
    apply_setting(count_memory_variable, memory_mib, count_memory_mib_min, count_memory_mib_max,
                  setting.limits.memory_mib, setting.warnings);
    apply_setting(count_seconds_variable, seconds, count_seconds_min, count_seconds_max, setting.limits.seconds,
                  setting.warnings);
    apply_setting(count_budget_variable, budget_mib, count_memory_mib_min, count_memory_mib_max,
                  setting.limits.budget_mib, setting.warnings);
    return setting;
}
