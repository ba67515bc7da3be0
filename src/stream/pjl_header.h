// The PJL block that opens every job stream.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "job/job_settings.h"

// Room a header needs; the longest has 560 bytes.
inline constexpr std::size_t pjl_header_capacity = 2056;

// Appends the PJL job header for `settings` to `header`, which keeps its
// storage for the whole header. A Sample job gets `collate` set to 1 first;
// the hold key text may be rewritten in place by its decoder.
void build_pjl_header(std::string& header, JobSettings& settings);

// Appends `value` with every double quote and control character left out,
// so that no value can close its quotes or start another PJL command.
void append_pjl_quoted_value(std::string& line, std::string_view value);
