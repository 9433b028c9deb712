/*
 * Checks how a board world is rebuilt from a recorded game tree and what that tree offers at its
 * current node. A helper plays moves into a fresh session, which leaves the current node on the
 * last move played. The tests then bend the tree by hand, adding siblings, rewriting a move or
 * marking a node invalid, and read back the replay, the plain node view, move legality, choice
 * arrows and piece targets.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "velqa-core/fen.hpp"
#include "velqa-world/session_board.hpp"

namespace velqa::world {
namespace {

record::Session game(std::initializer_list<const char*> moves, bool human_red = true) {
    record::SessionSettings s;
    s.vs_ai = false;
    s.human_red = human_red;
    s.level = 5;
    record::Session session = record::new_session(s, 12345);
    for (const char* m : moves) EXPECT_TRUE(record::session_play_move(session, m, std::nullopt).has_value()) << m;
    return session;
}

// Adds children with the given moves under the current node; the current node stays.
void add_children(record::Session& session, std::initializer_list<const char*> moves) {
    const record::NodeId here = session.current;
    for (const char* m : moves) {
        // Without this reset the second move would be played as an answer to the first, giving a
        // chain instead of siblings.
        session.current = here;
        ASSERT_TRUE(record::session_play_move(session, m, std::nullopt).has_value()) << m;
    }
    session.current = here;
}

record::RecordNode& current_node(record::Session& session) {
    return *record::find_node_by_id_mut(session.record.root, session.current);
}

TEST(SessionBoard, ReplayRebuildsTheCurrentNode) {
    const std::string start = core::write_fen(core::initial_position_pieces(), core::Side::Red);
    struct Case {
        const char* name;
        record::Session session;
        std::uint32_t plies;
        core::Side human;
    };
    Case cases[] = {
        {"root, human red", game({}), 0, core::Side::Red},
        {"root, human black", game({}, false), 0, core::Side::Black},
        {"three moves", game({"h2e2", "h7e7", "b0c2"}), 3, core::Side::Red},
    };
    for (auto& c : cases) {
        auto world = world_from_session_replay(c.session);
        // The message is streamed only when the check fails, so error() is not read while a value
        // is held.
        ASSERT_TRUE(world.has_value()) << c.name << ": " << world.error();
        EXPECT_EQ(world->plies, c.plies) << c.name;
        EXPECT_EQ(world->human_side, c.human) << c.name;
        EXPECT_FALSE(world->motion.has_value()) << c.name;
        if (c.plies == 0) { EXPECT_EQ(core::write_fen(world->pieces, world->side_to_move), start); }
    }
}

TEST(SessionBoard, PausedGameComesBackPausedAndSilent) {
    auto session = game({"h2e2", "h7e7"});
    session.paused = true;
    auto world = world_from_session_replay(session);
    ASSERT_TRUE(world.has_value()) << world.error();
    EXPECT_TRUE(world->paused);
    // Two moves were replayed, yet neither may be heard or reported again when the game is
    // reopened.
    EXPECT_TRUE(world->sound_cues.empty());
    EXPECT_TRUE(world->events.empty());
}

TEST(SessionBoard, ReplayErrors) {
    auto bad_fen = game({});
    bad_fen.record.start_fen = "rnbakabnr/9 w";
    auto e = world_from_session_replay(bad_fen);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), "BadRankCount");

    auto illegal = game({"h2e2"});
    // Written straight into the node, past session_play_move, so the replay itself has to refuse
    // it.
    current_node(illegal).move_uci = "h2h8";  // the cannon on h7 blocks the way
    auto f = world_from_session_replay(illegal);
    ASSERT_FALSE(f.has_value());
    EXPECT_FALSE(f.error().empty());
}

TEST(SessionBoard, RecordNodeSkipsInvalidNodes) {
    auto session = game({"h2e2", "h7e7"});
    current_node(session).ext[std::string(kNodeInvalidKey)] = "bad";
    auto world = world_at_record_node(session);
    ASSERT_TRUE(world.has_value());
    // Only the first move is on the board; no replay bookkeeping, no events.
    EXPECT_EQ(core::write_fen(world->pieces, world->side_to_move),
              "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR b");
    EXPECT_EQ(world->plies, 0u);
    EXPECT_TRUE(world->events.empty());
}

TEST(SessionBoard, MovesAcceptedOnlyWhereTheyAreLegal) {
    // After the two moves e2e6 jumps the red soldier on e3 and takes the black one on e6; at the
    // root e2 is empty.
    const auto after = game({"h2e2", "h7e7"});
    const auto root = game({});
    // The cannon on e2 can go to e6 only once it stands there.
    EXPECT_TRUE(record_node_accepts_move(after, "e2e6"));
    EXPECT_FALSE(record_node_accepts_move(root, "e2e6"));
    EXPECT_TRUE(record_node_accepts_move(root, "h2e2"));
    EXPECT_FALSE(record_node_accepts_move(after, "nonsense"));
}

TEST(SessionBoard, ChildArrows) {
    // A single continuation gets no arrow; they appear once there is a choice.
    auto one = game({});
    add_children(one, {"h2e2"});
    EXPECT_TRUE(record_node_child_arrows(one).empty());

    auto two = game({});
    add_children(two, {"h2e2", "b0c2"});
    const auto arrows = record_node_child_arrows(two);
    ASSERT_EQ(arrows.size(), 2u);
    // Move text counts ranks from red's side and the board from black's, so h2e2 runs from (7, 7)
    // to (4, 7), as 9 - 2 = 7. The sixth value is the child's index.
    EXPECT_EQ(arrows[0], (BoardArrow{2, 7, 7, 4, 7, 0, 28 / 255.0f, 218 / 255.0f, 203 / 255.0f}));
    EXPECT_EQ(arrows[1], (BoardArrow{2, 1, 9, 2, 7, 1, 243 / 255.0f, 182 / 255.0f, 73 / 255.0f}));
}

TEST(SessionBoard, ArrowIndexCountsInvalidChildren) {
    auto s = game({});
    add_children(s, {"a3a4", "c3c4", "e3e4", "g3g4", "i3i4", "b2b1", "h2h1", "b0c2"});
    auto& children = current_node(s).children;
    ASSERT_EQ(children.size(), 8u);
    // h2h1 drops out, but b0c2 keeps index 7: the index counts places in children, not arrows.
    children[6].ext[std::string(kNodeInvalidKey)] = "bad";
    const auto arrows = record_node_child_arrows(s);
    ASSERT_EQ(arrows.size(), 7u);
    EXPECT_EQ(arrows.back().child_index, 7);
    // Hue 168.507764: sector 2, (0, C, X); channels rounded, halves away from zero (0.12 gives 31/255).
    const double h = 168.507764, c = 0.76, x = c * (1 - std::fabs(std::fmod(h / 60, 2.0) - 1));
    // With h / 60 = 2.808, x is 0.76 * 0.808 = 0.614, so green is 0.88 * 255 = 224.4, giving 224,
    // and blue is 187.3, giving 187.
    auto ch = [](double v) { return float(std::round((v + 0.12) * 255) / 255); };
    EXPECT_EQ(arrows.back().r, ch(0));
    EXPECT_EQ(arrows.back().r, 31 / 255.0f);
    EXPECT_EQ(arrows.back().g, ch(c));
    EXPECT_EQ(arrows.back().b, ch(x));

    // An invalid node on the path offers no arrows at all.
    auto deeper = game({"h2e2"});
    add_children(deeper, {"h7e7", "b9c7"});
    // children[0] of the root is the current node here, so two good children are not enough when
    // the node itself is marked.
    record::find_node_by_id_mut(deeper.record.root, deeper.record.root.children[0].id)->ext["validation.errors"] = "x";
    EXPECT_TRUE(record_node_child_arrows(deeper).empty());
}

TEST(SessionBoard, ExerciseTargets) {
    const auto pieces = core::initial_position_pieces();
    // The red horse on b0 (file 1, rank 9) reaches a2 and c2.
    const auto all = selected_piece_targets(pieces, core::Side::Red, {{1, 9}, std::nullopt});
    EXPECT_EQ(all, (std::vector<core::Square>{{2, 7}, {0, 7}}));  // generation order
    EXPECT_EQ(selected_piece_targets(pieces, core::Side::Red, {{1, 9}, core::Square{2, 7}}),
              (std::vector<core::Square>{{2, 7}}));
    // A wanted square outside the horse's reach and a start square with no piece both give an
    // empty list, not an error.
    EXPECT_TRUE(selected_piece_targets(pieces, core::Side::Red, {{1, 9}, core::Square{1, 7}}).empty());
    EXPECT_TRUE(selected_piece_targets(pieces, core::Side::Red, {{4, 5}, std::nullopt}).empty());
}

}  // namespace
}  // namespace velqa::world
