#include "ab-search/clock.hpp"

#include <algorithm>

namespace absearch {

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
    const Wide keep = inc > 0 ? std::clamp<Wide>(25 * inc, CLOCK_KEEP_MIN_MS, CLOCK_KEEP_MAX_MS) : 0;
    // Below the clock kept in hand the optimum drops under the increment, so the clock builds up again.
    const Wide room = std::max<Wide>(inc * 3 / 4 + (time - keep) / 5, spare / 14);
    Wide soft = room;
    if (time > keep) {
        // What lies past the clock kept in hand, shared over the moves to come,
        // each of them paying its overhead.
        const Wide share = (time - keep + (mtg - 1) * inc - (mtg + 2) * overhead) / mtg;
        const Wide tenths = in.movestogo ? CLOCK_SHARE_TENTHS_PERIOD
                            : inc > 0    ? CLOCK_SHARE_TENTHS_INC
                                         : CLOCK_SHARE_TENTHS_SUDDEN;
        soft = std::min<Wide>(share * tenths / 10, room);
    }
    soft = std::max<Wide>(soft, 1);
    // No answer takes more than half of what lies past the reserve, so a late one still leaves room.
    const Wide hard = std::max<Wide>(std::min<Wide>(4 * soft, spare / 2 - overhead), 1);
    return {narrow(hard), narrow(std::min(soft, hard))};
}

double optimum_scale(const IterationTrend& t) {
    double scale = 1.0 + 0.8 * t.instability;
    scale *= 1.0 + std::min<int32_t>(std::max<int32_t>(t.score_drop, 0), 100) / 200.0;
    if (t.stable_iterations >= 10) scale *= 0.8;
    return scale;
}

}  // namespace absearch
