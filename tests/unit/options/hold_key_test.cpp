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

// What the HOLDKEY line sends for a key, and whether that is the key whole:
// the key ends at its first zero byte, and loses what a quoted value cannot
// carry.
TEST(HoldKey, SentBytesAndWhetherWhole) {
    const struct {
        std::string text;
        HoldKeyForm form;
        std::string sent;
        bool whole;
    } cases[] = {
        {"D/XN0", HoldKeyForm::base85, "moth", true},
        {"ExoZ1F8", HoldKeyForm::base85, "print", true},
        {"s8W-!", HoldKeyForm::base85, "\xff\xff\xff\xff", true},
        {"Ex~", HoldKeyForm::base85, "E,~", true},
        {"@:CEj", HoldKeyForm::base85, "abc", false},
        {"0erbc1]", HoldKeyForm::base85, "1234", false},
        {"0er_b1]", HoldKeyForm::base85, "12", false},
        {"E+*Bj!!!!!", HoldKeyForm::base85, "page", false},
        {"!!!!!", HoldKeyForm::base85, "", false},
        {"E", HoldKeyForm::base85, "", true},
        {"\x01" "E+*Bj\x02", HoldKeyForm::base85, "E+*Bj", false},
        {"ab\"c", HoldKeyForm::verbatim, "abc", false},
        {"4711", HoldKeyForm::verbatim, "4711", true},
    };
    for (const auto& c : cases) {
        std::vector<char> text(c.text.begin(), c.text.end());
        text.push_back('\0');
        const SentHoldKey sent(text.data(), c.form);
        EXPECT_EQ(sent.bytes(), c.sent) << c.text;
        EXPECT_EQ(sent.whole(), c.whole) << c.text;
        JobSettings settings = default_job_settings;
        settings.hold_key_form = c.form;
        std::memcpy(settings.hold_key, c.text.data(), c.text.size());
        EXPECT_EQ(sends_whole_hold_key(settings), c.whole && !c.sent.empty()) << c.text;
        EXPECT_EQ(carries_hold_key(settings), !c.sent.empty()) << c.text;
    }
}

}  // namespace
