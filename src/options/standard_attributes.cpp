#include "options/standard_attributes.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "job/pjl_text.h"
#include "options/hold_key.h"
#include "options/job_arguments.h"
#include "options/keyword_lookup.h"
#include "options/option_lookup.h"
#include "options/option_vocabulary.h"

namespace {

constexpr KeywordValue<Layout> scaling_layouts[] = {
    {"none", Layout::top_left}, {"fit", Layout::automatic},  {"auto-fit", Layout::automatic},
    {"fill", Layout::automatic}, {"auto", Layout::automatic},
};

// The names CUPS gives the staple positions in a PPD it generates for an IPP
// printer: Portrait is the left edge, Landscape the top, RevPortrait the
// right and RevLandscape the bottom.
// SingleAuto (from CUPS 2.4.8 on) is plain staple, finishings 4, which our
// PPD prints top left.
constexpr KeywordValue<Staple> client_staples[] = {
    {"SingleAuto", Staple::top_left},
    {"SinglePortrait", Staple::top_left},       {"SingleRevLandscape", Staple::bottom_left},
    {"SingleLandscape", Staple::top_right},     {"SingleRevPortrait", Staple::bottom_right},
    {"DualPortrait", Staple::dual_left},        {"DualLandscape", Staple::dual_top},
    {"DualRevPortrait", Staple::dual_right},    {"DualRevLandscape", Staple::dual_bottom},
};

struct PunchChoice {
    Punch edge;
    PunchHoles holes;
};

// SingleAuto (from CUPS 2.4.8 on) is plain punch, finishings 5, which our
// PPD prints as two holes on the left.
constexpr KeywordValue<PunchChoice> client_punches[] = {
    {"SingleAuto", {Punch::left, PunchHoles::two}},
    {"DualPortrait", {Punch::left, PunchHoles::two}},
    {"DualLandscape", {Punch::top, PunchHoles::two}},
    {"DualRevPortrait", {Punch::right, PunchHoles::two}},
    {"DualRevLandscape", {Punch::bottom, PunchHoles::two}},
    {"TriplePortrait", {Punch::left, PunchHoles::three}},
    {"TripleLandscape", {Punch::top, PunchHoles::three}},
    {"TripleRevPortrait", {Punch::right, PunchHoles::three}},
    {"TripleRevLandscape", {Punch::bottom, PunchHoles::three}},
    {"QuadPortrait", {Punch::left, PunchHoles::four}},
    {"QuadLandscape", {Punch::top, PunchHoles::four}},
    {"QuadRevPortrait", {Punch::right, PunchHoles::four}},
    {"QuadRevLandscape", {Punch::bottom, PunchHoles::four}},
};

// MediaType choices: our PPD's, which the scheduler hands on for a client's
// media-col media-type, and a driverless client's, which its PPD names
// after the PWG media types we advertise and which it forwards as they are.
constexpr KeywordValue<MediaType> ppd_media_types[] = {
    {"Default", MediaType::printer_default},   {"Plain", MediaType::stationery},
    {"StationeryBack", MediaType::stationery_back}, {"Recycled", MediaType::recycled},
    {"StationeryHeavyweight", MediaType::thick}, {"Auto", MediaType::printer_default},
    {"Stationery", MediaType::stationery},     {"StationeryRecycled", MediaType::recycled},
};

constexpr KeywordValue<MediaType> pwg_media_types[] = {
    {"auto", MediaType::printer_default}, {"stationery", MediaType::stationery},
    {"stationery-back", MediaType::stationery_back}, {"stationery-recycled", MediaType::recycled},
    {"stationery-heavyweight", MediaType::thick},
};

bool names(JobOptions options, std::string_view name) { return find_job_option(options, name) != nullptr; }

bool has_value(JobOptions options, std::string_view name, std::string_view value) {
    const std::string_view* found = find_job_option(options, name);
    return found != nullptr && *found == value;
}

void apply_client_staple(JobOptions options, JobSettings& settings) {
    if (names(options, "QVStaple")) return;
    const std::string_view* location = find_job_option(options, "StapleLocation");
    if (location == nullptr) return;
    if (const Staple* staple = find_keyword(client_staples, *location)) settings.staple = *staple;
}

void apply_client_punch(JobOptions options, JobSettings& settings) {
    if (names(options, "QVPunch") || names(options, "QVNumPunchHoles")) return;
    const std::string_view* media = find_job_option(options, "PunchMedia");
    if (media == nullptr) return;
    if (const PunchChoice* punch = find_keyword(client_punches, *media)) {
        settings.punch = punch->edge;
        settings.punch_holes = punch->holes;
    }
}

// A fold or a booklet from the client is a left-bound booklet, folded or
// centre-stapled, as finishings fold-half and booklet-maker ask for it.
void apply_client_booklet(JobOptions options, JobSettings& settings) {
    if (names(options, "QVLayout") || names(options, "QVSigNature")) return;
    Signature signature;
    // A boolean option given bare ("Booklet") reads as "true".
    if (has_value(options, "Booklet", "True") || has_value(options, "Booklet", "true")) {
        signature = Signature::left_centre_staple;
    } else if (has_value(options, "FoldType", "Half")) {
        signature = Signature::left_fold;
    } else {
        return;
    }
    settings.layout = Layout::booklet;
    settings.signature = signature;
}

// The paper type `option` names in `table`; an option naming none is
// returned and changes nothing.
template <std::size_t rows>
const JobOption* apply_media_type(const JobOption& option, const KeywordValue<MediaType> (&table)[rows],
                                  JobSettings& settings) {
    // PPD choices and PWG keywords match without regard to case.
    const MediaType* type = find_keyword_ignoring_case(table, option.value);
    if (type == nullptr) return &option;
    settings.media_type = *type;
    return nullptr;
}

// What a layout puts on each side of the sheet, in the job log's words.
const char* pages_per_side(Layout layout) {
    switch (layout) {
    case Layout::two_up: return "2 pages per side";
    case Layout::four_up: return "4 pages per side";
    case Layout::booklet: return "a booklet";
    case Layout::automatic:
    case Layout::top_left: break;
    }
    return "1 page per side";
}

// The PIN field's values that give no PIN: the PPD's None choice, in any
// case as libcups marks choices, and what libcups makes of the field's name
// alone ("QVPin" reads as true, "noQVPin" as false).
constexpr std::string_view no_pin_values[] = {"None", "true", "false"};

// The PIN the job gives, and the option it came from; an empty PIN when
// there is none. A PIN field's value is "Custom." (any case, as libcups
// reads it) and the PIN as typed, or the PIN alone; a value still in braces
// did not read as one PIN and is none.
std::pair<std::string_view, std::string_view> job_pin(JobOptions options) {
    const JobOption* option = named_pin(options);
    if (option == nullptr) return {};
    std::string_view pin = option->value;
    if (!same_ignoring_case(option->name, pin_option_name)) return {option->name, pin};
    constexpr std::string_view custom = "Custom.";
    if (same_ignoring_case(pin.substr(0, custom.size()), custom)) pin.remove_prefix(custom.size());
    if (pin.substr(0, 1) == "{") return {};
    return {option->name, pin};
}

void copy_text(char* target, std::size_t capacity, std::string_view text) {
    const std::size_t length = text.size() < capacity ? text.size() : capacity - 1;
    std::memcpy(target, text.data(), length);
    target[length] = '\0';
}

}  // namespace

bool names_no_pin(std::string_view value) {
    return std::ranges::any_of(no_pin_values, [&](std::string_view word) { return same_ignoring_case(value, word); });
}

void hold_as_secure_job(JobSettings& settings) { settings.job_type = JobType::secure; }

const JobOption* find_named_option(JobOptions options, std::string_view name) {
    for (const JobOption& option : options) {
        if (option.name == name) return &option;
    }
    return nullptr;
}

const std::string_view* find_job_option(JobOptions options, std::string_view name) {
    const JobOption* option = find_named_option(options, name);
    return option != nullptr ? &option->value : nullptr;
}

void apply_standard_layout(JobOptions options, JobSettings& settings) {
    if (names(options, "QVLayout")) return;
    if (const std::string_view* number_up = find_job_option(options, "number-up")) {
        if (*number_up == "2") {
            settings.layout = Layout::two_up;
            return;
        }
        if (*number_up == "4") {
            settings.layout = Layout::four_up;
            return;
        }
    }
    if (const std::string_view* scaling = find_job_option(options, "print-scaling")) {
        if (const Layout* layout = find_keyword(scaling_layouts, *scaling)) settings.layout = *layout;
    }
}

std::string number_up_warning(JobOptions options, const JobSettings& settings) {
    const std::string_view* number_up = find_job_option(options, "number-up");
    if (number_up == nullptr || *number_up == "1" || *number_up == "2" || *number_up == "4") return {};
    const bool shown = !number_up->empty() && number_up->size() <= 10 &&
                       number_up->find_first_not_of("0123456789") == std::string_view::npos;
    return "WARNING: number-up=" + (shown ? std::string(*number_up) : std::string("...")) +
           " not applied: the printer lays out 1, 2 or 4 pages per side; this job prints " +
           pages_per_side(settings.layout) + "\n";
}

void apply_print_color_mode(JobOptions options, JobSettings& settings) {
    const std::string_view* mode = find_job_option(options, "print-color-mode");
    if (mode != nullptr && *mode == "bi-level") settings.color_model = ColorModel::gray;
}

void apply_client_finishings(JobOptions options, JobSettings& settings) {
    apply_client_staple(options, settings);
    apply_client_punch(options, settings);
    apply_client_booklet(options, settings);
}

const JobOption* apply_paper_type(JobOptions options, std::string_view marked, JobSettings& settings) {
    if (const MediaType* type = find_keyword_ignoring_case(ppd_media_types, marked)) settings.media_type = *type;
    const JobOption* unknown = nullptr;
    if (const JobOption* choice = find_named_option(options, "MediaType")) {
        unknown = apply_media_type(*choice, ppd_media_types, settings);
    } else if (const JobOption* type = find_named_option(options, "media-type")) {
        unknown = apply_media_type(*type, pwg_media_types, settings);
    }
    if (const JobOption* own = find_named_option(options, "QVMediaType")) {
        if (const ChoiceEntry* row = find_choice(vocabulary::media_type, own->value)) {
            settings.media_type = static_cast<MediaType>(row->value);
        } else {
            unknown = own;
        }
    }
    return unknown;
}

PinResult apply_job_pin(JobOptions options, JobSettings& settings) {
    const auto [option, pin] = job_pin(options);
    if (pin.empty()) return {};
    if (pin.size() > static_cast<std::size_t>(hold_key_max_bytes)) return {PinOutcome::too_long, option};
    if (!std::all_of(pin.begin(), pin.end(), pjl_quoted_value_carries)) return {PinOutcome::unsendable, option};
    hold_as_secure_job(settings);
    copy_text(settings.hold_key, sizeof settings.hold_key, pin);
    settings.hold_key_form = HoldKeyForm::verbatim;
    return {PinOutcome::held, option};
}

const JobOption* named_pin(JobOptions options) {
    const JobOption* password = find_option_ignoring_case(options, "job-password");
    if (password != nullptr && !password->value.empty()) return password;
    const JobOption* field = find_option_ignoring_case(options, pin_option_name);
    if (field == nullptr || names_no_pin(field->value)) return nullptr;
    return field;
}

void apply_job_owner(std::string_view job_user, JobSettings& settings) {
    if (settings.job_type != JobType::normal && settings.user_name[0] == '\0') {
        copy_user_name(settings.user_name, job_user);
    }
}
