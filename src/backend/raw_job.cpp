#include "backend/raw_job.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "backend/job_stream_check.h"
#include "backend/raw_gate.h"
#include "options/secret_options.h"

namespace {

constexpr int backend_failed = 1;
constexpr int backend_cancel = 5;  // the job ends; the queue goes on
constexpr int counter_refused = 3;  // the counter's status for a document not to be sent

constexpr int stop_signals[] = {SIGTERM, SIGINT, SIGHUP};

volatile sig_atomic_t running_child = 0;
volatile sig_atomic_t stop_signal = 0;

void pass_stop_on(int signal_number) {
    stop_signal = signal_number;
    if (running_child > 0) kill(static_cast<pid_t>(running_child), signal_number);
}

sigset_t stop_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : stop_signals) sigaddset(&set, signal_number);
    return set;
}

void catch_stop_signals() {
    struct sigaction action {};
    action.sa_handler = pass_stop_on;
    sigemptyset(&action.sa_mask);
    for (int signal_number : stop_signals) sigaction(signal_number, &action, nullptr);
}

// Ends this process by the stop signal it was sent, as the real backend
// would have ended, so that the scheduler sees a cancelled job.
[[noreturn]] void end_by(int signal_number) {
    signal(signal_number, SIG_DFL);
    const sigset_t set = stop_set();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal_number);
    _exit(backend_failed);
}

// Starts `run` in a child, which gets the stop signals' default actions;
// the child is the one stop signals go to from then on. -1 when no child.
pid_t start_child(const std::function<void()>& run) {
    const sigset_t set = stop_set();
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &set, &previous);
    const pid_t child = fork();
    if (child == 0) {
        for (int signal_number : stop_signals) signal(signal_number, SIG_DFL);
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        run();
        _exit(backend_failed);
    }
    if (child > 0) running_child = child;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (child < 0) std::fprintf(stderr, "ERROR: no process for the raw job: %s\n", std::strerror(errno));
    return child;
}

int wait_for(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    running_child = 0;
    return status;
}

// Reads the counter's answer to its end.
std::string read_all(int fd) {
    std::string text;
    char buffer[64];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > 64) break;
    }
    return text;
}

// The pages the counter charges, or -1 when it refused the job or gave no
// count.
long long counted_pages(const CountedRawJob& job, const std::function<bool()>& become_counter_user) {
    int answer[2];
    if (pipe(answer) != 0) {
        std::fprintf(stderr, "ERROR: no pipe for the raw job's count: %s\n", std::strerror(errno));
        return -1;
    }
    const std::string copies = std::to_string(job.copies);
    const pid_t counter = start_child([&] {
        close(answer[0]);
        if (dup2(job.document_fd, STDIN_FILENO) < 0 || dup2(answer[1], STDOUT_FILENO) < 0 ||
            lseek(STDIN_FILENO, 0, SEEK_SET) != 0 || !become_counter_user()) {
            _exit(backend_failed);
        }
        // Nothing of the scheduler's but the document and the job log: not
        // the printer's back and side channels (3, 4).
        close_range(3, ~0U, 0);
        const char* arguments[] = {job.counter_path.c_str(), job.job_id.c_str(), copies.c_str(), nullptr};
        execv(job.counter_path.c_str(), const_cast<char* const*>(arguments));
        std::fprintf(stderr, "ERROR: the counter %s not started: %s\n", job.counter_path.c_str(), std::strerror(errno));
    });
    close(answer[1]);
    if (counter < 0) {
        close(answer[0]);
        return -1;
    }
    const std::string text = read_all(answer[0]);
    close(answer[0]);
    const int status = wait_for(counter);
    if (stop_signal != 0) end_by(stop_signal);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        char* end = nullptr;
        const long long pages = std::strtoll(text.c_str(), &end, 10);
        if (end != text.c_str() && *end == '\n' && pages >= 0) return pages;
    }
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == counter_refused)) {
        std::fprintf(stderr, "ERROR: job %s: the raw job's count ended without a charge (%s %d); it is not sent\n",
                     job.job_id.c_str(), WIFEXITED(status) ? "exit status" : "signal",
                     WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    }
    return -1;
}

// Writes all of `bytes`; false when the real backend no longer reads.
bool write_all_of(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t wrote = write(fd, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

enum class StreamEnd : std::int32_t {
    whole,         // the data ended between streams
    foreign,       // a byte that is no part of a filter's stream
    cut,           // the data ended inside a stream
    backend_gone,  // the real backend stopped reading
    read_failed,
};

StreamEnd copy_chunks(StreamCheck& check, char* buffer, std::size_t size, std::string& passed, int to) {
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, buffer, size);
        if (got < 0 && errno == EINTR && stop_signal == 0) continue;
        if (got < 0) return StreamEnd::read_failed;
        if (got == 0) return stream_check_complete(check) ? StreamEnd::whole : StreamEnd::cut;
        passed.clear();
        const bool accepted = check_stream_chunk(check, std::string_view(buffer, static_cast<std::size_t>(got)), passed);
        const bool written = write_all_of(to, passed);
        wipe_secret(passed.data(), passed.size());
        if (!written) return StreamEnd::backend_gone;
        if (!accepted) return StreamEnd::foreign;
    }
}

// Copies the job's data from standard input to `to` through the check, a
// chunk at a time, until the data ends, a byte is not the filter's, or the
// real backend stops reading.
StreamEnd copy_checked(int to) {
    StreamCheck check;
    char buffer[65536];
    // Room for a chunk and all a stream holds back, so that a hold key it
    // passes on is never left in storage let go of.
    std::string passed;
    passed.reserve(sizeof buffer + stream_held_capacity);
    const StreamEnd end = copy_chunks(check, buffer, sizeof buffer, passed, to);
    wipe_secret(buffer, sizeof buffer);
    forget_held(check);
    return end;
}

// Reads standard input to its end: the filters that write it then end well.
void drain_input() {
    char buffer[65536];
    ssize_t got;
    while ((got = read(STDIN_FILENO, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR && stop_signal == 0)) {
    }
}

// The server's setting, as the job log names it.
const char* setting_value() {
    const char* value = std::getenv(raw_setting_variable);
    return value != nullptr ? value : "";
}

}  // namespace

int send_checked_stream(const std::string& job_id, const std::function<int()>& become_real_backend) {
    catch_stop_signals();
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "ERROR: no pipe for the job's data: %s\n", std::strerror(errno));
        return backend_failed;
    }
    const pid_t backend = start_child([&] {
        if (dup2(channel[0], STDIN_FILENO) < 0) _exit(backend_failed);
        _exit(become_real_backend());
    });
    close(channel[0]);
    if (backend < 0) {
        close(channel[1]);
        return backend_failed;
    }
    // A real backend that ends early ends the copy, not this process.
    signal(SIGPIPE, SIG_IGN);
    const StreamEnd end = copy_checked(channel[1]);
    close(channel[1]);
    if (end == StreamEnd::foreign && stop_signal == 0) {
        // The setting comes early: the scheduler may cut a long line.
        std::fprintf(stderr, "ERROR: job %s: the job holds data that no filter converted after the streams of the "
                             "filter (%s=%s): a raw document after a filtered one, which the scheduler sends through "
                             "the backend of the first; it is not sent, nor anything after it\n",
                     job_id.c_str(), raw_setting_variable, setting_value());
        drain_input();
    }
    if (end == StreamEnd::cut && stop_signal == 0) {
        std::fprintf(stderr, "ERROR: job %s: the data of the job ended inside a job stream of the filter; its unchecked "
                             "end is not sent (%s=%s)\n", job_id.c_str(), raw_setting_variable, setting_value());
    }
    if (end == StreamEnd::read_failed && stop_signal == 0) {
        std::fprintf(stderr, "ERROR: job %s: reading the job's data failed: %s\n", job_id.c_str(), std::strerror(errno));
    }
    const int status = wait_for(backend);
    if (stop_signal != 0) end_by(stop_signal);
    if (WIFSIGNALED(status)) end_by(WTERMSIG(status));
    if (end == StreamEnd::foreign || end == StreamEnd::cut) return backend_cancel;
    return WIFEXITED(status) ? WEXITSTATUS(status) : backend_failed;
}

int send_counted_raw_job(const CountedRawJob& job, const std::function<bool()>& become_counter_user,
                         const std::function<int()>& become_real_backend) {
    catch_stop_signals();
    const long long pages = counted_pages(job, become_counter_user);
    if (pages < 0) return backend_cancel;
    const pid_t backend = start_child([&] {
        close(job.document_fd);
        _exit(become_real_backend());
    });
    if (backend < 0) return backend_failed;
    if (stop_signal != 0) kill(backend, stop_signal);
    const int status = wait_for(backend);
    // After the real backend's own page lines: the scheduler keeps the
    // larger total, so the job is charged once. Charged from the moment
    // the real backend started, as the filter's charge follows the stream
    // it wrote whatever became of it.
    std::fputs(raw_page_line(pages).c_str(), stderr);
    if (WIFSIGNALED(status)) end_by(WTERMSIG(status));
    if (stop_signal != 0) end_by(stop_signal);
    return WIFEXITED(status) ? WEXITSTATUS(status) : backend_failed;
}
