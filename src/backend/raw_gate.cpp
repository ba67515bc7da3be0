/*
 * Turns the facts about a job into a verdict and the log line that goes with it, keeping no state
 * between calls. raw_setting_of and raw_language_of reduce text to the enums that raw_verdict
 * switches on, while asks_for_hold tells when held_raw_job_verdict applies instead. The last two
 * functions bound the numbers on both sides of a count: the copies going in and the page total
 * coming out.
 */
#include "backend/raw_gate.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>
#include <vector>

#include "options/secret_options.h"

namespace {

std::string lowered_trimmed(std::string_view text) {
    // The cast matters: isspace and tolower are undefined for a negative char, which a byte above
    // 0x7f can be.
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    std::string lowered(text);
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered;
}

// An id of 42 gives "job 42: "; an empty id gives nothing, so the message still reads well.
std::string job_prefix(std::string_view job_id) {
    return job_id.empty() ? std::string() : "job " + std::string(job_id) + ": ";
}

std::string setting_named(const char* value) { return std::string(raw_setting_variable) + "=" + value; }

// A PIN that is not whole counts as a request to hold, since its text can't be compared reliably.
// Otherwise "1234" asks for a hold, while " None " is trimmed and lowered to "none" and does not.
bool pin_asks_for_hold(const SecretText& pin) {
    if (!pin.given) return false;
    if (!pin.whole()) return true;
    const std::string value = lowered_trimmed(pin.view());
    return !(value.empty() || value == "none" || value == "false" || value == "true" || value == "custom.");
}

}  // namespace

RawSetting raw_setting_of(const char* value) {
    // Tested first, because a string_view must not be built from a null pointer.
    if (value == nullptr) return RawSetting::allow;
    const std::string setting = lowered_trimmed(value);
    if (setting.empty() || setting == "allow") return RawSetting::allow;
    if (setting == "refuse") return RawSetting::refuse;
    if (setting == "count") return RawSetting::count;
    return RawSetting::unknown;
}

bool is_unfiltered_job(const char* content_type, bool file_given) {
    return file_given || (content_type != nullptr && lowered_trimmed(content_type) == raw_content_type);
}

RawLanguage raw_language_of(std::string_view first_bytes, bool holds_universal_exit) {
    // Even one blank before %PDF- makes the document other. joined_input is never returned here,
    // so a caller has to pass that value to raw_verdict itself.
    return first_bytes.starts_with("%PDF-") && !holds_universal_exit ? RawLanguage::pdf : RawLanguage::other;
}

bool asks_for_hold(std::string_view option_text) {
    // take_secret_options gets a writable, null-terminated copy, which is wiped right after the
    // call because it holds the PIN or key in plain text.
    std::vector<char> text(option_text.begin(), option_text.end());
    text.push_back('\0');
    SecretOptions secrets;
    take_secret_options(text.data(), secrets);
    wipe_secret(text.data(), text.size());
    if (secrets.job_password.given && (secrets.job_password.length > 0)) return true;
    if (secrets.hold_key.given && secrets.hold_key.length > 0) return true;
    if (pin_asks_for_hold(secrets.pin)) return true;
    // Read from option_text, as the working copy is already wiped.
    const SecretText job_type_text = option_value(std::string(option_text).c_str(), "QVJobType");
    // The length is capped so that the view never reaches past secret_text_capacity - 1 bytes.
    const std::string job_type = lowered_trimmed(std::string_view(
        job_type_text.bytes, std::min(job_type_text.length, secret_text_capacity - 1)));
    return job_type.starts_with("secure") || job_type.starts_with("sample");
}

RawVerdict held_raw_job_verdict(std::string_view job_id) {
    return {RawAction::refuse, "ERROR: " + job_prefix(job_id) +
                                   "a raw job (one no filter converted) that asks to be held (a PIN, a hold key, or "
                                   "QVJobType Secure or Sample) is not sent: the printer would print it openly; print "
                                   "it through the queue's filter, without -o raw\n"};
}

RawVerdict raw_verdict(bool unfiltered, RawSetting setting, RawLanguage language, std::string_view job_id) {
    // Comes before the switch, so an unknown setting does not stop a filtered job here.
    if (!unfiltered) return {RawAction::send, {}};
    const std::string job = job_prefix(job_id);
    switch (setting) {
    case RawSetting::allow:
        return {RawAction::send_uncounted,
                "WARNING: " + job + "a raw job (one no filter converted) is sent as it is and not counted: the page "
                "log and quotas get only what the real backend reports; " + setting_named("count") +
                " counts it, " + setting_named("refuse") + " refuses it (" + setting_named("allow") + ")\n"};
    case RawSetting::refuse:
        return {RawAction::refuse, "ERROR: " + job + "a raw job (one no filter converted) is not sent (" +
                                       setting_named("refuse") + "); print the document through the queue's filter, "
                                       "without -o raw\n"};
    case RawSetting::count:
        if (language == RawLanguage::pdf) {
            return {RawAction::count, "DEBUG: " + job + "a raw PDF: counted before it is sent (" +
                                          setting_named("count") + ")\n"};
        }
        // Refused like any other language that is not a PDF; the separate branch only gives the
        // reason.
        if (language == RawLanguage::joined_input) {
            return {RawAction::refuse, "ERROR: " + job + "a raw job of several documents, or of a compressed one, "
                                           "cannot be counted (" + setting_named("count") + "): the scheduler joins or "
                                           "unpacks them on the way; it is not sent\n"};
        }
        return {RawAction::refuse, "ERROR: " + job + "a raw job is sent only as a PDF that can be counted (" +
                                       setting_named("count") + "), and this one is not a PDF from its first byte or "
                                       "holds a printer-language escape; it is not sent\n"};
    case RawSetting::unknown:
        // Leaves the switch for the refusal below, which also catches a value outside the enum.
        break;
    }
    return {RawAction::refuse, "ERROR: " + job + "a raw job is not sent: the server's " + raw_setting_variable +
                                   " is none of allow, refuse or count\n"};
}

int real_backend_copies(const char* copies_argument) {
    if (copies_argument == nullptr) return 1;
    const long copies = std::strtol(copies_argument, nullptr, 10);
    // Clamped while still a long, so the cast cannot overflow: "0" and "abc" both give 1, and a
    // huge number gives the largest int.
    return static_cast<int>(std::clamp<long>(copies, 1, std::numeric_limits<int>::max()));
}

std::string raw_page_line(std::int64_t pages) {
    // A negative count becomes 0, and 3000000000 becomes 2147483647.
    const std::int64_t held = std::clamp<std::int64_t>(pages, 0, std::numeric_limits<std::int32_t>::max());
    return "PAGE: total " + std::to_string(held) + "\n";
}
