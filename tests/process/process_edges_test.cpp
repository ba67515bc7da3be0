// The filter at its process's edges: standard descriptors it starts
// without, documents whose size is not what their status says, signals
// while it spools, signals its parent left ignored or blocked, and input
// beyond what the header can announce. A job not sent is never reported as
// sent, and nothing is left in TMPDIR.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "pdf_generator.h"
#include "process_runner.h"

namespace {

constexpr std::uint64_t largest_announced_size = 4294967295;

// What reaches standard output.
enum class Written {
    nothing,
    whole_job,           // header, ticket, the document as announced, trailer
    document_unended,    // header, ticket, what of the document was sent, no trailer
};

struct Edge {
    std::string label;
    std::function<void(ProcessOptions&)> prepare;
    int status;   // the exit status, or -1 when the filter ends by `signal`
    int signal;
    std::string err;
    Written written;
    std::string document;  // what the stream frames (whole_job) or ends with
    std::size_t announced = document.size();
};

// Waits until the filter holds its spool file open.
void wait_for_spool(int pid) {
    EXPECT_TRUE(wait_until([&] { return !open_spool_of(pid).empty(); })) << "the filter never spooled";
}

// A filter that waits on its standard input, stopped with `signal_number`
// once it has made its spool file.
std::function<void(ProcessOptions&)> stopped_while_spooling(int signal_number) {
    return [signal_number](ProcessOptions& options) {
        options.while_running = [signal_number](int pid, int) {
            wait_for_spool(pid);
            kill(pid, signal_number);
        };
    };
}

// Waits until the header is out and the filter is held up by a full pipe.
void wait_until_blocked_sending(int pid, int stdout_fd) {
    EXPECT_TRUE(wait_until([&] { return blocked_writing(pid, stdout_fd); }));
}

// Opens `fifo` for writing once the filter opens it for reading, and writes
// `text` into it.
void feed_fifo(const std::string& fifo, const std::string& text) {
    int fd = -1;
    wait_until([&] { return (fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0 || errno != ENXIO; });
    ASSERT_GE(fd, 0) << "the filter never opened the FIFO";
    fcntl(fd, F_SETFL, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
}

void expect_written(const Edge& edge, const std::string& out) {
    const std::string announced = "@PJL SET JOBATTR=\"@FSIZ=" + std::to_string(edge.announced) + "\"\n";
    switch (edge.written) {
        case Written::nothing:
            EXPECT_EQ(out, "") << edge.label;
            break;
        case Written::whole_job:
            EXPECT_NE(out.find(announced), std::string::npos) << edge.label;
            EXPECT_TRUE(framed_document(out) == edge.document) << edge.label;
            break;
        case Written::document_unended: {
            EXPECT_NE(out.find(announced), std::string::npos) << edge.label;
            const auto ticket_at = out.find(ticket_end);
            ASSERT_NE(ticket_at, std::string::npos) << edge.label;
            EXPECT_TRUE(out.substr(ticket_at + ticket_end.size()) == edge.document) << edge.label;
            break;
        }
    }
}

class ProcessEdges : public testing::Test {
protected:
    TempDir dir_;
};

TEST_F(ProcessEdges, NothingUnsentReportedAsSentAndNothingLeft) {
    const std::string fifo = dir_.path() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string growing = dir_.path() + "/growing.pdf";
    const std::string original = write_random_file(growing, 8 * 1024 * 1024, 21);
    const std::string shrinking = dir_.path() + "/shrinking.pdf";
    write_random_file(shrinking, 8 * 1024 * 1024, 22);
    // 4 GiB and one byte, without holding them anywhere.
    const std::string huge = dir_.path() + "/huge";
    close(open(huge.c_str(), O_WRONLY | O_CREAT, 0600));
    ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(largest_announced_size) + 2), 0);
    std::uint64_t largest_spool = 0;

    const std::string pdf = read_file(sample_pdf);
    // A document without a PDF header goes to the renderer, which draws no
    // page of it.
    const std::string not_pdf = "DEBUG: the renderer (gs) drew no page\n"
                                "WARNING: job 17: the renderer gs (package ghostscript) draws no page of it; the page "
                                "tree's walk: the document has no PDF header (%PDF-) in its first 1024 bytes; charged "
                                "one page per copy (QVPDF_COUNT_UNFINISHED=charge)\n";
    const std::string changed = "ERROR: the document changed size while it was sent (8388608 bytes announced); "
                                "the job is not printed whole\n";
    const Edge edges[] = {
        {"closed standard output", [&](ProcessOptions& o) { o.args.push_back(sample_pdf); o.closed_fds = {1}; },
         1, 0, "ERROR: standard output is closed; the job stream has nowhere to go\n", Written::nothing, ""},
        {"closed standard input", [&](ProcessOptions& o) { o.closed_fds = {0}; },
         0, 0, not_pdf + "PAGE: 1 1\n", Written::whole_job, ""},
        {"closed standard error", [&](ProcessOptions& o) { o.stdin_data = pdf; o.closed_fds = {2}; },
         0, 0, "", Written::whole_job, pdf},
        {"/proc/version by path", [&](ProcessOptions& o) { o.args.push_back("/proc/version"); },
         0, 0, not_pdf + "PAGE: 1 1\n", Written::whole_job, read_file("/proc/version")},
        {"a FIFO by path",
         [&](ProcessOptions& o) {
             o.args.push_back(fifo);
             o.while_running = [&](int, int) { feed_fifo(fifo, pdf); };
         },
         0, 0, "PAGE: 1 1\n", Written::whole_job, pdf},
        {"a file grown while it is sent",
         [&](ProcessOptions& o) {
             o.args.push_back(growing);
             o.while_running = [&](int pid, int stdout_fd) {
                 wait_until_blocked_sending(pid, stdout_fd);
                 FILE* file = std::fopen(growing.c_str(), "a");
                 std::fputs("appended", file);
                 std::fclose(file);
             };
         },
         1, 0, changed, Written::document_unended, original},
        {"a file cut short while it is sent",
         [&](ProcessOptions& o) {
             o.args.push_back(shrinking);
             o.while_running = [&](int pid, int stdout_fd) {
                 wait_until_blocked_sending(pid, stdout_fd);
                 ASSERT_EQ(truncate(shrinking.c_str(), 4 * 1024 * 1024), 0);
             };
         },
         1, 0, changed, Written::document_unended, read_file(shrinking).substr(0, 4 * 1024 * 1024), 8 * 1024 * 1024},
        {"kill -9 while spooling", stopped_while_spooling(SIGKILL), -1, SIGKILL, "", Written::nothing, ""},
        {"SIGTERM while spooling", stopped_while_spooling(SIGTERM), -1, SIGTERM, "", Written::nothing, ""},
        {"4 GiB and one byte on standard input",
         [&](ProcessOptions& o) {
             o.stdin_file = huge;
             o.while_running = [&](int pid, int) {
                 // The spool's size, watched until the filter ends.
                 wait_until([&] {
                     struct stat status {};
                     const std::string spool = open_spool_of(pid);
                     if (!spool.empty() && stat(spool.c_str(), &status) == 0) {
                         largest_spool = std::max(largest_spool, static_cast<std::uint64_t>(status.st_size));
                     }
                     return has_ended(pid);
                 });
             };
         },
         1, 0, "ERROR: the document is more than 4294967295 bytes; the job header can announce at most 4294967295 bytes\n",
         Written::nothing, ""},
    };
    for (const Edge& edge : edges) {
        ProcessOptions options;
        options.args = {filter, "17", "alice", "report", "1", ""};
        options.env = {{"PPD", ppd}};
        edge.prepare(options);
        const ProcessResult result = run_process(options);
        if (edge.status >= 0) {
            EXPECT_TRUE(result.exited) << edge.label << ": ended by signal " << result.signal;
            EXPECT_EQ(result.status, edge.status) << edge.label;
        } else {
            EXPECT_EQ(result.signal, edge.signal) << edge.label;
        }
        EXPECT_EQ(result.err, edge.err) << edge.label;
        expect_written(edge, result.out);
        EXPECT_EQ(spool_files(), std::set<std::string>()) << edge.label << ": left in TMPDIR";
    }
    EXPECT_GT(largest_spool, 0u) << "the spool was never seen";
    EXPECT_LE(largest_spool, largest_announced_size);
}

// A PDF of `pages` pages, with `padding` bytes of content they share. With
// `table`, it has a correct cross-reference table and is read clean.
// Without, it has none, and a stream holds the text of an empty page tree:
// libqpdf's recovery takes that text for the tree, so the document goes to
// the renderer (gs), which draws the pages.
std::string pdf_of_pages(int pages, std::size_t padding, bool table) {
    std::vector<PdfObject> objects = paged_objects(pages);
    objects.back() = stream_object(pages + 3, "0 0 m 100 100 l S" + std::string(padding, ' '));
    if (table) return crafted_pdf(objects, CrossReference::table);
    const std::string tree_text = "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n";
    return crafted_pdf(with(objects, {stream_object(pages + 4, tree_text)}), CrossReference::none);
}

// What the filter's parent left it.
struct Inherited {
    std::string label;
    std::vector<int> ignored;
    bool all_blocked;
};

// What is done with the filter, and how it must end: a job of 2 copies of a
// 3-page document charged exactly 6 pages, or the filter stopped by
// `stop_signal` while it waits.
struct SignalledJob {
    std::string label;
    std::function<void(ProcessOptions&)> prepare;
    int stop_signal;  // 0: the job is sent whole and charged 6 pages
};

// The filter cannot tell what its parent did with signals, so it puts back
// the actions it relies on: each inherited state, run as each job, ends as
// that job ends under the scheduler.
TEST_F(ProcessEdges, InheritedSignalStateIsPutBack) {
    const std::string clean = dir_.path() + "/clean.pdf";
    const std::string misread = dir_.path() + "/misread.pdf";
    const std::string large = dir_.path() + "/large.pdf";
    std::ofstream(clean) << pdf_of_pages(3, 0, true);
    std::ofstream(misread) << pdf_of_pages(3, 0, false);
    // Larger than a pipe holds.
    std::ofstream(large) << pdf_of_pages(3, 4u << 20, true);

    const std::vector<Inherited> inherited = {
        {"SIGCHLD ignored", {SIGCHLD}, false},
        {"SIGTERM ignored", {SIGTERM}, false},
        {"SIGHUP and SIGINT ignored (nohup, a background job)", {SIGHUP, SIGINT}, false},
        {"every signal blocked", {}, true},
    };
    const auto by_path = [](const std::string& path) {
        return [path](ProcessOptions& o) { o.args.push_back(path); };
    };
    const auto stopped_sending = [&](int signal_number) {
        return [&, signal_number](ProcessOptions& o) {
            o.args.push_back(large);
            o.while_running = [signal_number](int pid, int stdout_fd) {
                wait_until_blocked_sending(pid, stdout_fd);
                kill(pid, signal_number);
            };
        };
    };
    const std::vector<SignalledJob> runs = {
        {"a clean document, counted by the filter", by_path(clean), 0},
        {"a document not read clean, counted by the renderer", by_path(misread), 0},
        {"SIGTERM while it waits on standard input", stopped_while_spooling(SIGTERM), SIGTERM},
        {"SIGTERM while it waits on a full output pipe", stopped_sending(SIGTERM), SIGTERM},
        {"SIGHUP while it waits on standard input", stopped_while_spooling(SIGHUP), SIGHUP},
        {"SIGINT while it waits on a full output pipe", stopped_sending(SIGINT), SIGINT},
    };
    for (const Inherited& state : inherited) {
        for (const SignalledJob& run : runs) {
            const std::string label = state.label + ", " + run.label;
            ProcessOptions options;
            options.args = {filter, "17", "alice", "report", "2", ""};
            options.env = {{"PPD", ppd}};
            options.ignored_signals = state.ignored;
            options.all_signals_blocked = state.all_blocked;
            run.prepare(options);
            const ProcessResult result = run_process(options);
            if (run.stop_signal != 0) {
                EXPECT_EQ(result.signal, run.stop_signal) << label << ": exited " << result.status << ": " << result.err;
            } else {
                EXPECT_TRUE(result.exited && result.status == 0) << label << ": " << result.err;
                const std::size_t last_line = result.err.rfind('\n', result.err.size() - 2);
                const std::string charged = result.err.substr(last_line == std::string::npos ? 0 : last_line + 1);
                EXPECT_EQ(charged, "PAGE: 1 6\n") << label << ": " << result.err;
            }
            EXPECT_EQ(spool_files(), std::set<std::string>()) << label << ": left in TMPDIR";
        }
    }
}

}  // namespace
