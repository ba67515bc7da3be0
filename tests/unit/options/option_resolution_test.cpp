// A job's option string and its queue's PPD (ours, with the defaults an
// administrator may have set with lpadmin) into the job's settings, through
// libcups as the filter resolves them: each row a job, and how its settings
// differ from the built-in defaults.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "options/option_resolution.h"
#include "options/option_vocabulary.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

using Defaults = std::vector<std::pair<std::string, std::string>>;  // PPD option, default choice

// Our PPD with the queue defaults `defaults` set, as lpadmin -o OPTION-default
// sets them: in a file of the test's own, removed with it.
class QueuePpd {
public:
    explicit QueuePpd(const Defaults& defaults) {
        if (defaults.empty()) return;
        std::ifstream original(QVPDF_PPD);
        std::ostringstream text;
        std::size_t set = 0;
        for (std::string line; std::getline(original, line);) {
            for (const auto& [option, choice] : defaults) {
                if (!line.starts_with("*Default" + option + ":")) continue;
                line = "*Default" + option + ": " + choice;
                ++set;
            }
            text << line << '\n';
        }
        EXPECT_EQ(set, defaults.size()) << "an option the PPD does not have";
        std::string name = testing::TempDir() + "qvpdf-queue-XXXXXX.ppd";
        const int fd = mkstemps(name.data(), 4);
        EXPECT_GE(fd, 0);
        path_ = name;
        const std::string content = text.str();
        EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
        close(fd);
    }
    QueuePpd(const QueuePpd&) = delete;
    QueuePpd& operator=(const QueuePpd&) = delete;
    ~QueuePpd() {
        if (!path_.empty()) unlink(path_.c_str());
    }
    const char* path() const { return path_.empty() ? QVPDF_PPD : path_.c_str(); }

private:
    std::string path_;
};

// Every setting by name, so that a row's failure shows which differ.
std::string described(const JobSettings& settings) {
    std::string text;
    for (const OptionDescriptor& option : vocabulary::descriptors) {
        if (option.kind != OptionKind::choice) continue;
        const char* choice = choice_row(choice_table(option), option.load(settings)).keyword;
        text += std::string(option.keyword) + "=" + choice + " ";
    }
    text += "copies=" + std::to_string(settings.copies) + " job-name=" + settings.job_name + " hold-key=" +
            settings.hold_key + (settings.hold_key_form == HoldKeyForm::verbatim ? " (verbatim)" : " (base-85)") +
            " user-name=" + settings.user_name;
    return text;
}

std::vector<std::pair<int, int>> ranges_of(const PageRangeList& list) {
    std::vector<std::pair<int, int>> ranges;
    for (int i = 0; i < list.count && list.entries[i].lower >= 0; ++i) {
        ranges.emplace_back(list.entries[i].lower, list.entries[i].upper);
    }
    return ranges;
}

JobSettings with(const std::function<void(JobSettings&)>& change) {
    JobSettings settings = default_job_settings;
    std::snprintf(settings.job_name, sizeof settings.job_name, "report");
    change(settings);
    return settings;
}

void unchanged(JobSettings&) {}

// A secure job held under `key`, listed at the panel under `user`.
void hold(JobSettings& s, const char* key, const char* user = "alice", HoldKeyForm form = HoldKeyForm::base85) {
    s.job_type = JobType::secure, s.hold_key_form = form;
    std::snprintf(s.hold_key, sizeof s.hold_key, "%s", key);
    std::snprintf(s.user_name, sizeof s.user_name, "%s", user);
}

struct Case {
    const char* options;
    JobSettings expected;
    std::vector<std::pair<int, int>> ranges = {};
    int result = resolution_complete;
    Defaults queue_defaults = {};
    const char* copies = "1";
    const char* file_type = "document";
    const char* log = "";  // a line the job log must hold
};

struct Resolved {
    JobState job;
    int result;
    std::string log;
};

Resolved resolve(const Case& c) {
    const QueuePpd ppd(c.queue_defaults);
    setenv("PPD", ppd.path(), 1);
    setenv("CUPS_FILETYPE", c.file_type, 1);
    std::string program = "qvpdf", job_id = "7", user = "alice", title = "report", copies = c.copies;
    std::string options = c.options;  // the filter masks its secrets in place
    char* argv[] = {program.data(), job_id.data(), user.data(), title.data(), copies.data(), options.data(),
                    nullptr};
    Resolved resolved;
    CaptureStderr();
    resolved.result = resolve_job_options(argv, resolved.job);
    resolved.log = GetCapturedStderr();
    unsetenv("CUPS_FILETYPE");
    unsetenv("PPD");
    return resolved;
}

void check(const Case& c) {
    const Resolved resolved = resolve(c);
    EXPECT_EQ(described(resolved.job.settings), described(c.expected)) << c.options;
    EXPECT_EQ(ranges_of(resolved.job.page_ranges), c.ranges) << c.options;
    EXPECT_EQ(resolved.result, c.result) << c.options;
    EXPECT_NE(resolved.log.find(c.log), std::string::npos) << c.options << "\n" << resolved.log;
}

// Our own options, by their PPD keywords, and what libcups marks for the
// names IPP clients send.
TEST(OptionResolution, JobOptionsOverTheQueueDefaults) {
    const Case cases[] = {
        {.options = "", .expected = with(unchanged)},
        {.options = "PageSize=A3 QVStaple=UpperLeftSinglePort Duplex=DuplexNoTumble InputSlot=Tray2 "
                    "QVOutputMode=Speed Collate=True QVPunch=Left QVNumPunchHoles=4Holes Jog=EndOfSet "
                    "QVIntBackCoverSheet=MSI",
         .expected = with([](JobSettings& s) {
             s.page_size = PageSize::a3, s.staple = Staple::top_left, s.duplex = Duplex::no_tumble;
             s.input_slot = InputSlot::tray2, s.print_quality = OutputMode::speed, s.collate = Collate::on;
             s.punch = Punch::left, s.punch_holes = PunchHoles::four, s.jog = Jog::end_of_set;
             s.back_cover = CoverSource::manual_feed;
         })},
        {.options = "QVLayout=Booklet QVSigNature=RightSigFold QVSigVol=12Sheets QVIntCoverSheet=2ndTray",
         .expected = with([](JobSettings& s) {
             s.layout = Layout::booklet, s.signature = Signature::right_fold;
             s.signature_sheets = SignatureSheets{12}, s.front_cover = CoverSource::tray2;
         })},
        // libcups marks choices without regard to case; a choice the PPD
        // lacks changes nothing, and the log says what prints.
        {.options = "qvstaple=upperleftsingleport",
         .expected = with([](JobSettings& s) { s.staple = Staple::top_left; })},
        {.options = "QVStaple=Everywhere",
         .expected = with(unchanged),
         .log = "WARNING: QVStaple=Everywhere not applied: QVStaple has no such choice; this job prints with the "
                "default, QVStaple=None\n"},
        // The queue's defaults, and a job option over them.
        {.options = "",
         .expected = with([](JobSettings& s) { s.staple = Staple::dual_left, s.duplex = Duplex::tumble; }),
         .queue_defaults = {{"QVStaple", "LeftDoublePort"}, {"Duplex", "DuplexTumble"}}},
        {.options = "Duplex=None QVStaple=None",
         .expected = with(unchanged),
         .queue_defaults = {{"QVStaple", "LeftDoublePort"}, {"Duplex", "DuplexTumble"}}},
        // IPP's names, which libcups maps onto the PPD's options.
        {.options = "media=A5 sides=two-sided-short-edge",
         .expected = with([](JobSettings& s) { s.page_size = PageSize::a5, s.duplex = Duplex::tumble; })},
        {.options = "sides=two-sided-long-edge",
         .expected = with([](JobSettings& s) { s.duplex = Duplex::no_tumble; })},
        {.options = "ColorModel=Gray", .expected = with([](JobSettings& s) { s.color_model = ColorModel::gray; })},
        {.options = "print-color-mode=bi-level ColorModel=RGB",
         .expected = with([](JobSettings& s) { s.color_model = ColorModel::gray; })},
        {.options = "MediaType=Recycled",
         .expected = with([](JobSettings& s) { s.media_type = MediaType::recycled; })},
        {.options = "", .expected = with([](JobSettings& s) { s.copies = 3; }), .copies = "3"},
    };
    for (const Case& c : cases) check(c);
}

// The standard attributes the filter reads itself.
TEST(OptionResolution, StandardAttributes) {
    const Case cases[] = {
        {.options = "number-up=2", .expected = with([](JobSettings& s) { s.layout = Layout::two_up; })},
        {.options = "number-up=4", .expected = with([](JobSettings& s) { s.layout = Layout::four_up; })},
        {.options = "number-up=4 QVLayout=Booklet",
         .expected = with([](JobSettings& s) { s.layout = Layout::booklet; })},
        {.options = "print-scaling=fit", .expected = with([](JobSettings& s) { s.layout = Layout::automatic; })},
        {.options = "print-scaling=auto-fit", .expected = with([](JobSettings& s) { s.layout = Layout::automatic; })},
        {.options = "print-scaling=none", .expected = with(unchanged), .queue_defaults = {{"QVLayout", "Auto"}}},
        // A PIN holds the job under its own bytes, under the owner's name.
        {.options = "job-password=4711",
         .expected = with([](JobSettings& s) { hold(s, "4711", "alice", HoldKeyForm::verbatim); })},
        {.options = "QVPin=Custom.2468 QVUserName=bob",
         .expected = with([](JobSettings& s) { hold(s, "2468", "bob", HoldKeyForm::verbatim); })},
        {.options = "QVJobType=Secure QVHoldKey=ExoZ1F8",
         .expected = with([](JobSettings& s) { hold(s, "ExoZ1F8"); })},
        // A PIN that cannot be held under refuses the job.
        {.options = "job-password=1234567890123456789012345",
         .expected = with(unchanged),
         .result = resolution_refused,
         .log = "ERROR: job-password is longer than"},
    };
    for (const Case& c : cases) check(c);
}

// The hold key: alone it holds the job as a PIN does, under a job type the
// job asks for that holds no key it is not used, and a key the printer
// would get changed, or a secret under another spelling than its own,
// refuses the job.
TEST(OptionResolution, HoldKeysAndSecretSpellings) {
    const auto held_under_moth = [](JobSettings& s) { hold(s, "D/XN0"); };
    const Case cases[] = {
        {.options = "QVHoldKey=D/XN0", .expected = with(held_under_moth)},
        {.options = "QVHoldKey=D/XN0", .expected = with(held_under_moth), .queue_defaults = {{"QVJobType", "Normal"}}},
        {.options = "QVHoldKey=D/XN0",
         .expected = with([](JobSettings& s) { hold(s, "D/XN0"), s.job_type = JobType::sample; }),
         .queue_defaults = {{"QVJobType", "Sample"}}},
        {.options = "QVHoldKey=D/XN0 job-password=4711",
         .expected = with([](JobSettings& s) { hold(s, "4711", "alice", HoldKeyForm::verbatim); })},
        {.options = "QVJobType=Normal QVHoldKey=D/XN0",
         .expected = with([](JobSettings& s) { std::snprintf(s.hold_key, sizeof s.hold_key, "D/XN0"); }),
         .log = "WARNING: QVHoldKey not used: QVJobType=Normal holds no job under a key\n"},
        {.options = "qvjobtype=normal QVHoldKey=D/XN0",
         .expected = with([](JobSettings& s) { std::snprintf(s.hold_key, sizeof s.hold_key, "D/XN0"); }),
         .log = "WARNING: QVHoldKey not used"},
        // Decoded, these hold a double quote, a control byte or a zero byte,
        // which the HOLDKEY line would leave out or end the key at.
        {.options = "QVJobType=Secure QVHoldKey=@:CEj",
         .expected = with([](JobSettings& s) { hold(s, "@:CEj"); }),
         .result = resolution_refused,
         .log = "ERROR: QVHoldKey gives no key the job can be held under; the job is not printed\n"},
        {.options = "QVHoldKey=0erbc1]",
         .expected = with([](JobSettings& s) { hold(s, "0erbc1]"); }),
         .result = resolution_refused,
         .log = "ERROR: QVHoldKey gives no key"},
        {.options = "QVJobType=Secure QVHoldKey=0er_b1]",
         .expected = with([](JobSettings& s) { hold(s, "0er_b1]"); }),
         .result = resolution_refused,
         .log = "ERROR: QVHoldKey gives no key"},
        {.options = "Job-Password=4711",
         .expected = with(unchanged),
         .result = resolution_refused,
         .log = "ERROR: give job-password spelled exactly so: the scheduler hides no other spelling of it from "
                "other users; the job is not printed\n"},
        {.options = "QVJobType=Secure qvpin=Custom.4711",
         .expected = with([](JobSettings& s) { s.job_type = JobType::secure; }),
         .result = resolution_refused,
         .log = "ERROR: give QVPin spelled exactly so"},
        {.options = "QVJobType=Secure qvholdkey=D/XN0",
         .expected = with([](JobSettings& s) { hold(s, "D/XN0", ""); }),
         .result = resolution_refused,
         .log = "ERROR: give QVHoldKey spelled exactly so"},
    };
    for (const Case& c : cases) {
        check(c);
        const Resolved resolved = resolve(c);
        for (const char* secret : {"4711", "D/XN0", "@:CEj", "0erbc1]", "0er_b1]"}) {
            EXPECT_EQ(resolved.log.find(secret), std::string::npos) << c.options;
        }
    }
}

TEST(OptionResolution, PageRangesAndLandscape) {
    EXPECT_EQ(resolve({.options = "nolandscape media=A4", .expected = with(unchanged)}).job.no_landscape, 1);
    EXPECT_EQ(resolve({.options = "media=A4", .expected = with(unchanged)}).job.no_landscape, 0);

    const Case cases[] = {
        {.options = "media=A4 page-ranges=2-4", .expected = with(unchanged), .ranges = {{2, 4}}},
        {.options = "page-ranges=1,3 media=A3",
         .expected = with([](JobSettings& s) { s.page_size = PageSize::a3; }),
         .ranges = {{1, 1}, {3, 3}}},
        // The last of several counts, and a quoted value keeps its blanks.
        {.options = "page-ranges=2-4 page-ranges=7", .expected = with(unchanged), .ranges = {{7, 7}}},
        {.options = "page-ranges='1-3, 5'", .expected = with(unchanged), .ranges = {{1, 3}, {5, 5}}},
        {.options = "xpage-ranges=9", .expected = with(unchanged)},
        // A refused value: no copies and none of the printer options but
        // the job's hold.
        {.options = "page-ranges=1-3,x QVStaple=UpperLeftSinglePort",
         .expected = with(unchanged),
         .ranges = {{1, 3}},
         .result = resolution_bad_page_ranges,
         .copies = "3",
         .log = "WARNING: page-ranges=1-3,x not applied"},
        {.options = "page-ranges=x QVJobType=Secure QVHoldKey=abc QVStaple=UpperLeftSinglePort",
         .expected = with([](JobSettings& s) { hold(s, "abc"); }),
         .result = resolution_bad_page_ranges,
         .log = "the job stays held"},
    };
    for (const Case& c : cases) check(c);
}

// The units the queue has fitted decide; the job's options cannot claim one.
TEST(OptionResolution, InstalledUnits) {
    const Case cases[] = {
        {.options = "QVStaple=UpperLeftSinglePort",
         .expected = with(unchanged),
         .queue_defaults = {{"QVFinisher", "None"}},
         .log = "WARNING: QVStaple=UpperLeftSinglePort not applied"},
        {.options = "QVFinisher=None QVStaple=UpperLeftSinglePort",
         .expected = with([](JobSettings& s) { s.staple = Staple::top_left; })},
        {.options = "QVFinisher=BookletUnit QVStaple=UpperLeftSinglePort",
         .expected = with(unchanged),
         .queue_defaults = {{"QVFinisher", "None"}}},
        {.options = "InputSlot=Tray3", .expected = with(unchanged), .queue_defaults = {{"QVTray3", "False"}}},
        {.options = "InputSlot=Tray4",
         .expected = with([](JobSettings& s) { s.input_slot = InputSlot::tray4; }),
         .queue_defaults = {{"QVTray3", "False"}}},
        {.options = "QVPunch=Left QVNumPunchHoles=4Holes",
         .expected = with([](JobSettings& s) { s.punch = Punch::left; }),
         .queue_defaults = {{"QVHolePunchUnit", "2-3Holes"}}},
        {.options = "Jog=EndOfSet", .expected = with(unchanged), .queue_defaults = {{"QVOffsetStacker", "False"}}},
    };
    for (const Case& c : cases) check(c);
}

// The scheduler runs the filter for a banner sheet with the job's options:
// one plain copy, held as the job is, on the job's paper and colour.
TEST(OptionResolution, BannerSheets) {
    const char* finished_job =
        "QVStaple=UpperLeftSinglePort QVPunch=Top QVLayout=2up QVIntCoverSheet=1stTray InputSlot=Tray2 "
        "ColorModel=Gray QVJobType=Secure QVHoldKey=abc";
    const auto held = [](JobSettings& s) {
        s.input_slot = InputSlot::tray2, s.color_model = ColorModel::gray;
        hold(s, "abc");
    };
    const Case cases[] = {
        {.options = finished_job,
         .expected = with([&](JobSettings& s) {
             held(s);
             s.staple = Staple::top_left, s.punch = Punch::top, s.layout = Layout::two_up;
             s.front_cover = CoverSource::tray1, s.copies = 5;
         }),
         .copies = "5"},
        {.options = finished_job, .expected = with(held), .copies = "5", .file_type = "job-sheet"},
    };
    for (const Case& c : cases) check(c);
}

}  // namespace
