// Set-up rules of the board world: where a piece may stand, whether a built
// position is playable, and the small motions and sounds of the set-up board
// (the hop of a piece between two points and the bounce when it lands).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "velqa-core/rules.hpp"
#include "velqa-world/setup_error.hpp"

namespace velqa::world {

// Off the board is never valid. Rows are counted from the piece's own back rank.
bool is_valid_setup_square(core::PieceKind kind, bool black, int file, int rank);

// The problems in order (red then black: missing General, too many of a kind;
// each piece: wrong square, stacked; then, only if none so far, generals facing
// or the side not to move in check). Empty: the position is playable.
std::vector<SetupError> find_setup_problems(std::span<const core::Piece> pieces, core::Side side_to_move);

// The same answer with "playable" as none.
std::optional<std::vector<SetupError>> validate_setup_position(std::span<const core::Piece> pieces, bool black_to_move);

// A vertical bounce under a gravity of 1.1: h(tau) = h0 + v tau - 0.55 tau^2.
struct BounceArc {
    double start = 0.0;
    double height = 0.0;
    double speed = 0.0;
    double duration = 0.0;
};

// At most 4 arcs; each leaves with 0.34 of its landing speed, none below 0.012.
std::vector<BounceArc> bounce_arcs(double h0, double v0);

struct BounceSample {
    std::size_t arc = 0;  // the arc count past the last arc
    double height = 0.0;
};
BounceSample bounce_height_at(double h0, double v0, double t);
double bounce_end_time(double h0, double v0);
std::vector<double> bounce_landing_times(double h0, double v0);

struct SoundCue {
    double time = 0.0;  // seconds from the event
    double gain = 1.0;
    std::uint8_t flag = 1;
    bool operator==(const SoundCue&) const = default;
};

// One cue per landing of a drop from h0 at rest, gain 0.34^k.
std::vector<SoundCue> bounce_sound_cues(double h0);
// The hop's landing at 0.3 s and its bounce's landings after it.
std::vector<SoundCue> hop_sound_cues();

struct HopPose {
    double x = 0.0, y = 0.0, z = 0.0;
    // Slot 0 (always 0), twist, the caller's fixed angle, tilt.
    std::array<double, 4> angles{};
    std::uint32_t phase = 0;  // 0 flying, k + 1 in bounce arc k, arc count + 1 after
};

struct Point3 {
    double x = 0.0, y = 0.0, z = 0.0;
};

HopPose setup_hop_pose(const Point3& from, const Point3& to, double duration, double height, double spin,
                       double fixed_angle, double t);

}  // namespace velqa::world
