// Decoder of the secure-job hold key, sent by the job in base-85 form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "job/job_settings.h"

// Most bytes a hold key decodes to.
inline constexpr int hold_key_max_bytes = 24;

// Decodes the zero-terminated `text` into `out` (room for at least 24
// bytes). Escape letters in `text` are rewritten in place, as they are read,
// into the alphabet characters they stand for. Returns 1 and stores the
// number of bytes in `length`, or 0 and leaves `length` untouched.
int decode_hold_key(char* text, unsigned char* out, std::int32_t* length);

// The bytes the HOLDKEY line sends for a key, the one rule that the header
// writes by and that a secure job's key is checked against: a PIN as it is;
// otherwise the decoded bytes, or, when the text does not decode, the text
// as the decoder left it. The line ends the key at its first zero byte and
// leaves out what a quoted PJL value cannot carry. Wiped when it goes out
// of scope.
class SentHoldKey {
public:
    // Reads the zero-terminated key `text` in `form`; base-85 text is
    // decoded in place, as decode_hold_key does.
    SentHoldKey(char* text, HoldKeyForm form);
    SentHoldKey(const SentHoldKey&) = delete;
    SentHoldKey& operator=(const SentHoldKey&) = delete;
    ~SentHoldKey();

    std::string_view bytes() const { return {bytes_, length_}; }
    // Whether the line sends the key's bytes all, none changed or left out.
    bool whole() const { return whole_; }

private:
    char bytes_[128] = {};
    std::size_t length_ = 0;
    bool whole_ = false;
};

// Whether the job's HOLDKEY line carries a key: not when the key is empty,
// decodes to no byte, or to a zero byte first, or to nothing the PJL line
// can carry. A secure job without one is held under no PIN.
bool carries_hold_key(const JobSettings& settings);

// Whether the job's HOLDKEY line carries its key, and the key whole: a key
// of which the line would send other bytes than it holds is no key to hold
// a job under.
bool sends_whole_hold_key(const JobSettings& settings);
