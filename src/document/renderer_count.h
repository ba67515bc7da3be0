// Counting a document as the renderer draws it: Ghostscript's gs program,
// the PDF renderer of every Debian print server with CUPS (the cups package
// depends on it). The program is run, never linked, so that it stays apart
// from the filter.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "budget/descriptor_wait.h"
#include "document/page_count_result.h"

struct RendererCount {
    RendererOutcome outcome = RendererOutcome::not_run;
    // When counted: held at counted_pages_max. Where it could not finish:
    // the pages drawn until then, fewer than it draws.
    std::int64_t pages = 0;
    std::int32_t status = 0;  // its exit status, or minus the signal that ended it
    ScratchRoom scratch_room = ScratchRoom::ceiling;
    std::uint64_t scratch_mib = 0;  // the ceiling its scratch files had
};

// The program and its arguments, as run; renderer_command() gives them as
// the job log and the manual show them.
extern const char* const renderer_arguments[];
std::string renderer_command();

// One run of gs counting the document open on `fd`, started at once and
// found on the PATH as CUPS's own filters find it. gs reads the document
// through the descriptor it inherits as 3, so it needs no path of the
// document's own and may read nothing else of the user's; it draws every
// page on a device that makes no output, and prints the pages drawn. It
// runs with an empty environment under the memory ceiling `memory_mib`
// until the count's `deadline`, in a
// scratch folder of its own under `scratch_parent`, where it may write
// files of up to `scratch_file_bytes`, each and all together (a portfolio's embedded
// documents); the folder goes with it, however it ends.
class RendererReading {
public:
    RendererReading(int fd, std::uint64_t memory_mib, CountClock::time_point deadline,
                    const std::string& scratch_parent, std::uint64_t scratch_file_bytes);
    RendererReading(const RendererReading&) = delete;
    RendererReading& operator=(const RendererReading&) = delete;
    ~RendererReading();  // stops a run that still goes on; waits for its folder to go

    // Its count, once gs has drawn the whole document or reached its time
    // ceiling. Where it could not finish, the pages it had drawn.
    RendererCount result();
    std::uint64_t memory_mib() const { return memory_mib_; }

private:
    void tell_to_stop();
    void stop();
    pid_t guard_ = -1;
    bool reported_ = false;      // the guard has told how gs ended
    bool told_to_stop_ = false;  // the guard has been told to stop gs
    int output_ = -1;
    int report_ = -1;
    std::uint64_t memory_mib_;
    CountClock::time_point deadline_;
};
