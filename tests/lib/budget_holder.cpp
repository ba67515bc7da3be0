#include "budget_holder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <stdexcept>

#include "document/budget_share.h"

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
        for (;;) pause();
    }
    close(channel[1]);
    const bool read_whole = read(channel[0], &reported, sizeof reported) == sizeof reported;
    close(channel[0]);
    if (!read_whole) throw std::runtime_error("the child did not report");
    return child;
}

void end_child(pid_t child) {
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
}

}  // namespace

BudgetHolder::BudgetHolder(const std::string& path, std::uint64_t mib, std::uint64_t budget_mib) {
    std::uint64_t taken = 0;
    pid_ = run_in_child(
        [&]() -> std::uint64_t {
            const int file = open(path.c_str(), O_RDWR | O_CREAT, 0600);
            std::atomic<bool> waiting{false};
            return file >= 0 && take_budget_share(file, mib, budget_mib, waiting) ? 1 : 0;
        },
        taken);
    if (taken != 1) throw std::runtime_error("the share was not taken");
}

BudgetHolder::~BudgetHolder() { kill_9(); }

void BudgetHolder::kill_9() {
    if (pid_ > 0) end_child(pid_);
    pid_ = -1;
}

std::uint64_t free_budget_now(const std::string& path, std::uint64_t budget_mib) {
    std::uint64_t free = 0;
    const pid_t child = run_in_child(
        [&]() -> std::uint64_t {
            const int file = open(path.c_str(), O_RDWR | O_CREAT, 0600);
            return file >= 0 ? free_budget_mib(file, budget_mib) : 0;
        },
        free);
    end_child(child);
    return free;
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
