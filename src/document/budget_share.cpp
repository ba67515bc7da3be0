#include "document/budget_share.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>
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
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        probe.l_start = range.begin;
        probe.l_len = range.end - range.begin;
        if (fcntl(fd, F_GETLK, &probe) != 0) return false;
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

void wake_up(int) {}

// Waits until byte `held` is given back, or a quarter of a second, whichever
// comes first: another share may end before that one.
void wait_for_byte(int fd, off_t held) {
    struct sigaction alarm_action {};
    alarm_action.sa_handler = wake_up;  // no SA_RESTART: the wait ends
    sigemptyset(&alarm_action.sa_mask);
    struct sigaction before {};
    sigaction(SIGALRM, &alarm_action, &before);
    const struct itimerval quarter {{0, 0}, {0, 250'000}};
    setitimer(ITIMER_REAL, &quarter, nullptr);
    if (held >= 0 && lock(fd, F_WRLCK, {held, held + 1}, F_SETLKW)) lock(fd, F_UNLCK, {held, held + 1}, F_SETLK);
    if (held < 0) pause();
    const struct itimerval off {};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &before, nullptr);
}

// The number in a cgroup's memory.max, or 0 ("max", or no such file).
std::uint64_t cgroup_memory_max(const std::string& cgroup) {
    std::ifstream file("/sys/fs/cgroup" + cgroup + "/memory.max");
    std::uint64_t bytes = 0;
    return file >> bytes ? bytes : 0;
}

}  // namespace

std::uint64_t machine_memory_mib() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    std::uint64_t bytes = pages > 0 && page_size > 0 ? std::uint64_t(pages) * std::uint64_t(page_size) : 0;
    // A service may be held to less, as systemd's MemoryMax does it: its
    // cgroup (v2, the line "0::PATH") or one above it says so.
    std::ifstream cgroups("/proc/self/cgroup");
    std::string line;
    while (std::getline(cgroups, line)) {
        if (line.rfind("0::/", 0) != 0) continue;
        for (std::string cgroup = line.substr(3);;) {
            const std::uint64_t limit = cgroup_memory_max(cgroup == "/" ? "" : cgroup);
            if (limit > 0 && (bytes == 0 || limit < bytes)) bytes = limit;
            if (cgroup == "/") break;
            const std::size_t parent = cgroup.rfind('/');
            cgroup = parent == 0 ? "/" : cgroup.substr(0, parent);
        }
    }
    return bytes >> 20;
}

bool take_budget_share(int lock_file, std::uint64_t share_mib, std::uint64_t budget_mib,
                       std::atomic<bool>& waiting) {
    const auto share = static_cast<off_t>(share_mib);
    const auto budget = static_cast<off_t>(budget_mib);
    for (;;) {
        std::vector<Bytes> free;
        off_t first_held = -1;
        if (!free_bytes(lock_file, budget, free, first_held)) return false;
        const Taken taken = lock_share(lock_file, free, share, budget);
        if (taken == Taken::all) break;
        if (taken == Taken::refused) return false;
        waiting.store(true);
        wait_for_byte(lock_file, first_held);
    }
    waiting.store(false);
    return true;
}

std::uint64_t free_budget_mib(int lock_file, std::uint64_t budget_mib) {
    std::vector<Bytes> free;
    off_t first_held = -1;
    if (!free_bytes(lock_file, static_cast<off_t>(budget_mib), free, first_held)) return 0;
    std::uint64_t mib = 0;
    for (const Bytes& range : free) mib += static_cast<std::uint64_t>(range.end - range.begin);
    return mib;
}
