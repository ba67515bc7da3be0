// Any option text: the parser stays inside its list and leaves it in one of
// its shapes, with the ranges ascending.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "options/page_ranges.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string options(reinterpret_cast<const char*>(data), size);  // zero-terminated by c_str
    PageRangeList list;
    const PageRangeStatus status = parse_page_range_option(options.c_str(), list);
    if (status == PageRangeStatus::out_of_memory) return 0;

    if (list.count == 0) {
        if (list.entries) std::abort();
        return 0;
    }
    const char* key = std::strstr(options.c_str(), "page-ranges=");
    if (key == nullptr) std::abort();
    const std::size_t value_length = std::strcspn(key + 12, " ");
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
    return 0;
}
