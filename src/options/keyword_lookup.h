// Small constant tables from a keyword of an option string or a PPD to a
// value of the filter's own.
#pragma once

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
