/*
 * Follows a game through the personal library: a key is resolved to a stored record, the record is
 * opened with readable move texts, and a session game is saved back under the rules for new,
 * existing, duplicate and trashed games. The tree walkers beneath this are tested directly at
 * their depth and node limits. The background file writer is tested both with its shared state
 * alone and with a running thread. The last test drives the same operations through the
 * command-line tool, where one process saves and later ones read the result from disk.
 */
#include <gtest/gtest.h>

#include "library_support.hpp"
#include "velqa-app/library/file_writer.hpp"
#include "velqa-base/atomic_file.hpp"
#include "velqa-record/tree_uci.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/text.hpp"

#include <fmt/format.h>

#include <thread>

namespace velqa::app {
namespace {

using namespace velqa::app::testing;

// Starts each test with an empty, opened store in its own directory, so the counts of game_list
// below start from zero.
class LibraryGames : public ::testing::Test {
protected:
    void SetUp() override {
        state_ = open_library_workspace(dir_.path());
        ASSERT_TRUE(state_.active_path);
    }
    // An empty id asks for a new game. A failed save is recorded without stopping the test and
    // gives an empty string, so callers that compare ids fail as well.
    std::string save(const record::CanonicalRecord& r, std::string_view id = "") {
        auto saved = save_session_game_to_library(state_, id, r);
        EXPECT_TRUE(saved) << saved.error();
        return saved ? *saved : std::string();
    }
    LibraryTempDir dir_;
    LibraryState state_;
};

TEST_F(LibraryGames, GameKeys) {
    const std::string id = save(line_record({"h2e2"}));
    const std::string lib_id = library_identity_text(state_.active);
    std::string undashed = id;
    std::erase(undashed, '-');
    std::string odd = undashed;
    // Puts dashes in unusual places: the 32 digits are split 3, 6 and 23. The key must still
    // resolve, so dashes are ignored wherever they stand.
    odd.insert(3, "-").insert(10, "--");
    // The library part is compared exactly as text, so an uppercase copy counts as a library that
    // is not open. Dashes in the game part, by contrast, are free.
    std::string upper = lib_id;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::string key;
        std::optional<std::string> error;
    } cases[] = {
        {id, std::nullopt},
        {undashed, std::nullopt},
        {odd, std::nullopt},
        {lib_id + "/" + id, std::nullopt},
        {upper + "/" + id, "Thư viện chưa mở"},
        {"00000000-0000-0000-0000-000000000000/" + id, "Thư viện chưa mở"},
        {lib_id + "/" + id + "/x", "Khóa kỳ phổ không hợp lệ"},
        {lib_id + "/" + lib_id + "/" + id, "Khóa kỳ phổ không hợp lệ"},
        {undashed.substr(1), "Khóa kỳ phổ không hợp lệ"},
        {"", "Khóa kỳ phổ không hợp lệ"},
    };
    // The cases fall into two kinds of error: a well-formed key naming another library, and a
    // malformed key. More than one slash is malformed even when the first part is the open
    // library, and so is an id of 31 digits.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        auto r = resolve_game_key(state_, c.key);
        if (c.error) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), *c.error);
        } else {
            ASSERT_TRUE(r) << r.error();
            // Compares addresses: the result must point at the active library itself, not at a
            // copy.
            EXPECT_EQ(r->library, &state_.active);
            EXPECT_EQ(tsb::uuid_to_text(r->game_id), id);
        }
    }
}

TEST_F(LibraryGames, OpenPreparesMoveTextsUpToTheFirstIllegalMove) {
    // The third move is illegal. After h2e2 the cannon on e2 has two pawns, on e3 and e6, between
    // it and the general on e9, and a cannon captures over exactly one piece.
    auto r = line_record({"h2e2", "h9g7", "e2e9", "a0a1"});
    // The text is set on the move after the illegal one. Preparation stops at the illegal move, so
    // this text must come through untouched.
    r.root.children[0].children[0].children[0].children[0].move_san = "đã có";
    // Stored as it is: the library keeps what the import gave it.
    auto added = tsb::add_game_record(state_.active, r, tsb::AddOptions{});
    ASSERT_TRUE(added);
    ASSERT_TRUE(commit_library_changes(state_));
    auto opened = open_library_game(state_, added->game_id, std::nullopt);
    ASSERT_TRUE(opened) << opened.error();
    const auto& m1 = opened->root.children[0];
    const auto& m2 = m1.children[0];
    const auto& m3 = m2.children[0];
    EXPECT_EQ(m1.move_san, "Pháo 2 bình 5");
    EXPECT_EQ(m2.move_san, "Mã 8 tiến 7");
    // The illegal move keeps its coordinates as its text, so a reader still sees what was stored.
    EXPECT_EQ(m3.move_san, "e2e9");
    EXPECT_EQ(m3.children[0].move_san, "đã có");
}

// Without a readable start position no move can be checked, so the whole record must stay equal to
// what it was, with no error raised.
TEST(ValidateRecordMoves, UnreadableStartLeavesTheRecord) {
    auto r = line_record({"h2e2"});
    r.start_fen = "không phải FEN";
    const auto before = r;
    validate_record_moves(r);
    EXPECT_EQ(r, before);
}

TEST(ValidateRecordMoves, DeepAndWideTreesWithoutRecursion) {
    // A 512-ply line of horses going back and forth, and a 100,000-node record.
    const std::vector<std::string> cycle = {"h0g2", "h9g7", "g2h0", "g7h9"};
    std::vector<std::string> line;
    for (int i = 0; i < 512; ++i) line.push_back(cycle[i % 4]);
    auto deep = line_record(line);
    validate_record_moves(deep);
    const record::RecordNode* at = &deep.root;
    int depth = 0;
    // Follows the single line with a loop. Each text must be present and differ from the
    // coordinates, which shows that it was really converted at that depth.
    while (!at->children.empty()) {
        at = &at->children[0];
        ++depth;
        ASSERT_TRUE(at->move_san && !at->move_san->empty() && *at->move_san != at->move_uci) << depth;
    }
    EXPECT_EQ(depth, 512);

    // 100,000 nodes: 250 lines of 400 plies under the first move.
    auto wide = line_record({"h2e2"});
    // This reference stays valid while lines are added, because only first's own child list grows
    // and the list that holds first does not.
    auto& first = wide.root.children[0];
    std::uint64_t n = 10;
    for (int l = 0; l < 250; ++l) {
        record::RecordNode* node = &first;
        // The first line is one ply shorter: 399 + 249 × 400 = 99,999 moves below the first one,
        // which makes exactly 100,000 moves with it.
        for (int d = 0; d < 400 - (l == 0 ? 1 : 0); ++d) {
            record::RecordNode child;
            child.id = record::node_id_from_number(n++);
            // Black answers the cannon: horses out and back, in turn.
            static const char* seq[] = {"h9g7", "h0g2", "g7h9", "g2h0"};
            child.move_uci = seq[d % 4];
            node->children.push_back(std::move(child));
            node = &node->children.back();
        }
    }
    ASSERT_GE(record::count_subtree_nodes(wide.root), 100'000u);
    validate_record_moves(wide);
    // Checks the second ply of the last of the 250 lines, so the walk must have reached the final
    // branch and replayed it from the right position.
    EXPECT_EQ(wide.root.children[0].children[249].children[0].move_san, "Mã 2 tiến 3");
}

// Unlike validate_record_moves, this walk reports an error, with a message and a counter, when a
// tree is too deep, too large or holds a bad move.
TEST(FillTreeUci, LimitsAndMoveNumbers) {
    const std::vector<std::string> cycle = {"h0g2", "h9g7", "g2h0", "g7h9"};
    std::vector<std::string> line;
    for (int i = 0; i < 512; ++i) line.push_back(cycle[i % 4]);
    auto ok = line_record(line);
    EXPECT_TRUE(record::fill_tree_uci_from_san(ok.root, kLibraryStartFen));
    EXPECT_EQ(ok.root.children[0].move_san, "h0g2");

    // 512 % 4 is 0, so this adds h0g2 again. The horses are back home after 128 full cycles and
    // the move is legal, which leaves depth as the only reason to refuse 513 plies.
    line.push_back(cycle[512 % 4]);
    auto deep = line_record(line);
    const auto before = deep;
    auto too_deep = record::fill_tree_uci_from_san(deep.root, kLibraryStartFen);
    ASSERT_FALSE(too_deep);
    EXPECT_EQ(too_deep.error().message, "Tree depth limit");
    // A refused tree must be left exactly as it was, with no moves filled in from the part already
    // walked.
    EXPECT_EQ(deep, before);

    // Move numbers count in walk order: the side line's bad move is the third move walked.
    auto branched = line_record({"h2e2", "h9g7"});
    record::RecordNode side;
    side.id = record::node_id_from_number(77);
    side.move_uci = "e2e9";
    // The side move becomes a sibling of h9g7, after h2e2. The walk counts h2e2 as 1, h9g7 as 2
    // and this one as 3. It is bad because it is Black's turn and e2 holds a red cannon.
    branched.root.children[0].children.push_back(side);
    auto bad = record::fill_tree_uci_from_san(branched.root, kLibraryStartFen);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().counter, 3u);

    // SAN-style texts resolve and are kept as the shown text.
    auto wxf = line_record({"C2=5", "H8+7"});
    ASSERT_TRUE(record::fill_tree_uci_from_san(wxf.root, kLibraryStartFen));
    EXPECT_EQ(wxf.root.children[0].move_uci, "h2e2");
    EXPECT_EQ(wxf.root.children[0].move_san, "C2=5");
    EXPECT_EQ(wxf.root.children[0].children[0].move_uci, "h9g7");
}

// 251 lines of 400 plies plus the first move make 100,401 moves. The lines are only 401 plies
// deep, below the depth limit, so the count alone stops the walk, at the first move over 100,000.
TEST(FillTreeUci, NodeLimit) {
    auto r = line_record({"h2e2"});
    auto& first = r.root.children[0];
    std::uint64_t n = 10;
    static const char* seq[] = {"h9g7", "h0g2", "g7h9", "g2h0"};
    for (int l = 0; l < 251; ++l) {
        record::RecordNode* node = &first;
        for (int d = 0; d < 400; ++d) {
            record::RecordNode child;
            child.id = record::node_id_from_number(n++);
            child.move_uci = seq[d % 4];
            node->children.push_back(std::move(child));
            node = &node->children.back();
        }
    }
    auto limited = record::fill_tree_uci_from_san(r.root, kLibraryStartFen);
    ASSERT_FALSE(limited);
    EXPECT_EQ(limited.error().message, "Node limit");
    EXPECT_EQ(limited.error().counter, 100'001u);
}

TEST_F(LibraryGames, SaveCases) {
    // New games, over an existing one, identical content, a bad position and a bad move.
    const std::string a = save(line_record({"h2e2", "h9g7"}));
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(state_.game_list.size(), 1u);
    // An empty id, an unreadable one and a well-formed one that is not in the store all lead to a
    // new game under a fresh id. The id is part of the player name so that the three records
    // differ; equal content would return an existing game.
    for (std::string_view id : {std::string_view(""), std::string_view("không phải id"),
                                std::string_view("01234567-89ab-cdef-0123-456789abcdef")}) {
        SCOPED_TRACE(id);
        const std::string b = save(line_record({"b2e2"}, "Người " + std::string(id)), id);
        EXPECT_NE(b, a);
        EXPECT_NE(b, std::string(id));
    }
    EXPECT_EQ(state_.game_list.size(), 4u);

    // The same game again: the id the library reports, nothing added.
    EXPECT_EQ(save(line_record({"h2e2", "h9g7"})), a);
    EXPECT_EQ(state_.game_list.size(), 4u);

    // Saving over a: same id; an edit making a equal to another stored game is refused.
    EXPECT_EQ(save(line_record({"h2e2", "h9g7", "h0g2"}), a), a);
    const std::string c = save(line_record({"c3c4"}));
    // Game a would become identical to the game just stored as c. Saving that as a new game would
    // return c's id, but as an edit of a it is refused.
    auto dup = save_session_game_to_library(state_, a, line_record({"c3c4"}));
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error(), "Kho đã có một ván giống hệt ván này");
    auto kept = tsb::load_record_tree(state_.active, a);
    ASSERT_TRUE(kept);
    // The third move saved over a earlier is still there, so the refused edit did not replace the
    // stored tree.
    EXPECT_EQ(kept->root.children[0].children[0].children.size(), 1u);

    auto bad_fen = line_record({"h2e2"});
    // The board has no red general, so the position itself is refused. Move number 0 in the
    // message stands for the start, before any move.
    bad_fen.start_fen = "4k4/9/9/9/9/9/9/9/9/9 w - - 0 1";
    auto e1 = save_session_game_to_library(state_, "", bad_fen);
    ASSERT_FALSE(e1);
    EXPECT_TRUE(e1.error().starts_with("Nước 0: ")) << e1.error();
    // The first two moves are fine and the cannon capture is not, so the message names move 3.
    auto e2 = save_session_game_to_library(state_, "", line_record({"h2e2", "h9g7", "e2e9"}));
    ASSERT_FALSE(e2);
    EXPECT_TRUE(e2.error().starts_with("Nước 3: ")) << e2.error();

    auto paged = line_record({"h2e2"});
    // This mark in the extra data says the record is one page of a larger tree. Saving it over a
    // would replace the whole game with that part, so it is refused even though a exists.
    paged.meta.extra.insert_or_assign("tsb.paged", base::Json(true));
    auto e3 = save_session_game_to_library(state_, a, paged);
    ASSERT_FALSE(e3);
    EXPECT_EQ(e3.error(), "Đây là trang đọc của cây lớn. Ghi chú dùng API từng node; không lưu trang thay toàn cây.");
}

// Saving content equal to a trashed game brings that game back under its old id instead of adding
// a second copy beside it.
TEST_F(LibraryGames, SavingATrashedGameAgainRestoresIt) {
    const std::string a = save(line_record({"h2e2", "h9g7"}));
    const tsb::Uuid ids[] = {*tsb::uuid_from_text(a)};
    ASSERT_TRUE(tsb::change_trash_state(state_.active, ids, tsb::TrashOp::Trash));
    ASSERT_TRUE(commit_library_changes(state_));
    EXPECT_TRUE(state_.game_list.empty());
    EXPECT_EQ(save(line_record({"h2e2", "h9g7"})), a);
    ASSERT_EQ(state_.game_list.size(), 1u);
    EXPECT_EQ(state_.game_list[0].key, a);
}

// The store here is a temporary one with no open error set at first, and saving gives a general
// message. Once open_error is set, a commit returns that text word for word.
TEST(LibraryGamesTemporary, SaveAndCommitReportTheOpenError) {
    LibraryState state;
    state.active = make_temporary_store();
    auto s = save_session_game_to_library(state, "", line_record({"h2e2"}));
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "Kho chưa được mở để lưu dữ liệu");
    state.open_error = "Không mở được kho kỳ phổ (x). Đang dùng kho tạm, dữ liệu sẽ KHÔNG được lưu.";
    auto c = commit_library_changes(state);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error(), *state.open_error);
}

TEST(CollectMyGameKeys, TitleTrimmedTagExact) {
    auto row = [](std::string title, std::vector<std::string> tags, std::string key) {
        GameListRow r;
        r.summary.title = std::move(title);
        r.summary.tags = std::move(tags);
        r.key = std::move(key);
        return r;
    };
    // Both conditions must hold. Row a passes because spaces around the title, including the wide
    // U+3000, are trimmed; b fails on the lowercase tag, and c on the extra "2" in its title.
    const GameListRow rows[] = {
        row(" Ván của tôi\u3000", {"x", "Của tôi"}, "a"),
        row("Ván của tôi", {"của tôi"}, "b"),
        row("Ván của tôi 2", {"Của tôi"}, "c"),
        row("Ván của tôi", {"Của tôi"}, "d"),
    };
    EXPECT_EQ(collect_my_game_keys(rows), (std::vector<std::string>{"a", "d"}));
}

// --- the background file writer -----------------------------------------------------------

TEST(FsWriterCases, LastErrorAndPathKeys) {
    LibraryTempDir dir;
    // Declared after dir and so destroyed before it, which means the writer ends while the
    // directory object still exists.
    base::FsWriter writer;
    // Nothing queued: idle at once, nothing to report.
    EXPECT_FALSE(flush_fs_writer(writer));

    // A folder that cannot be made (a file stands where it would go), then another failure,
    // then a success: only the second failure's text comes back, once.
    write_file(dir.path() / "plain", "x");
    writer.queue_file_write(dir.path() / "plain" / "sub" / "a.json", "1");
    // The byte 0xFF never occurs in valid UTF-8, so this name is refused by its text, while the
    // write queued before it fails on the folder.
    writer.queue_file_write(dir.path() / "\xff.json", "2");
    writer.queue_file_write(dir.path() / "ok.json", "3");
    auto err = flush_fs_writer(writer);
    ASSERT_TRUE(err);
    EXPECT_EQ(*err, "Tên tệp không hợp lệ");
    EXPECT_FALSE(flush_fs_writer(writer));
    EXPECT_EQ(read_file(dir.path() / "ok.json"), "3");

    // Missing folders are made (as every state-file write in the data directory needs).
    writer.queue_file_write(dir.path() / "new" / "deep" / "s.json", "4");
    EXPECT_FALSE(flush_fs_writer(writer));
    EXPECT_EQ(read_file(dir.path() / "new" / "deep" / "s.json"), "4");

    // Two spellings of one path share one entry.
    base::FsWriterShared shared;
    // No thread works on this shared state, so the queue can be inspected without entries being
    // taken from it.
    base::queue_file_write(shared, dir.path() / "settings.json", "a");
    // The doubled slash makes the text differ, but std::filesystem compares paths element by
    // element, so both name the same entry and the later content "b" replaces "a".
    base::queue_file_write(shared, fs::path(dir.path().string() + "//settings.json"), "b");
    EXPECT_EQ(shared.queue.size(), 1u);
    EXPECT_EQ(shared.pending.begin()->second, "b");
}

TEST(FsWriterCases, CoalescesAndWritesTheNewest) {
    LibraryTempDir dir;
    const fs::path a = dir.path() / "a", b = dir.path() / "b";
    // Before the thread wakes: A "1", B "x", A "2" gives A once with "2", then B.
    base::FsWriterShared shared;
    base::queue_file_write(shared, a, "1");
    base::queue_file_write(shared, b, "x");
    // Queuing A again replaces its pending content but keeps its place at the front. A path that
    // is rewritten often therefore does not move behind the others.
    base::queue_file_write(shared, a, "2");
    ASSERT_EQ(shared.queue.size(), 2u);
    EXPECT_EQ(shared.queue.front(), a);
    EXPECT_EQ(shared.pending.at(a), "2");
    {
        std::jthread t([&](std::stop_token st) { base::run_fs_writer(shared, st); });
        // Declared after the thread, so on leaving the block the lock is released first. The
        // jthread destructor then requests a stop and joins; with the mutex still held, the writer
        // could not take it again to finish.
        std::unique_lock lock(shared.mutex);
        // An empty queue alone is not enough: the last entry may have been taken while its write
        // is still running, which is what busy covers.
        shared.changed.wait(lock, [&] { return shared.queue.empty() && !shared.busy; });
    }
    EXPECT_EQ(read_file(a), "2");
    EXPECT_EQ(read_file(b), "x");

    // Queued again while being written: written twice, ending with the newest, from many threads.
    base::FsWriter writer;
    std::vector<std::jthread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) writer.queue_file_write(a, fmt::format("{}-{}", t, i));
        });
    // Destroying the jthreads joins them, so all 800 writes are queued before "last". Without this
    // a late thread could queue its text afterwards and the final check would be a matter of
    // timing.
    writers.clear();
    writer.queue_file_write(a, "last");
    EXPECT_FALSE(flush_fs_writer(writer));
    EXPECT_EQ(read_file(a), "last");
}

}  // namespace
}  // namespace velqa::app

namespace velqa::app {
namespace {

using namespace velqa::app::testing;

// Runs the built tool through the shell and returns its output with error messages merged in,
// which lets the tests compare error texts too. Callers quote paths themselves because args goes
// to the shell as it is. An exit that is not normal, such as a signal, gives -1; if popen fails,
// rc keeps its old value.
std::string run_tool(const std::string& args, int* rc = nullptr) {
    const std::string cmd = std::string(VELQA_BINARY_DIR) + "/tools/library/library " + args + " 2>&1";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        const int status = ::pclose(p);
        if (rc) *rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return out;
}

TEST(LibraryTool, SaveOpenShow) {
    // The tool is a separate build target, so a build without it skips this test instead of
    // failing.
    if (!fs::exists(std::string(VELQA_BINARY_DIR) + "/tools/library/library")) GTEST_SKIP() << "library not built";
    LibraryTempDir dir;
    write_tsm(dir.path() / "g.tsm", line_record({"h2e2", "h9g7"}, "Lê Văn A", "Trần B", "Ván thử"));
    int rc = -1;
    const std::string id = run_tool("save '" + dir.path().string() + "' '" + (dir.path() / "g.tsm").string() + "'",
                                    &rc);
    ASSERT_EQ(rc, 0) << id;
    // The tool prints the 36-character id and a newline. The newline is cut off below so that the
    // id can be used as a key in later commands.
    ASSERT_EQ(id.size(), 37u) << id;
    const std::string key = id.substr(0, 36);
    const std::string listing = run_tool("open '" + dir.path().string() + "'", &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_NE(listing.find("catalog: default "), std::string::npos) << listing;
    EXPECT_NE(listing.find("row: " + key + " | Ván thử | Lê Văn A – Trần B"), std::string::npos) << listing;
    EXPECT_NE(listing.find("rows: 1\n"), std::string::npos) << listing;
    const std::string shown = run_tool("show '" + dir.path().string() + "' " + key, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_NE(shown.find("\"move_san\": \"Pháo 2 bình 5\""), std::string::npos) << shown;
    const std::string bad = run_tool("show '" + dir.path().string() + "' zz", &rc);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(bad, "Khóa kỳ phổ không hợp lệ\n");

    // The query is lowercase and has no accents, yet it must find "Trần B", so the search ignores
    // both differences.
    const std::string hits = run_tool("search '" + dir.path().string() + "' 'tran b'", &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_NE(hits.find("Kho cá nhân | Trần B | "), std::string::npos) << hits;
    EXPECT_NE(hits.find(" | " + key + " | -\nhits: 1\n"), std::string::npos) << hits;
    const std::string out = (dir.path() / "copy.tsb").string();
    // Standard input comes from /dev/null, so a read from it meets end of file at once instead of
    // waiting on a terminal.
    const std::string exported = run_tool("export '" + dir.path().string() + "' '" + out + "' < /dev/null", &rc);
    EXPECT_EQ(rc, 0) << exported;
    EXPECT_EQ(exported, "Đã xuất 1 kỳ phổ → " + out + "\n");
    // This is the file that the tool itself opens as the active store for this directory, so the
    // rule against exporting over an open store must hold here too.
    const std::string again = run_tool(
        "export '" + dir.path().string() + "' '" + (dir.path() / "libraries" / "Kho cá nhân.v2.tsb").string() + "'",
        &rc);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(again, "Chọn file xuất khác với kho đang mở\n");
    // This store has no folder 5. The message must be the whole output, even though the
    // destination already holds the earlier export.
    EXPECT_EQ(run_tool("export '" + dir.path().string() + "' '" + out + "' --collection 5", &rc),
              "Không tìm thấy tập\n");
}

}  // namespace
}  // namespace velqa::app
