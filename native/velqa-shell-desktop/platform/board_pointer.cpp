/*
 * Finds which set-up piece lies under the pointer and carries it through press, drag and release.
 * The hold lives in the SetupBoard (slot, hold kind, last pointer place, tilt), while the window
 * keeps the press point that lets a release tell a click from a drag. A press fills an empty hand
 * or empties a full one; the release then either drops the piece or turns the hold into one that
 * lasts until the next press.
 */
#include "velqa-shell-desktop/platform/board_pointer.hpp"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "velqa-ui/context_queries.hpp"
#include "velqa-shell-desktop/hosts/shell_ops.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-shell-desktop/record/record_wiring.hpp"
#include "velqa-shell-desktop/platform/window.hpp"
#include "velqa-shell-desktop/platform/window_rules.hpp"
#include "velqa-world/setup_board.hpp"

namespace velqa::shell {
namespace {

constexpr double kSquare = 0.06;
// Half a square, so the pick area is the circle inside it; a corner, about 0.042 from the centre,
// is out of reach.
constexpr double kSquareReach = 0.03;
constexpr double kTrayReach = 0.0264;
constexpr double kMaxTilt = 0.16;

// A board with no tray physics is not sweeping.
bool sweeping(const world::SetupBoard& b) { return b.tray_physics && !b.tray_physics->finished; }

world::SoundRecipe pick_up_knock() {
    world::SoundRecipe r;
    r.layers.push_back({0, 1.0f, 1.0f});
    r.noise_bands.push_back({0.05f, 0.13f, 1500.0f, 7.0f, 0.0f});
    return r;
}

}  // namespace

std::optional<std::uint8_t> setup_slot_at(const world::SetupBoard& b, std::array<float, 2> plane,
                                          std::array<float, 2> tray) {
    const auto [x, z] = plane;
    // The board is centred on the origin: file 4 lies at x = 0, and z = 0 falls between ranks 4
    // and 5. For x = 0.13 the sum is about 6.17, so file 6, whose centre is at 0.12.
    const long file = std::lround(double(x) / kSquare + 4.0);
    const long rank = std::lround(double(z) / kSquare + 4.5);
    if (file >= 0 && file <= 8 && rank >= 0 && rank <= 9) {
        const double cx = (double(file) - 4.0) * kSquare, cz = (double(rank) - 4.5) * kSquare;
        if (std::hypot(double(x) - cx, double(z) - cz) <= kSquareReach) {
            for (std::size_t i = 0; i < world::kSetupSlots; ++i) {
                const world::SetupSlot& s = b.slots[i];
                if (s.placed && s.file == file && s.rank == rank) return std::uint8_t(i);
            }
            // A point on an empty square ends the search, so a tray piece is never picked through
            // the board.
            return std::nullopt;
        }
    }
    for (std::size_t i = 0; i < world::kSetupSlots; ++i) {
        if (b.slots[i].placed) continue;
        const world::SetupPose spot = b.saved_poses[i] ? *b.saved_poses[i] : world::setup_tray_spot(b.tray_layout, i);
        if (std::hypot(double(tray[0]) - spot.x, double(tray[1]) - spot.z) <= kTrayReach) return std::uint8_t(i);
    }
    return std::nullopt;
}

bool setup_pick_up(world::SetupBoard& b, std::uint8_t slot, float x, float z) {
    // The range test also keeps the slot usable as an index further on.
    if (slot >= world::kSetupSlots || sweeping(b)) return false;
    // An animation still running for this slot would compete with the hand for the piece's
    // position.
    std::erase_if(b.animations, [&](const world::SetupAnimation& a) { return a.slot == slot; });
    b.sound_queue.push_back(pick_up_knock());
    const world::SetupPose pose = world::setup_piece_pose(b, slot);
    // The hand starts from the piece's own pose, not from the pointer, whose place is stored
    // separately for measuring movement.
    b.drag_x = float(pose.x);
    b.drag_z = float(pose.z);
    b.pointer_x = x;
    b.pointer_z = z;
    b.drag_start = b.clock;
    b.drag_angles = {};
    b.drag_slot = slot;
    b.drag_state = kHoldByPress;
    return true;
}

void setup_drag_piece(world::SetupBoard& b, float x, float z) {
    if (!world::setup_dragging(b)) return;
    const double dx = double(x) - b.pointer_x, dz = double(z) - b.pointer_z;
    // Moving half a square (0.03) since the last call reaches the full 0.16; 0.015 aims at 0.08,
    // and from level the first call then tilts by 0.028. A call without movement aims at zero, so
    // the piece levels out.
    const double tz = std::clamp(2.0 * dz / kSquare * kMaxTilt, -kMaxTilt, kMaxTilt);
    const double tx = std::clamp(-2.0 * dx / kSquare * kMaxTilt, -kMaxTilt, kMaxTilt);
    const std::array<double, 3> target{tz, 0.0, tx};
    for (std::size_t i = 0; i < 3; ++i) b.drag_angles[i] += (target[i] - b.drag_angles[i]) * 0.35;
    b.pointer_x = x;
    b.pointer_z = z;
}

bool pointer_outside_board(App& app, double x, double y) {
    auto vp = record_board_viewport(app);
    // The record's rectangle goes first, then the opening's. With neither, or with no drawable
    // size, the pointer does not count as outside.
    if (!vp) vp = opening_board_viewport(app);
    if (!vp || !app.win) return false;
    int pw = 0, ph = 0;
    SDL_GL_GetDrawableSize(app.win->gl.window(), &pw, &ph);
    if (pw <= 0 || ph <= 0) return false;
    // The rectangle is in fractions of the drawable: x 0.25 and width 0.5 in 1600 pixels cover 400
    // to 1200, edges included.
    const double fx = x / pw, fy = y / ph;
    return fx < vp->x || fy < vp->y || fx > vp->x + vp->width || fy > vp->y + vp->height;
}

// The pointer reaches into the screen's state, so it is fetched anew for each event and not
// stored.
world::SetupBoard* open_setup_board(App& app) {
    RecordWiring* wiring = app.record_wiring.get();
    if (!wiring || !wiring->view.state || !wiring->view.state->setup) return nullptr;
    return &*wiring->view.state->setup;
}

void setup_board_press(App& app) {
    if (!app.win) return;
    WindowState& w = *app.win;
    if (!w.cursor) return;
    const std::array<double, 2> at = *w.cursor;
    world::SetupBoard* board = open_setup_board(app);
    if (!board) return;
    const RecordScreenState& record = *app.record_wiring->view.state;  // the board's screen
    // The interface keeps the press (a dialog or a widget holds the pointer), and so does the
    // part of the window outside the board's rectangle.
    if (w.surface && (record_pointer_test(w.ui, record, kRecordScreenByte) || pointer_outside_board(app, at[0], at[1])))
        return;
    const auto p = cursor_board_point(app, at[0], at[1]);
    // With a piece in hand the press only puts it down. It sets no press point, so its own release
    // has nothing to finish.
    if (world::setup_dragging(*board)) {
        if (p)
            world::setup_drop_piece(*board, (*p)[0], (*p)[1]);
        else
            world::setup_return_piece(*board);
        return;
    }
    if (!p) return;
    const auto tray = cursor_tray_point(app, at[0], at[1]);
    // Without a tray point the board point serves for both tests.
    const auto slot = setup_slot_at(*board, *p, tray.value_or(*p));
    if (!slot) return;
    (void)setup_pick_up(*board, *slot, (*p)[0], (*p)[1]);
    w.press_point = at;  // also when a sweep kept the piece where it is
}

void finish_setup_drag(App& app) {
    if (!app.win) return;
    WindowState& w = *app.win;
    // Cleared before any return, so a later release cannot measure from an old press.
    const auto press = std::exchange(w.press_point, std::nullopt);
    if (!press || !w.cursor) return;
    const std::array<double, 2> at = *w.cursor;
    const auto p = cursor_board_point(app, at[0], at[1]);
    world::SetupBoard* board = open_setup_board(app);
    if (!board || board->drag_state != kHoldByPress) return;
    // Measured in the cursor's pixels: an offset of 3 and 4 is exactly 5 and still a click, 3 and
    // 5 is about 5.8 and a drag.
    if (float(std::hypot(at[0] - (*press)[0], at[1] - (*press)[1])) <= 5.0f) {
        board->drag_state = kHoldByClick;
        return;
    }
    if (p)
        world::setup_drop_piece(*board, (*p)[0], (*p)[1]);
    else
        world::setup_return_piece(*board);
}

}  // namespace velqa::shell
