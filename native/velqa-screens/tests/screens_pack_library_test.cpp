/*
 * Presses the collection viewer's buttons on a generated library file and checks the boards they
 * lead to against a second replay. A press on a label yields store actions, which are applied to
 * the library session, and the next frame draws the session's new state. The expected position
 * comes from the record read straight from the file, not from the session. Digests taken before
 * and after show whether browsing changed the file's bytes.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "library_gen.hpp"
#include "ui_test_support.hpp"
#include "velqa-app/library/library_maintenance.hpp"
#include "velqa-core/fen.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-screens/learn/collection_viewer.hpp"
#include "velqa-screens/learn/pack_actions.hpp"
#include "velqa-screens/learn/pack_board.hpp"
#include "velqa-tsb/entropy.hpp"

namespace velqa::screens {

using ui::InputEvent;
using ui::Ui;

namespace {

namespace fs = std::filesystem;

std::string sha256sum(const fs::path& p) {
    std::string out;
    if (FILE* f = ::popen(("sha256sum '" + p.string() + "'").c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, f)) out += buf;
        ::pclose(f);
    }
    // Keeps the 64 hex digits of the digest and cuts off the file name printed after them.
    return out.substr(0, 64);
}

// The selected node's position as the record model gives it: its path from the root, each
// move read as board coordinates and played.
std::string record_replay_fen(const record::CanonicalRecord& rec, std::uint64_t node) {
    auto pos = core::parse_fen_position(rec.start_fen);
    const auto path = record::path_to_node(rec.root, record::node_id_from_number(node));
    if (!pos || !path) return "none";
    // Entry 0 is the root, which carries no move, so a path of three nodes plays two moves. Each
    // text is read against the pieces left by the move before it.
    for (std::size_t i = 1; i < path->size(); ++i) {
        auto mv = core::move_from_coordinates((*path)[i]->move_uci, pos->pieces);
        if (!mv) return "bad move";
        pos->pieces = core::with_move_applied(pos->pieces, *mv);
        pos->side_to_move = core::opponent(pos->side_to_move);
    }
    return core::write_fen(pos->pieces, pos->side_to_move);
}

// Open, page, choose a game, step and pick moves through the viewer's own buttons, each
// request carried out on a library session; every board equals the record's replay and the
// library file is never written.
TEST(ScreensPackLibrary, BrowsingAGeneratedLibraryShowsTheRecordsPositions) {
    const fs::path dir = fs::temp_directory_path() / ("tarsu-pack-e2e-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "pack-e2e.tsb";
    ASSERT_TRUE(librarygen::generate_library_file(file.string(), 5, 60, 1000));
    // Taken before the session opens the file, so opening is covered too.
    const std::string before = sha256sum(file);

    auto session = std::make_shared<app::LibraryPackSession>("pack-e2e", file, 2);
    ASSERT_EQ(session->state(), app::kPackOpen);
    ui::testing::Frames f;
    f.screen = {1280.0f, 1400.0f};
    LearnHubState hub;
    hub.tab = LearnTab::PaidPack{"pack-e2e"};
    std::vector<StoreAction> actions;
    auto draw = [&](Ui& ui) { collection_viewer(hub, ui, "pack-e2e", session.get(), false, actions); };
    // The first frame lays out the widgets so that the label exists, and the second activates it.
    // The actions are applied once drawing is over, since they change the session being drawn, and
    // the last frame shows the result.
    auto press = [&](std::string_view label) {
        actions.clear();
        f.frame(draw);
        f.frame(draw, {InputEvent::activate(std::string(label))});
        for (const StoreAction& a : actions) EXPECT_TRUE(apply_pack_action(*session, a)) << debug_text(a);
        f.frame(draw);
    };

    press("Trang tiếp ›");
    ASSERT_EQ(session->games_page().size(), 10u) << "the second page of 60";
    const app::PackGameEntry chosen = session->games_page()[2];
    press(collection_row_text(chosen));
    const app::PackGameView* g = session->open_game();
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->game_id, chosen.game_id);

    auto storage = app::open_library_file_read_only(file);
    ASSERT_TRUE(storage);
    auto lib = tsb::open_tsb_library(std::move(*storage), tsb::OpenCredentials(), tsb::OpenMode::Read, false);
    ASSERT_TRUE(lib);
    const auto rec = tsb::load_record_tree(*lib, tsb::uuid_to_text(chosen.game_id));
    ASSERT_TRUE(rec);

    // Fetches the open game anew each time, as a press may have changed it. An ASSERT in here
    // leaves only this lambda, not the test.
    auto check = [&](const char* step) {
        const app::PackGameView* now = session->open_game();
        ASSERT_NE(now, nullptr) << step;
        const auto pos = pack_position(*now);
        ASSERT_TRUE(pos) << step;
        const std::uint64_t node = now->selected_node.value_or(now->nodes.front().id);
        EXPECT_EQ(core::write_fen(pos->pieces, pos->side_to_move), record_replay_fen(*rec, node)) << step;
    };
    for (int i = 0; i < 12; ++i) {
        press("Nước sau ›");
        check("forward");
    }
    press("‹ Nước trước");
    check("back");
    // A move further down the list, picked by its row (one whose text no other row has).
    const auto& nodes = session->open_game()->nodes;
    // A text shared by two rows would not say which one to press, so k moves down from 7 until its
    // text is unique: if rows 7 and 3 read the same, 6 is tried next. It stops at 1 to stay off
    // the root, and the game needs at least eight nodes.
    std::size_t k = 7;
    while (k > 1 && std::ranges::count_if(nodes, [&](const app::PackNode& n) {
                        return n.move_text == nodes[k].move_text;
                    }) != 1)
        --k;
    // Copied, since nodes refers into the session's open game, which the next press changes.
    const app::PackNode far = nodes[k];
    press(far.move_text);
    EXPECT_EQ(session->open_game()->selected_node, far.id);
    check("picked");
    press("Bắt đầu");
    EXPECT_FALSE(session->open_game()->selected_node);
    check("start");
    press("‹ Danh sách ván");
    EXPECT_EQ(session->open_game(), nullptr);

    EXPECT_EQ(sha256sum(file), before) << "the library file is only read";
    fs::remove_all(dir);
}

}  // namespace
}  // namespace velqa::screens
