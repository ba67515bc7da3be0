// Small constant tables from a keyword of an option string or a PPD to a
// value of the filter's own.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string_view>

template <typename Value>
struct KeywordValue {
    std::string_view keyword;
    Value value;
};

// The value of the row whose keyword equals `keyword` exactly, or nullptr.
template <typename Value, std::size_t rows>
const Value* find_keyword(const KeywordValue<Value> (&table)[rows], std::string_view keyword) {
    for (const KeywordValue<Value>& row : table) {
        if (row.keyword == keyword) return &row.value;
    }
    return nullptr;
}

inline bool same_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The value of the row whose keyword equals `keyword` without regard to
// case, as libcups matches PPD choices and PWG keywords; or nullptr.
template <typename Value, std::size_t rows>
const Value* find_keyword_ignoring_case(const KeywordValue<Value> (&table)[rows], std::string_view keyword) {
    for (const KeywordValue<Value>& row : table) {
        if (same_ignoring_case(row.keyword, keyword)) return &row.value;
    }
    return nullptr;
}
