// Reading the document for its page count. The document is only read: what
// goes to the printer is never changed by it.
#pragma once

#include <atomic>
#include <cstdint>

#include "document/budget_share.h"
#include "document/count_limits.h"
#include "document/page_count_result.h"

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
// pages walked until then. A document not read clean (see count_here) is
// then counted by the renderer as well (renderer_count.h), which may take
// the time ceiling once more; `fd` stays open until result() returns.
class PageCounter {
public:
    PageCounter(int fd, const CountLimits& limits, const BudgetShare& share = {});
    PageCounter(const PageCounter&) = delete;
    PageCounter& operator=(const PageCounter&) = delete;
    ~PageCounter();
    PageCount result();

private:
    PageCount walk_result();
    void stop_child();
    void reap();
    CountLimits limits_;
    BudgetShare share_;
    int fd_;
    int child_ = -1;
    int channel_ = -1;
    CountProgress* progress_ = nullptr;
};
