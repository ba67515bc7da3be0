/*
 * Runs parse_page_ranges over a table of option values and compares three outcomes for each: the
 * return value, the entries left in the list and the exact text on stderr. The local parse helper
 * gathers these three into one Parsed value. A rejected value keeps the ranges read before the
 * fault, and the second test hands such a list to rejected_page_ranges_warning, which words it for
 * the job log. Parsing must therefore come before the warning, on the same list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options/page_ranges.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Given when an upper bound lies below its lower bound ("3-1") or when a number is not above the
// last one kept, so a repeated page as in "5,5" counts too. A bare dash starts at page 1, which is
// why "1,-" fails while "0,-" passes.
constexpr const char* wrong_order = "Wrong order of page numbers in page range parameter.";
// Also the answer to a lower bound or single page above 65535, so "65536" is refused with this
// text although it holds nothing but digits.
constexpr const char* unexpected = "Unexpected character in page range parameter.";

struct Parsed {
    int result;
    std::vector<std::pair<int, int>> entries;  // entries in use
    std::string message;
};

// Copies the first `count` entries, a terminator among them, into pairs that gtest can compare and
// print. A count of zero must go with a null array; in the table below that is the outcome of the
// empty string, whereas a single blank gives one terminator entry.
std::vector<std::pair<int, int>> entries_of(const PageRangeList& list, const std::string& label) {
    std::vector<std::pair<int, int>> entries;
    for (int i = 0; i < list.count; ++i) entries.emplace_back(list.entries[i].lower, list.entries[i].upper);
    if (list.count == 0) {
        EXPECT_EQ(list.entries, nullptr) << label;
    }
    return entries;
}

// A page-ranges value as libcups gives it.
Parsed parse(const std::string& value) {
    PageRangeList list;
    // gtest allows one stderr capture at a time, so it is opened just before the parse and closed
    // just after it. A capture left open would abort the test program at the next case.
    CaptureStderr();
    const int result = parse_page_ranges(value, list);
    const std::string message = GetCapturedStderr();
    return {result, entries_of(list, value), message};
}

struct Example {
    const char* value;
    std::vector<std::pair<int, int>> entries;
    int result;
    const char* message;
};

// The terminator entry, which is counted in `count`. It is expected when the last entry kept came
// from a written range, or when a value that is not empty gave no entry. A list that ends in
// single pages has none: "1-3" gives {1,3} and the terminator, "1-3,5" gives {1,3} and {5,5}
// alone.
constexpr std::pair<int, int> end{-1, -1};

// Neighbouring single pages join into one entry, so "1,2,3,4" becomes {1,4}, but a written range
// is not extended: "1-3,4,5" becomes {1,3} and {4,5}. A missing lower bound reads as 1 and a
// missing upper bound as 65535.
TEST(PageRanges, WorkedExamples) {
    const Example examples[] = {
        {"1-3", {{1, 3}, end}, 0, ""},
        {"5", {{5, 5}}, 0, ""},
        {"1-3,5", {{1, 3}, {5, 5}}, 0, ""},
        {"5,6", {{5, 6}}, 0, ""},
        {"1,2,3,4", {{1, 4}}, 0, ""},
        {"5,7", {{5, 5}, {7, 7}}, 0, ""},
        {"5,7-9", {{5, 5}, {7, 9}, end}, 0, ""},
        {"1-3,4", {{1, 3}, {4, 4}}, 0, ""},
        {"1-3,4,5", {{1, 3}, {4, 5}}, 0, ""},
        {"1-2,3-4", {{1, 2}, {3, 4}, end}, 0, ""},
        {"1,2-3", {{1, 1}, {2, 3}, end}, 0, ""},
        {"-", {{1, 65535}, end}, 0, ""},
        {"-5", {{1, 5}, end}, 0, ""},
        {"5-", {{5, 65535}, end}, 0, ""},
        {"-3,5", {{1, 3}, {5, 5}}, 0, ""},
        {"0,-", {{0, 0}, {1, 65535}, end}, 0, ""},
        {",,5,,", {{5, 5}}, 0, ""},
        {",,,", {end}, 0, ""},
        {"007", {{7, 7}}, 0, ""},
        {"", {}, 0, ""},
        {"3-1", {end}, -1, wrong_order},
        {"5,3", {{5, 5}}, -1, wrong_order},
        {"5-7,6", {{5, 7}, end}, -1, wrong_order},
        {"3-,5", {{3, 65535}, end}, -1, wrong_order},
        {"1,-", {{1, 1}}, -1, wrong_order},
        {"-0", {end}, -1, wrong_order},
        {"1--3", {end}, -1, unexpected},
        {"65536", {end}, -1, unexpected},
        {"1-3,x", {{1, 3}, end}, -1, unexpected},
        {"'1-3'", {end}, -1, unexpected},
        // Edge cases beyond the worked examples.
        {"65535", {{65535, 65535}}, 0, ""},
        {"0000065535", {{65535, 65535}}, 0, ""},
        {"99999999999999999999", {end}, -1, unexpected},
        {"0-5", {{0, 5}, end}, 0, ""},
        {"5,5", {{5, 5}}, -1, wrong_order},
        {"1-3,3", {{1, 3}, end}, -1, wrong_order},
        {"5-5,6", {{5, 5}, {6, 6}}, 0, ""},
        {"5-,7", {{5, 65535}, end}, -1, wrong_order},
        {"-,1-2", {{1, 65535}, end}, -1, wrong_order},
        {"x,1-3", {end}, -1, unexpected},
        {"-1-", {end}, -1, unexpected},
        {"--", {end}, -1, unexpected},
        {"+5", {end}, -1, unexpected},
        {"1a", {end}, -1, unexpected},
        {"1,3,5-6,8,9", {{1, 1}, {3, 3}, {5, 6}, {8, 9}}, 0, ""},
        // An upper bound above the highest page is the open end, as clients
        // and the scheduler write it; a lower bound or single page is not.
        {"4-2147483647", {{4, 65535}, end}, 0, ""},
        {"1,3-2147483647", {{1, 1}, {3, 65535}, end}, 0, ""},
        {"1-2,4-2147483647", {{1, 2}, {4, 65535}, end}, 0, ""},
        {"1-65536", {{1, 65535}, end}, 0, ""},
        {"-99999999999999999999", {{1, 65535}, end}, 0, ""},
        {"70000-80000", {end}, -1, unexpected},
        {"2147483647", {end}, -1, unexpected},
        {"4-2147483647,7", {{4, 65535}, end}, -1, wrong_order},
        {"4-2147483647x", {end}, -1, unexpected},
        {"4-+2147483647", {end}, -1, unexpected},
        // Blanks around numbers, commas and dashes are ignored, as lp reads a
        // quoted value; a blank inside a number or between two is refused.
        {"1-3, 5", {{1, 3}, {5, 5}}, 0, ""},
        {" 2", {{2, 2}}, 0, ""},
        {"2 ", {{2, 2}}, 0, ""},
        {"\t2", {{2, 2}}, 0, ""},
        {" 1 - 3 , 5 ", {{1, 3}, {5, 5}}, 0, ""},
        {"1- 3", {{1, 3}, end}, 0, ""},
        {"- 3", {{1, 3}, end}, 0, ""},
        {"5 -", {{5, 65535}, end}, 0, ""},
        {" - ", {{1, 65535}, end}, 0, ""},
        {"1-3, ,5", {{1, 3}, {5, 5}}, 0, ""},
        {" ", {end}, 0, ""},
        {"3 - 1", {end}, -1, wrong_order},
        {"1 2", {end}, -1, unexpected},
        {"1-3 5", {end}, -1, unexpected},
        {"1,2 3", {{1, 1}}, -1, unexpected},
        {"1 0", {end}, -1, unexpected},
        {"1-3,\n5", {{1, 3}, end}, -1, unexpected},
    };
    for (const Example& example : examples) {
        const Parsed parsed = parse(example.value);
        EXPECT_EQ(parsed.result, example.result) << example.value;
        // Compared for rejected values as well, because the ranges before the fault have to
        // survive: "5-7,6" fails but still leaves {5,7}.
        EXPECT_EQ(parsed.entries, example.entries) << example.value;
        EXPECT_EQ(parsed.message, example.message) << example.value;
    }
}

// What the job log says the printer gets when a value is rejected; the
// value itself only up to its first unprintable character.
TEST(PageRanges, RejectedValueWarning) {
    struct Case {
        std::string value;
        int copies;
        std::string expected;
    };
    // The warning writes an upper bound of 65535 as an open end, so the entry {9,65535} shows as
    // "9-", and a list without ranges reads as "every page". A hundred nines are cut to 64 and an
    // ellipsis. The literal with \x01 is split before the 9 because a hex escape would otherwise
    // take that digit in.
    const Case cases[] = {
        {"x,1-3", 1,
         "WARNING: page-ranges=x,1-3 not applied: the printer gets every page, 1 copy, "
         "and none of the job's other options\n"},
        {"1-3,5,9-,2", 2,
         "WARNING: page-ranges=1-3,5,9-,2 not applied: the printer gets pages 1-3,5,9-, 2 copies, "
         "and none of the job's other options\n"},
        {"1-3, x", 1,
         "WARNING: page-ranges=1-3, x not applied: the printer gets pages 1-3, 1 copy, "
         "and none of the job's other options\n"},
        {"4,7\nPAGE:\ttotal\x01" "9", 1,
         "WARNING: page-ranges=4,7... not applied: the printer gets pages 4, 1 copy, "
         "and none of the job's other options\n"},
        {std::string(100, '9'), 1,
         ("WARNING: page-ranges=" + std::string(64, '9') +
          "... not applied: the printer gets every page, 1 copy, and none of the job's other options\n")},
    };
    for (const Case& c : cases) {
        PageRangeList list;
        CaptureStderr();
        EXPECT_EQ(parse_page_ranges(c.value, list), -1) << c.value;
        // The text is dropped here, but the call is still needed to end the capture before the
        // next case opens another.
        GetCapturedStderr();
        EXPECT_EQ(rejected_page_ranges_warning(c.value, list, c.copies), c.expected) << c.value;
    }
}

}  // namespace
