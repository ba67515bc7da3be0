#include "document/walk_reading.h"

#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFLogger.hh>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <memory>
#include <new>
#include <string_view>

#include "budget/counting_child.h"
#include "document/pdf_header.h"
#include "document/page_tree_walk.h"

// What the counting child tells while it runs, in memory shared with it.
struct CountProgress {
    std::atomic<std::int64_t> walked{0};  // the pages walked so far
};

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

// Set once an allocation in the counting child failed.
volatile sig_atomic_t memory_ceiling_reached = 0;

void note_memory_ceiling() {
    memory_ceiling_reached = 1;
    // operator new now throws std::bad_alloc, as without a handler.
    std::set_new_handler(nullptr);
}

// Where a count runs out of memory: an allocation failed. libqpdf turns
// some failures into warnings and carries on with what it has, so a count
// made after one is not trusted.
void watch_for_memory_ceiling() { std::set_new_handler(note_memory_ceiling); }

bool send(int channel, const PageCount& message) {
    return write(channel, &message, sizeof message) == static_cast<ssize_t>(sizeof message);
}

PageCountFailure failure_of(const QPDFExc& error) {
    return error.getErrorCode() == qpdf_e_password ? PageCountFailure::encrypted : PageCountFailure::damaged;
}

// libqpdf 12 checks the page tree once it has mended a cross-reference, and
// throws where the tree leads back to its root, although the mended
// cross-reference and trailer are in place: such a document is read on, as
// libqpdf 11 reads it, damaged (the mending has warned). One that libqpdf
// could not mend is unreadable.
std::unique_ptr<QPDF> mended_anyway(std::unique_ptr<QPDF> pdf) {
    try {
        if (pdf->anyWarnings() && pdf->getRoot().getKey("/Pages").isDictionary()) return pdf;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
    }
    return nullptr;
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
        return mended_anyway(std::move(pdf));
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return mended_anyway(std::move(pdf));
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
    if (file.failed()) return PageCount::failed(PageCountFailure::unreadable);
    if (!has_pdf_header(file.bytes())) return PageCount::failed(PageCountFailure::not_pdf);
    const PageCount damaged = PageCount::failed(PageCountFailure::damaged);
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

}  // namespace

WalkReading::WalkReading(int fd, std::uint64_t memory_mib, const CountLimits& limits) : memory_mib_(memory_mib) {
    void* shared = mmap(nullptr, sizeof(CountProgress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return;
    progress_ = new (shared) CountProgress;
    std::atomic<std::int64_t>* const walked = &progress_->walked;
    child_ = std::make_unique<CountingChild>(
        fd,
        [walked](int document, int channel) {
            watch_for_memory_ceiling();
            const PageCount counted = count_here(document, channel, walked);
            return send(channel, counted) ? 0 : 1;
        },
        memory_mib, limits.seconds);
}

WalkReading::~WalkReading() {
    child_.reset();
    if (progress_ != nullptr) munmap(progress_, sizeof *progress_);
}

PageCount WalkReading::result(CountClock::time_point deadline) {
    if (!child_ || !child_->started()) {
        PageCount unread = PageCount::failed(PageCountFailure::unreadable);
        unread.memory_mib = memory_mib_;
        return unread;
    }
    // Without both messages the count failed: the child died, is out of
    // time, or cannot be heard. The first message still holds what the page
    // tree claims. Whatever went wrong, the child is stopped before it is
    // reaped, so the wait for it is never longer than the time ceiling.
    PageCount counted = PageCount::failed(PageCountFailure::damaged);
    for (int messages = 0; messages < 2; ++messages) {
        PageCount message;
        const Readiness received = child_->read(&message, sizeof message, deadline);
        if (received == Readiness::readable) {
            counted = message;
            continue;
        }
        if (received == Readiness::timed_out) counted.failure = PageCountFailure::time_ceiling;
        break;
    }
    child_->stop();
    if (counted.failure != PageCountFailure::none && progress_ != nullptr) {
        counted.walked_pages = progress_->walked.load(std::memory_order_relaxed);
    }
    counted.memory_mib = memory_mib_;
    return counted;
}
