#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "options/job_arguments.h"

namespace {

TEST(Copies, LeadingNumberInRangeElseOne) {
    const std::pair<const char*, int> cases[] = {
        {"1", 1},     {"999", 999}, {"1000", 1},  {"0", 1},   {"-3", 1},  {"", 1},
        {"12abc", 12}, {"  7", 7},  {"+5", 5},    {"abc", 1}, {"-0", 1},
        {"99999999999999999999999999999999999999", 1},
        {"000000000000000000000000000000000000042", 42},
        {"18446744073709551621", 1},  // 2^64 + 5: must not wrap to 5
        {"4294967298", 1},            // 2^32 + 2
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_copies(text), expected) << text;
}

std::string job_name_of(const std::string& title) {
    char job_name[128];
    std::memset(job_name, 'x', sizeof job_name);
    copy_job_name(job_name, title.c_str());
    for (std::size_t i = std::strlen(job_name); i < sizeof job_name; ++i) {
        EXPECT_EQ(job_name[i], '\0') << "byte " << i << " behind the name of " << title;
    }
    return job_name;
}

TEST(JobName, CutAt43BytesWithoutSplittingACharacter) {
    const std::string forty_three(43, 'a');
    const std::string forty_two(42, 'a');
    EXPECT_EQ(job_name_of(""), "");
    EXPECT_EQ(job_name_of("report"), "report");
    EXPECT_EQ(job_name_of(forty_three), forty_three);
    EXPECT_EQ(job_name_of(std::string(60, 'b')), std::string(43, 'b'));
    // A two-byte character at bytes 43 and 44 does not fit: cut before it.
    EXPECT_EQ(job_name_of(forty_two + "\xc3\xa9" + "zz"), forty_two);
    // One that ends exactly at byte 43 stays.
    EXPECT_EQ(job_name_of(std::string(41, 'a') + "\xc3\xa9" + "zz"), std::string(41, 'a') + "\xc3\xa9");
    // A four-byte character across the limit.
    EXPECT_EQ(job_name_of(std::string(41, 'a') + "\xf0\x9f\x96\xa8"), std::string(41, 'a'));
    // Bytes that are not UTF-8 are cut at the limit.
    EXPECT_EQ(job_name_of(std::string(60, '\x80')), std::string(43, '\x80'));
}

}  // namespace
