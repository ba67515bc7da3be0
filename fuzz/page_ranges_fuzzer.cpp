// Any page-ranges value, blanks included (the option string itself is
// libcups's to parse, and job_stream_fuzzer's): the parser stays inside its
// list and leaves it in one of its shapes, with the ranges ascending.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "options/page_ranges.h"

namespace {

// `list` as the parser of a value of `value_length` bytes may leave it.
void check_shape(const PageRangeList& list, std::size_t value_length) {
    if (list.count == 0) {
        if (list.entries) std::abort();
        return;
    }
    if (static_cast<std::size_t>(list.count) > value_length + 1) std::abort();
    std::int32_t previous_upper = -1;
    for (std::int32_t i = 0; i < list.count; ++i) {
        const PageRange& entry = list.entries[i];
        if (entry.lower < 0) {
            // Only the last entry may be the terminator, and it is (-1,-1).
            if (i != list.count - 1 || entry.lower != -1 || entry.upper != -1) std::abort();
            continue;
        }
        if (entry.lower > entry.upper || entry.upper > highest_page_number) std::abort();
        if (entry.lower <= previous_upper) std::abort();
        previous_upper = entry.upper;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view value(reinterpret_cast<const char*>(data), size);
    PageRangeList list;
    if (parse_page_range_value(value, list) != PageRangeStatus::out_of_memory) check_shape(list, size);
    return 0;
}
