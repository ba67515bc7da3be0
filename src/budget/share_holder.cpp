#include "budget/share_holder.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "budget/budget_share.h"
#include "budget/counting_child.h"

namespace {

// What the holder tells the filter, one byte each.
constexpr char wait_begins_byte = 'W';
constexpr char held_byte = 'H';
constexpr char refused_byte = 'R';

void tell(int channel, char what) {
    while (write(channel, &what, 1) < 0 && errno == EINTR) {
    }
}

void tell_wait_begins(void* channel) { tell(*static_cast<int*>(channel), wait_begins_byte); }

}  // namespace

ShareHolder::ShareHolder(int lock_file, std::uint64_t mib, std::uint64_t budget_mib) : mib_(mib) {
    int channel[2];
    if (pipe(channel) != 0) {
        state_ = ShareState::refused;
        return;
    }
    const pid_t filter = getpid();
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        int report = moved_above_standard_streams(channel[1]);
        become_counting_child(filter);
        const bool taken = take_budget_share(lock_file, mib, budget_mib, tell_wait_begins, &report);
        tell(report, taken ? held_byte : refused_byte);
        // Held until the filter lets go of it, or ends.
        for (;;) pause();
    }
    close(channel[1]);
    if (child < 0) {
        close(channel[0]);
        state_ = ShareState::refused;
        return;
    }
    pid_ = child;
    channel_ = channel[0];
}

ShareHolder::~ShareHolder() {
    if (channel_ >= 0) close(channel_);
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

ShareState ShareHolder::wait(CountClock::time_point deadline) {
    while (state_ == ShareState::waiting) {
        if (wait_readable(channel_, deadline) != Readiness::readable) return state_;
        char what = 0;
        const ssize_t got = read(channel_, &what, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // The holder died: nobody holds the share, and the count goes on
            // under its own ceiling, as without the budget.
            state_ = ShareState::refused;
        } else if (what == wait_begins_byte) {
            wait_began_ = true;
            return state_;
        } else {
            state_ = what == held_byte ? ShareState::held : ShareState::refused;
        }
    }
    return state_;
}
