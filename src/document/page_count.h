// Reading the document for its page count. The document is only read: what
// goes to the printer is never changed by it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "budget/count_budget.h"
#include "budget/count_limits.h"
#include "budget/descriptor_wait.h"
#include "document/page_count_result.h"

class RendererReading;
class ShareHolder;
class WalkReading;

// How one document is counted: the administrator's ceilings, the budget's
// lock file (-1: counting without the budget) and where the renderer's
// scratch folder goes.
struct CountPlan {
    CountLimits limits;
    std::uint64_t document_bytes = 0;
    int lock_file = -1;
    std::string scratch_parent = "/tmp";
    std::uint64_t floor_mib = reservation_floor_mib;
};

// Lines for the job log while the count goes on (INFO and DEBUG), each a
// whole line with its prefix.
using CountNotice = void (*)(const std::string& line);

// Counts the pages of the PDF open on `fd`. Two readers count it: the walk
// of its page tree by libqpdf (walk_reading.h) and the renderer
// (renderer_count.h), each in processes of its own under the ceilings; the
// walk reads no page's content, the renderer draws every page. A count
// starts at once; result() waits for it.
// - Every document goes to both, as a PDF, whatever its first bytes: the
//   printer reads it as one.
// - Both readers start at once. A small document is read by both under the
//   memory floor without reserving; the walk of a large one reserves its
//   share of the server's count budget first (in the order the counts
//   asked) while the renderer counts under the floor. While it waits, a
//   reading under the floor learns what the document claims.
// - A reading that runs out of memory reads the document again under the
//   most one count may reserve.
// - The renderer counts every PDF unless the administrator turned it off.
//   Where it cannot finish and the rule is to charge, a scan of the file
//   counts the page objects in it.
// - Every reading ends by the count's one deadline; the policy
//   (count_policy.h) gives each its ceiling, its share and its deadline.
// result() may run on a thread of its own while the job stream is sent
// (job_count.h). `fd` stays open until result() returns; a counter
// destroyed before that stops its readers.
class PageCounter {
public:
    PageCounter(int fd, const CountPlan& plan, CountNotice notice = nullptr);
    PageCounter(const PageCounter&) = delete;
    PageCounter& operator=(const PageCounter&) = delete;
    ~PageCounter();
    PageCount result();

private:
    PageCount read_with_walk();
    bool take_share(std::uint64_t mib, const WalkReading* reading_so_far, PageCount& fallback);
    bool renderer_on() const;
    void start_renderer(std::uint64_t memory_mib);
    void count_with_renderer(PageCount& counted, bool may_count_again);
    std::int64_t scan_for_pages();
    void tell(const std::string& line) const;

    int fd_;
    CountPlan plan_;
    CountNotice notice_;
    std::uint64_t memory_mib_ = 0;  // the ceiling of the current reading
    bool reserve_first_ = false;
    // The count's one deadline: every reading ends by it. It moves only by
    // the time spent waiting for a share of the budget.
    CountClock::time_point deadline_;
    std::unique_ptr<ShareHolder> share_;
    std::unique_ptr<WalkReading> walk_;
    std::unique_ptr<RendererReading> renderer_;
    // Renderers that have told their count: waited for (their scratch
    // folders cleared) when the counter goes, after the count is reported.
    std::vector<std::unique_ptr<RendererReading>> spent_renderers_;
};
