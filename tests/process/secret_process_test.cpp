// Secrets in the filter's arguments: hidden from the process list while the
// job runs, still sent to the printer; a PIN, however spelt, holds the job
// or stops it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process_runner.h"

namespace {

std::string cmdline_of(int pid) { return read_file("/proc/" + std::to_string(pid) + "/cmdline"); }

std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args) text += arg + '\0';
    return text;
}

// What the process list shows of a filter whose options hold secrets: its
// arguments as one line, each secret's value masked the same whatever its
// length.
std::string shown_line(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& arg : args) line += (line.empty() ? "" : " ") + arg;
    return line + '\0';
}

TEST(Secrets, HiddenFromTheProcessListWhileSpooling) {
    const std::string options = "QVJobType=Sample QVHoldKey=ExoZ1F8 job-password=73519 QVPin=Custom.4711 QVUserName=bob";
    ProcessOptions process;
    process.args = {filter, "7", "alice", "payroll", "1", options};
    process.env = {{"PPD", ppd}};
    std::string seen;
    process.while_running = [&](int pid, int) {
        // The spool file is open once the options are resolved; the filter
        // then waits on its empty standard input.
        EXPECT_TRUE(wait_until([&] { return !open_spool_of(pid).empty(); }));
        seen = cmdline_of(pid);
    };
    const ProcessResult result = run_process(process);
    EXPECT_EQ(seen, shown_line({filter, "7", "alice", "payroll", "1",
                                "QVJobType=Sample QVHoldKey=*** job-password=*** QVPin=*** QVUserName=bob"}));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("@PJL SET HOLDKEY=\"73519\"\n@PJL SET USERNAME=\"bob\"\n"), std::string::npos);
}

TEST(Secrets, HiddenWhileTheDocumentIsSent) {
    TempDir dir;
    const std::string path = dir.path() + "/big.pdf";
    write_random_file(path, 8 * 1024 * 1024, 5);
    ProcessOptions process;
    process.args = {filter, "8", "alice", "payroll", "1", "QVJobType=Secure QVHoldKey='ExoZ1F8'", path};
    process.env = {{"PPD", ppd}};
    std::string seen;
    process.while_running = [&](int pid, int stdout_fd) {
        // Held in the middle of sending: the header is out, the pipe is full.
        EXPECT_TRUE(wait_until([&] { return blocked_writing(pid, stdout_fd); }));
        seen = cmdline_of(pid);
    };
    const ProcessResult result = run_process(process);
    EXPECT_EQ(seen, shown_line({filter, "8", "alice", "payroll", "1", "QVJobType=Secure QVHoldKey=***", path}));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("@PJL SET HOLDKEY=\"print\"\n"), std::string::npos);
    EXPECT_TRUE(framed_document(result.out) == read_file(path)) << "the document went out whole";
}

// Options without a secret are shown as they were given.
TEST(Secrets, PlainOptionsShownAsGiven) {
    ProcessOptions process;
    process.args = {filter, "9", "alice", "report", "1", "Duplex=DuplexTumble QVUserName=bob"};
    process.env = {{"PPD", ppd}};
    std::string seen;
    process.while_running = [&](int pid, int) {
        EXPECT_TRUE(wait_until([&] { return !open_spool_of(pid).empty(); }));
        seen = cmdline_of(pid);
    };
    run_process(process);
    EXPECT_EQ(seen, joined(process.args));
}

// Every spelling of a PIN that libcups reads as one: held under 1234, or
// refused; never printed openly, never named in the job log. Under another
// spelling of its name, which the scheduler shows to every user, a secret
// stops the job.
TEST(Secrets, EverySpellingOfAPinHoldsTheJob) {
    const std::string held = "@PJL SET HOLD=STORE\n@PJL SET HOLDTYPE=PRIVATE\n@PJL SET HOLDKEY=\"1234\"\n";
    std::vector<std::string> spellings;
    for (const std::string spelling : {"Custom.1234", "{Pin=1234}", "1234", "custom.1234", "{pin='1234'}",
                                       "{ Pin=1234 }"}) {
        spellings.push_back("QVPin=" + spelling);
    }
    spellings.push_back("job-password=1234");
    const std::string pdf = read_file(sample_pdf);
    for (const std::string& spelling : spellings) {
        ProcessOptions process;
        process.args = {filter, "10", "alice", "payroll", "1", "QVJobType=Sample " + spelling, sample_pdf};
        process.env = {{"PPD", ppd}};
        const ProcessResult result = run_process(process);
        EXPECT_EQ(result.status, 0) << spelling << ": " << result.err;
        EXPECT_NE(result.out.find(held), std::string::npos) << spelling;
        EXPECT_TRUE(framed_document(result.out) == pdf) << spelling;
        EXPECT_EQ(result.err, "PAGE: 1 1\n") << spelling;
    }

    // The PIN field's None choice in any case, and its name alone, which
    // libcups reads as true or false, give no PIN: the job goes out as it
    // would without the field, held only as its job type says.
    for (const std::string job_type : {"", "QVJobType=Sample "}) {
        ProcessOptions plain;
        plain.args = {filter, "12", "alice", "payroll", "1", job_type, sample_pdf};
        plain.env = {{"PPD", ppd}};
        const ProcessResult without_field = run_process(plain);
        ASSERT_EQ(without_field.status, 0) << without_field.err;
        for (const std::string no_pin : {"QVPin=none", "QVPin=NONE", "qvpin=None", "QVPin", "qvpin", "noQVPin",
                                         "NOqvpin", "QVPin=true", "QVPin=false"}) {
            ProcessOptions process = plain;
            process.args[5] = job_type + no_pin;
            const ProcessResult result = run_process(process);
            EXPECT_EQ(result.status, 0) << process.args[5] << ": " << result.err;
            EXPECT_EQ(result.err, without_field.err) << process.args[5];
            EXPECT_TRUE(result.out == without_field.out) << process.args[5] << ": not the stream without the field";
        }
    }

    // A job that names a PIN the filter cannot read as one is not printed.
    const std::string unheld = " gives no PIN the job can be held under; the job is not printed\n";
    // A job that asks to be held, with no PPD that can hold it, is not
    // printed either.
    const std::string type_unheld = " cannot be applied, so the job would not be held; the job is not printed\n";
    const std::string misspelled = " spelled exactly so: the scheduler hides no other spelling of it from other users; "
                                   "the job is not printed\n";
    const struct {
        std::string options, message, ppd_path = ppd;
    } refused[] = {
        {"QVPin=Custom.", "QVPin" + unheld},
        {"QVPin={Pin=1234 Other=5}", "QVPin" + unheld},
        {"qvpin=Custom.1234", "give QVPin" + misspelled},
        {"QVPIN=1234", "give QVPin" + misspelled},
        {"qvpin={Pin=1234}", "give QVPin" + misspelled},
        {"JOB-PASSWORD=1234", "give job-password" + misspelled},
        {"Job-Password=1234 QVPin=Custom.1234", "give job-password" + misspelled},
        {"QVJobType=Secure qvholdkey=ExoZ1F8", "give QVHoldKey" + misspelled},
        {"QVPin={Code=1234}", "QVPin" + unheld},
        {"QVPin={Pin=1234", "QVPin" + unheld},
        {"QVJobType=Secure QVHoldKey=abc", "QVJobType=Secure" + type_unheld, "/nonexistent"},
        {"qvjobtype=sample", "QVJobType=Sample" + type_unheld, "/dev/null"},
    };
    for (const auto& c : refused) {
        ProcessOptions process;
        process.args = {filter, "11", "alice", "payroll", "1", c.options, sample_pdf};
        process.env = {{"PPD", c.ppd_path}};
        const ProcessResult result = run_process(process);
        EXPECT_TRUE(result.exited) << c.options;
        EXPECT_EQ(result.status, 1) << c.options;
        EXPECT_EQ(result.out, "") << c.options;
        EXPECT_EQ(result.err, "ERROR: " + c.message) << c.options;
    }
}

}  // namespace
