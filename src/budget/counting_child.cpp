/*
 * Prepares a forked process for counting: ties its life to its parent, resets inherited signal
 * handling and streams, and bounds its CPU time.
 */
#include "budget/counting_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

void become_counting_child(pid_t filter, int death_signal) {
    prctl(PR_SET_PDEATHSIG, death_signal);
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
    // If a standard stream was closed before, open may have returned its number, which must then
    // stay open.
    if (quiet > STDERR_FILENO) close(quiet);
}

void limit_cpu_time(std::uint32_t seconds) {
    // 60 seconds give a soft limit of 130, which brings SIGXCPU, and a hard one of 135, which
    // kills.
    const rlim_t cpu_seconds = static_cast<rlim_t>(seconds) * 2 + 10;
    const struct rlimit cpu {cpu_seconds, cpu_seconds + 5};
    setrlimit(RLIMIT_CPU, &cpu);
}

int moved_above_standard_streams(int fd, int lowest) {
    if (fd >= lowest) return fd;
    const int moved = fcntl(fd, F_DUPFD, lowest);
    return moved >= 0 ? moved : fd;
}
