/*
 * Forks processes that take shares of a budget through a lock file, and reads that file's state
 * for the tests. Each child reports over a pipe and then pauses, because its locks last only as
 * long as it does; killing and reaping it gives the share back. A holder either blocks its
 * constructor until the share is taken or leaves the pipe open to be polled later.
 */
#include "budget_holder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <fstream>
#include <stdexcept>

#include "budget/budget_share.h"

namespace {

// Runs `work` in a child that reports one number back; returns the child's
// pid, with the number read once the child has sent it.
template <typename Work>
pid_t run_in_child(Work work, std::uint64_t& reported) {
    int channel[2];
    if (pipe(channel) != 0) throw std::runtime_error("pipe");
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork");
    if (child == 0) {
        close(channel[0]);
        const std::uint64_t number = work();
        if (write(channel[1], &number, sizeof number) != sizeof number) _exit(1);
        // The child stays here until it is killed, so its locks remain and it never returns into
        // the test's code.
        for (;;) pause();
    }
    // With the parent's write end closed, a child that dies early makes the read below return end
    // of file instead of blocking for ever.
    close(channel[1]);
    const bool read_whole = read(channel[0], &reported, sizeof reported) == sizeof reported;
    close(channel[0]);
    if (!read_whole) throw std::runtime_error("the child did not report");
    return child;
}

void end_child(pid_t child) {
    kill(child, SIGKILL);
    int status = 0;
    // Reaping waits for the child's end and leaves no zombie.
    waitpid(child, &status, 0);
}

}  // namespace

BudgetHolder::BudgetHolder(const std::string& path, std::uint64_t mib, std::uint64_t budget_mib, Wait wait) {
    const auto take = [&]() -> std::uint64_t {
        // The descriptor stays open on success, since closing it would drop the process's POSIX
        // locks on the file.
        const int file = open(path.c_str(), O_RDWR | O_CREAT, 0600);
        return file >= 0 && take_budget_share(file, mib, budget_mib) ? 1 : 0;
    };
    if (wait == Wait::until_held) {
        std::uint64_t taken = 0;
        pid_ = run_in_child(take, taken);
        if (taken != 1) throw std::runtime_error("the share was not taken");
        held_ = true;
        return;
    }
    int channel[2];
    if (pipe(channel) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        close(channel[0]);
        const char taken = take() == 1 ? 'H' : 'R';
        if (write(channel[1], &taken, 1) != 1) _exit(1);
        for (;;) pause();
    }
    close(channel[1]);
    report_ = channel[0];
}

bool BudgetHolder::holds(int seconds) {
    if (held_ || report_ < 0) return held_;
    struct pollfd ready {report_, POLLIN, 0};
    // A timeout or a poll error counts as not held yet; a later call can still find the report.
    if (poll(&ready, 1, seconds * 1000) != 1) return false;
    char taken = 0;
    held_ = read(report_, &taken, 1) == 1 && taken == 'H';
    return held_;
}

BudgetHolder::~BudgetHolder() { kill_9(); }

void BudgetHolder::kill_9() {
    // The guard makes a second call harmless, as when the destructor follows an explicit kill, and
    // keeps -1, which addresses many processes, away from kill.
    if (pid_ > 0) end_child(pid_);
    pid_ = -1;
    if (report_ >= 0) close(report_);
    report_ = -1;
}

std::uint64_t free_budget_now(const std::string& path, std::uint64_t budget_mib) {
    std::uint64_t free = 0;
    // A separate process has to ask, because POSIX locks never conflict with those of their own
    // process.
    const pid_t child = run_in_child(
        [&]() -> std::uint64_t {
            const int file = open(path.c_str(), O_RDWR | O_CREAT, 0600);
            return file >= 0 ? free_budget_mib(file, budget_mib) : 0;
        },
        free);
    end_child(child);
    return free;
}

std::uint64_t tickets_drawn(const std::string& path) {
    std::uint64_t counter = 0;
    std::ifstream file(path, std::ios::binary);
    file.read(reinterpret_cast<char*>(&counter), sizeof counter);
    // A missing file or one shorter than 8 bytes counts as 0 tickets.
    return file.gcount() == sizeof counter ? counter : 0;
}

bool someone_waits_for(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return false;
    // A waiting request reads "N: -> POSIX ADVISORY WRITE PID MAJOR:MINOR:INODE START END".
    const std::string inode = ":" + std::to_string(status.st_ino) + " ";
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
    }
    return false;
}
