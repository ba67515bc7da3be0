#include "backend/run_backend.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "backend/scheduler_user.h"
#include "driver/process_setup.h"
#include "options/backend_arguments.h"

namespace {

// Exit statuses as the scheduler reads a backend's.
constexpr int backend_ok = 0;
constexpr int backend_failed = 1;  // the job ends by the queue's error policy
constexpr int backend_stop = 4;    // the queue stops until its administrator sees to it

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
    if (geteuid() == 0 && !runs_as_root(info) && !become_scheduler_user()) return backend_failed;

    const std::vector<std::string> arguments = real_backend_arguments(*real, argc, argv);
    std::vector<char*> pointers;
    for (const std::string& argument : arguments) pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    setenv("DEVICE_URI", real->device_uri.c_str(), 1);
    std::fprintf(stderr, "DEBUG: sending the job with %s\n", path.c_str());
    // In this process's place: the scheduler's signals, the job's
    // descriptors (its side and back channels too) and the exit status are
    // the real backend's own.
    execv(path.c_str(), pointers.data());
    std::fprintf(stderr, "ERROR: the backend %s not started: %s\n", path.c_str(), std::strerror(errno));
    return backend_failed;
}
