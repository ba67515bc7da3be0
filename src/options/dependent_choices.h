// Choices that take effect only together with another: the sheets per
// booklet and the binding of a booklet, the number of holes of a punch.
#pragma once

#include <vector>

#include "job/job_settings.h"
#include "options/installed_units.h"

// The choices in `settings` that the job changed from the queue's own
// (`queue`, the settings of the queue's PPD alone) and that take no effect,
// because the choice they depend on is not made: a booklet for the sheets
// per booklet and the binding, a punch for the number of holes. Each is
// simply left out (no fallback).
std::vector<UnfittedChoice> idle_dependent_choices(const JobSettings& settings, const JobSettings& queue);
