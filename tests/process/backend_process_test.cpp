// The package's backend as the scheduler runs it: it becomes the real
// backend its device URI names, in the same process, with the job's
// options without their secrets, the job's input and the real backend's
// exit; it refuses URIs and files that are no backend of the scheduler's.
// A raw job passes its gate (QVPDF_RAW) first.
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "job/job_settings.h"
#include "pdf_generator.h"
#include "process_runner.h"
#include "stream/job_ticket.h"
#include "stream/pjl_header.h"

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

// A server's folders with the counter of raw PDFs, root's as the package
// installs it, and a real backend that passes on the document it got on
// standard input or in the named file, once.
struct RawServerBin : ServerBin {
    std::string document = root.path() + "/five.pdf";
    RawServerBin() {
        mkdir((root.path() + "/filter").c_str(), 0755);
        const std::string counter = root.path() + "/filter/qvpdf-raw-count";
        std::filesystem::copy_file(QVPDF_RAW_COUNTER, counter);
        chmod(counter.c_str(), 0755);
        // The counter reads it as the scheduler's user.
        std::ofstream(document) << flat_pdf(5, 5);
        chmod(document.c_str(), 0644);
        std::ofstream(backend_path("fake")) << "#!/bin/sh\n"
                                               "if [ $# -ge 6 ]; then /bin/cat \"$6\"; else /bin/cat; fi\n"
                                               "echo 'PAGE: 1 1' >&2\n";
        chmod(backend_path("fake").c_str(), 0755);
    }
};

// The gate by the server's setting, the job's type and the copies: what
// reaches the real backend, the charge after its own page line, and the
// exit status (5, cancel job: the job ends, the queue goes on). Without gs
// on the PATH the renderer cannot finish, and the counting rule decides.
TEST(Backend, RawJobsPassTheGate) {
    if (geteuid() != 0) GTEST_SKIP() << "the counter is run only when it is root's";
    RawServerBin serverbin;
    const std::string pdf = read_file(serverbin.document);
    const struct {
        const char* label;
        std::vector<std::pair<std::string, std::string>> env;
        bool named_file;
        int status;
        bool sent;
        const char* charge;  // the line after the real backend's, or ""
        const char* said;    // in the job log
    } cases[] = {
        {"allow", {{"CONTENT_TYPE", "application/vnd.cups-raw"}}, true, 0, true, "",
         "WARNING: job 7: a raw job (one no filter converted) is sent as it is and not counted"},
        {"refuse", {{"CONTENT_TYPE", "application/vnd.cups-raw"}, {"QVPDF_RAW", "refuse"}}, true, 5, false, "",
         "(QVPDF_RAW=refuse)"},
        {"refuse, a type without a filter", {{"CONTENT_TYPE", "application/octet-stream"}, {"QVPDF_RAW", "refuse"}},
         true, 5, false, "", "(QVPDF_RAW=refuse)"},
        {"count", {{"CONTENT_TYPE", "application/vnd.cups-raw"}, {"QVPDF_RAW", "count"}}, true, 0, true,
         "PAGE: 1 1\nPAGE: total 15\n", ""},
        // On standard input it may be several documents joined.
        {"count, standard input", {{"CONTENT_TYPE", "application/vnd.cups-raw"}, {"QVPDF_RAW", "count"}}, false, 5,
         false, "", "a raw job of several documents, or of a compressed one, cannot be counted (QVPDF_RAW=count)"},
        {"count, no renderer, charge",
         {{"CONTENT_TYPE", "application/vnd.cups-raw"}, {"QVPDF_RAW", "count"}, {"PATH", "/nonexistent"}}, true, 0,
         true, "PAGE: 1 1\nPAGE: total 15\n", "(QVPDF_COUNT_UNFINISHED=charge)"},
        {"count, no renderer, stop",
         {{"CONTENT_TYPE", "application/vnd.cups-raw"}, {"QVPDF_RAW", "count"}, {"PATH", "/nonexistent"},
          {"QVPDF_COUNT_UNFINISHED", "stop"}},
         true, 5, false, "", "the document is not sent (QVPDF_COUNT_UNFINISHED=stop)"},
        {"unknown setting", {{"CONTENT_TYPE", "application/vnd.cups-raw"}, {"QVPDF_RAW", "yes"}}, true, 5, false, "",
         "none of allow, refuse or count"},
    };
    for (const auto& c : cases) {
        ProcessOptions process = backend_run(serverbin, "qvpdf:/fake://printer");
        process.args[4] = "3";
        if (c.named_file) {
            process.args.push_back(serverbin.document);
            process.stdin_data.reset();
        } else {
            process.stdin_data = pdf;
        }
        process.env.insert(process.env.end(), c.env.begin(), c.env.end());
        const ProcessResult result = run_process(process);
        ASSERT_TRUE(result.exited) << c.label << ": " << result.err;
        EXPECT_EQ(result.status, c.status) << c.label << ": " << result.err;
        // The document unchanged: the real backend makes the copies.
        EXPECT_EQ(result.out, c.sent ? pdf : "") << c.label;
        if (*c.charge != '\0') {
            EXPECT_TRUE(result.err.ends_with(c.charge)) << c.label << ": " << result.err;
        } else {
            EXPECT_EQ(result.err.find("PAGE: total"), std::string::npos) << c.label << ": " << result.err;
        }
        if (*c.said != '\0') {
            EXPECT_NE(result.err.find(c.said), std::string::npos) << c.label << ": " << result.err;
        } else {
            EXPECT_EQ(result.err.find("WARNING"), std::string::npos) << c.label << ": " << result.err;
        }
    }
}

// The pid of a child of `parent` whose command is `name`; 0 while none.
int child_named(int parent, const std::string& name) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string stat = read_file(entry.path().string() + "/stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos || stat.find(" (" + name + ")") == std::string::npos) continue;
        int ppid = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent && state != 'Z') {
            return std::stoi(stat);
        }
    }
    return 0;
}

// A raw job cancelled while it is counted (the document holds the renderer
// for hours): the stop signal, sent to the backend alone, goes on to the
// counter, which ends without a count; nothing is sent or charged.
TEST(Backend, ARawJobCancelledWhileCountedIsNotSent) {
    if (geteuid() != 0) GTEST_SKIP() << "the counter is run only when it is root's";
    RawServerBin serverbin;
    std::ofstream(serverbin.document) << trailer_in_string_pdf(50, 2'000'000);
    ProcessOptions process = backend_run(serverbin, "qvpdf:/fake://printer");
    process.args.push_back(serverbin.document);
    process.stdin_data.reset();
    process.env.insert(process.env.end(), {{"CONTENT_TYPE", "application/vnd.cups-raw"}, {"QVPDF_RAW", "count"}});
    int counter = 0;
    process.while_running = [&](int pid, int) {
        EXPECT_TRUE(wait_until([&] { return (counter = child_named(pid, "qvpdf-raw-count")) > 0; }));
        kill(pid, SIGTERM);
    };
    const ProcessResult result = run_process(process);
    EXPECT_FALSE(result.exited) << result.err;
    EXPECT_EQ(result.signal, SIGTERM) << result.err;
    EXPECT_EQ(result.out, "");
    // The counter did not count on to its ceiling.
    EXPECT_EQ(result.err.find("the renderer"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("PAGE:"), std::string::npos) << result.err;
    EXPECT_NE(counter, 0);
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(counter))) << "the counter is left running";
}

// A job stream as the filter writes it for `document`.
std::string filter_stream(const std::string& document) {
    JobState job;
    job.settings.file_size = static_cast<std::uint32_t>(document.size());
    std::string header;
    build_pjl_header(header, job.settings);
    std::string ticket;
    build_job_ticket(ticket, job);
    return header + ticket + document + "\033%-12345X@PJL EOJ\n";
}

// A job the filter converted: the scheduler starts the backend for its
// first document and pipes every later one into it, a raw one too. Unless
// raw jobs may pass (allow: the real backend in this process, the data as
// it is), the real backend runs as a child and gets the filter's streams
// and nothing from the first byte that is not theirs; the job then ends
// as a refused one does (5), and otherwise with the real backend's status.
TEST(Backend, UnlessRawJobsMayPassOnlyTheFiltersStreamsGoOn) {
    ServerBin serverbin;
    std::ofstream(serverbin.backend_path("fake")) << "#!/bin/sh\necho \"pid=$$\" >&2\ncat\nexit 3\n";
    chmod(serverbin.backend_path("fake").c_str(), 0755);
    const std::string one = filter_stream(flat_pdf(5, 5));
    const std::string two = one + filter_stream(flat_pdf(1, 1));
    // Larger than any chunk the copy reads, and passed unread.
    const std::string large = filter_stream(random_bytes(3'000'000, 7)) + one;
    const std::string pcl = "\033%-12345X@PJL ENTER LANGUAGE=PCL\n\033E page \014\033E\033%-12345X";
    const struct {
        const char* setting;
        std::string data;
        int status;
        std::string sent;
        const char* said;  // in the job log, or "" for no error
    } cases[] = {
        {"allow", one + pcl, 3, one + pcl, ""},
        {"refuse", one, 3, one, ""},
        {"count", two, 3, two, ""},
        {"refuse", large, 3, large, ""},
        {"refuse", large + pcl, 5, large, "(QVPDF_RAW=refuse)"},
        {"refuse", one + pcl, 5, one, "job 7: the job holds data that no filter converted after the streams of the filter"},
        {"count", two + pcl, 5, two, "(QVPDF_RAW=count)"},
        {"refuse", pcl, 5, "", "(QVPDF_RAW=refuse)"},
        {"yes", one + pcl, 5, one, "(QVPDF_RAW=yes)"},
        {"count", one + one.substr(0, 200), 5, one, "ended inside a job stream of the filter"},
    };
    for (const auto& c : cases) {
        ProcessOptions process = backend_run(serverbin, "qvpdf:/fake://printer");
        process.env.insert(process.env.end(), {{"CONTENT_TYPE", "application/pdf"}, {"QVPDF_RAW", c.setting}});
        process.stdin_data = c.data;
        int pid = 0;
        process.while_running = [&](int started, int) { pid = started; };
        const ProcessResult result = run_process(process);
        const std::string label = std::string(c.setting) + ", " + std::to_string(c.data.size()) + " bytes";
        ASSERT_TRUE(result.exited) << label << ": " << result.err;
        EXPECT_EQ(result.status, c.status) << label << ": " << result.err;
        EXPECT_TRUE(result.out == c.sent) << label << ": " << result.out.size() << " bytes sent";
        // allow: the real backend in the package's backend's place.
        const bool same_process = result.err.find("pid=" + std::to_string(pid) + "\n") != std::string::npos;
        EXPECT_EQ(same_process, std::string(c.setting) == "allow") << label << ": " << result.err;
        if (*c.said != '\0') {
            EXPECT_NE(result.err.find(c.said), std::string::npos) << label << ": " << result.err;
        } else {
            EXPECT_EQ(result.err.find("ERROR"), std::string::npos) << label << ": " << result.err;
        }
    }
}

// The checked copy's real backend, a child: a stop signal sent to the
// backend alone goes on to it, and one that ends it ends the backend too.
TEST(Backend, SignalsReachTheRealBackendBehindTheCheck) {
    ServerBin serverbin;
    write_real_backend(serverbin.backend_path("ending"), 0755, "kill -TERM $$");
    std::ofstream(serverbin.backend_path("waiting")) << "#!/bin/sh\nexec sleep 600\n";
    chmod(serverbin.backend_path("waiting").c_str(), 0755);
    ProcessOptions process = backend_run(serverbin, "qvpdf:/ending://printer");
    process.env.emplace_back("QVPDF_RAW", "refuse");
    process.stdin_data = filter_stream("%PDF-1.4\n%%EOF\n");
    ProcessResult result = run_process(process);
    EXPECT_FALSE(result.exited) << result.err;
    EXPECT_EQ(result.signal, SIGTERM) << result.err;
    EXPECT_NE(result.out.find(*process.stdin_data), std::string::npos) << result.out;

    process = backend_run(serverbin, "qvpdf:/waiting://printer");
    process.env.emplace_back("QVPDF_RAW", "count");
    int sleeper = 0;
    process.while_running = [&](int pid, int) {
        EXPECT_TRUE(wait_until([&] { return (sleeper = child_named(pid, "sleep")) > 0; }));
        kill(pid, SIGTERM);
    };
    result = run_process(process);
    EXPECT_FALSE(result.exited) << result.err;
    EXPECT_EQ(result.signal, SIGTERM) << result.err;
    EXPECT_NE(sleeper, 0);
    EXPECT_TRUE(wait_until([&] { return has_ended(sleeper); })) << "the real backend is left running";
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
