// A job's option found by its name as libcups finds it: without regard to
// case (cupsParseOptions keeps one option of a name in any case, and
// cupsGetOption and PPD marking match names so).
#pragma once

#include <ranges>
#include <string_view>

#include "options/keyword_lookup.h"

// The first of `options` (records with a `name`: libcups' cups_option_t, the
// filter's own name and value pairs, a table of known names) whose name is
// `name` in any case; nullptr when there is none.
template <std::ranges::input_range Options>
const std::ranges::range_value_t<Options>* find_option_ignoring_case(const Options& options, std::string_view name) {
    for (const auto& option : options) {
        if (same_ignoring_case(option.name, name)) return &option;
    }
    return nullptr;
}
