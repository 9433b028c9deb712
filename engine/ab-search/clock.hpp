// The clock rule: what one move may spend of the side to move's clock. From
// the time left, the increment and the moves to go it gives an optimum (the
// driver's soft limit, which it stretches or shrinks by how the search goes)
// and a maximum (the hard limit, where the search stops mid-iteration).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace absearch {

struct ClockInput {
    uint64_t time = 0;  // the side to move's, ms
    uint64_t inc = 0;
    std::optional<uint64_t> movestogo;
    // Time a move costs besides the search (measured by the driver) and the
    // answer's way out and back, ms.
    uint64_t overhead_ms = 0;
    // The largest clock of this side seen in the game (its base), 0 when unknown.
    uint64_t base_ms = 0;
};

struct ClockBudget {
    uint64_t movetime = 0;   // maximum
    uint64_t soft_time = 0;  // optimum
};

// What a clock budget leaves unspent for the time around the search itself.
inline constexpr uint64_t CLOCK_RESERVE_MS = 50;
// The answer's way to the caller and back, which the engine cannot see; the
// time the engine spends around its search is measured and comes on top.
// Through a match's pipes the caller's clock and the engine's own timing of
// an answer differ by under 1 ms for nine answers in ten, 2 ms for 99 in 100.
inline constexpr uint64_t CLOCK_TRANSPORT_MS = 1;
// The clock the rule keeps in hand on an increment: 500 ms from a 2 s base
// on, which covers the 100-450 ms a loaded machine at times stalls a process.
// A shorter base cannot keep that much and still play: an eighth of it up to
// 1 s, growing to a quarter at 2 s. A quarter of a 0.75 s base left about 300
// ms unspent at the end of a game, and on a match's own cores no answer ran
// more than 30 ms past its maximum.
inline constexpr uint64_t CLOCK_KEEP_MS = 500, CLOCK_KEEP_SHORT_SHARE = 8;

// How many times its even share of the clock past what is kept in hand a
// move aims at, in tenths: with an increment the first moves of a game reach
// the iterations strong engines reach, without one the rest must last, and a
// period with its moves counted is shared evenly.
inline constexpr int CLOCK_SHARE_TENTHS_INC = 60, CLOCK_SHARE_TENTHS_SUDDEN = 20, CLOCK_SHARE_TENTHS_PERIOD = 10;
// On a long base (2 s and more) with an increment the share falls from 6
// times while all of the clock past what is kept is left to 1.5 times as it
// runs down, with the sixteenth power of what is left (2.3 times at nine
// tenths): the first moves still reach the peers' iterations, and most of the
// clock is kept for the middle game, where the games are decided. Six times
// throughout spent the base in some twenty moves; a slower fall (the fourth
// power down to 2 times) still spent the middle game's clock in the opening.
inline constexpr int CLOCK_SHARE_TENTHS_LONG_SPENT = 15;
// On a short base with an increment the share is smaller, so the clock lasts
// into the middle game: there a move reaches only a few plies more than the
// increment alone buys, and spending the base on the first moves lost more
// than it won. It tapers from 3.5 times the even share while all of the clock
// past what is kept is left (the first answers reach the iteration the peers
// reach) to 2.5 times as it runs down; from that at 1 s to the long share at 2 s.
inline constexpr int CLOCK_SHARE_TENTHS_SHORT_FULL = 35, CLOCK_SHARE_TENTHS_SHORT_SPENT = 25;
inline constexpr uint64_t CLOCK_SHORT_BASE_MS = 1000, CLOCK_LONG_BASE_MS = 2000;
// `left_permille`: how much of the base past what is kept is still on the clock, in thousandths.
int increment_share_tenths(uint64_t base_ms, uint64_t left_permille);
// How much of the increment a move's share adds, in thousandths. A move ends
// at 0.6-0.85 of its optimum (no iteration starts that would not end by it),
// so once the clock past what is kept is spent a share of the whole
// increment leaves part of each increment unspent. A short base keeps only
// an eighth, its stall margin, and adds all of the increment; a long base
// keeps 500 ms and adds 1.3 times it, so it plays on about the increment
// there instead of letting the clock drift up; between 1 s and 2 s the share
// grows from one to the other. A base of 0 is unknown: three quarters, as
// 500 ms are then kept and the clock is not spent down. A counted period,
// shared evenly, adds all of it on a short base and three quarters from 2 s on.
inline constexpr int CLOCK_INC_PERMILLE_SHORT = 1000, CLOCK_INC_PERMILLE_LONG = 1300, CLOCK_INC_PERMILLE_UNKNOWN = 750;
int increment_share_permille(uint64_t base_ms);
// What is kept in hand of a known base on an increment.
uint64_t clock_kept_in_hand(uint64_t base_ms);

ClockBudget clock_budget(const ClockInput& input);

// The time the last searches spent besides searching, in us. The median of
// the last few: a single stall (a loaded machine, a cold first search) must
// not starve the moves after it, which a maximum did for a dozen moves.
class OverheadSamples {
public:
    void add(uint64_t us);
    uint64_t median() const;  // 0 before the first sample

private:
    std::array<uint64_t, 7> kept_{};
    unsigned count_ = 0, next_ = 0;
};

// How the iterations so far move the optimum.
struct IterationTrend {
    double instability = 0.0;   // recent changes of the best move, decayed by half an iteration
    int stable_iterations = 0;  // iterations in a row that kept the best move
    int32_t score_drop = 0;     // how far the score fell against the iteration before (>= 0)
};
// Longer when the best move changes or the score falls, shorter when one
// move has stayed best for many iterations.
double optimum_scale(const IterationTrend& trend);

// Whether the next iteration is expected to end by the (scaled) optimum.
// Each iteration has taken about 1.6 times the one before, so the next one
// takes about 0.6 times all the iterations so far; a single iteration's time
// swings too much from one depth to the next to tell. One that would not end
// in time is not started: the maximum would cut it, and a move often spent
// twice its optimum.
inline constexpr double CLOCK_NEXT_ITERATION_SHARE = 0.6;
bool next_iteration_fits(double elapsed, double target);

}  // namespace absearch
