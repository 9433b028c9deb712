/*
 * Drives board worlds through moves, commands and frames, then checks the state they leave:
 * result, history, events, sound cues, lifts, physics and clocks. Scripted games go through
 * play_move, one whole move at a time, while the timing tests apply a command and call
 * board_world_update themselves. Events and cues pile up in the world, so several tests first
 * clear what the setup or the command pushed. The threat table and the clink guard call their
 * functions directly, without a world.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "velqa-world/piece_scene.hpp"
#include "world_play.hpp"

namespace velqa::world {
namespace {

using test::by_id;
using test::kFrame;
using test::pc;
using test::play_move;

constexpr core::Side kRed = core::Side::Red;
constexpr core::Side kBlack = core::Side::Black;
constexpr core::PieceKind G = core::PieceKind::General;
constexpr core::PieceKind Rk = core::PieceKind::Rook;
constexpr core::PieceKind H = core::PieceKind::Horse;
constexpr core::PieceKind S = core::PieceKind::Soldier;

struct Step {
    int id, file, rank;
};

// Four-ply cycles repeated `times` times.
std::vector<Step> cycle(std::vector<Step> four, int times) {
    std::vector<Step> out;
    // Two repeats of a four-ply cycle give 8 plies. If the cycle ends on the position it began
    // with, that position stands after 0, 4 and 8 plies, which makes three times.
    for (int i = 0; i < times; ++i) out.insert(out.end(), four.begin(), four.end());
    return out;
}

// Red's rook walks file 8 over ranks 8, 7, 6, 5, 9 (5 squares); Black's rook walks
// 7 squares on files 0-1: positions recur after 70 plies, never a third time in 120.
std::vector<Step> quiet_walk(int plies) {
    // Each list ends on the rook's starting square, so a lap closes and entry 0 is a move away
    // from it. Laps of 5 and 7 meet again after 35 moves a side, or 70 plies; a third meeting
    // would need 140, beyond the 120 played.
    const int red[][2] = {{8, 8}, {8, 7}, {8, 6}, {8, 5}, {8, 9}};
    const int black[][2] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 4}, {1, 0}, {0, 0}};
    std::vector<Step> out;
    for (int p = 0; p < plies; ++p) {
        const int k = p / 2;
        if (p % 2 == 0) {
            out.push_back({17, red[k % 5][0], red[k % 5][1]});
        } else {
            out.push_back({1, black[k % 7][0], black[k % 7][1]});
        }
    }
    return out;
}

struct Game {
    const char* name;
    std::vector<core::Piece> pieces;
    core::Side to_move;
    std::vector<Step> moves;
    BoardResult result;
};

std::vector<Game> scripted_games() {
    const std::vector<core::Piece> check_board = {pc(kBlack, G, 0, 4, 0), pc(kRed, G, 16, 3, 9), pc(kRed, Rk, 17, 0, 5),
                                                  pc(kRed, S, 18, 4, 3)};
    std::vector<core::Piece> check_board_late = check_board;
    // Index 2 is Red's rook. From rank 1 the start is the position that the escape to (4, 0)
    // restores, so it stands at plies 0, 4 and 8. From rank 5 the start does not return, and the
    // first position seen three times is the check of ply 1, again at plies 5 and 9.
    check_board_late[2].rank = 1;
    const std::vector<Step> checks = {{17, 0, 0}, {0, 4, 1}, {17, 0, 1}, {0, 4, 0}};
    // The last check comes from a new square, so only the escape's repetition can decide.
    std::vector<Step> late = cycle(checks, 2);
    late.push_back({17, 4, 1});
    std::vector<Step> early = cycle(checks, 2);
    early.push_back({17, 0, 0});
    // The rook starts on rank 4, so the start does not recur. It follows the horse between ranks 3
    // and 5, and the position after ply 1 returns at plies 5 and 9, the latter through the move
    // added below.
    std::vector<Step> chase = cycle({{17, 8, 3}, {1, 1, 5}, {17, 8, 5}, {1, 0, 3}}, 2);
    chase.push_back({17, 8, 3});
    return {
        // The rook takes a soldier, then mates along rank 0 while the other rook holds rank 1.
        {"mate after a capture",
         {pc(kBlack, G, 0, 4, 0), pc(kBlack, S, 1, 0, 3), pc(kRed, G, 16, 3, 9), pc(kRed, Rk, 17, 8, 1),
          pc(kRed, Rk, 18, 0, 5)},
         kRed,
         {{18, 0, 3}, {0, 5, 0}, {18, 0, 0}},
         BoardResult::RedWins},
        // Black is not in check but every move of its general is refused: Red wins.
        {"stalemate",
         {pc(kBlack, G, 0, 3, 0), pc(kRed, G, 16, 4, 9), pc(kRed, Rk, 17, 0, 5)},
         kRed,
         {{17, 0, 1}},
         BoardResult::RedWins},
        // Red checks on every move; the third occurrence comes on Red's check: the checker loses.
        {"perpetual check, third time on the check", check_board, kRed, early, BoardResult::BlackWins},
        // The third occurrence comes on Black's escape: Red is allowed one more move, checks again, loses.
        {"perpetual check, third time on the escape", check_board_late, kRed, late, BoardResult::BlackWins},
        // Red's rook keeps attacking the undefended horse: the chaser loses.
        {"perpetual chase",
         {pc(kBlack, G, 0, 4, 0), pc(kBlack, H, 1, 0, 3), pc(kRed, G, 16, 3, 9), pc(kRed, Rk, 17, 8, 4)},
         kRed,
         chase,
         BoardResult::BlackWins},
        // Both rooks shuffle without threats: a draw when the start position comes a third time.
        {"draw by repetition",
         {pc(kBlack, G, 0, 4, 0), pc(kBlack, Rk, 1, 0, 0), pc(kRed, G, 16, 3, 9), pc(kRed, Rk, 17, 8, 9)},
         kRed,
         cycle({{17, 8, 8}, {1, 0, 1}, {17, 8, 9}, {1, 0, 0}}, 2),
         BoardResult::RepetitionDraw},
        {"120 quiet plies",
         {pc(kBlack, G, 0, 4, 0), pc(kBlack, Rk, 1, 0, 0), pc(kRed, G, 16, 3, 9), pc(kRed, Rk, 17, 8, 9)},
         kRed,
         quiet_walk(120),
         BoardResult::QuietDraw},
    };
}

TEST(WorldUpdateGames, ScriptedGamesEndWithTheRightResult) {
    for (const Game& g : scripted_games()) {
        SCOPED_TRACE(g.name);
        BoardWorld w = board_world_new(g.pieces, g.to_move, false);
        board_world_set_shard_specs(w, test::asset_shard_specs());
        for (std::size_t i = 0; i < g.moves.size(); ++i) {
            // Checked before each move, so a result that comes early fails here and the expected
            // one has to come from the last move.
            ASSERT_EQ(w.result, BoardResult::Ongoing) << "the game ended early, before move " << i;
            const Step& s = g.moves[i];
            ASSERT_TRUE(play_move(w, s.id, s.file, s.rank)) << "move " << i << " was refused";
            w.events.clear();  // the shell takes them out every frame
        }
        EXPECT_EQ(w.result, g.result);
        EXPECT_EQ(w.plies, g.moves.size());
        // The start position is recorded too when the world is made, so 120 plies leave 121
        // entries.
        EXPECT_EQ(w.history.size(), g.moves.size() + 1);
        // The end is announced once, on the final frame, and the banner starts.
        ASSERT_TRUE(w.result_cine);
        const std::uint8_t banner = g.result == BoardResult::RedWins ? 0 : g.result == BoardResult::BlackWins ? 1 : 2;
        EXPECT_EQ(w.result_cine->outcome, banner == 2 ? 2 : (banner ^ 0));
        // The world refuses further moves and selections.
        const core::Piece& any = w.pieces.back();
        board_world_apply(w, WorldCommand::select(any.id));
        EXPECT_FALSE(w.selected);
    }
}

TEST(WorldUpdateGames, EndEventCarriesTheResult) {
    // Stalemate, counted move by move: the kind 3 event is pushed on the completing frame.
    BoardWorld w = board_world_new({pc(kBlack, G, 0, 3, 0), pc(kRed, G, 16, 4, 9), pc(kRed, Rk, 17, 0, 5)}, kRed, true);
    // Set before the move: in an engine game with the human playing Black, a win for Red is the
    // human's defeat, and the banner text is worded from that side.
    w.human_side = core::Side::Black;
    ASSERT_TRUE(play_move(w, 17, 0, 1));
    const auto it = std::find_if(w.events.begin(), w.events.end(),
                                 [](const WorldEvent& e) { return e.kind == WorldEventKind::GameEnd; });
    ASSERT_NE(it, w.events.end());
    EXPECT_EQ(it->result, BoardResult::RedWins);
    ASSERT_TRUE(w.result_cine);
    EXPECT_EQ(w.result_cine->text, "THẤT BẠI");
    // Squares are written as a file letter and 9 minus the rank: file 0, rank 5 to rank 1, becomes
    // a4a8.
    EXPECT_EQ(w.moves_played, (std::vector<std::string>{"a4a8"}));
}

TEST(WorldUpdateGames, ReplayWorldStoresTheResultSilently) {
    BoardWorld w = board_world_new({pc(kBlack, G, 0, 3, 0), pc(kRed, G, 16, 4, 9), pc(kRed, Rk, 17, 0, 5)}, kRed,
                                   false);
    // Replay must be on before the move is played, since the result is settled as the move
    // completes. It holds back the event and the banner, not the result itself.
    w.replay = true;
    ASSERT_TRUE(play_move(w, 17, 0, 1));
    EXPECT_EQ(w.result, BoardResult::RedWins);
    EXPECT_TRUE(std::none_of(w.events.begin(), w.events.end(),
                             [](const WorldEvent& e) { return e.kind == WorldEventKind::GameEnd; }));
    EXPECT_FALSE(w.result_cine);
}

TEST(WorldUpdateGames, QuietPliesResetBySoldierMoveOrCapture) {
    BoardWorld w = board_world_new(core::initial_position_pieces(), kRed, false);
    // Plies of both sides share one counter: quiet moves raise it by 1, and a soldier's step or a
    // capture sets it back to 0 rather than leaving it as it was.
    ASSERT_TRUE(play_move(w, 25, 1, 4));  // cannon: quiet
    EXPECT_EQ(w.quiet_plies, 1u);
    ASSERT_TRUE(play_move(w, 11, 0, 4));  // black soldier a6-a5
    EXPECT_EQ(w.quiet_plies, 0u);
    ASSERT_TRUE(play_move(w, 16, 0, 8));  // rook a0-a1
    EXPECT_EQ(w.quiet_plies, 1u);
    ASSERT_TRUE(play_move(w, 10, 4, 2));  // black cannon to the centre
    EXPECT_EQ(w.quiet_plies, 2u);
    // Between (1, 4) and (1, 0) the only piece is Black's other cannon on (1, 2), the screen.
    // Black moved the cannon of file 7 above; moving this one would have made the capture illegal.
    ASSERT_TRUE(play_move(w, 25, 1, 0));  // cannon takes the horse over the screen
    EXPECT_EQ(w.quiet_plies, 0u);
    EXPECT_EQ(w.pieces.size(), 31u);
    EXPECT_EQ(w.moves_played, (std::vector<std::string>{"b2b5", "a6a5", "a0a1", "h7e7", "b5b9"}));
    ASSERT_TRUE(w.last_move);
    EXPECT_EQ(*w.last_move, (LastMove{1, 4, 1, 0}));
}

TEST(WorldUpdate, RealThreatTable) {
    struct Row {
        const char* name;
        std::vector<core::Piece> pieces;
        int attacker, target;
        bool threat;
    };
    const std::vector<core::Piece> gens = {pc(kBlack, G, 0, 4, 0), pc(kRed, G, 16, 3, 9)};
    auto with = [&](std::vector<core::Piece> extra) {
        std::vector<core::Piece> p = gens;
        p.insert(p.end(), extra.begin(), extra.end());
        return p;
    };
    // Read together, the rows say that an undefended horse is threatened, while a defended target
    // counts only if it is worth more than the attacker. So the horse threatens a rook with a
    // second rook behind it on file 1, but the rook does not threaten a horse with a rook behind
    // it on file 0.
    const Row rows[] = {
        {"rook on an undefended horse", with({pc(kRed, Rk, 17, 8, 3), pc(kBlack, H, 1, 0, 3)}), 17, 1, true},
        {"rook on a horse defended by a rook",
         with({pc(kRed, Rk, 17, 8, 3), pc(kBlack, H, 1, 0, 3), pc(kBlack, Rk, 2, 0, 0)}), 17, 1, false},
        {"horse on a defended rook: worth more",
         with({pc(kRed, H, 17, 2, 4), pc(kBlack, Rk, 1, 1, 2), pc(kBlack, Rk, 2, 1, 0)}), 17, 1, true},
        {"rook on a rook that strikes back", with({pc(kRed, Rk, 17, 8, 3), pc(kBlack, Rk, 1, 0, 3)}), 17, 1, false},
        {"never against the general", with({pc(kRed, Rk, 17, 4, 5)}), 17, 0, false},
        {"same side", with({pc(kRed, Rk, 17, 8, 3), pc(kRed, H, 18, 0, 3)}), 17, 18, false},
        {"target out of reach", with({pc(kRed, Rk, 17, 8, 4), pc(kBlack, H, 1, 0, 3)}), 17, 1, false},
        {"soldier target is worth 0", with({pc(kRed, Rk, 17, 8, 5), pc(kBlack, S, 1, 0, 5), pc(kBlack, Rk, 2, 0, 0)}),
         17, 1, false},
    };
    for (const Row& r : rows) {
        const core::Piece* a = nullptr;
        const core::Piece* t = nullptr;
        for (const core::Piece& p : r.pieces) {
            if (p.id == r.attacker) a = &p;
            if (p.id == r.target) t = &p;
        }
        ASSERT_TRUE(a && t) << r.name;
        EXPECT_EQ(is_real_threat(r.pieces, *a, *t), r.threat) << r.name;
    }
}

TEST(WorldUpdate, ChaseFlagOnlyForANewThreat) {
    BoardWorld w = board_world_new(
        {pc(kBlack, G, 0, 4, 0), pc(kBlack, H, 1, 0, 3), pc(kRed, G, 16, 3, 9), pc(kRed, Rk, 17, 8, 4)}, kRed, false);
    // Rank 3 lines the rook up with the horse on (0, 3) with nothing between them; from rank 4
    // there was no threat, so this one is new.
    ASSERT_TRUE(play_move(w, 17, 8, 3));
    EXPECT_TRUE(w.history.back().chase);
    EXPECT_FALSE(w.history.back().in_check);
    ASSERT_TRUE(play_move(w, 0, 4, 1));  // black general steps: the horse stays attacked
    EXPECT_FALSE(w.history.back().chase);
    ASSERT_TRUE(play_move(w, 16, 3, 8));  // the threat exists already: no new chase
    EXPECT_FALSE(w.history.back().chase);
}

TEST(WorldUpdate, CheckAlertRaisesAndLowersTheGeneral) {
    BoardWorld w = board_world_new(
        {pc(kBlack, G, 0, 4, 0), pc(kRed, G, 16, 3, 9), pc(kRed, Rk, 17, 0, 5), pc(kRed, S, 18, 4, 3)}, kRed, false);
    ASSERT_TRUE(play_move(w, 17, 0, 0));
    // The 0 is the id of the black general, the same id its lift carries after the next update.
    EXPECT_EQ(w.check_lift, 0);
    ASSERT_TRUE(w.check_flash);
    EXPECT_EQ(w.sound_cues.back().layers.at(0).sample, 5u);
    EXPECT_TRUE(w.history.back().in_check);
    board_world_update(w, kFrame);
    ASSERT_EQ(w.lifts.size(), 1u);
    EXPECT_EQ(w.lifts[0].id, 0);
    EXPECT_GT(w.lifts[0].lift, 0.0f);

    ASSERT_TRUE(play_move(w, 0, 4, 1));  // the general itself moves out of check
    EXPECT_FALSE(w.check_lift);
    EXPECT_FALSE(w.check_flash);
}

TEST(WorldUpdate, SelectedGeneralInCheckHasOneLiftWithTheFlourish) {
    BoardWorld w = board_world_new(
        {pc(kBlack, G, 0, 4, 0), pc(kRed, G, 16, 3, 9), pc(kRed, Rk, 17, 0, 5), pc(kRed, S, 18, 4, 3)}, kRed, false);
    ASSERT_TRUE(play_move(w, 17, 0, 0));
    board_world_apply(w, WorldCommand::select(0));
    ASSERT_EQ(w.selected, 0);
    // Copied after the selection, then deselected, so the two worlds differ in that alone. The
    // copy keeps its lift because the general is still in check.
    BoardWorld plain = w;
    plain.selected.reset();
    // Past 1.5 s raised, the selected piece adds the flourish; the general in check alone does not.
    for (int i = 0; i < 110; ++i) {
        board_world_update(w, kFrame);
        board_world_update(plain, kFrame);
    }
    ASSERT_EQ(w.lifts.size(), 1u);
    ASSERT_EQ(plain.lifts.size(), 1u);
    EXPECT_NEAR(w.lifts[0].age, plain.lifts[0].age, 1e-5f);
    EXPECT_GT(w.lifts[0].lift, plain.lifts[0].lift + 0.01f);
    EXPECT_GT(w.lifts[0].tilt, plain.lifts[0].tilt + 10.0f);
}

TEST(WorldUpdate, DeselectedLiftShrinksAndIsRemoved) {
    BoardWorld w = board_world_new(core::initial_position_pieces(), kRed, false);
    board_world_apply(w, WorldCommand::select(25));
    for (int i = 0; i < 30; ++i) board_world_update(w, kFrame);
    // Selecting the selected piece again drops the selection, which starts the shrinking.
    board_world_apply(w, WorldCommand::select(25));
    const float before = w.lifts.at(0).lift;
    board_world_update(w, kFrame);
    // The decay follows time, not the number of frames: after 0.1 s a lift is exp(-1.6), about
    // 0.2, of what it was.
    EXPECT_NEAR(w.lifts.at(0).lift, before * std::exp(-16.0f * kFrame), 1e-7f);
    EXPECT_EQ(w.lifts.at(0).age, 0.0f);
    // Exponential decay nears zero without a definite end, so the entry has to be dropped at some
    // small lift; 120 frames bound the wait.
    for (int i = 0; i < 120 && !w.lifts.empty(); ++i) board_world_update(w, kFrame);
    EXPECT_TRUE(w.lifts.empty());
}

TEST(WorldUpdate, LongFrameCompletesACaptureInOneUpdate) {
    BoardWorld w = board_world_new(core::initial_position_pieces(), kRed, false);
    board_world_set_shard_specs(w, test::asset_shard_specs());
    ASSERT_FALSE(w.physics.shard_specs.empty());
    // core::Move is given as file, rank, id, while play_move takes the id first. The cannon on (1,
    // 7) takes the horse on (1, 0) over the cannon on (1, 2).
    board_world_apply(w, WorldCommand::move(core::Move{1, 0, 25}));
    w.events.clear();
    w.sound_cues.clear();
    // Two seconds outlast the motion, so impact, capture and completion all fall inside a single
    // call and none may be skipped.
    board_world_update(w, 2.0f);
    EXPECT_FALSE(w.motion);
    EXPECT_EQ(w.pieces.size(), 31u);
    EXPECT_EQ(w.physics.fracture_serial, 1u);
    EXPECT_FALSE(w.physics.shards.empty());
    EXPECT_TRUE(w.puffs.empty()) << "the capture's dust lived less than the frame";
    // The capture's effects at the impact, none of a plain landing at completion.
    std::vector<WorldEventKind> kinds;
    for (const WorldEvent& e : w.events) kinds.push_back(e.kind);
    EXPECT_EQ(kinds, (std::vector<WorldEventKind>{WorldEventKind::Fracture}));
    ASSERT_FALSE(w.sound_cues.empty());
    EXPECT_EQ(w.sound_cues[0], clink_sound_recipe());
    ASSERT_TRUE(w.impact_flash);
    EXPECT_FLOAT_EQ(w.impact_flash->x, square_x(1));
    EXPECT_FLOAT_EQ(w.impact_flash->z, square_z(0));
    // Resting obstacles again for every piece.
    EXPECT_EQ(w.physics.resting_bodies.size(), 31u);
}

TEST(WorldUpdate, PlainMoveLandsAtCompletion) {
    BoardWorld w = board_world_new(core::initial_position_pieces(), kRed, false);
    board_world_apply(w, WorldCommand::move(core::Move{1, 4, 25}));
    w.events.clear();
    w.sound_cues.clear();
    const float end = w.motion->end_time;
    int frames = 0;
    while (w.motion) {
        board_world_update(w, kFrame);
        ++frames;
    }
    // A partly used last frame counts as a whole one: 10.3 frames need 11. The 1e-4 absorbs float
    // error, so a quotient of 10.00001 gives 10 and not 11.
    EXPECT_EQ(frames, static_cast<int>(std::ceil(end / kFrame - 1e-4f)));
    ASSERT_EQ(w.events.size(), 1u);
    EXPECT_EQ(w.events[0].kind, WorldEventKind::Landing);
    EXPECT_FLOAT_EQ(w.events[0].x, square_x(1));
    EXPECT_FLOAT_EQ(w.events[0].z, square_z(4));
    ASSERT_EQ(w.sound_cues.size(), 1u);
    EXPECT_EQ(w.sound_cues[0], impact_sound_recipe());
    // The landing sets the shake to 0.0007 and the same frame already decays it once.
    EXPECT_NEAR(w.shake, 0.0007f * std::exp(-16.0f * kFrame), 1e-9f);
}

TEST(WorldUpdate, PauseFreezesRulesSideButNotPhysics) {
    BoardWorld w = board_world_new(core::initial_position_pieces(), kRed, false);
    board_world_set_shard_specs(w, test::asset_shard_specs());
    board_world_apply(w, WorldCommand::move(core::Move{1, 0, 25}));
    while (w.motion && !w.motion->fired) board_world_update(w, kFrame);
    // The impact comes before the motion ends; the pause has to fall between the two, with shards
    // alive and the piece still moving, to test both sides.
    ASSERT_TRUE(w.motion);
    ASSERT_FALSE(w.physics.shards.empty());
    board_world_apply(w, WorldCommand::pause());
    const float elapsed = w.motion->elapsed, clock = w.world_clock, shard_age = w.physics.shards[0].age;
    const float dust_age = w.puffs.at(0).age, shake = w.shake;
    const Vec3f shard_at = w.physics.world.pose(w.physics.shards[0].body).translation;
    for (int i = 0; i < 10; ++i) board_world_update(w, kFrame);
    EXPECT_EQ(w.motion->elapsed, elapsed);
    EXPECT_EQ(w.world_clock, clock);
    EXPECT_NEAR(w.physics.shards[0].age, shard_age + 10 * kFrame, 1e-5f);
    EXPECT_FALSE(w.physics.world.pose(w.physics.shards[0].body).translation == shard_at);
    EXPECT_GT(w.puffs.at(0).age, dust_age);
    EXPECT_LT(w.shake, shake);
    board_world_apply(w, WorldCommand::resume());
    board_world_update(w, kFrame);
    // That frame may complete the motion; the 1.0 then stands in for its elapsed time and passes
    // as long as the pause came before 1 s.
    EXPECT_GT(w.motion ? w.motion->elapsed : 1.0f, elapsed);
}

TEST(WorldUpdate, NewGameDropKnocksAndEnds) {
    BoardWorld w = board_world_new(core::initial_position_pieces(), kRed, false);
    board_world_new_game_drop(w);
    // Starting the drop queues a cue of its own; without this clear the cue count below would be
    // one more than the knocks.
    w.sound_cues.clear();
    std::vector<float> knock_times;
    float t = 0.0f;
    while (w.new_game_drop) {
        // A knock shows as a longer event list, and a frame adds one time at most, so the cue
        // count below also shows that no frame queued two knocks.
        const std::size_t before = w.events.size();
        board_world_update(w, kFrame);
        t += kFrame;
        if (w.events.size() > before) knock_times.push_back(t);
        ASSERT_LT(t, 3.0f);
    }
    EXPECT_TRUE(w.drop_done);
    EXPECT_NEAR(t, drop_duration(), kFrame);
    // The first knock is the generals' landing at 0.42 s; knocks are at least 0.06 s apart.
    ASSERT_FALSE(knock_times.empty());
    EXPECT_NEAR(knock_times.front(), 0.42f, kFrame);
    for (std::size_t i = 1; i < knock_times.size(); ++i) EXPECT_GE(knock_times[i] - knock_times[i - 1], 0.06f - 1e-5f);
    for (const WorldEvent& e : w.events) EXPECT_EQ(e.kind, WorldEventKind::Landing);
    EXPECT_EQ(w.sound_cues.size(), knock_times.size());
    // Every piece counted its three impacts; dust only from the first of them.
    for (const core::Piece& p : w.pieces) EXPECT_EQ(w.drop_phase[p.id], 3) << int(p.id);
    EXPECT_LE(w.puffs.size(), 32u * kDustPerPuff);
    for (const DustPuff& d : w.puffs) EXPECT_LE(d.age, kDustLife);
}

TEST(WorldUpdate, ClinkCueGuard) {
    // The time of the previous clink, passed by reference: a cue that is granted moves it forward,
    // a refused one leaves it.
    float last = -1.0f;
    auto first = clink_cue(0.5f, 1.0f, 0.5f, last);
    ASSERT_TRUE(first);
    EXPECT_EQ(last, 1.0f);
    EXPECT_EQ(first->layers.at(0).sample, 3u);
    EXPECT_EQ(first->layers[0].gain, 0.5f);
    ASSERT_EQ(first->partials.size(), 1u);
    EXPECT_FLOAT_EQ(first->partials[0].frequency, 1200.0f);
    EXPECT_FLOAT_EQ(first->partials[0].amplitude, 0.02f);
    EXPECT_EQ(first->partials[0].triangle, 1);
    EXPECT_FLOAT_EQ(first->noise_bands.at(0).amplitude, 0.0125f);
    // 0.04 s after the clink at 1.0, so refused; 1.05 below is 0.05 s after it and passes, because
    // the refusal did not restart the wait.
    EXPECT_FALSE(clink_cue(0.5f, 1.04f, 0.5f, last)) << "within 0.045 s";
    EXPECT_EQ(last, 1.0f);
    EXPECT_TRUE(clink_cue(0.5f, 1.05f, 2.0f, last));
    // The random part is clamped to [0, 1].
    float l2 = -1.0f;
    // The random 7 counts as 1 and gives 1750 Hz, against 1200 Hz for the 0.5 above.
    EXPECT_FLOAT_EQ(clink_cue(1.0f, 0.0f, 7.0f, l2)->partials[0].frequency, 1750.0f);
}

TEST(WorldUpdate, BadFrameTimesAdvanceNoClock) {
    BoardWorld w = board_world_new(core::initial_position_pieces(), kRed, false);
    w.new_game_flash = 0.0f;
    // A NaN added once would stay in a clock for good, and no later frame could undo an infinity,
    // so both must be dropped before they reach a sum.
    for (float dt : {-1.0f, std::nanf(""), INFINITY}) board_world_update(w, dt);
    EXPECT_EQ(w.world_clock, 0.0f);
    ASSERT_TRUE(w.new_game_flash);
    EXPECT_EQ(*w.new_game_flash, 0.0f);
}

}  // namespace
}  // namespace velqa::world
