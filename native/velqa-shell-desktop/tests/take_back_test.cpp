/*
 * Runs take_back on short recorded games, with a counting fake for the board replay and a real
 * file writer pointed at a scratch folder. Each case plays moves into a session, calls take_back
 * and compares the record, the current node, the save state and session.json with the state before
 * the call. The result is a variant: a rebuilt board, NothingToTakeBack or an error text. The
 * writer works in the background, so the tests wait until it is idle before they look at the file
 * or let the scratch folder go.
 */
#include "velqa-shell-desktop/play/take_back.hpp"

#include <gtest/gtest.h>

#include "scratch_dir.hpp"
#include "velqa-base/atomic_file.hpp"
#include "velqa-core/rules.hpp"

namespace velqa::shell {
namespace {

namespace fs = std::filesystem;
using record::Session;
using testing::ScratchDir;

// A move that session_play_move refuses fails the test but does not stop the loop, so the session
// returned can be shorter than the list asked for.
Session game(bool vs_ai, const std::vector<const char*>& moves) {
    record::SessionSettings settings;
    settings.vs_ai = vs_ai;
    settings.human_red = true;
    settings.level = 5;
    settings.sound = true;
    Session s = record::new_session(settings, 0);
    for (const char* m : moves) EXPECT_TRUE(record::session_play_move(s, m, std::nullopt));
    return s;
}

// Stands in for the replay of the play screen: counts calls and remembers where it replayed to.
struct FakeReplay {
    std::size_t calls = 0;
    std::size_t plies_seen = 0;
    bool fail = false;
    // The function handed out captures this, so the FakeReplay has to outlive the take_back call
    // that uses it. The board it returns is the starting position whatever the session holds, so
    // tests check plies_seen and not the pieces.
    SessionReplay fn() {
        return [this](const Session& s) -> std::expected<world::BoardWorld, std::string> {
            ++calls;
            // Counted before the failure is returned, so a failing replay still tells which
            // position it was asked for.
            plies_seen = record::node_path_uci_moves(s.record, s.current).size();
            if (fail) return std::unexpected(std::string("Không dựng lại được bàn cờ"));
            return world::board_world_new(core::initial_position_pieces(), core::Side::Red, s.settings.vs_ai);
        };
    }
};

TEST(TakeBack, PliesTakenBack) {
    struct Case {
        const char* name;
        bool vs_ai;
        bool against_engine;
        std::vector<const char*> moves;
        std::optional<std::size_t> plies_left;  // nullopt: nothing to take back
    };
    // Two plies go when the session is an engine game and the caller also says so: 3 moves leave 1
    // and 2 leave 0, while a single move is too few and gives nothing. If one of the two flags is
    // false, one ply goes, so 2 moves leave 1.
    const std::vector<Case> cases = {
        {"one move against the engine", true, true, {"h2e2"}, std::nullopt},
        {"two against the engine", true, true, {"h2e2", "h9g7"}, 0},
        {"three against the engine", true, true, {"h2e2", "h9g7", "h0g2"}, 1},
        {"engine game, caller says not against it", true, false, {"h2e2", "h9g7"}, 1},
        {"two players", false, true, {"h2e2", "h9g7"}, 1},
        {"two players, one move", false, false, {"h2e2"}, 0},
        {"at the root", false, false, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        base::FsWriter writer;
        Session s = game(c.vs_ai, c.moves);
        const Session before = session_saved_copy(s);
        SessionSaveState save;
        // A non-zero mark: a take-back that goes through sets flag to 0, and one with nothing to
        // do has to leave the 7.
        save.flag = 7;
        FakeReplay replay;
        TakeBackResult r = take_back(s, save, c.against_engine, replay.fn(), dir.path(), writer);
        writer.wait_idle();
        if (!c.plies_left) {
            EXPECT_TRUE(std::holds_alternative<NothingToTakeBack>(r));
            EXPECT_EQ(replay.calls, 0u);
            EXPECT_EQ(s.record, before.record);
            EXPECT_EQ(save.flag, 7);
            EXPECT_FALSE(fs::exists(dir.path() / "session.json"));
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<world::BoardWorld>(r));
        // The replay was handed the session already moved back, not the position before the
        // take-back.
        EXPECT_EQ(replay.plies_seen, *c.plies_left);
        EXPECT_EQ(record::node_path_uci_moves(s.record, s.current).size(), *c.plies_left);
        // The count includes the root, hence the + 1: two moves with one left give 2 nodes. If
        // take_back moved just the current node, there would still be 3.
        EXPECT_EQ(record::count_subtree_nodes(s.record.root), *c.plies_left + 1);  // the moves taken back are gone
        EXPECT_EQ(save.flag, 0);
        ASSERT_TRUE(save.saved);
        EXPECT_EQ(save.saved->current, s.current);
        EXPECT_EQ(testing::read_text(dir.path() / "session.json"), record::write_session_json(s));
    }
}

TEST(TakeBack, IsNotAVariation) {
    ScratchDir dir;
    base::FsWriter writer;
    SessionSaveState save;
    FakeReplay replay;
    Session s = game(true, {"h2e2", "h9g7"});
    ASSERT_TRUE(std::holds_alternative<world::BoardWorld>(take_back(s, save, true, replay.fn(), dir.path(), writer)));
    ASSERT_TRUE(record::session_play_move(s, "b2e2", std::nullopt));
    EXPECT_EQ(s.record.root.children.size(), 1u);  // no "Biến" of the abandoned moves
    EXPECT_EQ(s.record.root.children.front().move_uci, "b2e2");

    // Moves that go on past the current node (the person stepped back to it) stay.
    Session stepped = game(false, {"h2e2", "h9g7", "h0g2"});
    // Steps back to h9g7, the second move, so h0g2 still hangs below the current node.
    stepped.current = stepped.record.root.children.front().children.front().id;
    ASSERT_TRUE(
        std::holds_alternative<world::BoardWorld>(take_back(stepped, save, false, replay.fn(), dir.path(), writer)));
    // The root and three moves: the take-back goes through, yet h9g7 is kept because it has a move
    // after it.
    EXPECT_EQ(record::count_subtree_nodes(stepped.record.root), 4u);
    writer.wait_idle();
}

TEST(TakeBack, CountsInTheRecordMetadata) {
    const std::vector<std::pair<const char*, std::optional<base::Json>>> cases = {
        {"missing", std::nullopt},       {"a text", base::Json("3")},
        {"a fraction", base::Json(2.5)}, {"negative", base::Json(std::int64_t{-4})},
        {"null", base::Json(nullptr)},
    };
    // A starting value that is absent or not a usable count is treated as 0, so the first
    // take-back writes 1, then 2 and 3. Three moves in a two-player game give exactly the three
    // take-backs the loop needs.
    for (const auto& [name, start] : cases) {
        SCOPED_TRACE(name);
        ScratchDir dir;
        base::FsWriter writer;
        Session s = game(false, {"h2e2", "h9g7", "h0g2"});
        if (start) s.record.meta.extra["learn.takebacks"] = *start;
        SessionSaveState save;
        FakeReplay replay;
        for (std::uint64_t want = 1; want <= 3; ++want) {
            ASSERT_TRUE(
                std::holds_alternative<world::BoardWorld>(take_back(s, save, false, replay.fn(), dir.path(), writer)));
            EXPECT_EQ(s.record.meta.extra.at("learn.takebacks"), base::Json(want));
        }
        writer.wait_idle();
    }
}

TEST(TakeBack, FailedReplayChangesNothing) {
    ScratchDir dir;
    base::FsWriter writer;
    Session s = game(true, {"h2e2", "h9g7"});
    // Gives the record a count to keep, since a take-back that goes through raises it.
    s.record.meta.extra["learn.takebacks"] = base::Json(std::uint64_t{4});
    const Session before = session_saved_copy(s);
    SessionSaveState save;
    save.flag = 2;
    FakeReplay replay;
    replay.fail = true;
    TakeBackResult r = take_back(s, save, true, replay.fn(), dir.path(), writer);
    writer.wait_idle();
    ASSERT_TRUE(std::holds_alternative<std::string>(r));
    EXPECT_EQ(std::get<std::string>(r), "Không dựng lại được bàn cờ");
    EXPECT_EQ(replay.plies_seen, 0u);  // it was asked for the position two plies back
    EXPECT_EQ(s.record, before.record);
    EXPECT_EQ(s.current, before.current);
    EXPECT_EQ(save.flag, 2);
    EXPECT_FALSE(save.saved);
    EXPECT_FALSE(fs::exists(dir.path() / "session.json"));
}

}  // namespace
}  // namespace velqa::shell
