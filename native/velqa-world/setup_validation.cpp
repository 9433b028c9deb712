/*
 * Checks positions built by hand and computes the hop and bounce motions of the set-up board. The
 * position check first gathers counting and square errors, and looks at facing Generals and check
 * only when there are none. On the motion side, bounce_arcs builds a short list of arcs from which
 * heights, landing times, sound cues and the end of a hop are all derived. No state is kept
 * between calls, so the functions can be called in any order.
 */
#include "velqa-world/setup_validation.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velqa::world {
namespace {

constexpr double kBounceGravity = 1.1;
constexpr double kBounceKeep = 0.34;
constexpr double kBounceStop = 0.012;
constexpr std::size_t kMaxArcs = 4;
constexpr double kHopBounceSpeed = 0.0544;

// Indexed by the numeric value of PieceKind, so the order must match that enum;
// find_setup_problems also relies on entry 0 being the General.
constexpr int kKindLimit[core::kPieceKinds] = {1, 2, 2, 2, 2, 2, 5};

bool point_in(int file, int e, std::initializer_list<std::pair<int, int>> points) {
    return std::any_of(points.begin(), points.end(), [&](const auto& p) { return p.first == file && p.second == e; });
}

// The result points into the caller's pieces and lives no longer than they do; null means the side
// has no General.
const core::Piece* first_general(std::span<const core::Piece> pieces, core::Side side) {
    for (const core::Piece& p : pieces)
        if (p.side == side && p.kind == core::PieceKind::General) return &p;
    return nullptr;
}

}  // namespace

bool is_valid_setup_square(core::PieceKind kind, bool black, int file, int rank) {
    if (file < 0 || rank < 0 || file >= core::kFiles || rank >= core::kRanks) return false;
    // Rows from the piece's own back rank: rank 0 for black, rank 9 for red. A red piece on rank 6
    // has e = 3.
    const int e = black ? rank : 9 - rank;
    switch (kind) {
        case core::PieceKind::General: return file >= 3 && file <= 5 && e <= 2;
        case core::PieceKind::Advisor: return point_in(file, e, {{3, 0}, {5, 0}, {4, 1}, {3, 2}, {5, 2}});
        case core::PieceKind::Elephant:
            return point_in(file, e, {{2, 0}, {6, 0}, {0, 2}, {4, 2}, {8, 2}, {2, 4}, {6, 4}});
        case core::PieceKind::Horse:
        case core::PieceKind::Rook:
        case core::PieceKind::Cannon: return true;
        // On its own half a Soldier can only stand on even files of rows 3 and 4; from row 5 on,
        // any file will do. Red on file 1 is refused at rank 6 (e = 3) but accepted at rank 4 (e =
        // 5).
        case core::PieceKind::Soldier: return ((e == 3 || e == 4) && file % 2 == 0) || e >= 5;
    }
    return false;
}

std::vector<SetupError> find_setup_problems(std::span<const core::Piece> pieces, core::Side side_to_move) {
    std::vector<SetupError> problems;
    for (core::Side side : {core::Side::Red, core::Side::Black}) {
        std::uint64_t counts[core::kPieceKinds] = {};
        for (const core::Piece& p : pieces)
            if (p.side == side) ++counts[static_cast<int>(p.kind) % core::kPieceKinds];
        // A second General is not caught here but by the limit of 1 below, as TooMany.
        if (counts[0] == 0) problems.push_back({SetupErrorKind::MissingGeneral, side});
        for (int k = 0; k < core::kPieceKinds; ++k)
            if (counts[k] > static_cast<std::uint64_t>(kKindLimit[k]))
                problems.push_back({SetupErrorKind::TooMany, side, static_cast<core::PieceKind>(k), 0, counts[k]});
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const core::Piece& p = pieces[i];
        if (!is_valid_setup_square(p.kind, p.side == core::Side::Black, p.file, p.rank))
            problems.push_back({SetupErrorKind::Misplaced, p.side, p.kind, p.id});
        // Looks only at earlier pieces and stops at the first match, so the later piece of a pair
        // is reported, and three on one square give two problems.
        for (std::size_t j = 0; j < i; ++j)
            if (pieces[j].file == p.file && pieces[j].rank == p.rank) {
                problems.push_back({SetupErrorKind::Stacked, p.side, p.kind, p.id});
                break;
            }
    }
    // The checks below need exactly one General per side, which holds once this list is empty.
    if (!problems.empty()) return problems;

    const core::Piece* red = first_general(pieces, core::Side::Red);
    const core::Piece* black = first_general(pieces, core::Side::Black);
    if (red != nullptr && black != nullptr && red->file == black->file) {
        const int lo = std::min(red->rank, black->rank), hi = std::max(red->rank, black->rank);
        // Both ranks are excluded, so the Generals themselves do not count as blockers;
        // neighbouring ranks would count as open.
        const bool open = std::none_of(pieces.begin(), pieces.end(), [&](const core::Piece& p) {
            return p.file == red->file && p.rank > lo && p.rank < hi;
        });
        if (open) return {SetupError{SetupErrorKind::GeneralsFacing}};
    }

    // The side to move must not be able to take the other General at once, so its moves are tested
    // against that General's square. The first hit settles it.
    const core::Side waiting = core::opponent(side_to_move);
    if (const core::Piece* g = first_general(pieces, waiting)) {
        for (const core::Piece& p : pieces) {
            if (p.side != side_to_move) continue;
            const auto dests = core::pseudo_legal_destinations(pieces, p);
            if (std::find(dests.begin(), dests.end(), core::Square{g->file, g->rank}) != dests.end())
                return {SetupError{SetupErrorKind::OpponentInCheck, waiting}};
        }
    }
    return {};
}

std::optional<std::vector<SetupError>> validate_setup_position(std::span<const core::Piece> pieces,
                                                               bool black_to_move) {
    std::vector<SetupError> problems = find_setup_problems(pieces, black_to_move ? core::Side::Black : core::Side::Red);
    if (problems.empty()) return std::nullopt;
    return problems;
}

// The list always holds at least the first arc, even for a drop from height 0, so bounce_end_time
// can safely take the last one.
std::vector<BounceArc> bounce_arcs(double h0, double v0) {
    std::vector<BounceArc> arcs;
    const double h = std::max(h0, 0.0);
    // The duration is the positive root of h + v t - 0.55 t^2 = 0.
    arcs.push_back({0.0, h, v0, (v0 + std::sqrt(2.0 * kBounceGravity * h + v0 * v0)) / kBounceGravity});
    while (arcs.size() < kMaxArcs) {
        const BounceArc last = arcs.back();
        // Landing speed times 0.34. A drop from 0.1 lands at about 0.469 and leaves at 0.159, then
        // 0.054, then 0.018, which makes the full four arcs.
        const double v = (kBounceGravity * last.duration - last.speed) * kBounceKeep;
        if (v < kBounceStop) break;
        arcs.push_back({last.start + last.duration, 0.0, v, 2.0 * v / kBounceGravity});
    }
    return arcs;
}

BounceSample bounce_height_at(double h0, double v0, double t) {
    const auto arcs = bounce_arcs(h0, v0);
    for (std::size_t i = 0; i < arcs.size(); ++i) {
        const BounceArc& a = arcs[i];
        // The exact moment of landing belongs to the next arc. A time before 0 is treated as the
        // start of the first arc.
        if (t < a.start + a.duration) {
            const double tau = std::max(t - a.start, 0.0);
            return {i, std::max(a.height + a.speed * tau - 0.5 * kBounceGravity * tau * tau, 0.0)};
        }
    }
    return {arcs.size(), 0.0};
}

double bounce_end_time(double h0, double v0) {
    const BounceArc a = bounce_arcs(h0, v0).back();
    return a.start + a.duration;
}

std::vector<double> bounce_landing_times(double h0, double v0) {
    std::vector<double> times;
    for (const BounceArc& a : bounce_arcs(h0, v0)) times.push_back(a.start + a.duration);
    return times;
}

std::vector<SoundCue> bounce_sound_cues(double h0) {
    std::vector<SoundCue> cues;
    const auto times = bounce_landing_times(h0, 0.0);
    // Only the first cue has gain 1, which is what sound_cues needs to play the full placement
    // sound.
    for (std::size_t k = 0; k < times.size(); ++k) cues.push_back({times[k], std::pow(kBounceKeep, double(k)), 1});
    return cues;
}

std::vector<SoundCue> hop_sound_cues() {
    // The landing time is fixed at 0.3, so these cues match setup_hop_pose only for a duration of
    // 0.3. The bounce has two arcs, giving cues at about 0.3, 0.399 and 0.433 with gains 1, 0.34
    // and 0.116.
    std::vector<SoundCue> cues{{0.3, 1.0, 1}};
    const auto times = bounce_landing_times(0.0, kHopBounceSpeed);
    for (std::size_t k = 0; k < times.size(); ++k)
        cues.push_back({0.3 + times[k], std::pow(kBounceKeep, double(k + 1)), 1});
    return cues;
}

// Before duration the piece flies from one point to the other; after it, it bounces on the spot at
// the destination.
HopPose setup_hop_pose(const Point3& from, const Point3& to, double duration, double height, double spin,
                       double fixed_angle, double t) {
    constexpr double pi = std::numbers::pi;
    HopPose pose;
    if (t < duration) {
        const double u = duration > 0.0 ? std::clamp(t / duration, 0.0, 1.0) : 1.0;
        // Eases the travel in and out, while the parabola added to y uses plain u and peaks at
        // height halfway.
        const double s = u * u * (3.0 - 2.0 * u);
        pose.x = from.x + s * (to.x - from.x);
        pose.y = from.y + s * (to.y - from.y) + 4.0 * height * u * (1.0 - u);
        pose.z = from.z + s * (to.z - from.z);
        // Both sines are zero at u = 0 and u = 1, so the flight meets the landing pose, whose
        // wobble also starts from zero, without a jump.
        pose.angles = {0.0, spin * 0.18 * std::sin(2.0 * pi * u), fixed_angle, -0.6 * spin * std::sin(pi * u)};
        pose.phase = 0;
        return pose;
    }
    const double tau = t - duration;
    const BounceSample b = bounce_height_at(0.0, kHopBounceSpeed, tau);
    pose.x = to.x, pose.y = to.y + b.height, pose.z = to.z;
    const double tilt = tau < bounce_end_time(0.0, kHopBounceSpeed)
                            ? spin * 0.07 * std::exp(-9.0 * tau) * std::sin(38.0 * tau)
                            : 0.0;
    pose.angles = {0.0, 0.0, fixed_angle, tilt};
    // With the two arcs of this bounce the phase is 1, then 2, then 3 once the piece lies still.
    pose.phase = static_cast<std::uint32_t>(b.arc + 1);
    return pose;
}

}  // namespace velqa::world
