// Job options that come from IPP clients rather than from our PPD: standard
// attributes (number-up, print-scaling, job-password) and the finishing
// options of a driverless client's generated PPD, which reach the filter
// under that PPD's names.
#pragma once

#include <span>
#include <string>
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

// The job log's line for a number-up the printer cannot lay out (anything
// but 1, 2 and 4), saying what each side gets instead; empty otherwise.
std::string number_up_warning(JobOptions options, const JobSettings& settings);


// print-color-mode bi-level (black and white without grey) prints as
// monochrome does, in grey scale. The scheduler maps monochrome onto
// ColorModel itself, but hands bi-level on as it is, beside a ColorModel of
// the queue's that it adds; so bi-level wins over any ColorModel.
void apply_print_color_mode(JobOptions options, JobSettings& settings);

// StapleLocation, PunchMedia, FoldType and Booklet as a driverless client's
// print dialog sets them; each counts only when the job does not name our
// own option for the same finishing.
void apply_client_finishings(JobOptions options, JobSettings& settings);

// The paper type. `marked` is the MediaType choice that libcups marked in
// the queue's PPD: the queue's default, or what the job's MediaType, media
// or media-col selected (empty when the PPD has no MediaType). Over it, in
// this order: a MediaType of the job that is not one of the PPD's choices
// but names a paper type (a driverless client's name; any case), or else a
// bare PWG media-type keyword; then a valid QVMediaType of the job. Returns
// the last of the job's options that names a paper type the printer does not
// have (that option then changes nothing), or nullptr.
const JobOption* apply_paper_type(JobOptions options, std::string_view marked, JobSettings& settings);

// The option that carries the PIN field of print dialogs: a PPD custom
// option whose one parameter is a passcode, sent as "QVPin=Custom.<PIN>".
inline constexpr std::string_view pin_option_name = "QVPin";

// Whether a PIN field's value gives no PIN: the PPD's None choice, and what
// libcups makes of the field's name alone (true, false); any case.
bool names_no_pin(std::string_view value);

enum class PinOutcome {
    none,        // no PIN: the job is as resolution left it
    held,        // a secure job held under the PIN
    too_long,    // the PIN does not fit the hold key; the job must not print
    unsendable,  // the PIN has a character the PJL line cannot carry; the job must not print
};

struct PinResult {
    PinOutcome outcome = PinOutcome::none;
    std::string_view option;  // the option the PIN came from
};

// Holds the job as a secure one: the one decision that a PIN, or a hold key
// given without a job type, makes.
void hold_as_secure_job(JobSettings& settings);

// A PIN, from job-password (IPP clients) or else from the PIN field
// (QVPin=Custom.<PIN>, or a bare PIN; either name in any case), makes the job a secure one held under
// the PIN's own bytes, sent as they are. A PIN that cannot be sent as typed
// (too long, or with a double quote or a control character) changes nothing
// and is reported.
PinResult apply_job_pin(JobOptions options, JobSettings& settings);

// The option through which the job names a PIN (a job-password with a
// value, or a PIN field set to anything but None, true or false, in any
// case), whether or not the PIN could be read; nullptr when it names none.
// Such a job is held under its PIN or not printed.
const JobOption* named_pin(JobOptions options);

// A held job (Secure or Sample) without a user name goes out under the
// job's owner, `job_user`, cut as a user name is: the printer's panel lists
// held jobs by user name.
void apply_job_owner(std::string_view job_user, JobSettings& settings);
