#include "process/process_setup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "options/secret_options.h"

namespace {

// The signals whose default action the filter and its counting children
// count on: the stop signals end the job, SIGCHLD lets the children be
// waited for (ignored, the kernel reaps them and their counts are lost),
// SIGALRM ends a wait for the count budget, and SIGXCPU stops a counting
// child at its CPU-time limit.
constexpr int relied_on_signals[] = {SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGALRM, SIGXCPU};

bool is_closed(int fd) { return fcntl(fd, F_GETFD) < 0 && errno == EBADF; }

}  // namespace

bool open_standard_descriptors() {
    bool output_open = true;
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (!is_closed(fd)) continue;
        if (fd == STDOUT_FILENO) output_open = false;
        // The lowest free descriptor is `fd` itself: those below it are open.
        const int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
    return output_open;
}

void prepare_signals() {
    // Started by hand, by a script or by another spooler, the filter may
    // inherit any of them ignored or blocked: each gets the action the
    // scheduler gives its filters, and the children inherit that.
    for (const int signal_number : relied_on_signals) signal(signal_number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

void hide_secret_arguments(int argc, char* argv[]) {
    if (argc < 6) return;
    const std::string shown_options = shown_option_text(argv[5]);
    if (shown_options == argv[5]) return;
    // The kernel lays the arguments out one after the other; the process
    // list reads that stretch of memory.
    char* const start = argv[0];
    char* end = start;
    for (int i = 0; i < argc; ++i) {
        if (argv[i] != end) return;
        end += std::strlen(argv[i]) + 1;
    }
    static std::vector<std::string> arguments;
    arguments.assign(argv, argv + argc);
    std::string shown;
    for (int i = 0; i < argc; ++i) {
        argv[i] = arguments[static_cast<std::size_t>(i)].data();
        shown += i == 5 ? shown_options : arguments[static_cast<std::size_t>(i)];
        if (i + 1 < argc) shown += ' ';
    }
    // Once the stretch's last byte is no zero, the kernel shows it up to its
    // first zero byte, as for a program that sets its own title.
    const std::size_t room = static_cast<std::size_t>(end - start);
    const std::size_t length = std::min(shown.size(), room - 2);
    std::memcpy(start, shown.data(), length);
    std::memset(start + length, 0, room - length);
    end[-1] = ' ';
}
