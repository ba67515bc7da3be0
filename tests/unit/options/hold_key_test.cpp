/*
 * Checks decode_hold_key, which turns printable text into bytes, five characters for every four
 * bytes, and rewrites escape letters in the caller's text as it goes. One test runs a table of
 * texts through it and compares the result, the bytes, the text left behind and the length. The
 * other decodes two spellings of one key and expects the same bytes and the same final text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "options/hold_key.h"

namespace {

// When bytes is empty on a successful row, neither the length nor the output is compared.
struct Example {
    std::string text;
    int result;
    std::vector<unsigned char> bytes;  // checked on success
    std::string text_afterwards;
};

std::vector<unsigned char> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// "s8W-!" has the base-85 digits 82, 23, 54, 12 and 0, which make 4294967295, four bytes of 255.
// "uuuuu" makes 4437053124, which wraps modulo 2^32 to 142085828, the bytes 8, 120, 14, 196.
// Thirty characters fill the 24 bytes allowed: one more is tolerated because a lone character
// yields no byte, while two more would yield a 25th and are refused.
TEST(HoldKey, WorkedExamplesAndEdges) {
    const std::string thirty = "E+*BjE+*BjE+*BjE+*BjE+*BjE+*Bj";
    std::vector<unsigned char> twenty_four;
    for (int i = 0; i < 6; ++i) twenty_four.insert(twenty_four.end(), {'p', 'a', 'g', 'e'});
    const Example examples[] = {
        {"E+*Bj", 1, bytes_of("page"), "E+*Bj"},
        {"5r8", 1, bytes_of("A4"), "5r8"},
        {"ExoZ1F8", 1, bytes_of("print"), "E,oZ1F8"},
        {"s8W-!", 1, {255, 255, 255, 255}, "s8W-!"},
        {"uuuuu", 1, {8, 120, 14, 196}, "uuuuu"},
        {"E", 1, {}, "E"},
        {"", 1, {}, ""},
        {"E+*Bjz", 0, {}, "E+*Bjz"},
        {"Ex~", 0, {}, "E,~"},
        {thirty, 1, twenty_four, thirty},
        {thirty + "E", 1, twenty_four, thirty + "E"},
        {thirty + "E+", 0, {}, thirty + "E+"},
        // Each escape letter and the character it stands for decode alike.
        {"v'x=\\", 1, {}, "\"',=\\"},
        {"vwxy{", 1, {}, "\"',=\\"},
        {"!!!!!", 1, {0, 0, 0, 0}, "!!!!!"},
        {"vx y", 0, {}, "\", y"},
        {"w\nv", 0, {}, "'\nv"},
        {"ab|c", 0, {}, "ab|c"},
        {"\xc3\xa9", 0, {}, "\xc3\xa9"},
    };
    for (const Example& example : examples) {
        // Decoding writes into its input, so it gets a terminated copy and the row stays intact
        // for the failure messages.
        std::vector<char> text(example.text.begin(), example.text.end());
        text.push_back('\0');
        unsigned char out[256] = {};
        // No decoded length can be -7, so finding it afterwards proves that a refused text left
        // the length alone.
        std::int32_t length = -7;
        EXPECT_EQ(decode_hold_key(text.data(), out, &length), example.result) << example.text;
        // Checked for refused texts as well: "vx y" becomes "\", y", with the letters before the
        // bad blank replaced and the y behind it untouched.
        EXPECT_EQ(std::string(text.data()), example.text_afterwards) << example.text;
        if (example.result == 1 && !example.bytes.empty()) {
            EXPECT_EQ(std::vector<unsigned char>(out, out + length), example.bytes) << example.text;
        }
        if (example.result == 0) {
            EXPECT_EQ(length, -7) << example.text;
        }
    }
}

// The first five characters are equal in both texts and the last five pair v, w, {, x and y with
// the characters they stand for. Ten characters are two full groups, hence 8 bytes.
TEST(HoldKey, EscapeLetterDecodesAsItsCharacter) {
    char escaped[] = "9jqo^vw{xy";
    char plain[] = "9jqo^\"'\\,=";
    unsigned char out_escaped[24];
    unsigned char out_plain[24];
    std::int32_t length_escaped = 0;
    std::int32_t length_plain = 0;
    ASSERT_EQ(decode_hold_key(escaped, out_escaped, &length_escaped), 1);
    ASSERT_EQ(decode_hold_key(plain, out_plain, &length_plain), 1);
    ASSERT_EQ(length_escaped, 8);
    ASSERT_EQ(length_plain, 8);
    EXPECT_EQ(std::string(escaped), std::string(plain));
    EXPECT_EQ(0, std::memcmp(out_escaped, out_plain, 8));
}

}  // namespace
