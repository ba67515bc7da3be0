#include "driver/spool_file.h"

#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char spool_name_template[] = "/tmp_qvpdfXXXXXX";
constexpr char fallback_directory[] = "/tmp";

// Shared with the signal handler, which may only read them.
char spool_path[PATH_MAX];
volatile sig_atomic_t spool_exists = 0;

constexpr int stop_signals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void remove_spool_and_exit(int signal_number) {
    if (spool_exists) unlink(spool_path);
    _exit(128 + signal_number);
}

// Holds the stop signals back while the spool file's existence and the
// handler's view of it change together.
class StopSignalsBlocked {
public:
    StopSignalsBlocked() {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (int signal_number : stop_signals) sigaddset(&blocked, signal_number);
        sigprocmask(SIG_BLOCK, &blocked, &previous_);
    }
    ~StopSignalsBlocked() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    StopSignalsBlocked(const StopSignalsBlocked&) = delete;
    StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

private:
    sigset_t previous_;
};

}  // namespace

std::string spool_directory(const char* tmpdir) {
    if (tmpdir == nullptr || tmpdir[0] != '/') return fallback_directory;
    std::string directory = tmpdir;
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    if (directory == "/") directory.clear();
    struct stat status {};
    if (directory.size() + sizeof spool_name_template > sizeof spool_path) return fallback_directory;
    if (stat(tmpdir, &status) != 0 || !S_ISDIR(status.st_mode)) return fallback_directory;
    return directory;
}

bool SpoolFile::create() {
    const std::string path = spool_directory(std::getenv("TMPDIR")) + spool_name_template;
    const StopSignalsBlocked blocked;
    std::memcpy(spool_path, path.c_str(), path.size() + 1);
    const int fd = mkstemp(spool_path);
    if (fd < 0) return false;
    fd_ = FileDescriptor(fd);
    created_ = true;
    spool_exists = 1;
    return true;
}

const char* SpoolFile::path() const { return spool_path; }

SpoolFile::~SpoolFile() {
    if (!created_) return;
    const StopSignalsBlocked blocked;
    fd_.reset();
    unlink(spool_path);
    spool_exists = 0;
}

void install_signal_handlers() {
    struct sigaction action {};
    action.sa_handler = remove_spool_and_exit;
    sigemptyset(&action.sa_mask);
    for (int signal_number : stop_signals) sigaddset(&action.sa_mask, signal_number);
    for (int signal_number : stop_signals) sigaction(signal_number, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}
