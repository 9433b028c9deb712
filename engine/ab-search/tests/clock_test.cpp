#include <gtest/gtest.h>

#include <vector>

#include "ab-search/clock.hpp"

namespace absearch {
namespace {

TEST(Clock, BudgetFromTimeIncrementAndMovesToGo) {
    struct Case {
        uint64_t time, inc;
        std::optional<uint64_t> movestogo;
        uint64_t overhead, base, hard, soft;
    };
    const Case cases[] = {
        // 500 kept in hand; 6 x (3000 - 500) / 40 + 1.3 x 50 - 42 x 1 / 40, at most half of what is spare
        {3000, 50, {}, 0, 3000, 1474, 439},
        {3000, 50, {}, 20, 3000, 1454, 418},  // a measured 20 ms a move comes off every move to come
        // an eighth of a short base kept, 3.5 x (750 - 93) / 40 + all of 12 - 1
        {750, 12, {}, 0, 750, 272, 68},
        {200, 12, {}, 0, 200, 74, 26},      // tiny base: 25 kept, the reserve still untouched
        {1500, 20, {}, 0, 1500, 660, 165},  // between: 281 kept, 4.7 x the share, 1.15 x the increment
        {2000, 20, {}, 0, 2000, 974, 250},
        {1500, 50, {}, 0, 3000, 404, 101},  // a long base with 40% of it left: 1.5 x the share
        // later in the game the base still sets what is kept; 3 x the share with 54% of it left
        {450, 12, {}, 0, 750, 148, 37},
        {80, 12, {}, 0, 750, 14, 7},            // under the 93 kept: less than the increment
        {600, 20, {}, 0, 2000, 112, 28},        // 100 past the 500 kept: 1.5 x the share and 1.3 x the increment
        {700, 50, {}, 0, 3000, 284, 71},        // which a move ends at about the increment
        {500, 20, {}, 0, 2000, 60, 15},         // at it: three quarters of the increment
        {450, 20, {}, 0, 2000, 20, 5},          // under it: far less, so the clock builds up again
        {100, 12, {}, 0, 750, 24, 10},          // little past what is kept: about the increment
        {60, 12, {}, 0, 750, 4, 3},             // tiny remaining time
        {700, 50, {}, 0, 0, 216, 54},           // no base known: 500 kept, three quarters of the increment
        {1000, 2000, {}, 0, 1000, 474, 474},    // an increment past the clock: still half of what is left
        {60000, 0, {}, 0, 60000, 11996, 2999},  // no increment: nothing kept, twice the even share
        {1000, 0, {}, 0, 1000, 196, 49},
        {30000, 0, 10, 0, 30000, 11996, 2999},     // a counted period: the even share
        {60000, 1000, 100, 0, 60000, 7756, 1939},  // movestogo at most 50; a period adds 3/4 of the increment
        {1000, 0, 1, 0, 1000, 949, 949},           // one move to go: all but the reserve and the overhead
        {10000, 100, 0, 0, 10000, 9949, 9949},     // movestogo 0 counts as 1
        {0, 0, {}, 0, 0, 1, 1},                    // nothing left: only the first iteration
        {50, 20, {}, 0, 50, 1, 1},                 // all of it is the reserve
        {70, 20, {}, 0, 70, 9, 9},                 // half of the 20 past the reserve less the overhead
    };
    for (const Case& c : cases) {
        const ClockBudget b = clock_budget({c.time, c.inc, c.movestogo, c.overhead, c.base});
        EXPECT_EQ(b.movetime, c.hard) << c.time << "+" << c.inc;
        EXPECT_EQ(b.soft_time, c.soft) << c.time << "+" << c.inc;
    }
}

TEST(Clock, ShareTapersAsTheClockRunsDown) {
    struct Case {
        uint64_t base, left_permille;
        int tenths;
    };
    const Case cases[] = {
        {750, 1000, 35},  {750, 500, 30},   {750, 0, 25},     {750, 5000, 35},  // all of it left, half, none
        {0, 1000, 35},    {1000, 1000, 35}, {1001, 1000, 35}, {1500, 1000, 47}, {1500, 0, 20},
        {1999, 0, 15},    {1999, 1000, 59}, {2000, 0, 15},    {2000, 1000, 60},  // long: 1.5 + 4.5 x left^16
        {3000, 950, 35},  {3000, 900, 23},  {3000, 800, 16}, {180000, 500, 15}, {180000, 7000, 60},
    };
    for (const Case& c : cases)
        EXPECT_EQ(increment_share_tenths(c.base, c.left_permille), c.tenths) << c.base << " " << c.left_permille;
    // Neither the share nor what is kept jumps: a longer base never gives a shorter first move.
    for (uint64_t inc : {5ull, 12ull, 50ull})
        for (uint64_t base = 100; base < 4000; base += 7) {
            const ClockBudget shorter = clock_budget({base, inc, {}, 0, base});
            const ClockBudget longer = clock_budget({base + 7, inc, {}, 0, base + 7});
            ASSERT_LE(shorter.soft_time, longer.soft_time) << base << "+" << inc;
            ASSERT_LE(shorter.movetime, longer.movetime) << base << "+" << inc;
        }
}

TEST(Clock, TheIncrementsShareGrowsWithTheBase) {
    struct Case {
        uint64_t base;
        int permille;
    };
    const Case cases[] = {
        {0, 750}, {200, 1000}, {750, 1000}, {1000, 1000}, {1500, 1150}, {1999, 1299}, {2000, 1300}, {180000, 1300},
    };
    for (const Case& c : cases) EXPECT_EQ(increment_share_permille(c.base), c.permille) << c.base;
    // Near what is kept the optimum comes to about the increment: the clock is spent down to it.
    const ClockBudget near = clock_budget({110, 12, {}, 0, 750});
    EXPECT_GE(near.soft_time, 10u);
    EXPECT_LE(near.soft_time, 12u);
}

TEST(Clock, KeptInHandGrowsFromAnEighthToAQuarterOfTheBase) {
    struct Case {
        uint64_t base, kept;
    };
    const Case cases[] = {
        {0, 0}, {200, 25}, {750, 93}, {1000, 125}, {1500, 281}, {1999, 499}, {2000, 500}, {180000, 500},
    };
    for (const Case& c : cases) EXPECT_EQ(clock_kept_in_hand(c.base), c.kept) << c.base;
    // Never more than half of a longer base's extra time is kept, so it still spends more.
    for (uint64_t base = 0; base < 4000; ++base)
        ASSERT_LE(clock_kept_in_hand(base + 2), clock_kept_in_hand(base) + 1) << base;
}

TEST(Clock, BudgetNeverReachesIntoTheReserve) {
    for (uint64_t time : {0ull, 40ull, 60ull, 120ull, 300ull, 499ull, 501ull, 900ull, 3000ull, 60000ull, 7200000ull})
        for (uint64_t inc : {0ull, 5ull, 12ull, 50ull, 1000ull, 60000ull})
            for (std::optional<uint64_t> mtg : {std::optional<uint64_t>(), std::optional<uint64_t>(2),
                                                std::optional<uint64_t>(40), std::optional<uint64_t>(500)})
                for (uint64_t overhead : {0ull, 8ull, 200ull}) {
                    const ClockBudget b = clock_budget({time, inc, mtg, overhead, time});
                    const uint64_t spare = time > CLOCK_RESERVE_MS ? time - CLOCK_RESERVE_MS : 0;
                    ASSERT_GE(b.soft_time, 1u);
                    ASSERT_LE(b.soft_time, b.movetime);
                    // At least the first iteration runs, so 1 ms is allowed on an empty clock.
                    ASSERT_LE(b.movetime, std::max<uint64_t>(spare / 2, 1)) << time << "+" << inc << " " << overhead;
                    // More overhead a move never buys more time.
                    const ClockBudget more = clock_budget({time, inc, mtg, overhead + 10, time});
                    ASSERT_LE(more.soft_time, b.soft_time);
                    ASSERT_LE(more.movetime, b.movetime);
                }
    const ClockBudget huge = clock_budget({UINT64_MAX, UINT64_MAX, 60, UINT64_MAX, UINT64_MAX});
    EXPECT_GT(huge.movetime, 0u);  // no overflow into small numbers
    EXPECT_LE(huge.soft_time, huge.movetime);
}

TEST(Clock, OptimumScalesWithTheSearch) {
    struct Case {
        IterationTrend trend;
        double scale;
    };
    const Case cases[] = {
        {{0.0, 0, 0}, 1.0},    {{1.0, 0, 0}, 1.5},   // the best move just changed
        {{1.5, 0, 0}, 1.75},                         // and the iteration before
        {{0.0, 3, 60}, 1.3},                         // the score fell 60
        {{0.0, 3, 400}, 1.5},                        // a fall counts up to 100
        {{0.0, 9, 0}, 1.0},    {{0.0, 10, 0}, 0.9},  // one move best for ten iterations
        {{0.0, 12, 40}, 1.08},                       // a falling score outweighs that
    };
    for (const Case& c : cases) EXPECT_NEAR(optimum_scale(c.trend), c.scale, 1e-9) << c.scale;
}

TEST(Clock, NextIterationStartsOnlyWhenItShouldEndByTheOptimum) {
    struct Case {
        double elapsed, target;
        bool fits;
    };
    const Case cases[] = {
        {0.0, 1.0, true},     {50.0, 80.5, true},    // 50 + 30 ends at 80
        {50.0, 79.9, false},  {65.0, 100.0, false},  // 65 + 39 would end at 104
        {140.0, 300.0, true}, {214.0, 300.0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(next_iteration_fits(c.elapsed, c.target), c.fits) << c.elapsed;
}

TEST(Clock, OverheadIsTheMedianOfTheLastSamples) {
    struct Case {
        std::vector<uint64_t> samples;
        uint64_t median;
    };
    const Case cases[] = {
        {{}, 0},
        {{900}, 900},
        {{50000, 400, 300}, 400},                           // one stall does not count
        {{300, 50000, 60000, 400}, 50000},                  // half of them slow: the machine is slow
        {{50000, 300, 300, 300, 300, 300, 300, 300}, 300},  // the oldest has left the window
        {{200, 200, 200, 200, 900, 900, 900, 900}, 900},    // slower for the last four
    };
    for (const Case& c : cases) {
        OverheadSamples kept;
        for (uint64_t us : c.samples) kept.add(us);
        EXPECT_EQ(kept.median(), c.median) << c.samples.size();
    }
}

}  // namespace
}  // namespace absearch
