// Reading the document for its page count. The document is only read: what
// goes to the printer is never changed by it.
#pragma once

#include <cstdint>

enum class PageCountFailure {
    none,
    not_pdf,     // no PDF header, or an empty document
    damaged,     // cross-reference or page tree unreadable without a full scan
    encrypted,   // opening it needs a user password
    unreadable,  // the file itself could not be mapped
};

struct PageCount {
    std::int64_t pages = 0;
    PageCountFailure failure = PageCountFailure::none;
};

// Counts the pages that the page tree of the PDF open on `fd` holds, walking
// the tree rather than believing its /Count. Reads the cross-reference and
// the page tree, not the whole file; never throws. The count is made in a
// child process that starts with the counter; result() waits for it, and a
// counter destroyed before that stops the child.
class PageCounter {
public:
    explicit PageCounter(int fd);
    PageCounter(const PageCounter&) = delete;
    PageCounter& operator=(const PageCounter&) = delete;
    ~PageCounter();
    PageCount result();

private:
    void reap();
    int child_ = -1;
    int channel_ = -1;
};

// Why a document could not be counted, in words fit for the job log; holds
// nothing from the document itself.
const char* page_count_failure_reason(PageCountFailure failure);
