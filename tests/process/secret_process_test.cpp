// Secrets in the filter's arguments: hidden from the process list while the
// job runs, still sent to the printer.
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

TEST(Secrets, HiddenFromTheProcessListWhileSpooling) {
    const std::string options = "QVJobType=Sample QVHoldKey=ExoZ1F8 job-password=73519 QVPin=Custom.4711 QVUserName=bob";
    ProcessOptions process;
    process.args = {filter, "7", "alice", "payroll", "1", options};
    process.env = {{"PPD", ppd}};
    std::string seen;
    process.while_running = [&](int pid, int) {
        // The spool file exists once the options are resolved; the filter
        // then waits on its empty standard input.
        const auto before = spool_files();
        EXPECT_TRUE(wait_until([&] { return spool_files().size() > before.size(); }));
        seen = cmdline_of(pid);
    };
    const ProcessResult result = run_process(process);
    EXPECT_EQ(seen, joined({filter, "7", "alice", "payroll", "1",
                            "QVJobType=Sample QVHoldKey=******* job-password=***** QVPin=*********** QVUserName=bob"}));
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
    EXPECT_EQ(seen, joined({filter, "8", "alice", "payroll", "1", "QVJobType=Secure QVHoldKey='*******'", path}));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("@PJL SET HOLDKEY=\"print\"\n"), std::string::npos);
    EXPECT_TRUE(framed_document(result.out) == read_file(path)) << "the document went out whole";
}

}  // namespace
