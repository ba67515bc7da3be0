// Banner sheets: the pages the scheduler prints before or after a job
// (job-sheets), through the same filters as the job's documents and with
// the job's options.
#pragma once

#include <string_view>

#include "job/job_settings.h"

// The scheduler's CUPS_FILETYPE for a banner sheet; documents have
// "document".
inline constexpr std::string_view banner_file_type = "job-sheet";

// A banner sheet is one plain copy: no staple, punch, fold, booklet layout,
// covers or pages per side. It keeps the job's hold (so a secure job's banner
// is held under the same key and user name), its paper source, size, type and
// colour, and everything else that finishes no sheet.
void print_as_banner_sheet(JobSettings& settings);
