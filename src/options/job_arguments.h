// The job title and copy count from the filter's command line.
#pragma once

#include <cstdint>

// Fills `job_name` (zeroed first) with the title's first 43 bytes at most,
// cut before a UTF-8 character that would not fit whole.
void copy_job_name(char (&job_name)[128], const char* title);

// The leading decimal number of `text` when it lies in 1..999, else 1.
std::int32_t parse_copies(const char* text);
