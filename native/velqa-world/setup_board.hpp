// The set-up board: 32 fixed piece slots on the board or in two trays beside
// it, composed by drag and drop, with hops, settles, ripples, reject marks,
// dust and small sounds, undo history, and the physical tray sweep that the
// per-frame tick runs. Owned by the record screen's set-up mode on the main
// thread; its random numbers come from its own state, so two boards driven
// alike stay alike.
//
// Slot i: Black for 0-15, Red for 16-31; kind by i mod 16 from
// General, Advisor x2, Elephant x2, Horse x2, Rook x2, Cannon x2, Soldier x5;
// piece id i in piece lists.
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-core/rules.hpp"
#include "velqa-world/piece_scene.hpp"
#include "velqa-world/setup_error.hpp"
#include "velqa-world/setup_validation.hpp"
#include "velqa-world/sound_recipes.hpp"
#include "velqa-world/sweep_world.hpp"

namespace velqa::world {

inline constexpr std::size_t kSetupSlots = 32;
inline constexpr std::uint8_t kSetupNoDrag = 2;

core::PieceKind setup_slot_kind(std::size_t slot);
inline bool setup_slot_black(std::size_t slot) { return slot < 16; }

struct SetupSlot {
    bool placed = false;
    std::uint8_t file = 0;
    std::uint8_t rank = 0;
    // File and rank only count while placed.
    friend bool operator==(const SetupSlot& a, const SetupSlot& b) {
        return a.placed == b.placed && (!a.placed || (a.file == b.file && a.rank == b.rank));
    }
};
using SetupSlots = std::array<SetupSlot, kSetupSlots>;

struct SetupLayout {
    SetupSlots slots{};
    core::Side side_to_move = core::Side::Red;
    friend bool operator==(const SetupLayout&, const SetupLayout&) = default;
};

struct TrayLayout {
    std::uint32_t mode = 0;  // 1: single-row trays; else two-column trays
    float half_width = 0.322f;
    std::uint32_t extra = 0;  // kept for the record screen
};

struct SetupPose {
    double x = 0.0, y = 0.0, z = 0.0;
    std::array<double, 3> angles{};
};

enum class SetupAnimationKind : std::uint8_t { Glide, Settle, Hop };

struct SetupAnimation {
    SetupAnimationKind kind = SetupAnimationKind::Hop;
    SetupPose from, to;                                                               // Glide
    double h0 = 0.0;                                                                  // Settle: start height
    double square_x = 0.0, square_z = 0.0;                                            // Settle
    Point3 hop_from, hop_to;                                                          // Hop
    double duration = 0.3, lift = 0.022, spin = 1.0, delay = 0.0, fixed_angle = 0.0;  // Hop
    std::vector<SoundCue> cues;                                                       // times after the start
    std::size_t next_cue = 0;
    double start = 0.0;
    double end = 0.0;  // seconds after the start
    bool place = false;
    bool cue_sounded = false;
    std::uint8_t slot = 0;
};

struct SetupAnimationPose {
    SetupPose pose;
    std::uint32_t arc = 0;  // Settle: arc in progress (arc count once ended); Hop: the hop pose's arc number
};

struct SetupRipple {
    float x = 0.0f, z = 0.0f;
    double time = 0.0;
};

struct SetupRejectMark {
    double time = 0.0;
    std::uint8_t file = 0, rank = 0, slot = 0;
};

struct SetupDust {
    float age = 0.0f;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float vx = 0.0f, vy = 0.0f, vz = 0.0f;
    std::uint32_t group = 0;
};

struct SetupBoard {
    std::array<std::optional<SetupPose>, kSetupSlots> saved_poses{};
    std::optional<SweepWorld> tray_physics;
    SetupSlots slots{};
    std::vector<SetupAnimation> animations;
    std::vector<SetupLayout> history;  // newest last
    std::vector<SetupLayout> redo;
    std::vector<SetupDust> dust;
    std::vector<SetupRipple> ripples;
    std::vector<SetupRejectMark> reject_marks;
    std::vector<SetupError> problems;
    std::vector<SoundRecipe> sound_queue;
    float pointer_x = 0.0f, pointer_z = 0.0f;
    float drag_x = 0.0f, drag_z = 0.0f;
    double drag_start = 0.0;
    std::array<double, 3> drag_angles{};
    std::uint8_t drag_slot = 0;
    std::uint8_t drag_state = kSetupNoDrag;
    double clock = 0.0;
    double last_place_sound = -std::numeric_limits<double>::infinity();
    // [0] impacts against another piece, [1] other impacts.
    std::array<double, 2> impact_sound_times{-std::numeric_limits<double>::infinity(),
                                             -std::numeric_limits<double>::infinity()};
    std::uint64_t rng = 0x9E3779B97F4A7C15ull;
    TrayLayout tray_layout;
    float last_click = -1.0f;
    std::uint32_t puff_counter = 1u << 30;
    float shake = 0.0f;
    core::Side side_to_move = core::Side::Red;
    bool changed = false;
};

inline bool setup_dragging(const SetupBoard& b) { return b.drag_state != kSetupNoDrag; }

std::expected<SetupBoard, std::string> setup_board_from_fen(std::string_view fen, const TrayLayout& layout);
std::vector<core::Piece> setup_pieces_list(const SetupBoard& board);
std::string setup_board_fen(const SetupBoard& board);

// Where the slot's piece is now (tray body, newest animation, rest). slot < 32.
SetupPose setup_piece_pose(const SetupBoard& board, std::size_t slot);
// The rest position: square centre, else saved pose, else tray spot.
SetupPose setup_rest_pose(const SetupBoard& board, std::size_t slot);
// The tray spot of a slot, angles zero.
SetupPose setup_tray_spot(const TrayLayout& layout, std::size_t slot);

// Walks slots upward from `counter`, skipping excluded slots and those placed
// in `placed_in`; each yielded slot carries its rest pose from the board's own slots.
struct SetupRestPoseIter {
    std::size_t counter = 0;
    std::vector<std::uint8_t> excluded;
    SetupSlots placed_in{};
};
std::optional<std::pair<std::uint8_t, SetupPose>> next_setup_rest_pose(const SetupBoard& board, SetupRestPoseIter& it);

double setup_drag_lift(const SetupBoard& board);
void setup_drop_piece(SetupBoard& board, float x, float z);
void setup_return_piece(SetupBoard& board);
double setup_queue_hop(SetupBoard& board, std::uint8_t slot, const Point3& from, const Point3& to, bool place,
                       double spin, double delay);
void setup_move_to_layout(SetupBoard& board, const SetupSlots& new_slots);
SetupAnimationPose setup_animation_pose(const SetupAnimation& animation, double t);

// The hop's landing knock at 0.3 s, then the landings of its bounce, 0.3 s later.
std::vector<SoundCue> setup_drop_sound_cues();
SoundRecipe setup_reject_sound_recipe();

std::expected<std::string, std::string> paste_setup_fen(std::string_view text, bool default_black);

PieceScene build_setup_piece_scene(const SetupBoard& board);

// The sweep world for a board's tray layout (two-column unless mode 1).
SweepWorld run_sweep_simulation(std::span<const SweepBoardPiece> board_pieces,
                                std::span<const SweepBodyPose> posed_pieces, const TrayLayout& layout);

// Per-frame tick: clock, sweep, drag easing, sound cues, retiring effects.
void setup_sweep_board(SetupBoard& board, float dt);
// Ends a finished (or running) sweep: the pieces keep or take their tray places.
void setup_arrange_trays(SetupBoard& board);

// A dust puff of 32 particles at a point.
void setup_dust_puff(SetupBoard& board, double x, double y, double z);

}  // namespace velqa::world
