// The XML print job ticket written between the PJL header and the document.
#pragma once

#include <string>

#include "job/job_settings.h"

// Replaces the content of `ticket` with the ticket for `job`. A centre-
// stapled booklet has its staple cleared first, in the job's settings.
void build_job_ticket(std::string& ticket, JobState& job);
