/*
 * Drives the opened collection: autoplay, the delayed note save, the keyboard, the caption and the
 * row of playback buttons. Keys and buttons end in the same calls, shelf_step_line for moves and
 * shelf_toggle_playing for play and pause, so both routes behave alike. All of them share
 * ShelfState, where open_game says whether a game is open, and append their effects to the
 * caller's command list. The autoplay and note timers compare stored times with the time passed
 * in, so every caller must use the same clock.
 */
#include "velqa-screens/shelf/shelf_playback.hpp"

#include "velqa-app/library/shelf.hpp"
#include "velqa-base/text.hpp"
#include "velqa-record/record.hpp"
#include "velqa-screens/shelf/shelf_viewer.hpp"
#include "velqa-screens/shelf/shelf_widgets.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/palette.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace velqa::screens {

using ui::Color32;
using ui::Context;
using ui::CornerRadius;
using ui::is_liquid_light;
using ui::Key;
using ui::opaque;
using ui::Painter;
using ui::palette_accent_veil;
using ui::premultiplied;
using ui::Rect;
using ui::Response;
using ui::Ui;
using ui::Vec2;

// Starting sets the deadline a full interval ahead, so the first move does not come at once.
// Without an open game the call changes nothing.
void shelf_toggle_playing(ShelfState& state, double input_time) {
    if (!state.open_game) return;
    state.playing = !state.playing;
    state.next_step_at = input_time + AUTOPLAY_STEP_S;
}

void shelf_autoplay_step(ShelfState& state, const ShelfLibrary& lib, double now, std::vector<ShelfCommand>& commands) {
    if (!state.open_game || !state.playing || now < state.next_step_at) return;
    // This refers into the open game, so it must not be used after shelf_step_line, which is why
    // open_game is tested again there.
    const record::RecordNode& root = state.open_game->record.root;
    const record::NodeId current = state.open_game->current;
    const auto path = record::path_to_node(root, current);
    // A current node the tree does not hold counts as the start of the line.
    const std::size_t ply = path && !path->empty() ? path->size() - 1 : 0;
    const std::size_t line = app::line_through_node(root, current).size();
    // With a line of 5 nodes, ply 3 still steps because 3 + 1 < 5; at ply 4 the end is reached and
    // playing switches off.
    if (ply + 1 < line) {
        shelf_step_line(state, lib, 1, commands);
        // The next deadline counts from now, not from the old deadline, so a late frame delays the
        // moves instead of releasing several in quick succession.
        if (state.open_game) state.next_step_at = now + AUTOPLAY_STEP_S;
    } else {
        state.playing = false;
    }
}

void shelf_timed_note_save(ShelfState& state, double now, std::vector<ShelfCommand>& commands) {
    // note_dirty holds a time, and the note is taken only once strictly more than NOTE_IDLE_SAVE_S
    // has passed since then.
    if (!state.open_game || !state.note_dirty || !(now - *state.note_dirty > NOTE_IDLE_SAVE_S)) return;
    if (auto note = shelf_take_pending_note(state)) commands.emplace_back(std::move(*note));
}

CollectionKeyPresses collection_key_presses(Ui& ui) {
    const Context& c = ui.ctx();
    // The values are matched to the struct's fields by position alone; a swapped pair would still
    // compile and exchange two keys.
    return {c.key_pressed(Key::Right),  c.key_pressed(Key::Left),  c.key_pressed(Key::Home),
            c.key_pressed(Key::End),    c.key_pressed(Key::Space), c.key_pressed(Key::PageDown),
            c.key_pressed(Key::PageUp), c.key_pressed(Key::Escape)};
}

void shelf_leave_collection(ShelfState& state, const ShelfLibrary& lib, std::vector<ShelfCommand>& commands) {
    // The flush has to run while open_game still holds the game, because the reset after it
    // destroys the record and the current position.
    flush_shelf_state(state, lib, commands);
    state.open_game.reset();
    state.playing = false;
}

void apply_collection_keys(ShelfState& state, const ShelfLibrary& lib, const CollectionKeyPresses& keys,
                           bool wants_keyboard, double input_time, std::vector<ShelfCommand>& commands) {
    // Keys belong to an open dialog or a focused text field first. Past this point several keys
    // pressed in one frame all act, in the order below, and each test reads the state as the
    // previous key left it.
    if (state.dialog || wants_keyboard) return;
    if (keys.right) shelf_step_line(state, lib, 1, commands);
    if (keys.left) shelf_step_line(state, lib, -1, commands);
    // The extreme deltas mean a jump to either end of the line; the buttons for start and end pass
    // the same values.
    if (keys.home) shelf_step_line(state, lib, INT32_MIN, commands);
    if (keys.end) shelf_step_line(state, lib, INT32_MAX, commands);
    if (keys.space) shelf_toggle_playing(state, input_time);
    // Written as index + 1 < size because size - 1 would wrap around for an empty list. The
    // page-up test likewise keeps index - 1 from wrapping at 0.
    if (keys.page_down && state.open_game && state.index + 1 < state.game_keys.size())
        shelf_reopen_entry(state, lib, state.index + 1, commands);
    if (keys.page_up && state.open_game && state.index > 0) shelf_reopen_entry(state, lib, state.index - 1, commands);
    if (keys.escape) {
        // With a game open, Escape first closes the table of contents and leaves the collection
        // only on the next press. Without a game it leaves straight away.
        if (state.open_game && state.toc_open)
            state.toc_open = false;
        else
            shelf_leave_collection(state, lib, commands);
    }
}

void shelf_collection_keys(ShelfState& state, Ui& ui, const ShelfLibrary& lib, std::vector<ShelfCommand>& commands) {
    apply_collection_keys(state, lib, collection_key_presses(ui), ui.ctx().wants_keyboard_input(), ui.ctx().time(),
                          commands);
}

std::string_view shelf_entry_word(const ShelfState& state) { return state.open_item.unit == "ván" ? "Ván" : "Bài"; }

// Returns the full caption and the bare title. For index 2, unit "ván", a blank title and players
// A and B, that is "Ván 3 • A – B" and "A – B". Without an open game both are empty.
std::pair<std::string, std::string> shelf_game_caption(const ShelfState& state) {
    if (!state.open_game) return {};
    const std::size_t n = state.index + 1;
    const std::string entry = fmt::format("{} {}", shelf_entry_word(state), n);
    const record::RecordMeta& meta = state.open_game->record.meta;
    // Trimming first makes a title of only white space count as missing, so the player names take
    // its place.
    std::string title(base::trim_white_space(meta.title));
    if (title.empty()) {
        const std::string_view red = base::trim_white_space(meta.red);
        const std::string_view black = base::trim_white_space(meta.black);
        title = red.empty() && black.empty() ? fmt::format("Ván {}", n) : fmt::format("{} – {}", red, black);
    }
    return {fmt::format("{} • {}", entry, title), title};
}

// Everything scales with unit. At 40 the centres are 50 points apart, the round buttons are 42
// wide and the middle one is 44 by 32.
void shelf_playback_controls(ShelfState& state, Ui& ui, const ShelfLibrary& lib, std::vector<ShelfCommand>& commands,
                             float cx, float cy, float unit) {
    struct Control {
        int position;
        std::string_view label;
        ShelfIcon icon;
        std::int32_t delta;
    };
    // Read once before the loop, so a click on play changes the icon and label from the next frame
    // on.
    const bool playing = state.open_game && state.playing;
    const Control controls[5] = {
        {-2, "Về đầu", ShelfIcon::ToStart, INT32_MIN},
        {-1, "Lùi một nước", ShelfIcon::StepBack, -1},
        {0, playing ? "Dừng" : "Phát", playing ? ShelfIcon::Pause : ShelfIcon::Play, 0},
        {1, "Tới một nước", ShelfIcon::StepForward, 1},
        {2, "Về cuối", ShelfIcon::ToEnd, INT32_MAX},
    };
    const bool light = is_liquid_light();
    const float s = unit;
    Painter p = ui.painter();
    for (const Control& c : controls) {
        const Vec2 centre{cx + 1.25f * s * float(c.position), cy};
        if (c.position != 0) {
            const Rect hit = Rect::from_center_size(centre, {1.05f * s, 1.05f * s});
            const Response r = shelf_hit_area(ui, hit, "ctl", c.label);
            const Color32 fill = r.hovered ? (light ? opaque(29, 106, 84) : opaque(240, 217, 156))
                                           : (light ? opaque(35, 115, 91) : opaque(219, 192, 124));
            p.circle(centre, 0.525f * s, fill, {});
            paint_shelf_icon(p, c.icon, light ? opaque(255, 255, 255) : opaque(26, 42, 34), centre.x, centre.y,
                             0.48f * s);
            if (r.clicked) shelf_step_line(state, lib, c.delta, commands);
            continue;
        }
        const Rect hit = Rect::from_center_size(centre, {1.1f * s, 0.8f * s});
        const Response r = shelf_hit_area(ui, hit, "ctl", c.label);
        const Color32 fill = r.hovered ? (light ? opaque(241, 246, 243) : opaque(22, 41, 34))
                                       : (light ? opaque(250, 252, 250) : opaque(15, 29, 24));
        const Color32 border = light ? palette_accent_veil() : premultiplied(197, 166, 106, 56);
        // 0.4 of the unit is half the button's height, which gives fully rounded ends. The cap
        // comes before the cast because a byte cannot hold more than 255, a limit reached at units
        // of about 637.
        const auto radius = std::uint8_t(std::min(255.0f, std::round(0.4f * s)));
        p.rect(hit, CornerRadius::same(radius), fill, {1.0f, border});
        paint_shelf_icon(p, c.icon, light ? opaque(24, 61, 52) : opaque(242, 234, 214), centre.x, centre.y, 0.42f * s);
        if (r.clicked) shelf_toggle_playing(state, ui.ctx().time());
    }
}

}  // namespace velqa::screens
