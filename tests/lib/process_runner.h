// Runs the built filter as a child process and collects what it writes.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct ProcessResult {
    bool exited = false;
    int status = -1;       // exit status when exited
    int signal = 0;        // terminating signal otherwise
    std::string out;
    std::string err;
};

struct ProcessOptions {
    std::vector<std::string> args;                 // argv, program first
    std::optional<std::string> stdin_data;         // nullopt: /dev/null
    std::vector<std::pair<std::string, std::string>> env;  // set in the child
    std::vector<std::string> unset_env;
    bool close_stdout_early = false;               // reader gone before the first byte
    std::vector<int> closed_fds;                   // standard descriptors the filter starts without
    std::string stdin_file;                        // a file opened as standard input
    std::string stdout_file;                       // a file that receives standard output
    // What a parent may leave the filter: signals ignored, and all signals
    // blocked, both kept across exec.
    std::vector<int> ignored_signals;
    bool all_signals_blocked = false;
    // Called in the parent once the child runs, with its pid and the read
    // end of its standard output (-1 with stdout_file); nothing is read from
    // it, and standard input stays open and empty, until this returns.
    std::function<void(int pid, int stdout_fd)> while_running;
};

ProcessResult run_process(const ProcessOptions& options);

// The filter's TMPDIR in every run_process (unless the options set or unset
// it): a folder of this test run's own on disk, removed at exit, so that no
// other filter's spool file (a print server beside the suite) is taken for
// one of ours.
const std::string& test_spool_directory();

// The spool files in test_spool_directory() now.
std::set<std::string> spool_files();

// The spool file that process `pid` holds open, named or not: the path of
// its descriptor under /proc, which stat follows to the file; empty when it
// holds none.
std::string open_spool_of(int pid);

// Whether process `pid` has ended (a zombie has).
bool has_ended(int pid);

// Waits until `condition` holds, checking it again and again; false when it
// never did. The ceiling of a few minutes only turns a fault into a failure
// in place of a hang: no run on a machine however loaded comes near it, so
// a test that waits here never depends on the machine's speed.
bool wait_until(const std::function<bool()>& condition);

// Whether process `pid` sleeps with its output pending in the pipe at
// `stdout_fd`, which nobody reads: it is blocked writing into a full pipe.
bool blocked_writing(int pid, int stdout_fd);

// `size` random bytes, the same for the same seed.
std::string random_bytes(std::size_t size, unsigned seed);

// A file of `size` random bytes at `path`; returns its content.
std::string write_random_file(const std::string& path, std::size_t size, unsigned seed);

std::string read_file(const std::string& path);

// A fresh 0755 folder under the system's temporary folder, removed by the
// destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The filter under test and the files it is run with.
inline const std::string filter = QVPDF_BINARY;
inline const std::string ppd = QVPDF_PPD;
inline const std::string sample_pdf = QVPDF_SAMPLE_PDF;
inline constexpr std::string_view trailer = "\033%-12345X@PJL EOJ\n";
inline constexpr std::string_view ticket_end = "</PwgPrintJobTicket>\n";

// The document in a job stream: the bytes between the ticket's end tag and
// the trailer; nullopt when the stream is not framed so.
std::optional<std::string> framed_document(const std::string& stream);
