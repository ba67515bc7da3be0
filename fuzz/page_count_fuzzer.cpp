// Any document, counted under low ceilings: the count ends within the time
// ceiling (the child is stopped there at the latest), and what it reports is
// a count the page report can use: a known outcome, no pages from a failed
// count, nothing negative and nothing past the cap. The count is made in a
// child process, so the library's own faults do not stop the target; the
// ceilings and the report are what it checks. The renderer, which a
// document not read clean goes to, is left out (no gs on the PATH): its
// counts are checked by the process tests' mutants (scripts/fuzz mutants).
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "document/page_count.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

constexpr CountLimits low_ceilings{32, 2, 32};

bool within_cap(std::int64_t pages) { return pages >= 0 && pages <= counted_pages_max; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("PATH", "/nonexistent", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int document = memfd_create("document", 0);
    require(document >= 0);
    require(write(document, data, size) == static_cast<ssize_t>(size));
    const auto started = std::chrono::steady_clock::now();
    PageCount counted;
    {
        PageCounter counter(document, low_ceilings);
        counted = counter.result();
    }
    const auto took = std::chrono::steady_clock::now() - started;
    close(document);

    // The wait ends at the time ceiling (and the renderer's, as long);
    // stopping and reaping the child may take a moment beyond it.
    require(took < std::chrono::seconds(2 * low_ceilings.seconds + 5));
    require(counted.failure >= PageCountFailure::none && counted.failure <= PageCountFailure::budget_wait);
    require(counted.failure == PageCountFailure::none || counted.pages == 0);
    require((counted.failure == PageCountFailure::none || counted.failure == PageCountFailure::budget_wait) ==
            (counted.renderer == RendererOutcome::not_run));
    require(within_cap(counted.pages) && within_cap(counted.claimed_pages));
    return 0;
}
