#include "options/secret_options.h"

#include <algorithm>
#include <cstring>

#include "options/option_lookup.h"
#include "options/standard_attributes.h"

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

// The options that carry a secret, and where the filter keeps each.
struct SecretField {
    std::string_view name;
    SecretText SecretOptions::*field;
};

constexpr SecretField secret_fields[] = {
    {"job-password", &SecretOptions::job_password},
    {"QVHoldKey", &SecretOptions::hold_key},
    {"QVPin", &SecretOptions::pin},
};

// The secret option `name` stands for when it spells one in another case.
const SecretField* misspelled_secret(std::string_view name) {
    const SecretField* secret = find_option_ignoring_case(secret_fields, name);
    return secret != nullptr && secret->name != name ? secret : nullptr;
}

// Whether the value just read under a misspelled name gives a secret.
bool gives_secret(const SecretField& secret, const SecretText& value) {
    if (value.length == 0) return false;
    return secret.field != &SecretOptions::pin || !value.whole() || !names_no_pin(value.view());
}

SecretText* secret_named(std::string_view name, SecretOptions& secrets) {
    const SecretField* secret = find_option_ignoring_case(secret_fields, name);
    return secret != nullptr ? &(secrets.*(secret->field)) : nullptr;
}

// Reads one value starting at `p`, as cupsParseOptions does; returns where
// it ends (at white space or the end of the text).
const char* read_value(const char* p, const char* end, ValueReader& value) {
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

// One option of an option text: its name, and where its value lies (both
// null for a name given alone).
struct OptionSpan {
    std::string_view name;
    char* value_start = nullptr;
    char* value_end = nullptr;
};

// Walks `text` as cupsParseOptions splits it, calling `visit` with each
// option; `reader_for` gives the reader of each option's value.
template <typename ReaderFor, typename Visit>
void walk_options(char* text, ReaderFor reader_for, Visit visit) {
    char* p = text;
    char* end = text + std::strlen(text);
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
            visit(OptionSpan{name_text});
            continue;
        }
        ++p;
        ValueReader value = reader_for(name_text);
        char* const value_start = p;
        p = const_cast<char*>(read_value(p, end, value));
        visit(OptionSpan{name_text, value_start, p});
        while (p < end && is_space(*p)) ++p;
    }
}

// A name alone is the option set to "true"; "no" before it sets it to
// "false". Nothing of it is secret, but it replaces an earlier value.
bool is_negated(std::string_view name) { return name.size() >= 2 && same_ignoring_case(name.substr(0, 2), "no"); }

void take_boolean(std::string_view name, SecretOptions& secrets) {
    const bool negated = is_negated(name);
    SecretText* secret = secret_named(negated ? name.substr(2) : name, secrets);
    if (secret == nullptr) return;
    ValueReader value(secret);
    for (char c : std::string_view(negated ? "false" : "true")) value.add(c);
}

// An option that gives a secret, with a value or as a bare name ("QVPin",
// "noQVPin").
bool is_secret(const OptionSpan& option) {
    std::string_view name = option.name;
    if (option.value_start == nullptr && is_negated(name)) name.remove_prefix(2);
    return find_option_ignoring_case(secret_fields, name) != nullptr;
}

void mask(char* from, char* to) {
    for (char* p = from; p < to; ++p) {
        if (!is_structural(*p)) *p = '*';
    }
}

// The PIN of libcups' form for a custom option's parameters, "{Pin=1234}",
// put into the form print dialogs send, "Custom.1234", so that every form
// reads as the same PIN. A value in braces that is not that one parameter
// stays as it is (and holds no job).
void read_pin_parameter(SecretText& pin) {
    if (!pin.whole() || pin.length < 2 || pin.bytes[0] != '{' || pin.bytes[pin.length - 1] != '}') return;
    const char* p = pin.bytes + 1;
    const char* end = pin.bytes + pin.length - 1;
    while (p < end && is_space(*p)) ++p;
    const char* const name = p;
    while (p < end && !is_space(*p) && *p != '=') ++p;
    if (!same_ignoring_case({name, static_cast<std::size_t>(p - name)}, "Pin") || p == end || *p != '=') return;
    SecretText value;
    ValueReader reader(&value);
    p = read_value(p + 1, end, reader);
    while (p < end && is_space(*p)) ++p;
    if (p != end || !value.whole()) return;
    ValueReader custom(&pin);
    for (char c : std::string_view("Custom.")) custom.add(c);
    for (char c : value.view()) custom.add(c);
}

}  // namespace

void wipe_secret(void* bytes, std::size_t size) { explicit_bzero(bytes, size); }

void take_secret_options(char* option_text, SecretOptions& secrets) {
    const auto reader_for = [&](std::string_view name) { return ValueReader(secret_named(name, secrets)); };
    walk_options(option_text, reader_for, [&](const OptionSpan& option) {
        if (option.value_start == nullptr) {
            take_boolean(option.name, secrets);
        } else if (SecretText* secret = secret_named(option.name, secrets)) {
            mask(option.value_start, option.value_end);
            const SecretField* misspelled = misspelled_secret(option.name);
            if (misspelled != nullptr && secrets.misspelled == nullptr && gives_secret(*misspelled, *secret)) {
                secrets.misspelled = misspelled->name.data();
            }
        }
    });
    read_pin_parameter(secrets.pin);
}

SecretText option_value(const char* option_text, std::string_view name) {
    std::string text = option_text;
    SecretText value;
    const auto reader_for = [&](std::string_view option) {
        return ValueReader(same_ignoring_case(option, name) ? &value : nullptr);
    };
    walk_options(text.data(), reader_for, [](const OptionSpan&) {});
    wipe_secret(text.data(), text.size());
    return value;
}

std::string shown_option_text(const char* option_text) {
    std::string text = option_text;
    std::string shown;
    SecretOptions unused;
    char* copied = text.data();
    walk_options(text.data(), [](std::string_view) { return ValueReader(nullptr); }, [&](const OptionSpan& option) {
        if (option.value_start == nullptr || secret_named(option.name, unused) == nullptr) return;
        shown.append(copied, option.value_start);
        shown += secret_mask;
        copied = option.value_end;
    });
    shown.append(copied, text.data() + text.size());
    wipe_secret(text.data(), text.size());
    return shown;
}

std::string option_text_without_secrets(const char* option_text) {
    std::string text = option_text;
    std::string kept;
    const char* copied = text.data();
    const char* const end = text.data() + text.size();
    const bool in_braces = text.size() > 1 && text.front() == '{' && text.back() == '}';
    const char* last_kept_end = text.data();
    // Where in `kept` the separators before the last removed options start.
    std::size_t separators = std::string::npos;
    bool last_removed = false;
    walk_options(text.data(), [](std::string_view) { return ValueReader(nullptr); }, [&](const OptionSpan& option) {
        const std::string_view name = option.name;
        const char* const option_end = option.value_start != nullptr ? option.value_end : name.data() + name.size();
        last_removed = is_secret(option);
        if (!last_removed) {
            last_kept_end = option_end;
            return;
        }
        const char* const content_end = std::max(copied, last_kept_end);
        if (content_end > copied || separators == std::string::npos) {
            kept.append(copied, content_end);
            separators = kept.size();
            copied = content_end;
        }
        kept.append(copied, name.data());
        copied = option_end;
        const char* next = copied;
        while (next < end && is_space(*next)) ++next;
        // libcups stops at an option with no name; so does the text, or a
        // bare name before the removed option would take its value.
        if (next < end && *next == '=') copied = in_braces ? end - 1 : end;
        // One separator between the options on either side is enough.
        else if (!kept.empty()) copied = next;
    });
    kept.append(copied, end);
    wipe_secret(text.data(), text.size());
    // The separators left at either end go too, unless the text would then
    // start with a brace: libcups reads a text that starts and ends with
    // one as options in braces.
    const std::size_t first = kept.find_first_not_of(" \t\n\v\f\r");
    if (first == std::string::npos) return {};
    if (kept[first] == '{') return kept;
    if (last_removed && copied == end) kept.erase(separators);
    kept.erase(0, first);
    return kept;
}
