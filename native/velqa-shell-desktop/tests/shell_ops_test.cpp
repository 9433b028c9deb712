#include "velqa-shell-desktop/hosts/shell_ops.hpp"

#include <gtest/gtest.h>

#include "velqa-content/id.hpp"

#include "velqa-shell-desktop/tests/fake_record_library.hpp"

namespace velqa::shell {
namespace {

constexpr std::string_view kOpeningFen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";

TEST(ShellOps, PasteFenIntoSetup) {
    world::SetupBoard b = *world::setup_board_from_fen(kOpeningFen, {});
    const world::SetupLayout start{b.slots, b.side_to_move};
    b.history.push_back(start);  // the arrangement now equals the last entry
    b.redo.push_back(world::SetupLayout{});
    ASSERT_TRUE(paste_fen_into_setup(b, "4k4/9/9/9/9/9/9/9/9/3K5 b"));
    EXPECT_EQ(b.history.size(), 1u);
    EXPECT_TRUE(b.redo.empty());
    EXPECT_TRUE(b.changed);
    EXPECT_EQ(b.side_to_move, core::Side::Black);
    EXPECT_EQ(world::setup_board_fen(b), "4k4/9/9/9/9/9/9/9/9/3K5 b");
    // The next paste pushes the lone generals.
    ASSERT_TRUE(paste_fen_into_setup(b, kOpeningFen));
    EXPECT_EQ(b.history.size(), 2u);
    // A FEN that does not read changes nothing.
    const world::SetupSlots before = b.slots;
    auto bad = paste_fen_into_setup(b, "xyz");
    ASSERT_FALSE(bad);
    EXPECT_FALSE(bad.error().empty());
    EXPECT_EQ(b.slots, before);
    EXPECT_EQ(b.history.size(), 2u);
}

TEST(ShellOps, MoveFromUciTextAtTheCurrentNode) {
    record::Session s = record::new_session(record::SessionSettings{}, 1);
    EXPECT_TRUE(move_from_uci_text(s, "h2e2"));
    EXPECT_FALSE(move_from_uci_text(s, "h7e7"));  // Black's cannon, Red to move
    EXPECT_FALSE(move_from_uci_text(s, "h2h9x"));
    ASSERT_TRUE(record::session_play_move(s, "h2e2", std::nullopt));
    EXPECT_TRUE(move_from_uci_text(s, "h7e7"));
    EXPECT_FALSE(move_from_uci_text(s, "b2e2"));
}

// The small operations' answers in one table: capture labels (the position from 1 with at
// least two digits, then the entry's or its screen's name), an id text against its ULID
// (byte for byte: lower case differs), and whether two lesson references are the same lesson.
TEST(ShellOps, SmallOperationsTable) {
    const auto routes = parse_screen_route(
        "menu,setup,appearance,settings,help,library,compose,review,lesson,opening,engine-power,library");
    ASSERT_EQ(routes.size(), 12u);
    std::vector<ScreenRoute> many(123, ScreenRoute{Screen::Play});
    const content::Ulid id = content::ulid_from_halves(0x01890A5D'AC960000ull, 0x00000000'0000001Full);
    const std::string upper = content::format_ulid(id);
    const auto yes = [](bool b) { return std::string(b ? "true" : "false"); };
    struct Case {
        const char* what;
        std::string got, want;
    };
    const Case cases[] = {
        {"first entry", capture_file_label(routes, 0), "01-Menu"},
        {"a screen", capture_file_label(routes, 1), "02-Setup"},
        {"the fifth", capture_file_label(routes, 4), "05-Help"},
        {"a named entry", capture_file_label(routes, 11), "12-library"},
        {"three digits", capture_file_label(many, 122), "123-Play"},
        {"the id's text", yes(content::id_text_differs(upper, id)), "false"},
        {"lower case", yes(content::id_text_differs(content::format_ulid(id, true), id)), "true"},
        {"shorter", yes(content::id_text_differs(upper.substr(1), id)), "true"},
        {"longer", yes(content::id_text_differs(upper + "0", id)), "true"},
        {"same key and revision", yes(content::same_lesson_key({"bai-1", 3}, {"bai-1", 3})), "true"},
        {"another revision", yes(content::same_lesson_key({"bai-1", 3}, {"bai-1", 4})), "false"},
        {"another key", yes(content::same_lesson_key({"bai-1", 3}, {"bai-2", 3})), "false"},
        {"a key's prefix", yes(content::same_lesson_key({"bai", 3}, {"bai-1", 3})), "false"},
        {"key case", yes(content::same_lesson_key({"Bai-1", 3}, {"bai-1", 3})), "false"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(ShellOps, LibraryBreadcrumbAndPreview) {
    testing::FakeRecordLibrary library;
    library.ancestry[5] = {"Khai cuộc", "Ván của tôi"};
    LibraryViewer viewer;
    library_breadcrumb(viewer, library, 5, 2, 40);
    EXPECT_EQ(viewer.breadcrumb, "Của tôi / Ván của tôi / Khai cuộc");
    EXPECT_EQ(viewer.breadcrumb_names, (std::vector<std::string>{"Ván của tôi", "Khai cuộc"}));
    EXPECT_EQ(viewer.breadcrumb_count, 40u);
    library_breadcrumb(viewer, library, 0, 0, 0);
    EXPECT_EQ(viewer.breadcrumb, "Của tôi");

    EXPECT_FALSE(library_preview_world(viewer, library));  // no request
    viewer.preview_requested = true;
    EXPECT_FALSE(library_preview_world(viewer, library));  // no key
    EXPECT_FALSE(viewer.preview_requested);
    record::Session game = record::new_session(record::SessionSettings{}, 3);
    ASSERT_TRUE(record::session_play_move(game, "h2e2", std::nullopt));
    library.games["g"] = game;
    viewer.pending_key = "g";
    viewer.preview_requested = true;
    auto w = library_preview_world(viewer, library);
    ASSERT_TRUE(w);  // the root's position, not the saved current node
    EXPECT_EQ(library.opens, 1);
}

}  // namespace
}  // namespace velqa::shell
