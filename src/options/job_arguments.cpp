#include "options/job_arguments.h"

#include <cstring>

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
    while (is_space(*text)) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        // Saturate: any number past the range gives 1 however long it is.
        if (value < beyond_range) value = value * 10 + (*text - '0');
    }
    if (negative || value < 1 || value > 999) return 1;
    return static_cast<std::int32_t>(value);
}
