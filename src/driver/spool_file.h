// The job's spool file: made for every job, removed on every way out, also
// when the scheduler stops the filter with a signal.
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
    ~SpoolFile();

    // Creates the file exclusively under a unique name in spool_directory().
    // Returns false with errno set when it cannot.
    bool create();
    const char* path() const;
    // The descriptor of the created file, open for reading and writing.
    int fd() const { return fd_.get(); }

private:
    FileDescriptor fd_;
    bool created_ = false;
};

// Makes SIGTERM, SIGINT and SIGHUP remove the spool file before the process
// ends, and makes a closed output a write error rather than a silent death.
void install_signal_handlers();
