// The secrets taken out of the option text: read exactly as libcups reads
// the option, and masked so that libcups still sees the same options.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <strings.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "options/secret_options.h"

namespace {

struct Parsed {
    std::vector<std::string> names;
    std::map<std::string, std::string> values;  // by name, folded to lower case
};

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

Parsed parse(const std::string& text) {
    cups_option_t* options = nullptr;
    const int count = cupsParseOptions(text.c_str(), 0, &options);
    Parsed parsed;
    for (int i = 0; i < count; ++i) {
        parsed.names.push_back(options[i].name);
        parsed.values[lower(options[i].name)] = options[i].value;
    }
    cupsFreeOptions(count, options);
    return parsed;
}

void expect_taken_as_libcups_reads(const std::string& text) {
    const Parsed original = parse(text);
    std::string masked = text;
    SecretOptions secrets;
    take_secret_options(masked.data(), secrets);
    const Parsed after = parse(masked);
    ASSERT_EQ(after.names, original.names) << text << "\nmasked: " << masked;
    for (const auto& [name, value] : original.values) {
        const SecretText* secret = name == "job-password" ? &secrets.job_password
                                   : name == "qvholdkey"  ? &secrets.hold_key
                                                          : nullptr;
        if (secret == nullptr) {
            EXPECT_EQ(after.values.at(name), value) << text << "\nmasked: " << masked;
            continue;
        }
        EXPECT_TRUE(secret->given) << text;
        EXPECT_EQ(secret->length, value.size()) << text;
        if (secret->whole()) {
            EXPECT_EQ(secret->view(), value) << text;
        }
        const std::string& hidden = after.values.at(name);
        EXPECT_EQ(hidden.size(), value.size()) << text;
        // A bare name reads as true or false: nothing of it was secret.
        if (hidden == value && (value == "true" || value == "false")) continue;
        for (char c : hidden) {
            EXPECT_TRUE(c == '*' || std::string("'\"\\{}, \t\n\v\f\r").find(c) != std::string::npos) << text;
        }
    }
    EXPECT_EQ(secrets.job_password.given, original.values.count("job-password") == 1) << text;
    EXPECT_EQ(secrets.hold_key.given, original.values.count("qvholdkey") == 1) << text;
}

bool is_secret_name(const std::string& name) {
    const std::string folded = lower(name);
    return folded == "job-password" || folded == "qvholdkey" || folded == "qvpin";
}

// Without its secrets, the text reads as the same options less the secret
// ones, bare names ("QVPin", "noQVPin") among them.
void expect_stripped_as_libcups_reads(const std::string& text) {
    const Parsed original = parse(text);
    const std::string stripped = option_text_without_secrets(text.c_str());
    const Parsed after = parse(stripped);
    std::vector<std::string> kept_names;
    for (const std::string& name : original.names) {
        if (!is_secret_name(name)) kept_names.push_back(name);
    }
    ASSERT_EQ(after.names, kept_names) << text << "\nstripped: " << stripped;
    for (const std::string& name : kept_names) {
        EXPECT_EQ(after.values.at(lower(name)), original.values.at(lower(name))) << text << "\nstripped: " << stripped;
    }
}

TEST(SecretOptions, ReadAsLibcupsReadsThem) {
    const std::string cases[] = {
        "job-password=1234 QVHoldKey=E+*Bj QVUserName=bob",
        "QVHoldKey='a b' job-password=\"12\\\"34\" Duplex=DuplexTumble",
        "QVHoldKey=a\\ b\\\\c PageSize=A4",
        "job-password=1,2,'3 4' nolandscape",
        "job-password={a={b c} d}x PageSize=A3",
        "{job-password=99 QVHoldKey=k}",
        "QVHoldKey=first QVHoldKey=second qvholdkey=third",
        "job-password = 55 QVHoldKey",
        "QVHoldKey=secret noQVHoldKey job-password=1 job-password",
        "QVHoldKey= job-password=",
        "=x job-password=1",
        "job-password=12'34 Collate=True",
        "job-password=\t1\r\n QVHoldKey=\v",
        "QVHoldKey='unterminated job-password=7",
        "job-password=" + std::string(200, '9') + " Jog=EndOfSet",
        "",
    };
    for (const std::string& text : cases) {
        expect_taken_as_libcups_reads(text);
        expect_stripped_as_libcups_reads(text);
    }
}

// Option texts put together from the pieces that decide how libcups splits
// them.
TEST(SecretOptions, RandomOptionTextsAgreeWithLibcups) {
    const std::vector<std::string> pieces = {
        "job-password", "QVHoldKey", "qvholdkey", "Duplex", "no", "noQVHoldKey", "=", "=", " ", "  ", "\t", "'", "\"",
        "\\", "{", "}", ",", "1", "ab", "*", "x=y",
    };
    std::mt19937 random(20261216);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i) text += pieces[random() % pieces.size()];
        expect_taken_as_libcups_reads(text);
        expect_stripped_as_libcups_reads(text);
        // The PIN field (whose brace form the filter reads apart) is left
        // out for a backend as the others are.
        std::string with_pin;
        for (int i = 0; i < length; ++i) with_pin += random() % 4 == 0 ? "QVPin" : pieces[random() % pieces.size()];
        expect_stripped_as_libcups_reads(with_pin);
        if (HasFailure()) break;
    }
}

// The process list shows one mask for every secret, however long, and the
// other options as they were.
TEST(SecretOptions, ShownWithAMaskOfFixedLength) {
    const struct {
        std::string text, shown;
    } cases[] = {
        {"QVPin=Custom.1 job-password=123456789012 Duplex=None", "QVPin=*** job-password=*** Duplex=None"},
        {"qvholdkey='a b c' QVPIN={Pin=1234} QVUserName=bob", "qvholdkey=*** QVPIN=*** QVUserName=bob"},
        {"{JOB-PASSWORD=55 PageSize=A4}", "{JOB-PASSWORD=*** PageSize=A4}"},
        {"QVHoldKey= nolandscape", "QVHoldKey=*** nolandscape"},
        {"PageSize=A4 QVHoldKey", "PageSize=A4 QVHoldKey"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown_option_text(c.text.c_str()), c.shown) << c.text;
}

// What a backend is given: every other option as it was.
TEST(SecretOptions, LeftOutForTheBackend) {
    const struct {
        std::string text, kept;
    } cases[] = {
        {"QVJobType=Secure QVPin=Custom.24680 QVHoldKey=E+*Bj Duplex=None", "QVJobType=Secure Duplex=None"},
        {"{JOB-PASSWORD='5 5' PageSize=A4}", "{PageSize=A4}"},
        {"noQVPin qvholdkey job-password={a b} media=A4", "media=A4"},
        {"PageSize=A4 QVUserName=bob", "PageSize=A4 QVUserName=bob"},
    };
    for (const auto& c : cases) EXPECT_EQ(option_text_without_secrets(c.text.c_str()), c.kept) << c.text;
}

// libcups' brace form of the PIN field reads as the form print dialogs
// send; what is not one Pin parameter stays as it was.
TEST(SecretOptions, PinParameterInBraces) {
    const struct {
        std::string text, pin;
    } cases[] = {
        {"QVPin={Pin=1234}", "Custom.1234"},
        {"qvpin={ pin=\"12 34\" }", "Custom.12 34"},
        {"QVPin=Custom.1234", "Custom.1234"},
        {"QVPin={Pin=1 Other=2}", "{Pin=1 Other=2}"},
        {"QVPin={Code=1}", "{Code=1}"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        SecretOptions secrets;
        take_secret_options(text.data(), secrets);
        EXPECT_EQ(secrets.pin.view(), c.pin) << c.text;
    }
}

// A secret given under another spelling than its own is recorded by its
// own name; a name alone, an empty value and a PIN field that names no PIN
// give none.
TEST(SecretOptions, OtherSpellingsOfASecret) {
    const struct {
        std::string text;
        const char* misspelled;  // nullptr: none
    } cases[] = {
        {"job-password=1 QVPin=Custom.2 QVHoldKey=E+*Bj", nullptr},
        {"Job-Password=1234", "job-password"},
        {"JOB-PASSWORD='5 5' PageSize=A4", "job-password"},
        {"qvpin=Custom.1234", "QVPin"},
        {"{QVPIN={Pin=1234}}", "QVPin"},
        {"qvholdkey=D/XN0", "QVHoldKey"},
        {"qvholdkey=first QVHoldKey=second", "QVHoldKey"},
        {"QVHoldKey=E+*Bj qvpin=9 Job-Password=8", "QVPin"},
        {"qvpin=None QVPIN=true qvpin=FALSE", nullptr},
        {"qvholdkey noQVPIN NOjob-password", nullptr},
        {"Job-Password= qvholdkey=''", nullptr},
        {"qvpins=1 xjob-password=2", nullptr},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        SecretOptions secrets;
        take_secret_options(text.data(), secrets);
        EXPECT_STREQ(secrets.misspelled, c.misspelled) << c.text;
    }
}

}  // namespace
