#include "options/hold_key.h"

#include <cstring>

#include "job/pjl_text.h"
#include "options/secret_options.h"

namespace {

constexpr unsigned char alphabet_first = '!';
constexpr unsigned char alphabet_last = 'u';
constexpr int group_chars = 5;

// Each alphabet character that a hold key may also carry as an escape
// letter outside the alphabet, followed by that letter.
constexpr char escape_pairs[5][2] = {
    {'"', 'v'}, {'\'', 'w'}, {',', 'x'}, {'=', 'y'}, {'\\', '{'},
};

char unescaped(char c) {
    for (const auto& pair : escape_pairs) {
        if (c == pair[1]) return pair[0];
    }
    return c;
}

}  // namespace

int decode_hold_key(char* text, unsigned char* out, std::int32_t* length) {
    char* reading = text;
    int produced = 0;
    while (*reading != '\0') {
        std::uint32_t value = 0;
        int taken = 0;
        for (int i = 0; i < group_chars; ++i) {
            if (*reading == '\0') {
                // A short last group is padded with the highest digit.
                value = value * 85u + 84u;
                continue;
            }
            *reading = unescaped(*reading);
            const auto c = static_cast<unsigned char>(*reading);
            if (c < alphabet_first || c > alphabet_last) return 0;
            value = value * 85u + (c - alphabet_first);
            ++taken;
            ++reading;
        }
        for (int byte = 0; byte < taken - 1; ++byte) {
            if (produced >= hold_key_max_bytes) return 0;
            out[produced++] = static_cast<unsigned char>(value >> (24 - 8 * byte));
        }
    }
    *length = produced;
    return 1;
}

SentHoldKey::SentHoldKey(char* text, HoldKeyForm form) {
    unsigned char decoded[hold_key_max_bytes + 1] = {};
    std::int32_t decoded_length = 0;
    std::string_view key(text, std::strlen(text));
    if (form == HoldKeyForm::base85 && decode_hold_key(text, decoded, &decoded_length)) {
        key = {reinterpret_cast<const char*>(decoded), static_cast<std::size_t>(decoded_length)};
    }
    for (const char c : key) {
        if (c == '\0' || length_ == sizeof bytes_) break;
        if (pjl_quoted_value_carries(c)) bytes_[length_++] = c;
    }
    whole_ = length_ == key.size();
    wipe_secret(decoded, sizeof decoded);
}

SentHoldKey::~SentHoldKey() { wipe_secret(bytes_, sizeof bytes_); }

namespace {

// What the HOLDKEY line would send for the job's key, read on a copy: the
// decoder rewrites escape letters in place.
template <typename Check>
bool check_sent_hold_key(const JobSettings& settings, Check check) {
    char text[sizeof settings.hold_key];
    std::memcpy(text, settings.hold_key, sizeof text);
    text[sizeof text - 1] = '\0';
    bool result = false;
    {
        const SentHoldKey sent(text, settings.hold_key_form);
        result = check(sent);
    }
    wipe_secret(text, sizeof text);
    return result;
}

}  // namespace

bool carries_hold_key(const JobSettings& settings) {
    return check_sent_hold_key(settings, [](const SentHoldKey& sent) { return !sent.bytes().empty(); });
}

bool sends_whole_hold_key(const JobSettings& settings) {
    return check_sent_hold_key(settings,
                               [](const SentHoldKey& sent) { return !sent.bytes().empty() && sent.whole(); });
}
