// Turning the job's arguments and its printer's PPD into the job's settings.
#pragma once

#include "job/job_settings.h"

// Results of resolve_job_options.
inline constexpr int resolution_complete = 0;
inline constexpr int resolution_bad_page_ranges = -1;  // reported; the job still prints
inline constexpr int resolution_refused = -2;          // reported; the job must not print

// Reads the user, title, copies and options (argv[2] to argv[5], which must
// be present) and the PPD: the one named by the PPD environment variable, as
// the scheduler passes it, or else the default destination's. Fills
// `job.settings`, `job.page_ranges` and `job.no_landscape`. When the page
// ranges are malformed, copies and the printer options keep their defaults.
// A job-password that cannot be sent whole refuses the job.
int resolve_job_options(char* argv[], JobState& job);
