// The server's count budget: memory that all page counts running at once
// share. Before it starts, a count of a large document reserves from it what
// its document may need; a small document counts without reserving. The
// arithmetic here is pure; taking a reservation is budget_share.h's.
#pragma once

#include <cstdint>

#include "budget/count_limits.h"

// Memory a count may need for each byte of its document: a document of
// 1,000,000 pages in 102 MB counts within 410 MiB of data memory (541 MiB
// resident, its mapped pages included); 6 leaves room above both.
inline constexpr std::uint64_t reserved_bytes_per_document_byte = 6;

// What a document may take without reserving: the most a small document
// built to be expensive needs, one page that a 6 MB page tree lists
// 1,000,000 times (80 MiB), with room. Under the sanitizers every
// allocation carries red zones and freed memory waits in quarantine, so a
// count needs several times as much: there small documents keep the former
// ceiling.
#ifdef QVPDF_SANITIZED_BUILD
inline constexpr std::uint64_t reservation_floor_mib = 1024;
#else
inline constexpr std::uint64_t reservation_floor_mib = 96;
#endif

// Where the budget's lock file is, and the variable that moves it.
inline constexpr const char* count_budget_file_variable = "QVPDF_COUNT_BUDGET_FILE";
inline constexpr const char* default_count_budget_file = "/run/qvpdf/count-budget";

struct CountReservation {
    std::uint64_t memory_mib;  // the memory the count may take: its ceiling
    bool from_budget;          // reserved from the budget before counting
};

// What a count of a document of `document_bytes` reserves: what the
// document may need, never more than the memory ceiling or the whole budget.
// A document that needs no more than the floor does not reserve and counts
// with the floor (or a lower memory ceiling) as its ceiling.
CountReservation count_reservation(std::uint64_t document_bytes, const CountLimits& limits,
                                   std::uint64_t floor_mib = reservation_floor_mib);

// The ceiling of a count's next reading after one under `memory_mib` ran
// out of memory: the most one count may reserve, the memory ceiling or the
// whole budget; 0 when that is no more than it had.
std::uint64_t escalated_ceiling(std::uint64_t memory_mib, const CountLimits& limits);
