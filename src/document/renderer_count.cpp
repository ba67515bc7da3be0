#include "document/renderer_count.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>

#include "budget/counting_child.h"
#include "document/count_policy.h"

// What gs draws, counted by drawing it: gs reads the document as a PDF,
// whatever comes before its header, and draws every page on the nullpage
// device, which makes no output, so that whatever it mends while drawing
// (a content stream where the cross-reference does not lead, which makes
// it rebuild the cross-reference by scanning the file) it mends while
// counting. The pages are drawn as gs's own runpdf draws them (pdfgetpage
// and pdfshowpage for 1 to pdfpagecount; a portfolio, whose PDFInfo has
// /Collection, as its embedded documents, which gs has copied to scratch
// files by then, one after another), each 100 pages inside a save and
// restore: runpdf keeps what each page left in memory to the end, about
// 10 KB a page on Ghostscript 10.0 and 10.05 (100 MB for 10,000 pages),
// which a document of many pages would take for its count; a restore
// after every page costs 10.05 half as much time again. The page device's EndPage, which gs
// runs for every page it has drawn, prints the pages drawn so far (in
// global memory, which the restores leave alone), so that a count stopped
// at a ceiling or by an error still tells them; once gs has drawn the
// document it prints that count as the whole. gs is never stopped on a
// bound of the pages it will draw: a page drawn may make it mend the file.
// Running out of memory prints VMerror, or the system's "Cannot allocate
// memory" where a page could not be drawn.
namespace {
constexpr const char* drawn_pages_program =
    "globaldict /qvdrawn 0 put "
    "<< /EndPage { exch pop 2 ne dup { "
    "globaldict /qvdrawn 2 copy get 1 add put (qvpdf-drawn ) print globaldict /qvdrawn get = flush "
    "} if } bind >> setpagedevice "
    "/qvdraw { runpdfbegin PDFInfo type /dicttype eq { "
    "PDFInfo /Collection known { "
    "PDFInfo /Collection get pdfclose "
    "dup length 1 sub 0 2 3 -1 roll { 1 index exch get (r) file qvdraw } for pop "
    "} { "
    "process_trailer_attrs "
    "/qvlast pdfpagecount def "
    "1 100 qvlast { save exch dup 99 add dup qvlast gt { pop qvlast } if "
    "1 exch { mark exch pdfgetpage dup //null ne { pdfshowpage } if cleartomark } for restore } for "
    "runpdfend "
    "} ifelse "
    "} { pop pop } ifelse } bind def "
    "(/dev/fd/3) (r) file qvdraw "
    "(qvpdf-drawn-all ) print globaldict /qvdrawn get = flush quit";
}  // namespace

const char* const renderer_arguments[] = {
    "gs", "-q", "-dSAFER", "-sDEVICE=nullpage", "-dNOPAUSE", "-dBATCH", "--permit-file-read=/dev/fd/3", "-c",
    drawn_pages_program, nullptr};

std::string renderer_command() {
    std::string command;
    for (const char* const* argument = renderer_arguments; *argument != nullptr; ++argument) {
        const std::string_view text(*argument);
        if (!command.empty()) command += ' ';
        command += text.find(' ') == std::string_view::npos ? std::string(text) : "'" + std::string(text) + "'";
    }
    return command;
}

namespace {

constexpr int document_descriptor = 3;


// The exit status of a process that could not start gs, as a shell gives it;
// also gs's own when it cannot load its library under its memory ceiling.
constexpr int not_started_status = 127;

// How long a guard told to stop may take to stop gs and clear its folder.
constexpr auto stop_grace = std::chrono::seconds(10);

// How long a guard whose gs has ended may take to report it.
constexpr auto report_grace = std::chrono::milliseconds(250);

// What the guard tells the filter once gs has ended.
struct GuardReport {
    int exec_error = 0;   // why gs could not be started; 0 when it was
    int wait_status = 0;  // as waitpid gives it
    ScratchRoom room = ScratchRoom::ceiling;
    std::uint64_t scratch_ceiling = 0;  // what gs's scratch files could take, each and all together
    bool past_deadline = false;  // the guard stopped gs at the count's deadline
};

volatile sig_atomic_t guard_told_to_stop = 0;

// The signals that tell the guard to stop gs and clear its folder.
constexpr int stop_signals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

void note_stop(int) { guard_told_to_stop = 1; }

// In gs's process, just forked from the guard: gs with the document as
// descriptor 3, its standard output on `output` and its standard input on
// `go`, a pipe whose other end the filter closes at once (gs reads no
// terminal and no document there), nothing else open, in its
// scratch folder. Never returns.
[[noreturn]] void run_gs(pid_t guard, int document, int output, int go, int exec_failure, std::uint64_t memory_mib,
                         std::uint32_t seconds, const std::string& scratch, std::uint64_t scratch_file_bytes) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != guard) _exit(not_started_status);
    for (const int signal_number : stop_signals) signal(signal_number, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    // Moved clear of the descriptors they are given below.
    document = moved_above_standard_streams(document, 10);
    output = moved_above_standard_streams(output, 10);
    go = moved_above_standard_streams(go, 10);
    exec_failure = moved_above_standard_streams(exec_failure, 10);
    dup2(go, STDIN_FILENO);
    dup2(output, STDOUT_FILENO);
    dup2(document, document_descriptor);
    dup2(exec_failure, document_descriptor + 1);
    fcntl(document_descriptor + 1, F_SETFD, FD_CLOEXEC);
    if (close_range(document_descriptor + 2, ~0U, 0) != 0) {
        for (int fd = document_descriptor + 2; fd < 1024; ++fd) close(fd);
    }
    const bool has_scratch = !scratch.empty() && chdir(scratch.c_str()) == 0;
    limit_resource(RLIMIT_DATA, memory_mib << 20);
    limit_resource(RLIMIT_FSIZE, has_scratch ? scratch_file_bytes : 0);
    limit_resource(RLIMIT_CORE, 0);
    limit_cpu_time(seconds);
    // SIGXFSZ keeps its default: a scratch copy cut short at the ceiling
    // would be counted as a shorter document; gs dies instead.
    // GS_OPTIONS and the like are not the renderer's business here; its
    // scratch files go to its own folder.
    const std::string tmpdir = "TMPDIR=" + scratch;
    char* const environment[] = {const_cast<char*>(tmpdir.c_str()), nullptr};
    char* const no_environment[] = {nullptr};
    execvpe(renderer_arguments[0], const_cast<char* const*>(renderer_arguments),
            has_scratch ? environment : no_environment);
    const int error = errno;
    if (write(document_descriptor + 1, &error, sizeof error) < 0) _exit(not_started_status);
    _exit(not_started_status);
}

// Removes the scratch folder and what gs left in it (its own files only:
// it makes no folders).
void remove_scratch(const std::string& scratch) {
    if (scratch.empty()) return;
    if (DIR* folder = opendir(scratch.c_str())) {
        while (const dirent* entry = readdir(folder)) {
            const std::string_view name(entry->d_name);
            if (name != "." && name != "..") unlinkat(dirfd(folder), entry->d_name, 0);
        }
        closedir(folder);
    }
    rmdir(scratch.c_str());
}

// The bytes the files in the scratch folder take together.
std::uint64_t scratch_bytes(const std::string& scratch) {
    std::uint64_t bytes = 0;
    if (DIR* folder = opendir(scratch.c_str())) {
        while (const dirent* entry = readdir(folder)) {
            struct stat status {};
            if (fstatat(dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode)) {
                bytes += static_cast<std::uint64_t>(status.st_blocks) * 512;
            }
        }
        closedir(folder);
    }
    return bytes;
}

// A descriptor that turns readable when process `pid` ends; -1 where the
// kernel has none (before Linux 5.3).
int process_descriptor(pid_t pid) {
    const long fd = syscall(SYS_pidfd_open, pid, 0);
    return fd >= 0 ? static_cast<int>(fd) : -1;
}

// Waits for gs to end: on its process descriptor, so that the guard hears
// of its end at once. It is stopped when the guard is told to stop, at the
// count's deadline (whether or not the filter reads its output then: the
// filter may be busy sending to a slow printer), and when its scratch files
// together pass the ceiling that each has alone (a portfolio of many
// embedded documents), which is looked at while it runs; it then ends as
// by that ceiling.
void wait_for_gs(pid_t gs, const std::string& scratch, std::uint64_t scratch_ceiling, CountClock::time_point deadline,
                 GuardReport& told) {
    int& wait_status = told.wait_status;
    constexpr int look_at_scratch_ms = 50;
    const int ended_fd = process_descriptor(gs);
    bool over_ceiling = false;
    for (;;) {
        const pid_t ended = waitpid(gs, &wait_status, WNOHANG);
        if (ended == gs || (ended < 0 && errno != EINTR)) break;
        if (guard_told_to_stop) kill(gs, SIGKILL);
        if (!told.past_deadline && CountClock::now() >= deadline) {
            told.past_deadline = true;
            kill(gs, SIGKILL);
        }
        if (!over_ceiling && !scratch.empty() && scratch_bytes(scratch) > scratch_ceiling) {
            over_ceiling = true;
            kill(gs, SIGKILL);
        }
        if (ended_fd >= 0) {
            pollfd end{ended_fd, POLLIN, 0};
            poll(&end, 1, look_at_scratch_ms);  // SIGTERM cuts it short
        } else {
            usleep(look_at_scratch_ms * 1000);
        }
    }
    if (ended_fd >= 0) close(ended_fd);
    if (over_ceiling) wait_status = SIGXFSZ;  // as waitpid gives a death by that signal
}

constexpr std::string_view scratch_prefix = "qvpdf-count-";

// What gs's scratch files may take: the ceiling, or less where the scratch
// folder's file system has less room. A copy cut short by a full file
// system would read as a shorter document; one cut at the ceiling ends gs
// (SIGXFSZ), so the ceiling stays below the room there is. A file system
// with few files left gets no scratch files at all: a copy gs could not
// make would not be counted, while a write past a ceiling of 0 ends gs.
struct ScratchPlan {
    ScratchRoom room;
    std::uint64_t ceiling;
};

ScratchPlan scratch_plan(const std::string& scratch, std::uint64_t ceiling) {
    constexpr std::uint64_t kept_free = std::uint64_t{1} << 20;
    constexpr std::uint64_t files_needed = 256;
    struct statvfs room {};
    if (scratch.empty() || statvfs(scratch.c_str(), &room) != 0) return {ScratchRoom::none, 0};
    if (room.f_files > 0 && room.f_favail < files_needed) return {ScratchRoom::none, 0};
    const std::uint64_t free = static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize;
    if (free >= ceiling + kept_free) return {ScratchRoom::ceiling, ceiling};
    return {ScratchRoom::file_system, free > kept_free ? free - kept_free : 0};
}

// Removes the scratch folders under `parent` whose guard has gone without
// removing them (its whole process group killed at once): the folder's name
// holds the guard's process id. Only this user's folders are looked at.
void sweep_stale_scratch(const std::string& parent) {
    DIR* folder = opendir(parent.c_str());
    if (folder == nullptr) return;
    while (const dirent* entry = readdir(folder)) {
        const std::string_view name(entry->d_name);
        if (name.substr(0, scratch_prefix.size()) != scratch_prefix) continue;
        long long pid = 0;
        const char* const digits = entry->d_name + scratch_prefix.size();
        const auto [end, error] = std::from_chars(digits, entry->d_name + name.size(), pid);
        if (error != std::errc() || *end != '-' || pid <= 0 || pid > INT32_MAX) continue;
        struct stat status {};
        if (fstatat(dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode) ||
            status.st_uid != geteuid()) {
            continue;
        }
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        remove_scratch(parent + "/" + std::string(name));
    }
    closedir(folder);
}

// The guard: a child of the filter that runs gs as its own child, waits
// for it and removes its scratch folder. When the filter ends, however it
// ends, the guard is told to stop (SIGTERM), stops gs and removes the
// folder still. Never returns.
[[noreturn]] void run_guard(pid_t filter, int document, int output, int go, int report, std::uint64_t memory_mib,
                            CountClock::time_point deadline, const std::string& scratch_parent,
                            std::uint64_t scratch_file_bytes) {
    const std::uint32_t seconds = whole_seconds_left(deadline, CountClock::now());
    struct sigaction stop {};
    stop.sa_handler = note_stop;  // no SA_RESTART: waitpid returns
    sigemptyset(&stop.sa_mask);
    become_counting_child(filter, SIGTERM);
    // Whatever ends the filter's process group ends gs and leaves the
    // folder to be cleared: a cancel (SIGTERM), a terminal's SIGINT or
    // SIGHUP. A report to a filter that is gone fails (SIGPIPE ignored)
    // rather than end the guard before the folder goes.
    for (const int signal_number : stop_signals) sigaction(signal_number, &stop, nullptr);
    signal(SIGPIPE, SIG_IGN);
    sweep_stale_scratch(scratch_parent);
    std::string scratch = scratch_parent + "/" + std::string(scratch_prefix) + std::to_string(getpid()) + "-XXXXXX";
    if (mkdtemp(scratch.data()) == nullptr) scratch.clear();
    GuardReport told;
    const ScratchPlan plan = scratch_plan(scratch, scratch_file_bytes);
    told.room = plan.room;
    told.scratch_ceiling = plan.ceiling;
    if (plan.room == ScratchRoom::none) {
        remove_scratch(scratch);
        scratch.clear();
    }
    int exec_failure[2];
    if (guard_told_to_stop || pipe2(exec_failure, O_CLOEXEC) != 0) {
        remove_scratch(scratch);
        told.exec_error = EAGAIN;
        _exit(write(report, &told, sizeof told) == sizeof told ? 0 : 1);
    }
    const pid_t guard = getpid();
    const pid_t gs = fork_child(
        [&]() -> int { run_gs(guard, document, output, go, exec_failure[1], memory_mib, seconds, scratch, plan.ceiling); });
    close(output);
    close(go);
    close(exec_failure[1]);
    if (gs < 0) {
        told.exec_error = EAGAIN;
    } else {
        int error = 0;
        ssize_t got;
        while ((got = read(exec_failure[0], &error, sizeof error)) < 0 && errno == EINTR && !guard_told_to_stop) {
        }
        if (got == sizeof error) told.exec_error = error;
        if (guard_told_to_stop) kill(gs, SIGKILL);
        wait_for_gs(gs, scratch, plan.ceiling, deadline, told);
    }
    // The filter has its count as soon as gs has ended; the folder goes
    // while it reports it.
    const bool reported = write(report, &told, sizeof told) == sizeof told;
    remove_scratch(scratch);
    _exit(reported ? 0 : 1);
}

// What gs prints: "qvpdf-drawn N" after each page it draws, N the pages
// drawn so far, and "qvpdf-drawn-all N" once it has drawn the document;
// between them, messages of its own about what it mends.
class RendererOutput {
public:
    void add(std::string_view bytes) {
        for (const char c : bytes) {
            if (c != '\n') {
                line_ += c;
                // The count ends its line; a long message line keeps its tail.
                if (line_.size() > 2 * line_kept) line_.erase(0, line_.size() - line_kept);
                continue;
            }
            take_line();
        }
    }
    // The most pages it told it had drawn, -1 until it told any; a message
    // of its own that looks like a count can only raise it.
    std::int64_t drawn() const { return drawn_; }
    bool ran_out_of_memory() const { return ran_out_of_memory_; }
    // The pages of the whole document, once it has drawn it; else -1.
    std::int64_t whole() {
        if (!line_.empty()) take_line();
        return whole_ >= 0 ? std::max(whole_, drawn_) : -1;
    }

private:
    static constexpr std::size_t line_kept = 256;
    static std::int64_t number_in(std::string_view text) {
        while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
        if (text.empty() || text.size() > 15 || text.find_first_not_of("0123456789") != std::string_view::npos) {
            return -1;
        }
        return std::min<std::int64_t>(std::stoll(std::string(text)), counted_pages_max);
    }
    // The number after the last `marker` on `line`, when it ends the line.
    static std::int64_t told(std::string_view line, std::string_view marker) {
        const std::size_t at = line.rfind(marker);
        return at == std::string_view::npos ? -1 : number_in(line.substr(at + marker.size()));
    }
    void take_line() {
        const std::string_view line(line_);
        if (line.find("/VMerror") != std::string_view::npos ||
            line.find("Last OS error: Cannot allocate memory") != std::string_view::npos) {
            ran_out_of_memory_ = true;
        }
        if (const std::int64_t all = told(line, "qvpdf-drawn-all "); all >= 0) {
            whole_ = all;
        } else if (const std::int64_t drawn = told(line, "qvpdf-drawn "); drawn >= 0) {
            drawn_ = std::max(drawn_, drawn);
        }
        line_.clear();
    }
    std::string line_;
    std::int64_t drawn_ = -1;
    std::int64_t whole_ = -1;
    bool ran_out_of_memory_ = false;
};

enum class Read { ended, timed_out };

// Reads what gs prints until it closes its output or `deadline`.
Read read_output(int fd, RendererOutput& output, CountClock::time_point deadline) {
    char buffer[4096];
    for (;;) {
        if (wait_readable(fd, deadline) != Readiness::readable) return Read::timed_out;
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return Read::ended;
        output.add(std::string_view(buffer, static_cast<std::size_t>(got)));
    }
}

}  // namespace

RendererReading::RendererReading(int fd, std::uint64_t memory_mib, CountClock::time_point deadline,
                                 const std::string& scratch_parent, std::uint64_t scratch_file_bytes)
    : memory_mib_(memory_mib), deadline_(deadline) {
    int output[2];
    int report[2];
    int go[2];
    if (pipe2(output, O_CLOEXEC) != 0) return;
    if (pipe2(report, O_CLOEXEC) != 0) {
        close(output[0]);
        close(output[1]);
        return;
    }
    if (pipe2(go, O_CLOEXEC) != 0) {
        for (const int end : {output[0], output[1], report[0], report[1]}) close(end);
        return;
    }
    const pid_t filter = getpid();
    const pid_t child = fork_child([&]() -> int {
        close(output[0]);
        close(report[0]);
        close(go[1]);
        const int document = moved_above_standard_streams(fd);
        const int output_end = moved_above_standard_streams(output[1]);
        const int go_end = moved_above_standard_streams(go[0]);
        const int report_end = moved_above_standard_streams(report[1]);
        run_guard(filter, document, output_end, go_end, report_end, memory_mib, deadline, scratch_parent,
                  scratch_file_bytes);
    });
    close(output[1]);
    close(report[1]);
    close(go[0]);
    if (child < 0) {
        close(output[0]);
        close(report[0]);
        close(go[1]);
        return;
    }
    guard_ = child;
    output_ = output[0];
    report_ = report[0];
    close(go[1]);
}

RendererReading::~RendererReading() { stop(); }

void RendererReading::tell_to_stop() {
    if (guard_ <= 0 || reported_ || told_to_stop_) return;
    kill(guard_, SIGTERM);
    told_to_stop_ = true;
}

void RendererReading::stop() {
    if (guard_ > 0) {
        // A guard that has reported is clearing the folder and ends by
        // itself; one that has not is told to stop gs and clear it.
        if (!reported_) {
            tell_to_stop();
            GuardReport told;
            if (read_exactly(report_, &told, sizeof told, CountClock::now() + stop_grace) != Readiness::readable) {
                kill(guard_, SIGKILL);
            }
        }
        reap(guard_);
        guard_ = -1;
    }
    if (output_ >= 0) close(output_);
    if (report_ >= 0) close(report_);
    output_ = report_ = -1;
}

namespace {

// How gs ended without a count, from its status and what it printed.
RendererOutcome unfinished_outcome(int status, const RendererOutput& output) {
    if (status == not_started_status) return RendererOutcome::not_started;  // it could not load its library
    if (status == -SIGXFSZ) return RendererOutcome::scratch_ceiling;
    if (status == -SIGXCPU) return RendererOutcome::time_ceiling;
    if (output.ran_out_of_memory()) return RendererOutcome::memory_ceiling;
    return RendererOutcome::failed;
}

}  // namespace

RendererCount RendererReading::result() {
    RendererCount counted{RendererOutcome::failed, 0, 0};
    if (guard_ < 0) return counted;
    RendererOutput output;
    const Read read = read_output(output_, output, deadline_);
    GuardReport told;
    // gs has ended once its output has: the guard reports at once, also
    // where that was just before the deadline.
    const auto report_by = std::max(deadline_, CountClock::now() + report_grace);
    const Readiness reported =
        read == Read::timed_out ? Readiness::timed_out : read_exactly(report_, &told, sizeof told, report_by);
    if (reported != Readiness::readable) {
        stop();
        // What it had drawn when it was stopped: fewer than it draws. A
        // guard that ended without a word was killed.
        RendererCount stopped{RendererOutcome::time_ceiling, std::max<std::int64_t>(output.drawn(), 0), -SIGKILL};
        if (reported != Readiness::timed_out) stopped.outcome = RendererOutcome::failed;
        return stopped;
    }
    // The guard reaps gs and clears its folder after it reports; it is
    // waited for when this reading goes, after the count is told.
    reported_ = true;
    if (told.exec_error != 0) {
        const bool missing = told.exec_error == ENOENT || told.exec_error == EACCES || told.exec_error == ENOTDIR;
        counted.outcome = missing ? RendererOutcome::not_installed : RendererOutcome::not_started;
        counted.status = not_started_status;
        return counted;
    }
    const int status = told.wait_status;
    counted.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    const std::int64_t drawn = std::max<std::int64_t>(output.drawn(), 0);
    if (told.past_deadline) return {RendererOutcome::time_ceiling, drawn, counted.status};
    const std::int64_t whole = output.whole();
    if (counted.status == 0 && whole >= 0) {
        // A document it draws no page of is one it cannot draw.
        counted.outcome = whole > 0 ? RendererOutcome::counted : RendererOutcome::no_pages;
        counted.pages = whole;
        return counted;
    }
    counted.outcome = unfinished_outcome(counted.status, output);
    counted.pages = drawn;
    counted.scratch_room = told.room;
    counted.scratch_mib = told.scratch_ceiling >> 20;
    return counted;
}
