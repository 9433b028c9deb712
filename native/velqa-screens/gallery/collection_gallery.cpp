/*
 * Shows the record-pack viewer in fixed situations, using a session filled from literals. Each
 * call builds the session and the hub anew on the stack, picks the fields by name and hands the
 * viewer a pointer, so nothing done in one frame reaches the next. An unknown name returns before
 * anything is drawn.
 */
#include "velqa-screens/gallery/collection_gallery.hpp"

#include "velqa-screens/learn/collection_viewer.hpp"
#include "velqa-screens/learn/pack_actions.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::screens {

using ui::Context;
using ui::is_liquid_light;
using ui::opaque;
using ui::Ui;

namespace {

// The defaults describe an open pack with no summary, games or messages; a gallery sets only what
// it needs.
struct PackGallerySession final : app::PackSession {
    std::uint8_t state_byte = app::kPackOpen;
    std::optional<std::string> status;
    std::optional<app::PackSummary> summary_value;
    std::vector<app::PackGameEntry> page;
    std::optional<std::uint64_t> next;
    std::optional<app::PackGameView> game;
    std::optional<app::ContentWatermark> mark;

    bool is_valid() const override { return true; }
    std::string_view item_id() const override { return "pack-gallery"; }
    std::uint8_t state() const override { return state_byte; }
    std::optional<std::string> status_text() const override { return status; }
    std::optional<app::PackSummary> summary() const override { return summary_value; }
    // A view into page, which must not be resized while the viewer still holds the span. The
    // pointer from open_game depends on game in the same way.
    std::span<const app::PackGameEntry> games_page() const override { return page; }
    std::optional<std::uint64_t> next_page() const override { return next; }
    const app::PackGameView* open_game() const override { return game ? &*game : nullptr; }
    std::optional<app::ContentWatermark> watermark() const override { return mark; }
};

app::PackGameId pack_gallery_id(std::uint8_t n) {
    app::PackGameId id{};
    // The other bytes stay zero from the braces above, so differing values of n give differing
    // ids.
    id[15] = n;
    return id;
}

// Central cannon against two horses, with a side line at the second move.
app::PackGameView pack_gallery_game() {
    static const char* kLine[] = {"h2e2", "h9g7", "h0g2", "i9h9", "i0h0", "b9c7",
                                  "h0h6", "c6c5", "b0c2", "b7a7", "h6g6", "a9a8"};
    app::PackGameView g;
    g.start_fen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";
    g.title = "Pháo đầu đối Bình phong mã";
    g.game_id = pack_gallery_id(1);
    // The root: an empty move, id 1 and no parent, where each walk up the tree ends.
    g.nodes.push_back({"", "Thế cờ ban đầu của ván.", 1, std::nullopt});
    std::uint64_t parent = 1;
    for (std::size_t i = 0; i < std::size(kLine); ++i) {
        // Main-line ids run from 10 to 21, clear of the root's 1 and the side line's 90.
        const std::uint64_t id = 10 + i;
        std::string comment;
        if (i == 0) comment = "Đỏ mở đầu bằng Pháo đầu.";
        if (i == 11) comment = "Đen đưa Xe lên hàng tám, giữ cánh trái; Đỏ đã ăn một Tốt.";
        g.nodes.push_back({kLine[i], comment, id, parent});
        // The side reply hangs from id 10, as the main reply h9g7 does, which makes the two
        // alternatives at the second move. It also takes index 2 in nodes, shifting the later
        // moves by one.
        if (i == 0) g.nodes.push_back({"b9c7", "Nhánh phụ: Mã trái lên trước.", 90, id});
        parent = id;
    }
    // The id of the last move, 10 + 11.
    g.selected_node = 21;
    return g;
}

// The rows mix missing titles, a missing opponent and no names at all, so that the list's
// fallbacks show.
std::vector<app::PackGameEntry> pack_gallery_page() {
    return {{"Chung kết giải mùa xuân", "Lê Văn An", "Trần Bình", pack_gallery_id(1)},
            {"", "Nguyễn Cường", "Phạm Dũng", pack_gallery_id(2)},
            {"Ván tập", "", "", pack_gallery_id(3)},
            {"", "Hoàng Em", "", pack_gallery_id(4)},
            {"", "", "", pack_gallery_id(5)},
            {"Bán kết", "Vũ Giang", "Đỗ Hà", pack_gallery_id(6)}};
}

}  // namespace

bool draw_collection_gallery(Context& ctx, std::string_view name) {
    PackGallerySession s;
    s.summary_value = app::PackSummary{"Tuyển tập kỳ phổ mùa xuân", 248, 3};
    // Passed as a pointer because pack-reopen stands for having no session at all.
    const app::PackSession* session = &s;
    // The empty pack-reading branch below is needed: it accepts the name with the defaults, where
    // the final else would refuse it.
    if (name == "pack-reopen") {
        session = nullptr;
    } else if (name == "pack-opening") {
        s.state_byte = app::kPackOpening;
        s.status = "Đang tải tuyển tập 40 %";
    } else if (name == "pack-failed") {
        s.state_byte = app::kPackFailed;
        s.status = "Không đọc được tuyển tập này.";
    } else if (name == "pack-list") {
        s.page = pack_gallery_page();
        s.next = 50;
    } else if (name == "pack-reading") {
    } else if (name == "pack-game") {
        s.game = pack_gallery_game();
        s.mark = app::ContentWatermark{std::make_shared<const std::string>("Lê Văn An · 7Q2K9D"), 60'000, 2};
    } else if (name == "pack-game-note") {
        s.game = pack_gallery_game();
        // Index 5 is id 13, the fourth move. No node has id 999, so the walk up from 21 stops
        // there and never reaches the root.
        s.game->nodes[5].parent = 999;
    } else {
        return false;
    }
    const bool narrow = ctx.screen_size().x < 760.0f;
    LearnHubState hub;
    std::vector<StoreAction> actions;
    ctx.central_panel([&](Ui& ui) {
        ui.painter().rect_filled(ui.available_rect().expand(24.0f), {},
                                 is_liquid_light() ? opaque(244, 241, 232) : opaque(12, 33, 27));
        collection_viewer(hub, ui, "pack-gallery", session, narrow, actions);
    });
    return true;
}

}  // namespace velqa::screens
