// The gate raw jobs pass in the backend: which jobs are raw, what the
// server's setting makes of them, and what is charged.
#include <gtest/gtest.h>

#include <string>

#include "backend/raw_gate.h"

namespace {

// The whole value is matched, after surrounding whitespace is dropped and without regard to case:
// " Count\n" is count, but "count refuse" is unknown. An unset variable and an empty one both mean
// allow. Anything unrecognised stays apart as unknown instead of falling back to allow, and the
// verdict table below shows it refusing a raw job.
TEST(RawGate, SettingValues) {
    const struct {
        const char* value;
        RawSetting setting;
    } cases[] = {
        {nullptr, RawSetting::allow}, {"", RawSetting::allow},       {"allow", RawSetting::allow},
        {" Count\n", RawSetting::count}, {"REFUSE", RawSetting::refuse}, {"cout", RawSetting::unknown},
        {"count refuse", RawSetting::unknown}, {"0", RawSetting::unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(raw_setting_of(c.value), c.setting) << (c.value ? c.value : "(unset)");
}

// Either argument is enough: the raw type counts with the flag false, and with the flag true the
// type no longer matters.
TEST(RawGate, UnfilteredJobs) {
    EXPECT_TRUE(is_unfiltered_job("application/vnd.cups-raw", false));
    EXPECT_TRUE(is_unfiltered_job("application/vnd.cups-raw", true));
    // A type the queue has no filter for keeps its own name; the backend
    // is handed its file.
    EXPECT_TRUE(is_unfiltered_job("application/octet-stream", true));
    // A null type must be accepted, and the flag alone then decides.
    EXPECT_TRUE(is_unfiltered_job(nullptr, true));
    EXPECT_FALSE(is_unfiltered_job("application/pdf", false));
    EXPECT_FALSE(is_unfiltered_job(nullptr, false));
}

// The second argument tells whether the data holds an escape, and it overrides the opening bytes:
// the first two checks pass the same bytes and differ only in that flag.
TEST(RawGate, OnlyAPdfFromItsFirstByteWithoutAnEscapeIsAPdf) {
    EXPECT_EQ(raw_language_of("%PDF-1.7\n", false), RawLanguage::pdf);
    EXPECT_EQ(raw_language_of("%PDF-1.7\n", true), RawLanguage::other);
    // The language the PJL line announces is not taken at its word. The data does not open with
    // the PDF marker, so under count such a job is refused.
    EXPECT_EQ(raw_language_of("\033%-12345X@PJL ENTER LANGUAGE=PDF\n%PDF-1.7\n", true), RawLanguage::other);
    EXPECT_EQ(raw_language_of(" %PDF-1.7\n", false), RawLanguage::other);
    EXPECT_EQ(raw_language_of("%!PS-Adobe-3.0\n", false), RawLanguage::other);
    EXPECT_EQ(raw_language_of("", false), RawLanguage::other);
}

// A raw job carries no hold to the printer: one that asks for it is
// refused whatever the setting.
TEST(RawGate, JobsThatAskToBeHeld) {
    // The last setting of a repeated option wins, so "QVPin=Custom.1234 QVPin=None" is not held.
    // Option names match whole and in any case, which leaves out QVPinNote and XQVJobType, and
    // text inside another option's value, as in "Title=QVJobType=Secure", is no option. Empty
    // values, '' and a bare "Custom." ask for nothing.
    const struct {
        const char* options;
        bool held;
    } cases[] = {
        {"", false},
        {"PageSize=A4 Duplex=None", false},
        {"QVPin=None QVJobType=Normal", false},
        {"QVPin=none QVPin=Custom.", false},
        {"job-password=", false},
        {"QVHoldKey=", false},
        {"QVJobType=Normal QVHoldKey=''", false},
        {"QVPin=Custom.1234", true},
        {"qvpin=Custom.1234", true},
        {"QVPin='Custom.12 34'", true},
        {"QVPin=Custom.1234 QVPin=None", false},
        {"job-password=1234 job-password-encryption=none", true},
        {"Job-Password=1234", true},
        {"QVHoldKey=D/XN0", true},
        {"QVJobType=Secure", true},
        {"qvjobtype=sample", true},
        {"QVJobType=\"Secure\"", true},
        {"QVJobType=Secure QVJobType=Normal", false},
        {"Title=QVJobType=Secure", false},
        {"QVPinNote=Custom.1234 XQVJobType=Secure", false},
    };
    for (const auto& c : cases) EXPECT_EQ(asks_for_hold(c.options), c.held) << c.options;
    // raw_verdict is given no options and cannot see a hold request: under allow it would send
    // such a job. That is why this verdict is separate and takes only the job's id.
    EXPECT_NE(held_raw_job_verdict("7").message.find("ERROR: job 7: "), std::string::npos);
    EXPECT_EQ(held_raw_job_verdict("7").action, RawAction::refuse);
}

// A filtered job is sent without a message under every setting, even unknown. For an unfiltered
// one, count sends only a PDF, since other data and joined documents are refused.
TEST(RawGate, VerdictTable) {
    const struct {
        bool unfiltered;
        RawSetting setting;
        RawLanguage language;
        RawAction action;
        const char* message_start;  // the line's prefix, or "" for none
        const char* names;          // what the line must name
    } cases[] = {
        {false, RawSetting::allow, RawLanguage::other, RawAction::send, "", ""},
        {false, RawSetting::refuse, RawLanguage::other, RawAction::send, "", ""},
        {false, RawSetting::count, RawLanguage::other, RawAction::send, "", ""},
        {false, RawSetting::unknown, RawLanguage::other, RawAction::send, "", ""},
        {true, RawSetting::allow, RawLanguage::pdf, RawAction::send_uncounted, "WARNING: job 12: ", "QVPDF_RAW=count"},
        {true, RawSetting::refuse, RawLanguage::pdf, RawAction::refuse, "ERROR: job 12: ", "QVPDF_RAW=refuse"},
        {true, RawSetting::count, RawLanguage::pdf, RawAction::count, "DEBUG: job 12: ", "QVPDF_RAW=count"},
        {true, RawSetting::count, RawLanguage::other, RawAction::refuse, "ERROR: job 12: ", "QVPDF_RAW=count"},
        {true, RawSetting::count, RawLanguage::joined_input, RawAction::refuse, "ERROR: job 12: ", "several documents"},
        {true, RawSetting::allow, RawLanguage::joined_input, RawAction::send_uncounted, "WARNING: job 12: ", "QVPDF_RAW"},
        {true, RawSetting::unknown, RawLanguage::pdf, RawAction::refuse, "ERROR: job 12: ", "QVPDF_RAW"},
    };
    for (const auto& c : cases) {
        const RawVerdict verdict = raw_verdict(c.unfiltered, c.setting, c.language, "12");
        const std::string label = std::to_string(c.unfiltered) + " " + std::to_string(static_cast<int>(c.setting)) +
                                  " " + std::to_string(static_cast<int>(c.language));
        EXPECT_EQ(verdict.action, c.action) << label;
        // An empty prefix means no message at all. The checks below cannot serve here: every
        // string starts with "", and an empty message has no final newline.
        if (*c.message_start == '\0') {
            EXPECT_EQ(verdict.message, "") << label;
            continue;
        }
        EXPECT_TRUE(verdict.message.starts_with(c.message_start)) << label << ": " << verdict.message;
        EXPECT_NE(verdict.message.find(c.names), std::string::npos) << label << ": " << verdict.message;
        EXPECT_TRUE(verdict.message.ends_with("\n")) << label;
        // The first newline must also be the last character, so the message is a single line under
        // its one level prefix. For an empty message both sides would be npos, a case the check
        // above rules out.
        EXPECT_EQ(verdict.message.find('\n'), verdict.message.size() - 1) << label;
    }
    // Only the document's language under count needs the document read.
    EXPECT_TRUE(reads_document(true, RawSetting::count));
    // Under allow the table sends a PDF and joined input alike, so the language would change
    // nothing.
    EXPECT_FALSE(reads_document(true, RawSetting::allow));
    EXPECT_FALSE(reads_document(false, RawSetting::count));
}

TEST(RawGate, CopiesAndCharge) {
    EXPECT_EQ(real_backend_copies("3"), 3);
    // Zero or missing copies come out as one, never as nothing.
    EXPECT_EQ(real_backend_copies("0"), 1);
    EXPECT_EQ(real_backend_copies(nullptr), 1);
    EXPECT_EQ(raw_page_line(15), "PAGE: total 15\n");
    // 2^40 pages are capped at 2147483647, the largest signed 32-bit number, instead of wrapping.
    // The 64-bit one is needed because shifting a plain int by 40 is undefined.
    EXPECT_EQ(raw_page_line(std::int64_t{1} << 40), "PAGE: total 2147483647\n");
}

}  // namespace
