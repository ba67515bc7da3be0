// The accounting policy, in one place: which ceiling and budget share each
// reader of a document gets, the one deadline they all share, when the job
// stream waits for the count, when the scan runs, and (page_report.h) what
// is charged and what the job log is told. Pure: plain records in, plain
// values out; the readers and the entry (job_count.h) only follow it.
#pragma once

#include <cstdint>

#include "budget/count_budget.h"
#include "budget/count_limits.h"
#include "budget/descriptor_wait.h"
#include "document/page_count_result.h"
#include "document/page_report.h"

// The job stream is held back until the count is charged only where a
// document the renderer cannot finish is not to be sent; otherwise it is
// sent while the document is counted.
bool stream_waits_for_count(const CountLimits& limits);

// Whether the count needs the budget's lock file, and whether one that
// cannot be opened is worth a warning: a document that reserves needs it
// at once; a small one only where it runs out of the floor, which is rare
// enough to go without a warning.
enum class BudgetFileUse : std::uint8_t { none, quiet, warned };
BudgetFileUse budget_file_use(std::uint64_t document_bytes, const CountLimits& limits,
                              std::uint64_t floor_mib = reservation_floor_mib);

// The memory ceilings of the readers. The walk has the reservation's
// ceiling; the renderer starts under the floor (or a lower reservation),
// which is enough for its count of most documents, also while the walk of
// a large one waits for its share. A count that never got its share goes
// on under the floor (or a lower memory ceiling).
std::uint64_t first_renderer_ceiling(const CountReservation& reservation,
                                     std::uint64_t floor_mib = reservation_floor_mib);
std::uint64_t waited_out_ceiling(const CountLimits& limits, std::uint64_t floor_mib = reservation_floor_mib);

// The ceiling of the walk's next reading after one under `memory_mib` ran
// out of memory: the most one count may reserve; 0 where that is no more.
std::uint64_t walk_rerun_ceiling(std::uint64_t memory_mib, const CountLimits& limits);

// Whether a renderer that ended so counts again under a higher ceiling:
// it ran out of memory, or could not start under its ceiling.
bool renderer_counts_again(RendererOutcome outcome);

// The ceiling it counts again under, from one of `renderer_mib`, where the
// walk's last reading had `walk_mib`: the walk's, or the most one count may
// reserve where that is more; no more than `renderer_mib` means it does not.
std::uint64_t renderer_rerun_ceiling(std::uint64_t renderer_mib, std::uint64_t walk_mib, const CountLimits& limits);

// The count's one deadline: QVPDF_COUNT_SECONDS from the walk's start.
// Every reading of the document, the walk's re-runs, the renderer's and the
// scan's, ends by it, however fast the printer takes the job stream. Only
// the wait for a share of the budget (its own ceiling,
// QVPDF_COUNT_WAIT_SECONDS) moves it, by the time waited.
CountClock::time_point count_deadline(CountClock::time_point started, const CountLimits& limits);
CountClock::time_point after_share_wait(CountClock::time_point deadline, CountClock::duration waited);

// The scan runs where the renderer ran but could not finish and the
// document is to be charged: it counts the page objects in the file.
bool scan_runs(const PageCount& counted, const CountLimits& limits);

// The scan's deadline, looked at `now`: the count's, or where less than a
// twentieth of the ceiling is left (the renderer took it all), that
// twentieth, so that the count still ends within the ceiling and a tenth.
CountClock::time_point scan_deadline(CountClock::time_point deadline, CountClock::time_point now,
                                     const CountLimits& limits);

// The whole seconds from `now` to `until`, at least 1: a reading's CPU-time
// backstop is made of them.
std::uint32_t whole_seconds_left(CountClock::time_point until, CountClock::time_point now);
