/*
 * Sets up a forked child step by step: tie to the parent, signals, standard streams, CPU limit.
 */
#include "document/counting_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

void become_counting_child(pid_t filter, const CountLimits& limits) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != filter) _exit(1);
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) signal(signal_number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int quiet = open("/dev/null", O_RDWR);
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        if (quiet >= 0) dup2(quiet, stream);
    }
    // A descriptor from 0 to 2 is itself a standard stream by now and has to stay open.
    if (quiet > STDERR_FILENO) close(quiet);
    // A setting of 60 seconds gives a soft limit of 130 and a hard one of 135.
    const rlim_t cpu_seconds = static_cast<rlim_t>(limits.seconds) * 2 + 10;
    const struct rlimit cpu {cpu_seconds, cpu_seconds + 5};
    setrlimit(RLIMIT_CPU, &cpu);
}

int moved_above_standard_streams(int fd, int lowest) {
    if (fd >= lowest) return fd;
    // F_DUPFD leaves the original open as well; when it fails, the caller gets the original back.
    const int moved = fcntl(fd, F_DUPFD, lowest);
    return moved >= 0 ? moved : fd;
}
