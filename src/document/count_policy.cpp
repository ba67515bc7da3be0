/*
 * Turns limits, ceilings and outcomes into further ceilings, deadlines and yes-or-no choices,
 * keeping no state between calls. No function here reads the clock: callers pass the times in, so
 * the same arguments give the same deadline.
 */
#include "document/count_policy.h"

#include <algorithm>
#include <chrono>

bool stream_waits_for_count(const CountLimits& limits) {
    return limits.unfinished == UnfinishedRule::stop && limits.renderer == RendererSwitch::on;
}

// A reservation is tested first, so a document that reserves gets `warned` even where its ceiling
// could also be raised.
BudgetFileUse budget_file_use(std::uint64_t document_bytes, const CountLimits& limits, std::uint64_t floor_mib) {
    if (count_reservation(document_bytes, limits, floor_mib).from_budget) return BudgetFileUse::warned;
    return escalated_ceiling(floor_mib, limits) > 0 ? BudgetFileUse::quiet : BudgetFileUse::none;
}

std::uint64_t first_renderer_ceiling(const CountReservation& reservation, std::uint64_t floor_mib) {
    return std::min(floor_mib, reservation.memory_mib);
}

std::uint64_t waited_out_ceiling(const CountLimits& limits, std::uint64_t floor_mib) {
    return std::min(floor_mib, limits.memory_mib);
}

std::uint64_t walk_rerun_ceiling(std::uint64_t memory_mib, const CountLimits& limits) {
    return escalated_ceiling(memory_mib, limits);
}

bool renderer_counts_again(RendererOutcome outcome) {
    return outcome == RendererOutcome::memory_ceiling || outcome == RendererOutcome::not_started;
}

// With no higher ceiling to escalate to, the 0 loses to `walk_mib`, so the walk's ceiling stands.
std::uint64_t renderer_rerun_ceiling(std::uint64_t renderer_mib, std::uint64_t walk_mib, const CountLimits& limits) {
    return std::max(walk_mib, escalated_ceiling(renderer_mib, limits));
}

CountClock::time_point count_deadline(CountClock::time_point started, const CountLimits& limits) {
    return started + std::chrono::seconds(limits.seconds);
}

// A negative wait counts as zero, so the deadline never moves earlier.
CountClock::time_point after_share_wait(CountClock::time_point deadline, CountClock::duration waited) {
    return deadline + std::max(waited, CountClock::duration::zero());
}

bool scan_runs(const PageCount& counted, const CountLimits& limits) {
    return renderer_unfinished(counted.renderer) && limits.unfinished == UnfinishedRule::charge;
}

CountClock::time_point scan_deadline(CountClock::time_point deadline, CountClock::time_point now,
                                     const CountLimits& limits) {
    // Converted to clock ticks before dividing: 10 whole seconds / 20 would truncate to 0, where
    // ticks give half a second.
    const auto least = std::chrono::duration_cast<CountClock::duration>(std::chrono::seconds(limits.seconds)) / 20;
    return std::max(deadline, now + least);
}

std::uint32_t whole_seconds_left(CountClock::time_point until, CountClock::time_point now) {
    // Rounded up, so 1.2 seconds left gives 2; a deadline already past gives zero or less, which
    // the clamp raises to 1.
    const auto left = std::chrono::ceil<std::chrono::seconds>(until - now).count();
    return static_cast<std::uint32_t>(std::clamp<long long>(left, 1, UINT32_MAX));
}
