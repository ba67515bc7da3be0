// The pages a job puts out, as the print server accounts for them (its page
// log, job-media-sheets-completed and page quotas).
#pragma once

#include <cstdint>

#include "job/job_settings.h"

// The printer's output pages for a document of `document_pages` pages: the
// pages the job's page ranges select (all of them without ranges), put
// together by the layout (2-up, 4-up, booklet), times the copies. Duplex
// does not change the count.
std::int64_t output_pages(std::int64_t document_pages, const JobState& job);

// What a document whose pages cannot be counted is accounted as: one page
// per copy.
std::int64_t uncounted_output_pages(const JobSettings& settings);
