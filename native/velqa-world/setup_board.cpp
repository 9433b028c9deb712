/*
 * Keeps the set-up board's slots in step with FEN text, drops and layout changes, and builds the
 * scene drawn from them. An edit changes the slots at once; the animation queued with it only
 * carries the picture from the old place to the new. The pose of a piece that is not being dragged
 * is therefore looked up in order: tray physics body, newest animation, rest pose. Animations,
 * ripples and reject marks hold a time on the board's clock, and their look is computed from it on
 * demand. Code that moves a piece has to read its present pose before it changes the slot.
 */
#include "velqa-world/setup_board.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "velqa-core/fen.hpp"
#include "velqa-world/world.hpp"

namespace velqa::world {

namespace {

// Both sides share this table through slot mod 16. Its counts are also the limit in
// setup_board_from_fen, which refuses a second general or a sixth soldier of one side.
constexpr core::PieceKind kSlotKinds[16] = {
    core::PieceKind::General,  core::PieceKind::Advisor, core::PieceKind::Advisor, core::PieceKind::Elephant,
    core::PieceKind::Elephant, core::PieceKind::Horse,   core::PieceKind::Horse,   core::PieceKind::Rook,
    core::PieceKind::Rook,     core::PieceKind::Cannon,  core::PieceKind::Cannon,  core::PieceKind::Soldier,
    core::PieceKind::Soldier,  core::PieceKind::Soldier, core::PieceKind::Soldier, core::PieceKind::Soldier};
// Indexed by the numeric value of PieceKind, so the letters must follow the order of that enum.
constexpr char kSetupMeshLetters[] = "kaehrcp";
// The float literals are widened on purpose of type: the double holds the value of 0.06f, not the
// double nearest to 0.06.
constexpr double kSquare = double(0.06f);
constexpr double kHalfSquare = double(0.03f);
constexpr double kTop = double(0.001f);
constexpr double kHopSpeed = 0.0544;
constexpr double kHopDuration = 0.3;
constexpr double kHopLift = 0.022;

// File 4 lies at x = 0 and z = 0 falls between ranks 4 and 5, so file 0, rank 0 is centred near
// (-0.24, -0.27).
double centre_x(int file) { return (file - 4) * kSquare; }
double centre_z(int rank) { return (rank - 4.5) * kSquare; }

// Each call advances the board's own generator, so adding, dropping or reordering calls changes
// the later spins.
double spin_sign(SetupBoard& b) { return xorshift_draw(b.rng) < 0.5f ? -1.0 : 1.0; }

Point3 point_of(const SetupPose& p) { return {p.x, p.y, p.z}; }

SetupLayout present_layout(const SetupBoard& b) { return {b.slots, b.side_to_move}; }

// Must run before the slots change, since it stores the layout as it stands. An equal newest entry
// is not stored twice, but redo and the problem list are cleared either way.
void record_edit(SetupBoard& b) {
    const SetupLayout now = present_layout(b);
    if (b.history.empty() || !(b.history.back() == now)) b.history.push_back(now);
    b.redo.clear();
    b.changed = true;
    b.problems.clear();
}

// Off-board place of a slot: saved pose, else tray spot.
SetupPose off_board_pose(const SetupBoard& b, std::size_t slot) {
    if (b.saved_poses[slot]) return *b.saved_poses[slot];
    return setup_tray_spot(b.tray_layout, slot);
}

// The second field shrinks by a factor of 0.34 per landing: 1, 0.34, 0.1156. offset moves the
// landing times to where the bounce begins within the animation.
std::vector<SoundCue> bounce_cues(double h0, double v0, double offset) {
    std::vector<SoundCue> cues;
    const auto times = bounce_landing_times(h0, v0);
    for (std::size_t k = 0; k < times.size(); ++k) cues.push_back({offset + times[k], std::pow(0.34, double(k)), 1});
    return cues;
}

// New animations are appended, so the search runs from the back. The pointer holds only until the
// vector is next changed.
const SetupAnimation* newest_animation(const SetupBoard& b, std::size_t slot) {
    for (auto it = b.animations.rbegin(); it != b.animations.rend(); ++it)
        if (it->slot == slot) return &*it;
    return nullptr;
}

void remove_animations(SetupBoard& b, std::size_t slot) {
    std::erase_if(b.animations, [&](const SetupAnimation& a) { return a.slot == slot; });
}

std::string fen_message(const core::FenError& e) {
    switch (e.kind) {
        case core::FenErrorKind::BadRankCount: return "FEN cần đủ 10 hàng";
        case core::FenErrorKind::BadRowWidth: return "Mỗi hàng trong FEN phải đủ đúng 9 cột";
        case core::FenErrorKind::MissingSideToMove: return "FEN thiếu lượt đi";
        case core::FenErrorKind::BadChar: {
            std::string out = "FEN có ký tự lạ '";
            // The code point is written out as UTF-8 by hand, in one to four bytes; U+00E9, for
            // example, becomes C3 A9.
            const char32_t c = e.character;
            if (c < 0x80) {
                out += char(c);
            } else if (c < 0x800) {
                out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
            } else {
                out += char(0xF0 | (c >> 18)), out += char(0x80 | ((c >> 12) & 0x3F));
                out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
            }
            return out + "'";
        }
    }
    return "FEN không hợp lệ";
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
// Decides what paste_setup_fen trims from the two ends of a word, such as quotes or brackets;
// characters inside the word are left alone.
bool keeps(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/'; }

}  // namespace

core::PieceKind setup_slot_kind(std::size_t slot) { return kSlotKinds[slot % 16]; }

std::expected<SetupBoard, std::string> setup_board_from_fen(std::string_view fen, const TrayLayout& layout) {
    auto pos = core::parse_fen_position(fen);
    if (!pos) return std::unexpected("FEN không hợp lệ: " + core::fen_error_text(pos.error()));
    SetupBoard b;
    b.tray_layout = layout;
    b.side_to_move = pos->side_to_move;
    for (const core::Piece& p : pos->pieces) {
        bool found = false;
        // Takes the lowest free slot of the same side and kind, so the third red soldier listed
        // gets slot 29. Once those slots are used up, the position cannot be held and the call
        // fails.
        for (std::size_t i = 0; i < kSetupSlots && !found; ++i) {
            if (b.slots[i].placed || setup_slot_black(i) != (p.side == core::Side::Black) ||
                setup_slot_kind(i) != p.kind)
                continue;
            b.slots[i] = {true, p.file, p.rank};
            found = true;
        }
        if (!found) return std::unexpected("Thế cờ có quá nhiều quân cùng loại");
    }
    return b;
}

std::vector<core::Piece> setup_pieces_list(const SetupBoard& b) {
    std::vector<core::Piece> out;
    for (std::size_t i = 0; i < kSetupSlots; ++i) {
        if (!b.slots[i].placed) continue;
        // The slot number doubles as the piece id, and build_setup_piece_scene relies on that when
        // it uses a problem's piece_id as a slot index.
        out.push_back({setup_slot_black(i) ? core::Side::Black : core::Side::Red, setup_slot_kind(i), std::uint8_t(i),
                       b.slots[i].file, b.slots[i].rank});
    }
    return out;
}

std::string setup_board_fen(const SetupBoard& b) { return core::write_fen(setup_pieces_list(b), b.side_to_move); }

SetupPose setup_tray_spot(const TrayLayout& layout, std::size_t slot) {
    const double j = double(slot % 16);
    const double s = setup_slot_black(slot) ? -1.0 : 1.0;
    SetupPose p;
    p.y = -0.021;
    if (layout.mode == 1) {
        // One row of 16 along z, centred on 0: j = 0 gives -0.4125 and j = 15 gives 0.4125. With
        // the default half width, x is 0.363 on either side, negative for Black.
        p.x = s * (double(layout.half_width) + 0.004 + 0.006 + 0.031);
        p.z = 0.055 * (j - 7.5);
    } else {
        // Two columns of eight, where an even j and the odd one after it share a z. Slot 3 lands
        // at x = -0.401, z = -0.15.
        p.x = s * 0.432 + 0.062 * (std::fmod(j, 2.0) - 0.5);
        p.z = 0.06 * (std::floor(j / 2.0) - 3.5);
    }
    return p;
}

SetupPose setup_rest_pose(const SetupBoard& b, std::size_t slot) {
    const SetupSlot& s = b.slots[slot];
    if (s.placed) return {centre_x(s.file), kTop, centre_z(s.rank), {}};
    return off_board_pose(b, slot);
}

SetupPose setup_piece_pose(const SetupBoard& b, std::size_t slot) {
    // A body in the tray physics overrides any animation of the same slot; slots without a body
    // fall through to the steps below.
    if (b.tray_physics) {
        for (std::size_t i = 0; i < b.tray_physics->bodies.size(); ++i) {
            if (b.tray_physics->bodies[i].slot != slot) continue;
            const SweepBodyPose p = read_body_pose(*b.tray_physics, i);
            return {p.x, p.y, p.z, {p.ex, p.ey, p.ez}};
        }
    }
    // An animation decides the pose for as long as it is in the list, even past its end, so the
    // piece reaches its rest pose only once the entry is removed.
    if (const SetupAnimation* a = newest_animation(b, slot)) return setup_animation_pose(*a, b.clock).pose;
    return setup_rest_pose(b, slot);
}

std::optional<std::pair<std::uint8_t, SetupPose>> next_setup_rest_pose(const SetupBoard& b, SetupRestPoseIter& it) {
    while (it.counter < kSetupSlots) {
        // The counter moves on before the slot is tested, so the next call resumes after the
        // yielded slot and an exhausted iterator keeps returning nullopt.
        const std::size_t slot = it.counter++;
        if (std::find(it.excluded.begin(), it.excluded.end(), slot) != it.excluded.end()) continue;
        if (it.placed_in[slot].placed) continue;
        SetupPose pose;
        const SetupSlot& s = b.slots[slot];
        if (s.placed) {
            pose = {centre_x(s.file), kTop, centre_z(s.rank), {}};
            // A placed piece keeps its saved angles here, whereas setup_rest_pose gives it zero
            // angles.
            if (b.saved_poses[slot]) pose.angles = b.saved_poses[slot]->angles;
        } else {
            pose = off_board_pose(b, slot);
        }
        return std::pair{std::uint8_t(slot), pose};
    }
    return std::nullopt;
}

double setup_drag_lift(const SetupBoard& b) {
    // Eases out from 0.001 to 0.015 over 0.14 s and then holds: halfway through, the lift is
    // already 0.01325.
    const double s = std::clamp((b.clock - b.drag_start) / 0.14, 0.0, 1.0);
    return 0.001 + 0.014 * (1.0 - std::pow(1.0 - s, 3.0));
}

std::vector<SoundCue> setup_drop_sound_cues() {
    std::vector<SoundCue> cues{{kHopDuration, 1.0, 1}};
    const auto bounce = bounce_cues(0.0, kHopSpeed, kHopDuration);
    cues.insert(cues.end(), bounce.begin(), bounce.end());
    return cues;
}

double setup_queue_hop(SetupBoard& b, std::uint8_t slot, const Point3& from, const Point3& to, bool place, double spin,
                       double delay) {
    // Older animations of the slot go first, so their remaining cues cannot sound alongside the
    // new hop.
    remove_animations(b, slot);
    SetupAnimation a;
    a.kind = SetupAnimationKind::Hop;
    a.cues = setup_drop_sound_cues();
    for (SoundCue& c : a.cues) c.time += delay;
    a.hop_from = from;
    a.hop_to = to;
    a.spin = spin;
    a.delay = delay;
    a.start = b.clock;
    // This is a length counted from start, not a clock time, and it includes the delay. It uses
    // kHopDuration while the pose uses the struct's default duration, so the two 0.3 values must
    // stay equal.
    a.end = delay + kHopDuration + bounce_end_time(0.0, kHopSpeed);
    a.place = place;
    a.slot = slot;
    b.animations.push_back(std::move(a));
    return b.animations.back().end;
}

// Only slots that differ are moved, and no history is recorded here; a caller that wants the
// change undoable has to store the old layout itself.
void setup_move_to_layout(SetupBoard& b, const SetupSlots& new_slots) {
    int moved = 0;
    for (std::size_t i = 0; i < kSetupSlots; ++i) {
        if (new_slots[i] == b.slots[i]) continue;
        // Read before the slot is overwritten, because for a piece at rest the same call would
        // afterwards return the new place.
        const SetupPose now = setup_piece_pose(b, i);
        b.slots[i] = new_slots[i];
        const SetupPose rest = setup_rest_pose(b, i);
        const double spin = spin_sign(b);
        // Hops start 0.018 s apart in slot order, so the third piece to move waits 0.036 s.
        setup_queue_hop(b, std::uint8_t(i), point_of(now), point_of(rest), false, spin, 0.018 * moved);
        ++moved;
    }
}

void setup_return_piece(SetupBoard& b) {
    if (!setup_dragging(b)) return;
    // Only the state is reset; drag_slot, drag_x, drag_z and drag_start keep their values, which
    // the hop's starting point is built from.
    b.drag_state = kSetupNoDrag;
    if (b.drag_slot >= kSetupSlots) return;  // a drag the shell started on no piece
    const std::uint8_t slot = b.drag_slot;
    const Point3 from{b.drag_x, setup_drag_lift(b), b.drag_z};
    const SetupPose rest = setup_rest_pose(b, slot);
    setup_queue_hop(b, slot, from, point_of(rest), false, spin_sign(b), 0.0);
}

// The drop point decides among three outcomes: away from a square centre the piece goes off the
// board, on a square its kind may not hold it returns to rest, and otherwise it is placed and an
// occupant is sent off. A refused drop records no edit, nor does a piece from the tray that misses
// the squares.
void setup_drop_piece(SetupBoard& b, float x, float z) {
    if (!setup_dragging(b)) return;
    b.drag_state = kSetupNoDrag;
    if (b.drag_slot >= kSetupSlots) return;
    const std::uint8_t slot = b.drag_slot;
    const double lift = setup_drag_lift(b);
    const Point3 from{b.drag_x, lift, b.drag_z};
    b.reject_marks.clear();

    // Rounds to the nearest square, then requires the point to lie within 0.03 of its centre. x =
    // 0.1 gives file 6, centred at 0.12, which is close enough on that axis; a point where four
    // squares meet is about 0.042 from each centre and misses.
    const long file = std::lround(double(x) / kSquare + 4.0);
    const long rank = std::lround(double(z) / kSquare + 4.5);
    bool on_square = file >= 0 && file <= 8 && rank >= 0 && rank <= 9;
    if (on_square)
        on_square = std::hypot(double(x) - centre_x(int(file)), double(z) - centre_z(int(rank))) <= kHalfSquare;

    if (!on_square) {
        if (b.slots[slot].placed) {
            record_edit(b);
            b.slots[slot].placed = false;
        }
        setup_queue_hop(b, slot, from, point_of(off_board_pose(b, slot)), false, spin_sign(b), 0.0);
        return;
    }
    if (!is_valid_setup_square(setup_slot_kind(slot), setup_slot_black(slot), int(file), int(rank))) {
        setup_queue_hop(b, slot, from, point_of(setup_rest_pose(b, slot)), false, spin_sign(b), 0.0);
        b.reject_marks.push_back({b.clock, std::uint8_t(file), std::uint8_t(rank), slot});
        b.sound_queue.push_back(setup_reject_sound_recipe());
        return;
    }
    record_edit(b);
    // Clears every other piece from the target square before the slot is filled, which keeps one
    // piece to a square.
    for (std::size_t i = 0; i < kSetupSlots; ++i) {
        if (i == slot || !b.slots[i].placed || b.slots[i].file != file || b.slots[i].rank != rank) continue;
        const SetupPose now = setup_piece_pose(b, i);
        b.slots[i].placed = false;
        setup_queue_hop(b, std::uint8_t(i), point_of(now), point_of(off_board_pose(b, i)), false, spin_sign(b), 0.0);
    }
    b.slots[slot] = {true, std::uint8_t(file), std::uint8_t(rank)};
    const double cx = centre_x(int(file)), cz = centre_z(int(rank));
    // The dragged piece may be drawn away from the drop point. At half a square or more from the
    // centre it hops over; nearer than that, it settles straight down on the centre.
    if (std::hypot(double(b.drag_x) - cx, double(b.drag_z) - cz) >= kHalfSquare) {
        setup_queue_hop(b, slot, from, {cx, kTop, cz}, true, spin_sign(b), 0.0);
    } else {
        remove_animations(b, slot);
        SetupAnimation a;
        a.kind = SetupAnimationKind::Settle;
        // Bounce height is the lift above the board top, at least 0.004, so a piece released at
        // once still bounces a little; a full lift gives 0.014.
        a.h0 = std::max(lift - 0.001, 0.004);
        a.square_x = cx;
        a.square_z = cz;
        a.cues = bounce_cues(a.h0, 0.0, 0.0);
        a.start = b.clock;
        a.end = bounce_end_time(a.h0, 0.0);
        a.place = true;
        a.slot = slot;
        b.animations.push_back(std::move(a));
    }
    b.ripples.push_back({float(cx), float(cz), b.clock + 0.05});
}

SoundRecipe setup_reject_sound_recipe() {
    // Starting from the impact recipe means changes to its partials and noise bands carry over
    // here, raised an octave for the partials and made shorter and weaker for both. The sample
    // layers are replaced outright.
    SoundRecipe r = impact_sound_recipe();
    r.layers = {SoundSampleLayer{4, 1.0f, 1.0f}};
    for (SoundPartial& p : r.partials) p.frequency *= 2.0f, p.length *= 0.35f, p.amplitude *= 0.18f;
    for (SoundNoiseBand& n : r.noise_bands) n.length *= 0.4f, n.amplitude *= 0.12f;
    return r;
}

SetupAnimationPose setup_animation_pose(const SetupAnimation& a, double t) {
    const double e = t - a.start;
    SetupAnimationPose out;
    switch (a.kind) {
        case SetupAnimationKind::Glide: {
            const double s = std::clamp(e / 0.36, 0.0, 1.0);
            // Smoothstep, with zero speed at both ends: at 0.09 s, a quarter of the way, w is
            // 0.15625.
            const double w = s * s * (3.0 - 2.0 * s);
            out.pose.x = a.from.x + (a.to.x - a.from.x) * w;
            out.pose.y = a.from.y + (a.to.y - a.from.y) * w;
            out.pose.z = a.from.z + (a.to.z - a.from.z) * w;
            for (int k = 0; k < 3; ++k) out.pose.angles[k] = a.from.angles[k] + (a.to.angles[k] - a.from.angles[k]) * w;
            break;
        }
        case SetupAnimationKind::Settle: {
            const BounceSample s = bounce_height_at(a.h0, 0.0, std::max(e, 0.0));
            out.pose = {a.square_x, kTop + s.height, a.square_z, {}};
            out.arc = std::uint32_t(s.arc);
            break;
        }
        case SetupAnimationKind::Hop: {
            // Time before the delay has passed counts as 0, so a waiting piece stays at the
            // beginning of its hop.
            const HopPose h = setup_hop_pose(a.hop_from, a.hop_to, a.duration, a.lift, a.spin, a.fixed_angle,
                                             std::max(e - a.delay, 0.0));
            out.pose = {h.x, h.y, h.z, {h.angles[1], h.angles[2], h.angles[3]}};
            out.arc = h.phase;
            break;
        }
    }
    return out;
}

std::expected<std::string, std::string> paste_setup_fen(std::string_view text, bool default_black) {
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i])) ++i;
        const std::size_t begin = i;
        while (i < text.size() && !is_space(text[i])) ++i;
        if (i == begin) break;
        std::string_view t = text.substr(begin, i - begin);
        while (!t.empty() && !keeps(t.front())) t.remove_prefix(1);
        while (!t.empty() && !keeps(t.back())) t.remove_suffix(1);
        // A word trimmed down to nothing is kept as an empty token and still counts as the word
        // after the board. In "<board> - b" the side is therefore read from the dash, and
        // default_black applies.
        tokens.emplace_back(t);
    }
    // The size of the list stands for "not found". Ten rows have nine slashes between them, so the
    // first word with exactly nine is taken as the board and words before it are ignored.
    std::size_t board_at = tokens.size();
    for (std::size_t k = 0; k < tokens.size(); ++k)
        if (std::count(tokens[k].begin(), tokens[k].end(), '/') == 9) {
            board_at = k;
            break;
        }
    if (board_at == tokens.size()) {
        const bool blank = std::all_of(text.begin(), text.end(), is_space);
        return std::unexpected(blank ? "Bộ nhớ tạm đang trống" : "Không thấy thế cờ FEN trong nội dung đã dán");
    }
    std::string board = tokens[board_at];
    // Maps the letters E and H for elephant and horse to B and N, keeping the case because FEN
    // uses it to tell the sides apart.
    for (char& c : board) {
        if (c == 'E')
            c = 'B';
        else if (c == 'H')
            c = 'N';
        else if (c == 'e')
            c = 'b';
        else if (c == 'h')
            c = 'n';
    }
    // Only the word right after the board is consulted, in any letter case; an unknown word or
    // none leaves the default standing.
    bool black = default_black;
    if (board_at + 1 < tokens.size()) {
        std::string side = tokens[board_at + 1];
        for (char& c : side) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (side == "red" || side == "r" || side == "w")
            black = false;
        else if (side == "black" || side == "b")
            black = true;
    }
    // Further fields of the pasted text are dropped here, and the result is written afresh from
    // the parsed position.
    const std::string fen = board + (black ? " b" : " w");
    auto pos = core::parse_fen_position(fen);
    if (!pos) return std::unexpected(fen_message(pos.error()));
    // The board is built only to learn whether the pieces fit the slots, then discarded.
    if (auto scratch = setup_board_from_fen(fen, TrayLayout{}); !scratch) return std::unexpected(scratch.error());
    const auto problems = find_setup_problems(pos->pieces, pos->side_to_move);
    if (!problems.empty()) {
        std::string msg;
        for (const SetupError& e : problems) {
            if (!msg.empty()) msg += "; ";
            msg += setup_error_text(e);
        }
        return std::unexpected(msg);
    }
    return core::write_fen(pos->pieces, pos->side_to_move);
}

PieceScene build_setup_piece_scene(const SetupBoard& b) {
    PieceScene scene;
    const bool dragging = setup_dragging(b) && b.drag_slot < kSetupSlots;
    const double lift = setup_drag_lift(b);
    // Every slot yields one piece, on the board or in a tray, so the index in scene.pieces equals
    // the slot.
    for (std::size_t slot = 0; slot < kSetupSlots; ++slot) {
        SetupPose pose;
        if (dragging && b.drag_slot == slot) {
            pose = {b.drag_x, lift, b.drag_z, b.drag_angles};
        } else {
            pose = setup_piece_pose(b, slot);
        }
        for (const SetupRejectMark& m : b.reject_marks) {
            const double age = b.clock - m.time;
            if (m.slot != slot || age >= 0.45 || age < 0.0) continue;
            const double q = age / 0.45;
            // Three sideways swings whose size falls to zero as q reaches 1, so the piece stops
            // without a jump. Several live marks on one slot add up.
            pose.x += 0.0035 * (1.0 - q) * (1.0 - q) * std::sin(6.0 * std::numbers::pi * q);
        }
        PieceInstance p;
        p.mesh = std::uint32_t(kSetupMeshLetters[std::size_t(setup_slot_kind(slot))]);
        p.scale = 1.0f;
        p.x = float(pose.x), p.y = float(pose.y), p.z = float(pose.z);
        p.yaw = 0.0f;
        p.rx = float(pose.angles[0]), p.ry = float(pose.angles[1]), p.rz = float(pose.angles[2]);
        p.side = setup_slot_black(slot) ? 1 : 0;
        p.hidden = 0;
        p.id = std::uint8_t(slot);
        scene.pieces.push_back(p);
    }
    if (dragging) {
        const std::size_t slot = b.drag_slot;
        scene.marks.push_back(SelectedMark{std::uint8_t(slot)});
        const core::PieceKind kind = setup_slot_kind(slot);
        // Rook, horse and cannon may stand anywhere in xiangqi, so dots for them would cover the
        // board and tell the player nothing.
        if (kind == core::PieceKind::General || kind == core::PieceKind::Advisor || kind == core::PieceKind::Elephant ||
            kind == core::PieceKind::Soldier) {
            for (int rank = 0; rank <= 9; ++rank)
                for (int file = 0; file <= 8; ++file)
                    if (is_valid_setup_square(kind, setup_slot_black(slot), file, rank))
                        scene.marks.push_back(GoldDotMark{{std::uint8_t(file), std::uint8_t(rank)}});
        }
        // Uses the same rounding and radius as setup_drop_piece, but from the piece's drawn
        // position. Change both together, or the ring will point to a different square than the
        // drop picks.
        const long file = std::lround(double(b.drag_x) / kSquare + 4.0);
        const long rank = std::lround(double(b.drag_z) / kSquare + 4.5);
        if (file >= 0 && file <= 8 && rank >= 0 && rank <= 9 &&
            std::hypot(double(b.drag_x) - centre_x(int(file)), double(b.drag_z) - centre_z(int(rank))) <= kHalfSquare) {
            const bool ok = is_valid_setup_square(kind, setup_slot_black(slot), int(file), int(rank));
            scene.marks.push_back(PulsingRingMark{{std::uint8_t(file), std::uint8_t(rank)}, ok});
        }
    }
    // These rings last as long as the mark is in the list; the 0.45 s limit above applies only to
    // the shake.
    for (const SetupRejectMark& m : b.reject_marks) scene.marks.push_back(PulsingRingMark{{m.file, m.rank}, false});
    for (const SetupRipple& r : b.ripples) {
        const double age = b.clock - r.time;
        if (age >= 0.55) continue;
        // A drop dates its ripple 0.05 s ahead, and the clamp holds such a ring at its initial
        // values until then. Halfway through its life the first value is 0.048125 of at most 0.055
        // and the second is 0.25.
        const double bb = std::max(age, 0.0) / 0.55;
        scene.marks.push_back(
            AmberRingMark{float(0.055 * (1.0 - std::pow(1.0 - bb, 3.0))), float((1.0 - bb) * (1.0 - bb)), r.x, r.z});
    }
    for (const SetupError& e : b.problems) {
        // Other kinds of problem get no ring, and the id is checked against the slot count before
        // it is used as an index.
        if (e.kind != SetupErrorKind::Misplaced && e.kind != SetupErrorKind::Stacked) continue;
        if (e.piece_id < kSetupSlots && b.slots[e.piece_id].placed)
            scene.marks.push_back(RedRingMark{{b.slots[e.piece_id].file, b.slots[e.piece_id].rank}});
    }
    for (const SetupDust& d : b.dust) {
        // Closed form of a velocity that decays at rate 2 per second, so a particle drifts at most
        // half its starting velocity and x, y, z stay the starting point. Height also loses 0.075
        // times age squared, down to 0.001, and opacity falls from 0.6 to 0 at 0.9 s.
        const double k = (1.0 - std::exp(-2.0 * d.age)) / 2.0;
        DustInstance di;
        di.tag = d.group;
        di.x = float(d.x + d.vx * k);
        di.y = float(std::max(d.y + d.vy * k - 0.075 * d.age * d.age, 0.001));
        di.z = float(d.z + d.vz * k);
        di.age = d.age;
        di.opacity = float(std::max((1.0 - d.age / 0.9) * 0.6, 0.0));
        scene.dust.push_back(di);
    }
    scene.world_clock = float(b.clock);
    scene.side_to_move = std::uint8_t(b.side_to_move);
    scene.shake = b.shake;
    return scene;
}

SweepWorld run_sweep_simulation(std::span<const SweepBoardPiece> board_pieces,
                                std::span<const SweepBodyPose> posed_pieces, const TrayLayout& layout) {
    SweepLayout l;
    l.single_row = layout.mode == 1;
    // The half width matters only to single-row trays; in the two-column case SweepLayout keeps
    // its own default.
    if (l.single_row) l.board_half_width = layout.half_width;
    return build_sweep_world(board_pieces, posed_pieces, l);
}

}  // namespace velqa::world
