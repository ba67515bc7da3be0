// Job options that come from IPP clients rather than from our PPD: standard
// attributes (number-up, print-scaling, job-password) and the finishing
// options of a driverless client's generated PPD, which reach the filter
// under that PPD's names.
#pragma once

#include <span>
#include <string_view>

#include "job/job_settings.h"

// One name=value pair of the job's option string.
struct JobOption {
    std::string_view name;
    std::string_view value;
};

using JobOptions = std::span<const JobOption>;

// The first option named exactly `name`, or nullptr when the job's options
// do not name it.
const JobOption* find_named_option(JobOptions options, std::string_view name);

// The value of the option named exactly `name`, or nullptr when the job's
// options do not name it.
const std::string_view* find_job_option(JobOptions options, std::string_view name);

// Without a QVLayout in the job's options: number-up 2 or 4 picks 2up or 4up;
// otherwise print-scaling none picks TopLeft and fit, auto-fit, fill or auto
// pick Auto.
void apply_standard_layout(JobOptions options, JobSettings& settings);

// print-color-mode bi-level (black and white without grey) prints as
// monochrome does, in grey scale. The scheduler maps monochrome onto
// ColorModel itself, but hands bi-level on as it is, beside a ColorModel of
// the queue's that it adds; so bi-level wins over any ColorModel.
void apply_print_color_mode(JobOptions options, JobSettings& settings);

// StapleLocation, PunchMedia, FoldType and Booklet as a driverless client's
// print dialog sets them; each counts only when the job does not name our
// own option for the same finishing.
void apply_client_finishings(JobOptions options, JobSettings& settings);

// The paper type when the job names no QVMediaType: the queue's default
// (`queue_default`, a choice of our PPD's MediaType; empty without one),
// then a MediaType choice of the job (what the scheduler makes of a
// client's media-col media-type) or else a bare PWG media-type keyword.
// Returns the job's option that names a paper type the printer does not
// have (the queue's default then stands), or nullptr.
const JobOption* apply_client_media_type(JobOptions options, std::string_view queue_default,
                                         JobSettings& settings);

enum class PinOutcome {
    none,      // no job-password: the job is as resolution left it
    held,      // a secure job held under the PIN
    too_long,  // the PIN does not fit the hold key; the job must not print
};

// A non-empty job-password makes the job a secure one held under the PIN's
// own bytes, sent as they are, with QVUserName or else `job_user` as its
// user name. A PIN longer than a hold key can be changes nothing and is
// reported as too_long.
PinOutcome apply_job_password(JobOptions options, std::string_view job_user, JobSettings& settings);
