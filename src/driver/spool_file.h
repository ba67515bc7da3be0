// The job's spool file: made for every document whose size must be learnt
// by reading it, and nameless from the moment it exists, so that no way out
// of the process (kill -9 included) can leave it behind.
#pragma once

#include <string>

#include "driver/file_descriptor.h"

// Where spool files go: the scheduler's TMPDIR (its TempDir, on disk) when
// that names an absolute directory, /tmp otherwise. /tmp is often RAM-backed
// and small, while a spooled document can be any size.
std::string spool_directory(const char* tmpdir);

class SpoolFile {
public:
    SpoolFile() = default;
    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;

    // Creates a file without a name in spool_directory(): an unnamed
    // temporary file where the file system makes one, or else a file made
    // exclusively under a unique name and unlinked at once. Returns false
    // with errno set when it cannot.
    bool create();
    // The folder the file is in, for messages.
    const std::string& directory() const { return directory_; }
    // The descriptor of the created file, open for reading and writing.
    // The file lives as long as a descriptor of it is open.
    int fd() const { return fd_.get(); }

private:
    FileDescriptor fd_;
    std::string directory_;
};
