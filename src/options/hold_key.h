// Decoder of the secure-job hold key, sent by the job in base-85 form.
#pragma once

#include <cstdint>

#include "job/job_settings.h"

// Most bytes a hold key decodes to.
inline constexpr int hold_key_max_bytes = 24;

// Decodes the zero-terminated `text` into `out` (room for at least 24
// bytes). Escape letters in `text` are rewritten in place, as they are read,
// into the alphabet characters they stand for. Returns 1 and stores the
// number of bytes in `length`, or 0 and leaves `length` untouched.
int decode_hold_key(char* text, unsigned char* out, std::int32_t* length);

// Whether the job's HOLDKEY line carries a key: not when the key is empty,
// decodes to no byte, or to a zero byte first, or to nothing the PJL line
// can carry. A secure job without one is held under no PIN.
bool carries_hold_key(const JobSettings& settings);
