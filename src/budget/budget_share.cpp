#include "budget/budget_share.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

// Bytes [begin, end) of the lock file.
struct Bytes {
    off_t begin;
    off_t end;
};

bool lock(int fd, short type, Bytes bytes, int command) {
    struct flock request {};
    request.l_type = type;
    request.l_whence = SEEK_SET;
    request.l_start = bytes.begin;
    request.l_len = bytes.end - bytes.begin;
    return fcntl(fd, command, &request) == 0;
}

// Asks which lock of another process, if any, overlaps the non-empty
// `range` (F_GETLK); `probe` then tells it, or F_UNLCK. False when the file
// refuses.
bool probe_lock(int fd, Bytes range, struct flock& probe) {
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = range.begin;
    probe.l_len = range.end - range.begin;
    return fcntl(fd, F_GETLK, &probe) == 0;
}

// The bytes of [0, end) that no other process holds, in order, and the
// first byte that one holds (-1 when none); false when the file refuses.
bool free_bytes(int fd, off_t end, std::vector<Bytes>& free, off_t& first_held) {
    first_held = -1;
    std::vector<Bytes> unknown{{0, end}};
    while (!unknown.empty()) {
        const Bytes range = unknown.back();
        unknown.pop_back();
        if (range.begin >= range.end) continue;
        struct flock probe {};
        if (!probe_lock(fd, range, probe)) return false;
        if (probe.l_type == F_UNLCK) {
            free.push_back(range);
            continue;
        }
        // One lock that overlaps the range, not necessarily its first:
        // the parts on either side are looked at again, the earlier first.
        const off_t held_begin = std::max(range.begin, probe.l_start);
        const off_t held_end = probe.l_len == 0 ? range.end : std::min(range.end, probe.l_start + probe.l_len);
        if (first_held < 0 || held_begin < first_held) first_held = held_begin;
        unknown.push_back({held_end, range.end});
        unknown.push_back({range.begin, held_begin});
    }
    return true;
}

enum class Taken { all, too_few, lost_race, refused };

// Locks `share` bytes from `free`, all of them or none.
Taken lock_share(int fd, const std::vector<Bytes>& free, off_t share, off_t budget) {
    off_t available = 0;
    for (const Bytes& range : free) available += range.end - range.begin;
    if (available < share) return Taken::too_few;
    off_t left = share;
    for (const Bytes& range : free) {
        if (left == 0) break;
        const off_t take = std::min(left, range.end - range.begin);
        if (!lock(fd, F_WRLCK, {range.begin, range.begin + take}, F_SETLK)) {
            const int error = errno;
            lock(fd, F_UNLCK, {0, budget}, F_SETLK);
            return error == EAGAIN || error == EACCES ? Taken::lost_race : Taken::refused;
        }
        left -= take;
    }
    return Taken::all;
}

// The ticket counter: a number kept in the file's first 8 bytes (the
// budget's locks are on the same bytes, but locks and content are apart),
// changed only under the lock on counter_lock_byte.
constexpr off_t counter_lock_byte = off_t{1} << 40;
// Ticket T is byte ticket_ring_begin + T % ticket_ring_size while its count
// waits. Tickets that are further apart than half the ring are never both
// waiting: far more counts than any server runs at once.
constexpr off_t ticket_ring_begin = off_t{1} << 41;
constexpr std::uint64_t ticket_ring_size = std::uint64_t{1} << 24;

off_t ticket_byte(std::uint64_t ticket) { return ticket_ring_begin + static_cast<off_t>(ticket % ticket_ring_size); }

// Draws the next ticket; false when the file cannot keep the counter.
bool draw_ticket(int fd, std::uint64_t& ticket) {
    const Bytes counter{counter_lock_byte, counter_lock_byte + 1};
    while (!lock(fd, F_WRLCK, counter, F_SETLKW)) {
        if (errno != EINTR) return false;
    }
    std::uint64_t next = 0;
    const ssize_t got = pread(fd, &next, sizeof next, 0);
    const bool kept = got >= 0 && (got == 0 || got == sizeof next);
    ticket = kept && got == sizeof next ? next : 0;
    const std::uint64_t after = ticket + 1;
    const bool written = kept && pwrite(fd, &after, sizeof after, 0) == sizeof after;
    lock(fd, F_UNLCK, counter, F_SETLK);
    return written;
}

// The ticket byte of a count that asked before `ticket` and still waits,
// or -1 when there is none.
off_t earlier_waiter(int fd, std::uint64_t ticket) {
    const std::uint64_t first = ticket - ticket_ring_size / 2;
    const off_t from = ticket_byte(first);
    const off_t to = ticket_byte(ticket);
    std::vector<Bytes> ranges;
    if (from < to) {
        ranges.push_back({from, to});
    } else {
        ranges.push_back({from, ticket_ring_begin + static_cast<off_t>(ticket_ring_size)});
        ranges.push_back({ticket_ring_begin, to});
    }
    for (const Bytes& range : ranges) {
        // An empty range is no probe: a length of 0 would reach to the
        // end of the file, where the later tickets are.
        if (range.begin >= range.end) continue;
        struct flock probe {};
        if (probe_lock(fd, range, probe) && probe.l_type != F_UNLCK) return std::max(range.begin, probe.l_start);
    }
    return -1;
}

void wake_up(int) {}

// Waits until byte `held` is given back, or a quarter of a second, whichever
// comes first: another share may end before that one. Where the kernel
// refuses the wait because its holder waits for this process (two counts
// that grow at once, each not yet seeing the other's ticket), the quarter
// of a second passes all the same, and the later count lets go then.
void wait_for_byte(int fd, off_t held) {
    struct sigaction alarm_action {};
    alarm_action.sa_handler = wake_up;  // no SA_RESTART: the wait ends
    sigemptyset(&alarm_action.sa_mask);
    struct sigaction before {};
    sigaction(SIGALRM, &alarm_action, &before);
    const struct itimerval quarter {{0, 0}, {0, 250'000}};
    setitimer(ITIMER_REAL, &quarter, nullptr);
    if (held < 0) {
        pause();
    } else if (lock(fd, F_WRLCK, {held, held + 1}, F_SETLKW)) {
        lock(fd, F_UNLCK, {held, held + 1}, F_SETLK);
    } else if (errno == EDEADLK) {
        pause();
    }
    const struct itimerval off {};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &before, nullptr);
}

// Holds the ticket's byte while its count waits in line; false when the
// file refuses.
bool stand_in_line(int fd, const HeldShare& held) {
    if (!held.in_line) return true;
    const off_t byte = ticket_byte(held.ticket);
    while (!lock(fd, F_WRLCK, {byte, byte + 1}, F_SETLKW)) {
        if (errno != EINTR) return false;
    }
    return true;
}

// The next in line may go.
void leave_line(int fd, const HeldShare& held) {
    if (held.in_line) lock(fd, F_UNLCK, {ticket_byte(held.ticket), ticket_byte(held.ticket) + 1}, F_SETLK);
}

// Takes `share` bytes of the budget for the count standing in line with
// `held`, in its turn. The bytes it holds already are free to it (a probe
// sees no lock of one's own), and it keeps them while it waits only as the
// first in line: a count behind another lets go of them, so that no two
// counts ever wait for each other's shares.
bool take_in_turn(int fd, HeldShare& held, off_t share, off_t budget, WaitBegins wait_begins, void* context) {
    bool waited = false;
    const auto wait_for = [&](off_t byte) {
        if (!waited && wait_begins != nullptr) wait_begins(context);
        waited = true;
        wait_for_byte(fd, byte);
    };
    const auto let_go = [&] {
        if (held.mib > 0) lock(fd, F_UNLCK, {0, budget}, F_SETLK);
        held.mib = 0;
    };
    for (;;) {
        if (held.in_line) {
            if (const off_t earlier = earlier_waiter(fd, held.ticket); earlier >= 0) {
                let_go();
                wait_for(earlier);
                continue;
            }
        }
        std::vector<Bytes> free;
        off_t first_held = -1;
        if (!free_bytes(fd, budget, free, first_held)) return false;
        const Taken result = lock_share(fd, free, share, budget);
        if (result == Taken::all) {
            held.mib = static_cast<std::uint64_t>(share);
            return true;
        }
        // A failed lock gave back every byte; out of line nobody is first.
        if (result != Taken::too_few || !held.in_line) let_go();
        if (result == Taken::refused) return false;
        wait_for(first_held);
    }
}

}  // namespace

bool take_budget_share(int lock_file, std::uint64_t share_mib, std::uint64_t budget_mib, HeldShare& held,
                       WaitBegins wait_begins, void* context) {
    held = HeldShare{};
    // A file that cannot keep the counter still shares its budget, in no
    // particular order.
    held.in_line = draw_ticket(lock_file, held.ticket);
    if (!stand_in_line(lock_file, held)) return false;
    const bool taken = take_in_turn(lock_file, held, static_cast<off_t>(share_mib), static_cast<off_t>(budget_mib),
                                    wait_begins, context);
    leave_line(lock_file, held);
    return taken;
}

bool take_budget_share(int lock_file, std::uint64_t share_mib, std::uint64_t budget_mib, WaitBegins wait_begins,
                       void* context) {
    HeldShare held;
    return take_budget_share(lock_file, share_mib, budget_mib, held, wait_begins, context);
}

// Every ticket before this one has had its share or ended when this one had
// its own, so taking its byte again puts the count ahead of all that wait
// now; those that came later and had theirs meanwhile fitted beside it.
bool grow_budget_share(int lock_file, HeldShare& held, std::uint64_t share_mib, std::uint64_t budget_mib,
                       WaitBegins wait_begins, void* context) {
    if (!stand_in_line(lock_file, held)) return false;
    const bool taken = take_in_turn(lock_file, held, static_cast<off_t>(share_mib), static_cast<off_t>(budget_mib),
                                    wait_begins, context);
    leave_line(lock_file, held);
    return taken;
}

std::uint64_t free_budget_mib(int lock_file, std::uint64_t budget_mib) {
    std::vector<Bytes> free;
    off_t first_held = -1;
    if (!free_bytes(lock_file, static_cast<off_t>(budget_mib), free, first_held)) return 0;
    std::uint64_t mib = 0;
    for (const Bytes& range : free) mib += static_cast<std::uint64_t>(range.end - range.begin);
    return mib;
}
