#include "driver/spool_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

constexpr char spool_name_template[] = "/tmp_qvpdfXXXXXX";
constexpr char fallback_directory[] = "/tmp";

constexpr int stop_signals[] = {SIGTERM, SIGINT, SIGHUP};

// Holds the stop signals back while the spool file still has its name.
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

// A file made under a unique name and unlinked before anything else: the
// way for file systems without unnamed temporary files. Only the moment
// between the two calls, with the stop signals held back, sees the name.
int create_and_unlink(const std::string& directory) {
    std::string path = directory + spool_name_template;
    const StopSignalsBlocked blocked;
    const int fd = mkstemp(path.data());
    if (fd >= 0) unlink(path.c_str());
    return fd;
}

}  // namespace

std::string spool_directory(const char* tmpdir) {
    if (tmpdir == nullptr || tmpdir[0] != '/') return fallback_directory;
    std::string directory = tmpdir;
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    if (directory == "/") directory.clear();
    struct stat status {};
    if (directory.size() + sizeof spool_name_template > PATH_MAX) return fallback_directory;
    if (stat(tmpdir, &status) != 0 || !S_ISDIR(status.st_mode)) return fallback_directory;
    return directory;
}

bool SpoolFile::create() {
    const std::string directory = spool_directory(std::getenv("TMPDIR"));
    directory_ = directory.empty() ? "/" : directory;
    int fd = open(directory_.c_str(), O_TMPFILE | O_RDWR, 0600);
    if (fd < 0) fd = create_and_unlink(directory);
    if (fd < 0) return false;
    fd_ = FileDescriptor(fd);
    return true;
}
