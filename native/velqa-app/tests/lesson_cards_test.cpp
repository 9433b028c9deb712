#include "velqa-app/learn/lesson_cards.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "review_fixtures.hpp"

namespace velqa::app {
namespace {

using testing::BundleBuilder;

struct Made {
    DrillDeck deck;
    SrsStore srs;
    std::pair<std::size_t, std::size_t> counts;
};
Made add(const lesson::LessonBundle& b, bool red) {
    Made m;
    m.counts = add_lesson_main_line_cards(m.deck, m.srs, "L1", "Bài", b, red);
    return m;
}

TEST(SrsCardHelpers, EnsureAndRetireByPrefix) {
    SrsStore s;
    srs_ensure_card(s, "a:1");
    ASSERT_TRUE(s.cards.contains("a:1"));
    EXPECT_EQ(s.cards["a:1"], (Card{"a:1", std::nullopt, false, 0}));
    s.cards["a:1"].retired = true;
    s.cards["a:1"].mistakes = 4;
    srs_ensure_card(s, "a:1");
    EXPECT_EQ(s.cards["a:1"], (Card{"a:1", std::nullopt, false, 4}));  // kept, active again
    for (const char* id : {"a:2", "a:3", "ab:1", "b:1"}) srs_ensure_card(s, id);
    srs_retire_by_prefix(s, "a:", {"a:2", "zz"});
    EXPECT_TRUE(s.cards["a:1"].retired);
    EXPECT_FALSE(s.cards["a:2"].retired);
    EXPECT_TRUE(s.cards["a:3"].retired);
    EXPECT_FALSE(s.cards["ab:1"].retired);  // another prefix
    EXPECT_FALSE(s.cards["b:1"].retired);
    srs_retire_by_prefix(s, "a:", {"a:1", "a:3"});
    EXPECT_FALSE(s.cards["a:1"].retired);
    EXPECT_TRUE(s.cards["a:2"].retired);
}

// A stability no schedule should reach still gives a due time, saturated, not an overflow.
TEST(SrsCardHelpers, HugeStabilitySaturatesTheDueTime) {
    for (const double stability : {1e300, 1e15, std::numeric_limits<double>::infinity()}) {
        Card c{"x", Schedule{stability, 5, 0, 10, 1, 0}, false, 0};
        const Schedule next = srs_fsrs_next_schedule(c, 3, 4'000'000'000'000'000'000);
        EXPECT_EQ(next.last_review, 4'000'000'000'000'000'000);
        EXPECT_EQ(next.due, INT64_MAX) << stability;
    }
    Card c{"x", Schedule{2, 5, 0, 10, 1, 0}, false, 0};
    EXPECT_LT(srs_fsrs_next_schedule(c, 3, 1000).due, 1000 + 400 * 86'400);
}

// From the start with Red to move: Red gets paths 0, 2, 4, Black 1, 3, 5; both numbered 1..3.
TEST(LessonCards, PathsAndMoveNumbersPerSide) {
    BundleBuilder bb;
    bb.line(6);
    struct Row {
        bool red;
        std::vector<std::string> nodes;
        std::vector<std::size_t> paths;
    };
    for (const Row& row : {Row{true, {"m1", "m3", "m5"}, {0, 2, 4}}, Row{false, {"m2", "m4", "m6"}, {1, 3, 5}}}) {
        const Made m = add(bb.b, row.red);
        EXPECT_EQ(m.counts, (std::pair<std::size_t, std::size_t>{3, 3}));
        ASSERT_EQ(m.deck.cards.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            const std::string key = std::string("lesson:L1:") + (row.red ? "r" : "b") + ":" + row.nodes[i];
            ASSERT_TRUE(m.deck.cards.contains(key)) << key;
            const DrillCard& c = m.deck.cards.at(key);
            EXPECT_EQ(c.path.size(), row.paths[i]);
            EXPECT_EQ(c.title, "Bài · nước " + std::to_string(i + 1));
            EXPECT_EQ(c.root_fen, bb.b.nodes[0].fen);
            EXPECT_EQ(c.mover_red, row.red);
            EXPECT_EQ(c.accepted, (std::vector<Accepted>{{row.red ? "h2e2" : "h9g7", "bài"}}));
            EXPECT_FALSE(c.played);
            EXPECT_FALSE(c.before_milli);
            ASSERT_TRUE(m.srs.cards.contains(key));
            EXPECT_FALSE(m.srs.cards.at(key).retired);
        }
        const std::string first = std::string("lesson:L1:") + (row.red ? "r" : "b") + ":" + row.nodes[1];
        std::vector<std::string> want_path;
        for (std::size_t k = 1; k <= row.paths[1]; ++k) want_path.push_back(*bb.b.nodes[k].uci);
        EXPECT_EQ(m.deck.cards.at(first).path, want_path);
    }
}

TEST(LessonCards, SideLinesRootsAndOtherSideAreLeftAlone) {
    BundleBuilder bb;
    bb.line(3);
    bb.move("s1", "m1", "b9c7", false);  // a side line: Black to move, off the main line
    bb.move("s2", "s1", "b0c2", false);  // Red's move, still off the main line
    const Made red = add(bb.b, true);
    EXPECT_EQ(red.counts.first, 2u);  // m1, m3
    EXPECT_FALSE(red.deck.cards.contains("lesson:L1:r:s2"));
    EXPECT_FALSE(red.deck.cards.contains("lesson:L1:r:root"));

    // A lesson whose main line has no Black move: (0, 0), and Red's cards stay as they were.
    BundleBuilder one;
    one.line(1);
    Made m = add(bb.b, true);
    const SrsStore before = m.srs;
    EXPECT_EQ(add_lesson_main_line_cards(m.deck, m.srs, "L1", "Bài", one.b, false),
              (std::pair<std::size_t, std::size_t>{0, 0}));
    EXPECT_EQ(m.srs, before);

    // Unusable nodes are skipped: an unreadable parent FEN, a parent that is missing.
    BundleBuilder broken;
    broken.line(3);
    broken.b.nodes[broken.b.node_index["m2"]].fen = "not a fen";
    broken.b.nodes.push_back({"orphan", std::string(testing::kBoard) + " b", "nowhere", "h2e2", true});
    broken.b.node_index["orphan"] = broken.b.nodes.size() - 1;
    const Made skipped = add(broken.b, true);
    EXPECT_EQ(skipped.counts.first, 1u);  // m1 only: m3's parent m2 cannot be read
    EXPECT_TRUE(skipped.deck.cards.contains("lesson:L1:r:m1"));
}

TEST(LessonCards, AddingAgainRetiresAndRevives) {
    BundleBuilder bb;
    bb.line(5);
    Made m = add(bb.b, true);
    EXPECT_EQ(m.counts, (std::pair<std::size_t, std::size_t>{3, 3}));
    EXPECT_EQ(add_lesson_main_line_cards(m.deck, m.srs, "L1", "Bài", bb.b, true),
              (std::pair<std::size_t, std::size_t>{3, 0}));

    // In a newer bundle the line ends at m4: m5 leaves the main line and is retired.
    BundleBuilder shorter = bb;
    shorter.b.nodes[shorter.b.node_index["m5"]].mainline = false;
    EXPECT_EQ(add_lesson_main_line_cards(m.deck, m.srs, "L1", "Bài", shorter.b, true),
              (std::pair<std::size_t, std::size_t>{2, 0}));
    EXPECT_TRUE(m.srs.cards.at("lesson:L1:r:m5").retired);
    EXPECT_FALSE(m.srs.cards.at("lesson:L1:r:m3").retired);
    EXPECT_EQ(add_lesson_main_line_cards(m.deck, m.srs, "L1", "Bài", bb.b, true),
              (std::pair<std::size_t, std::size_t>{3, 1}));
    EXPECT_FALSE(m.srs.cards.at("lesson:L1:r:m5").retired);
}

TEST(LessonCards, VideoWindowFromTheFirstMatchingPosition) {
    BundleBuilder bb;
    bb.line(4);
    bb.show("root", "m1", 1000, 2000);
    bb.show("m1", "m2", 2500, 3000);
    bb.show("m2", "m3", 4000, 5000);
    lesson::TimelineEvent reset;
    reset.event_id = "r";
    reset.kind = lesson::TimelineEventKind::Reset;
    reset.seq = 3;
    reset.t_start_ms = reset.t_end_ms = 6000;
    reset.node_id = "m2";
    bb.b.events.push_back(reset);
    bb.show("m2", "m3", 7000, 8000);  // the same move again: the first one gives the window
    const Made m = add(bb.b, true);
    EXPECT_EQ(m.deck.cards.at("lesson:L1:r:m1").video, (Video{"L1", 0, 2000}));
    EXPECT_EQ(m.deck.cards.at("lesson:L1:r:m3").video, (Video{"L1", 3000, 5000}));
    EXPECT_FALSE(add(bb.b, false).deck.cards.at("lesson:L1:b:m4").video);  // never shown
}

TEST(LessonCards, DueOrderShallowFirstDueBeforeNew) {
    BundleBuilder bb;
    bb.line(12);
    Made m = add(bb.b, true);  // paths 0, 2, ..., 10
    // At time 0 on a fresh store: every card, by path length.
    std::vector<std::string> all;
    for (int n : {1, 3, 5, 7, 9, 11}) all.push_back("lesson:L1:r:m" + std::to_string(n));
    EXPECT_EQ(lesson_due_cards(m.deck, m.srs, "L1", true, 0), all);

    auto schedule = [&](const std::string& node, std::int64_t due, std::uint32_t mistakes) {
        Card& c = m.srs.cards.at("lesson:L1:r:" + node);
        c.schedule = Schedule{1.0, 5.0, 0, due, 1, 0};
        c.mistakes = mistakes;
    };
    schedule("m7", 100, 0);   // path 6, due first
    schedule("m3", 300, 0);   // path 2, due later
    schedule("m9", 200, 0);   // path 8
    schedule("m11", 5000, 0);  // not due yet at 1000
    m.srs.cards.at("lesson:L1:r:m1").retired = true;
    EXPECT_EQ(lesson_due_cards(m.deck, m.srs, "L1", true, 1000),
              (std::vector<std::string>{"lesson:L1:r:m3", "lesson:L1:r:m7", "lesson:L1:r:m9", "lesson:L1:r:m5"}));
    // A card of the store that is not in the deck is not listed.
    m.deck.cards.erase("lesson:L1:r:m5");
    EXPECT_EQ(lesson_due_cards(m.deck, m.srs, "L1", true, 1000).size(), 3u);
}

}  // namespace
}  // namespace velqa::app
