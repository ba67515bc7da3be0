#include "options/job_arguments.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "job/job_settings.h"

namespace {

bool is_continuation_byte(unsigned char c) { return (c & 0xC0) == 0x80; }
bool is_lead_byte(unsigned char c) { return c >= 0xC0; }

// Where to cut `text` so that at most `limit` bytes stay and no UTF-8
// character is split. Text that is not UTF-8 is cut at the limit.
std::size_t cut_length(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    if (!is_continuation_byte(bytes[limit])) return limit;
    // The character that straddles the limit starts at most 3 bytes back.
    for (std::size_t back = 1; back <= 3 && back <= limit; ++back) {
        const unsigned char c = bytes[limit - back];
        if (is_lead_byte(c)) return limit - back;
        if (!is_continuation_byte(c)) break;
    }
    return limit;
}

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The leading decimal number of a copies argument: optional white space,
// an optional sign, then digits (none when there are none).
struct LeadingNumber {
    std::string_view text;    // sign and digits as written
    std::string_view digits;
    bool negative = false;
};

LeadingNumber read_leading_number(const char* argument) {
    std::string_view text(argument);
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    const std::size_t sign = !text.empty() && (text.front() == '+' || text.front() == '-') ? 1 : 0;
    const std::size_t end = std::min(text.find_first_not_of("0123456789", sign), text.size());
    return {text.substr(0, end), text.substr(sign, end - sign), sign == 1 && text.front() == '-'};
}

}  // namespace

void copy_job_name(char (&job_name)[128], const char* title) {
    std::memset(job_name, 0, sizeof job_name);
    const std::string_view text(title, strnlen(title, job_name_max_bytes + 1));
    std::memcpy(job_name, title, cut_length(text, job_name_max_bytes));
}

void copy_user_name(char (&user_name)[256], std::string_view user) {
    const std::size_t length = cut_length(user, option_text_max_chars);
    std::memcpy(user_name, user.data(), length);
    user_name[length] = '\0';
}

std::int32_t parse_copies(const char* text) {
    constexpr long long beyond_range = 1000;
    const LeadingNumber number = read_leading_number(text);
    long long value = 0;
    for (const char digit : number.digits) {
        // Saturate: any number past the range gives 1 however long it is.
        if (value < beyond_range) value = value * 10 + (digit - '0');
    }
    if (number.negative || value < 1 || value > 999) return 1;
    return static_cast<std::int32_t>(value);
}

std::string copies_warning(const char* copies_argument) {
    if (parse_copies(copies_argument) != 1) return {};
    const LeadingNumber number = read_leading_number(copies_argument);
    // One copy asked for, however written, is no refusal.
    const std::size_t first_non_zero = number.digits.find_first_not_of('0');
    if (!number.negative && first_non_zero != std::string_view::npos && number.digits.substr(first_non_zero) == "1") {
        return {};
    }
    const std::string shown =
        !number.digits.empty() && number.text.size() <= 20 ? std::string(number.text) : std::string("...");
    return "WARNING: copies=" + shown + " not applied: the printer makes 1 to 999 copies; this job prints 1 copy\n";
}
