// The PJL block that opens every job stream.
#pragma once

#include <string>

#include "job/job_settings.h"

// Appends the PJL job header for `settings` to `header`. A Sample job gets
// `collate` set to 1 first; the hold key text may be rewritten in place by
// its decoder.
void build_pjl_header(std::string& header, JobSettings& settings);

// Appends `value` with every double quote and control character left out,
// so that no value can close its quotes or start another PJL command.
void append_pjl_quoted_value(std::string& line, std::string_view value);
