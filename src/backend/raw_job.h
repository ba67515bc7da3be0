// Sending a raw job that the gate counts (raw_gate.h): the package's
// counter reads the document first, as the scheduler's user, and the real
// backend then gets it unchanged, as a process of the backend's own; the
// charge follows the real backend's own page lines.
#pragma once

#include <functional>
#include <string>

struct CountedRawJob {
    int document_fd;           // the document, the file the real backend is handed
    std::string counter_path;  // the counting program (raw_count_main.cpp), a trusted file
    std::string job_id;
    int copies;                // the copies the real backend makes (real_backend_copies)
};

// Runs the counter, then, unless it refuses the job, the real backend:
// `become_counter_user` and `become_real_backend` run in the child before
// each starts (the second replaces the child with the real backend and
// returns only when it cannot). The scheduler sends a cancelled job's
// SIGTERM to the backend's whole process group; one sent to the backend
// alone goes on to the child that runs. A job stopped before the real
// backend starts is not sent. Returns the backend's exit status: the real
// backend's, or cancel (the job ends, the queue goes on) when the document
// is refused or cannot be counted.
int send_counted_raw_job(const CountedRawJob& job, const std::function<bool()>& become_counter_user,
                         const std::function<int()>& become_real_backend);

// Sends a job whose data comes on standard input, under a setting that
// does not let raw jobs pass as they are: the real backend runs as a child
// (started by `become_real_backend`, as above) and reads the data through a
// pipe, copied a chunk at a time through the check that it is nothing but
// the filter's job streams (job_stream_check.h). From the first byte that
// is not, nothing more is sent: the job ends with the error, as a refused
// one does (cancel: the queue goes on), once the real backend has sent what
// came before and ended. Otherwise returns the real backend's exit status;
// stop signals go on to it, and a real backend ended by a signal ends this
// process by the same.
int send_checked_stream(const std::string& job_id, const std::function<int()>& become_real_backend);
