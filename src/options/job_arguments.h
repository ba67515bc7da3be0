// The job title, user and copy count from the filter's command line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Fills `job_name` (zeroed first) with the title's first 43 bytes at most,
// cut before a UTF-8 character that would not fit whole.
void copy_job_name(char (&job_name)[128], const char* title);

// Fills `user_name` with `user`, cut like a job name to the 40 bytes that a
// user name may have.
void copy_user_name(char (&user_name)[256], std::string_view user);

// The leading decimal number of `text` when it lies in 1..999, else 1.
std::int32_t parse_copies(const char* text);

// The job log's line for a copy count outside 1 to 999, which prints one
// copy; empty otherwise.
std::string copies_warning(const char* copies_argument);
