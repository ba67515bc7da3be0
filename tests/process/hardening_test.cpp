// The filter under hostile input, signals at each phase, and load: every job
// goes out whole or fails loudly, and no spool file is left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pdf_generator.h"
#include "process_runner.h"

namespace {

// Counted as the last line of the header. What follows it in the stream is no longer PJL and is
// not checked line by line.
constexpr std::string_view header_end = "@PJL ENTER LANGUAGE=PDF\n";

// Title and options are the two values a submitter controls, so tests pass them as raw bytes.
// Without a path in `extra` the document has to come on standard input. The user name is fixed,
// and the PIN test looks for it in the header.
ProcessOptions job(const std::string& title, const std::string& options, std::vector<std::string> extra = {}) {
    ProcessOptions process;
    process.args = {filter, "42", "mallory", title, "1", options};
    process.args.insert(process.args.end(), extra.begin(), extra.end());
    process.env = {{"PPD", ppd}};
    return process;
}

// The job stream framed around `document`, with a header of `header_lines`
// lines of which only the first holds an escape character.
void expect_intact(const ProcessResult& result, const std::string& document, std::size_t header_lines,
                   const std::string& label) {
    EXPECT_EQ(result.status, 0) << label << ": " << result.err;
    const std::string& out = result.out;
    // The first match is taken. If a title or option managed to insert this line, the header would
    // end early and the line count below would be off.
    const auto header_size = out.find(header_end);
    ASSERT_NE(header_size, std::string::npos) << label;
    const std::string header = out.substr(0, header_size + header_end.size());
    std::size_t lines = 0;
    std::size_t start = 0;
    // The header ends with a line feed, so the loop counts its last line too and stops when no
    // further line feed is found.
    for (std::size_t end; (end = header.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = header.substr(start, end - start);
        if (lines == 0) {
            EXPECT_EQ(line, "\033%-12345X@PJL JOB MODE=PRINTER") << label;
        } else {
            EXPECT_EQ(line.rfind("@PJL ", 0), 0u) << label << ": line " << lines << " " << line;
            EXPECT_EQ(line.find('\033'), std::string::npos) << label << ": line " << lines;
            EXPECT_EQ(line.find('\r'), std::string::npos) << label << ": line " << lines;
        }
        ++lines;
    }
    // The prefix check alone would accept an injected line that itself begins with "@PJL ". The
    // exact number of lines is what catches it.
    EXPECT_EQ(lines, header_lines) << label << "\n" << header;
    const std::optional<std::string> framed = framed_document(out);
    ASSERT_TRUE(framed) << label << ": job stream is not framed";
    EXPECT_TRUE(*framed == document) << label;
}

// The spool comparison after each test also covers jobs that a signal killed, where the filter
// gets no chance to finish normally.
class Hardening : public testing::Test {
protected:
    void SetUp() override { spool_before_ = spool_files(); }
    void TearDown() override { EXPECT_EQ(spool_files(), spool_before_) << "a spool file was left behind"; }
    TempDir dir_;

private:
    std::set<std::string> spool_before_;
};

TEST_F(Hardening, HostileTitlesAndOptions) {
    const std::string pdf = read_file(sample_pdf);
    // Just under the kernel's limit for one argument (32 pages, with the zero).
    std::string longest = "QVJobType=Sample QVUserName=\"\x1b%-12345X@PJL\" page-ranges=1-3";
    longest += std::string(131071 - longest.size() - 1, ' ') + "x";
    struct Case {
        std::string label, title, options;
        std::size_t header_lines;
    };
    std::string euros;
    for (int i = 0; i < 20; ++i) euros += "\xe2\x82\xac";
    const Case cases[] = {
        {"quotes and line feeds", "a\"b\nc\r\nd", "", 12},
        {"UEL in the title", "\033%-12345X@PJL ENTER LANGUAGE=PCL\n", "", 12},
        {"UEL in the user name", "t", "QVJobType=Secure QVHoldKey=E+*Bj QVUserName='\x1b%-12345X@PJL RESET\n'", 16},
        {"invalid UTF-8 and high bytes", "\xff\xfe\xc3(\xe2\x82\x28\xf0\x90\x28\xbc", "QVUserName=\xc3\xa9\xff QVJobType=Sample", 14},
        {"control characters everywhere", std::string("a\0b", 3) + "\x01\x02\x7f", "QVJobType=Secure QVHoldKey=E+*Bj QVUserName=\x7f\x1f", 16},
        {"unterminated quotes", "t", "QVUserName='abc QVJobType=\"Sample", 12},
        {"page ranges gone wrong", "t", "page-ranges=1-3,\x1b,", 12},
        {"the longest option string", std::string(200, '\x1b'), longest, 14},
        {"a 60-byte title of three-byte characters", euros, "", 12},
    };
    for (const Case& c : cases) {
        const ProcessResult result = run_process(job(c.title, c.options, {sample_pdf}));
        expect_intact(result, pdf, c.header_lines, c.label);
    }
}

// A PIN from an IPP client or a print dialog, however hostile: the job is
// held under the PIN as typed, or not printed at all; the PIN never reaches
// the job log.
TEST_F(Hardening, HostilePins) {
    const std::string pdf = read_file(sample_pdf);
    struct Case {
        std::string label, pin, options, key_line;
    };
    const Case held[] = {
        {"bytes above 0x7f", "\xc3\xa9\xff", "", "@PJL SET HOLDKEY=\"\xc3\xa9\xff\"\n"},
        {"24 bytes", std::string(24, '9'), "", "@PJL SET HOLDKEY=\"" + std::string(24, '9') + "\"\n"},
        {"a rejected page range", "4711", " page-ranges=x", "@PJL SET HOLDKEY=\"4711\"\n"},
    };
    // Backslashes keep quotes and white space inside the option value.
    const auto escaped = [](const std::string& pin) {
        std::string text;
        for (char ch : pin) {
            if (std::strchr("\"'\\ \t\r\n", ch) != nullptr) text += '\\';
            text += ch;
        }
        return text;
    };
    for (const Case& c : held) {
        const ProcessResult result =
            run_process(job("t", "QVJobType=Sample job-password=" + escaped(c.pin) + c.options, {sample_pdf}));
        expect_intact(result, pdf, 16, c.label);
        EXPECT_NE(result.out.find("@PJL SET HOLD=STORE\n@PJL SET HOLDTYPE=PRIVATE\n" + c.key_line +
                                  "@PJL SET USERNAME=\"mallory\"\n"),
                  std::string::npos)
            << c.label;
        EXPECT_EQ(result.err.find(c.pin), std::string::npos) << c.label;
    }

    // What the PJL line cannot carry as typed, or hold a job under, is
    // refused: nothing printed, the PIN never named.
    const std::string too_long = " is longer than the 24 bytes the printer holds a job under; the job is not printed\n";
    const std::string uncarried = " has a character the printer cannot hold a job under (a double quote or a control "
                                  "character); the job is not printed\n";
    const struct {
        std::string option, pin, message;
    } refused[] = {
        {"job-password", std::string(25, '5'), "job-password" + too_long},
        {"job-password", std::string(100000, '6'), "job-password" + too_long},
        {"job-password", "12\"34", "job-password" + uncarried},
        {"job-password", "1\x01\x7f" "2\r\n3", "job-password" + uncarried},
        {"job-password", "\x1b%-12345X@PJL", "job-password" + uncarried},
        {"QVPin", "Custom.12\"34", "QVPin" + uncarried},
        {"QVPin", "Custom." + std::string(25, '5'), "QVPin" + too_long},
    };
    for (const auto& c : refused) {
        const ProcessResult result = run_process(job("t", c.option + "=" + escaped(c.pin), {sample_pdf}));
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "ERROR: " + c.message);
    }

    // So is a hold key of which the HOLDKEY line would send other bytes:
    // one with a double quote, a control byte or a zero byte, as text or
    // decoded, given with QVJobType=Secure or alone.
    const std::string unusable_key = "ERROR: QVHoldKey gives no key the job can be held under; the job is not printed\n";
    for (const std::string key : {"\"\x1b%-12345X", "\x01" "E+*Bj\x02", "@:CEj", "0erbc1]", "0er_b1]", "E+*Bj!!!!!"}) {
        for (const std::string job_type : {"QVJobType=Secure ", ""}) {
            const ProcessResult result = run_process(job("t", job_type + "QVHoldKey=" + escaped(key), {sample_pdf}));
            EXPECT_TRUE(result.exited) << key;
            EXPECT_EQ(result.status, 1) << key;
            EXPECT_EQ(result.out, "") << key;
            EXPECT_EQ(result.err, unusable_key) << job_type << key;
        }
    }
}

// Waits until the filter has written something, then stops it while it
// writes into a pipe that nobody reads.
// The universal exit inside a document would end the PDF at the printer,
// which would print what follows as a job of its own, uncounted: such a
// document is not sent, by path or from standard input, wherever the
// escape stands (after the end of the file, in a stream, before the
// header). Its absence from every other document is what the other tests'
// framed streams show.
TEST_F(Hardening, ADocumentHoldingTheUniversalExitIsNotSent) {
    const std::string escape_job = "\033%-12345X@PJL ENTER LANGUAGE=POSTSCRIPT\r\n%!PS\n1 1 500 { pop showpage } for\n";
    const std::string pdf = flat_pdf(1, 1);
    std::string in_a_stream = flat_pdf(1, 1);
    in_a_stream.insert(in_a_stream.find("endobj"), escape_job);
    const struct {
        const char* label;
        std::string document;
    } cases[] = {
        {"after the end of the file", pdf + escape_job},
        {"inside an object", in_a_stream},
        {"before the header", escape_job + pdf},
        {"past the first 64 KiB, cut by a read", std::string(65536 - 4, ' ') + pdf + escape_job},
    };
    for (const auto& c : cases) {
        for (const bool by_path : {true, false}) {
            const std::string path = dir_.path() + "/escape.pdf";
            std::ofstream(path, std::ios::binary) << c.document;
            ProcessOptions options = by_path ? job("t", "", {path}) : job("t", "");
            if (!by_path) options.stdin_data = c.document;
            const ProcessResult result = run_process(options);
            EXPECT_EQ(result.status, 1) << c.label << ": " << result.err;
            EXPECT_EQ(result.out, "") << c.label;
            EXPECT_NE(result.err.find("ERROR: the document holds the printer-language escape"), std::string::npos)
                << c.label << ": " << result.err;
            EXPECT_EQ(result.err.find("PAGE:"), std::string::npos) << c.label << ": " << result.err;
        }
    }
}

// Waits until the filter has written something, then stops it while it
// writes into a pipe that nobody reads.
TEST_F(Hardening, TerminatedWhileWriting) {
    const std::string path = dir_.path() + "/big.bin";
    write_random_file(path, 8 * 1024 * 1024, 11);
    for (const bool from_stdin : {false, true}) {
        ProcessOptions options = from_stdin ? job("t", "") : job("t", "", {path});
        if (from_stdin) options.stdin_file = path;
        // Signalling at a fixed delay could hit the filter before its first write or after its
        // last. Waiting until it is blocked on this very pipe makes the phase certain.
        options.while_running = [](int pid, int stdout_fd) {
            // The pipe fills up behind the header and the filter blocks.
            EXPECT_TRUE(wait_until([&] { return blocked_writing(pid, stdout_fd); }));
            kill(pid, SIGTERM);
        };
        const ProcessResult result = run_process(options);
        // The job must end by the signal itself and not by an exit status, so that the parent sees
        // what stopped it.
        EXPECT_EQ(result.signal, SIGTERM);
        EXPECT_EQ(result.err, "");
        // Less output than the document's size confirms that the filter was stopped midway.
        EXPECT_LT(result.out.size(), 8u * 1024 * 1024);
    }
}

TEST_F(Hardening, TerminatedWhileSpooling) {
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        // Neither stdin_data nor stdin_file is set, so the input does not end and the filter stays
        // in the spooling phase until the signal comes.
        ProcessOptions options = job("t", "");
        options.while_running = [&](int pid, int) {
            EXPECT_TRUE(wait_until([&] { return !open_spool_of(pid).empty(); }));
            kill(pid, signal_number);
        };
        const ProcessResult result = run_process(options);
        EXPECT_EQ(result.signal, signal_number);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, "");
    }
}

// Watches the spool directory for spool files. A spool file has no name
// where the file system makes unnamed files; elsewhere its name lasts only
// a moment: no name is in use twice at once, and each one is removed again.
class SpoolWatch {
public:
    // Events are recorded from here on, so the watch must exist before the first job starts.
    // Non-blocking mode lets drain() end when the queue is empty instead of waiting for another
    // event.
    SpoolWatch() : fd_(inotify_init1(IN_NONBLOCK)) {
        inotify_add_watch(fd_, test_spool_directory().c_str(), IN_CREATE | IN_DELETE);
    }
    ~SpoolWatch() { close(fd_); }
    // The kernel queues events in order, so they can be replayed after the jobs are done. Created,
    // deleted and created again is no collision; created twice without a deletion between is one.
    // The counters mean nothing until this has run.
    void drain() {
        alignas(inotify_event) char buffer[65536];
        ssize_t got;
        while ((got = read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                const std::string name = event->len ? event->name : "";
                if (name.rfind("tmp_qvpdf", 0) == 0) {
                    if (event->mask & IN_CREATE) {
                        if (!live_.insert(name).second) ++collisions_;
                        ++created_;
                    }
                    if (event->mask & IN_DELETE) live_.erase(name);
                }
                // Events vary in length: the name follows the fixed part and takes `len` bytes,
                // padding included. Stepping by the struct's size alone would land inside a name.
                at += sizeof(inotify_event) + event->len;
            }
        }
    }
    int created() const { return created_; }
    int collisions() const { return collisions_; }
    std::size_t live() const { return live_.size(); }

private:
    int fd_;
    std::set<std::string> live_;
    int created_ = 0;
    int collisions_ = 0;
};

TEST_F(Hardening, TwoHundredJobsTwentyAtATime) {
    constexpr int jobs = 200;
    constexpr int parallel = 20;
    std::vector<std::string> documents;
    for (int i = 0; i < 10; ++i) {
        const std::string path = dir_.path() + "/doc" + std::to_string(i);
        // Sizes run from 1000 to 1351000 bytes, so short and long jobs overlap.
        write_random_file(path, static_cast<std::size_t>(1000 + i * 150000), static_cast<unsigned>(i));
        documents.push_back(path);
    }
    std::vector<std::string> contents;
    for (const auto& path : documents) contents.push_back(read_file(path));

    SpoolWatch watch;
    // Each fetch hands out a number once, so no job runs twice. Every worker draws one number past
    // the end before it stops, which leaves the counter at 220.
    std::atomic<int> next{0};
    std::atomic<int> good{0};
    std::mutex failures_mutex;
    std::vector<std::string> failures;
    std::vector<std::thread> workers;
    for (int w = 0; w < parallel; ++w) {
        workers.emplace_back([&] {
            for (int n; (n = next++) < jobs;) {
                const int d = n % 10;
                ProcessOptions options = job("job " + std::to_string(n), "", {});
                // As 10 is even, documents 0, 2, 4, 6 and 8 go by path and the odd ones through
                // standard input.
                if (n % 2 == 0) {
                    options.args.push_back(documents[d]);
                } else {
                    options.stdin_data = contents[d];
                }
                const ProcessResult result = run_process(options);
                const std::optional<std::string> framed = framed_document(result.out);
                // The content and the title are both checked against this job's own number, so a
                // stream mixed up with a neighbour's counts as a failure.
                const bool whole = result.status == 0 && framed && *framed == contents[d] &&
                                   result.out.find("@PJL SET JOBNAME=\"job " + std::to_string(n) + "\"\n") != std::string::npos;
                if (whole) {
                    ++good;
                } else {
                    const std::lock_guard lock(failures_mutex);
                    failures.push_back("job " + std::to_string(n) + ": " + result.err);
                }
            }
        });
    }
    // All workers must have ended before the events are drained and `failures` is read without its
    // lock.
    for (auto& worker : workers) worker.join();
    watch.drain();
    EXPECT_EQ(good.load(), jobs);
    // The message is evaluated only when the check fails, and then the list has a first entry.
    EXPECT_TRUE(failures.empty()) << failures.front();
    // Zero where spool files have no name, otherwise one for each job; a number between would mean
    // that some jobs took another way.
    EXPECT_TRUE(watch.created() == 0 || watch.created() == jobs) << watch.created();
    EXPECT_EQ(watch.collisions(), 0);
    EXPECT_EQ(watch.live(), 0u);
}

}  // namespace
