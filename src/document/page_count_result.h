// What counting a document's pages found, as plain values: made in the
// counting child and by the renderer, read by the driver and the page
// report.
#pragma once

#include <cstdint>

// Why the walk's reading of the document is not clean.
enum class PageCountFailure : std::int32_t {
    none,
    not_pdf,         // no %PDF- in its first 1024 bytes, or an empty document: libqpdf reads none
    damaged,         // libqpdf recovered it or warned, the walk skipped a kid or a loop, no page tree, or unreadable as a PDF
    encrypted,       // opening it needs a user password
    unreadable,      // the file itself could not be mapped
    memory_ceiling,  // counting needed more memory than the per-count ceiling
    time_ceiling,    // the walk ran as long as it may
    budget_wait,     // the count waited as long as it may for its share of the server's count budget
};

// How the renderer's count went.
enum class RendererOutcome : std::int32_t {
    not_run,          // turned off
    counted,          // it drew the document, and counted the pages it drew
    no_pages,         // it drew the document and drew no page of it: one it cannot draw
    not_installed,    // no gs on the PATH
    not_started,      // gs could not start under its memory ceiling
    failed,           // it ended without a count (killed, or an error of its own)
    time_ceiling,     // it was stopped at the time ceiling
    memory_ceiling,   // it ran out of memory under its ceiling
    scratch_ceiling,  // its scratch files passed their ceiling
};

// Where the renderer's scratch files went: under the ceiling, under less
// where the scratch file system had less room, or nowhere (no folder, or
// too few files left on its file system).
enum class ScratchRoom : std::int32_t { ceiling, file_system, none };

// Whether the renderer ran but could not finish: what the administrator's
// rule for unfinished counts (count_limits.h) then decides.
inline bool renderer_unfinished(RendererOutcome outcome) {
    return outcome != RendererOutcome::not_run && outcome != RendererOutcome::counted;
}

// Counts are held at most this high: far beyond what the scheduler can hold
// (2^31 - 1), low enough that times 999 copies still fits.
inline constexpr std::int64_t counted_pages_max = std::int64_t{1} << 48;

struct PageCount {
    std::int64_t pages = 0;  // the pages the page tree holds, when read clean
    PageCountFailure failure = PageCountFailure::none;
    // The /Count that the root of the page tree claims, read before the
    // walk; 0 when it is not a whole number of at least 1, or unread.
    std::int64_t claimed_pages = 0;
    // The pages the walk had counted when it ended, also when it was cut
    // short or skipped what it could not read.
    std::int64_t walked_pages = 0;
    RendererOutcome renderer = RendererOutcome::not_run;
    // What the renderer counted; where it did not finish, the pages it had
    // found until it stopped.
    std::int64_t renderer_pages = 0;
    // How the renderer ended: its exit status, or minus the signal that
    // ended it.
    std::int32_t renderer_status = 0;
    // The memory ceilings of the walk's last reading and of the renderer,
    // and the renderer's ceiling on its scratch files.
    std::uint64_t memory_mib = 0;
    std::uint64_t renderer_memory_mib = 0;
    std::uint64_t renderer_scratch_mib = 0;
    ScratchRoom renderer_scratch_room = ScratchRoom::ceiling;
    // The page objects a scan of the file found, where the renderer could
    // not finish and the document is charged.
    std::int64_t scanned_pages = 0;

    // A walk that read the whole page tree clean.
    static PageCount clean(std::int64_t pages) {
        PageCount counted;
        counted.pages = pages;
        counted.walked_pages = pages;
        return counted;
    }
    // A walk that did not: what it read is kept, the count is not.
    static PageCount failed(PageCountFailure failure, std::int64_t claimed = 0, std::int64_t walked = 0) {
        PageCount counted;
        counted.failure = failure;
        counted.claimed_pages = claimed;
        counted.walked_pages = walked;
        return counted;
    }
};
