/*
 * Draws the parts of a course's explore page: a strip of three feature tiles, and a card about the
 * course beside one that leads to its contents. The cards read the catalog entry, and the about
 * card adds goals and prerequisites from the listing's discovery data when the course has any.
 * Nothing here sends a StoreAction; the one way out is the contents card, which switches the hub's
 * tab to the course page. Column widths are worked out afresh from the available width on each
 * call.
 */
#include "velqa-screens/learn/explore_cards.hpp"

#include <fmt/format.h>
#include <algorithm>

#include "velqa-screens/common/learn_widgets.hpp"
#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/learn/learn_home_cards.hpp"
#include "velqa-ui/controls.hpp"

namespace velqa::screens {

using ui::FontId;
using ui::paint_accent_chip;
using ui::Painter;
using ui::Rect;
using ui::Stroke;
using ui::Ui;

namespace {

// The icon is a cell number in the icon atlas, except for kMiniBoardIcon, which feature_tile draws
// as lines.
struct Tile {
    std::uint8_t icon;
    std::string_view label;
};
constexpr Tile kTiles[] = {{20, "Video theo từng ván"}, {kMiniBoardIcon, "Bàn cờ đồng bộ"}, {1, "Học theo mục lục"}};

// The square is allocated before it is known whether anything can be drawn in it, so without the
// icon atlas it stays empty and the label keeps its place.
void feature_tile(LearnHubState& hub, Ui& ui, const Tile& t) {
    const Rect square = ui.allocate_exact_size({28.0f, 28.0f});
    Painter p = ui.painter();
    if (t.icon == kMiniBoardIcon) {
        const MiniBoardLines lines = mini_board_lines(square);
        for (const auto* set : {&lines.vertical, &lines.horizontal})
            for (const auto& [a, b] : *set) p.line_segment(a, b, Stroke{0.7f, learn_accent_colour()});
    } else if (hub.atlases.icons) {
        p.image(hub.atlases.icons.id(), square, icon_cell_uv(t.icon), learn_accent_colour());
    }
    ui.label(t.label, FontId{13.0f}, learn_text_colour());
}

void about_subheading(Ui& ui, std::string_view text) { learn_heading(ui, text, 17.0f); }

}  // namespace

// Makes a grid of 9 vertical and 10 horizontal lines, inset by 3 at the sides and 2 at top and
// bottom. The 28 point tile leaves 22 by 24, so verticals are 2.75 apart and horizontals about
// 2.67. Both loops include their last index, which puts the final line exactly on the far edge.
MiniBoardLines mini_board_lines(Rect s) {
    const Rect in{{s.min.x + 3.0f, s.min.y + 2.0f}, {s.max.x - 3.0f, s.max.y - 2.0f}};
    MiniBoardLines out;
    for (int i = 0; i <= 8; ++i) {
        const float x = in.min.x + in.width() * float(i) / 8.0f;
        out.vertical.push_back({{x, in.min.y}, {x, in.max.y}});
    }
    for (int i = 0; i <= 9; ++i) {
        const float y = in.min.y + in.height() * float(i) / 9.0f;
        out.horizontal.push_back({{in.min.x, y}, {in.max.x, y}});
    }
    return out;
}

void feature_tiles(LearnHubState& hub, Ui& ui) {
    const float gap = ui.item_spacing().x;
    // Three columns have two gaps between them: 316 wide with a spacing of 8 gives 100 each. The 3
    // and the 2 go with the three entries of kTiles and must change with them.
    const float column = std::max(0.0f, (ui.available_width() - 2.0f * gap) / 3.0f);
    ui.horizontal([&](Ui& row) {
        // The strip of no height makes a tile take its full column even under a short label, which
        // keeps the three evenly spaced.
        for (const Tile& t : kTiles)
            row.with_max_width(column, [&](Ui& col) {
                (void)col.allocate_exact_size({column, 0.0f});
                feature_tile(hub, col, t);
            });
    });
}

void course_about_card(Ui& ui, const app::CatalogListing& listing, const app::CatalogCourseEntry& e) {
    learn_heading(ui, is_video_book(listing, e.item_id) ? "Giới thiệu sách" : "Giới thiệu khóa học", 23.0f);
    learn_note_line(ui, fmt::format("Tác giả: {}", app::listing_author_name));
    if (e.summary) learn_note_line(ui, *e.summary);
    const auto d = listing.discovery_by_item.find(e.item_id);
    // Without discovery data the card ends after the summary. With it, an empty list also drops
    // its subheading, so no heading stands over nothing.
    if (d == listing.discovery_by_item.end()) return;
    if (!d->second.goals.empty()) {
        about_subheading(ui, "Bạn sẽ học được");
        for (const std::string& goal : d->second.goals) themed_label(ui, goal);
    }
    if (!d->second.prerequisites.empty()) {
        about_subheading(ui, "Trước khi bắt đầu");
        for (const std::string& need : d->second.prerequisites) themed_label(ui, need);
    }
}

void course_contents_card(Ui& ui, const app::CatalogCourseEntry& e, LearnHubState& hub) {
    learn_heading(ui, "Nội dung học", 23.0f);
    learn_note_line(ui, fmt::format("{} bài · học theo từng ván", e.lessons.size()));
    ui.add_space(8.0f);
    if (paint_accent_chip(ui, "Xem mục lục", false)) hub.tab = LearnTab::Course{e.item_id};
}

void explore_detail_columns(Ui& ui, const app::CatalogListing& listing, const app::CatalogCourseEntry& e,
                            LearnHubState& hub) {
    // Two equal columns with one gap: 608 wide with a spacing of 8 gives 300 each, and never less
    // than 0.
    const float column = std::max(0.0f, (ui.available_width() - ui.item_spacing().x) / 2.0f);
    ui.horizontal([&](Ui& row) {
        row.with_max_width(column, [&](Ui& col) {
            learn_card(col, [&](Ui& card) { course_about_card(card, listing, e); });
        });
        row.with_max_width(column, [&](Ui& col) {
            learn_card(col, [&](Ui& card) { course_contents_card(card, e, hub); });
        });
    });
}

}  // namespace velqa::screens
