// Any key text: the decoder never writes past 24 bytes, rewrites every
// escape letter it passes, and a rewritten text decodes to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "options/hold_key.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    // An output area of exactly 24 bytes: ASan catches any byte beyond.
    auto* out = new unsigned char[hold_key_max_bytes];
    std::int32_t length = -1;
    const int result = decode_hold_key(text.data(), out, &length);
    if (result == 0) {
        if (length != -1) std::abort();
    } else {
        if (result != 1 || length < 0 || length > hold_key_max_bytes) std::abort();
        for (const char* c = text.data(); *c; ++c) {
            if (std::strchr("vwxy{", *c)) std::abort();
        }
        std::vector<char> again = text;
        unsigned char out_again[hold_key_max_bytes];
        std::int32_t length_again = -1;
        if (decode_hold_key(again.data(), out_again, &length_again) != 1 || length_again != length ||
            std::memcmp(out, out_again, static_cast<std::size_t>(length)) != 0 || again != text) {
            std::abort();
        }
    }
    delete[] out;
    return 0;
}
