// The accounting policy's decisions, without a process: each rule of which
// ceiling, share and deadline a reader gets, when the stream waits and when
// the scan runs. What is charged is page_report_test's.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "document/count_policy.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

CountLimits limits_of(std::uint64_t memory_mib, std::uint64_t budget_mib, std::uint32_t ceiling_seconds = 10,
                      RendererSwitch renderer = RendererSwitch::on, UnfinishedRule unfinished = UnfinishedRule::charge) {
    return CountLimits{.memory_mib = memory_mib, .seconds = ceiling_seconds, .budget_mib = budget_mib,
                       .wait_seconds = 600, .scratch_mib = 0, .renderer = renderer, .unfinished = unfinished};
}

TEST(CountPolicy, TheStreamWaitsOnlyWhereAnUnfinishedCountStopsTheJob) {
    const struct {
        RendererSwitch renderer;
        UnfinishedRule unfinished;
        bool waits;
    } cases[] = {
        {RendererSwitch::on, UnfinishedRule::stop, true},
        {RendererSwitch::on, UnfinishedRule::charge, false},
        {RendererSwitch::off, UnfinishedRule::stop, false},
        {RendererSwitch::off, UnfinishedRule::charge, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stream_waits_for_count(limits_of(1024, 2048, 10, c.renderer, c.unfinished)), c.waits)
            << static_cast<int>(c.renderer) << " " << static_cast<int>(c.unfinished);
    }
}

TEST(CountPolicy, EachReaderHasItsCeiling) {
    constexpr std::uint64_t mib = std::uint64_t{1} << 20;
    // The budget file: at once for a document that reserves, quietly for
    // one that may escalate past the floor, not at all where it cannot.
    EXPECT_EQ(budget_file_use(100 * mib, limits_of(1024, 2048), 96), BudgetFileUse::warned);
    EXPECT_EQ(budget_file_use(1 * mib, limits_of(1024, 2048), 96), BudgetFileUse::quiet);
    EXPECT_EQ(budget_file_use(1 * mib, limits_of(128, 2048), 128), BudgetFileUse::none);
    EXPECT_EQ(budget_file_use(1 * mib, limits_of(1024, 128), 128), BudgetFileUse::none);

    // The renderer starts under the floor, or a lower reservation.
    EXPECT_EQ(first_renderer_ceiling({600, true}, 96), 96u);
    EXPECT_EQ(first_renderer_ceiling({64, false}, 96), 64u);
    // A count that waited out its share goes on under the floor, or a
    // lower memory ceiling.
    EXPECT_EQ(waited_out_ceiling(limits_of(1024, 2048), 96), 96u);
    EXPECT_EQ(waited_out_ceiling(limits_of(512, 2048), 1024), 512u);

    // The walk reads again under the most one count may reserve, once.
    EXPECT_EQ(walk_rerun_ceiling(96, limits_of(1024, 512)), 512u);
    EXPECT_EQ(walk_rerun_ceiling(96, limits_of(512, 2048)), 512u);
    EXPECT_EQ(walk_rerun_ceiling(512, limits_of(512, 2048)), 0u);

    // The renderer counts again only where memory stopped it ...
    const struct {
        RendererOutcome outcome;
        bool again;
    } outcomes[] = {
        {RendererOutcome::not_run, false},        {RendererOutcome::counted, false},
        {RendererOutcome::not_installed, false},  {RendererOutcome::not_started, true},
        {RendererOutcome::failed, false},         {RendererOutcome::time_ceiling, false},
        {RendererOutcome::memory_ceiling, true},  {RendererOutcome::scratch_ceiling, false},
    };
    for (const auto& c : outcomes) {
        EXPECT_EQ(renderer_counts_again(c.outcome), c.again) << static_cast<int>(c.outcome);
    }
    // ... under the most one count may reserve, or the walk's where that
    // is more.
    EXPECT_EQ(renderer_rerun_ceiling(96, 300, limits_of(1024, 2048)), 1024u);
    EXPECT_EQ(renderer_rerun_ceiling(96, 96, limits_of(1024, 256)), 256u);
    EXPECT_EQ(renderer_rerun_ceiling(1024, 300, limits_of(1024, 2048)), 300u);
}

TEST(CountPolicy, EveryReadingSharesOneDeadline) {
    const CountClock::time_point start{seconds(1000)};
    const CountLimits limits = limits_of(1024, 2048, 10);
    const CountClock::time_point deadline = count_deadline(start, limits);
    EXPECT_EQ(deadline, start + seconds(10));
    // Only the wait for a share moves it, by the time waited.
    EXPECT_EQ(after_share_wait(deadline, seconds(3)), deadline + seconds(3));
    EXPECT_EQ(after_share_wait(deadline, -seconds(3)), deadline);
    // The scan keeps to it, with a twentieth of the ceiling where less is
    // left: the count ends within the ceiling and a tenth.
    EXPECT_EQ(scan_deadline(deadline, start + seconds(4), limits), deadline);
    EXPECT_EQ(scan_deadline(deadline, deadline - milliseconds(100), limits), deadline + milliseconds(400));
    EXPECT_EQ(scan_deadline(deadline, deadline + seconds(1), limits), deadline + milliseconds(1500));
    EXPECT_LE(scan_deadline(deadline, deadline, limits) - start, seconds(11));
    // A reading's CPU backstop: the whole seconds left, at least one.
    EXPECT_EQ(whole_seconds_left(start + milliseconds(2500), start), 3u);
    EXPECT_EQ(whole_seconds_left(start + milliseconds(200), start), 1u);
    EXPECT_EQ(whole_seconds_left(start - seconds(5), start), 1u);
}

TEST(CountPolicy, TheScanRunsWhereAnUnfinishedCountIsCharged) {
    const RendererOutcome all[] = {RendererOutcome::not_run,       RendererOutcome::counted,
                                   RendererOutcome::not_installed, RendererOutcome::not_started,
                                   RendererOutcome::failed,        RendererOutcome::time_ceiling,
                                   RendererOutcome::memory_ceiling, RendererOutcome::scratch_ceiling};
    for (const RendererOutcome outcome : all) {
        PageCount counted;
        counted.renderer = outcome;
        const bool unfinished = outcome != RendererOutcome::not_run && outcome != RendererOutcome::counted;
        EXPECT_EQ(scan_runs(counted, limits_of(1024, 2048, 10, RendererSwitch::on, UnfinishedRule::charge)),
                  unfinished)
            << static_cast<int>(outcome);
        EXPECT_FALSE(scan_runs(counted, limits_of(1024, 2048, 10, RendererSwitch::on, UnfinishedRule::stop)))
            << static_cast<int>(outcome);
    }
}

}  // namespace
