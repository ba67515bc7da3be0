/*
 * Checks the exact text that build_pjl_header writes for different job settings. Each test starts
 * from a copy of default_job_settings, changes a few fields, builds the header through one shared
 * helper, and compares either the whole string or the lines it cares about. Whole-string tests pin
 * the order of the lines as well as their content. Some tests also read the settings after the
 * build, because the builder can change them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "job/job_settings.h"
#include "stream/pjl_header.h"

namespace {

// The copy into job_name is unbounded, so the title and its terminator must fit that field.
// Clearing the field first leaves no bytes of the default name behind a shorter title.
JobSettings settings_named(const char* title) {
    JobSettings settings = default_job_settings;
    std::memset(settings.job_name, 0, sizeof settings.job_name);
    std::strcpy(settings.job_name, title);
    return settings;
}

// The reference is not const because a build may write to the settings, and callers check fields
// such as collate afterwards.
std::string header_of(JobSettings& settings) {
    std::string header;
    build_pjl_header(header, settings);
    return header;
}

TEST(PjlHeader, DefaultJob) {
    JobSettings settings = settings_named("report");
    settings.file_size = 1234;
    EXPECT_EQ(header_of(settings),
              "\033%-12345X@PJL JOB MODE=PRINTER\n"
              "@PJL COMMENT begin\n"
              "@PJL COMMENT Version:4.00\n"
              "@PJL SET JOBATTR=\"@FSTP=0\"\n"
              "@PJL SET JOBATTR=\"@LSTP=0\"\n"
              "@PJL SET JOBATTR=\"@LOUT=NOSCALING\"\n"
              "@PJL SET JOBNAME=\"report\"\n"
              "@PJL SET JOBATTR=\"@ANNT=OFF\"\n"
              "@PJL SET OUTBIN=MAINTRAY\n"
              "@PJL SET JOBATTR=\"@FSIZ=1234\"\n"
              "@PJL SET TIMEOUT=0\n"
              "@PJL ENTER LANGUAGE=PDF\n");
}

// Compared with the default job, gray adds a RENDERMODE line ahead of the first JOBATTR, and the
// staple removes the OUTBIN line.
TEST(PjlHeader, GrayAutoScaledStapledJob) {
    JobSettings settings = settings_named("gray");
    settings.color_model = ColorModel::gray;
    settings.layout = Layout::automatic;
    settings.staple = Staple::top_left;
    // The largest 32-bit unsigned value; formatting it as a signed 32-bit number would print -1.
    settings.file_size = 4294967295u;
    EXPECT_EQ(header_of(settings),
              "\033%-12345X@PJL JOB MODE=PRINTER\n"
              "@PJL COMMENT begin\n"
              "@PJL COMMENT Version:4.00\n"
              "@PJL SET RENDERMODE=GRAYSCALE\n"
              "@PJL SET JOBATTR=\"@FSTP=0\"\n"
              "@PJL SET JOBATTR=\"@LSTP=0\"\n"
              "@PJL SET JOBATTR=\"@LOUT=AUTOSCALING\"\n"
              "@PJL SET JOBNAME=\"gray\"\n"
              "@PJL SET JOBATTR=\"@ANNT=OFF\"\n"
              "@PJL SET JOBATTR=\"@FSIZ=4294967295\"\n"
              "@PJL SET TIMEOUT=0\n"
              "@PJL ENTER LANGUAGE=PDF\n");
}

// The five stored characters E+*Bj go out as the four bytes "page". Two-up layout yields no LOUT
// line, and punching, like stapling, yields no OUTBIN line.
TEST(PjlHeader, SecureJobWithDecodableKey) {
    JobSettings settings = settings_named("secret");
    settings.job_type = JobType::secure;
    settings.layout = Layout::two_up;
    settings.punch = Punch::top;
    std::strcpy(settings.hold_key, "E+*Bj");
    std::strcpy(settings.user_name, "alice");
    EXPECT_EQ(header_of(settings),
              "\033%-12345X@PJL JOB MODE=PRINTER\n"
              "@PJL COMMENT begin\n"
              "@PJL COMMENT Version:4.00\n"
              "@PJL SET JOBATTR=\"@FSTP=0\"\n"
              "@PJL SET JOBATTR=\"@LSTP=0\"\n"
              "@PJL SET HOLD=STORE\n"
              "@PJL SET HOLDTYPE=PRIVATE\n"
              "@PJL SET HOLDKEY=\"page\"\n"
              "@PJL SET USERNAME=\"alice\"\n"
              "@PJL SET JOBNAME=\"secret\"\n"
              "@PJL SET JOBATTR=\"@ANNT=OFF\"\n"
              "@PJL SET JOBATTR=\"@FSIZ=0\"\n"
              "@PJL SET TIMEOUT=0\n"
              "@PJL ENTER LANGUAGE=PDF\n");
    EXPECT_EQ(settings.collate, Collate::off);
}

TEST(PjlHeader, HoldKeyLines) {
    struct Case {
        const char* stored;
        const char* line;  // "" when no HOLDKEY line
    };
    const Case cases[] = {
        // Undecodable: the text as the decoder left it.
        {"Ex~", "@PJL SET HOLDKEY=\"E,~\"\n"},
        // The escape letter became a double quote, which is left out.
        {"vE~", "@PJL SET HOLDKEY=\"E~\"\n"},
        // Decoded bytes above 0x7F go out unchanged.
        {"s8W-!", "@PJL SET HOLDKEY=\"\xff\xff\xff\xff\"\n"},
        // Decoded bytes end at the first zero byte.
        {"E+*Bj!!!!!", "@PJL SET HOLDKEY=\"page\"\n"},
        {"!!!!!", "@PJL SET HOLDKEY=\"\"\n"},
        // Decoded control characters and quotes are left out: "\n\"\x1b" + "A".
        {"$6gET", "@PJL SET HOLDKEY=\"A\"\n"},
        {"", ""},
    };
    for (const Case& c : cases) {
        JobSettings settings = settings_named("k");
        settings.job_type = JobType::secure;
        std::strcpy(settings.hold_key, c.stored);
        const std::string header = header_of(settings);
        const auto start = header.find("@PJL SET HOLDKEY=");
        // The + 1 keeps the newline in the extracted line, so a missing line end would also fail
        // the comparison.
        const std::string line =
            start == std::string::npos ? "" : header.substr(start, header.find('\n', start) - start + 1);
        EXPECT_EQ(line, c.line) << c.stored;
        // The key line, when there is one, follows the hold type.
        const bool key_follows_hold_type = header.find("@PJL SET HOLDTYPE=PRIVATE\n@PJL SET HOLDKEY=") != std::string::npos;
        // The first character of the expected line tells whether a key line is due, so one check
        // covers both its position and its absence.
        EXPECT_EQ(key_follows_hold_type, c.line[0] != '\0') << c.stored;
    }
}

// A PIN goes out as its own bytes, never base-85 decoded, under the same
// quoting rule as every value.
TEST(PjlHeader, PinIsSentAsItIs) {
    // The first PIN is the same text that the secure job test sees decoded to "page"; here
    // hold_key_form keeps it as typed. The second loses its quote, escape and newline but keeps
    // the two bytes above 0x7F.
    const std::pair<const char*, const char*> cases[] = {
        {"E+*Bj", "@PJL SET HOLDKEY=\"E+*Bj\"\n"},
        {"12\"3\x1b%-12345X\n4\xc3\xa9", "@PJL SET HOLDKEY=\"123%-12345X4\xc3\xa9\"\n"},
    };
    for (const auto& [pin, line] : cases) {
        JobSettings settings = settings_named("k");
        settings.job_type = JobType::secure;
        settings.hold_key_form = HoldKeyForm::verbatim;
        std::strcpy(settings.hold_key, pin);
        std::strcpy(settings.user_name, "alice");
        const std::string header = header_of(settings);
        // Searching for the three lines joined together proves that they are adjacent and in this
        // order.
        EXPECT_NE(header.find(std::string("@PJL SET HOLDTYPE=PRIVATE\n") + line + "@PJL SET USERNAME=\"alice\"\n"),
                  std::string::npos)
            << header;
        // Building the header must leave the stored PIN unmodified.
        EXPECT_STREQ(settings.hold_key, pin);
    }
}

TEST(PjlHeader, SampleJobIsCollatedAndNamesItsUser) {
    JobSettings settings = settings_named("proof");
    settings.job_type = JobType::sample;
    // A key is stored on purpose: a sample job must ignore it and write neither HOLDTYPE nor
    // HOLDKEY.
    std::strcpy(settings.hold_key, "E+*Bj");
    const std::string header = header_of(settings);
    EXPECT_NE(header.find("@PJL SET JOBATTR=\"@LOUT=NOSCALING\"\n"
                          "@PJL SET HOLD=PROOF\n"
                          "@PJL SET USERNAME=\"\"\n"
                          "@PJL SET JOBNAME=\"proof\"\n"),
              std::string::npos);
    EXPECT_EQ(header.find("HOLDTYPE"), std::string::npos);
    EXPECT_EQ(header.find("HOLDKEY"), std::string::npos);
    // The secure job test starts from the same defaults and ends with collate off. Neither test
    // assigns the field, so the difference comes from the builder.
    EXPECT_EQ(settings.collate, Collate::on);
}

// A raw quote would close the value early, a newline would begin a new PJL command, and an escape
// could start the sequence that leaves PJL. Dropping those bytes, along with carriage return and
// 0x7F, turns the rest into harmless text inside the quotes.
TEST(PjlHeader, QuotedValuesCannotEscapeTheirLine) {
    JobSettings settings = settings_named("a\"b\nc\033%-12345X@PJL EOJ\r\x7f\xc3\xa9");
    settings.job_type = JobType::sample;
    std::strcpy(settings.user_name, "\"\n@PJL SET X=1");
    const std::string header = header_of(settings);
    EXPECT_NE(header.find("@PJL SET JOBNAME=\"abc%-12345X@PJL EOJ\xc3\xa9\"\n"), std::string::npos);
    EXPECT_NE(header.find("@PJL SET USERNAME=\"@PJL SET X=1\"\n"), std::string::npos);
    // The search starts at index 1 because the header's own opening escape sits at index 0.
    EXPECT_EQ(header.find('\033', 1), std::string::npos);
}

TEST(PjlHeader, LongestJobNameLineHas63Bytes) {
    // The temporary string lives until the full expression ends, so its pointer stays valid while
    // the title is copied.
    JobSettings settings = settings_named(std::string(43, 'n').c_str());
    const std::string header = header_of(settings);
    const auto start = header.find("@PJL SET JOBNAME=");
    // 17 bytes up to and including the equals sign, two quotes, 43 name bytes and the newline make
    // 63.
    EXPECT_EQ(header.find('\n', start) - start + 1, 63u);
}

}  // namespace
