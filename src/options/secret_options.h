// The options that carry secrets (job-password, QVHoldKey, QVPin): read out of the
// job's option text into the filter's own memory, and hidden in that text,
// which every local user can read in the process list while the job runs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Clears `size` bytes at `bytes` in a way the compiler cannot leave out.
void wipe_secret(void* bytes, std::size_t size);

inline constexpr std::size_t secret_text_capacity = 64;

struct SecretText {
    bool given = false;
    std::size_t length = 0;  // as given; may be more than `bytes` holds
    char bytes[secret_text_capacity] = {};

    // The value when it was kept whole.
    bool whole() const { return length < secret_text_capacity; }
    std::string_view view() const { return {bytes, whole() ? length : 0}; }
};

// Wiped when it goes out of scope.
struct SecretOptions {
    SecretText job_password;
    SecretText hold_key;
    SecretText pin;  // the PIN field of print dialogs
    // The name, as this system spells it, of a secret that the option text
    // gave with a value under another spelling; nullptr when none was. The
    // scheduler hides a job's secrets from other users by their exact
    // names only.
    const char* misspelled = nullptr;

    SecretOptions() = default;
    SecretOptions(const SecretOptions&) = delete;
    SecretOptions& operator=(const SecretOptions&) = delete;
    ~SecretOptions() { wipe_secret(this, sizeof *this); }
};

// Reads the values of job-password, QVHoldKey and QVPin, their names in any
// case, from `option_text` as cupsParseOptions reads them (quotes and
// backslashes undone, the last of several counting), then overwrites their
// characters in place with '*'. Separators, quotes, backslashes and braces
// stay where they were, so the text still parses into the same options, only
// with masked values. A QVPin in libcups' brace form, "{Pin=1234}", is kept
// as a print dialog sends it, "Custom.1234". A secret given under another
// spelling is recorded in `misspelled` (a PIN field value that names no PIN
// gives no secret).
void take_secret_options(char* option_text, SecretOptions& secrets);

// The value of the last option named `name` (in any case) in
// `option_text`, read as cupsParseOptions reads it; not given where there
// is none. A name given alone is no value.
SecretText option_value(const char* option_text, std::string_view name);

// What stands for a secret's value in the process list, whatever its length.
inline constexpr std::string_view secret_mask = "***";

// `option_text` as the process list may show it: each secret's value
// replaced by secret_mask, so that its length shows nowhere.
std::string shown_option_text(const char* option_text);

// `option_text` without its secret options, given with a value or as a bare
// name, in any case; the other options as they were. What a backend gets
// that has no need of the secrets (the printer finds them in the job
// stream) and would show them, or send them on as job attributes.
std::string option_text_without_secrets(const char* option_text);
