/*
 * Steps the record screen's self-test through a scripted library and compares the log lines it
 * writes, then checks the program's own callbacks on an App without a window. Script keeps two
 * copies of the game: saved is the library's, open is the screen's. Opening copies saved into
 * open, the actions change open, Save copies it back and Back destroys it. The reopened game can
 * therefore show the new title and tags only if the walk saved before it left.
 */
#include "velqa-shell-desktop/record/kifu_self_test.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "velqa-record/session.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/record/record_edit.hpp"

namespace velqa::shell {
namespace {

using screens::KifuKind;

// A library of one game of four plies and a record screen that applies the actions itself.
struct Script {
    bool empty_library = false;
    // Null while no record screen is open; the callbacks that play a move or apply an action
    // dereference it and need a game opened first.
    std::unique_ptr<RecordScreenState> open;
    record::Session saved;
    std::vector<std::string> lines;
    KifuTestCalls calls;

    Script() {
        saved = record::new_session(record::SessionSettings{}, 5);
        for (std::string_view m : {"h2e2", "h9g7", "b0c2", "b9c7"})
            EXPECT_TRUE(record::session_play_move(saved, m, std::nullopt));
        // Back to the root, so the first Next after opening lands on ply 1.
        saved.current = saved.record.root.id;
        calls.log = [this](std::string_view l) { lines.emplace_back(l); };
        // Builds a fresh screen from saved whatever the key is; the key only sets library_key and
        // the text returned: an empty one gives "mở đầu", "k1" gives "mở k1".
        calls.open_game = [this](std::string_view key, bool editing) -> std::optional<std::string> {
            if (empty_library) return std::nullopt;
            open = std::make_unique<RecordScreenState>();
            open->session = saved;
            open->compose = editing;
            open->library_key = std::string(key);
            return std::string("mở ") + (key.empty() ? "đầu" : std::string(key));
        };
        // The pointer is valid only until Back or the next open_game replaces the state, so it has
        // to be fetched again after either.
        calls.record = [this] { return open.get(); };
        // A refused move leaves dirty alone, so the caller can try the next candidate. After the
        // four plies h2e2 fails because h2 is empty, and b2e2 because the horse on c2 blocks the
        // cannon.
        calls.play_on_board = [this](std::string_view m) {
            const bool ok = record::session_play_move(open->session, m, std::nullopt).has_value();
            if (ok) open->dirty = true;
            return ok;
        };
        calls.board_state = [] { return std::string("yên"); };
        calls.library_active = [] { return true; };
        calls.act = [this](const screens::KifuAction& a) {
            RecordScreenState& s = *open;
            record::RecordNode* n = record::find_node_by_id_mut(s.session.record.root, s.session.current);
            switch (a.kind) {
                case KifuKind::Next:
                    // Follows the first child and stays put on a leaf, which is why the walk still
                    // reports ply 4 when it goes on past the fourth move.
                    if (n && !n->children.empty()) s.session.current = n->children[0].id;
                    break;
                case KifuKind::Annotate: n->comment_mine = std::get<std::string>(a.payload); break;
                case KifuKind::Title: s.session.record.meta.title = std::get<std::string>(a.payload); break;
                case KifuKind::Tags: s.session.record.meta.tags = std::get<std::vector<std::string>>(a.payload); break;
                case KifuKind::Save:
                    s.library_key = "k1";
                    s.dirty = false;
                    s.notice = "Đã lưu vào thư viện";
                    saved = s.session;
                    break;
                // Ends the life of the state that s and n refer to, so nothing after this case may
                // use them.
                case KifuKind::Back: open.reset(); break;
                default: break;
            }
            return true;
        };
    }
};

TEST(KifuSelfTest, Triggers) {
    // Frame 20 is as far from 40 as 40 is from 60, yet must not trigger: the start of the walk is
    // checked as well as its spacing.
    EXPECT_FALSE(kifu_test_frame(20));
    EXPECT_FALSE(kifu_test_frame(31));
    EXPECT_TRUE(kifu_test_frame(40));
    EXPECT_FALSE(kifu_test_frame(41));
    EXPECT_TRUE(kifu_test_frame(60));
}

TEST(KifuSelfTest, EmptyLibraryStaysAtTheFirstStep) {
    Script s;
    s.empty_library = true;
    KifuSelfTest t;
    for (int i = 0; i < 3; ++i) kifu_self_test_step(t, s.calls);
    // The step does not advance, so each call tries to open a game again and logs the same line.
    EXPECT_EQ(t.step, 0u);
    EXPECT_EQ(s.lines, std::vector<std::string>(3, "[kifu-test] kho rỗng"));
}

TEST(KifuSelfTest, TheWholeWalk) {
    Script s;
    KifuSelfTest t;
    for (int i = 0; i < 8; ++i) kifu_self_test_step(t, s.calls);
    // Must be an ASSERT, because the checks below index up to lines[14].
    ASSERT_EQ(s.lines.size(), 15u);
    EXPECT_EQ(s.lines[0], "[kifu-test] Sửa ván đầu → mở đầu");
    EXPECT_EQ(s.lines[1], "[kifu-test] mở: Ván của tôi edit=true");
    EXPECT_NE(s.lines[2].find(" → ply 1 · bàn yên"), std::string::npos);
    EXPECT_NE(s.lines[5].find(" → ply 4 · bàn yên"), std::string::npos);
    EXPECT_NE(s.lines[7].find(" → ply 4 · bàn yên"), std::string::npos);  // the line has ended
    // h2e2 and b2e2 are not legal after the four plies: the first legal candidate is played.
    EXPECT_EQ(s.lines[8], "[kifu-test] đi trên bàn: h0g2 · nút 5 → 6 · nước 5 · dirty=true");
    EXPECT_EQ(s.lines[9], "[kifu-test] lưu: notice=Đã lưu vào thư viện dirty=false key=k1");
    EXPECT_EQ(s.lines[10], "[kifu-test] về thư viện: lib.active=true kifu=false");
    EXPECT_EQ(s.lines[11], "[kifu-test] Mở xem lại → mở k1");
    // The title and tags were set on the earlier screen, which Back destroyed; they reach this one
    // through saved. edit=false shows the second opening is for viewing.
    EXPECT_EQ(s.lines[12],
              "[kifu-test] xem lại: edit=false title=Ván đã sửa trên desktop tags=desktop,thử nút=5 chú thích=true");
    EXPECT_EQ(s.lines[13], "[kifu-test] xong");
    EXPECT_EQ(s.lines[14], "[kifu-test] xong");
}

}  // namespace
}  // namespace velqa::shell

namespace velqa::shell {
namespace {

// The program's own calls: the library's first row is the game opened, an empty library
// none, and without a window there is no record screen to open it in.
TEST(KifuSelfTest, ProgramCallsOpenTheFirstGameOfTheLibrary) {
    App app;
    // Built while the game list is still empty, yet the calls below see the row and the notice
    // added later: the callbacks read app when called, so app must outlive them.
    const KifuTestCalls calls = program_kifu_test_calls(app);
    EXPECT_EQ(calls.open_game("", true), std::nullopt);
    app.library.game_list.push_back({"k1", {}, ""});
    // An error text is still a value, which keeps a game that could not be opened apart from the
    // nullopt of an empty library.
    EXPECT_EQ(calls.open_game("", true), std::optional<std::string>("LỖI: chưa có màn soạn"));
    EXPECT_EQ(calls.record(), nullptr);
    EXPECT_FALSE(calls.library_active());
    app.notice = "Đã lưu vào thư viện";
    EXPECT_EQ(calls.notice(), app.notice);
}

}  // namespace
}  // namespace velqa::shell
