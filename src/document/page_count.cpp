#include "document/page_count.h"

#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFLogger.hh>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "document/budget_share.h"
#include "document/counting_child.h"
#include "document/page_tree_walk.h"
#include "document/renderer_count.h"

namespace {

// The document mapped read-only. libqpdf reads it from memory: through its
// file reader, walking a large page tree costs a seek for every object.
class MappedFile {
public:
    explicit MappedFile(int fd) {
        struct stat status {};
        if (fstat(fd, &status) != 0 || status.st_size <= 0) return;
        void* mapped = mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped == MAP_FAILED) {
            failed_ = true;
            return;
        }
        data_ = static_cast<const char*>(mapped);
        size_ = static_cast<std::size_t>(status.st_size);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile() {
        if (data_ != nullptr) munmap(const_cast<char*>(data_), size_);
    }
    bool failed() const { return failed_; }
    std::string_view bytes() const { return {data_, size_}; }

private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    bool failed_ = false;
};

// A PDF starts with its header within the first 1024 bytes, as readers
// accept it.
bool has_pdf_header(std::string_view bytes) {
    return bytes.substr(0, 1024).find("%PDF-") != std::string_view::npos;
}

// libqpdf reports problems on standard error by default; the job log must
// hold nothing from the document.
std::shared_ptr<QPDFLogger> silent_logger() {
    auto logger = QPDFLogger::create();
    auto discard = std::make_shared<Pl_Discard>();
    logger->setInfo(discard);
    logger->setWarn(discard);
    logger->setError(discard);
    return logger;
}

// Set once an allocation in the counting child failed. libqpdf turns some
// failures into warnings and carries on with what it has, so a count made
// after one is not trusted.
volatile sig_atomic_t memory_ceiling_reached = 0;

void note_memory_ceiling() {
    memory_ceiling_reached = 1;
    // operator new now throws std::bad_alloc, as without a handler.
    std::set_new_handler(nullptr);
}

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

// The count may take `mib` MiB of memory beyond what the process holds when
// it starts; the read-only mapping of the document is not counted.
void limit_memory(std::uint64_t mib) {
    const rlim_t ceiling = static_cast<rlim_t>(data_memory_in_use() + (mib << 20));
    const struct rlimit limit {ceiling, ceiling};
    setrlimit(RLIMIT_DATA, &limit);
    std::set_new_handler(note_memory_ceiling);
}

bool send(int channel, const PageCount& message) {
    return write(channel, &message, sizeof message) == static_cast<ssize_t>(sizeof message);
}

PageCountFailure failure_of(const QPDFExc& error) {
    return error.getErrorCode() == qpdf_e_password ? PageCountFailure::encrypted : PageCountFailure::damaged;
}

// `bytes` opened as a PDF; nullptr when libqpdf cannot read it as one. A
// lost or wrong cross-reference is rebuilt by libqpdf's own recovery, which
// reads the whole file within the ceilings and warns. A document that needs
// a password, and memory running out, throw.
std::unique_ptr<QPDF> open_pdf(std::string_view bytes) {
    auto pdf = std::make_unique<QPDF>();
    pdf->setLogger(silent_logger());
    pdf->setSuppressWarnings(true);
    try {
        pdf->processMemoryFile("document", bytes.data(), bytes.size(), "");
    } catch (const QPDFExc& error) {
        if (error.getErrorCode() == qpdf_e_password) throw;
        return nullptr;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        // libqpdf 12 checks the page tree while it recovers, and throws
        // where the tree needed mending.
        return nullptr;
    }
    return pdf;
}

// What `read` returns, or `otherwise` when libqpdf fails on the document,
// so that what can still be had of it is; running out of memory is no such
// failure and still ends the count.
template <typename Result, typename Read>
Result unless_unreadable(Read read, Result otherwise) {
    try {
        return read();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return otherwise;
    }
}

// Counts the document in this process and sends two messages on `channel`:
// at once the /Count that the page tree claims (as a failed count, should
// nothing follow), then the count itself. The pages walked so far are in
// `walked` at every step. A reading that is not clean (libqpdf recovered
// the document or warned, the walk skipped a kid or a loop) is a damaged
// document, for the renderer to count.
PageCount count_here(int fd, int channel, std::atomic<std::int64_t>* walked) {
    const MappedFile file(fd);
    if (file.failed()) return {0, PageCountFailure::unreadable, 0, 0};
    if (!has_pdf_header(file.bytes())) return {0, PageCountFailure::not_pdf, 0, 0};
    constexpr PageCount damaged{0, PageCountFailure::damaged, 0, 0};
    PageCount counted = damaged;
    try {
        const std::unique_ptr<QPDF> pdf = open_pdf(file.bytes());
        if (pdf) {
            // A /Count that cannot be read is no count.
            counted.claimed_pages = unless_unreadable([&] { return claimed_page_count(*pdf); }, std::int64_t{0});
            send(channel, counted);
            const PageCount walk = unless_unreadable([&] { return walk_page_tree(*pdf, walked); }, damaged);
            counted.pages = walk.pages;
            counted.walked_pages = walk.walked_pages;
            counted.failure = pdf->anyWarnings() ? PageCountFailure::damaged : walk.failure;
        }
    } catch (const QPDFExc& error) {
        counted.failure = failure_of(error);
    } catch (const std::bad_alloc&) {
        counted.failure = PageCountFailure::memory_ceiling;
    } catch (const std::exception&) {
        counted.failure = PageCountFailure::damaged;
    }
    if (memory_ceiling_reached) counted.failure = PageCountFailure::memory_ceiling;
    if (counted.failure != PageCountFailure::none) counted.pages = 0;
    return counted;
}

enum class Received { message, closed, timed_out };

// Reads one message from `fd`, waiting no later than `deadline`.
Received receive(int fd, PageCount& message, std::chrono::steady_clock::time_point deadline) {
    auto* bytes = reinterpret_cast<char*>(&message);
    std::size_t got = 0;
    while (got < sizeof message) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0) return Received::timed_out;
        struct pollfd ready {fd, POLLIN, 0};
        const int polled = poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
        if (polled < 0 && errno != EINTR) return Received::closed;
        if (polled <= 0) continue;
        const ssize_t read_now = read(fd, bytes + got, sizeof message - got);
        if (read_now < 0 && errno == EINTR) continue;
        if (read_now <= 0) return Received::closed;
        got += static_cast<std::size_t>(read_now);
    }
    return Received::message;
}

}  // namespace

// libqpdf can crash on a hostile document, and any document can ask for more
// memory or time than a print server can give one job. The count is made in
// a child process under the memory ceiling: a document that crashes the
// library, or needs too much, is only a document that cannot be counted, and
// the job still ends well. The child runs while the job stream is sent, so
// counting adds nothing to the job's time on more than one core.
PageCounter::PageCounter(int fd, const CountLimits& limits, const BudgetShare& share)
    : limits_(limits), share_(share), fd_(fd) {
    void* shared = mmap(nullptr, sizeof(CountProgress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return;
    progress_ = new (shared) CountProgress;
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
        // The job stream's reader sees its end when the filter ends, never
        // later because of the count; and nothing the library (or its
        // crash) might print reaches the job log.
        close(channel[0]);
        const int document = moved_above_standard_streams(fd);
        become_counting_child(filter, limits);
        limit_memory(limits.memory_mib);
        // The share is held until the child ends; a file that refuses locks
        // leaves the count to its own ceiling.
        if (share.lock_file >= 0) {
            take_budget_share(share.lock_file, share.mib, share.budget_mib, progress_->waiting_for_budget);
        }
        const PageCount counted = count_here(document, channel[1], &progress_->walked);
        _exit(send(channel[1], counted) ? 0 : 1);
    }
    close(channel[1]);
    child_ = child;
    channel_ = channel[0];
}

PageCounter::~PageCounter() {
    // A job that ended early does not wait for its count.
    stop_child();
    reap();
    if (progress_ != nullptr) munmap(progress_, sizeof *progress_);
}

PageCount PageCounter::result() {
    PageCount counted = walk_result();
    // A count that never got its share of the budget read nothing; the
    // renderer would only wait for the same share again.
    if (counted.failure == PageCountFailure::none || counted.failure == PageCountFailure::budget_wait) return counted;
    // An empty document has nothing for the renderer to read.
    struct stat status {};
    if (fstat(fd_, &status) == 0 && status.st_size == 0) return counted;
    // Not read clean: the renderer counts it, once the walk has ended, so
    // that the two never hold memory at once.
    const RendererCount rendered = count_with_renderer(fd_, limits_, share_);
    counted.renderer = rendered.outcome;
    counted.renderer_pages = rendered.pages;
    counted.renderer_status = rendered.status;
    return counted;
}

PageCount PageCounter::walk_result() {
    if (child_ < 0) return {0, PageCountFailure::unreadable, 0, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits_.seconds);
    // Without both messages the count failed: the child died, is out of
    // time, or cannot be heard. The first message still holds what the page
    // tree claims. Whatever went wrong, the child is stopped before it is
    // reaped, so the wait for it is never longer than the time ceiling.
    PageCount counted{0, PageCountFailure::damaged, 0, 0};
    for (int messages = 0; messages < 2; ++messages) {
        PageCount message;
        const Received received = receive(channel_, message, deadline);
        if (received == Received::message) {
            counted = message;
            continue;
        }
        if (received == Received::timed_out) {
            counted.failure = progress_->waiting_for_budget.load() ? PageCountFailure::budget_wait
                                                                   : PageCountFailure::time_ceiling;
        }
        stop_child();
        break;
    }
    reap();
    if (counted.failure != PageCountFailure::none) counted.walked_pages = progress_->walked.load(std::memory_order_relaxed);
    return counted;
}

void PageCounter::stop_child() {
    if (child_ > 0) kill(child_, SIGKILL);
}

void PageCounter::reap() {
    if (channel_ >= 0) close(channel_);
    channel_ = -1;
    if (child_ <= 0) return;
    int status = 0;
    while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
}
