#include "ab-search/clock.hpp"

#include <algorithm>

namespace absearch {

namespace {

// A short base's value up to 1 s, a long base's from 2 s, and the straight line between.
uint64_t between_bases(uint64_t base_ms, uint64_t short_value, uint64_t long_value) {
    const uint64_t span = CLOCK_LONG_BASE_MS - CLOCK_SHORT_BASE_MS;
    const uint64_t into = std::clamp(base_ms, CLOCK_SHORT_BASE_MS, CLOCK_LONG_BASE_MS) - CLOCK_SHORT_BASE_MS;
    return (short_value * (span - into) + long_value * into) / span;
}

// From all of the increment at a 1 s base to `long_permille` at 2 s; a base of 0 is unknown.
int increment_permille_by_base(uint64_t base_ms, int long_permille) {
    if (base_ms == 0) return CLOCK_INC_PERMILLE_UNKNOWN;
    return static_cast<int>(between_bases(base_ms, CLOCK_INC_PERMILLE_SHORT, static_cast<uint64_t>(long_permille)));
}

// A counted period is shared evenly: three quarters of the increment from 2 s on.
constexpr int PERIOD_INC_PERMILLE_LONG = 750;

}  // namespace

int increment_share_tenths(uint64_t base_ms, uint64_t left_permille) {
    const uint64_t left = std::min<uint64_t>(left_permille, 1000);
    const uint64_t short_share =
        CLOCK_SHARE_TENTHS_SHORT_SPENT + (CLOCK_SHARE_TENTHS_SHORT_FULL - CLOCK_SHARE_TENTHS_SHORT_SPENT) * left / 1000;
    // The sixteenth power of what is left, squared four times in thousandths;
    // each rounding keeps it from falling as more is left.
    uint64_t power = left;
    for (int i = 0; i < 4; ++i) power = (power * power + 500) / 1000;
    const uint64_t long_share =
        CLOCK_SHARE_TENTHS_LONG_SPENT + ((CLOCK_SHARE_TENTHS_INC - CLOCK_SHARE_TENTHS_LONG_SPENT) * power + 500) / 1000;
    return static_cast<int>(between_bases(base_ms, short_share, long_share));
}

int increment_share_permille(uint64_t base_ms) {
    return increment_permille_by_base(base_ms, CLOCK_INC_PERMILLE_LONG);
}

uint64_t clock_kept_in_hand(uint64_t base_ms) {
    const uint64_t b = std::min(base_ms, CLOCK_LONG_BASE_MS);
    if (b <= CLOCK_SHORT_BASE_MS) return b / CLOCK_KEEP_SHORT_SHARE;
    // The share grows from an eighth to a quarter, so what is kept grows by
    // at most half of what the base grows: a longer base never spends less.
    const uint64_t span = CLOCK_LONG_BASE_MS - CLOCK_SHORT_BASE_MS;
    return std::min(CLOCK_KEEP_MS, b * (span + b - CLOCK_SHORT_BASE_MS) / (CLOCK_KEEP_SHORT_SHARE * span));
}

ClockBudget clock_budget(const ClockInput& in) {
    using Wide = __int128;
    const Wide time = in.time, inc = in.inc;
    const Wide overhead = Wide(in.overhead_ms) + CLOCK_TRANSPORT_MS;
    const Wide mtg = in.movestogo ? std::clamp<Wide>(*in.movestogo, 1, 50) : 40;
    // CLOCK_RESERVE_MS stays untouched; with nothing past it only the first iteration runs.
    const Wide spare = time > CLOCK_RESERVE_MS ? time - CLOCK_RESERVE_MS : 0;
    auto narrow = [](Wide v) { return v > Wide(UINT64_MAX) ? UINT64_MAX : static_cast<uint64_t>(v); };
    if (mtg == 1) {
        // The last move of the period may take all of the rest.
        const Wide all = std::max<Wide>(spare - overhead, 1);
        return {narrow(all), narrow(all)};
    }
    const Wide base = std::max<Wide>(in.base_ms, time);
    const Wide keep = inc == 0          ? 0
                      : in.base_ms == 0 ? Wide(CLOCK_KEEP_MS)
                                        : Wide(clock_kept_in_hand(narrow(base)));
    // Below the clock kept in hand the optimum drops under the increment, so the clock builds up again.
    Wide soft = inc * 3 / 4 + (time - keep) / 5;
    if (time > keep) {
        // A multiple of the even share of what lies past the clock kept in
        // hand and a share of the increment, each move paying its overhead.
        const Wide left_permille = (time - keep) * 1000 / (base - keep);  // base >= time > keep
        const Wide tenths = in.movestogo ? CLOCK_SHARE_TENTHS_PERIOD
                            : inc > 0    ? increment_share_tenths(narrow(base), narrow(left_permille))
                                         : CLOCK_SHARE_TENTHS_SUDDEN;
        // In thousandths of a ms, so that rounding the two parts apart never gives a longer base less.
        const uint64_t known_base = in.base_ms == 0 ? 0 : narrow(base);
        const Wide inc_permille = increment_permille_by_base(
            known_base, in.movestogo ? PERIOD_INC_PERMILLE_LONG : CLOCK_INC_PERMILLE_LONG);
        const Wide share =
            ((time - keep) * tenths * 100 / mtg + inc * inc_permille) / 1000 - (mtg + 2) * overhead / mtg;
        soft = std::min(share, soft);
    }
    soft = std::max<Wide>(soft, 1);
    // No answer takes more than half of what lies past the reserve, so a late one still leaves room.
    const Wide hard = std::max<Wide>(std::min<Wide>(4 * soft, spare / 2 - overhead), 1);
    return {narrow(hard), narrow(std::min(soft, hard))};
}

void OverheadSamples::add(uint64_t us) {
    kept_[next_] = us;
    next_ = (next_ + 1) % kept_.size();
    count_ = std::min<unsigned>(count_ + 1, kept_.size());
}

uint64_t OverheadSamples::median() const {
    if (count_ == 0) return 0;
    // The middle one of those kept: the one with as many below it as above.
    for (unsigned i = 0; i < count_; ++i) {
        unsigned below = 0, same = 0;
        for (unsigned j = 0; j < count_; ++j) {
            below += kept_[j] < kept_[i];
            same += kept_[j] == kept_[i];
        }
        if (below <= count_ / 2 && count_ / 2 < below + same) return kept_[i];
    }
    return kept_[0];
}

double optimum_scale(const IterationTrend& t) {
    double scale = 1.0 + 0.5 * t.instability;
    scale *= 1.0 + std::min<int32_t>(std::max<int32_t>(t.score_drop, 0), 100) / 200.0;
    if (t.stable_iterations >= 10) scale *= 0.9;
    return scale;
}

bool next_iteration_fits(double elapsed, double target) {
    return elapsed * (1.0 + CLOCK_NEXT_ITERATION_SHARE) <= target;
}

}  // namespace absearch
