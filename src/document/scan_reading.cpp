#include "document/scan_reading.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <string_view>

#include "budget/counting_child.h"

namespace {

// The data memory the process has now, in bytes (VmData).
std::uint64_t data_memory_in_use() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 0;
    char line[256];
    unsigned long long kib = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "VmData: %llu kB", &kib) == 1) break;
    }
    std::fclose(status);
    return kib * 1024;
}

// The scan may take `bytes` of memory beyond what the process holds when
// it starts; the read-only mapping of the document is not counted.
void limit_memory(std::uint64_t bytes) {
    const rlim_t ceiling = static_cast<rlim_t>(data_memory_in_use() + bytes);
    const struct rlimit limit {ceiling, ceiling};
    setrlimit(RLIMIT_DATA, &limit);
}

// Scans the document on `fd` in this process; false when it cannot be
// mapped. The scan keeps an eighth of the ceiling spare for what it does
// not count (the inflater's state, the allocator's own).
bool scan_here(int fd, std::uint64_t memory_bytes, std::atomic<std::int64_t>* pages_so_far, PageObjectScan& scan) {
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) return false;
    const auto size = static_cast<std::size_t>(status.st_size);
    if (size == 0) {
        scan = scan_page_objects({}, memory_bytes);
        return true;
    }
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) return false;
    scan = scan_page_objects(std::string_view(static_cast<const char*>(mapped), size), memory_bytes - memory_bytes / 8,
                             pages_so_far);
    munmap(mapped, size);
    return true;
}

}  // namespace

ScanReading::ScanReading(int fd, std::uint64_t memory_mib, std::uint32_t seconds) {
    void* shared = mmap(nullptr, sizeof *pages_so_far_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return;
    pages_so_far_ = new (shared) std::atomic<std::int64_t>(0);
    int channel[2];
    if (pipe(channel) != 0) return;
    const pid_t filter = getpid();
    const pid_t child = fork();
    if (child < 0) {
        close(channel[0]);
        close(channel[1]);
        return;
    }
    if (child == 0) {
        close(channel[0]);
        const int document = moved_above_standard_streams(fd);
        become_counting_child(filter);
        limit_cpu_time(seconds);
        const std::uint64_t memory_bytes = memory_mib << 20;
        limit_memory(memory_bytes);
        PageObjectScan scan;
        if (!scan_here(document, memory_bytes, pages_so_far_, scan)) _exit(1);
        _exit(write(channel[1], &scan, sizeof scan) == static_cast<ssize_t>(sizeof scan) ? 0 : 1);
    }
    close(channel[1]);
    child_ = child;
    channel_ = channel[0];
}

ScanReading::~ScanReading() {
    stop_and_reap();
    if (pages_so_far_ != nullptr) munmap(pages_so_far_, sizeof *pages_so_far_);
}

std::int64_t ScanReading::pages_so_far() const {
    return pages_so_far_ != nullptr ? pages_so_far_->load(std::memory_order_relaxed) : 0;
}

PageObjectScan ScanReading::result(CountClock::time_point deadline) {
    PageObjectScan scan;
    const bool told = channel_ >= 0 && read_exactly(channel_, &scan, sizeof scan, deadline) == Readiness::readable;
    stop_and_reap();
    if (!told) scan = PageObjectScan{pages_so_far(), false};
    return scan;
}

void ScanReading::stop_and_reap() {
    if (channel_ >= 0) close(channel_);
    channel_ = -1;
    if (child_ <= 0) return;
    kill(child_, SIGKILL);
    int status = 0;
    while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
}
