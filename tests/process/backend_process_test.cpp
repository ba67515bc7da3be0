// The package's backend as the scheduler runs it: it becomes the real
// backend its device URI names, in the same process, with the job's
// options without their secrets, the job's input and the real backend's
// exit; it refuses URIs and files that are no backend of the scheduler's.
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "process_runner.h"

namespace {

const std::string backend = QVPDF_BACKEND;

// A real backend that tells what it was given: its user, DEVICE_URI, its
// arguments after argv[0] (a script's own argv[0] is the shell's), and the
// job on its standard input; then `last_line`.
void write_real_backend(const std::string& path, mode_t mode, const std::string& last_line) {
    std::ofstream(path) << "#!/bin/sh\n"
                           "echo \"uid=$(id -u) uri=$DEVICE_URI\"\n"
                           "echo \"args=$*\"\n"
                           "cat\n"
                        << last_line << "\n";
    chmod(path.c_str(), mode);
}

struct ServerBin {
    TempDir root;
    ServerBin() { mkdir((root.path() + "/backend").c_str(), 0755); }
    std::string backend_path(const std::string& name) const { return root.path() + "/backend/" + name; }
};

ProcessOptions backend_run(const ServerBin& serverbin, const std::string& device_uri) {
    ProcessOptions process;
    process.args = {backend, "7", "alice", "payroll", "1", "QVPin=Custom.4711 Duplex=None QVHoldKey=Ex9Z job-password=55"};
    process.env = {{"DEVICE_URI", device_uri}, {"CUPS_SERVERBIN", serverbin.root.path()},
                   {"CUPS_SERVERROOT", serverbin.root.path()}};
    process.stdin_data = "the job stream";
    return process;
}

TEST(Backend, BecomesTheRealBackendWithoutTheSecrets) {
    ServerBin serverbin;
    write_real_backend(serverbin.backend_path("fake"), 0755, "exit 3");
    ProcessOptions process = backend_run(serverbin, "qvpdf:/fake://user:pw@printer/queue");
    process.stdin_data.reset();
    std::string seen;
    process.while_running = [&](int pid, int) {
        // The real backend, in the same process, waits for the job.
        const std::string cmdline = "/proc/" + std::to_string(pid) + "/cmdline";
        EXPECT_TRUE(wait_until([&] { return read_file(cmdline).find("Duplex=None") != std::string::npos &&
                                            read_file(cmdline).find("/bin/sh") != std::string::npos; }));
        seen = read_file(cmdline);
    };
    const ProcessResult result = run_process(process);
    for (const char* secret : {"4711", "Ex9Z", "55", "QVPin", "job-password"}) {
        EXPECT_EQ(seen.find(secret), std::string::npos) << secret << " in " << seen;
    }
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.status, 3) << result.err;  // the real backend's
    EXPECT_NE(result.out.find(" uri=fake://user:pw@printer/queue\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\nargs=7 alice payroll 1 Duplex=None\n"), std::string::npos) << result.out;
    // The scheduler's rule for a backend that others may run: not as root.
    const passwd* lp = getpwnam("lp");
    if (geteuid() == 0 && lp != nullptr) {
        EXPECT_EQ(result.out.rfind("uid=" + std::to_string(lp->pw_uid) + " ", 0), 0u) << result.out;
    }
}

TEST(Backend, JobAndSignalsReachTheRealBackend) {
    ServerBin serverbin;
    // Others may not run it: the scheduler would run it as root, and so it
    // stays with the user the package's backend runs as.
    write_real_backend(serverbin.backend_path("rooted"), 0700, "kill -TERM $$");
    const ProcessResult result = run_process(backend_run(serverbin, "qvpdf:/rooted:/x"));
    EXPECT_FALSE(result.exited);
    EXPECT_EQ(result.signal, SIGTERM) << result.err;
    EXPECT_NE(result.out.find("uid=" + std::to_string(geteuid()) + " "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\nthe job stream"), std::string::npos) << result.out;
}

// Nothing runs but a backend of the scheduler's folder, and the queue stops
// (status 4) until the administrator sees to its URI.
TEST(Backend, RefusesWhatIsNoBackend) {
    ServerBin serverbin;
    write_real_backend(serverbin.backend_path("loose"), 0775, "exit 0");
    write_real_backend(serverbin.root.path() + "/outside", 0755, "exit 0");
    for (const std::string uri : {"qvpdf:/loose://printer", "qvpdf:/missing://printer", "qvpdf:/../outside://printer",
                                  "qvpdf:/qvpdf:/loose://printer", "socket://printer"}) {
        const ProcessResult result = run_process(backend_run(serverbin, uri));
        EXPECT_TRUE(result.exited && result.status == 4) << uri << ": " << result.err;
        EXPECT_EQ(result.out, "") << uri;
        EXPECT_NE(result.err.find("ERROR: "), std::string::npos) << uri;
    }
}

// Device discovery lists nothing.
TEST(Backend, ListsNoDevice) {
    ProcessOptions process;
    process.args = {backend};
    const ProcessResult result = run_process(process);
    EXPECT_TRUE(result.exited && result.status == 0);
    EXPECT_EQ(result.out, "");
}

}  // namespace
