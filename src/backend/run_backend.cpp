#include "backend/run_backend.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/raw_gate.h"
#include "backend/raw_job.h"
#include "backend/scheduler_user.h"
#include "process/process_setup.h"
#include "options/backend_arguments.h"

namespace {

// Exit statuses as the scheduler reads a backend's.
constexpr int backend_ok = 0;
constexpr int backend_failed = 1;  // the job ends by the queue's error policy
constexpr int backend_stop = 4;    // the queue stops until its administrator sees to it
constexpr int backend_cancel = 5;  // the job ends; the queue goes on

const char* environment_or(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

// The scheduler's ServerBin, as it tells its backends.
std::string backend_folder() { return std::string(environment_or("CUPS_SERVERBIN", QVPDF_CUPS_SERVERBIN)) + "/backend"; }

// A file the scheduler would run as a backend: root's, and no one else's to
// change.
bool is_trusted_backend(const struct stat& info) {
    return S_ISREG(info.st_mode) && info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
           (info.st_mode & S_IXUSR) != 0;
}

// The scheduler runs a backend that others may not run as root, and any
// other as the account of its User line.
bool runs_as_root(const struct stat& info) { return (info.st_mode & S_IXOTH) == 0; }

std::string file_text(const std::string& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::optional<uid_t> account_id(const std::string& account) {
    if (!account.empty() && account.find_first_not_of("0123456789") == std::string::npos) {
        return static_cast<uid_t>(std::strtoul(account.c_str(), nullptr, 10));
    }
    const passwd* entry = getpwnam(account.c_str());
    if (entry == nullptr) return std::nullopt;
    return entry->pw_uid;
}

// Gives up root for the scheduler's User, keeping the group the scheduler
// started the backend with (its Group) as the one group.
bool become_scheduler_user() {
    const std::string conf = std::string(environment_or("CUPS_SERVERROOT", "/etc/cups")) + "/cups-files.conf";
    const std::string account = scheduler_user_of(file_text(conf));
    const std::optional<uid_t> user = account_id(account);
    if (!user || *user == 0) {
        std::fprintf(stderr, "ERROR: the scheduler's user \"%s\" (%s) is no account to send the job as\n",
                     account.c_str(), conf.c_str());
        return false;
    }
    const gid_t group = getgid();
    if (setgroups(1, &group) != 0 || setgid(group) != 0 || setuid(*user) != 0) {
        std::fprintf(stderr, "ERROR: root not given up for the user \"%s\": %s\n", account.c_str(),
                     std::strerror(errno));
        return false;
    }
    if (setuid(0) == 0) {
        std::fprintf(stderr, "ERROR: root could be taken back after giving it up for \"%s\"\n", account.c_str());
        return false;
    }
    return true;
}

// The backend's counter of raw PDFs, beside the filter in the scheduler's
// ServerBin.
std::string raw_counter_path() {
    return std::string(environment_or("CUPS_SERVERBIN", QVPDF_CUPS_SERVERBIN)) + "/filter/qvpdf-raw-count";
}

// Ends a job that is not sent. Documents on standard input are read to
// their end first: the filters that write them (gziptoany) then end well,
// and the job ends canceled rather than aborted by a filter's error.
int cancel_job(int argc) {
    if (argc == 6) {
        char buffer[65536];
        ssize_t got;
        while ((got = read(STDIN_FILENO, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
        }
    }
    return backend_cancel;
}

// What the raw document is: a PDF from its first byte, with no
// printer-language escape anywhere in it, or not.
RawLanguage raw_language(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0 || status.st_size <= 0) return RawLanguage::other;
    const auto size = static_cast<std::size_t>(status.st_size);
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) return RawLanguage::other;
    const std::string_view bytes(static_cast<const char*>(mapped), size);
    const RawLanguage language = raw_language_of(bytes, bytes.find(universal_exit) != std::string_view::npos);
    munmap(mapped, size);
    return language;
}

// Replaces this process with the real backend, started as the scheduler
// would start it; returns only when it cannot.
int become_real_backend(const std::string& path, const struct stat& info, const std::vector<std::string>& arguments,
                        const std::string& device_uri) {
    if (geteuid() == 0 && !runs_as_root(info) && !become_scheduler_user()) return backend_failed;
    std::vector<char*> pointers;
    for (const std::string& argument : arguments) pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    setenv("DEVICE_URI", device_uri.c_str(), 1);
    std::fprintf(stderr, "DEBUG: sending the job with %s\n", path.c_str());
    // In this process's place: the scheduler's signals, the job's
    // descriptors (its side and back channels too) and the exit status are
    // the real backend's own.
    execv(path.c_str(), pointers.data());
    std::fprintf(stderr, "ERROR: the backend %s not started: %s\n", path.c_str(), std::strerror(errno));
    return backend_failed;
}

// A counted raw job: the counter, which must be a trusted program as a
// backend is, then the real backend in a process of its own.
int send_counted(int argc, char* argv[], const std::function<int()>& become_real) {
    const std::string counter = raw_counter_path();
    struct stat info = {};
    if (stat(counter.c_str(), &info) != 0 || !is_trusted_backend(info)) {
        std::fprintf(stderr, "ERROR: job %s: the raw job's counter %s is missing or not root's alone; the job is "
                             "not sent (%s=count)\n", argv[1], counter.c_str(), raw_setting_variable);
        return cancel_job(argc);
    }
    const int document = argc == 7 ? open(argv[6], O_RDONLY | O_CLOEXEC) : -1;
    if (argc == 7 && document < 0) {
        std::fprintf(stderr, "ERROR: the raw document %s not opened: %s\n", argv[6], std::strerror(errno));
        return backend_cancel;
    }
    const RawLanguage language = argc == 7 ? raw_language(document) : RawLanguage::joined_input;
    const RawVerdict verdict = raw_verdict(true, RawSetting::count, language, argv[1]);
    std::fputs(verdict.message.c_str(), stderr);
    if (verdict.action != RawAction::count) {
        if (document >= 0) close(document);
        return cancel_job(argc);
    }
    const CountedRawJob job{document, counter, argv[1], real_backend_copies(argv[4])};
    // The counter reads the document as the scheduler's user, never as root.
    const auto become_counter_user = [] { return geteuid() != 0 || become_scheduler_user(); };
    const int status = send_counted_raw_job(job, become_counter_user, become_real);
    close(document);
    return status;
}

}  // namespace

int run_backend(int argc, char* argv[]) {
    hide_secret_arguments(argc, argv);
    open_standard_descriptors();
    setvbuf(stderr, nullptr, _IONBF, 0);
    if (argc == 1) return backend_ok;
    if (argc != 6 && argc != 7) {
        std::fputs("Usage: qvpdf job-id user title copies options [file]\n", stderr);
        return backend_failed;
    }

    const char* device_uri = environment_or("DEVICE_URI", argv[0]);
    const std::optional<RealBackend> real = real_backend_of(device_uri);
    if (!real) {
        std::fprintf(stderr,
                     "ERROR: the device URI %s names no backend to send the job with: it is %s:/ followed by "
                     "the printer's own URI, such as %s:/socket://printer:9100\n",
                     uri_without_credentials(device_uri).c_str(), own_backend_scheme.data(),
                     own_backend_scheme.data());
        return backend_stop;
    }
    const std::string path = backend_folder() + "/" + real->scheme;
    struct stat info = {};
    if (stat(path.c_str(), &info) != 0) {
        std::fprintf(stderr,
                     "ERROR: no backend %s for the device URI's scheme: %s (file: is the scheduler's own, no "
                     "backend)\n",
                     path.c_str(), std::strerror(errno));
        return backend_stop;
    }
    if (!is_trusted_backend(info)) {
        std::fprintf(stderr, "ERROR: %s is not run: a backend is a file of root's that no one else may change\n",
                     path.c_str());
        return backend_stop;
    }

    const std::vector<std::string> arguments = real_backend_arguments(*real, argc, argv);
    const auto become_real = [&] { return become_real_backend(path, info, arguments, real->device_uri); };
    // The gate: a job that no filter converted passes by the server's rule.
    const bool unfiltered = is_unfiltered_job(std::getenv("CONTENT_TYPE"), argc == 7);
    const RawSetting raw_setting = raw_setting_of(std::getenv(raw_setting_variable));
    if (unfiltered && argc > 5 && asks_for_hold(argv[5])) {
        std::fputs(held_raw_job_verdict(argv[1]).message.c_str(), stderr);
        return cancel_job(argc);
    }
    if (reads_document(unfiltered, raw_setting)) return send_counted(argc, argv, become_real);
    const RawVerdict verdict = raw_verdict(unfiltered, raw_setting, RawLanguage::other, argv[1]);
    std::fputs(verdict.message.c_str(), stderr);
    if (verdict.action == RawAction::refuse) return cancel_job(argc);
    // A filtered job's later documents come into this backend too, raw ones
    // as well: unless raw jobs may pass, only the filter's streams go on.
    if (checks_job_streams(raw_setting)) return send_checked_stream(argv[1], become_real);
    return become_real();
}
