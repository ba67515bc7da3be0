#include "budget/share_holder.h"

#include <fcntl.h>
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

// The next size the filter asks the share to grow to; false once the filter
// asks no more.
bool next_request(int requests, std::uint64_t& mib) {
    auto* into = reinterpret_cast<char*>(&mib);
    std::size_t got = 0;
    while (got < sizeof mib) {
        const ssize_t part = read(requests, into + got, sizeof mib - got);
        if (part < 0 && errno == EINTR) continue;
        if (part <= 0) return false;
        got += static_cast<std::size_t>(part);
    }
    return true;
}

// The holder's life: takes the share, then grows it whenever the filter
// asks, telling the filter each time whether it waits and whether it holds.
[[noreturn]] void hold_share(int lock_file, std::uint64_t mib, std::uint64_t budget_mib, int report, int requests) {
    HeldShare held;
    bool taken = take_budget_share(lock_file, mib, budget_mib, held, tell_wait_begins, &report);
    tell(report, taken ? held_byte : refused_byte);
    for (std::uint64_t more = 0; taken && next_request(requests, more);) {
        taken = grow_budget_share(lock_file, held, more, budget_mib, tell_wait_begins, &report);
        tell(report, taken ? held_byte : refused_byte);
    }
    // Held until the filter lets go of it, or ends.
    for (;;) pause();
}

}  // namespace

ShareHolder::ShareHolder(int lock_file, std::uint64_t mib, std::uint64_t budget_mib) : mib_(mib) {
    int channel[2];
    int requests[2];
    if (pipe(channel) != 0) {
        state_ = ShareState::refused;
        return;
    }
    if (pipe2(requests, O_CLOEXEC) != 0) {
        close(channel[0]);
        close(channel[1]);
        state_ = ShareState::refused;
        return;
    }
    const pid_t filter = getpid();
    const pid_t child = fork_child([&]() -> int {
        close(channel[0]);
        close(requests[1]);
        const int report = moved_above_standard_streams(channel[1]);
        const int asks = moved_above_standard_streams(requests[0]);
        become_counting_child(filter);
        hold_share(lock_file, mib, budget_mib, report, asks);
    });
    close(channel[1]);
    close(requests[0]);
    if (child < 0) {
        close(channel[0]);
        close(requests[1]);
        state_ = ShareState::refused;
        return;
    }
    pid_ = child;
    channel_ = channel[0];
    requests_ = requests[1];
}

ShareHolder::~ShareHolder() {
    if (channel_ >= 0) close(channel_);
    if (requests_ >= 0) close(requests_);
    if (pid_ > 0) kill_and_reap(pid_);
}

bool ShareHolder::grow(std::uint64_t mib) {
    if (state_ != ShareState::held || requests_ < 0) return false;
    ssize_t sent;
    while ((sent = write(requests_, &mib, sizeof mib)) < 0 && errno == EINTR) {
    }
    if (sent != sizeof mib) return false;
    mib_ = mib;
    state_ = ShareState::waiting;
    wait_began_ = false;
    return true;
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
