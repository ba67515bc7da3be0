// The filter as a process, reading a job's options where they stand: the
// hold settings of a job whose page range is refused, page ranges among
// other options, the paper type libcups marked, a source that falls back to
// the queue's, and what the printer cannot honour.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "process_runner.h"

namespace {

class JobOptions : public testing::Test {
protected:
    ProcessResult run(const std::string& options, const std::string& copies = "1",
                      const std::string& queue_ppd = ppd) {
        ProcessOptions process;
        process.args = {filter, "8", "alice", "t", copies, options, sample_pdf};
        process.env = {{"PPD", queue_ppd}};
        return run_process(process);
    }
    // A copy of our PPD with each default line of `defaults` in place of
    // the stock one.
    std::string queue_ppd(const std::vector<std::string>& defaults) {
        std::string text = read_file(ppd);
        for (const std::string& line : defaults) {
            const std::string keyword = line.substr(0, line.find(':') + 1);
            text = std::regex_replace(text, std::regex("\\n\\" + keyword + " [^\\n]*"), "\n" + line);
        }
        const std::string path = dir_.path() + "/queue" + std::to_string(++queues_) + ".ppd";
        std::ofstream(path) << text;
        return path;
    }
    TempDir dir_;

private:
    int queues_ = 0;
};

// The messages without the page count.
std::string messages(const ProcessResult& result) {
    return std::regex_replace(result.err, std::regex("PAGE: 1 [0-9]+\n"), "");
}

std::string range(int lower, int upper) {
    return "<Lowerbound>" + std::to_string(lower) + "</Lowerbound>\n\t\t\t\t<Upperbound>" + std::to_string(upper) +
           "</Upperbound>";
}

TEST_F(JobOptions, HeldJobsStayHeldWhenTheirPageRangeIsRefused) {
    const struct {
        std::string options, hold_lines;
    } holds[] = {
        {"QVJobType=Secure QVHoldKey=E+*Bj QVUserName=bob",
         "@PJL SET HOLD=STORE\n@PJL SET HOLDTYPE=PRIVATE\n@PJL SET HOLDKEY=\"page\"\n@PJL SET USERNAME=\"bob\"\n"},
        {"QVHoldKey=D/XN0",
         "@PJL SET HOLD=STORE\n@PJL SET HOLDTYPE=PRIVATE\n@PJL SET HOLDKEY=\"moth\"\n@PJL SET USERNAME=\"alice\"\n"},
        {"QVJobType=Sample", "@PJL SET HOLD=PROOF\n@PJL SET USERNAME=\"alice\"\n"},
        {"job-password=4711",
         "@PJL SET HOLD=STORE\n@PJL SET HOLDTYPE=PRIVATE\n@PJL SET HOLDKEY=\"4711\"\n@PJL SET USERNAME=\"alice\"\n"},
    };
    const struct {
        std::string ranges, message, pages;
    } refusals[] = {
        {"x", "Unexpected character in page range parameter.\n", "every page"},
        {"1-3,70000", "Unexpected character in page range parameter.\n", "pages 1-3"},
    };
    for (const auto& hold : holds) {
        for (const auto& refusal : refusals) {
            const std::string label = hold.options + " page-ranges=" + refusal.ranges;
            const ProcessResult result = run(label + " Duplex=DuplexTumble", "3");
            EXPECT_EQ(result.status, 0) << label;
            EXPECT_NE(result.out.find(hold.hold_lines), std::string::npos) << label << "\n" << result.out;
            EXPECT_NE(result.out.find("<Copies>1</Copies>"), std::string::npos) << label;
            EXPECT_NE(result.out.find("<Sides>OneSided</Sides>"), std::string::npos) << label;
            EXPECT_EQ(messages(result), refusal.message + "WARNING: page-ranges=" + refusal.ranges +
                                            " not applied: the printer gets " + refusal.pages +
                                            ", 1 copy, and none of the job's other options but its hold: "
                                            "the job stays held\n")
                << label;
        }
    }
}

// Page ranges are the job's page-ranges option as libcups reads it: never
// text inside another option's value, the last one given, quotes undone.
TEST_F(JobOptions, PageRangesAsLibcupsReadsThem) {
    const struct {
        std::string options;
        std::vector<std::string> in_stream;  // "!" first: must not be there
    } cases[] = {
        {"QVUserName=xpage-ranges=3 QVJobType=Sample", {"!<PageRanges>", "@PJL SET USERNAME=\"xpage-ranges=3\"\n"}},
        {"QVJobType=Secure QVHoldKey=zpage-ranges=Q7s9",
         {"!<PageRanges>", "@PJL SET HOLDKEY=\"zpage-ranges=Q7s9\"\n"}},
        {"job-password=page-ranges=x", {"!<PageRanges>", "@PJL SET HOLDKEY=\"page-ranges=x\"\n"}},
        {"page-ranges=1-2 page-ranges=4-5", {range(4, 5), "!" + range(1, 2)}},
        {"page-ranges='1-2'", {range(1, 2)}},
        {"page-ranges=\"3-4,6\"", {range(3, 4), range(6, 6)}},
        // Blanks in a quoted value, read as lp reads them.
        {"page-ranges='1-3, 5' QVJobType=Sample", {range(1, 3), range(5, 5), "@PJL SET HOLD=PROOF\n"}},
        {"page-ranges=' 2'", {range(2, 2)}},
        {"page-ranges=\"4 - 6 \" Duplex=DuplexTumble", {range(4, 6), "<Sides>TwoSidedShortEdge</Sides>"}},
    };
    for (const auto& c : cases) {
        const ProcessResult result = run(c.options);
        EXPECT_EQ(result.status, 0) << c.options;
        EXPECT_EQ(messages(result), "") << c.options;
        for (const std::string& expected : c.in_stream) {
            if (expected[0] == '!') {
                EXPECT_EQ(result.out.find(expected.substr(1)), std::string::npos) << c.options << ": " << expected;
            } else {
                EXPECT_NE(result.out.find(expected), std::string::npos) << c.options << ": " << expected;
            }
        }
    }
}

TEST_F(JobOptions, PaperTypeFollowsWhatLibcupsMarked) {
    const struct {
        std::string queue_default, options, element, warning;
    } cases[] = {
        {"Plain", "media=a4,stationery-recycled", "<MediaKey>Recycled</MediaKey>", ""},
        {"Plain", "MediaType=recycled", "<MediaKey>Recycled</MediaKey>", ""},
        {"Plain", "media-type=stationery-heavyweight", "<MediaKey>Thick1</MediaKey>", ""},
        {"Recycled", "", "<MediaKey>Recycled</MediaKey>", ""},
        {"Recycled", "QVMediaType=ThickPaper", "<MediaKey>Thick1</MediaKey>", ""},
        {"Recycled", "QVMediaType=Bogus", "<MediaKey>Recycled</MediaKey>",
         "WARNING: QVMediaType=Bogus not applied: the printer has no such paper type\n"},
        {"StationeryHeavyweight", "MediaType=Plain", "<MediaType>stationery</MediaType>", ""},
        {"StationeryHeavyweight", "MediaType=Bogus", "<MediaKey>Thick1</MediaKey>",
         "WARNING: MediaType=Bogus not applied: the printer has no such paper type\n"},
        // A value that is not plainly a keyword is not repeated: it could
        // start a line of its own in the job log.
        {"Recycled", "QVMediaType='Bogus\nERROR: forged'", "<MediaKey>Recycled</MediaKey>",
         "WARNING: QVMediaType=... not applied: the printer has no such paper type\n"},
        {"Recycled", "media-type=" + std::string(65, 'x'), "<MediaKey>Recycled</MediaKey>",
         "WARNING: media-type=... not applied: the printer has no such paper type\n"},
    };
    for (const auto& c : cases) {
        const std::string label = c.queue_default + ": " + c.options;
        const ProcessResult result = run(c.options, "1", queue_ppd({"*DefaultMediaType: " + c.queue_default}));
        EXPECT_NE(result.out.find(c.element), std::string::npos) << label;
        EXPECT_EQ(messages(result), c.warning) << label;
    }
}

TEST_F(JobOptions, SourceOfAMissingTrayFallsBackToTheQueueDefault) {
    const struct {
        std::string queue_default, location, fallback;
    } cases[] = {
        {"Tray2", "<MediaLocation>Tray2</MediaLocation>", "Tray2"},
        // A queue default that needs the missing tray too.
        {"Tray3", "<MediaLocation>AutoSelect</MediaLocation>", "Auto"},
    };
    for (const auto& c : cases) {
        const std::string queue = queue_ppd({"*DefaultInputSlot: " + c.queue_default, "*DefaultQVTray3: False"});
        const ProcessResult result = run("InputSlot=Tray3", "1", queue);
        EXPECT_NE(result.out.find(c.location), std::string::npos) << c.queue_default;
        EXPECT_EQ(messages(result), "WARNING: InputSlot=Tray3 not applied: Tray 3 is not installed; this job prints "
                                    "with InputSlot=" + c.fallback + "\n");
    }
}

// On a queue whose PPD has no QVJobType the job's own option holds it, as
// any option the PPD lacks is read from the job by its exact name; a
// spelling that would then leave it unheld stops it.
TEST_F(JobOptions, HeldByItsOwnJobTypeOnAQueueWithoutOne) {
    const std::string without_job_type =
        std::regex_replace(read_file(ppd), std::regex("\\n[^\\n]*QVJobType[^\\n]*"), "");
    const std::string queue = dir_.path() + "/no-job-type.ppd";
    std::ofstream(queue) << without_job_type;
    const std::string unheld = " cannot be applied, so the job would not be held; the job is not printed\n";
    const struct {
        std::string options, held, error;
    } cases[] = {
        {"QVJobType=Secure QVHoldKey=E+*Bj",
         "@PJL SET HOLD=STORE\n@PJL SET HOLDTYPE=PRIVATE\n@PJL SET HOLDKEY=\"page\"\n@PJL SET USERNAME=\"alice\"\n", ""},
        {"QVJobType=Sample", "@PJL SET HOLD=PROOF\n@PJL SET USERNAME=\"alice\"\n", ""},
        {"qvjobtype=Secure", "", "ERROR: QVJobType=Secure" + unheld},
        {"QVJobType=sample", "", "ERROR: QVJobType=Sample" + unheld},
    };
    for (const auto& c : cases) {
        const ProcessResult result = run(c.options, "1", queue);
        if (c.error.empty()) {
            EXPECT_EQ(result.status, 0) << c.options << ": " << result.err;
            EXPECT_NE(result.out.find(c.held), std::string::npos) << c.options;
            EXPECT_EQ(messages(result), "") << c.options;
        } else {
            EXPECT_EQ(result.status, 1) << c.options;
            EXPECT_EQ(result.out, "") << c.options;
            EXPECT_EQ(result.err, c.error) << c.options;
        }
    }
}

// What the printer cannot honour is said, with what prints instead; a PIN
// that the header cannot carry as typed stops the job, and no secret's value
// is ever shown.
TEST_F(JobOptions, WarningsForWhatCannotBeHonoured) {
    const std::string layouts = " not applied: the printer lays out 1, 2 or 4 pages per side; this job prints ";
    const std::string no_such = " not applied: QVStaple has no such choice; this job prints with ";
    const std::string no_pin =
        "WARNING: QVJobType=Secure without QVHoldKey or a PIN: the job is held at the printer with no PIN\n";
    const std::string no_key = "ERROR: QVHoldKey gives no key the job can be held under; the job is not printed\n";
    const std::string too_long_key = "WARNING: QVHoldKey ignored: it is longer than 40 characters\n";
    const struct {
        std::string options, copies, messages;
        int status;
        std::vector<std::string> queue_defaults = {};
    } cases[] = {
        {"QVStaple=TopLeft", "1", "WARNING: QVStaple=TopLeft" + no_such + "the default, QVStaple=None\n", 0},
        // An IPP attribute marked the option.
        {"finishings=4 QVStaple=Left", "1", "WARNING: QVStaple=Left" + no_such + "QVStaple=UpperLeftSinglePort\n", 0},
        // A value that is no plain keyword is not shown.
        {"QVStaple='None\nWARNING: forged'", "1", "WARNING: QVStaple=..." + no_such + "the default, QVStaple=None\n",
         0},
        {"QVSigVol=5Sheets", "1", "WARNING: QVSigVol=5Sheets not applied: this job is not a booklet (QVLayout=Booklet)\n",
         0},
        {"QVPunch=Left QVNumPunchHoles=4Holes", "1",
         "WARNING: QVNumPunchHoles=4Holes not applied: the punch unit cannot punch that many holes; this job prints "
         "with QVNumPunchHoles=2Holes\n",
         0, {"*DefaultQVHolePunchUnit: 2-3Holes"}},
        {"QVJobType=Secure", "1", no_pin, 0},
        {"QVJobType=Secure QVHoldKey=", "1", no_pin, 0},
        // A key given that cannot be sent whole stops a secure job rather
        // than leave it held under no key or another: a lone last character
        // decodes to no byte, "!!!!!" to a zero byte first, "0er_b1]" to
        // "12", a zero byte and "34"; 41 characters are too many.
        {"QVJobType=Secure QVHoldKey=a", "1", no_key, 1},
        {"QVJobType=Secure QVHoldKey=!!!!!", "1", no_key, 1},
        {"QVJobType=Secure QVHoldKey=0er_b1]", "1", no_key, 1},
        {"QVJobType=Secure QVHoldKey=" + std::string(41, '7'), "1", too_long_key + no_key, 1},
        // A key alone makes the job a secure one, as a PIN alone does; a job
        // type the job asks for that holds no key keeps it, without the key.
        {"QVHoldKey=a", "1", no_key, 1},
        {"QVHoldKey=" + std::string(41, '7'), "1", too_long_key + no_key, 1},
        {"QVJobType=Normal QVHoldKey=D/XN0", "1",
         "WARNING: QVHoldKey not used: QVJobType=Normal holds no job under a key\n", 0},
        // A PIN holds the job without the key; a sample job sends no key.
        {"QVJobType=Secure QVPin=Custom.4711 QVHoldKey=" + std::string(41, '7'), "1", too_long_key, 0},
        {"QVJobType=Sample QVHoldKey=a", "1", "", 0},
        // What prints once a PIN and the fitted units have had their say.
        {"QVJobType=Securex QVPin=Custom.4711", "1",
         "WARNING: QVJobType=Securex not applied: QVJobType has no such choice; this job prints with "
         "QVJobType=Secure\n",
         0},
        {"QVPunch=Left QVNumPunchHoles=Bogus", "1",
         "WARNING: QVNumPunchHoles=4Holes not applied: the punch unit cannot punch that many holes; this job prints "
         "with QVNumPunchHoles=2Holes\nWARNING: QVNumPunchHoles=Bogus not applied: QVNumPunchHoles has no such "
         "choice; this job prints with QVNumPunchHoles=2Holes\n",
         0, {"*DefaultQVHolePunchUnit: 2-3Holes", "*DefaultQVNumPunchHoles: 4Holes"}},
        {"number-up=6", "1", "WARNING: number-up=6" + layouts + "1 page per side\n", 0},
        {"number-up=9 QVLayout=2up", "1", "WARNING: number-up=9" + layouts + "2 pages per side\n", 0},
        {"number-up=16", "1", "WARNING: number-up=16" + layouts + "1 page per side\n", 0},
        {"", "1000",
         "WARNING: copies=1000 not applied: the printer makes 1 to 999 copies; this job prints 1 copy\n", 0},
        {"job-password=\\\"12\\\"34", "1",
         "ERROR: job-password has a character the printer cannot hold a job under (a double quote or a control "
         "character); the job is not printed\n",
         1},
    };
    for (const auto& c : cases) {
        const ProcessResult result = run(c.options, c.copies, queue_ppd(c.queue_defaults));
        EXPECT_EQ(result.status, c.status) << c.options;
        EXPECT_EQ(messages(result), c.messages) << c.options;
        if (c.status != 0) {
            EXPECT_EQ(result.out, "") << c.options;
        }
    }
}

}  // namespace
