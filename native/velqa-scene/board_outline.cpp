/*
 * Lays out the board's lines as whole segments centred on the origin, then cuts each one into
 * equal pieces whose ends meet.
 */
#include "velqa-scene/board_outline.hpp"

#include <algorithm>
#include <cmath>

namespace velqa::scene {

std::vector<OutlinePiece> scene_outline_points() {
    // 0.06f widened to double is slightly under 0.06, so 8 * c / 0.012 lands just below 40 and
    // ceil gives 40; a quotient just above would give 41 and break the count of 830.
    const double c = double(0.06f);
    std::vector<OutlinePiece> segs;
    for (double y : {-4.5, -3.5, -2.5, -1.5, -0.5, 0.5, 1.5, 2.5, 3.5, 4.5})
        segs.push_back({{{-4 * c, y * c}, {4 * c, y * c}}});
    segs.push_back({{{-4 * c, -4.5 * c}, {-4 * c, 4.5 * c}}});
    for (int x = -3; x <= 3; ++x) {
        segs.push_back({{{x * c, -4.5 * c}, {x * c, -0.5 * c}}});
        segs.push_back({{{x * c, 0.5 * c}, {x * c, 4.5 * c}}});
    }
    segs.push_back({{{4 * c, -4.5 * c}, {4 * c, 4.5 * c}}});
    segs.push_back({{{-c, -4.5 * c}, {c, -2.5 * c}}});
    segs.push_back({{{c, -4.5 * c}, {-c, -2.5 * c}}});
    segs.push_back({{{-c, 2.5 * c}, {c, 4.5 * c}}});
    segs.push_back({{{c, 2.5 * c}, {-c, 4.5 * c}}});
    std::vector<OutlinePiece> out;
    out.reserve(830);
    for (const auto& [a, b] : segs) {
        const double len = std::hypot(b[0] - a[0], b[1] - a[1]);
        // A palace diagonal is about 0.1697 long, so it gets ceil(14.14) = 15 pieces of about
        // 0.0113.
        const int n = std::max(int(std::ceil(len / 0.012)), 1);
        for (int j = 0; j < n; ++j) {
            auto at = [&](int k) {
                return std::array<double, 2>{a[0] + (b[0] - a[0]) * k / n, a[1] + (b[1] - a[1]) * k / n};
            };
            out.push_back({at(j), at(j + 1)});
        }
    }
    return out;
}

}  // namespace velqa::scene
