// The counts' defaults on a machine, what a count reserves from the server's
// budget, and how shares of the budget are held and given back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <algorithm>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "budget_holder.h"
#include "budget/budget_share.h"
#include "budget/machine_memory.h"
#include "budget/count_budget.h"
#include "budget/count_limits.h"
#include "budget/share_holder.h"
#include "process_runner.h"

namespace {

constexpr std::uint64_t mib = std::uint64_t{1} << 20;

TEST(CountBudget, DefaultsScaleWithTheMachine) {
    struct Case {
        std::uint64_t machine_mib;
        std::uint64_t memory_mib;
        std::uint64_t budget_mib;
    };
    const Case cases[] = {
        {1024, 256, 512},          // a small single-board computer
        {8192, 1024, 4096},        // a print server
        {65536, 1024, 32768},      // a campus server
        {0, 1024, 2048},           // unknown: taken for 4 GiB
        {32, 128, 128},              // never below the settings' bounds
        {1u << 22, 1024, 1u << 20},  // 4 TiB: the budget at its bound
    };
    for (const Case& c : cases) {
        const CountLimits limits = default_count_limits(c.machine_mib);
        EXPECT_EQ(limits.memory_mib, c.memory_mib) << c.machine_mib;
        EXPECT_EQ(limits.budget_mib, c.budget_mib) << c.machine_mib;
        EXPECT_EQ(limits.seconds, 180u);
        EXPECT_EQ(limits.renderer, RendererSwitch::on);
        EXPECT_EQ(limits.unfinished, UnfinishedRule::charge);
        EXPECT_EQ(limits.wait_seconds, 600u);
    }
}

// The physical memory, as /proc/meminfo's MemTotal says it.
std::uint64_t mem_total_mib() {
    std::ifstream meminfo("/proc/meminfo");
    std::string name;
    std::uint64_t kib = 0;
    while (meminfo >> name >> kib) {
        if (name == "MemTotal:") return kib >> 10;
        meminfo.ignore(64, '\n');
    }
    return 0;
}

// This machine's row, its memory read as the filter reads it: at most the
// physical memory (a cgroup may hold the scheduler to less).
TEST(CountBudget, DefaultsOnThisMachine) {
    const std::uint64_t machine = machine_memory_mib();
    ASSERT_GT(machine, 0u);
    EXPECT_LE(machine, mem_total_mib() + 1);
    const CountLimits limits = default_count_limits(machine);
    EXPECT_EQ(limits.memory_mib, std::min<std::uint64_t>(1024, std::max<std::uint64_t>(128, machine / 4)));
    EXPECT_EQ(limits.budget_mib, std::max<std::uint64_t>(128, machine / 2));
    std::cout << "this machine: " << machine << " MiB; each count up to " << limits.memory_mib
              << " MiB, all counts " << limits.budget_mib << " MiB\n";
}

TEST(CountBudget, ReservationScalesWithTheDocument) {
    const CountLimits server{.memory_mib = 1024, .seconds = 60, .budget_mib = 4096, .wait_seconds = 600};
    struct Case {
        std::uint64_t bytes;
        CountLimits limits;
        CountReservation expected;
    };
    const Case cases[] = {
        {0, server, {96, false}},
        {1000, server, {96, false}},
        // Up to 16 MiB a document needs no more than the floor.
        {16 * mib, server, {96, false}},
        {16 * mib + 1, server, {97, true}},
        // 1,000,000 pages in 102 MB.
        {106778072, server, {611, true}},
        {1024 * mib, server, {1024, true}},
        {std::uint64_t{1} << 63, server, {1024, true}},
        // Never more than the ceiling or the whole budget; a ceiling below
        // the floor holds small documents too.
        {17 * mib, {.memory_mib = 32, .seconds = 60, .budget_mib = 64, .wait_seconds = 600}, {32, true}},
        {1000, {.memory_mib = 32, .seconds = 60, .budget_mib = 64, .wait_seconds = 600}, {32, false}},
        {1024 * mib, {.memory_mib = 1024, .seconds = 60, .budget_mib = 512, .wait_seconds = 600}, {512, true}},
    };
    for (const Case& c : cases) {
        // The floor of the plain build, whatever this build's.
        const CountReservation reservation = count_reservation(c.bytes, c.limits, 96);
        EXPECT_EQ(reservation.memory_mib, c.expected.memory_mib) << c.bytes;
        EXPECT_EQ(reservation.from_budget, c.expected.from_budget) << c.bytes;
    }
}

class BudgetShares : public testing::Test {
protected:
    TempDir dir_;
    const std::string path_ = dir_.path() + "/count-budget";
};

// Shares are taken where the budget is free, in as many pieces as it takes.
TEST_F(BudgetShares, TakenFromWhatIsFreeAllOrNothing) {
    BudgetHolder first(path_, 16, 64);
    BudgetHolder second(path_, 16, 64);
    BudgetHolder third(path_, 16, 64);
    EXPECT_EQ(free_budget_now(path_, 64), 16u);
    first.kill_9();
    // 16 MiB at each end of the budget.
    EXPECT_EQ(free_budget_now(path_, 64), 32u);
    const int file = open(path_.c_str(), O_RDWR);
    ASSERT_GE(file, 0);
    bool waited = false;
    ASSERT_TRUE(take_budget_share(file, 32, 64, [](void* waited) { *static_cast<bool*>(waited) = true; }, &waited));
    EXPECT_FALSE(waited);
    EXPECT_EQ(free_budget_now(path_, 64), 0u);
    close(file);  // gives this process's locks back
    EXPECT_EQ(free_budget_now(path_, 64), 32u);
}

// A share is granted in the order the counts asked: a small share that
// would fit waits behind a larger one that asked first, and is granted
// after it.
TEST_F(BudgetShares, GrantedInTheOrderAsked) {
    BudgetHolder first(path_, 32, 64);
    BudgetHolder large(path_, 48, 64, BudgetHolder::Wait::no);
    ASSERT_FALSE(large.holds(1));
    BudgetHolder small(path_, 16, 64, BudgetHolder::Wait::no);
    // 32 MiB are free, but the larger share asked first.
    EXPECT_FALSE(small.holds(1));
    first.kill_9();
    ASSERT_TRUE(large.holds(30));
    ASSERT_TRUE(small.holds(30));
    EXPECT_EQ(free_budget_now(path_, 64), 0u);
}

// A share held outside the line (a count whose file could not keep the
// counter) holds up the first tickets too, and once it is given back they
// go in order. The first ticket of a new file must not take the later ones
// for counts ahead of it: the two would wait for each other.
TEST_F(BudgetShares, TheFirstTicketWaitsOnlyForWhatIsAheadOfIt) {
    const int outside = open(path_.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(outside, 0);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    whole.l_len = 64;
    ASSERT_EQ(fcntl(outside, F_SETLK, &whole), 0);
    BudgetHolder first(path_, 48, 64, BudgetHolder::Wait::no);
    ASSERT_FALSE(first.holds(1));
    BudgetHolder second(path_, 16, 64, BudgetHolder::Wait::no);
    EXPECT_FALSE(second.holds(1));
    close(outside);  // gives this process's locks back
    EXPECT_TRUE(first.holds(30));
    EXPECT_TRUE(second.holds(30));
    EXPECT_EQ(free_budget_now(path_, 64), 0u);
}

// A count that asked and ended before its turn holds nobody up.
TEST_F(BudgetShares, AnEndedWaiterLeavesTheLine) {
    BudgetHolder first(path_, 64, 64);
    BudgetHolder gone(path_, 64, 64, BudgetHolder::Wait::no);
    ASSERT_FALSE(gone.holds(1));
    BudgetHolder next(path_, 16, 64, BudgetHolder::Wait::no);
    gone.kill_9();
    first.kill_9();
    EXPECT_TRUE(next.holds(30));
}

// Shares as the filter's counts hold them: each in a holder process of its
// own, which grows it when the count's walk needs more.
class GrowingShares : public BudgetShares {
protected:
    void SetUp() override {
        file_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(file_, 0);
    }
    void TearDown() override { close(file_); }
    static CountClock::time_point soon() { return CountClock::now() + std::chrono::seconds(30); }
    // Whether the holder's share is held, refused, or still waited for
    // after a while, past the word that its wait began.
    static ShareState settled(ShareHolder& holder) {
        const auto deadline = soon();
        ShareState state = holder.wait(deadline);
        while (state == ShareState::waiting && CountClock::now() < deadline) state = holder.wait(deadline);
        return state;
    }
    int file_ = -1;
};

// A count whose share grows keeps its place in the line: it grows ahead of
// a count that asked after it and waits, with the one ticket it drew.
TEST_F(GrowingShares, AGrowingShareGoesAheadOfLaterCounts) {
    auto growing = std::make_unique<ShareHolder>(file_, 32, 64);
    ASSERT_EQ(settled(*growing), ShareState::held);
    BudgetHolder later(path_, 48, 64, BudgetHolder::Wait::no);
    ASSERT_TRUE(wait_until([&] { return someone_waits_for(path_); })) << "the later count waits";
    ASSERT_TRUE(growing->grow(64));
    EXPECT_EQ(settled(*growing), ShareState::held);
    EXPECT_FALSE(growing->wait_began()) << "the 32 MiB free were enough";
    EXPECT_FALSE(later.holds());
    EXPECT_EQ(free_budget_now(path_, 64), 0u);
    EXPECT_EQ(tickets_drawn(path_), 2u);
    growing.reset();
    EXPECT_TRUE(later.holds(30));
}

// Two counts that grow at once, the later asking first: it waits holding
// its share until it sees the earlier one wait, then lets go of it, and the
// earlier one grows first.
TEST_F(GrowingShares, TwoGrowingSharesNeverWaitForEachOther) {
    auto first = std::make_unique<ShareHolder>(file_, 32, 64);
    ASSERT_EQ(settled(*first), ShareState::held);
    ShareHolder second(file_, 32, 64);
    ASSERT_EQ(settled(second), ShareState::held);
    ASSERT_TRUE(second.grow(48));
    ASSERT_EQ(second.wait(soon()), ShareState::waiting);
    ASSERT_TRUE(second.wait_began());
    ASSERT_TRUE(first->grow(48));
    EXPECT_EQ(settled(*first), ShareState::held);
    EXPECT_EQ(second.wait(CountClock::now()), ShareState::waiting);
    first.reset();
    EXPECT_EQ(settled(second), ShareState::held);
    EXPECT_EQ(tickets_drawn(path_), 2u);
}

// Counting a small document escalates past the floor up to the ceiling.
TEST(CountBudget, EscalationGoesToTheMostACountMayReserve) {
    EXPECT_EQ(escalated_ceiling(96, {1024, 60, 4096, 0, 1}), 1024u);
    EXPECT_EQ(escalated_ceiling(96, {1024, 60, 512, 0, 1}), 512u);
    EXPECT_EQ(escalated_ceiling(1024, {1024, 60, 4096, 0, 1}), 0u);
    EXPECT_EQ(escalated_ceiling(64, {64, 60, 4096, 0, 1}), 0u);
}

TEST_F(BudgetShares, GivenBackWhenTheHolderIsKilled) {
    BudgetHolder whole(path_, 64, 64);
    EXPECT_EQ(free_budget_now(path_, 64), 0u);
    whole.kill_9();
    EXPECT_EQ(free_budget_now(path_, 64), 64u);
}

}  // namespace
