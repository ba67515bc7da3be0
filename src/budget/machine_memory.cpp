#include "budget/machine_memory.h"

#include <unistd.h>

#include <fstream>
#include <string>

namespace {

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
