#include "options/secret_options.h"

#include <strings.h>

#include <cstring>

namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Characters that decide how an option text splits into options; masking
// leaves them alone.
bool is_structural(char c) { return is_space(c) || std::strchr("'\"\\{},", c) != nullptr; }

// Collects a value's bytes as libcups keeps them.
class ValueReader {
public:
    explicit ValueReader(SecretText* target) : target_(target) {
        if (target_ != nullptr) {
            wipe_secret(target_, sizeof *target_);
            target_->given = true;
        }
    }
    void add(char c) {
        if (target_ == nullptr) return;
        if (target_->length < secret_text_capacity - 1) target_->bytes[target_->length] = c;
        ++target_->length;
    }

private:
    SecretText* target_;
};

SecretText* secret_named(std::string_view name, SecretOptions& secrets) {
    // libcups matches option names without regard to case.
    auto same = [&](const char* secret) {
        return name.size() == std::strlen(secret) && strncasecmp(name.data(), secret, name.size()) == 0;
    };
    if (same("job-password")) return &secrets.job_password;
    if (same("QVHoldKey")) return &secrets.hold_key;
    if (same("QVPin")) return &secrets.pin;
    return nullptr;
}

// Reads one value starting at `p`, as cupsParseOptions does; returns where
// it ends (at white space or the end of the text).
char* read_value(char* p, char* end, ValueReader& value) {
    while (p < end && !is_space(*p)) {
        if (*p == ',') {
            value.add(*p++);
        } else if (*p == '\'' || *p == '"') {
            const char quote = *p++;
            while (p < end && *p != quote) {
                if (*p == '\\' && p + 1 < end) ++p;
                value.add(*p++);
            }
            if (p < end) ++p;
        } else if (*p == '{') {
            int depth = 0;
            for (; p < end; ++p) {
                if (*p == '{') {
                    ++depth;
                } else if (*p == '}') {
                    if (--depth == 0) {
                        value.add(*p++);
                        break;
                    }
                } else if (*p == '\\' && p + 1 < end) {
                    ++p;
                }
                value.add(*p);
            }
        } else {
            while (p < end && !is_space(*p)) {
                if (*p == '\\' && p + 1 < end) ++p;
                value.add(*p++);
            }
        }
    }
    return p;
}

// A name alone is the option set to "true"; "no" before it sets it to
// "false". Nothing of it is secret, but it replaces an earlier value.
void take_boolean(std::string_view name, SecretOptions& secrets) {
    const bool negated = name.size() >= 2 && strncasecmp(name.data(), "no", 2) == 0;
    SecretText* secret = secret_named(negated ? name.substr(2) : name, secrets);
    if (secret == nullptr) return;
    ValueReader value(secret);
    for (char c : std::string_view(negated ? "false" : "true")) value.add(c);
}

void mask(char* from, char* to) {
    for (char* p = from; p < to; ++p) {
        if (!is_structural(*p)) *p = '*';
    }
}

}  // namespace

void wipe_secret(void* bytes, std::size_t size) { explicit_bzero(bytes, size); }

void take_secret_options(char* option_text, SecretOptions& secrets) {
    char* p = option_text;
    char* end = option_text + std::strlen(option_text);
    // "{name=value ...}" is read without its braces.
    if (*p == '{' && end - p > 1 && end[-1] == '}') {
        ++p;
        --end;
    }
    while (p < end && is_space(*p)) ++p;
    while (p < end) {
        char* const name = p;
        while (p < end && !is_space(*p) && *p != '=') ++p;
        if (p == name) break;
        const std::string_view name_text(name, static_cast<std::size_t>(p - name));
        while (p < end && is_space(*p)) ++p;
        if (p == end || *p != '=') {
            take_boolean(name_text, secrets);
            continue;
        }
        ++p;
        SecretText* secret = secret_named(name_text, secrets);
        ValueReader value(secret);
        char* const value_start = p;
        p = read_value(p, end, value);
        if (secret != nullptr) mask(value_start, p);
        while (p < end && is_space(*p)) ++p;
    }
}
