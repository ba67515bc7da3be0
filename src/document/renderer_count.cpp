#include "document/renderer_count.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>

#include "document/counting_child.h"

namespace {

// renderer_command, as gs's arguments.
constexpr int document_descriptor = 3;
const char* const renderer_arguments[] = {
    "gs", "-q", "-dSAFER", "-dNODISPLAY", "-dNOPAUSE", "-dBATCH", "--permit-file-read=/dev/fd/3", "-c",
    "(/dev/fd/3) (r) file runpdfbegin pdfpagecount = quit", nullptr};

// The exit status of a renderer process that could not start gs, as a
// shell gives it.
constexpr int not_started_status = 127;

// What the renderer may print is read up to its last line, the count.
constexpr std::size_t output_kept = 256;

using Clock = std::chrono::steady_clock;

void limit(int resource, rlim_t value) {
    const struct rlimit ceiling {value, value};
    setrlimit(resource, &ceiling);
}

// In the renderer's process, just forked from `filter`: gs with the document
// as descriptor 3 and its standard output on `output`, nothing else open.
// Writing a file fails (RLIMIT_FSIZE 0, no core either), so no copy of the
// document is made anywhere. When gs cannot be started, the reason goes to
// `exec_failure`, which closes with a successful start. Never returns.
[[noreturn]] void run_renderer(pid_t filter, int document, int output, int exec_failure,
                               const CountLimits& limits, const BudgetShare& share) {
    // Both moved clear of the descriptors they are given below.
    document = moved_above_standard_streams(document, 10);
    output = moved_above_standard_streams(output, 10);
    exec_failure = moved_above_standard_streams(exec_failure, 10);
    const int lock_file = share.lock_file >= 0 ? moved_above_standard_streams(share.lock_file, 10) : -1;
    become_counting_child(filter, limits);
    dup2(output, STDOUT_FILENO);
    dup2(document, document_descriptor);
    dup2(exec_failure, document_descriptor + 1);
    fcntl(document_descriptor + 1, F_SETFD, FD_CLOEXEC);
    // The budget's lock file stays open across exec (dup2 clears
    // close-on-exec): closing any descriptor of it would give the share
    // back, so the share is taken only once the others are closed.
    const int budget_descriptor = document_descriptor + 2;
    if (lock_file >= 0) dup2(lock_file, budget_descriptor);
    const int first_closed = lock_file >= 0 ? budget_descriptor + 1 : budget_descriptor;
    if (close_range(first_closed, ~0U, 0) != 0) {
        for (int fd = first_closed; fd < 1024; ++fd) close(fd);
    }
    if (lock_file >= 0) {
        std::atomic<bool> waiting{false};
        take_budget_share(budget_descriptor, share.mib, share.budget_mib, waiting);
    }
    limit(RLIMIT_DATA, static_cast<rlim_t>(limits.memory_mib) << 20);
    limit(RLIMIT_FSIZE, 0);
    limit(RLIMIT_CORE, 0);
    signal(SIGXFSZ, SIG_IGN);
    // GS_OPTIONS and the like are not the renderer's business here.
    char* const no_environment[] = {nullptr};
    execvpe(renderer_arguments[0], const_cast<char* const*>(renderer_arguments), no_environment);
    const int error = errno;
    if (write(document_descriptor + 1, &error, sizeof error) < 0) _exit(not_started_status);
    _exit(not_started_status);
}

// The renderer's process, stopped and reaped on every way out.
class RendererProcess {
public:
    RendererProcess(pid_t pid, int output) : pid_(pid), output_(output) {}
    RendererProcess(const RendererProcess&) = delete;
    RendererProcess& operator=(const RendererProcess&) = delete;
    ~RendererProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            int status = 0;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        close(output_);
    }

    // Reads what it prints until it closes its output; false at `deadline`.
    bool read_output(std::string& kept, Clock::time_point deadline) {
        char buffer[4096];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            struct pollfd ready {output_, POLLIN, 0};
            const int polled = poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
            if (polled <= 0) continue;
            const ssize_t got = read(output_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return true;
            kept.append(buffer, static_cast<std::size_t>(got));
            if (kept.size() > output_kept) kept.erase(0, kept.size() - output_kept);
        }
    }

    // Waits for it to end, at most until `deadline`; false then.
    bool wait(int& status, Clock::time_point deadline) {
        for (;;) {
            const pid_t ended = waitpid(pid_, &status, WNOHANG);
            if (ended == pid_) {
                pid_ = -1;
                return true;
            }
            if (ended < 0 && errno != EINTR) return false;
            if (Clock::now() >= deadline) return false;
            usleep(2000);
        }
    }

private:
    pid_t pid_;
    int output_;
};

// The count on the last line of `output`: digits alone, at least 1.
std::int64_t count_in(std::string_view output) {
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r' || output.back() == ' ')) {
        output.remove_suffix(1);
    }
    const std::size_t line = output.find_last_of('\n');
    if (line != std::string_view::npos) output.remove_prefix(line + 1);
    if (output.empty() || output.size() > 15 || output.find_first_not_of("0123456789") != std::string_view::npos) {
        return 0;
    }
    return std::min<std::int64_t>(std::stoll(std::string(output)), counted_pages_max);
}

enum class Start { started, not_started, timed_out };

// Whether the process behind `exec_failure` started its program: it closes
// the pipe then, or writes why it could not. Before it starts it may wait
// for its share of the count budget, so the wait ends at `deadline`.
Start started(int exec_failure, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return Start::timed_out;
        struct pollfd ready {exec_failure, POLLIN, 0};
        const int polled = poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
        if (polled <= 0) continue;
        int error = 0;
        const ssize_t got = read(exec_failure, &error, sizeof error);
        if (got < 0 && errno == EINTR) continue;
        return got == 0 ? Start::started : Start::not_started;
    }
}

}  // namespace

RendererCount count_with_renderer(int fd, const CountLimits& limits, const BudgetShare& share) {
    RendererCount counted{RendererOutcome::failed, 0, 0};
    int output[2];
    int exec_failure[2];
    if (pipe2(output, O_CLOEXEC) != 0) return counted;
    if (pipe2(exec_failure, O_CLOEXEC) != 0) {
        close(output[0]);
        close(output[1]);
        return counted;
    }
    const pid_t filter = getpid();
    const pid_t child = fork();
    if (child == 0) run_renderer(filter, fd, output[1], exec_failure[1], limits, share);
    close(output[1]);
    close(exec_failure[1]);
    if (child < 0) {
        close(output[0]);
        close(exec_failure[0]);
        return counted;
    }
    RendererProcess renderer(child, output[0]);
    const auto deadline = Clock::now() + std::chrono::seconds(limits.seconds);
    const Start start = started(exec_failure[0], deadline);
    close(exec_failure[0]);
    if (start == Start::not_started) {
        counted.outcome = RendererOutcome::not_installed;
        counted.status = not_started_status;
        return counted;
    }
    std::string printed;
    int status = 0;
    if (start == Start::timed_out || !renderer.read_output(printed, deadline) || !renderer.wait(status, deadline)) {
        counted.outcome = RendererOutcome::time_ceiling;
        counted.status = -SIGKILL;
        return counted;
    }
    counted.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    if (counted.status == 0 && (counted.pages = count_in(printed)) >= 1) {
        counted.outcome = RendererOutcome::counted;
    } else {
        counted.pages = 0;
    }
    return counted;
}
