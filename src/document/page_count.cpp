#include "document/page_count.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "document/count_policy.h"
#include "document/renderer_count.h"
#include "document/scan_reading.h"
#include "budget/share_holder.h"
#include "document/walk_reading.h"

namespace {

std::string seconds_text(CountClock::duration waited) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(waited).count());
    return text;
}

}  // namespace

PageCounter::PageCounter(int fd, const CountPlan& plan, CountNotice notice)
    : fd_(fd), plan_(plan), notice_(notice), deadline_(count_deadline(CountClock::now(), plan.limits)) {
    const CountReservation reservation = count_reservation(plan.document_bytes, plan.limits, plan.floor_mib);
    memory_mib_ = reservation.memory_mib;
    reserve_first_ = reservation.from_budget && plan.lock_file >= 0;
    // Both readers at once, so that the job waits about as long as the
    // slower of them. The renderer starts under the floor, which is enough
    // for its count of most documents, also where the walk of a large one
    // waits for its share; one that runs out of it counts again after the
    // walk, under the walk's ceiling or more.
    if (renderer_on()) start_renderer(first_renderer_ceiling(reservation, plan.floor_mib));
    if (reserve_first_) {
        share_ = std::make_unique<ShareHolder>(plan.lock_file, memory_mib_, plan.limits.budget_mib);
        return;
    }
    walk_ = std::make_unique<WalkReading>(fd, memory_mib_, plan.limits);
}

PageCounter::~PageCounter() = default;

void PageCounter::tell(const std::string& line) const {
    if (notice_ != nullptr) notice_(line);
}

PageCount PageCounter::result() {
    PageCount counted = read_with_walk();
    // A count that never got its share reads no more with the walk; the
    // renderer counts it under the floor, as it counts a small document
    // (its count, unlike the walk's, needs little memory for most).
    const bool waited_out = counted.failure == PageCountFailure::budget_wait;
    if (waited_out) memory_mib_ = waited_out_ceiling(plan_.limits, plan_.floor_mib);
    if (renderer_on()) count_with_renderer(counted, !waited_out);
    if (scan_runs(counted, plan_.limits)) counted.scanned_pages = scan_for_pages();
    share_.reset();
    return counted;
}

// The walk's count: under the floor, or the share the document reserves;
// again under the most a count may reserve where that ran out of memory.
PageCount PageCounter::read_with_walk() {
    PageCount counted;
    if (reserve_first_) {
        PageCount fallback = PageCount::failed(PageCountFailure::budget_wait);
        if (!take_share(memory_mib_, nullptr, fallback)) return fallback;
        // The reading made while the count waited may have read it all.
        if (fallback.failure == PageCountFailure::none) return fallback;
        walk_ = std::make_unique<WalkReading>(fd_, memory_mib_, plan_.limits);
    }
    counted = walk_->result(deadline_);
    for (;;) {
        if (counted.failure != PageCountFailure::memory_ceiling) break;
        const std::uint64_t more = walk_rerun_ceiling(memory_mib_, plan_.limits);
        if (more == 0) break;
        tell("DEBUG: counting ran out of its " + std::to_string(memory_mib_) + " MiB; counting again under " +
             std::to_string(more) + " MiB\n");
        PageCount fallback = counted;
        if (plan_.lock_file >= 0 && !take_share(more, walk_.get(), fallback)) return fallback;
        memory_mib_ = more;
        walk_ = std::make_unique<WalkReading>(fd_, memory_mib_, plan_.limits);
        counted = walk_->result(deadline_);
    }
    walk_.reset();
    return counted;
}

// Takes a share of `mib` MiB of the budget, waiting at most the wait's
// ceiling. False when the wait ended first: `fallback` then holds what a
// reading under the floor learnt of the document meanwhile (the reading of
// `reading_so_far`, or one of its own). When the share comes, `fallback`
// holds that reading's count where it had read the document whole. A count
// that holds a smaller share grows it: it keeps its place in the budget's
// line, ahead of every count that asked after it, and waits only for shares
// that are held.
bool PageCounter::take_share(std::uint64_t mib, const WalkReading* reading_so_far, PageCount& fallback) {
    if (share_ && share_->mib() != mib && !share_->grow(mib)) share_.reset();
    if (!share_) share_ = std::make_unique<ShareHolder>(plan_.lock_file, mib, plan_.limits.budget_mib);
    const auto began = CountClock::now();
    const auto deadline = began + std::chrono::seconds(plan_.limits.wait_seconds);
    std::unique_ptr<WalkReading> floor_reading;
    ShareState state = ShareState::waiting;
    bool announced = false;
    for (;;) {
        state = share_->wait(deadline);
        if (state != ShareState::waiting || CountClock::now() >= deadline) break;
        if (!share_->wait_began() || announced) continue;
        // lpstat -p shows the line: why the queue is slow.
        announced = true;
        tell("INFO: waiting for " + std::to_string(mib) + " MiB of counting memory\n");
        if (reading_so_far == nullptr) {
            floor_reading = std::make_unique<WalkReading>(fd_, waited_out_ceiling(plan_.limits, plan_.floor_mib),
                                                          plan_.limits);
        }
    }
    // The wait is the budget's, not the count's: the count's deadline
    // moves by it.
    deadline_ = after_share_wait(deadline_, CountClock::now() - began);
    if (announced) {
        tell("DEBUG: the count waited " + seconds_text(CountClock::now() - began) + " for " + std::to_string(mib) +
             " MiB of the count budget\n");
    }
    PageCount read = fallback;
    if (floor_reading) read = floor_reading->result(CountClock::now());
    if (read.failure == PageCountFailure::none) {
        // Read whole under the floor: the share is not needed for the walk.
        fallback = read;
        if (state == ShareState::waiting) memory_mib_ = read.memory_mib;
        return true;
    }
    if (state != ShareState::waiting) return true;
    share_.reset();
    fallback = read;
    fallback.failure = PageCountFailure::budget_wait;
    return false;
}

bool PageCounter::renderer_on() const { return plan_.limits.renderer == RendererSwitch::on; }

void PageCounter::start_renderer(std::uint64_t memory_mib) {
    if (renderer_) spent_renderers_.push_back(std::move(renderer_));
    renderer_ = std::make_unique<RendererReading>(fd_, memory_mib, deadline_, plan_.scratch_parent,
                                                  scratch_ceiling_bytes(plan_.document_bytes, plan_.limits));
}

// The renderer's count into `counted`: the one running since the start. A
// renderer that ran out of memory under a lower ceiling counts again under
// the higher: the walk's, or the most one count may take.
void PageCounter::count_with_renderer(PageCount& counted, bool may_count_again) {
    if (!renderer_) start_renderer(memory_mib_);
    RendererCount rendered = renderer_->result();
    if (may_count_again && renderer_counts_again(rendered.outcome)) {
        std::uint64_t more = renderer_rerun_ceiling(renderer_->memory_mib(), memory_mib_, plan_.limits);
        if (more > memory_mib_ && plan_.lock_file >= 0) {
            PageCount unused = counted;
            if (!take_share(more, nullptr, unused)) more = memory_mib_;
        }
        if (more > renderer_->memory_mib()) {
            tell("DEBUG: the renderer ran out of its " + std::to_string(renderer_->memory_mib()) +
                 " MiB; counting again under " + std::to_string(more) + " MiB\n");
            memory_mib_ = more;
            start_renderer(memory_mib_);
            rendered = renderer_->result();
        }
    }
    counted.renderer = rendered.outcome;
    counted.renderer_pages = rendered.pages;
    counted.renderer_status = rendered.status;
    counted.renderer_memory_mib = renderer_->memory_mib();
    counted.renderer_scratch_mib = rendered.scratch_mib;
    counted.renderer_scratch_room = rendered.scratch_room;
}

// The page objects a scan of the whole file finds, in a counting child
// under the count's ceilings: for a document the renderer could not finish.
std::int64_t PageCounter::scan_for_pages() {
    const CountClock::time_point until = scan_deadline(deadline_, CountClock::now(), plan_.limits);
    ScanReading scan(fd_, memory_mib_, whole_seconds_left(until, CountClock::now()));
    return scan.result(until).pages;
}
