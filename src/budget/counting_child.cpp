/*
 * Runs a count in a forked child with ceilings on CPU time and data memory, which reports to the
 * filter through a pipe. The child first moves its descriptors clear of the standard streams, then
 * drops the filter's signal setup, limits itself and counts. The filter reads the pipe up to a
 * deadline; stopping closes it, then kills and reaps the child.
 */
#include "budget/counting_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// The data memory the process has now, in bytes (VmData).
std::uint64_t data_memory_in_use() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 0;
    char line[256];
    unsigned long long kib = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "VmData: %llu kB", &kib) == 1) break;
    }
    std::fclose(status);
    return kib * 1024;
}

}  // namespace

void become_counting_child(pid_t filter, int death_signal) {
    prctl(PR_SET_PDEATHSIG, death_signal);
    // A filter that ended before the prctl call sends no death signal, so the parent is checked
    // after it.
    if (getppid() != filter) _exit(1);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (signal_number != SIGKILL && signal_number != SIGSTOP) signal(signal_number, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int quiet = open("/dev/null", O_RDWR);
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        if (quiet >= 0) dup2(quiet, stream);
    }
    if (quiet > STDERR_FILENO) close(quiet);
}

void limit_cpu_time(std::uint32_t seconds) {
    // CPU time, not elapsed time: 180 seconds give a soft limit of 370, where SIGXCPU ends the
    // child, and a hard one of 375.
    const rlim_t cpu_seconds = static_cast<rlim_t>(seconds) * 2 + 10;
    const struct rlimit cpu {cpu_seconds, cpu_seconds + 5};
    setrlimit(RLIMIT_CPU, &cpu);
}

// Memory inherited through the fork counts against RLIMIT_DATA, so it is added: with 50 MiB in
// use, 1024 allowed makes 1074.
void limit_data_memory_beyond_use(std::uint64_t bytes) { limit_resource(RLIMIT_DATA, data_memory_in_use() + bytes); }

void limit_resource(int resource, std::uint64_t value) {
    const struct rlimit ceiling {static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
    setrlimit(resource, &ceiling);
}

int moved_above_standard_streams(int fd, int lowest) {
    if (fd >= lowest) return fd;
    const int moved = fcntl(fd, F_DUPFD, lowest);
    return moved >= 0 ? moved : fd;
}

pid_t fork_child(const std::function<int()>& run) {
    const pid_t child = fork();
    // _exit skips the exit handlers and does not flush stdio buffers copied from the filter, which
    // would otherwise be written twice.
    if (child == 0) _exit(run());
    return child;
}

void reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

void kill_and_reap(pid_t pid, int signal_number) {
    // `pid` must be positive: kill takes -1 as every process it may signal.
    kill(pid, signal_number);
    reap(pid);
}

CountingChild::CountingChild(int document, const Count& count, std::uint64_t memory_mib, std::uint32_t cpu_seconds) {
    int channel[2];
    if (pipe(channel) != 0) return;
    const pid_t filter = getpid();
    pid_ = fork_child([&] {
        // The job stream's reader sees its end when the filter ends, never
        // later because of the count; and nothing the reader (or its
        // crash) might print reaches the job log.
        close(channel[0]);
        const int read_from = moved_above_standard_streams(document);
        const int told = moved_above_standard_streams(channel[1]);
        become_counting_child(filter);
        limit_cpu_time(cpu_seconds);
        limit_data_memory_beyond_use(memory_mib << 20);
        return count(read_from, told);
    });
    // While the filter kept this end open, its reads would never see the end of the pipe after the
    // child's death.
    close(channel[1]);
    if (pid_ < 0) {
        close(channel[0]);
        return;
    }
    channel_ = channel[0];
}

CountingChild::~CountingChild() { stop(); }

Readiness CountingChild::read(void* buffer, std::size_t size, CountClock::time_point deadline) const {
    if (channel_ < 0) return Readiness::failed;
    return read_exactly(channel_, buffer, size, deadline);
}

void CountingChild::stop() {
    if (channel_ >= 0) close(channel_);
    channel_ = -1;
    if (pid_ > 0) kill_and_reap(pid_);
    // Cleared so that a second stop, as from the destructor, cannot signal a reused process
    // number.
    pid_ = -1;
}
