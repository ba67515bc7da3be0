#include "driver/run_filter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <string_view>

#include "driver/byte_copy.h"
#include "driver/file_descriptor.h"
#include "process/process_setup.h"
#include "document/job_count.h"
#include "document/page_report.h"
#include "driver/spool_file.h"
#include "stream/universal_exit.h"
#include "job/job_settings.h"
#include "options/option_resolution.h"
#include "options/secret_options.h"
#include "stream/job_stream_layout.h"
#include "stream/job_ticket.h"
#include "stream/pjl_header.h"

namespace {

// The document as a readable descriptor of a file whose size is known.
struct Document {
    FileDescriptor owned;  // the opened document path; empty when spooled
    int fd = -1;
    std::uint64_t size = 0;
};

// The job header announces the document's size in 32 bits.
constexpr std::uint64_t largest_announced_size = UINT32_MAX;

enum class Step { ok, failed, refused };

Step report_copy_failure(const CopyResult& result, const char* what_failed) {
    std::fprintf(stderr, "ERROR: %s failed: %s\n", what_failed, std::strerror(result.error));
    return Step::failed;
}

// Whether `fd` has at least one more byte to read. The byte read is lost.
bool has_more(int fd) {
    char byte;
    ssize_t got;
    while ((got = read(fd, &byte, 1)) < 0 && errno == EINTR) {
    }
    return got > 0;
}

// A size the header cannot announce would make the printer take the rest of
// the document as commands, so such a document is not sent at all.
Step refuse_unannounceable(const char* size_text) {
    std::fprintf(stderr, "ERROR: the document is %s bytes; the job header can announce at most %llu bytes\n",
                 size_text, static_cast<unsigned long long>(largest_announced_size));
    return Step::refused;
}

// A document that holds the universal exit would end the PDF there at the
// printer, which would print what follows as a job of its own, uncounted:
// such a document is not sent. A read that fails is left to the copy to
// tell.
Step refuse_held_escape(const Document& document) {
    UniversalExitSearch search;
    std::vector<char> buffer(64 * 1024);
    std::uint64_t at = 0;
    while (at < document.size) {
        const ssize_t got = pread(document.fd, buffer.data(), buffer.size(), static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (search.feed({buffer.data(), static_cast<std::size_t>(got)})) {
            std::fputs("ERROR: the document holds the printer-language escape ESC%-12345X, at which the printer "
                       "would end the PDF and print what follows as a job of its own, uncounted; the job is not "
                       "printed\n",
                       stderr);
            return Step::refused;
        }
        at += static_cast<std::uint64_t>(got);
    }
    return Step::ok;
}

// Copies `input` into the spool file and makes the spool file the document.
// Spooling stops at the largest size the header can announce: a document
// with more is refused then, and no more of it reaches the disk.
Step spool_document(int input, const char* input_name, SpoolFile& spool, Document& document) {
    const CopyResult copied = copy_to_end(input, spool.fd(), largest_announced_size);
    if (!copied.ok()) {
        const std::string what = copied.failure == CopyResult::Failure::read
                                      ? std::string("reading ") + input_name
                                      : "writing the spool file in " + spool.directory();
        return report_copy_failure(copied, what.c_str());
    }
    if (copied.copied == largest_announced_size && has_more(input)) {
        return refuse_unannounceable(("more than " + std::to_string(largest_announced_size)).c_str());
    }
    if (lseek(spool.fd(), 0, SEEK_SET) != 0) {
        std::fprintf(stderr, "ERROR: cannot read back the spool file in %s: %s\n", spool.directory().c_str(),
                     std::strerror(errno));
        return Step::failed;
    }
    document.fd = spool.fd();
    document.size = copied.copied;
    return Step::ok;
}

// Whether the file status tells the document's size: a regular file's does,
// except where the kernel makes up the file as it is read (/proc), whose
// status shows no size. An empty file reads the same spooled.
bool size_is_known(const struct stat& status) { return S_ISREG(status.st_mode) && status.st_size > 0; }

// Opens the named document. A path whose size its status does not tell (a
// pipe, a device, a kernel's file) is spooled like standard input.
Step open_document(const char* path, SpoolFile& spool, Document& document) {
    document.owned = FileDescriptor(open(path, O_RDONLY));
    if (!document.owned.valid()) {
        std::fprintf(stderr, "ERROR: file not opend. %s", path);
        return Step::failed;
    }
    struct stat status {};
    if (fstat(document.owned.get(), &status) != 0) {
        std::fprintf(stderr, "ERROR: cannot read the file status of %s: %s\n", path,
                     std::strerror(errno));
        return Step::failed;
    }
    if (!size_is_known(status)) return spool_document(document.owned.get(), path, spool, document);
    document.fd = document.owned.get();
    document.size = static_cast<std::uint64_t>(status.st_size);
    if (document.size > largest_announced_size) return refuse_unannounceable(std::to_string(document.size).c_str());
    return Step::ok;
}

Step write_block(std::string_view block) {
    if (const int error = write_all(STDOUT_FILENO, block.data(), block.size())) {
        std::fprintf(stderr, "ERROR: writing the job stream failed: %s\n", std::strerror(error));
        return Step::failed;
    }
    return Step::ok;
}

// Header, ticket, document and trailer, in this order with nothing between.
Step write_job_stream(JobState& job, const Document& document) {
    std::string header;
    build_pjl_header(header, job.settings);
    const Step written = write_block(header);
    // The hold key is in the printer's hands now; the filter keeps no copy.
    wipe_secret(header.data(), header.size());
    wipe_secret(job.settings.hold_key, sizeof job.settings.hold_key);
    if (written != Step::ok) return Step::failed;

    std::string ticket;
    build_job_ticket(ticket, job);
    if (write_block(ticket) != Step::ok) return Step::failed;

    // Exactly the announced bytes, or the job fails: a file that changes
    // size while it is sent would leave the printer reading commands as
    // document or document as commands.
    const CopyResult sent = copy_to_end(document.fd, STDOUT_FILENO, document.size);
    if (!sent.ok()) {
        return report_copy_failure(sent, sent.failure == CopyResult::Failure::read
                                             ? "reading the document"
                                             : "writing the job stream");
    }
    if (sent.copied != document.size || has_more(document.fd)) {
        std::fprintf(stderr, "ERROR: the document changed size while it was sent (%llu bytes announced); the job "
                             "is not printed whole\n", static_cast<unsigned long long>(document.size));
        return Step::failed;
    }
    return write_block(job_stream_trailer);
}

// One PAGE line for the scheduler's page log and quotas: "PAGE: 1 N" adds N
// to the job's count, so every document and banner sheet of a job adds its
// own pages ("PAGE: total N" would stand for the whole job, and a job's
// documents would not add up). A document that cannot be counted has still
// been printed; it counts as the most that is known of it.
void report_output_pages(const PageReport& report) {
    std::fputs(report.warning.c_str(), stderr);
    std::fprintf(stderr, "PAGE: 1 %lld\n", static_cast<long long>(report.pages));
}

// The count's lines for the job log while it goes on.
void tell_job_log(const std::string& line) { std::fputs(line.c_str(), stderr); }

}  // namespace

int run_filter(int argc, char* argv[]) {
    hide_secret_arguments(argc, argv);
    const bool output_open = open_standard_descriptors();
    setvbuf(stderr, nullptr, _IONBF, 0);
    if (argc < 6) {
        std::fputs("Usage: qvpdf job-id user title copies options [file]\n", stderr);
        return exit_usage;
    }
    if (!output_open) {
        std::fputs("ERROR: standard output is closed; the job stream has nowhere to go\n", stderr);
        return exit_io_failure;
    }
    prepare_signals();

    JobState job;
    // A rejected page range has been reported; the job still goes out.
    const int resolution = resolve_job_options(argv, job);
    if (resolution == resolution_refused) return exit_job_refused;

    SpoolFile spool;
    if (!spool.create()) {
        std::perror("ERROR: temporary file not created");
        return exit_no_document;
    }

    Document document;
    const Step opened = argc > 6 ? open_document(argv[6], spool, document)
                                 : spool_document(STDIN_FILENO, "standard input", spool, document);
    if (opened == Step::refused) return exit_job_refused;
    if (opened != Step::ok) return exit_no_document;
    job.settings.file_size = static_cast<std::uint32_t>(document.size);
    if (refuse_held_escape(document) == Step::refused) return exit_job_refused;

    // Counted beside the job stream, which the policy may hold back until
    // the count is charged.
    JobCount count(document.fd, document.size, spool_directory(std::getenv("TMPDIR")), tell_job_log);
    const bool count_first = count.stream_waits();
    PageReport report{};
    if (count_first) {
        report = count.charge(job, argv[1]);
        std::fputs(report.debug.c_str(), stderr);
        if (report.refused) {
            std::fputs(report.error.c_str(), stderr);
            return exit_job_refused;
        }
    }
    if (write_job_stream(job, document) != Step::ok) return exit_io_failure;
    if (!count_first) {
        report = count.charge(job, argv[1]);
        std::fputs(report.debug.c_str(), stderr);
    }
    report_output_pages(report);
    return exit_ok;
}
