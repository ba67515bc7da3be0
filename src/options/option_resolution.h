// Turning the job's arguments and its printer's PPD into the job's settings.
#pragma once

#include "job/job_settings.h"

// Reads the title, copies and options (argv[3] to argv[5], which must be
// present) and the PPD: the one named by the PPD environment variable, as
// the scheduler passes it, or else the default destination's. Fills
// `job.settings`, `job.page_ranges` and `job.no_landscape`. Returns 0, or -1
// when the page ranges are malformed, in which case copies and the printer
// options keep their defaults.
int resolve_job_options(char* argv[], JobState& job);
