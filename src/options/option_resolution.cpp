#include "options/option_resolution.h"

#include <cups/cups.h>
#include <cups/ppd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "options/banner_sheet.h"
#include "options/dependent_choices.h"
#include "options/hold_key.h"
#include "options/installed_units.h"
#include "options/job_arguments.h"
#include "options/option_lookup.h"
#include "options/option_vocabulary.h"
#include "options/page_ranges.h"
#include "options/secret_options.h"
#include "options/standard_attributes.h"

namespace {

// The PPD to read, and whether this run fetched it and so must remove it.
class PpdSource {
public:
    PpdSource() = default;
    PpdSource(std::string path, bool fetched) : path_(std::move(path)), fetched_(fetched) {}
    PpdSource(PpdSource&& other) noexcept : path_(std::move(other.path_)), fetched_(other.fetched_) {
        other.fetched_ = false;
    }
    PpdSource& operator=(PpdSource&&) = delete;
    ~PpdSource() {
        if (fetched_) unlink(path_.c_str());
    }
    bool empty() const { return path_.empty(); }
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
    bool fetched_ = false;
};

struct DestsDeleter {
    int count;
    void operator()(cups_dest_t* dests) const { cupsFreeDests(count, dests); }
};

struct OptionsDeleter {
    int count;
    void operator()(cups_option_t* options) const { cupsFreeOptions(count, options); }
};

struct PpdDeleter {
    void operator()(ppd_file_t* ppd) const { ppdClose(ppd); }
};

using OptionList = std::unique_ptr<cups_option_t, OptionsDeleter>;
using OpenPpd = std::unique_ptr<ppd_file_t, PpdDeleter>;

// The default destination's PPD, fetched from the scheduler into a file of
// our own.
PpdSource fetch_default_destination_ppd() {
    cups_dest_t* list = nullptr;
    const int count = cupsGetDests(&list);
    const std::unique_ptr<cups_dest_t, DestsDeleter> dests(list, DestsDeleter{count});
    const cups_dest_t* destination = cupsGetDest(nullptr, nullptr, count, dests.get());
    if (destination == nullptr) return {};
    const char* fetched = cupsGetPPD(destination->name);
    if (fetched == nullptr) return {};
    return {fetched, true};
}

// The scheduler names the job's own queue's PPD in the environment; only a
// filter run outside it falls back to asking for the default destination.
PpdSource find_ppd() {
    const char* named = std::getenv("PPD");
    if (named != nullptr && named[0] != '\0') return {named, false};
    return fetch_default_destination_ppd();
}

// The job's options as libcups parsed them, and the secrets that the filter
// took out of the option text before libcups saw it.
struct JobOptionSource {
    const OptionList& options;
    int count;
    const SecretOptions& secrets;

    std::span<const cups_option_t> all() const {
        return {options.get(), static_cast<std::size_t>(count)};
    }
};

// The first job option named exactly `keyword`, or nullptr.
const cups_option_t* exactly_named_option(const JobOptionSource& source, const char* keyword) {
    for (int i = 0; i < source.count; ++i) {
        const cups_option_t& option = source.options.get()[i];
        if (std::strcmp(option.name, keyword) == 0) return &option;
    }
    return nullptr;
}

// The first job option that is the option `keyword`, or nullptr: the hold
// key and the user name of held jobs are found in any case, as libcups
// matches option names; every other option by its exact name.
const cups_option_t* job_option_named(const JobOptionSource& source, const char* keyword) {
    if (std::strcmp(keyword, "QVHoldKey") != 0 && std::strcmp(keyword, "QVUserName") != 0) {
        return exactly_named_option(source, keyword);
    }
    return find_option_ignoring_case(source.all(), keyword);
}

// The value of the first job option named `keyword`, or nullptr.
// A value longer than a PPD choice keyword can be is ignored, so that a hold
// key or user name never goes out cut short; the job log says so.
const char* job_option_candidate(const JobOptionSource& source, const char* keyword) {
    const cups_option_t* option = job_option_named(source, keyword);
    if (option == nullptr) return nullptr;
    const bool secret = std::strcmp(keyword, "QVHoldKey") == 0;
    const std::size_t length =
        secret ? source.secrets.hold_key.length : strnlen(option->value, option_text_max_chars + 1);
    if (length > option_text_max_chars) {
        std::fprintf(stderr, "WARNING: %s ignored: it is longer than %d characters\n", keyword, option_text_max_chars);
        return nullptr;
    }
    return secret ? source.secrets.hold_key.bytes : option->value;
}

// The parsed options as plain pairs, for the pure option rules, with the
// PINs as the filter took them.
std::vector<JobOption> job_option_pairs(const JobOptionSource& source) {
    std::vector<JobOption> pairs;
    pairs.reserve(static_cast<std::size_t>(source.count));
    for (int i = 0; i < source.count; ++i) {
        const cups_option_t& option = source.options.get()[i];
        const SecretText* pin = nullptr;
        if (same_ignoring_case(option.name, "job-password")) pin = &source.secrets.job_password;
        if (same_ignoring_case(option.name, pin_option_name)) pin = &source.secrets.pin;
        // A PIN too long to keep is still one: its length refuses the job.
        pairs.push_back({option.name, pin != nullptr && pin->whole() ? pin->view() : std::string_view(option.value)});
    }
    return pairs;
}

void store_text(JobSettings& settings, TextField field, const char* candidate) {
    const std::size_t length = strnlen(candidate, option_text_max_chars);
    char* target = field == TextField::hold_key ? settings.hold_key : settings.user_name;
    std::memcpy(target, candidate, length);
    target[length] = '\0';
}

void apply_candidate(JobSettings& settings, const OptionDescriptor& option, const char* candidate) {
    if (option.kind == OptionKind::text) {
        store_text(settings, option.text_field, candidate);
        return;
    }
    if (const ChoiceEntry* row = find_choice(choice_table(option), candidate)) {
        option.store(settings, row->value);
    }
}

// The PPD's marked choice decides; the job option counts only for an option
// that the PPD has no marked choice for.
void resolve_descriptor(ppd_file_t* ppd, const JobOptionSource& source, const OptionDescriptor& option,
                        JobSettings& settings) {
    const char* candidate = nullptr;
    if (const ppd_choice_t* marked = ppdFindMarkedChoice(ppd, option.keyword)) {
        candidate = marked->choice;
    } else {
        candidate = job_option_candidate(source, option.keyword);
    }
    if (candidate != nullptr) apply_candidate(settings, option, candidate);
}

// The units fitted to the printer: the queue's own choices, which a job's
// options cannot change.
InstalledUnits installed_units(ppd_file_t* ppd) {
    InstalledUnits units;
    for (const char* keyword : installable_options) {
        if (const ppd_option_t* option = ppdFindOption(ppd, keyword)) {
            record_installed_unit(keyword, option->defchoice, units);
        }
    }
    return units;
}

// A value the job gave a choice option that names none of its choices.
struct UnknownChoice {
    const OptionDescriptor* option;
    const char* value;  // in the parsed job options
};

// What the queue's PPD says beyond the job's settings.
struct QueueFacts {
    InstalledUnits units;                           // the units fitted to the printer
    JobSettings defaults = default_job_settings;    // the settings of the PPD alone
    std::string marked_media_type;                  // MediaType as marked for the job, which IPP clients set
    std::vector<UnknownChoice> unknown_choices;     // the job's values that changed nothing
};

// The job's value for a choice option when it names none of the option's
// choices, or nullptr. libcups marks a PPD's option by name and choice
// without regard to case; an option the PPD lacks is read from the job by
// its exact name, as resolution reads it.
const char* unknown_choice(ppd_file_t* ppd, const JobOptionSource& source, const OptionDescriptor& option) {
    if (const ppd_option_t* ppd_option = ppdFindOption(ppd, option.keyword)) {
        const char* value = cupsGetOption(option.keyword, source.count, source.options.get());
        if (value == nullptr) return nullptr;
        const ppd_choice_t* marked = ppdFindChoice(const_cast<ppd_option_t*>(ppd_option), value);
        return marked != nullptr && find_choice(choice_table(option), marked->choice) != nullptr ? nullptr : value;
    }
    const cups_option_t* named = exactly_named_option(source, option.keyword);
    // A value too long for any choice is reported as that.
    if (named == nullptr || strnlen(named->value, option_text_max_chars + 1) > option_text_max_chars) return nullptr;
    return find_choice(choice_table(option), named->value) == nullptr ? named->value : nullptr;
}

// The job's values that name no choice, for every choice option but the
// paper type, which has its own message.
std::vector<UnknownChoice> unknown_choices(ppd_file_t* ppd, const JobOptionSource& source) {
    std::vector<UnknownChoice> unknown;
    for (const OptionDescriptor& option : vocabulary::descriptors) {
        if (option.kind != OptionKind::choice || std::strcmp(option.keyword, "QVMediaType") == 0) continue;
        if (const char* value = unknown_choice(ppd, source, option)) unknown.push_back({&option, value});
    }
    return unknown;
}

// The PPD's defaults with the job's options marked over them decide each
// option of the vocabulary.
QueueFacts resolve_printer_options(const PpdSource& ppd_source, const JobOptionSource& source,
                                   JobSettings& settings) {
    QueueFacts queue;
    if (ppd_source.empty()) return queue;
    const OpenPpd ppd(ppdOpenFile(ppd_source.path()));
    if (!ppd) return queue;
    queue.units = installed_units(ppd.get());
    ppdMarkDefaults(ppd.get());
    const JobOptionSource no_options{source.options, 0, source.secrets};
    for (const OptionDescriptor& option : vocabulary::descriptors) {
        resolve_descriptor(ppd.get(), no_options, option, queue.defaults);
    }
    wipe_secret(queue.defaults.hold_key, sizeof queue.defaults.hold_key);
    cupsMarkOptions(ppd.get(), source.count, source.options.get());
    for (const OptionDescriptor& option : vocabulary::descriptors) {
        resolve_descriptor(ppd.get(), source, option, settings);
    }
    if (const ppd_choice_t* media_type = ppdFindMarkedChoice(ppd.get(), "MediaType")) {
        queue.marked_media_type = media_type->choice;
    }
    queue.unknown_choices = unknown_choices(ppd.get(), source);
    return queue;
}

// When a refused page range leaves the job's other options unapplied, its
// hold settings still apply: a held job must never print openly.
void resolve_hold_settings(const PpdSource& ppd_source, const JobOptionSource& source, JobSettings& settings) {
    JobSettings resolved = settings;
    resolve_printer_options(ppd_source, source, resolved);
    settings.job_type = resolved.job_type;
    std::memcpy(settings.hold_key, resolved.hold_key, sizeof settings.hold_key);
    settings.hold_key_form = resolved.hold_key_form;
    std::memcpy(settings.user_name, resolved.user_name, sizeof settings.user_name);
    wipe_secret(&resolved, sizeof resolved);
}

// A value from a client goes into the job log only when it is plainly a
// keyword: no line of its own, no control characters.
bool is_loggable_keyword(std::string_view value) {
    if (value.empty() || value.size() > 64) return false;
    for (const char c : value) {
        const bool keyword_char = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                  c == '-' || c == '_' || c == '.';
        if (!keyword_char) return false;
    }
    return true;
}

void resolve_paper_type(const std::vector<JobOption>& pairs, const std::string& marked, JobSettings& settings) {
    const JobOption* unknown = apply_paper_type(pairs, marked, settings);
    if (unknown == nullptr) return;
    const std::string value = is_loggable_keyword(unknown->value) ? std::string(unknown->value) : "...";
    std::fprintf(stderr, "WARNING: %.*s=%s not applied: the printer has no such paper type\n",
                 static_cast<int>(unknown->name.size()), unknown->name.data(), value.c_str());
}

void report_unapplied(const std::vector<UnfittedChoice>& unapplied) {
    for (const UnfittedChoice& choice : unapplied) {
        std::fprintf(stderr, "WARNING: %s=%s not applied: %s", choice.option, choice.choice, choice.reason);
        if (choice.fallback != nullptr) std::fprintf(stderr, "; this job prints with %s=%s", choice.option, choice.fallback);
        std::fputc('\n', stderr);
    }
}

// What the job asks of units the printer lacks falls back to the queue's
// default, or the built-in one.
void fit_job_to_printer(JobSettings& settings, const QueueFacts& queue) {
    report_unapplied(fit_to_installed_units(settings, queue.units, queue.defaults));
}

// A value that names no choice changes nothing: the option prints as
// marked, the queue's default unless an IPP attribute set it.
void report_unknown_choices(const QueueFacts& queue, const JobSettings& settings) {
    for (const UnknownChoice& unknown : queue.unknown_choices) {
        const OptionDescriptor& option = *unknown.option;
        const std::int32_t value = option.load(settings);
        const char* keyword = option.keyword;
        std::fprintf(stderr, "WARNING: %s=%s not applied: %s has no such choice; this job prints with %s%s=%s\n",
                     keyword, is_loggable_keyword(unknown.value) ? unknown.value : "...", keyword,
                     value == option.load(queue.defaults) ? "the default, " : "", keyword,
                     choice_row(choice_table(option), value).keyword);
    }
}

// A held job that goes out with no key, or with a key that decodes to none,
// waits at the printer for anyone.
void report_secure_job_without_key(const JobSettings& settings) {
    if (settings.job_type == JobType::secure && !carries_hold_key(settings)) {
        std::fputs("WARNING: QVJobType=Secure without QVHoldKey or a PIN: the job is held at the printer with no PIN\n",
                   stderr);
    }
}

// The page-ranges value as libcups parsed it (the last one given, quotes
// undone, so it may hold spaces); empty without one.
std::string_view page_range_value(const JobOptionSource& source) {
    const char* value = cupsGetOption("page-ranges", source.count, source.options.get());
    return value != nullptr ? value : "";
}

// The scheduler runs the filter for a banner sheet as for a document, with
// the job's options; only the file type it names tells them apart.
bool is_banner_sheet() {
    const char* file_type = std::getenv("CUPS_FILETYPE");
    return file_type != nullptr && file_type == banner_file_type;
}

void report_pin_refusal(const PinResult& pin) {
    const int name_length = static_cast<int>(pin.option.size());
    if (pin.outcome == PinOutcome::too_long) {
        std::fprintf(stderr, "ERROR: %.*s is longer than the %d bytes the printer holds a job under; the job is "
                             "not printed\n", name_length, pin.option.data(), hold_key_max_bytes);
    } else {
        std::fprintf(stderr, "ERROR: %.*s has a character the printer cannot hold a job under (a double quote "
                             "or a control character); the job is not printed\n", name_length, pin.option.data());
    }
}

// The last guard: a job that names a PIN leaves held, or not at all.
bool refuse_unheld_pin(const std::vector<JobOption>& pairs, const JobSettings& settings) {
    const JobOption* pin = named_pin(pairs);
    if (pin == nullptr || (settings.job_type == JobType::secure && settings.hold_key[0] != '\0')) return false;
    std::fprintf(stderr, "ERROR: %.*s gives no PIN the job can be held under; the job is not printed\n",
                 static_cast<int>(pin->name.size()), pin->name.data());
    return true;
}

// A secret given under another spelling than its own is shown to every
// user: the scheduler hides job attributes by their exact names. Such a job
// is refused as a PIN that cannot be held under is, the value never named.
bool refuse_misspelled_secret(const SecretOptions& secrets) {
    if (secrets.misspelled == nullptr) return false;
    std::fprintf(stderr, "ERROR: give %s spelled exactly so: the scheduler hides no other spelling of it from other "
                         "users; the job is not printed\n", secrets.misspelled);
    return true;
}

// A hold key given without a job type holds the job as a PIN does; a job
// that asks for a job type that holds no key keeps it, and its key is not
// used. A queue's default job type is not the job asking for one.
void apply_hold_key_alone(const std::vector<JobOption>& pairs, const SecretText& hold_key, JobSettings& settings) {
    if (!hold_key.given || hold_key.length == 0 || settings.job_type != JobType::normal) return;
    const JobOption* job_type = find_option_ignoring_case(pairs, "QVJobType");
    if (job_type == nullptr) {
        hold_as_secure_job(settings);
        return;
    }
    // A held type that could not be applied is refused below.
    if (same_ignoring_case(job_type->value, "Secure") || same_ignoring_case(job_type->value, "Sample")) return;
    std::fprintf(stderr, "WARNING: QVHoldKey not used: QVJobType=%s holds no job under a key\n",
                 choice_row(vocabulary::job_type, settings.job_type).keyword);
}

// A secure job whose key was given but cannot be sent whole (longer than
// the 40 characters a key may have, or with bytes the HOLDKEY line would
// leave out or cut at) would wait at the printer under another key, or none
// for anyone at the panel to release: it leaves under its key, or a PIN, or
// not at all. An empty key is no key.
bool refuse_unusable_hold_key(const SecretText& hold_key, const JobSettings& settings) {
    if (settings.job_type != JobType::secure || !hold_key.given || hold_key.length == 0) return false;
    if (sends_whole_hold_key(settings)) return false;
    std::fputs("ERROR: QVHoldKey gives no key the job can be held under; the job is not printed\n", stderr);
    return true;
}

// A job that asks to be held (QVJobType Secure or Sample, name and choice in
// any case, as libcups marks them) leaves held, or not at all: without a PPD
// to mark it on, nothing else would hold it.
bool refuse_unheld_job_type(const std::vector<JobOption>& pairs, const JobSettings& settings) {
    if (settings.job_type != JobType::normal) return false;
    const JobOption* job_type = find_option_ignoring_case(pairs, "QVJobType");
    if (job_type == nullptr) return false;
    for (const char* held : {"Secure", "Sample"}) {
        if (!same_ignoring_case(job_type->value, held)) continue;
        std::fprintf(stderr, "ERROR: QVJobType=%s cannot be applied, so the job would not be held; the job is "
                             "not printed\n", held);
        return true;
    }
    return false;
}

void apply_job_layout_and_media(const std::vector<JobOption>& pairs, const QueueFacts& queue, JobSettings& settings) {
    apply_standard_layout(pairs, settings);
    apply_print_color_mode(pairs, settings);
    apply_client_finishings(pairs, settings);
    report_unapplied(idle_dependent_choices(settings, queue.defaults));
    resolve_paper_type(pairs, queue.marked_media_type, settings);
    fit_job_to_printer(settings, queue);
    std::fputs(number_up_warning(pairs, settings).c_str(), stderr);
}

}  // namespace

int resolve_job_options(char* argv[], JobState& job) {
    char* option_text = argv[5];

    copy_job_name(job.settings.job_name, argv[3]);
    job.no_landscape = std::strstr(option_text, "nolandscape") != nullptr ? 1 : 0;

    // From here on the process list shows the secrets masked, and libcups
    // never holds them.
    SecretOptions secrets;
    take_secret_options(option_text, secrets);

    cups_option_t* parsed = nullptr;
    const int option_count = cupsParseOptions(option_text, 0, &parsed);
    const OptionList options(parsed, OptionsDeleter{option_count});
    const JobOptionSource source{options, option_count, secrets};
    const std::vector<JobOption> pairs = job_option_pairs(source);

    const std::string_view ranges = page_range_value(source);
    const bool ranges_accepted = parse_page_ranges(ranges, job.page_ranges) >= 0;
    QueueFacts queue;
    if (ranges_accepted) {
        job.settings.copies = parse_copies(argv[4]);
        std::fputs(copies_warning(argv[4]).c_str(), stderr);
        queue = resolve_printer_options(find_ppd(), source, job.settings);
        apply_job_layout_and_media(pairs, queue, job.settings);
    } else {
        // The parser's message has no line feed of its own; the line is
        // ended at once, so the scheduler reads it and every line after.
        std::fputc('\n', stderr);
        resolve_hold_settings(find_ppd(), source, job.settings);
    }
    // A job sent with a PIN is held under it whatever else went wrong, or
    // not printed at all: never printed openly.
    if (refuse_misspelled_secret(secrets)) return resolution_refused;
    const PinResult pin = apply_job_pin(pairs, job.settings);
    if (pin.outcome == PinOutcome::too_long || pin.outcome == PinOutcome::unsendable) {
        report_pin_refusal(pin);
        return resolution_refused;
    }
    apply_hold_key_alone(pairs, secrets.hold_key, job.settings);
    apply_job_owner(argv[2], job.settings);
    if (refuse_unheld_pin(pairs, job.settings)) return resolution_refused;
    if (refuse_unusable_hold_key(secrets.hold_key, job.settings)) return resolution_refused;
    if (refuse_unheld_job_type(pairs, job.settings)) return resolution_refused;
    // Said once the PIN and the fitted units have had their say, so that it
    // names what prints.
    report_unknown_choices(queue, job.settings);
    report_secure_job_without_key(job.settings);
    if (is_banner_sheet()) print_as_banner_sheet(job.settings);
    if (!ranges_accepted) {
        const bool held = job.settings.job_type != JobType::normal;
        std::fputs(rejected_page_ranges_warning(ranges, job.page_ranges, job.settings.copies, held).c_str(),
                   stderr);
        return resolution_bad_page_ranges;
    }
    return resolution_complete;
}
