/*
 * Exercises the two board cinematics, the launch intro and the result banner, by building a
 * BoardWorld, starting a cinematic and stepping it with chosen frame times. The launch tests read
 * the planned flights, then compare the cues each step returns, and the sounds and shake left on
 * the world, with the timetable. The result tests check the banner set-up, the kicks and embers,
 * the staged events and the short hold that stops the world's time. Both cinematics live in
 * optionals on the world: the launch one empties itself at its end, while the finished result one
 * stays until it is skipped. Random values are checked by replaying the generator from a saved
 * state or by bounds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "velqa-world/launch_cinematic.hpp"
#include "velqa-world/result_cinematic.hpp"
#include "world_play.hpp"

namespace velqa::world {
namespace {

using test::kFrame;
using test::pc;

// Pairs a cue with its firing time, because the cue itself is checked only for kind and value and
// the cinematic's clock is gone once the intro ends.
struct FiredCue {
    double at;  // launch clock after the step that fired it
    LaunchCue cue;
};

// Runs the intro to its end in steps of dt, collecting the cues.
std::vector<FiredCue> run_launch(BoardWorld& w, float dt) {
    // The iteration cap turns an intro that never ends into a failed expectation instead of a
    // hang. The clock is read before the step because the final step empties w.launch_cine, so
    // reading it afterwards would dereference an empty optional.
    std::vector<FiredCue> fired;
    for (int i = 0; i < 100000 && w.launch_cine; ++i) {
        const double before = w.launch_cine->clock;
        for (const LaunchCue& c : launch_cinematic_step(w, dt)) fired.push_back({before + dt, c});
    }
    return fired;
}

TEST(WorldLaunch, FlightsOfTheStartPosition) {
    BoardWorld w = board_world_new(core::initial_position_pieces(), core::Side::Red, false);
    // Leftovers of an earlier game are planted first: a drop in progress, a result banner and a
    // stopped time scale. Starting the intro has to clear all three, or the new game would begin
    // frozen or under the old banner.
    w.new_game_drop = 0.3f;
    w.result_cine.emplace();
    w.time_scale = 0.0f;
    board_world_start_launch_cinematic(w);
    EXPECT_FALSE(w.new_game_drop);
    EXPECT_FALSE(w.result_cine);
    EXPECT_EQ(w.time_scale, 1.0f);
    ASSERT_TRUE(w.launch_cine);
    const auto& f = w.launch_cine->flights;
    ASSERT_EQ(f.size(), 32u);

    // Soldiers first, outer files first, red before black on a file.
    const int files[] = {0, 0, 8, 8, 2, 2, 6, 6, 4, 4};
    // For k = 2 the file is 8, so land_x is (8 - 4) * 0.06 = 0.24, the side is 0, the landing is
    // at 0.5 + 0.068 = 0.568 and the take-off 0.34 s earlier, at 0.228.
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(f[k].group, 0);
        EXPECT_NEAR(f[k].land_x, (files[k] - 4) * 0.06, 1e-6);
        EXPECT_EQ(f[k].side, k % 2);
        EXPECT_NEAR(f[k].land, 0.5 + 0.034 * k, 1e-12);
        EXPECT_NEAR(f[k].takeoff, f[k].land - 0.34, 1e-12);
        EXPECT_DOUBLE_EQ(f[k].land_y, 0.001);
        // Come down from above, from the side of negative x and z.
        EXPECT_GT(f[k].start_y, 1.0);
        EXPECT_LT(f[k].start_x, f[k].land_x);
        EXPECT_LT(f[k].start_z, f[k].land_z);
    }
    // Group numbers follow the order of flight: 10 soldiers, 4 cannons, two groups of 8 and the 2
    // generals, 32 in all. The flights are stored in that order, so index 10 is the first cannon
    // and 30 and 31 are the generals.
    std::map<int, int> per_group;
    for (const auto& fl : f) ++per_group[fl.group];
    EXPECT_EQ(per_group, (std::map<int, int>{{0, 10}, {1, 4}, {2, 8}, {3, 8}, {4, 2}}));
    EXPECT_NEAR(f[10].land, 1.02, 1e-12);
    EXPECT_NEAR(f[13].land, 1.02 + 3 * 0.045, 1e-12);
    // The generals land together and fly for 0.62 s instead of 0.34 s.
    for (int k : {30, 31}) {
        EXPECT_EQ(f[k].general, 1);
        EXPECT_DOUBLE_EQ(f[k].land, 2.05);
        EXPECT_NEAR(f[k].takeoff, 2.05 - 0.62, 1e-12);
    }
}

TEST(WorldLaunch, CueTableOfTheStartPosition) {
    BoardWorld w = board_world_new(core::initial_position_pieces(), core::Side::Red, false);
    board_world_start_launch_cinematic(w);
    // This must be a copy, since run_launch destroys the cinematic that owns the flights and the
    // beats are compared with them afterwards.
    const std::vector<LaunchFlight> flights = w.launch_cine->flights;
    const float dt = 0.001f;
    const auto fired = run_launch(w, dt);
    EXPECT_FALSE(w.launch_cine);

    std::vector<FiredCue> whooshes, beats, closing;
    // Kind 0 carries a group number and kind 1 a piece id in value; the remaining kinds, 2 to 5,
    // form the closing phrase. Pushing in firing order keeps each list sorted by time.
    for (const auto& c : fired) (c.cue.kind == 0 ? whooshes : c.cue.kind == 1 ? beats : closing).push_back(c);
    // One whoosh per group at its earliest take-off.
    const double takeoffs[] = {0.16, 0.68, 0.88, 1.18, 1.43};
    ASSERT_EQ(whooshes.size(), 5u);
    // The expected times come from the flight plan: 0.5 - 0.34 = 0.16 for the soldiers, 1.02 -
    // 0.34 = 0.68 for the cannons and 2.05 - 0.62 = 1.43 for the generals. A cue fires in the
    // first step that reaches its time, so it can be up to one dt late; the extra half step
    // absorbs rounding.
    for (int g = 0; g < 5; ++g) {
        EXPECT_EQ(whooshes[g].cue.value, g);
        EXPECT_NEAR(whooshes[g].at, takeoffs[g], 1.5 * dt) << g;
    }
    // A beat for each of the 30 landings that are not the generals', in flight order.
    ASSERT_EQ(beats.size(), 30u);
    for (std::size_t k = 0; k < beats.size(); ++k) {
        EXPECT_EQ(beats[k].cue.value, flights[k].id) << k;
        EXPECT_NEAR(beats[k].at, flights[k].land, 1.5 * dt) << k;
    }
    for (int k = 0; k < 10; ++k) EXPECT_NEAR(beats[k].at, 0.5 + 0.034 * k, 1.5 * dt);
    // The closing phrase, the last two after the 0.12 s freeze at 2.2 s.
    ASSERT_EQ(closing.size(), 4u);
    // These are clock times. The last two stand at 2.6 and 3.35 in effective time and come 0.12 s
    // later on the clock because of the freeze.
    const double closing_at[] = {2.05, 2.2, 2.72, 3.47};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(closing[i].cue.kind, 2 + i);
        EXPECT_NEAR(closing[i].at, closing_at[i], 1.5 * dt) << i;
    }
    // Effective time stands still at 2.2 while the clock runs from 2.2 to 2.32, then follows 0.12
    // behind it: 2.5 becomes 2.38.
    EXPECT_NEAR(launch_effective_time(2.25), 2.2, 1e-12);
    EXPECT_NEAR(launch_effective_time(2.32), 2.2, 1e-12);
    EXPECT_NEAR(launch_effective_time(2.5), 2.38, 1e-12);
}

TEST(WorldLaunch, SoundsAndShake) {
    BoardWorld w = board_world_new(core::initial_position_pieces(), core::Side::Red, false);
    board_world_start_launch_cinematic(w);
    const std::uint8_t first_id = w.launch_cine->flights[0].id;
    std::vector<LaunchCue> cues;
    // Stops on the first frame at or past 0.5 s. By then the soldiers' whoosh (0.16) and the first
    // landing (0.5) have fired, but the second landing, at 0.534, has not, hence exactly two cues.
    while (w.launch_cine && w.launch_cine->clock < 0.5) {
        auto c = launch_cinematic_step(w, kFrame);
        cues.insert(cues.end(), c.begin(), c.end());
    }
    ASSERT_EQ(cues.size(), 2u);
    ASSERT_EQ(w.sound_cues.size(), 2u);
    EXPECT_EQ(w.sound_cues[0], sample_sound_recipe(12, 0.55f, 1.0f));
    // The last recipe argument varies with the piece id through a sine hash. Its fractional part
    // lies in [0, 1), so the result lies between 0.85 and 1.2, and the same id gives the same
    // sound on each run.
    const double n = 43758.5453 * std::sin(12.9898 * (1.0 + 3.7 * first_id));
    EXPECT_EQ(w.sound_cues[1], sample_sound_recipe(13, 0.32f, static_cast<float>(0.85 + 0.35 * (n - std::floor(n)))));
    // One soldier's landing shakes the board by at most 0.0015; by 2.2 s the shake has to be at
    // least 0.0199, over thirteen times as much.
    EXPECT_GT(w.shake, 0.0014f);
    EXPECT_LE(w.shake, 0.0015f);
    while (w.launch_cine && w.launch_cine->clock < 2.2) launch_cinematic_step(w, kFrame);
    EXPECT_GE(w.shake, 0.0199f);
}

TEST(WorldLaunch, LongFramesAndEmptyBoard) {
    // With no pieces there are no flights, so neither whooshes nor beats can fire and only the
    // closing phrase remains.
    BoardWorld w = board_world_new({}, core::Side::Red, false);
    board_world_start_launch_cinematic(w);
    // A slow frame moves the intro by its real time, up to a second (a stall is not skipped).
    launch_cinematic_step(w, 0.7f);
    EXPECT_NEAR(w.launch_cine->clock, 0.7, 1e-6) << "a slow renderer's frame slowed the intro";
    launch_cinematic_step(w, 3.0f);
    EXPECT_NEAR(w.launch_cine->clock, 1.7, 1e-6) << "one frame advances at most a second";
    // A NaN frame time has to leave the clock alone; added to it, it would make each later
    // comparison with a cue time false and the intro would never end.
    launch_cinematic_step(w, std::nanf(""));
    EXPECT_NEAR(w.launch_cine->clock, 1.7, 1e-6);
    // The clock stands at 1.7 here, before the first closing cue at 2.05, so all four are still to
    // come.
    const auto fired = run_launch(w, 0.05f);
    std::vector<int> kinds;
    for (const auto& c : fired) kinds.push_back(c.cue.kind);
    EXPECT_EQ(kinds, (std::vector<int>{2, 3, 4, 5}));
    EXPECT_FALSE(w.launch_cine);
}

TEST(WorldLaunch, CloseLandingsShareOneBeat) {
    // Sixteen red soldiers: the last lands 0.01 s before the first cannon.
    std::vector<core::Piece> pieces;
    for (int i = 0; i < 16; ++i) pieces.push_back(pc(core::Side::Red, core::PieceKind::Soldier, i, i % 9, 5 + i / 9));
    pieces.push_back(pc(core::Side::Red, core::PieceKind::Cannon, 20, 4, 8));
    BoardWorld w = board_world_new(pieces, core::Side::Red, false);
    board_world_start_launch_cinematic(w);
    // The last soldier lands at 0.5 + 15 * 0.034 = 1.01 and the cannon at 1.02. Landings 0.034 s
    // apart each get a beat, but one only 0.01 s after the last beat is dropped, so 17 landings
    // give 16 beats and id 20 never appears.
    int beats = 0;
    bool cannon_beat = false;
    for (const auto& c : run_launch(w, kFrame))
        if (c.cue.kind == 1) {
            ++beats;
            cannon_beat |= c.cue.value == 20;
        }
    EXPECT_EQ(beats, 16);
    EXPECT_FALSE(cannon_beat);
}

TEST(WorldLaunch, RunsInTheUpdateWhilePaused) {
    BoardWorld w = board_world_new(core::initial_position_pieces(), core::Side::Red, false);
    board_world_start_launch_cinematic(w);
    w.paused = true;
    int frames = 0;
    while (w.launch_cine && frames < 1000) {
        board_world_update(w, kFrame);
        ++frames;
    }
    EXPECT_FALSE(w.launch_cine);
    // At 60 frames a second 4.92 s is 295.2 frames, so the tolerance of one frame covers both the
    // rounding up and the drift of the float clock. Pausing the world must not stretch this.
    EXPECT_NEAR(frames, 4.92 / kFrame, 1.0);
    // Each cue queues one sound: 5 whooshes, 30 beats and 4 closing cues.
    EXPECT_EQ(w.sound_cues.size(), 5u + 30u + 4u);
}

// GoogleTest builds a new fixture object for each test, so changes a test makes to w do not reach
// the next one.
class WorldResult : public ::testing::Test {
protected:
    BoardWorld w = board_world_new(core::initial_position_pieces(), core::Side::Red, false);
};

TEST_F(WorldResult, BannerTextsAndOutcomeSounds) {
    struct Row {
        bool vs_engine;
        core::Side human;
        BoardResult result;
        const char* text;
        std::uint8_t outcome;
    };
    const Row rows[] = {
        {true, core::Side::Red, BoardResult::RedWins, "CHIẾN THẮNG", 0},
        {true, core::Side::Red, BoardResult::BlackWins, "THẤT BẠI", 1},
        {true, core::Side::Black, BoardResult::BlackWins, "CHIẾN THẮNG", 0},
        {true, core::Side::Black, BoardResult::RedWins, "THẤT BẠI", 1},
        {false, core::Side::Red, BoardResult::RedWins, "ĐỎ CHIẾN THẮNG", 0},
        {false, core::Side::Black, BoardResult::BlackWins, "XANH CHIẾN THẮNG", 0},
        {true, core::Side::Red, BoardResult::RepetitionDraw, "HÒA CỜ", 2},
        {false, core::Side::Black, BoardResult::QuietDraw, "HÒA CỜ", 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        // Works on a copy so that each row starts without a banner and with an empty sound queue;
        // otherwise the count of one cue below would hold for the first row only.
        BoardWorld t = w;
        t.vs_engine = r.vs_engine;
        t.human_side = r.human;
        t.check_lift = 4;
        t.check_flash = 0.2f;
        result_banner(t, r.result);
        ASSERT_TRUE(t.result_cine);
        EXPECT_EQ(t.result_cine->text, r.text);
        // Against the engine the outcome is seen from the human's side, so the same RedWins gives
        // 0 for a red player and 1 for a black one. Without the engine a win by either colour
        // gives 0. Draws give 2 in both modes.
        EXPECT_EQ(t.result_cine->outcome, r.outcome);
        ASSERT_EQ(t.sound_cues.size(), 1u);
        EXPECT_EQ(t.sound_cues[0], sample_sound_recipe(9 + r.outcome, 1.0f, 1.0f));
        EXPECT_DOUBLE_EQ(t.result_cine->facing, r.human == core::Side::Red ? 1.0 : -1.0);
        // The banner is tilted by 0.36 rad and turned half a circle when the human plays black.
        EXPECT_NEAR(t.result_cine->banner_angle, (r.human == core::Side::Red ? 0.0 : M_PI) + 0.36, 1e-12);
        EXPECT_FALSE(t.check_lift || t.check_flash);
        EXPECT_EQ(t.result_cine->kicks.size(), 32u);
        EXPECT_EQ(t.result_cine->embers.size(), kEmberSlots);
        EXPECT_TRUE(t.result_cine->start_pending);
    }
    EXPECT_DOUBLE_EQ(banner_height(0), 0.20925);
    EXPECT_DOUBLE_EQ(banner_height(1), 0.14858203125);
    EXPECT_DOUBLE_EQ(banner_height(2), 0.186);
}

TEST_F(WorldResult, KicksPushPiecesOffTheBannerLine) {
    // A piece on the banner's line (along = 0) near the centre moves 0.03 off it.
    BoardWorld t = board_world_new(
        {pc(core::Side::Red, core::PieceKind::Rook, 3, 4, 5), pc(core::Side::Black, core::PieceKind::Rook, 9, 0, 0)},
        core::Side::Red, false);
    const std::uint32_t rng = t.rng;
    result_banner(t, BoardResult::RedWins);
    const auto& k = t.result_cine->kicks;
    ASSERT_EQ(k.size(), 2u);
    // For the rook at x = 0, z = 0.03, along is cos(0.36) * 0.03, about 0.0281, so the push is
    // only about 0.0019, directed along (sin A, cos A). The second rook stands in the far corner
    // and gets no offset.
    const double A = 0.36;
    const double px = 0.0, pz = 0.03;
    const double along = std::sin(A) * px + std::cos(A) * pz;
    const double push = 0.03 - along;
    EXPECT_NEAR(k[0].offset_x, std::sin(A) * push, 1e-9);
    EXPECT_NEAR(k[0].offset_z, std::cos(A) * push, 1e-9);
    EXPECT_NEAR(k[0].distance, 0.03, 1e-7);
    EXPECT_NEAR(k[0].dir_z, 1.0, 1e-6);
    EXPECT_EQ(k[1].offset_x, 0.0);
    // Three draws of the world's generator per piece.
    std::uint32_t s = rng;
    EXPECT_NEAR(k[0].axis_x, hash_rng_draw(s) - 0.5, 1e-12);
    // The first draw gave axis_x of piece 0. These four skip its other two draws and the first two
    // of piece 1, so the sixth draw is axis_z of piece 1. Ending on the same state as t.rng proves
    // that nothing else drew from the generator.
    hash_rng_draw(s), hash_rng_draw(s), hash_rng_draw(s), hash_rng_draw(s);
    EXPECT_NEAR(k[1].axis_z, hash_rng_draw(s) - 0.5, 1e-12);
    EXPECT_EQ(t.rng, s);
}

TEST_F(WorldResult, LongFirstFrameFiresThreeStages) {
    result_banner(w, BoardResult::RedWins);
    w.sound_cues.clear();
    // One step of 0.9 s passes three stage times at once. None of them may be lost, and their
    // sounds have to be queued in stage order.
    result_cinematic_step(w, 0.9);
    const ResultCinematic& c = *w.result_cine;
    EXPECT_EQ(c.events_now, 1 | 2 | 4);
    EXPECT_EQ(c.stages, 7);
    EXPECT_DOUBLE_EQ(c.clock, 0.9);
    ASSERT_EQ(w.sound_cues.size(), 4u);
    EXPECT_EQ(w.sound_cues[0], result_tick_recipe());
    EXPECT_EQ(w.sound_cues[1], result_whoosh_recipe(0.7f));
    EXPECT_EQ(w.sound_cues[2], result_tick_recipe());
    // Rebuilding the recipe from w.puff_rng after the step matches only because the step leaves
    // that generator as it was when the cue was made.
    EXPECT_EQ(w.sound_cues[3], result_impact_recipe(w.puff_rng));
    EXPECT_EQ(c.sparks.size(), 70u);
    EXPECT_EQ(c.ember_cursor, 240u);
    // Flash and wave fade over the whole step, not just from the stage's own time: the flash is
    // 0.05 * exp(-5.4), about 0.0002, and the wave, 0.6 - 2.88, is clamped to 0.
    EXPECT_NEAR(c.flash, 0.05 * std::exp(-6.0 * 0.9), 1e-12);
    EXPECT_NEAR(c.wave, 0.6 - 3.2 * 0.9 < 0 ? 0.0 : 0.6 - 3.2 * 0.9, 1e-12);
    // The step that reaches the third stage does not start the hold yet; the next one does.
    EXPECT_EQ(w.time_scale, 1.0f);
}

TEST_F(WorldResult, HoldFreezesTheWorldForPointElevenSeconds) {
    result_banner(w, BoardResult::RedWins);
    while (!(w.result_cine->stages & 4)) board_world_update(w, kFrame);
    // Gives the world a running motion, so that the freeze can be seen in motion->elapsed as well
    // as in world_clock.
    board_world_apply(w, WorldCommand::move(core::Move{1, 4, 25}));
    ASSERT_TRUE(w.motion);
    // This update still runs at full speed; its cinematic step begins the hold.
    board_world_update(w, kFrame);
    EXPECT_EQ(w.time_scale, 0.0f);
    const float elapsed = w.motion->elapsed;
    const float clock = w.world_clock;
    int frozen = 0;
    while (w.time_scale == 0.0f) {
        board_world_update(w, kFrame);
        ++frozen;
        ASSERT_LT(frozen, 100);
    }
    // The world follows the cinematic one frame later: 7 frozen frames, 0.1167 s >= 0.11 s.
    EXPECT_EQ(frozen, 7);
    EXPECT_TRUE(w.result_cine->hold_done);
    ASSERT_TRUE(w.motion);
    // The seventh frozen update restores the time scale only in its cinematic step, after the
    // world has already been advanced at scale 0. The motion therefore has not moved yet and
    // resumes with the next update.
    EXPECT_EQ(w.motion->elapsed, elapsed);
    EXPECT_EQ(w.world_clock, clock);
    board_world_update(w, kFrame);
    EXPECT_GT(w.motion->elapsed, elapsed);
}

TEST_F(WorldResult, LongFrameDuringTheHold) {
    result_banner(w, BoardResult::RedWins);
    result_cinematic_step(w, 0.84);
    ASSERT_TRUE(w.result_cine->stages & 4);
    // The step that begins the hold counts towards it, but 0.05 is less than 0.11, so the hold
    // goes on and step_dt is 0.
    result_cinematic_step(w, 0.05);
    EXPECT_EQ(w.result_cine->step_dt, 0.0);
    EXPECT_FALSE(w.result_cine->hold_done);
    result_cinematic_step(w, 5.0);
    EXPECT_TRUE(w.result_cine->hold_done);
    EXPECT_DOUBLE_EQ(w.result_cine->clock, 0.84) << "the long frame ends the hold but does not move the clock";
    // Speed returns one step after the hold is done, which is why the clock goes on from 0.84 to
    // 0.94 only with the next step.
    EXPECT_EQ(w.time_scale, 0.0f);
    result_cinematic_step(w, 0.1);
    EXPECT_NEAR(w.result_cine->clock, 0.94, 1e-12);
    EXPECT_EQ(w.time_scale, 1.0f);
}

TEST_F(WorldResult, SettleRunsTheCinematicToItsEnd) {
    result_banner(w, BoardResult::BlackWins);
    const std::size_t cues = w.sound_cues.size();
    EXPECT_EQ(board_world_settle(w), 236);
    ASSERT_TRUE(w.result_cine);
    EXPECT_TRUE(w.result_cine->finished);
    // events_now holds the events of the latest step alone, so bit 8 shows that settling stopped
    // on the very step that finished the cinematic. The idle update below clears it to 0.
    EXPECT_EQ(w.result_cine->events_now & 8, 8);
    EXPECT_EQ(w.time_scale, 1.0f);
    // Settling runs through the stages that normally make sounds, yet the queue must not grow, or
    // a skipped animation would play all its sounds at once.
    EXPECT_EQ(w.sound_cues.size(), cues);
    // A finished cinematic stands still; settling again takes no step.
    const double clock = w.result_cine->clock;
    EXPECT_EQ(board_world_settle(w), 0);
    board_world_update(w, kFrame);
    EXPECT_EQ(w.result_cine->clock, clock);
    EXPECT_EQ(w.result_cine->events_now, 0);
    EXPECT_EQ(w.time_scale, 1.0f);
    board_world_skip_result_cinematic(w);
    EXPECT_FALSE(w.result_cine);
}

TEST_F(WorldResult, EmberRingWraps) {
    ResultCinematic c;
    std::uint32_t rng = kHashRngInitial;
    // Each call fills 120 slots, so five calls end at 600 and slot 120 is the first one of the
    // second burst.
    for (int call = 0; call < 5; ++call) spawn_embers(c, {0, 0, 0}, rng, 0xE2CDA2, 2.4, 1.0);
    EXPECT_EQ(c.ember_cursor, 600u);
    const EmberParticle slot0 = c.embers[0];
    const EmberParticle slot120 = c.embers[120];
    EXPECT_EQ(slot120.alive, 1);
    spawn_embers(c, {0, 0, 0}, rng, 0xD3BB8C, 1.5, 0.7);
    EXPECT_EQ(c.ember_cursor, 20u);
    EXPECT_NE(c.embers[0].life, slot0.life) << "the sixth spawn overwrites slot 0 onwards";
    // The sixth burst runs past the end of the ring and stops at slot 20. Slots 0 to 19 are new,
    // while slot 120 still holds the ember of the second burst.
    EXPECT_EQ(c.embers[120].life, slot120.life);
    // Values of one ember: size, delay and the linear colour.
    EXPECT_DOUBLE_EQ(c.embers[0].start_size, 0.015);
    EXPECT_LE(c.embers[0].age, 0.0);
    // A negative age is a start delay, here up to 0.05 s.
    EXPECT_GE(c.embers[0].age, -0.05);
    // This is the sRGB to linear conversion for the red byte: 0xD3 is 211 / 255 = 0.827, which
    // gives about 0.65. With the factor 0.9 and a spread of 25 percent, r lies between about 0.44
    // and 0.73.
    const double lin = std::pow((0xD3 / 255.0 + 0.055) / 1.055, 2.4);
    EXPECT_GE(c.embers[0].r, lin * 0.9 * 0.75);
    EXPECT_LE(c.embers[0].r, lin * 0.9 * 1.25);
}

TEST_F(WorldResult, ImpactRecipeLayers) {
    const std::uint64_t puff = w.puff_rng;
    const SoundRecipe r = result_impact_recipe(puff);
    ASSERT_EQ(r.layers.size(), 3u);
    EXPECT_EQ(r.layers[0], (SoundSampleLayer{1, 0.8f, 0.7f}));
    EXPECT_EQ(r.layers[1], (SoundSampleLayer{6, 0.6f, 0.8f}));
    EXPECT_EQ(r.layers[2], (SoundSampleLayer{2, 0.5f, 0.9f}));
    ASSERT_EQ(r.sub_layers.size(), 7u);
    const SoundSubLayer& rumble = r.sub_layers[3];
    ASSERT_EQ(rumble.curve_c.size(), 11u);
    EXPECT_EQ(rumble.curve_c[1], (std::pair<float, float>{0.1f, 1.32f}));
    const float t7 = rumble.curve_c[9].first;
    EXPECT_FLOAT_EQ(rumble.curve_c[10].first, t7 + 0.9f);
    // Points 2 to 9 are eight random steps of 0.18 to 0.5 s after the fixed point at 0.1 s, so t7
    // lies between 1.54 and 4.1 and the rumble lasts from 2.54 to 5.1 s.
    EXPECT_FLOAT_EQ(rumble.length, t7 + 1.0f);
    for (std::size_t j = 2; j < 10; ++j) {
        const float gap = rumble.curve_c[j].first - rumble.curve_c[j - 1].first;
        EXPECT_GE(gap, 0.18f - 1e-6f);
        EXPECT_LE(gap, 0.5f + 1e-6f);
        EXPECT_GE(rumble.curve_c[j].second, 0.002f);
    }
    EXPECT_EQ(result_impact_recipe(puff), r) << "a copy of the generator: the same rumble every time";
    // The whoosh scales with its strength.
    const SoundRecipe whoosh = result_whoosh_recipe(0.7f);
    // Both values are proportional to the strength: 0.3 * 0.7 = 0.21 and 110 * 0.7 = 77.
    EXPECT_FLOAT_EQ(whoosh.layers[0].gain, 0.21f);
    EXPECT_FLOAT_EQ(whoosh.sub_layers[0].curve_a[0].second, 77.0f);
    EXPECT_FLOAT_EQ(sound_recipe_duration(result_tick_recipe()), 0.5f);
}

}  // namespace
}  // namespace velqa::world
