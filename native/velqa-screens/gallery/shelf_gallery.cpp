/*
 * Draws one page showing the shelf widgets side by side, over a small library held in memory. The
 * library is built through the real storage calls on the first matching request and then kept, so
 * later frames only draw. The left column is placed by hand with a running y, and the right column
 * lets the layout hand out one strip after another. Shelf textures are loaded on the first draw
 * and stay in the kept state.
 */
#include "velqa-screens/gallery/shelf_gallery.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include <memory>
#include <optional>

#include "velqa-app/library/library.hpp"
#include "velqa-screens/shelf/shelf_results.hpp"
#include "velqa-screens/shelf/shelf_rows.hpp"
#include "velqa-screens/shelf/shelf_shelves.hpp"
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/theme_art.hpp"
#include "velqa-ui/theme_textures.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::Context;
using ui::FontFamily;
using ui::FontId;
using ui::kHeadingFamily;
using ui::Painter;
using ui::Rect;
using ui::TextureHandle;
using ui::theme_art;
using ui::theme_gold;
using ui::Ui;
using ui::Vec2;

namespace {

// An in-memory library with one collection of twelve games in a folder, read to its ninth.
struct GalleryShelf {
    app::LibraryState library;
    ShelfState state;
    app::ShelfItem item;
    app::ReadPos pos;
    // The outer folder, shown as a folder tile. The collection is the folder inside it.
    std::uint32_t folder = 0;

    // The order matters: the folders come first, then the collection mark, then the games, and
    // only then the loading of collections and the building of the item from them.
    GalleryShelf() {
        library.active = app::make_temporary_store();
        tsb::TsbLibrary& lib = library.active;
        // A failed creation gives 0, the same value that is passed here as the parent.
        folder = tsb::create_library_folder(lib, 0, "Khai cuộc", std::nullopt).value_or(0);
        const std::uint32_t set =
            tsb::create_library_folder(lib, folder, "Pháo đầu đối Bình phong mã", std::nullopt).value_or(0);
        (void)tsb::make_collection_from_folder(lib, set);
        std::string ninth;
        static const char* firsts[] = {"h2e2", "b2e2", "h0g2", "b0c2"};
        static const char* replies[] = {"h9g7", "b9c7", "h7e7"};
        for (int i = 0; i < 12; ++i) {
            record::CanonicalRecord r;
            r.start_fen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";
            r.meta.title = fmt::format("Biến {} · Pháo đầu", i + 1);
            record::RecordNode first;
            first.id = record::node_id_from_number(1);
            // The first move changes with each game and the reply after every fourth, so the
            // twelve games are all different. For example i = 8 gives firsts[0] and replies[2],
            // h2e2 and h7e7.
            first.move_uci = firsts[i % 4];
            record::RecordNode second;
            second.id = record::node_id_from_number(2);
            second.move_uci = replies[i / 4];
            // The tree is put together from the leaf upwards, because each node is moved into its
            // parent and must be complete by then.
            first.children.push_back(std::move(second));
            r.root.children.push_back(std::move(first));
            tsb::AddOptions options;
            options.folders = {set};
            // Rises by one per game, so no two games share a modification time.
            options.modified_at = 1000 + i;
            auto added = tsb::add_game_record(lib, std::move(r), options);
            // The ninth game has i = 8. Its id is kept for the reading position, and stays empty
            // if the game could not be added.
            if (added && i == 8) ninth = added->game_id;
        }
        // Has to run after the games are stored and before build_shelf_item, which is given the
        // collection cache of this state.
        load_folder_collections(state, library);
        if (auto built = app::build_shelf_item(state.collection_cache, lib, app::folder_key(set))) item = *built;
        // Index 8 counts from zero, so it is the ninth of the twelve games, the one whose id was
        // kept above.
        pos = app::ReadPos{ninth, "", 8, 12, 0, 1'700'000'000'000};
        state.reading.emplace();
        // Filed under the item's key, the same key a row or card carries, so this reading position
        // belongs to this collection only.
        state.reading->collections[item.key] = pos;
    }
};

void load_gallery_textures(Context& ctx, ShelfState& s) {
    // The state keeps the textures, so this runs its loading part once per state even though it is
    // called on each frame.
    if (s.shelf_textures) return;
    constexpr std::string_view names[4] = {"shelf-folder", "shelf-cover-green", "shelf-cover-red", "shelf-cover-blue"};
    std::array<TextureHandle, 4> t{};
    for (std::size_t i = 0; i < 4; ++i) t[i] = load_shelf_texture(ctx, names[i], theme_art(std::string(names[i]) + ".png"));
    s.shelf_textures = t;
}

void caption(Painter& p, Vec2 at, std::string_view text) {
    p.text(at, Align2::left_center(), text, FontId{18.0f, FontFamily::named(kHeadingFamily)}, theme_gold.pick());
}

void icon_table(Painter& p, Rect area) {
    const ShelfColours c = shelf_colours();
    const float cell_w = area.width() / 6.0f, cell_h = 62.0f;
    std::uint8_t i = 0;
    // Walks the byte values from 0 until one has no icon, so an added icon shows up without a
    // change here, as long as the values have no holes.
    while (const std::optional<ShelfIcon> known = shelf_icon_from_byte(i)) {
        const ShelfIcon kind = *known;
        // Six cells to a row: i = 8 lands in column 2 of row 1, both counted from zero.
        const Rect cell = Rect::from_min_size({area.min.x + cell_w * float(i % 6), area.min.y + cell_h * float(i / 6)},
                                              {cell_w, cell_h});
        // Room above for Bulb's ray.
        paint_shelf_icon(p, kind, c.strong, cell.min.x + 20.0f, cell.min.y + 24.0f, 24.0f);
        paint_shelf_icon(p, kind, c.accent, cell.min.x + 48.0f, cell.min.y + 26.0f, 12.0f);
        paint_shelf_text(p, {{cell.min.x + 2.0f, cell.min.y + 40.0f}, {cell.max.x - 4.0f, cell.min.y + 58.0f}},
                         fmt::format("{} {}", i, shelf_icon_name(kind)), FontId{12.0f}, c.soft, kShelfLeftCentre);
        ++i;
    }
}

// Lays out both columns from the screen width. The widgets are real ones whose results are
// ignored, apart from a few that are only painted to show a fixed state.
void shelf_widgets(Context& ctx, GalleryShelf& g) {
    load_gallery_textures(ctx, g.state);
    const ShelfLibrary lib{{}, g.library};
    ctx.central_panel([&](Ui& ui) {
        Painter p = ui.painter();
        const Vec2 size = ctx.screen_size();
        // Half the screen less a gap, at most 640. A width of 1296 gives left_w = 624, rx = 664
        // and rw = 616, which leaves a margin of 16 on the right.
        const float left_w = std::min(640.0f, size.x * 0.5f - 24.0f);
        const float lx = 16.0f, rx = lx + left_w + 24.0f, rw = size.x - rx - 16.0f;
        caption(p, {lx, 22.0f}, "Biểu tượng (24 và 12 điểm)");
        icon_table(p, Rect::from_min_size({lx, 40.0f}, {left_w, 6.0f * 62.0f}));

        float y = 40.0f + 6.0f * 62.0f + 24.0f;
        caption(p, {lx, y}, "Nút");
        y += 18.0f;
        // Three columns with two gaps of 12 between them: left_w = 624 gives buttons 200 wide.
        const float bw = (left_w - 24.0f) / 3.0f;
        // Reads y by reference, so y must stay unchanged until the last button is placed.
        auto button_at = [&](int col, int row) {
            return Rect::from_min_size({lx + float(col) * (bw + 12.0f), y + float(row) * 56.0f}, {bw, 46.0f});
        };
        (void)shelf_button(ui, button_at(0, 0), "Tiếp tục  ›", std::nullopt, true, true);
        // Painted directly with the hover flag set, because a still picture has no pointer over
        // the button.
        paint_shelf_button(p, button_at(1, 0), "Khi trỏ vào", std::nullopt, true, true, true);
        (void)shelf_button(ui, button_at(2, 0), "Tắt", std::nullopt, true, false);
        (void)shelf_button(ui, button_at(0, 1), "Xem thêm", std::nullopt, false, true);
        paint_shelf_button(p, button_at(1, 1), "Khi trỏ vào", std::nullopt, false, true, true);
        (void)shelf_button(ui, button_at(2, 1), "Tắt", std::nullopt, false, false);
        (void)shelf_button(ui, button_at(0, 2), "Phát", ShelfIcon::Play, true, true);
        (void)shelf_button(ui, button_at(1, 2), "Chia sẻ", ShelfIcon::Share, false, true);
        const ShelfColours c = shelf_colours();
        for (int i = 0; i < 3; ++i) {
            // Fills the free third cell of the third row: 112 is two rows of 56. The three squares
            // take 2 × 48 + 44 = 140 points in width.
            const Rect b = Rect::from_min_size({lx + 2.0f * (bw + 12.0f) + float(i) * 48.0f, y + 112.0f}, {44.0f, 44.0f});
            const ShelfIcon kinds[3] = {ShelfIcon::Plus, ShelfIcon::MoreVertical, ShelfIcon::Bookmark};
            (void)shelf_icon_button(ui, b, kinds[i], fmt::format("Nút biểu tượng {}", i), c.strong);
        }
        y += 3.0f * 56.0f + 20.0f;
        caption(p, {lx, y}, "Thẻ: viền 1 điểm và khung");
        y += 18.0f;
        const Rect small = Rect::from_min_size({lx, y}, {left_w * 0.5f - 8.0f, 98.0f});
        // Both cards are painted with the same arguments except the rectangle, so its size alone
        // decides the look. This one is 170 high and the small one 98, on either side of the 150
        // named in the label.
        const Rect large = Rect::from_min_size({lx + left_w * 0.5f + 8.0f, y}, {left_w * 0.5f - 8.0f, 170.0f});
        paint_shelf_card(p, small, 12.0f);
        paint_shelf_text(p, small, "300 × 98", FontId{15.0f}, c.soft, kShelfCentre);
        paint_shelf_card(p, large, 12.0f);
        paint_shelf_text(p, large, "lớn hơn 150 × 150", FontId{15.0f}, c.soft, kShelfCentre);
        // Sits in the space under the small card: it begins 12 below that card's 98 and ends at
        // 156, still within the height of the large one.
        const Rect search = Rect::from_min_size({lx, y + 110.0f}, {left_w * 0.5f - 8.0f, 46.0f});
        shelf_search_field(g.state, ui, search, "Tìm thư mục, tập kỳ phổ, bài học", ctx.time());

        // The right column: rows, card, notice and results in a layout of their own.
        ImGui::SetCursorScreenPos({rx, 8.0f});
        ui.with_max_width(rw, [&](Ui& col) {
            shelf_section_header(col, ShelfIcon::Clock, "Đang đọc", "Xem tất cả", rx, rw);
            // Takes 108 but draws in the upper 98, which leaves a gap of 10 before the next
            // widget. The rows and tiles below do the same with 82 and 72.
            const Rect card = col.allocate_exact_size({rw, 108.0f});
            continue_reading_card(g.state, col, lib, {{rx, card.min.y}, {rx + rw, card.min.y + 98.0f}}, g.item, g.pos);
            shelf_section_header(col, ShelfIcon::Book, "Tập kỳ phổ", std::nullopt, rx, rw);
            // A changed copy shows the other form of the row. Its key must differ from the
            // original's, or it would pick up the reading position filed under that key.
            app::ShelfItem shared = g.item;
            shared.key = "f:999999";
            shared.title = "Giải vô địch 2024";
            shared.unplaced = true;
            shared.cover = 2;
            shared.section_count = 0;
            for (const app::ShelfItem* it : {&g.item, &shared}) {
                const Rect row = col.allocate_exact_size({rw, 82.0f});
                shelf_set_row(g.state, col, lib, {{rx, row.min.y}, {rx + rw, row.min.y + 72.0f}}, *it);
            }
            const Rect tile = col.allocate_exact_size({rw, 82.0f});
            // Each tile takes half the width less 6, which makes a gap of 12 between the two.
            shelf_folder_tile(g.state, col, {{rx, tile.min.y}, {rx + rw * 0.5f - 6.0f, tile.min.y + 72.0f}}, g.folder,
                              "Khai cuộc", 1);
            shelf_folder_tile(g.state, col, {{rx + rw * 0.5f + 6.0f, tile.min.y}, {rx + rw, tile.min.y + 72.0f}}, 77,
                              "Tàn cuộc kinh điển của các danh thủ", 14);
            ShelfSearchResults results;
            results.items = {g.item};
            for (std::size_t i = 0; i < 2; ++i)
                results.entries.push_back({i, fmt::format("gallery-{}", i), g.item.key, g.item.title,
                                           fmt::format("Ván {} · Biến {} · Pháo đầu", i + 1, i + 1),
                                           "Khai cuộc / Pháo đầu đối Bình phong mã"});
            // Larger than the two entries given, so the list is drawn as one page of a longer
            // result.
            results.total_entries = 17;
            shelf_search_results(g.state, col, lib, results, rx, rw);
            empty_shelf_notice(g.state, col, false, rx, rw);
        });
    });
}

}  // namespace

bool draw_shelf_gallery(Context& ctx, std::string_view name) {
    if (name != "shelf-widgets") return false;
    // Built on the first matching call and kept until the program ends, so what is done to the
    // widgets lasts from frame to frame.
    static std::unique_ptr<GalleryShelf> shelf;
    if (!shelf) shelf = std::make_unique<GalleryShelf>();
    shelf_widgets(ctx, *shelf);
    return true;
}

}  // namespace velqa::screens
