// The units fitted to the printer, as the administrator set them in the
// queue's PPD, and what a job may ask of them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "job/job_settings.h"

enum class Finisher : std::int32_t { none, stapler, booklet_unit };

enum class HolePunchUnit : std::int32_t { none, two_and_three, two_and_four, two_three_and_four };

struct InstalledUnits {
    Finisher finisher = Finisher::booklet_unit;
    HolePunchUnit hole_punch_unit = HolePunchUnit::two_three_and_four;
    bool tray3 = true;
    bool tray4 = true;
    bool offset_stacker = true;
};

// The PPD keywords of the installable options.
inline constexpr const char* installable_options[] = {
    "QVFinisher", "QVHolePunchUnit", "QVTray3", "QVTray4", "QVOffsetStacker",
};

// Records the queue's choice `choice` of the installable option `option`;
// anything else, or a choice it does not know, leaves `units` as it is.
void record_installed_unit(std::string_view option, std::string_view choice, InstalledUnits& units);

// A choice of the job that the printer does not carry out.
struct UnfittedChoice {
    const char* option;    // its PPD keyword
    const char* choice;    // the choice keyword asked for
    const char* reason;    // why: the unit that is missing, say
    const char* fallback;  // the choice keyword that prints instead; nullptr when the choice is simply left out
};

// Puts back each choice in `settings` that needs a unit the printer does not
// have, and says which: to the queue's default (from `queue`, the settings
// of the queue's PPD alone) when the printer can carry that out, and to the
// built-in default otherwise. A centre-stapled or folded booklet keeps its
// binding edge.
std::vector<UnfittedChoice> fit_to_installed_units(JobSettings& settings, const InstalledUnits& units,
                                                   const JobSettings& queue = default_job_settings);
