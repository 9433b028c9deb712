/*
 * Holds small pieces shared by the learning pages, each drawn from its arguments anew in every
 * frame. Clicks leave in two ways: a changed tab is written straight into the caller's or the
 * hub's value, and anything else is appended as a StoreAction. The colour functions and learn_card
 * give the other pages the same look, and the spinner is the one piece that asks for frames by
 * itself.
 */
#include "velqa-screens/learn/learn_home_cards.hpp"

#include <imgui.h>

#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "velqa-screens/common/learn_widgets.hpp"
#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/learn/learn_covers.hpp"
#include "velqa-ui/controls.hpp"
#include "velqa-ui/form_controls.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::Color32;
using ui::CornerRadius;
using ui::FontId;
using ui::FrameStyle;
using ui::hover_text;
using ui::is_liquid_light;
using ui::Margin;
using ui::opaque;
using ui::paint_accent_chip;
using ui::Painter;
using ui::palette_accent_veil;
using ui::palette_card_fill;
using ui::palette_ink;
using ui::palette_ink_medium;
using ui::PathShape;
using ui::Rect;
using ui::Response;
using ui::Sense;
using ui::Stroke;
using ui::TextWrap;
using ui::ThemePair;
using ui::Ui;
using ui::Vec2;
using ui::WidgetRole;
using ui::wrap_line;
using ui::WrapLine;

namespace {

// Light theme first, dark second. pick() is called at each use, so no colour is kept across a
// change of theme.
constexpr ThemePair kText{opaque(24, 61, 52), opaque(239, 230, 207)};
constexpr ThemePair kMuted{opaque(70, 98, 90), opaque(180, 171, 144)};
constexpr ThemePair kAccent{opaque(35, 115, 91), opaque(219, 192, 124)};

}  // namespace

Color32 learn_text_colour() { return kText.pick(); }
Color32 learn_muted_colour() { return kMuted.pick(); }
Color32 learn_accent_colour() { return kAccent.pick(); }

void learn_spinner(Ui& ui, float size) {
    const Rect r = ui.allocate_exact_size({size, size});
    Painter p = ui.painter();
    const float t = float(ImGui::GetTime());
    const Vec2 c = r.center();
    // The stroke is 2.5 wide and reaches 1.25 beyond the radius, so 2 points of inset keep it
    // inside the square.
    const float radius = size * 0.5f - 2.0f;
    std::vector<Vec2> arc;
    constexpr int kSteps = 18;
    // The angle comes from the clock and not from a frame count, so the speed does not depend on
    // the frame rate: 5 radians a second, one turn in about 1.26 seconds.
    const float start = t * 5.0f;
    // `<=` gives 19 points for 18 segments. The arc covers 1.5 pi, or 270 degrees, so each segment
    // spans 15.
    for (int i = 0; i <= kSteps; ++i) {
        const float a = start + float(i) / float(kSteps) * 1.5f * std::numbers::pi_v<float>;
        arc.push_back({c.x + std::cos(a) * radius, c.y + std::sin(a) * radius});
    }
    p.add(PathShape{std::move(arc), false, {}, Stroke{2.5f, kAccent.pick()}});
    // Without this request the arc would stand still until something else caused a repaint.
    ui.ctx().request_repaint_after(1.0 / 30.0);
}

void learn_progress_bar(Ui& ui, float fraction, float height, std::string_view text) {
    // NaN needs its own test because std::clamp's comparisons are all false for it and would hand
    // it back.
    const float f = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
    const Rect r = ui.allocate_exact_size({ui.available_width(), height});
    Painter p = ui.painter();
    // Half the height gives round ends, 5 for a bar 10 high. The cap keeps the value within eight
    // bits before the cast.
    const CornerRadius radius = CornerRadius::same(std::uint8_t(std::min(height * 0.5f, 255.0f)));
    p.rect_filled(r, radius, palette_accent_veil());
    if (f > 0.0f) p.rect_filled({r.min, {r.min.x + r.width() * f, r.max.y}}, radius, kAccent.pick());
    // The text shrinks with the bar but not below 10: a bar 20 high gets size 14, one 12 high gets
    // 10.
    if (!text.empty())
        p.text(r.center(), Align2::center_center(), text, FontId{std::max(10.0f, height - 6.0f)}, kText.pick());
}

void learn_card(Ui& ui, const std::function<void(Ui&)>& body, std::optional<float> margin) {
    FrameStyle style = palette_card_fill();
    if (margin) style.inner_margin = Margin::same(*margin);
    ui.frame(style, [&](Ui& inner) {
        // Takes the right margin off the width, so 300 available with a margin of 12 leaves the
        // body 288; the max stops a tiny card from going negative. The zero-height item claims
        // that full width first, so a card with short content is as wide as its neighbours.
        inner.with_max_width(std::max(0.0f, inner.available_width() - style.inner_margin.right), [&](Ui& col) {
            (void)col.allocate_exact_size({col.available_width(), 0.0f});
            body(col);
        });
    });
}

void hub_header(Ui& ui, std::vector<StoreAction>& actions) {
    ui.horizontal([&](Ui& row) {
        const float start = row.cursor().x, width = row.available_width();
        // The heading's own rectangle: the row's cursor does not tell how far it reached.
        const Response heading = learn_heading(row, "Zuze zuv ed", 32.0f);
        const float used = heading.rect.max.x - start;
        // Pushes the 100 point button to the right edge. The two spacings are those before and
        // after the gap: with width 600, heading 200 and spacing 8 the gap is 284. When the
        // heading leaves no room the gap is zero and the button simply follows it.
        row.add_space(std::max(0.0f, width - used - 100.0f - 2.0f * row.item_spacing().x));
        const Response r = row.allocate_response({100.0f, 44.0f}, Sense::clicks(), "Cách chơi");
        Painter p = row.painter();
        const Color32 fill = r.hovered ? (is_liquid_light() ? opaque(207, 232, 221) : opaque(23, 56, 46))
                                       : palette_card_fill().fill;
        p.rect(r.rect, CornerRadius::same(9), fill, palette_card_fill().stroke);
        p.text(r.rect.center(), Align2::center_center(), "Cách chơi", FontId{15.0f}, kText.pick());
        if (r.clicked) actions.push_back(StoreAction::ShowHowToPlay{});
    });
}

void hub_tab_bar(Ui& ui, const app::CatalogListing& listing, LearnTab& tab, bool narrow,
                 std::vector<StoreAction>& actions) {
    struct Entry {
        std::string_view label;
        LearnTab target;
    };
    std::vector<Entry> entries{{"Khám phá", LearnTab::Explore{}}, {"Của tôi", LearnTab::Owned{}}};
    // The store tab is offered only while the listing supports it, so the bar can have two or
    // three entries.
    if (app::store_tab_available(listing)) entries.push_back({"Cửa hàng", LearnTab::Store{}});
    wrap_line(ui, [&](WrapLine& line) {
        for (const Entry& e : entries) {
            // wrap_line takes each item's width up front, so it is computed as text plus padding
            // on both sides. The copy into a string is needed because ImGui reads up to a
            // terminating null, which a string_view does not promise.
            const float w = ImGui::CalcTextSize(std::string(e.label).c_str()).x + 2.0f * ui.button_padding().x;
            line.item(w, [&](Ui& cell) {
                // The click is written at once, so tabs later in the loop already compare with the
                // new value in this frame.
                if (cell.selectable_label(tab == e.target, e.label, true, WidgetRole::Button).clicked) tab = e.target;
            });
        }
        // Only the narrow bar carries the "?" button, which sends the same action as the button in
        // hub_header.
        if (!narrow) return;
        line.item(44.0f, [&](Ui& cell) {
            const Response r = cell.allocate_response({44.0f, 44.0f}, Sense::clicks(), "?");
            Painter p = cell.painter();
            p.rect(r.rect, CornerRadius::same(9), r.hovered ? palette_ink_medium() : palette_ink(),
                   {1.0f, palette_accent_veil()});
            p.text(r.rect.center(), Align2::center_center(), "?", FontId{18.0f}, kText.pick());
            hover_text(cell, r, "Cách chơi");
            if (r.clicked) actions.push_back(StoreAction::ShowHowToPlay{});
        });
    });
}

std::string review_today_note(std::uint64_t due, std::uint32_t streak) {
    return fmt::format("{} thẻ đến hạn · chuỗi {} ngày", due, streak);
}

void review_today_card(Ui& ui, std::uint64_t due, std::uint32_t streak, std::vector<StoreAction>& actions) {
    const std::string note = review_today_note(due, streak);
    // With the button the texts sit on its middle, not on its top edge.
    float line_height = 0.0f;
    // With nothing due there is no button, so line_height stays 0 and `centred` moves nothing.
    if (due != 0) {
        const float text = ui.painter().layout("Bắt đầu ôn", FontId{ui.visuals().button_size}, 0.0f, TextWrap::None).size.y;
        // The button's expected height: its text with padding, but at least ImGui's frame height
        // and the theme's interact height.
        line_height = std::max(text + 2.0f * ui.button_padding().y,
                               std::max(ImGui::GetFrameHeight(), ui.visuals().interact_height));
    }
    const auto centred = [&](float height) {
        if (height < line_height) ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (line_height - height) / 2.0f);
    };
    wrap_line(ui, [&](WrapLine& line) {
        // The extra 12 leaves a gap between the title and the note.
        line.item(ImGui::CalcTextSize("Ôn hôm nay").x + 12.0f, [&](Ui& cell) {
            centred(cell.painter().layout("Ôn hôm nay", FontId{16.0f}, 0.0f, TextWrap::None).size.y);
            cell.label("Ôn hôm nay", FontId{16.0f}, kText.pick());
        });
        line.item(ImGui::CalcTextSize(note.c_str()).x, [&](Ui& cell) {
            centred(cell.painter().layout(note, FontId{14.0f}, 0.0f, TextWrap::None).size.y);
            learn_note_line(cell, note);
        });
        // Leaves only this lambda; the title and the note have already been placed.
        if (due == 0) return;
        line.item(ImGui::CalcTextSize("Bắt đầu ôn").x + 2.0f * ui.button_padding().x + 8.0f, [&](Ui& cell) {
            if (cell.selectable_label(false, "Bắt đầu ôn", true, WidgetRole::Button).clicked)
                actions.push_back(StoreAction::StartReview{});
        });
    });
}

void weakness_lines_body(Ui& ui, const app::CatalogListing& listing) {
    for (const std::string& line : listing.weakness_lines) ui.label(line, FontId{14.0f}, kText.pick());
}

void opening_lesson_line(Ui& ui, const std::optional<std::string_view>& title) {
    // Without a title the line ends after the ellipsis and a space.
    const std::string text = fmt::format("Đang tải bài học… {}", title.value_or(""));
    ui.horizontal([&](Ui& row) {
        learn_spinner(row, 20.0f);
        row.label(text, FontId{15.0f}, kText.pick());
    });
}

void catalog_loading_line(Ui& ui) {
    ui.horizontal([](Ui& row) {
        learn_spinner(row, 20.0f);
        row.label("Đang tải danh sách bài học…", FontId{15.0f}, kText.pick());
    });
}

void your_content_empty_card(Ui& ui, LearnHubState& hub, const app::CatalogListing& listing,
                             std::vector<StoreAction>& actions) {
    // While the hero picture is not loaded, no room is kept for it and the heading moves up.
    if (hub.hero_texture) paint_cover_fill(ui, hub.hero_texture, 180.0f, 10.0f);
    learn_heading(ui, "Bạn chưa có nội dung nào", 24.0f);
    // Decides where the button leads: to the explore tab when there are courses to find, else to
    // the instructions, so the user is not sent to look for content that does not exist.
    if (has_available_courses(listing)) {
        learn_note_line(ui, "Kỳ phổ, khóa học và sách video cờ của bạn sẽ hiện ở đây.");
        if (paint_accent_chip(ui, "Khám phá bài học", true)) hub.tab = LearnTab::Explore{};
    } else {
        learn_note_line(ui,
                        "Chưa có kỳ phổ, khóa học hay sách video cờ nào được phát hành. Bạn vẫn có thể xem cách chơi "
                        "và luyện cờ với máy.");
        if (paint_accent_chip(ui, "Xem Cách chơi", true)) actions.push_back(StoreAction::ShowHowToPlay{});
    }
}

}  // namespace velqa::screens
