/*
 * Drives LibraryPackSession against real files in a temporary folder: paging through games,
 * opening one as a flat list of nodes, selecting a node, closing, and failing on files that are
 * damaged, missing or no library. The fixture tests share one generated library, made once for the
 * suite, so they read it in place and damage only a copy. Two of them hash it before and after to
 * show that a session leaves its bytes alone. The plain tests cover files that cannot be opened,
 * the mapping from a pack id to a path, and the flattening of a record tree.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>

#include "library_gen.hpp"
#include "library_support.hpp"
#include "velqa-app/learn/pack_session.hpp"
#include "velqa-app/library/library_maintenance.hpp"
#include "velqa-tsb/entropy.hpp"

namespace velqa::app {
namespace {

namespace fs = std::filesystem;
using PackTempDir = testing::LibraryTempDir;

// Runs the system tool and keeps the first 64 characters of its output, the hex digest printed
// before the file name. The path reaches the shell inside single quotes, so it must not contain
// one itself. If the pipe cannot be opened, the result is an empty string.
std::string sha256sum(const fs::path& p) {
    std::string out;
    if (FILE* f = ::popen(("sha256sum '" + p.string() + "'").c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, f)) out += buf;
        ::pclose(f);
    }
    return out.substr(0, 64);
}

// 120 generated games: two full pages and one of 20.
class PackSessionLibrary : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new PackTempDir;
        file_ = dir_->path() / "pack-7.tsb";
        ASSERT_TRUE(librarygen::generate_library_file(file_.string(), 11, 120, 1000));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Held by pointer so that the folder is removed in TearDownTestSuite, right after the last
    // test of the suite, and not during the destruction of statics at exit.
    static inline PackTempDir* dir_ = nullptr;
    static inline fs::path file_;
};

TEST_F(PackSessionLibrary, PagesOfFiftyWithTheNextOffset) {
    const std::string before = sha256sum(file_);
    LibraryPackSession s("pack-7", file_, 3);
    ASSERT_EQ(s.state(), kPackOpen);
    EXPECT_TRUE(s.is_valid());
    EXPECT_EQ(s.item_id(), "pack-7");
    ASSERT_TRUE(s.summary());
    EXPECT_EQ(s.summary()->game_count, 120u);
    EXPECT_EQ(s.summary()->version, 3u);

    struct Case {
        std::uint64_t offset;
        std::size_t rows;
        std::optional<std::uint64_t> next;
    };
    std::set<PackGameId> seen;
    // A next offset is given only while games remain after the page: 69 + 50 = 119 leaves one
    // game, while 70 + 50 = 120 leaves none. An offset at the very end, 120, gives an empty page
    // and no error.
    for (const Case& c : {Case{0, 50, 50}, Case{50, 50, 100}, Case{100, 20, std::nullopt}, Case{120, 0, std::nullopt},
                          Case{70, 50, std::nullopt}, Case{69, 50, 119}}) {
        s.show_page(c.offset);
        EXPECT_EQ(s.games_page().size(), c.rows) << c.offset;
        EXPECT_EQ(s.next_page(), c.next) << c.offset;
        // Only the pages at 0, 50 and 100 are collected, since those at 70 and 69 overlap them and
        // would report games twice.
        if (c.offset % 50 == 0) {
            for (const PackGameEntry& e : s.games_page())
                EXPECT_TRUE(seen.insert(e.game_id).second) << "one game twice";
        }
    }
    EXPECT_EQ(seen.size(), 120u);
    s.show_page(0);
    const PackGameEntry& first = s.games_page().front();
    EXPECT_FALSE(first.first_player.empty());
    EXPECT_FALSE(first.second_player.empty());
    EXPECT_EQ(sha256sum(file_), before) << "the library file is only read";
}

// One byte flipped anywhere in the records: told as damaged before any of it is shown.
TEST_F(PackSessionLibrary, AFlippedByteIsToldAsDamagedBeforeAnythingIsShown) {
    const auto size = fs::file_size(file_);
    for (const double at : {0.3, 0.5, 0.7, 0.9}) {
        const fs::path copy = dir_->path() / "damaged.tsb";
        fs::copy_file(file_, copy, fs::copy_options::overwrite_existing);
        {
            // The inner block closes the stream, and so flushes the changed byte, before a session
            // opens the copy. Opening with both in and out keeps the rest of the content.
            std::fstream f(copy, std::ios::binary | std::ios::in | std::ios::out);
            f.seekg(std::streamoff(double(size) * at));
            const char c = char(f.get());
            // The read moved the position on by one, and a file stream needs a seek between
            // reading and writing, so the position is set again.
            f.seekp(std::streamoff(double(size) * at));
            // XOR with 0x20 flips a single bit, so the byte written differs from the one read,
            // whatever it was.
            f.put(char(c ^ 0x20));
        }
        LibraryPackSession s("pack-7", copy, 3);
        EXPECT_EQ(s.state(), kPackFailed) << at;
        EXPECT_FALSE(s.summary()) << at;
        EXPECT_TRUE(s.games_page().empty()) << at;
    }
}

TEST_F(PackSessionLibrary, AGameIsItsNodesInTreeOrderAndSelectsOnlyItsOwnNodes) {
    const std::string before = sha256sum(file_);
    LibraryPackSession s("pack-7", file_, 1);
    ASSERT_EQ(s.state(), kPackOpen);
    // No show_page call is needed first: a session that opened already holds the page at offset 0.
    const PackGameId id = s.games_page()[3].game_id;
    s.open_game(id);
    // Without an argument, open_game only returns the current game, or null when none is open; the
    // overload with an id does the loading.
    const PackGameView* g = s.open_game();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->game_id, id);
    EXPECT_FALSE(g->selected_node);
    EXPECT_FALSE(g->window_flag);

    // The same tree as the library's own reader gives, root first, each parent before its children.
    auto storage = open_library_file_read_only(file_);
    ASSERT_TRUE(storage);
    auto lib = tsb::open_tsb_library(std::move(*storage), tsb::OpenCredentials(), tsb::OpenMode::Read, false);
    ASSERT_TRUE(lib);
    auto rec = tsb::load_record_tree(*lib, tsb::uuid_to_text(id));
    ASSERT_TRUE(rec);
    EXPECT_EQ(g->start_fen, rec->start_fen);
    ASSERT_EQ(g->nodes.size(), record::count_subtree_nodes(rec->root));
    // Also guards the fixed index 5 used further down.
    ASSERT_GT(g->nodes.size(), 20u);
    EXPECT_FALSE(g->nodes.front().parent);
    EXPECT_TRUE(g->nodes.front().move_text.empty());
    // Filled while walking, so a parent id found here belongs to a node already passed. That is
    // what proves parents come before their children.
    std::map<std::uint64_t, std::size_t> index;
    for (std::size_t i = 0; i < g->nodes.size(); ++i) {
        const PackNode& n = g->nodes[i];
        if (i > 0) {
            ASSERT_TRUE(n.parent);
            ASSERT_TRUE(index.contains(*n.parent)) << "a parent comes first";
            EXPECT_FALSE(n.move_text.empty());
        }
        EXPECT_TRUE(index.emplace(n.id, i).second) << "node ids are unique";
    }
    // The main line is the first child each time.
    const record::RecordNode* at = &rec->root;
    // In this order a node's first child follows it directly, so the main line fills positions 1,
    // 2, 3 and so on, and the sidelines come after it.
    for (std::size_t i = 1; !at->children.empty(); ++i) {
        at = &at->children.front();
        EXPECT_EQ(g->nodes[i].move_text, at->move_uci);
    }

    const std::uint64_t node = g->nodes[5].id;
    // The node id is real but is paired with the id of the next game in the list, which must leave
    // the selection unset.
    s.select_node(s.games_page()[4].game_id, node);
    EXPECT_FALSE(s.open_game()->selected_node) << "another game's node changes nothing";
    s.select_node(id, node);
    EXPECT_EQ(s.open_game()->selected_node, node);
    s.open_game(id);
    EXPECT_FALSE(s.open_game()->selected_node) << "opening again starts from the start";
    s.show_games();
    EXPECT_EQ(s.open_game(), nullptr);
    EXPECT_EQ(s.games_page().size(), 50u) << "the list is still there";

    // After close the calls below still return normally, but they bring back neither a page nor a
    // game.
    s.close();
    EXPECT_FALSE(s.is_valid());
    s.show_page(0);
    s.open_game(id);
    EXPECT_TRUE(s.games_page().empty());
    EXPECT_EQ(s.open_game(), nullptr);
    EXPECT_EQ(sha256sum(file_), before);
}

TEST_F(PackSessionLibrary, AnUnknownGameLeavesTheListWithANote) {
    LibraryPackSession s("pack-7", file_, 1);
    // Failing to read one game sets a note but leaves the session open, so another game can still
    // be read from the same file.
    s.open_game(PackGameId{1, 2, 3});
    EXPECT_EQ(s.open_game(), nullptr);
    EXPECT_EQ(s.status_text(), "Không đọc được ván cờ này.");
    EXPECT_EQ(s.state(), kPackOpen);
    s.open_game(s.games_page()[0].game_id);
    EXPECT_FALSE(s.status_text()) << "a game read clears the note";
}

TEST(PackSession, AFileThatIsNoLibraryFailsWithAText) {
    PackTempDir dir;
    const fs::path garbage = dir.path() / "x.tsb";
    // The temporary stream is destroyed at the end of this statement, so the text is on disk
    // before a session reads it.
    std::ofstream(garbage) << "not a library";
    for (const fs::path& p : {dir.path() / "missing.tsb", garbage}) {
        LibraryPackSession s("x", p, 1);
        EXPECT_EQ(s.state(), kPackFailed) << p;
        EXPECT_EQ(s.status_text(), "Không đọc được tuyển tập này.");
        EXPECT_TRUE(s.games_page().empty());
        EXPECT_FALSE(s.summary());
        s.show_page(0);
        s.open_game(PackGameId{});
        EXPECT_EQ(s.open_game(), nullptr);
    }
}

TEST(PackSession, APackIdNamesOneFileInItsFolder) {
    const fs::path folder = "/data/packs";
    struct Case {
        std::string id;
        bool ok;
    };
    // An id is 1 to 128 characters; the accepted ones use letters, digits, hyphen and underscore.
    // The row with a zero byte gives its length, 3, because the plain literal would end at "a" and
    // be a good id.
    for (const Case& c :
         {Case{"pack-7", true}, Case{"A_b-9", true}, Case{"", false}, Case{"..", false}, Case{"../x", false},
          Case{"a/b", false}, Case{".hidden", false}, Case{"a b", false}, Case{std::string("a\0b", 3), false},
          Case{std::string(128, 'a'), true}, Case{std::string(129, 'a'), false}}) {
        const auto p = pack_library_path(folder, c.id);
        EXPECT_EQ(p.has_value(), c.ok) << c.id;
        if (p) {
            EXPECT_EQ(p->parent_path(), folder);
        }
    }
}

TEST(PackSession, NodesOfARecordFollowSiblingOrder) {
    record::RecordNode root;
    root.id = record::node_id_from_number(0);
    auto child = [](std::uint64_t n, std::string mv, std::string comment = {}) {
        record::RecordNode c;
        c.id = record::node_id_from_number(n);
        c.move_uci = std::move(mv);
        if (!comment.empty()) c.comment_external = comment;
        return c;
    };
    record::RecordNode a = child(1, "h2e2", "Pháo đầu");
    a.children.push_back(child(3, "h9g7"));
    root.children.push_back(std::move(a));
    record::RecordNode b = child(40, "b2e2");
    // With no external comment on the node, comment_mine becomes the text of the PackNode.
    b.comment_mine = "của tôi";
    root.children.push_back(std::move(b));
    // The expected order is the root, its first child, that child's own child, then the second
    // child. Parents are given as node ids, not positions, which the gap from 3 to 40 makes
    // visible.
    const auto nodes = pack_nodes_of_record(root);
    ASSERT_EQ(nodes.size(), 4u);
    EXPECT_EQ(nodes[0], (PackNode{"", "", 0, std::nullopt}));
    EXPECT_EQ(nodes[1], (PackNode{"h2e2", "Pháo đầu", 1, 0}));
    EXPECT_EQ(nodes[2], (PackNode{"h9g7", "", 3, 1}));
    EXPECT_EQ(nodes[3], (PackNode{"b2e2", "của tôi", 40, 0}));
}

}  // namespace
}  // namespace velqa::app
