#include "document/page_count.h"

#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFLogger.hh>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>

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

PageCount count_pages(std::string_view bytes) {
    QPDF pdf;
    pdf.setLogger(silent_logger());
    pdf.setSuppressWarnings(true);
    // Rebuilding a lost cross-reference means reading the whole file.
    pdf.setAttemptRecovery(false);
    pdf.processMemoryFile("document", bytes.data(), bytes.size(), "");
    // Given a /Parent on the root of the page tree, the library climbs above
    // it, which would let a document count itself as fewer pages than the
    // tree holds. Removed from the parsed copy only; the file is untouched.
    QPDFObjectHandle tree = pdf.getRoot().getKey("/Pages");
    if (tree.isDictionary() && tree.hasKey("/Kids")) tree.removeKey("/Parent");
    return {static_cast<std::int64_t>(pdf.getAllPages().size()), PageCountFailure::none};
}

PageCount count_here(int fd) {
    const MappedFile file(fd);
    if (file.failed()) return {0, PageCountFailure::unreadable};
    if (!has_pdf_header(file.bytes())) return {0, PageCountFailure::not_pdf};
    try {
        return count_pages(file.bytes());
    } catch (const QPDFExc& error) {
        return {0, error.getErrorCode() == qpdf_e_password ? PageCountFailure::encrypted
                                                           : PageCountFailure::damaged};
    } catch (const std::exception&) {
        return {0, PageCountFailure::damaged};
    }
}

bool read_whole(int fd, void* target, std::size_t size) {
    auto* bytes = static_cast<char*>(target);
    while (size > 0) {
        const ssize_t got = read(fd, bytes, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

// libqpdf walks the page tree recursively, so a page tree nested deep
// enough overflows the stack. The count is made in a child process: a
// document that crashes the library is only a document that cannot be
// counted, and the job still ends well. The child runs while the job stream
// is sent, so counting adds nothing to the job's time on more than one core.
PageCounter::PageCounter(int fd) {
    int channel[2];
    if (pipe(channel) != 0) return;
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
        if (fd != STDOUT_FILENO) close(STDOUT_FILENO);
        if (fd != STDIN_FILENO) close(STDIN_FILENO);
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0 && fd != STDERR_FILENO) dup2(quiet, STDERR_FILENO);
        close(channel[0]);
        const PageCount counted = count_here(fd);
        const bool sent = write(channel[1], &counted, sizeof counted) == static_cast<ssize_t>(sizeof counted);
        _exit(sent ? 0 : 1);
    }
    close(channel[1]);
    child_ = child;
    channel_ = channel[0];
}

PageCounter::~PageCounter() {
    // A job that ended early does not wait for its count.
    if (child_ > 0) kill(child_, SIGKILL);
    reap();
}

PageCount PageCounter::result() {
    if (child_ < 0) return {0, PageCountFailure::unreadable};
    PageCount counted;
    const bool received = read_whole(channel_, &counted, sizeof counted);
    reap();
    if (!received) return {0, PageCountFailure::damaged};
    return counted;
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

const char* page_count_failure_reason(PageCountFailure failure) {
    switch (failure) {
    case PageCountFailure::none:
        return "counted";
    case PageCountFailure::not_pdf:
        return "the document is not a PDF";
    case PageCountFailure::damaged:
        return "the document is a damaged PDF";
    case PageCountFailure::encrypted:
        return "the document is encrypted with a password";
    case PageCountFailure::unreadable:
        return "the document could not be read";
    }
    return "the document could not be read";
}
