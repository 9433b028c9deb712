/*
 * Checks the player session slot, the review score, the practice settings and the rows of a
 * private opening book. The slot is the one stateful part: a job takes a ticket, player callbacks
 * report under it, and the interface reads the latest progress or drains the queued states and
 * commands. A newer ticket shuts out the older one, and the slot is also driven from several
 * threads. The other tests call functions with fixed inputs and compare the results.
 */
#include <gtest/gtest.h>

#include "velqa-app/library/library_services.hpp"
#include "velqa-core/fen.hpp"

#include <cmath>
#include <limits>
#include <thread>

namespace velqa::app {
namespace {

TEST(PlayerSessionSlot, Tickets) {
    PlayerSessionSlot slot;
    const auto t1 = slot.begin_job_ticket();
    ASSERT_EQ(t1, 1u);
    EXPECT_FALSE(slot.read_job_progress(*t1));  // nothing with a position yet
    slot.on_player_state(*t1, 0, 0, 1);         // no position: appended, position unchanged
    EXPECT_FALSE(slot.read_job_progress(*t1));
    slot.on_player_time_update(*t1, 1.2345);
    // Seconds become whole milliseconds with the half dropped, 1.2345 to 1234. The state is still
    // 0, since the earlier report without a position did not set it.
    EXPECT_EQ(slot.read_job_progress(*t1), (PlayerProgress{1234, 0, 0}));
    slot.on_player_state(*t1, 2.5, 60.0, 1);
    EXPECT_EQ(slot.read_job_progress(*t1), (PlayerProgress{2500, 60000, 1}));
    slot.on_player_chrome_command(*t1, 1);
    slot.on_player_chrome_command(*t1, 7);
    slot.on_player_chrome_command(*t1, 2);

    // A new ticket starts without a position and discards what the old one had queued, which the
    // drain below confirms.
    const auto t2 = slot.begin_job_ticket();
    ASSERT_EQ(t2, 2u);
    slot.on_player_time_update(*t1, 9.0);  // the old ticket is ignored
    EXPECT_FALSE(slot.read_job_progress(*t1));
    EXPECT_FALSE(slot.read_job_progress(*t2));
    // An infinite time is stored as 0, yet it counts as a position, so progress can be read from
    // here on.
    slot.on_player_time_update(*t2, std::numeric_limits<double>::infinity());
    EXPECT_EQ(slot.read_job_progress(*t2), (PlayerProgress{0, 0, 0}));
    // Ending with kind 2 refuses every later report of the ticket, state 2.
    slot.on_player_state(*t2, 0, 0, 2);
    slot.on_player_time_update(*t2, 5.0);
    slot.on_player_chrome_command(*t2, 1);
    EXPECT_EQ(slot.read_job_progress(*t2), (PlayerProgress{0, 0, 2}));
    auto drained = slot.drain();
    // Only the ending report of the second ticket is left. The first ticket's states and commands
    // went with it, and the command sent after the end was refused.
    EXPECT_EQ(drained.state_reports, (std::vector<PlayerStateReport>{{0, 0, 2}}));
    EXPECT_TRUE(drained.commands.empty());

    slot.end_job_ticket(*t1);  // an old ticket leaves the session alone
    // Also shows that draining empties the queues but keeps the progress.
    EXPECT_TRUE(slot.read_job_progress(*t2));
    slot.end_job_ticket(*t2);
    EXPECT_FALSE(slot.read_job_progress(*t2));
    EXPECT_EQ(slot.begin_job_ticket(), 3u);  // never reused
    slot.mark_broken();
    EXPECT_FALSE(slot.begin_job_ticket());
}

// Reports from several player threads while the interface reads and drains.
TEST(PlayerSessionSlot, ReportsFromSeveralThreads) {
    PlayerSessionSlot slot;
    const auto ticket = *slot.begin_job_ticket();
    std::vector<std::uint32_t> commands;
    std::size_t reports = 0;
    {
        // The jthreads join when this block closes, so the drain after it sees whatever the loop
        // missed. The slot is declared outside and outlives them.
        std::vector<std::jthread> players;
        for (int t = 0; t < 3; ++t)
            players.emplace_back([&, t] {
                for (int i = 1; i <= 500; ++i) {
                    slot.on_player_time_update(ticket, i * 0.01);
                    slot.on_player_state(ticket, i * 0.01, 100.0, 1);
                    slot.on_player_chrome_command(ticket, 1 + (t + i) % 2);
                }
            });
        for (int i = 0; i < 200; ++i) {
            (void)slot.read_job_progress(ticket);
            auto d = slot.drain();
            reports += d.state_reports.size();
            commands.insert(commands.end(), d.commands.begin(), d.commands.end());
        }
    }
    auto d = slot.drain();
    reports += d.state_reports.size();
    commands.insert(commands.end(), d.commands.begin(), d.commands.end());
    // Three threads send 500 states and 500 commands each, and each must turn up in exactly one
    // drain. Time updates queue nothing, or the count would be higher.
    EXPECT_EQ(reports, 1500u);
    EXPECT_EQ(commands.size(), 1500u);
    // Only the duration is compared, because the last position depends on which thread reports
    // last.
    EXPECT_EQ(slot.read_job_progress(ticket)->duration_ms, 100000u);
}

TEST(ReviewAdvantage, Cases) {
    // The score lists mate first, then centipawns. Centipawns level off at 992, below the 996 of a
    // mate in 3. The sign flips when side and view differ, so 300 gives 164 or -164, and an empty
    // score gives no value.
    struct Case {
        EngineScore score;
        bool side, view;
        std::optional<std::int32_t> expected;
    } cases[] = {
        {{std::nullopt, 0}, true, true, 0},
        {{std::nullopt, 5000}, true, true, 992},
        {{std::nullopt, 20000}, true, true, 992},
        {{std::nullopt, -20000}, true, true, -992},
        {{3, std::nullopt}, true, true, 996},
        {{-3, std::nullopt}, true, true, -996},
        {{0, 150}, true, true, -997},  // a mate of 0 counts against, before the centipawns
        {{std::nullopt, 300}, false, true, -164},
        {{std::nullopt, 300}, true, false, -164},
        {{std::nullopt, 300}, false, false, 164},
        {{std::nullopt, std::nullopt}, true, true, std::nullopt},
    };
    // The -99 merely prints a missing value in the failure message.
    for (const auto& c : cases)
        EXPECT_EQ(review_advantage(c.score, c.side, c.view), c.expected)
            << c.score.mate.value_or(-99) << " " << c.score.centipawns.value_or(-99) << " " << c.side << c.view;
}

TEST(PracticeSettings, EngineAtTwentyAllElseKept) {
    record::SessionSettings play;
    play.vs_ai = false;
    play.level = 3;
    play.human_red = true;
    play.search_time_s = 17;
    auto out = practice_settings_from(play);
    EXPECT_TRUE(out.vs_ai);
    EXPECT_EQ(out.level, 20);
    // Comparing the whole struct catches a change to any other compared field, not just the ones
    // set above.
    auto expected = play;
    expected.vs_ai = true;
    expected.level = 20;
    EXPECT_EQ(out, expected);
    EXPECT_EQ(practice_settings_from(out), out);
    EXPECT_EQ(play.level, 3);
}

TEST(PrivateBookRows, WeightsAndDrops) {
    auto position = core::parse_fen_position("rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1");
    ASSERT_TRUE(position);
    // Two entries must drop out: h2h8 would carry the cannon over the piece on h7 without a
    // capture, and zz is no move. The other six keep their input order, not sorted by score.
    const BookCandidate candidates[] = {{"h2e2", 120}, {"h2h8", 119}, {"b2e2", 100},  {"zz", 110},
                                        {"h0g2", 110}, {"c3c4", 0},   {"g3g4", 1121}, {"a3a4", 0}};
    auto rows = private_book_move_rows(candidates, position->pieces, position->side_to_move, 1120);
    std::vector<BookMoveRow> out;
    while (auto r = rows.next()) out.push_back(*r);
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out[0].uci, "h2e2");
    // Files are counted from Red's right, so h is 2 and e is 5.
    EXPECT_EQ(out[0].wxf, "C2=5");
    EXPECT_EQ(out[0].source, 3);
    EXPECT_EQ(out[0].count, 1u);
    EXPECT_EQ(out[3].uci, "c3c4");
    EXPECT_EQ(out[3].weight, 1u);    // 1120 below
    EXPECT_EQ(out[4].weight, 101u);  // above the reference: distance 0

    // A book's scores are signed: one below zero is far from the best, never above it.
    struct W {
        // The expected weights fit 101 minus a tenth of the distance below the reference, with a
        // floor of 1: 120 against 100 is 20 apart and gives 99, while 500 against -600 is 1100
        // apart and stops at 1.
        std::int32_t reference, score;
        std::uint64_t weight;
    } weights[] = {{120, 120, 101}, {120, 100, 99}, {120, 110, 100}, {1000, 0, 1}, {1001, 0, 1},
                   {5000, 0, 1},    {0, 9, 101},    {500, -600, 1},  {-20, -40, 99}};
    for (const auto& w : weights)
        EXPECT_EQ(private_book_weight(w.reference, w.score), w.weight) << w.reference << " " << w.score;

    // With no candidates the very first call to next is already empty.
    auto none = private_book_move_rows({}, position->pieces, position->side_to_move, 0);
    EXPECT_FALSE(none.next());
}

}  // namespace
}  // namespace velqa::app
