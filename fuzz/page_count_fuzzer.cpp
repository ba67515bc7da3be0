// Any document, counted under low ceilings: the count ends within the time
// ceiling (the child is stopped there at the latest), and what it reports is
// a count the page report can use: a known outcome, no pages from a failed
// count, nothing negative and nothing past the cap. The count is made in a
// child process, so the library's own faults do not stop the target; the
// ceilings and the report are what it checks. The renderer is left out (no
// gs on the PATH): whether it is asked is checked only where that never
// changes, as an empty document or one that is not a PDF never reaches it;
// its counts are checked against Ghostscript's drawing by the process
// tests (scripts/fuzz mutants, scripts/fuzz differential).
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

// The lowest memory ceiling and budget, 2 s for each reading and for a
// wait for the budget.
constexpr CountLimits low_ceilings{.memory_mib = 128, .seconds = 2, .budget_mib = 128, .wait_seconds = 2};

bool within_cap(std::int64_t pages) { return pages >= 0 && pages <= counted_pages_max; }

// A PDF has its header within its first 1024 bytes, as readers accept it.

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
        CountPlan plan;
        plan.limits = low_ceilings;
        plan.document_bytes = size;
        PageCounter counter(document, plan);
        counted = counter.result();
    }
    const auto took = std::chrono::steady_clock::now() - started;
    close(document);

    // The walk, the renderer and the scan that follows a renderer that
    // could not count (here: not installed) share one deadline; stopping
    // and reaping the children may take a moment beyond it.
    require(took < std::chrono::seconds(low_ceilings.seconds + 5));
    require(counted.failure >= PageCountFailure::none && counted.failure <= PageCountFailure::budget_wait);
    require(counted.failure == PageCountFailure::none || counted.pages == 0);
    // Every document goes to the renderer, whatever its first bytes (here
    // it is not installed).
    require(counted.renderer == RendererOutcome::not_installed);
    require(within_cap(counted.pages) && within_cap(counted.claimed_pages) && within_cap(counted.scanned_pages));
    return 0;
}
