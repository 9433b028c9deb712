/*
 * Lays out and runs the new-game form in one pass, editing the caller's session settings in place.
 * A running `y` moves down the form, and each section adds its own height, so sections that exist
 * only against the machine close up when two people play. Choices go through one segmented control
 * that reports a change, which the form writes to the settings at once. Arranging a position is
 * the exception: it is queued as an action for the caller. The return value is the height used,
 * measured from the top of the area.
 */
#include "velqa-screens/play/new_game_form.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>

#include "velqa-core/fen.hpp"
#include "velqa-engine/outside_network.hpp"
#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/home/pages.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::Color32;
using ui::CornerRadius;
using ui::FontId;
using ui::is_liquid_light;
using ui::kTransparent;
using ui::opaque;
using ui::paint_icon_fit;
using ui::Painter;
using ui::palette_accent_veil;
using ui::palette_deep_accent;
using ui::palette_ink;
using ui::palette_ink_medium;
using ui::premultiplied;
using ui::Rect;
using ui::Response;
using ui::Sense;
using ui::StrokeKind;
using ui::ThemeTextures;
using ui::Ui;
using ui::Vec2;
using ui::WidgetRole;

namespace {

constexpr std::array<std::string_view, 4> kClockShort{"Không", "10 ph", "20 ph", "30 ph"};
constexpr std::array<std::string_view, 4> kClockLong{"Không", "10 phút", "20 phút", "30 phút"};
// Parallel to both label arrays and indexed by the chosen segment, so an entry added or moved here
// must be matched there and in `clock_segment`.
constexpr std::uint8_t kClockMinutes[] = {0, 10, 20, 30};

void section_heading(Painter& p, float x, float y, std::string_view text) {
    p.text({x, y}, Align2::left_center(), text, FontId{16.0f}, home_body.pick());
}

// Drawn outside the control's rectangle, so the focus ring stays distinct from the gold border
// that marks a selection.
void ring(Painter& p, const Response& r) {
    if (r.has_focus)
        p.rect_stroke(r.rect.expand(2.0f), CornerRadius::same(5), {2.0f, home_heading.pick()}, StrokeKind::Outside);
}

// The side cards: red on the left, black on the right.
void side_cards(Ui& ui, Painter& p, float L, float W, float y, record::SessionSettings& s, bool red_first) {
    // Two equal cards with 14 between them: a width of 414 gives cards of 200, the second starting
    // at L + 214.
    const float cw = (W - 14.0f) / 2.0f;
    struct Side {
        bool red;
        const char* name;
        const char* glyph;
        Color32 ink;
    };
    const Side sides[] = {{true, "Cầm Đỏ", "帥", opaque(180, 34, 28)}, {false, "Cầm Đen", "將", opaque(26, 26, 24)}};
    for (int i = 0; i < 2; ++i) {
        const Side& side = sides[i];
        const Rect card = Rect::from_min_size({L + float(i) * (cw + 14.0f), y}, {cw, 112.0f});
        const std::string label = std::string(side.name) + "##side";
        // Selection is derived from the one boolean, so the cards need no state of their own and
        // cannot both match it.
        const bool selected = s.human_red == side.red;
        const Response r = ui.interact(card, ui.id_of(label), Sense::clicks(), label, WidgetRole::Selectable, selected);
        if (selected) {
            p.rect(card, CornerRadius::same(4), palette_deep_accent(), {2.0f, home_gold.pick()});
        } else {
            p.rect(card, CornerRadius::same(4), palette_ink(), {1.0f, palette_accent_veil()});
            if (r.hovered) p.rect_stroke(card, CornerRadius::same(4), {1.0f, home_chevron.pick()});
        }
        ring(p, r);
        const Vec2 c{card.center().x, card.min.y + 38.0f};
        p.circle({c.x, c.y + 2.0f}, 30.0f, premultiplied(0, 0, 0, 90), {});
        p.circle(c, 30.0f, opaque(234, 221, 188), {1.5f, home_chevron.pick()});
        p.circle(c, 24.0f, kTransparent, {1.0f, opaque(168, 148, 98)});
        p.text(c, Align2::center_center(), side.glyph, FontId{31.5f}, side.ink);
        p.text({c.x, card.min.y + 78.0f}, Align2::center_center(), side.name, heading_font(19.0f), home_body.pick());
        // Who moves first depends on the starting position, not on the side chosen: with black to
        // move, the black card reads "Đi trước" and the red one "Đi sau".
        p.text({c.x, card.min.y + 98.0f}, Align2::center_center(), side.red == red_first ? "Đi trước" : "Đi sau",
               FontId{12.5f}, home_muted.pick());
        if (r.clicked) s.human_red = side.red;
    }
}

}  // namespace

// The inverse of `kClockMinutes`. Minutes that are not in the table, such as 15, show as the first
// segment; the stored value is left alone until a segment is chosen.
std::size_t clock_segment(std::uint8_t m) { return m == 10 ? 1 : m == 20 ? 2 : m == 30 ? 3 : 0; }
std::span<const std::string_view> clock_labels(float width) { return width >= 300.0f ? kClockLong : kClockShort; }

// Returns whether the choice changed and the index now chosen. The caller must store the index,
// because the control keeps nothing and draws whatever `selected` it is given next time.
std::pair<bool, std::size_t> segmented_choice(Ui& ui, Rect rect, std::span<const std::string_view> labels,
                                              std::size_t selected) {
    Painter p = ui.painter();
    p.rect(rect, CornerRadius::same(4), palette_ink_medium(), {1.0f, palette_accent_veil()});
    // With no labels the width is not divided, the loop does not run and the result is
    // "unchanged".
    const float w = labels.empty() ? 0.0f : rect.width() / float(labels.size());
    std::pair<bool, std::size_t> out{false, selected};
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const Rect seg = Rect::from_min_size({rect.min.x + float(i) * w, rect.min.y}, {w, rect.height()});
        // The id is made from the label alone, so segmented controls shown together under one `Ui`
        // need labels that differ between them, as the four in this form do.
        const std::string label = std::string(labels[i]) + "##seg";
        const bool is_sel = i == selected;
        const Response r = ui.interact(seg, ui.id_of(label), Sense::clicks(), label, WidgetRole::Selectable, is_sel);
        if (is_sel)
            p.rect(seg.shrink(2.0f), CornerRadius::same(4),
                   is_liquid_light() ? opaque(207, 232, 221) : opaque(23, 56, 46), {1.5f, home_gold.pick()});
        else if (r.hovered)
            p.rect_filled(seg.shrink(2.0f), CornerRadius::same(4), palette_ink());
        // Clipped to its own segment, so a long label is cut at the edge and does not run into its
        // neighbour; intersecting with the current clip keeps the limits already set around the
        // form.
        p.with_clip_rect(seg.intersect(p.clip_rect()))
            .text(seg.center(), Align2::center_center(), labels[i], FontId{15.0f},
                  is_sel ? home_heading.pick() : home_body.pick());
        ring(p, r);
        // A click on the segment already selected is not a change, so callers act only when the
        // index really differs.
        if (r.clicked && !is_sel) out = {true, i};
    }
    return out;
}

float new_game_form(Ui& ui, Rect area, record::SessionSettings& s, const ThemeTextures& textures,
                    std::vector<UiAction>& actions) {
    const float L = area.min.x, R = area.max.x, W = R - L, cx = (L + R) / 2.0f, y0 = area.min.y;
    Painter p = ui.painter();
    p.text({cx, y0 + 22.0f}, Align2::center_center(), "Ván cờ mới", heading_font(34.0f), home_heading.pick());
    p.text({cx, y0 + 52.0f}, Align2::center_center(),
           s.vs_ai ? "Chơi với máy trên thiết bị này" : "Hai người chơi trên thiết bị này", FontId{14.0f},
           home_muted.pick());
    const std::array<std::string_view, 2> modes{"Đấu máy", "Hai người"};
    // The mode is written before the rest is laid out, so the sections below already follow the
    // new choice in the frame of the click. The side, level and learning settings are not touched
    // and are still there on switching back.
    if (auto [changed, i] = segmented_choice(ui, Rect::from_min_size({L, y0 + 64.0f}, {W, 44.0f}), modes,
                                             s.vs_ai ? 0 : 1);
        changed)
        s.vs_ai = i == 0;
    float y = y0 + 116.0f;

    if (s.vs_ai) {
        const Vec2 c{L + 52.0f, y + 42.0f};
        p.circle(c, 38.0f, opaque(18, 34, 28), {2.0f, home_gold.pick()});
        paint_icon_fit(p, theme_emblem(textures), c, {60.0f, 60.0f}, opaque(255, 255, 255));
        p.text({L + 112.0f, y + 30.0f}, Align2::left_center(), "TARSU B", heading_font(28.0f), home_heading.pick());
        p.text({L + 112.0f, y + 58.0f}, Align2::left_center(), "Đối thủ máy", FontId{15.0f}, home_muted.pick());
        y += 88.0f;
    } else {
        p.text({L, y + 10.0f}, Align2::left_center(), "Hai người cùng chơi trên một bàn.", FontId{15.0f},
               home_muted.pick());
        y += 52.0f;
    }

    title_ornament(p, cx, y, W / 2.0f);
    section_heading(p, L, y + 22.0f,
                    s.vs_ai ? "Chọn bên cầm" : "Đỏ đi trước; mỗi người đi quân của mình khi tới lượt.");
    y += 42.0f;

    // Who moves first: red, unless a set-up position with black to move is chosen.
    std::optional<core::Position> start;
    // The text is parsed on each call. If it does not parse, `start` stays empty: red counts as
    // moving first and the summary line at the end is left out.
    if (s.start_fen)
        if (auto pos = core::parse_fen_position(*s.start_fen)) start = std::move(*pos);
    const bool red_first = !(start && start->side_to_move == core::Side::Black);
    if (s.vs_ai) {
        side_cards(ui, p, L, W, y, s, red_first);
        y += 120.0f;
    } else {
        y += 4.0f;
    }

    // Against the machine the level takes the left 0.36 of the width and the clock starts at 0.4;
    // for two players the clock has the whole row.
    const float clock_x = s.vs_ai ? L + 0.4f * W : L;
    if (s.vs_ai) section_heading(p, L, y + 10.0f, "Độ khó");
    section_heading(p, clock_x, y + 10.0f, "Đồng hồ");
    if (s.vs_ai) {
        const Rect minus = Rect::from_min_size({L, y + 30.0f}, {44.0f, 44.0f});
        const Rect plus = Rect::from_min_size({L + 0.36f * W - 44.0f, y + 30.0f}, {44.0f, 44.0f});
        // The subtraction is done in `int`, so a level of 0 gives -1 and is raised to 1 instead of
        // wrapping round to 255. The plus button likewise stops at 20.
        if (round_glyph_button(ui, textures, minus, "−", kNoIcon, 1, s.level >= 2).clicked)
            s.level = std::uint8_t(std::max(s.level - 1, 1));
        if (round_glyph_button(ui, textures, plus, "+", kNoIcon, 1, s.level < 20).clicked)
            s.level = std::uint8_t(std::min(s.level + 1, 20));
        p.text({(minus.max.x + plus.min.x) / 2.0f, minus.center().y}, Align2::center_center(),
               fmt::format("Cấp {}", s.level), FontId{16.0f}, home_body.pick());
    }
    const Rect clock{{clock_x, y + 30.0f}, {R, y + 74.0f}};
    if (auto [changed, i] = segmented_choice(ui, clock, clock_labels(clock.width()), clock_segment(s.clock_minutes));
        changed)
        s.clock_minutes = kClockMinutes[i];
    // The row ends exactly at the clock's bottom edge; the next section's heading offset supplies
    // the gap.
    y += 74.0f;

    // Capped so that the two-way choices do not stretch across a wide form; a narrower form gives
    // them its full width.
    const float seg_w = std::min(W, 360.0f);
    if (s.vs_ai) {
        section_heading(p, L, y + 20.0f, "Chế độ học");
        const std::array<std::string_view, 2> learn{"Tắt", "Bật: học liệu, đi lại, gợi ý"};
        if (auto [changed, i] = segmented_choice(ui, Rect::from_min_size({L, y + 40.0f}, {seg_w, 44.0f}), learn,
                                                 s.learning_mode ? 1 : 0);
            changed)
            s.learning_mode = i == 1;
        y += 84.0f;
    }

    section_heading(p, L, y + 20.0f, "Thế xuất phát");
    const Rect pos_rect = Rect::from_min_size({L, y + 40.0f}, {seg_w, 44.0f});
    const std::array<std::string_view, 2> starts{"Thế chuẩn", "Tự xếp thế"};
    // The selected segment comes from whether a start position is stored, not from whether it
    // parsed.
    if (auto [changed, i] = segmented_choice(ui, pos_rect, starts, s.start_fen ? 1 : 0); changed) {
        // Going back to the standard position drops the stored one and returns at once: the
        // summary below describes `start`, which was parsed from the text just removed.
        if (i == 0) {
            s.start_fen.reset();
            return pos_rect.max.y - y0;
        }
        // Only the request is queued; `start_fen` is still empty here, so the standard segment
        // stays selected until a position is stored.
        actions.push_back(UiAction::setup_position(s));
    }
    // The bottom of the last control is the form's height: 608 against the machine (116 + 88 + 42
    // + 120 + 74 + 84, then 40 + 44) and 372 for two players.
    float used = pos_rect.max.y - y0;
    if (s.start_fen && start) {
        const std::string line = fmt::format("Đã xếp {} quân · {} đi trước · chạm \"Tự xếp thế\" để xếp lại",
                                             start->pieces.size(), red_first ? "Đỏ" : "Đen");
        p.text({L, pos_rect.max.y + 16.0f}, Align2::left_center(), line, FontId{14.0f}, home_muted.pick());
        // Room for the summary line, making 638 or 402, so that whatever the caller places below
        // does not cover it.
        used += 30.0f;
    }
    return used;
}

}  // namespace velqa::screens
