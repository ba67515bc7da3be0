// Counting a document as the renderer counts it, for a document whose
// reading was not clean: Ghostscript's gs program, the PDF renderer of
// every Debian print server with CUPS (the cups package depends on it). The
// program is run, never linked, so that it stays apart from the filter.
#pragma once

#include <cstdint>

#include "document/budget_share.h"
#include "document/count_limits.h"
#include "document/page_count_result.h"

struct RendererCount {
    RendererOutcome outcome = RendererOutcome::not_run;
    std::int64_t pages = 0;   // when counted: at least 1, held at counted_pages_max
    std::int32_t status = 0;  // its exit status, or minus the signal that ended it
};

// The command run, as the job log and the manual give it. gs reads the
// document through the descriptor it inherits as 3, so it needs no path of
// the document's own, and may read nothing else of the user's; it draws
// nothing (no output device) and prints only the page count. Ghostscript
// 10.0 and 10.05 both count this way.
inline constexpr const char* renderer_command =
    "gs -q -dSAFER -dNODISPLAY -dNOPAUSE -dBATCH --permit-file-read=/dev/fd/3 "
    "-c \"(/dev/fd/3) (r) file runpdfbegin pdfpagecount = quit\"";

// Counts the pages of the document open on `fd` with gs, found on the PATH
// as CUPS's own filters find it. gs runs as a counting child of this
// process (it dies with it), with an empty environment, under the memory
// ceiling of `limits` and a time ceiling of its own of the same length, and
// may write no file. It holds the count's `share` of the budget, as the walk
// did, while it runs. What it prints is read for the count alone; never
// throws.
RendererCount count_with_renderer(int fd, const CountLimits& limits, const BudgetShare& share = {});
