// Reading the document for its page count. The document is only read: what
// goes to the printer is never changed by it.
#pragma once

#include <atomic>
#include <cstdint>

#include "document/count_limits.h"
#include "document/page_count_result.h"

// A count's reservation from the server's count budget (budget_share.h),
// taken by the counting child before it counts; none without a lock file.
struct BudgetShare {
    int lock_file = -1;  // the budget's lock file, open to read and write
    std::uint64_t mib = 0;
    std::uint64_t budget_mib = 0;
};

// What the counting child tells while it runs, in memory shared with it.
struct CountProgress {
    std::atomic<std::int64_t> walked{0};  // the pages walked so far
    std::atomic<bool> waiting_for_budget{false};
};

// Counts the pages that the page tree of the PDF open on `fd` holds, walking
// the tree rather than believing its /Count. Reads the cross-reference and
// the page tree, not the whole file; never throws. The count is made in a
// child process that starts with the counter, within the memory ceiling of
// `limits`, after it has taken its budget share; result() waits for it at most the time ceiling, and a counter
// destroyed before that stops the child. A count cut short still tells the
// pages walked until then.
class PageCounter {
public:
    PageCounter(int fd, const CountLimits& limits, const BudgetShare& share = {});
    PageCounter(const PageCounter&) = delete;
    PageCounter& operator=(const PageCounter&) = delete;
    ~PageCounter();
    PageCount result();

private:
    void stop_child();
    void reap();
    CountLimits limits_;
    int child_ = -1;
    int channel_ = -1;
    CountProgress* progress_ = nullptr;
};
