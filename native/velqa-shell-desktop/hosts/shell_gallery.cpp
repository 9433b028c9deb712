/*
 * Draws one named developer view per call by running the real interface root over prepared
 * application state. The entry point passes lesson names on, refuses names it does not know, and
 * fetches the state for the rest from a cache keyed by name. That state is built on the first
 * request and then kept, so changes the interface makes to it last from frame to frame. Inputs and
 * outputs are made anew for each frame.
 */
#include "velqa-shell-desktop/hosts/shell_gallery.hpp"

#include <map>
#include <memory>
#include <string>

#include "velqa-base/json.hpp"
#include "velqa-screens/home/home.hpp"
#include "velqa-screens/library/library_panels.hpp"
#include "velqa-screens/library/library_view.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-shell-desktop/record/lesson_gallery.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/panels.hpp"
#include "velqa-world/cinematics.hpp"

namespace velqa::shell {
namespace {

// A small library for the shelf: two folders of sets, one imported set not yet placed and
// loose games.
void fill_shelf_fixture(app::LibraryState& state) {
    state.active = app::make_temporary_store();
    tsb::TsbLibrary& lib = state.active;
    // One counter runs through all the folders, so a game's title, moves and time differ from the
    // others'. Game 9 takes firsts[1] and replies[1], "b2e2" then "b9c7"; the pairs would repeat
    // after 64 games, and at most 18 are made here.
    int n = 0;
    auto games = [&](std::uint32_t folder, int count) {
        static const char* firsts[] = {"h2e2", "b2e2", "h0g2", "b0c2", "c3c4", "g3g4", "a3a4", "i3i4"};
        static const char* replies[] = {"h9g7", "b9c7", "h7e7", "b7e7", "c6c5", "g6g5", "a6a5", "i6i5"};
        for (int i = 0; i < count; ++i, ++n) {
            record::CanonicalRecord r;
            r.start_fen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";
            r.meta.red = "Đỏ " + std::to_string(n);
            for (const char* m : {firsts[n % 8], replies[(n / 8) % 8]}) {
                // Starts at the root and goes down to the end of the line. The first move hangs
                // from the root with id 1; the second finds that child, hangs below it and gets id
                // 2.
                record::RecordNode* at = &r.root;
                while (!at->children.empty()) at = &at->children.back();
                record::RecordNode child;
                child.id = record::node_id_from_number(std::uint64_t(at == &r.root ? 1 : 2));
                child.move_uci = m;
                at->children.push_back(std::move(child));
            }
            tsb::AddOptions options;
            // Folder 0 leaves the folder list at its default, which is how the loose games are
            // added.
            if (folder) options.folders = {folder};
            // Times rise by one per game, 1000 for the first and 1001 for the second, so no two
            // games share one.
            options.modified_at = 1000 + n;
            (void)tsb::add_game_record(lib, std::move(r), options);
        }
    };
    // Makes a folder, turns it into a collection and fills it. When the folder cannot be made it
    // returns 0 before any game is added, so the games meant for it do not end up loose.
    auto set = [&](std::uint32_t parent, const char* name, int count) {
        auto id = tsb::create_library_folder(lib, parent, name, std::nullopt);
        if (!id) return std::uint32_t(0);
        (void)tsb::make_collection_from_folder(lib, *id);
        games(*id, count);
        return *id;
    };
    // The number is how many sets the folder gets, and it also picks the first set's name. "Khai
    // cuộc" with 2 gets "Pháo đầu đối Bình phong mã" and "Thuận pháo"; "Tàn cuộc" with 1 gets "Xe
    // tốt đối Sĩ tượng". Each set holds 3 games.
    for (auto [name, sets] : {std::pair{"Khai cuộc", 2}, std::pair{"Tàn cuộc", 1}}) {
        auto folder = tsb::create_library_folder(lib, 0, name, std::nullopt);
        if (!folder) continue;
        for (int i = 0; i < sets; ++i)
            set(*folder, i == 0 ? (sets == 2 ? "Pháo đầu đối Bình phong mã" : "Xe tốt đối Sĩ tượng") : "Thuận pháo", 3);
    }
    if (auto imported = tsb::create_library_folder(lib, 0, "Giải vô địch 2024", std::nullopt)) {
        (void)tsb::update_folder_properties(lib, *imported, std::nullopt,
                                            std::map<std::string, std::string>{{"src.format", "pgn"}});
        (void)tsb::make_collection_from_folder(lib, *imported);
        // Runs after the folder has become a collection, in the same order as the sets above.
        games(*imported, 4);
    }
    games(0, 5);
}

// Everything one gallery keeps between frames. The inputs and outputs of a frame are not part of
// it.
struct GalleryApp {
    App app;
    screens::HomeState home;
    screens::HomeView status;
};

// A record screen stand-in: a card with a title and a few move lines.
std::vector<screens::KifuAction> record_screen_double(ui::Ui& ui, RecordHostState&, ui::Rect area, bool, bool,
                                                      const std::optional<std::string>&) {
    ui::Painter p = ui.painter();
    p.rect_filled(area, {}, ui::is_liquid_light() ? ui::opaque(236, 242, 238) : ui::opaque(11, 20, 17));
    // The card is 396 wide and hangs from the right edge: in an area from (0, 0) to (1280, 720) it
    // covers x 860 to 1256 and y 96 to 696. An area narrower than 420 pushes its left edge out
    // past the area's own.
    const ui::Rect card{{area.max.x - 420.0f, area.min.y + 96.0f}, {area.max.x - 24.0f, area.max.y - 24.0f}};
    ui::paint_card_panel(p, card, false);
    const ui::Color32 ink = ui::theme_dialog_text.pick();
    p.text({card.min.x + 24.0f, card.min.y + 36.0f}, ui::Align2::left_center(), "Ván mẫu · Pháo đầu", ui::FontId{20.0f},
           ink);
    const char* lines[] = {"1. Pháo 2 bình 5   Mã 8 tiến 7", "2. Mã 2 tiến 3   Xe 9 bình 8",
                           "3. Xe 1 bình 2   Mã 2 tiến 3"};
    float y = card.min.y + 80.0f;
    for (const char* l : lines) {
        p.text({card.min.x + 24.0f, y}, ui::Align2::left_center(), l, ui::FontId{16.0f}, ink);
        y += 32.0f;
    }
    return {};
}

GalleryApp& gallery_app(std::string_view name) {
    // The transparent comparison lets a string_view be looked up without building a string. The
    // values are held by pointer, so moving one into the map leaves the App itself, and references
    // into it, in place.
    static std::map<std::string, std::unique_ptr<GalleryApp>, std::less<>> apps;
    auto it = apps.find(name);
    // A gallery already built is returned as it is; the setup below does not run again and so does
    // not undo what the user has changed in it.
    if (it != apps.end()) return *it->second;
    auto g = std::make_unique<GalleryApp>();
    g->home.instant_switch = true;
    RootState& root = root_of(g->app);
    // Exact names are tested before the "library-" prefix: "library-job" matches that too and
    // would otherwise get the fixture library instead of a running job. With the names
    // draw_shell_gallery lets through, the last branch is reached by "root-skip-hint" alone.
    if (name == "root-notice" || name == "root-review-offer") {
        root.record.emplace();
        root.record->panel_height = 1.0f;
        root.screens.record_screen = record_screen_double;
        if (name == "root-notice")
            g->app.notice = "Đã lưu vào thư viện";
        else
            root.review_offer = ReviewOffer{"Bài 4: Pháo đầu đối Bình phong mã",
                                            std::pair<std::string, std::uint8_t>{"lesson-4", 1}};
    } else if (name == "shelf-narrow") {
        g->app.library_screen_open = true;
        LibraryHost& lib = root.library;
        fill_shelf_fixture(g->app.library);
        lib.shelf.dialog = screens::ShelfDialog{screens::ShelfDialog::Kind::AddToLibrary};
        // The body only: the shelf's dialog frame draws the title and its rule.
        lib.shelf_screens.dialog_body =
            [](ui::Ui& ui, std::string_view, bool, screens::ShelfDialog&, app::LibraryState&, screens::ShelfState&,
               ui::Rect, std::vector<screens::ShelfCommand>&, std::optional<screens::ShelfDialog>&, bool&) {
                for (const char* row : {"Nhập tập kỳ phổ", "Nhập thư mục kỳ phổ", "Soạn ván mới"})
                    ui.label(row, ui::FontId{16.0f}, ui::theme_dialog_text.pick());
            };
    } else if (name == "library-job") {
        // The progress dialog of a job 12 seconds in; no worker behind it.
        g->app.library_screen_open = true;
        root.library_manager = true;
        LibraryJobState& jobs = root.library.jobs;
        jobs.receiver.emplace(std::make_shared<LibraryJobChannel>());
        jobs.progress = std::make_shared<LibraryJobProgress>();
        jobs.title = "Đang tìm trong mọi thư viện…";
        jobs.cancellable = true;
        // Set once, when the state is built, so the start does not move along with the frames.
        jobs.started = std::chrono::steady_clock::now() - std::chrono::seconds(12);
    } else if (name.starts_with("library-")) {
        // The library manager on the shelf's fixture library, with what the name asks for open.
        g->app.library_screen_open = true;
        root.library_manager = true;
        fill_shelf_fixture(g->app.library);
        ManagerState& m = root.library.manager;
        // These tests are independent and each opens one thing. A "library-" name that matches
        // none of them shows the plain manager on the fixture.
        if (name == "library-locked") g->app.library.needs_password = true;
        if (name == "library-info") m.screen.dialog = screens::LibraryDialog::LibraryInformation{};
        if (name == "library-trash") m.view.filter.scope = {3, 0};
        if (name == "library-notice")
            m.view.notice = screens::LibraryNotice{
                "Đã thêm 12 ván vào thư viện, 2 tệp lỗi",
                {"giai-2024.pgn: Nước 14 không hợp lệ: Xe 1 tiến 9", "ban-cu.xqf: Tệp XQF bị cắt ở byte 1024"}};
        if (name == "library-export") {
            m.screen.selected = {"a", "b", "c"};
            m.screen.export_format = 2;
            m.screen.export_open = true;
        }
        if (name == "library-books") {
            // The book page with two books: an OBK the program cannot read, an Intella book read flipped.
            m.screen.book_page_open = true;
            // The view is built from the fixture first and then has its books replaced, so the
            // rest of it still agrees with the library. Storing it as the cached view is what puts
            // the two made-up books on the page.
            screens::LibraryView v = screens::library_view_build(m.view, g->app.library);
            app::BookSource obk;
            obk.id = "obk/khai-cuoc";
            obk.name = "khai-cuoc.obk";
            obk.family = books::BookKind::Obk;
            obk.row_count = "12345";
            obk.supported = false;
            obk.diagnostics = {"Profile book chưa được hỗ trợ; nguồn gốc vẫn được giữ"};
            app::BookSource bin;
            bin.id = "intella-bin/mo";
            bin.name = "intella.bin";
            bin.family = books::BookKind::IntellaBin;
            bin.order = "1";
            bin.row_count = "4096";
            bin.intella_flipped = true;
            v.books = {obk, bin};
            m.view.cached_view = std::move(v);
        }
        if (name == "library-inspector")
            if (auto doc = base::parse_json(R"({"game_id":"3f2a","sha":"9c1e0b","expanded_sha":"77ad01",)"
                                            R"("source":{"format":"pgn","bytes":2048},"after":2})"))
                m.view.inspector = *doc;
    } else {
        g->app.world.launch_cine.emplace();
        g->app.world.launch_cine->clock = 1.0;
    }
    // The map owns a copy of the name, so the caller's view need not outlive the call.
    return *apps.emplace(std::string(name), std::move(g)).first->second;
}

}  // namespace

bool draw_shell_gallery(ui::Context& ctx, std::string_view name) {
    if (name.starts_with("lesson-")) return draw_lesson_gallery(ctx, name);
    // Unknown names are turned away before gallery_app, which would otherwise build and keep a
    // state for them.
    if (name != "root-notice" && name != "root-review-offer" && name != "root-skip-hint" && name != "shelf-narrow" &&
        !name.starts_with("library-"))
        return false;
    ui::set_wide_layout(true);
    GalleryApp& g = gallery_app(name);
    RootInputs in = root_inputs(g.app, g.status, 16.0);
    if (name == "shelf-narrow") in.navigation_bar = false;  // the narrow home has its footer
    // Not read after the frame: requests the interface hands out are dropped, while changes it
    // makes directly to the app or home state remain.
    RootOutputs out;
    ctx.central_panel([&](ui::Ui& ui) { ui_root(ui, g.app, g.home, in, out); });
    return true;
}

}  // namespace velqa::shell
