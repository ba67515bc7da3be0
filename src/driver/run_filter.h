// The filter's process entry: one job from arguments to exit status.
#pragma once

// Exit statuses of the filter.
inline constexpr int exit_ok = 0;
inline constexpr int exit_usage = 1;
inline constexpr int exit_io_failure = 1;    // the job stream could not be written
inline constexpr int exit_no_document = 254;  // the document could not be had
inline constexpr int exit_job_refused = 1;    // the job cannot be printed as it asks

int run_filter(int argc, char* argv[]);
