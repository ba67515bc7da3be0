/*
 * Sizes a count's memory reservation from its document's length, and the larger ceiling for
 * another reading when the first runs out of memory.
 */
#include "budget/count_budget.h"

#include <algorithm>

CountReservation count_reservation(std::uint64_t document_bytes, const CountLimits& limits,
                                   std::uint64_t floor_mib) {
    constexpr std::uint64_t mib = std::uint64_t{1} << 20;
    // Far beyond any ceiling, and no overflow below.
    const std::uint64_t bytes = std::min(document_bytes, std::uint64_t{1} << 50);
    // Rounded up to whole MiB: a document of 20 MiB needs 120, which is above a floor of 96 and so
    // is reserved.
    const std::uint64_t needed = (bytes * reserved_bytes_per_document_byte + mib - 1) / mib;
    if (needed <= floor_mib) return {std::min(floor_mib, limits.memory_mib), false};
    return {std::min({needed, limits.memory_mib, limits.budget_mib}), true};
}

std::uint64_t escalated_ceiling(std::uint64_t memory_mib, const CountLimits& limits) {
    const std::uint64_t most = std::min(limits.memory_mib, limits.budget_mib);
    return most > memory_mib ? most : 0;
}
