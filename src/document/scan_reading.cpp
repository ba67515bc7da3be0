/*
 * Runs the page object scan in a child process, which maps the document and sends its finished
 * record back over a channel. Meanwhile it keeps a running page count in memory shared with the
 * parent. result() takes the record if it arrives in time, and otherwise falls back on that count.
 */
#include "document/scan_reading.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string_view>

#include "budget/counting_child.h"

namespace {

// Scans the document on `fd` in this process; false when it cannot be
// mapped. The scan keeps an eighth of the ceiling spare for what it does
// not count (the inflater's state, the allocator's own).
bool scan_here(int fd, std::uint64_t memory_bytes, std::atomic<std::int64_t>* pages_so_far, PageObjectScan& scan) {
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) return false;
    const auto size = static_cast<std::size_t>(status.st_size);
    // mmap refuses a length of zero, so an empty file is scanned as an empty view.
    if (size == 0) {
        scan = scan_page_objects({}, memory_bytes);
        return true;
    }
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) return false;
    // With a ceiling of 512 MiB the scan gets 448.
    scan = scan_page_objects(std::string_view(static_cast<const char*>(mapped), size), memory_bytes - memory_bytes / 8,
                             pages_so_far);
    munmap(mapped, size);
    return true;
}

}  // namespace

ScanReading::ScanReading(int fd, std::uint64_t memory_mib, std::uint32_t seconds) {
    void* shared = mmap(nullptr, sizeof *pages_so_far_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    // Without the counter no child starts: ended() is true at once and result() gives zero pages,
    // not complete.
    if (shared == MAP_FAILED) return;
    pages_so_far_ = new (shared) std::atomic<std::int64_t>(0);
    std::atomic<std::int64_t>* const so_far = pages_so_far_;
    const std::uint64_t memory_bytes = memory_mib << 20;
    child_ = std::make_unique<CountingChild>(
        fd,
        [so_far, memory_bytes](int document, int channel) {
            PageObjectScan scan;
            if (!scan_here(document, memory_bytes, so_far, scan)) return 1;
            // The record crosses as raw bytes, so PageObjectScan must stay trivially copyable; a
            // short write counts as failure.
            return write(channel, &scan, sizeof scan) == static_cast<ssize_t>(sizeof scan) ? 0 : 1;
        },
        memory_mib, seconds);
}

ScanReading::~ScanReading() {
    child_.reset();
    if (pages_so_far_ != nullptr) munmap(pages_so_far_, sizeof *pages_so_far_);
}

std::int64_t ScanReading::pages_so_far() const {
    return pages_so_far_ != nullptr ? pages_so_far_->load(std::memory_order_relaxed) : 0;
}

PageObjectScan ScanReading::result(CountClock::time_point deadline) {
    PageObjectScan scan;
    const bool told = child_ && child_->read(&scan, sizeof scan, deadline) == Readiness::readable;
    if (child_) child_->stop();
    // Loaded after the stop, when the child can no longer raise the count.
    if (!told) scan = PageObjectScan{pages_so_far(), false};
    return scan;
}
