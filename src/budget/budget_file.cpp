#include "budget/budget_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// One open descriptor, closed when it goes out of scope unless released.
class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() {
        if (fd_ >= 0) close(fd_);
    }
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

constexpr int lock_file_flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW;

// Whether the file open on `fd` can be the budget's: a plain file of this
// folder alone, holding no more than the ticket counter (8 bytes). Anything
// else in its place (another name of some other file, a pipe) is not
// written to, nor given away.
bool is_budget_file(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1 && status.st_size <= 8;
}

// Root's runs hand the file to the folder's owner, who runs the filters.
void give_to_folder_owner(int fd, const struct stat& folder) {
    if (geteuid() != 0) return;
    if (fchown(fd, folder.st_uid, folder.st_gid) != 0) return;
    fchmod(fd, 0600);
}

BudgetFileOpening failed(const char* reason) { return {-1, reason}; }

// Puts a new file in place of the one named `name` in the folder `folder`:
// made beside it and renamed over it, so that no count ever opens a missing
// or half-made file. Filters that replace at once take turns on the
// folder's lock, and a later one finds the file replaced already.
//
// Counts that hold shares of the old file keep them there, unseen by those
// that count on the new one, until they end. That is safe enough: the old
// file is one that this filter could not open, so those counts are an
// administrator's runs by hand (as root) rather than the scheduler's, few
// and ending within their time ceilings; the budget is over-committed by
// their shares at most, and only meanwhile.
BudgetFileOpening replace_budget_file(int folder, const std::string& name, const struct stat& folder_status) {
    const OpenFile listing(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (listing.get() < 0) return failed(std::strerror(errno));
    while (flock(listing.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return failed(std::strerror(errno));
    }
    OpenFile current(openat(folder, name.c_str(), lock_file_flags | O_CREAT, 0600));
    if (current.get() >= 0 && is_budget_file(current.get())) {
        give_to_folder_owner(current.get(), folder_status);
        return {current.release(), {}};
    }
    const std::string temporary = "." + name + "." + std::to_string(getpid());
    // A leftover of a filter that died here: under the lock nobody uses it.
    unlinkat(folder, temporary.c_str(), 0);
    OpenFile fresh(openat(folder, temporary.c_str(), lock_file_flags | O_CREAT | O_EXCL, 0600));
    if (fresh.get() < 0) return failed(std::strerror(errno));
    give_to_folder_owner(fresh.get(), folder_status);
    if (renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        const int error = errno;
        unlinkat(folder, temporary.c_str(), 0);
        return failed(std::strerror(error));
    }
    return {fresh.release(), {}};
}

}  // namespace

BudgetFileOpening open_count_budget_file(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder_path = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The folder's owner is read from the very folder the file is opened in.
    const OpenFile folder(open(folder_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) return failed(std::strerror(errno));
    struct stat folder_status {};
    if (fstat(folder.get(), &folder_status) != 0) return failed(std::strerror(errno));

    OpenFile file(openat(folder.get(), name.c_str(), lock_file_flags | O_CREAT, 0600));
    const int error = errno;
    if (file.get() >= 0 && is_budget_file(file.get())) {
        give_to_folder_owner(file.get(), folder_status);
        return {file.release(), {}};
    }
    const char* reason = file.get() >= 0 ? "not a plain file of its own" : std::strerror(error);
    // The folder's owner may put things right, and root may anywhere; a
    // file that cannot be opened for another reason (a missing folder, a
    // full disk) is no matter of the file's owner.
    const bool may_replace = geteuid() == 0 || folder_status.st_uid == geteuid();
    const bool misplaced = file.get() >= 0 || error == EACCES || error == EPERM || error == ELOOP;
    if (!may_replace || !misplaced) return failed(reason);
    return replace_budget_file(folder.get(), name, folder_status);
}
