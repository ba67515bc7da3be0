// The Finishings element of the job ticket: staple, punch and booklet items.
#pragma once

#include <cstdint>
#include <string>

#include "job/job_settings.h"

// Appends the Finishings element, or nothing when the job has no staple, no
// punch and is not a booklet. 2-up jobs have their staple and punch edges
// turned a quarter turn unless `no_landscape` is set.
void append_finishings(std::string& ticket, const JobSettings& settings, std::int32_t no_landscape);
