// The learn sheet, the panel list, the move list and the review card.
#include "velqa-screens/learn/learn_panels.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "velqa-screens/common/widgets.hpp"
#include "velqa-ui/controls.hpp"
#include "velqa-ui/layout_rules.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/panels.hpp"
#include "velqa-ui/style.hpp"
#include "velqa-ui/text.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::Color32;
using ui::Context;
using ui::CornerRadius;
using ui::dialog_header;
using ui::FontAtlas;
using ui::FontId;
using ui::FrameStyle;
using ui::gamma_multiply;
using ui::Id;
using ui::is_liquid_light;
using ui::kSecondary;
using ui::make_id;
using ui::Margin;
using ui::opaque;
using ui::Order;
using ui::paint_theme_frame_panel;
using ui::Painter;
using ui::palette_accent_veil;
using ui::palette_ink;
using ui::palette_ink_medium;
using ui::premultiplied;
using ui::Rect;
using ui::Response;
using ui::Sense;
using ui::take_sheet_opened_flag;
using ui::text_size;
using ui::themed_button;
using ui::ThemePair;
using ui::Ui;
using ui::Vec2;

// The return after the switch answers for a kind value outside the four enumerators, which then
// reads as a PositionReview.
std::string_view learn_sheet_heading(LearnItemKind kind) {
    switch (kind) {
        case LearnItemKind::OpeningTree: return "Cây binh pháp của bạn";
        case LearnItemKind::ReferenceGames: return "Kỳ phổ · tham khảo";
        case LearnItemKind::SimilarVideo: return "Đoạn video có nước tương tự";
        case LearnItemKind::PositionReview: return "Ôn thế cờ";
    }
    return "Ôn thế cờ";
}

std::string_view learn_short_label(LearnItemKind kind) {
    switch (kind) {
        case LearnItemKind::OpeningTree: return "Cây";
        case LearnItemKind::ReferenceGames: return "Kỳ phổ";
        case LearnItemKind::SimilarVideo: return "Video";
        case LearnItemKind::PositionReview: return "Ôn";
    }
    return "Ôn";
}

std::string_view learn_action_label(const LearnAction& a) {
    using K = LearnAction::Kind;
    switch (a.kind) {
        case K::WatchSegment: return "Xem đoạn này";
        case K::TryAnotherMove: return "Thử nước khác";
        case K::ShowAnswer: return "Xem đáp án";
        case K::PlayOn: return "Đánh tiếp nước này";
        case K::NextCard: return "Thẻ tiếp theo";
    }
    return "Thẻ tiếp theo";
}

// The card's own wording for the same action kinds that learn_action_label names elsewhere. Only
// NextCard looks at last_card, so the flag changes nothing for the other kinds.
std::string_view review_action_label(const LearnAction& a, bool last_card) {
    using K = LearnAction::Kind;
    switch (a.kind) {
        case K::WatchSegment: return "Xem đoạn video";
        case K::TryAnotherMove: return "Thử lại";
        case K::ShowAnswer: return "Xem nước được nhận";
        case K::PlayOn: return "Đánh tiếp từ nước này";
        case K::NextCard: return last_card ? "Hoàn thành phiên ôn" : "Thẻ tiếp theo";
    }
    return "Thẻ tiếp theo";
}

float learn_sheet_progress(double elapsed) {
    // Written as a negated comparison so that NaN gives 0 as well as zero and negative times; a
    // plain "elapsed <= 0" test would let NaN through.
    if (!(elapsed > 0.0)) return 0.0f;
    return float(std::min(elapsed / double(kLearnSheetSlideS), 1.0));
}

// The square makes the slide fast at first and slow at the end. For a height of 800 the offset is
// 400 at t = 0, 100 at t = 0.5 and 0 at t = 1.
float learn_sheet_offset(float t, float height) { return (1.0f - t) * (1.0f - t) * height * 0.5f; }

std::string learn_count_suffix(std::size_t n) { return n >= 2 ? fmt::format("  ({})", n) : std::string(); }

// With a width of 200 and 190 taken by prefix and suffix this gives 24, not 10, so a row can come
// out wider than its panel. learn_panel_list therefore caps the click area and clips the drawing.
float learn_title_slot(float width, float prefix_and_suffix) { return std::max(width - prefix_and_suffix, 24.0f); }

float review_progress(const ReviewCardView& c) {
    // A card still waiting for its move is not done, though it may be skipped.
    const bool answered = !c.awaiting_move && std::ranges::any_of(c.actions, [](const LearnAction& a) {
        return a.kind == LearnAction::Kind::NextCard;
    });
    // Card 3 of 5 counts as 3 once it is answered and offers NextCard, and as 2 before that, so
    // the bar stands at 0.6 or 0.4.
    const double done = answered ? double(c.card_number) : double(c.card_number) - 1.0;
    // The max keeps a card count of 0 from dividing by zero, and the clamp holds the fill inside
    // the bar when the card number is 0 or above the count.
    return float(std::clamp(done / double(std::max<std::size_t>(c.card_count, 1)), 0.0, 1.0));
}

std::string_view review_prompt(const ReviewCardView& c) {
    if (!c.awaiting_move) return "Xem phản hồi và chọn bước tiếp theo";
    return c.red_to_move ? "Đỏ đi · Chọn nước trên bàn cờ" : "Đen đi · Chọn nước trên bàn cờ";
}

// The quick actions count as one row however many there are, and so does the hint line. Two coach
// lines, one item, three remaining hints and two actions give 2 + 1 + 1 + 1 = 5.
std::size_t learn_panel_rows(const LearnPanel& p) {
    return p.lines.size() + p.items.size() + (p.offer_take_back ? 1 : 0) + (p.remaining_hints != 0 ? 1 : 0) +
           (p.actions.empty() ? 0 : 1);
}

namespace {

constexpr ThemePair kMoveText{opaque(24, 61, 52), opaque(239, 230, 207)};
constexpr ThemePair kHintText{opaque(29, 106, 84), opaque(240, 217, 156)};
constexpr ThemePair kMutedText{opaque(70, 98, 90), opaque(180, 171, 144)};

// Kept in the context's data between frames so that review_card_panel can tell when its content
// has changed height.
struct ReviewPanelMemory {
    float height = 0.0f;  // the card panel's content height in the last frame
};

// One record under one key, used by learn_sheet and learn_sheet_opened_at alike.
struct LearnSheetMemory {
    // Interface time at which the slide starts; progress is worked out from it on each frame
    // rather than stored.
    double opened = 0.0;
    float height = 0.0f;  // the sheet's height in the last frame, for its bottom anchor
};

// The false turns key repeat off, so holding Escape down counts as a single press.
bool escape_pressed() { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false); }

// learn_sheet also uses the margins chosen here for its own sums: left and right come off the
// content width, and bottom is added to the measured height.
FrameStyle sheet_frame() {
    FrameStyle f;
    if (is_liquid_light()) {
        f.fill = premultiplied(251, 253, 251, 242);
        f.stroke = {1.0f, premultiplied(255, 255, 255, 230)};
        f.corner_radius = {28, 28, 0, 0};
        f.inner_margin = {18.0f, 18.0f, 16.0f, 28.0f};
        f.shadow = {{0.0f, 10.0f}, 34, 0, premultiplied(24, 61, 52, 56)};
    } else {
        f.fill = opaque(13, 25, 21);
        f.stroke = {1.0f, premultiplied(197, 166, 106, 153)};
        f.corner_radius = CornerRadius::same(4);
        f.inner_margin = Margin::same(26.0f);
    }
    return f;
}

// The sheet's content: heading, the video line, the entries, "Đóng".
void sheet_content(Ui& ui, const LearnPanel& panel, const LearnItem& item, float width, LearnSheetResult& out) {
    // Claims the full inner width with no height, so short labels do not decide how wide the
    // content is.
    ui.allocate_exact_size({width, 0.0f});
    // The dialog heading and rule; the dialog style block itself belongs to modal dialogs.
    dialog_header(ui, learn_sheet_heading(item.kind), true);
    // The lambda runs at once on ui itself, so body is a second name for the same layout and
    // cursor, not a nested region.
    [&](Ui& body) {
        // Placed ahead of the entries so that the user reads the cost before reaching a button
        // that plays the video.
        if (item.kind == LearnItemKind::SimilarVideo && panel.video_counts_as_hint)
            body.label("Xem đoạn video ở thế này được tính là dùng gợi ý.", FontId{16.0f}, kMutedText.pick());
        for (std::size_t i = 0; i < item.entries.size(); ++i) {
            const LearnEntry& e = item.entries[i];
            // Rules go between entries only: three entries get two, and a single entry gets none.
            if (i > 0) {
                const Rect sep = body.allocate_exact_size({width, 9.0f});
                body.painter().hline(sep.min.x, sep.max.x, sep.center().y, {1.0f, palette_accent_veil()});
            }
            std::string title = e.title;
            if (e.title_suffix) title += " · " + *e.title_suffix;
            if (!title.empty()) body.label(title, heading_font(18.0f), kMoveText.pick());
            if (!e.body.empty()) body.label(e.body, FontId{16.0f}, kMutedText.pick());
            if (e.detail) body.label(*e.detail, FontId{16.0f}, kMoveText.pick());
            if (e.action) {
                // Entries can carry buttons with the same label, so each gets an id scope of its
                // own from its index to keep their clicks apart.
                body.with_id(fmt::format("entry-{}", i), [&](Ui& row) {
                    if (themed_button(row, learn_action_label(*e.action), kSecondary, true, false))
                        out.action = *e.action;
                });
            }
        }
        body.add_space(8.0f);
        if (themed_button(body, "Đóng", 0, true, false)) out.close = true;
    }(ui);
}

}  // namespace

// Draws one frame of the sheet over a backdrop and reports what the user did. It changes neither
// the panel nor the item, and the caller has to stop calling it once close comes back true.
LearnSheetResult learn_sheet(Context& ctx, const LearnPanel& panel, std::size_t row) {
    // Must stay equal to the key in learn_sheet_opened_at, or a date set there would land in a
    // record this function does not read.
    const Id key = make_id("sheet-opened", "learn-sheet");
    // An index past the end, such as row 2 in a panel of two items, draws nothing and asks to be
    // closed. The test has to come before items[row] is read.
    if (row >= panel.items.size()) {
        take_sheet_opened_flag(ctx, "learn-sheet");
        return {std::nullopt, true};
    }
    const LearnItem& item = panel.items[row];
    const Vec2 screen = ctx.screen_size();
    const float W = screen.x, H = screen.y;
    // The first frame stores the current time, so the slide starts at 0; later frames get the
    // stored record back. The reference points into the context's store and is written through
    // again below, once the real height is known.
    LearnSheetMemory& mem = ctx.data().get_or_insert_with<LearnSheetMemory>(key, [&] {
        return LearnSheetMemory{ctx.time(), 0.0f};
    });
    const float t = learn_sheet_progress(ctx.time() - mem.opened);
    // Asks for further frames only while the slide is running; a sheet at rest does not keep the
    // interface redrawing.
    if (t < 0.99999997f) ctx.request_repaint();

    const bool light = is_liquid_light();
    const float offset = learn_sheet_offset(t, H);
    // No height has been measured on the first frame, so half the screen stands in for it.
    const float resting_h = mem.height > 0.0f ? mem.height : 0.5f * H;
    // The top edge follows from last frame's height. With H = 800, a remembered height of 300 and
    // an offset of 100, the sheet starts at 600 and its lower part hangs below the screen until
    // the slide ends.
    const Rect sheet{{0.0f, H - resting_h + offset}, {W, H + offset}};

    // The backdrop: any click outside the sheet closes it.
    bool outside = false;
    ctx.area("dialog-scrim##learn-sheet", Order::Foreground, {0.0f, 0.0f}, [&](Ui& ui) {
        const Rect all{{0.0f, 0.0f}, screen};
        ui.allocate_exact_size(screen);
        ui.painter().rect_filled(all, {}, light ? premultiplied(232, 239, 234, 176) : premultiplied(0, 0, 0, 150));
        const Response r = ui.interact(all, ui.id_of("learn-sheet-scrim"), Sense::clicks());
        // The backdrop's click area covers the whole screen, the part under the sheet included, so
        // the pointer is also tested against the sheet's rectangle before a click counts as
        // outside.
        if (r.clicked && !sheet.contains(Vec2{ImGui::GetIO().MousePos.x, ImGui::GetIO().MousePos.y})) outside = true;
    });

    LearnSheetResult out;
    const FrameStyle frame = sheet_frame();
    // The frame adds its margins around the content, so they are taken off here to make the whole
    // sheet exactly as wide as the screen.
    const float inner_w = W - frame.inner_margin.left - frame.inner_margin.right;
    Rect drawn;
    ctx.framed_window("dialog##learn-sheet", Order::Tooltip, sheet.min, frame, [&](Ui& ui) {
        const Vec2 top = ui.cursor();
        sheet_content(ui, panel, item, inner_w, out);
        // Where the cursor stops after the content gives the real height, whatever the estimate in
        // sheet was.
        drawn = {{0.0f, sheet.min.y}, {W, ui.cursor().y + frame.inner_margin.bottom}};
        (void)top;
    });
    // Takes effect in the next frame: content that grows is first drawn from the old top edge and
    // moves up one frame later.
    mem.height = std::clamp(drawn.height(), 80.0f, H);
    if (!light) {
        // Painted after the window because it needs the measured rectangle; the guess in sheet
        // could leave the ornament too tall or too short.
        Painter p = ctx.layer_painter({Order::Tooltip, make_id("dialog-ornament", "learn-sheet")});
        paint_theme_frame_panel(p, drawn.shrink(2.0f));
    }

    // Choosing an entry's action closes the sheet too, so close is set whenever action holds a
    // value.
    out.close = out.close || out.action.has_value() || outside || escape_pressed();
    if (out.close) take_sheet_opened_flag(ctx, "learn-sheet");
    return out;
}

void learn_sheet_opened_at(Context& ctx, double opened) {
    const Id key = make_id("sheet-opened", "learn-sheet");
    // The insert below replaces the whole record, so the measured height is carried over. Without
    // a record it is 0, which learn_sheet reads as not yet measured.
    const float height = ctx.data().get<LearnSheetMemory>(key) ? ctx.data().get<LearnSheetMemory>(key)->height : 0.0f;
    ctx.data().insert(key, LearnSheetMemory{opened, height});
}

// Rows are placed by hand with a running y: coach lines, items, remaining hints, take-back, then
// quick actions. click is written only when something was clicked, so the caller must pass it in
// already reset.
void learn_panel_list(Ui& ui, Rect rect, const LearnPanel& panel, FontId font, Color32 text_colour,
                      Color32 muted_colour, Color32 accent_colour, LearnPanelClick& click) {
    const float w = rect.width();
    const FontAtlas& fonts = ui.ctx().fonts();
    // The top edge is part of the area's name, so lists drawn at different heights in one frame do
    // not share an id.
    ui.ctx().area(fmt::format("learn-panel-list##{}", std::size_t(rect.min.y)), Order::Middle, rect.min, [&](Ui& in) {
        in.allocate_exact_size(rect.size());
        Painter p = in.painter().with_clip_rect(rect);
        float y = rect.min.y;
        // Measured on a fixed sample with a tall letter and a descender, so the step depends on
        // the font and not on each row's text. A sample 16 tall gives steps of 22.
        auto row_h = [&] { return text_size(fonts, "Ag", font).y + 6.0f; };
        for (const std::string& line : panel.lines) {
            p.text({rect.min.x, y}, Align2::left_top(), learn_sheet_text(fonts, line, font, w), font, accent_colour);
            y += row_h();
        }
        for (std::size_t i = 0; i < panel.items.size(); ++i) {
            const LearnItem& item = panel.items[i];
            const std::string prefix = fmt::format("{} · ", learn_short_label(item.kind));
            const std::string suffix = learn_count_suffix(item.entries.size());
            // Prefix, title and suffix are drawn separately because their colours differ, so each
            // width is needed to place the next piece. In a panel 200 wide, a prefix of 50 and a
            // suffix of 20 leave 130 for the title.
            const float pw = text_size(fonts, prefix, font).x, sw = text_size(fonts, suffix, font).x;
            const std::string title = learn_sheet_text(fonts, item.title, font, learn_title_slot(w, pw + sw));
            const float tw = text_size(fonts, title, font).x;
            // The whole row is one click target, cut at the panel's right edge. Taking the 6 back
            // off leaves the gap between rows inactive, so neighbouring targets do not touch.
            const Rect r{{rect.min.x, y}, {std::min(rect.min.x + pw + tw + sw, rect.max.x), y + row_h() - 6.0f}};
            const std::string label = prefix + title + suffix;
            const Response resp = in.interact(r, in.id_of(fmt::format("learn-item-{}", i)), Sense::clicks(), label);
            if (resp.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            p.text(r.min, Align2::left_top(), prefix, font, muted_colour);
            p.text({r.min.x + pw, y}, Align2::left_top(), title, font, text_colour);
            p.text({r.min.x + pw + tw, y}, Align2::left_top(), suffix, font, muted_colour);
            // The index is the position in panel.items, the same one learn_sheet takes as its row.
            if (resp.clicked) click = {LearnPanelClick::Kind::OpenItem, i};
            y += row_h();
        }
        if (panel.remaining_hints > 0) {
            const std::string s = fmt::format("Còn {} mục về nước nên đi — bấm Gợi ý để xem", panel.remaining_hints);
            p.text({rect.min.x, y}, Align2::left_top(), learn_sheet_text(fonts, s, font, w), font, muted_colour);
            y += row_h();
        }
        if (panel.offer_take_back) {
            const char* s = "Đi lại nước vừa đi";
            const Vec2 sz = text_size(fonts, s, font);
            const Rect r = Rect::from_min_size({rect.min.x, y}, sz);
            const Response resp = in.interact(r, in.id_of("learn-take-back"), Sense::clicks(), s);
            if (resp.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            p.text(r.min, Align2::left_top(), s, font, accent_colour);
            if (resp.clicked) click = {LearnPanelClick::Kind::TakeBack, 0};
            y += row_h();
        }
        float x = rect.min.x;
        for (std::size_t i = 0; i < panel.actions.size(); ++i) {
            const std::string_view s = learn_action_label(panel.actions[i]);
            const Vec2 sz = text_size(fonts, s, font);
            // Wraps when the next label would cross the right edge: at 150 into a panel of 200, a
            // label 60 wide moves down. The first test keeps a label wider than the panel from
            // wrapping at the start of a line, which would only leave an empty row.
            if (x > rect.min.x && x + sz.x > rect.max.x) {
                x = rect.min.x;
                y += row_h();
            }
            const Rect r = Rect::from_min_size({x, y}, sz);
            const Response resp = in.interact(r, in.id_of(fmt::format("learn-action-{}", i)), Sense::clicks(), s);
            if (resp.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            p.text(r.min, Align2::left_top(), s, font, accent_colour);
            if (resp.clicked) click = {LearnPanelClick::Kind::RunAction, i};
            x += sz.x + 14.0f;
        }
    });
}

void move_list_panel(Ui& ui, Rect rect, const std::vector<std::string>& lines, const std::optional<std::string>& hint) {
    Painter p = ui.painter().with_clip_rect(rect);
    const float lh = 20.0f;
    // The hint takes up a line like the moves do, so it counts towards what has to fit.
    const std::size_t total = lines.size() + (hint ? 1 : 0);
    // Without room for every line the latest ones stay in view.
    const std::size_t fits = std::size_t(std::max(rect.height() / lh, 1.0f));
    // Seven moves and a hint make 8; a height of 110 fits 5, so drawing starts at index 3 and
    // shows four moves and the hint. As fits is at least 1, first cannot pass lines.size(); with
    // room for one line and a hint present, only the hint is drawn.
    std::size_t first = total > fits ? total - fits : 0;
    float y = rect.min.y;
    for (std::size_t i = first; i < lines.size(); ++i, y += lh)
        p.text({rect.min.x, y}, Align2::left_top(), lines[i], FontId{14.0f}, kMoveText.pick());
    if (hint)
        p.text({rect.min.x, y}, Align2::left_top(), fmt::format("Gợi ý: {}", *hint), FontId{14.0f}, kHintText.pick());
}

// Clicked actions are appended to chosen and end_review is only ever set to true, so whatever the
// caller held in them before is kept.
void review_card_panel(Ui& ui, Rect rect, const ReviewCardView& card, std::vector<LearnAction>& chosen,
                       bool& end_review) {
    const Rect c = rect.shrink(12.0f);
    const Color32 accent = is_liquid_light() ? opaque(35, 115, 91) : opaque(219, 192, 124);
    const Color32 text = kMoveText.pick(), muted = kMutedText.pick();
    ui.ctx().area("review-card##panel", Order::Middle, c.min, [&](Ui& in) {
        in.with_max_width(c.width(), [&](Ui& col) {
            col.allocate_exact_size({c.width(), 0.0f});
            col.label(fmt::format("ÔN TẬP · THẺ {} / {}", card.card_number, card.card_count), FontId{15.0f}, accent);
            const Rect bar = col.allocate_exact_size({c.width(), 6.0f});
            Painter p = col.painter();
            p.rect_filled(bar, CornerRadius::same(3), gamma_multiply(accent, 0.25f));
            p.rect_filled({bar.min, {bar.min.x + bar.width() * review_progress(card), bar.max.y}},
                          CornerRadius::same(3), accent);
            col.label(card.title, heading_font(20.0f), text);
            col.label(review_prompt(card), FontId{15.0f}, muted);
            for (const std::string& f : card.feedback) col.label(f, FontId{15.0f}, text);
            // Lets review_action_label word NextCard as finishing the session.
            const bool last = card.card_number == card.card_count;
            for (std::size_t i = 0; i < card.actions.size(); ++i) {
                const std::string_view label = review_action_label(card.actions[i], last);
                const Rect r = col.allocate_exact_size({c.width(), 44.0f});
                const Response resp = col.interact(r, col.id_of(fmt::format("review-action-{}", i)), Sense::clicks(),
                                                   label);
                p.rect(r, CornerRadius::same(8), palette_ink(), {1.0f, palette_accent_veil()});
                p.text(r.center(), Align2::center_center(), label, FontId{16.0f}, text);
                if (resp.clicked) chosen.push_back(card.actions[i]);
            }
            // Of the card's items only the entries' details are shown; their titles, bodies and
            // actions are not drawn here.
            for (const LearnItem& item : card.items)
                for (const LearnEntry& e : item.entries)
                    if (e.detail) {
                        col.label("Các nước đã thử", FontId{15.0f}, accent);
                        col.label(*e.detail, FontId{15.0f}, text);
                    }
            const Rect sep = col.allocate_exact_size({c.width(), 9.0f});
            p.hline(sep.min.x, sep.max.x, sep.center().y, {1.0f, palette_accent_veil()});
            const Rect r = col.allocate_exact_size({c.width(), 44.0f});
            const Response end = col.interact(r, col.id_of("review-end"), Sense::clicks(), "Kết thúc ôn tập");
            p.rect(r, CornerRadius::same(8), palette_ink_medium(), {1.0f, palette_accent_veil()});
            p.text(r.center(), Align2::center_center(), "Kết thúc ôn tập", FontId{16.0f}, text);
            if (end.clicked) end_review = true;
            // The area takes the size its content had the frame before: a card that grew is
            // drawn once more, so nothing stays cut off at its bottom.
            ReviewPanelMemory& mem = col.ctx().data().get_or_insert_with<ReviewPanelMemory>(
                make_id("review-card-height", "panel"), [] { return ReviewPanelMemory{}; });
            const float height = col.cursor().y - c.min.y;
            // The half-unit tolerance keeps rounding noise from asking for frames without end. The
            // new height is stored before the repaint, so an unchanged card settles after one
            // extra frame. The first frame compares against 0 and so asks for that extra frame as
            // well.
            if (std::abs(height - mem.height) > 0.5f) {
                mem.height = height;
                col.ctx().request_repaint();
            }
        });
    });
}

}  // namespace velqa::screens
