// Drill cards from turning points, exercises and their grades, the engine's verdict and the
// panel, the deck and profile files.
#include "velqa-app/study/drill.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <tuple>

#include "book_fixtures.hpp"
#include "velqa-app/library/library_services.hpp"
#include "velqa-base/json.hpp"
#include "velqa-base/sha256.hpp"

namespace velqa::app {
namespace {

using namespace testing;

// The mover's colour follows from the ply, odd for Red and even for Black, so a test picks the
// side by picking the number.
MoveReview turning(std::uint32_t ply, std::vector<std::string> path, std::vector<AcceptedAnswer> accepted) {
    MoveReview t;
    t.ply = ply;
    t.path = std::move(path);
    t.accepted = std::move(accepted);
    t.move_text = "Xe 1 tiến 1";
    t.mover_red = ply % 2 == 1;
    t.before_milli = 120;
    return t;
}

// Cards built here share the id "c" and carry a played move, and the mover's colour keeps its
// default, which the deck file test expects to be true. A test that stores several cards has to
// supply separate map keys, and new ids where the id matters.
DrillCard card_with(std::vector<std::string> path, std::vector<Accepted> accepted, std::string fen = kStartFen) {
    DrillCard c;
    c.id = "c";
    c.title = "Thẻ";
    c.root_fen = std::move(fen);
    c.path = std::move(path);
    c.accepted = std::move(accepted);
    c.played = "Pháo 2 bình 5";
    return c;
}

// A card id is a prefix for the game followed by the ply. The prefix holds the first 16 hex digits
// of the key's SHA-256 and ends in a colon, so cards from one game can be told apart from other
// schedule entries by their ids alone.
TEST(Drills, MistakeCardsAndAddingAGame) {
    const std::string key = "game-key";
    const std::string prefix = "mistake:" + base::sha256_hex(key).substr(0, 16) + ":";
    EXPECT_EQ(mistake_drill_card_id(key), prefix);
    auto card = make_mistake_drill_card(key, kStartFen, turning(23, {"h2e2"}, {{"b0c2", "book"}}));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->id, prefix + "23");
    // The title counts full moves, not plies: ply 23 is Red's twelfth move, (23 + 1) / 2 = 12.
    EXPECT_EQ(card->title, "Bước ngoặt · nước 12 (Xe 1 tiến 1)");
    EXPECT_EQ(card->played, "Xe 1 tiến 1");
    EXPECT_EQ(card->before_milli, 120);
    EXPECT_EQ(card->accepted, (std::vector<Accepted>{{"b0c2", "book"}}));
    EXPECT_TRUE(card->mover_red);  // ply 23 is a Red move
    // A turning point without accepted answers makes no card, since no try could ever match it.
    EXPECT_FALSE(make_mistake_drill_card(key, kStartFen, turning(5, {}, {})));

    DrillDeck deck;
    SrsStore srs;
    ReviewAnalysis first;
    // Plies 3 and 7 have answers and ply 5 has none, so three turning points give two cards, each
    // with its own schedule entry.
    first.turning_points = {turning(3, {"h2e2", "h9g7"}, {{"h0g2", "cây"}}), turning(5, {}, {}),
                            turning(7, {"h2e2"}, {{"b0c2", "engine"}})};
    add_review_drill_cards(deck, srs, key, kStartFen, first);
    EXPECT_EQ(deck.cards.size(), 2u);
    EXPECT_EQ(srs.cards.size(), 2u);
    // This id lacks the game's prefix. It stands for schedule entries from elsewhere, which the
    // second review has to leave as they are.
    srs.cards["other"].id = "other";
    ReviewAnalysis second;  // the game reviewed again: ply 7 is no longer a turning point
    second.turning_points = {turning(3, {"h2e2", "h9g7"}, {{"b0c2", "book"}})};
    // Ply 3 returns with a different answer, which replaces the stored one. Ply 7 does not return,
    // so its schedule entry is retired although the card itself stays in the deck.
    add_review_drill_cards(deck, srs, key, kStartFen, second);
    EXPECT_EQ(deck.cards.at(prefix + "3").accepted, (std::vector<Accepted>{{"b0c2", "book"}}));
    EXPECT_TRUE(deck.cards.contains(prefix + "7"));  // the deck keeps it
    EXPECT_FALSE(srs.cards.at(prefix + "3").retired);
    EXPECT_TRUE(srs.cards.at(prefix + "7").retired);
    EXPECT_FALSE(srs.cards.at("other").retired);
    // The clone has to own its answers: changing one through the copy must not reach the card in
    // the deck.
    DrillCard copy = clone_drill_card(deck.cards.at(prefix + "3"));
    copy.accepted[0].uci = "x";
    EXPECT_EQ(deck.cards.at(prefix + "3").accepted[0].uci, "b0c2");
}

TEST(Drills, ExercisesFromTheQueue) {
    // A capture along the path: the cannon takes the horse at b9.
    auto e = drill_card_position(card_with({"b2b9", "a9b9"}, {}), 4);
    ASSERT_TRUE(e);
    // The chariot on a9 takes the cannon back, so 32 pieces less one horse and one cannon leave
    // 30. Two plies have been played, which makes it Red's turn again.
    EXPECT_EQ(e->pieces.size(), 30u);
    EXPECT_EQ(e->side_to_move, core::Side::Red);
    // The count passed in comes back unchanged as the number of cards still to do.
    EXPECT_EQ(e->remaining, 4u);
    auto quiet = drill_card_position(card_with({"h2e2"}, {}), 0);
    EXPECT_EQ(quiet->pieces.size(), 32u);
    EXPECT_EQ(quiet->side_to_move, core::Side::Black);
    // The general cannot go two points from e9 to e7, so the path does not replay and there is no
    // exercise, not a position cut off after the first move.
    EXPECT_FALSE(drill_card_position(card_with({"h2e2", "e9e7"}, {}), 0));

    DrillDeck deck;
    deck.cards["b"] = card_with({}, {}, "bad fen");
    deck.cards["c"] = card_with({"h2e2"}, {});
    deck.cards["c"].id = "c";
    // The three ids cover the ways through the queue: "a" is not in the deck, "b" has a starting
    // position that does not parse, and "c" works. Unusable ids are taken off and passed over, so
    // one call reaches "c" and leaves nothing behind it.
    std::deque<std::string> queue{"a", "b", "c"};
    auto next = next_queued_drill(queue, deck);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->card.id, "c");
    EXPECT_EQ(next->remaining, 0u);
    EXPECT_TRUE(queue.empty());
    // With no usable card the call returns nothing, yet it still uses up the queue, so a caller
    // cannot loop on the same dead ids.
    std::deque<std::string> more{"x", "y"};
    EXPECT_FALSE(next_queued_drill(more, DrillDeck{}));
    EXPECT_TRUE(more.empty());
}

TEST(Drills, TodaysPassQueue) {
    // Due cards by due time, more mistakes first between equals; then ten new ones in id order;
    // retired cards, cards due later and schedule cards outside the deck (trainer moves) stay out.
    DrillDeck deck;
    SrsStore srs;
    // An entry without a due time gets no schedule, which is what marks a card as new. The due
    // time is the fourth value of the schedule.
    auto add = [&](std::string id, std::optional<std::int64_t> due, std::uint32_t mistakes = 0, bool retired = false) {
        deck.cards[id] = card_with({}, {});
        Card c;
        c.id = id;
        if (due) c.schedule = Schedule{1, 5, 0, *due, 1, 0};
        c.mistakes = mistakes;
        c.retired = retired;
        srs.cards[id] = c;
    };
    // The queue is built for time 100, so 90 is due and 200 is not. The retired card has the
    // earliest due time in the deck, 5, and would come first if retirement were not checked.
    add("d-late", 90);
    add("d-early", 10);
    add("d-tie-few", 50, 1);
    add("d-tie-many", 50, 4);
    add("d-future", 200);
    add("d-retired", 5, 0, true);
    // Twelve new cards against a limit of ten: n10 and n11 have to be left out. The zero padding
    // makes id order agree with number order.
    for (int i = 0; i < 12; ++i) add(fmt::format("n{:02}", i), std::nullopt);
    // Due at 1 and not retired, this entry would lead the queue. Only its absence from the deck
    // keeps it out.
    srs.cards["tree:move"] = Card{"tree:move", Schedule{1, 5, 0, 1, 1, 0}, false, 0};
    const auto q = drill_review_queue(srs, deck, 100);
    std::vector<std::string> expected{"d-early", "d-tie-many", "d-tie-few", "d-late"};
    for (int i = 0; i < 10; ++i) expected.push_back(fmt::format("n{:02}", i));
    EXPECT_EQ(std::vector<std::string>(q.begin(), q.end()), expected);
    EXPECT_TRUE(drill_review_queue(srs, DrillDeck{}, 100).empty());
}

TEST(Drills, TriesAndGrades) {
    const DrillCard card = card_with({"h2e2"}, {{"h9g7", "engine"}, {"b9c7", "book"}});
    // Each call replays the card into a new exercise, because a try changes the status and the
    // grade of the one it is given.
    auto fresh = [&] { return *drill_card_position(card, 0); };

    auto e = fresh();
    EXPECT_TRUE(std::holds_alternative<RetryNotApplicable>(retry_check_move(e, {"h2e2"})));  // no move after the path
    // The game has left the card's path at its first move, so the accepted h9g7 after it does not
    // count as an answer.
    EXPECT_TRUE(std::holds_alternative<RetryNotApplicable>(retry_check_move(e, {"b2e2", "h9g7"})));
    // Only the move right after the path is judged; the "x" that follows is not even a move and
    // does no harm.
    EXPECT_TRUE(std::holds_alternative<RetryRight>(retry_check_move(e, {"h2e2", "h9g7", "x"})));
    EXPECT_EQ(e.status, ExerciseStatus::Correct);
    // On a right try the status text holds the source of the matched answer, from which the panel
    // later picks its headline.
    EXPECT_EQ(e.status_text, "engine");
    EXPECT_EQ(e.grade, 3);
    // Setting the status back by hand plays the part of a retry. Without it the next call would be
    // turned away, as the last check of this group shows.
    e.status = ExerciseStatus::Waiting;
    EXPECT_TRUE(std::holds_alternative<RetryRight>(retry_check_move(e, {"h2e2", "b9c7"})));
    EXPECT_EQ(e.grade, 3);  // a second right try changes nothing
    EXPECT_TRUE(std::holds_alternative<RetryNotApplicable>(retry_check_move(e, {"h2e2", "b9c7"})));  // not Waiting

    e = fresh();
    // A legal move outside the accepted list is not failed outright. The call hands back what the
    // engine needs, the starting position and all moves including the try, and the exercise waits
    // in Scoring.
    auto wrong = retry_check_move(e, {"h2e2", "a9a8"});
    ASSERT_TRUE(std::holds_alternative<RetryScoreRequest>(wrong));
    EXPECT_EQ(std::get<RetryScoreRequest>(wrong).moves, (std::vector<std::string>{"h2e2", "a9a8"}));
    EXPECT_EQ(std::get<RetryScoreRequest>(wrong).fen, kStartFen);
    EXPECT_EQ(e.status, ExerciseStatus::Scoring);
    // Finishing works on a copy, so the original can go on to show that a right answer after a
    // wrong try still earns 1 and not 3.
    auto left = e;
    EXPECT_EQ(finish_exercise_grade(left), (PendingGrade{"c", 1}));  // left after a wrong try
    e.status = ExerciseStatus::Waiting;
    retry_check_move(e, {"h2e2", "h9g7"});
    EXPECT_EQ(e.grade, 1);

    e = fresh();
    // Having seen the accepted moves caps a right first try at 2, between the 3 for an unaided
    // answer and the 1 after a wrong try.
    e.revealed = true;
    retry_check_move(e, {"h2e2", "b9c7"});
    EXPECT_EQ(e.grade, 2);
    auto untouched = fresh();
    // With no try made there is no grade to hand on, so skipping a card leaves its schedule
    // without a result.
    EXPECT_FALSE(finish_exercise_grade(untouched));

    // The book answer is listed second and still wins over the engine's: the source outranks the
    // place in the list. In the next check the unknown source "x" loses in the same way.
    EXPECT_EQ(preferred_answer(card), (Accepted{"b9c7", "book"}));
    EXPECT_EQ(preferred_answer(card_with({}, {{"a", "x"}, {"b", "bài"}, {"c", "cây"}})), (Accepted{"b", "bài"}));
    EXPECT_FALSE(preferred_answer(card_with({}, {})));
}

TEST(DrillVerdicts, AdvantageAndSwingTexts) {
    // This card has no evaluation from before the move, so the verdicts below use the neutral
    // wording until a case sets one.
    auto e = *drill_card_position(card_with({}, {{"h2e2", "cây"}}), 0);
    e.status = ExerciseStatus::Scoring;
    e.status_text = "h0g2";
    // The engine scores for Black to move after the Red mover's try: its mate in 3 is the
    // mover's -996; 20,000 centipawns count as 5,000; no score is the unscored text.
    const auto scored = [&e](EngineScore score) {
        // A fresh copy per score is needed because a recorded score ends the Scoring state, and a
        // second one on the same exercise would be dropped.
        auto v = e;
        record_review_score(v, score);
        return v.tried;
    };
    // The first value of the score is the mate distance and the second the centipawns. Values are
    // kept in thousandths for the mover, so -996 prints as -1.00 with two decimals.
    EXPECT_EQ(scored({3, std::nullopt}),
              (std::vector<std::string>{"Mã 2 tiến 3: Chưa phải nước được nhận — ưu thế sau nước -1.00"}));
    EXPECT_EQ(scored({std::nullopt, 350}),
              (std::vector<std::string>{"Mã 2 tiến 3: Chưa phải nước được nhận — ưu thế sau nước -0.19"}));
    EXPECT_EQ(scored({std::nullopt, 20000}), scored({std::nullopt, 5000}));
    EXPECT_EQ(scored({std::nullopt, std::nullopt}),
              (std::vector<std::string>{"Mã 2 tiến 3: engine chưa chấm được nước này"}));
    // With the colours swapped the text stays at -0.19. The sign is turned because the opponent is
    // to move after the try, not because of which colour that is.
    auto black = e;
    black.side_to_move = core::Side::Black;
    black.card.mover_red = false;
    record_review_score(black, {std::nullopt, 350});
    EXPECT_TRUE(black.tried.at(0).ends_with("ưu thế sau nước -0.19")) << black.tried.at(0);
    auto verdict = e;
    format_eval_swing_text(verdict, -996);
    EXPECT_EQ(verdict.tried,
              (std::vector<std::string>{"Mã 2 tiến 3: Chưa phải nước được nhận — ưu thế sau nước -1.00"}));
    EXPECT_EQ(verdict.status, ExerciseStatus::Judged);
    format_eval_swing_text(verdict, 10);  // no longer Scoring: nothing
    EXPECT_EQ(verdict.tried.size(), 1u);
    auto with_before = e;
    // A value of -4 thousandths rounds to zero and has to print as +0.00, without a stray minus.
    // The loss is -4 - (-190) = 186, which reads as a mistake.
    with_before.card.before_milli = -4;
    format_eval_swing_text(with_before, -190);
    EXPECT_EQ(with_before.tried[0], "Mã 2 tiến 3: Sai lầm — ưu thế sau nước -0.19, trước nước +0.00");
    // The word follows what the try lost against the position before it.
    for (auto [before, after, word] : std::vector<std::tuple<std::int32_t, std::int32_t, std::string_view>>{
             {100, 70, "Gần tương đương"},
             {100, 69, "Chưa chính xác"},
             {100, 0, "Chưa chính xác"},
             {100, -150, "Sai lầm"},
             {100, -151, "Sai lầm nghiêm trọng"},
             {-500, -400, "Gần tương đương"}})
        EXPECT_EQ(swing_verdict(before, after), word) << before << " " << after;
    // Without a score there is nothing to compare, so the text says so, but the try is still
    // listed.
    auto unscored = e;
    format_eval_swing_text(unscored, std::nullopt);
    EXPECT_EQ(unscored.tried[0], "Mã 2 tiến 3: engine chưa chấm được nước này");

    // The exercise branch: a stale generation changes nothing; the current one scores the try.
    ReviewState state;
    // The pending number 3 differs from the reply's 4, so no verdict is written. The pending mark
    // is cleared all the same, which is why it is set again before the matching call.
    state.pending_verdict = 3;
    auto late = e;
    EngineReply reply;
    reply.lines.push_back({"", {"h9g7"}, 350, std::nullopt, 5});
    drill_on_engine_eval(state, &late, 4, reply);
    EXPECT_FALSE(state.pending_verdict);
    EXPECT_TRUE(late.tried.empty());
    state.pending_verdict = 4;
    drill_on_engine_eval(state, &late, 4, reply);
    EXPECT_EQ(late.tried, (std::vector<std::string>{"Mã 2 tiến 3: Chưa phải nước được nhận — ưu thế sau nước -0.19"}));
}

TEST(DrillVerdicts, PanelByStatus) {
    using K = ExerciseActionKind;
    // The second answer cannot be read as a move on this board, which forces the accepted list to
    // fall back to bare coordinates for it.
    DrillCard card = card_with({}, {{"h2e2", "cây"}, {"z9z9", "engine"}});
    card.video = Video{"item-1", 1000, 5000};
    auto e = *drill_card_position(card, 0);
    auto p = retry_panel_text(e);
    EXPECT_EQ(p.headline, (std::vector<std::string>{"Thử lại: tìm nước tốt hơn Pháo 2 bình 5."}));
    EXPECT_EQ(p.section_title, "Thẻ");
    EXPECT_EQ(p.section_body, "Chưa thử nước nào.");
    EXPECT_EQ(p.actions, (std::vector<ExerciseAction>{{K::ShowAccepted}}));
    auto lesson = e;
    // Without a played move to improve on, the card is a lesson position and gets its own
    // headline.
    lesson.card.played.reset();
    EXPECT_EQ(retry_panel_text(lesson).headline[0], "Ôn: đi nước của bài ở thế này.");
    e.status = ExerciseStatus::Scoring;
    e.status_text = "h0g2";
    p = retry_panel_text(e);
    EXPECT_EQ(p.headline[0], "Engine Tarsu B đang chấm Mã 2 tiến 3…");
    // While the engine works there is nothing to press, so the exercise cannot move on before its
    // verdict arrives.
    EXPECT_TRUE(p.actions.empty());
    // The verdict becomes both the headline and an entry under the tries. That entry stays in the
    // exercise and shows up again in the cases below.
    format_eval_swing_text(e, 100);
    p = retry_panel_text(e);
    EXPECT_EQ(p.headline[0], "Mã 2 tiến 3: Chưa phải nước được nhận — ưu thế sau nước +0.10");
    EXPECT_EQ(p.section_body, "Đã thử:\nMã 2 tiến 3: Chưa phải nước được nhận — ưu thế sau nước +0.10");
    EXPECT_EQ(p.actions, (std::vector<ExerciseAction>{{K::Retry}, {K::ShowAccepted}, {K::ContinueFromMove}}));
    struct Case {
        const char* source;
        const char* headline;
    } cases[] = {{"cây", "Đúng — nước theo cây binh pháp của bạn."},
                 {"book", "Đúng — nước theo book khai cuộc."},
                 {"bài", "Đúng — nước của bài."},
                 {"engine", "Đúng — nước tốt nhất của engine Tarsu B."},
                 {"khác", "Đúng — nước tốt nhất của engine Tarsu B."}};
    // The headline depends on the source text alone, and a source outside the known four gets the
    // engine's wording. The status is set by hand, so no grade is involved.
    for (const auto& c : cases) {
        e.status = ExerciseStatus::Correct;
        e.status_text = c.source;
        p = retry_panel_text(e);
        EXPECT_EQ(p.headline[0], c.headline);
        // An accepted move that does not read on the position is listed by its coordinates.
        EXPECT_EQ(p.section_body,
                  "Đã thử:\nMã 2 tiến 3: Chưa phải nước được nhận — ưu thế sau nước +0.10\nNước được nhận: Pháo 2 bình 5 (cây), z9z9 (engine)");
        EXPECT_EQ(p.actions, (std::vector<ExerciseAction>{{K::WatchVideo, "item-1", "", 1000, 5000}, {K::NextCard}}));
    }
    e.status = ExerciseStatus::PlayOn;
    // With the clip removed, only the way to the next card is left.
    e.card.video.reset();
    p = retry_panel_text(e);
    EXPECT_EQ(p.headline[0], "Đánh tiếp với máy từ nước của bạn.");
    EXPECT_EQ(p.actions, (std::vector<ExerciseAction>{{K::NextCard}}));
}

// The file cases shared by both stores: golden bytes read by python3, a corrupt file copied
// aside before the first write, an unreadable one (a folder in its place) never written.
template <class Store, class Write, class Read, class Load, class Save>
void store_file_cases(const char* file, const Store& sample, const std::string& golden, Write write, Read read,
                      Load load, Save save) {
    // The comparison is byte for byte, so key order, indentation and explicit nulls are part of
    // the format. A fatal check in this helper ends the helper only, not the test that called it.
    EXPECT_EQ(write(sample), golden);
    EXPECT_EQ(read(golden), sample);
    TempDir dir;
    const auto data = dir / "data";
    std::filesystem::create_directories(data);
    std::ofstream(dir / "g.json") << golden;
    EXPECT_EQ(run("python3 -c 'import json,sys; json.load(open(sys.argv[1])); print(\"ok\")' " +
                  shell_quote((dir / "g.json").string())),
              "ok\n");

    // A missing file is the normal first start and gives no notice. Each save below is handed the
    // state from the load just before it, since that state decides whether the save writes
    // plainly, keeps a copy first or refuses.
    auto absent = load(data);
    EXPECT_FALSE(absent.notice);
    ASSERT_TRUE(save(sample, absent.state, data));
    auto again = load(data);
    EXPECT_FALSE(again.notice);
    struct stat st {};
    ASSERT_EQ(::stat((data / file).c_str(), &st), 0);
    // The file holds personal study data and must be readable and writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Opening the stream truncates the good file and leaves eight bytes of unfinished JSON in its
    // place.
    std::ofstream(data / file) << "{\"x\": 1,";
    auto corrupt = load(data);
    ASSERT_TRUE(corrupt.notice);
    EXPECT_NE(corrupt.notice->find("bắt đầu lại, bản cũ được giữ nguyên thành tệp .corrupt."), std::string::npos);
    ASSERT_TRUE(save(sample, corrupt.state, data));
    bool copied = false;
    // The copy's name has an ending that the test does not know, so it looks for the fixed part.
    // The bytes must be the broken ones exactly, not a repaired form.
    for (const auto& entry : std::filesystem::directory_iterator(data))
        if (entry.path().filename().string().starts_with(std::string(file) + ".corrupt-")) {
            copied = true;
            EXPECT_EQ(read_bytes(entry.path()), (Bytes{'{', '"', 'x', '"', ':', ' ', '1', ','}));
        }
    EXPECT_TRUE(copied);

    std::filesystem::remove(data / file);
    // A folder cannot be read as a file by any user, while a permission bit would not stop a test
    // run as root.
    std::filesystem::create_directory(data / file);
    auto unreadable = load(data);
    ASSERT_TRUE(unreadable.notice);
    EXPECT_NE(unreadable.notice->find("tạm trống trong phiên này; tệp cũ được giữ nguyên, không ghi đè."),
              std::string::npos);
    auto refused = save(sample, unreadable.state, data);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Không ghi ")) << refused.error();
    EXPECT_TRUE(std::filesystem::is_directory(data / file));
}

TEST(DrillFiles, DeckFile) {
    DrillDeck deck;
    DrillCard c = card_with({"h2e2"}, {{"h9g7", "cây"}});
    c.id = "mistake:0123456789abcdef:3";
    c.title = "Bước ngoặt · nước 2 (Mã 2 tiến 3)";
    c.before_milli = -25;
    deck.cards[c.id] = c;
    DrillCard lesson = card_with({}, {{"h2e2", "bài"}});
    lesson.id = "lesson:1";
    lesson.played.reset();
    // The largest 64-bit unsigned value would lose digits if it passed through a double, so an
    // exact round trip shows that it is kept as an integer.
    lesson.video = Video{"v", 0, 18446744073709551615ull};
    deck.cards[lesson.id] = lesson;
    // The lesson was added second but is written first: cards follow the order of their ids, not
    // of insertion.
    const std::string golden = R"json({
  "cards": {
    "lesson:1": {
      "id": "lesson:1",
      "title": "Thẻ",
      "root_fen": "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1",
      "path": [],
      "mover_red": true,
      "accepted": [
        {
          "uci": "h2e2",
          "source": "bài"
        }
      ],
      "played": null,
      "before_milli": null,
      "video": {
        "item_id": "v",
        "from_ms": 0,
        "to_ms": 18446744073709551615
      }
    },
    "mistake:0123456789abcdef:3": {
      "id": "mistake:0123456789abcdef:3",
      "title": "Bước ngoặt · nước 2 (Mã 2 tiến 3)",
      "root_fen": "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1",
      "path": [
        "h2e2"
      ],
      "mover_red": true,
      "accepted": [
        {
          "uci": "h9g7",
          "source": "cây"
        }
      ],
      "played": "Pháo 2 bình 5",
      "before_milli": -25,
      "video": null
    }
  }
})json";
    store_file_cases("learn-drills.json", deck, golden, write_drill_deck_json, read_drill_deck_json, load_drill_deck,
                     [](const DrillDeck& d, StoreLoadState& st, const std::filesystem::path& to) {
                         return save_drill_deck(d, st, to);
                     });
    // A card may also be given as an array of its fields in order, with the optional ones at the
    // end left off, and unknown keys such as "extra" are skipped.
    auto minimal = read_drill_deck_json(R"({"cards":{"k":["k","t","f",[],false,[["a","b"]]]},"extra":1})");
    ASSERT_TRUE(minimal) << minimal.error();
    EXPECT_FALSE(minimal->cards.at("k").played || minimal->cards.at("k").before_milli || minimal->cards.at("k").video);
    EXPECT_TRUE(read_drill_deck_json("{}")->cards.empty());
    EXPECT_TRUE(
        read_drill_deck_json(R"({"cards":{"k":{"id":"k","root_fen":"f","path":[],"mover_red":true,"accepted":[]}}})")
            .error()
            .starts_with("missing field `title`"));
    // A repeated key is an error; taking the last one would silently drop the cards of the first.
    EXPECT_TRUE(read_drill_deck_json(R"({"cards":{},"cards":{}})").error().starts_with("duplicate field `cards`"));
}

TEST(Profile, SummariesAndFile) {
    ReviewAnalysis a;
    a.left_theory = 4;
    a.poor_book = 2;
    const std::string middle = "4k4/9/9/9/9/9/9/9/9/4K4 w";
    MoveReview t1;
    t1.fen_before = kStartFen;
    t1.ply = 3;
    a.turning_points = {t1};
    // The day changes at 61,200 seconds, and 61,200 + 25,200 = 86,400, so days are counted seven
    // hours ahead of UTC.
    auto s = make_game_summary(a, kStartFen, {"h2e2", "h9g7"}, true, -1, 61'199);
    EXPECT_EQ(s.day, 0);
    EXPECT_EQ(make_game_summary(a, kStartFen, {}, true, -1, 61'200).day, 1);
    ASSERT_TRUE(s.ecco);
    EXPECT_TRUE(s.opening.starts_with(*s.ecco + " · "));
    EXPECT_EQ(s.moments, (std::vector<GamePhase>{GamePhase::Opening}));
    EXPECT_EQ(make_game_summary(a, kStartFen, {}, std::nullopt, std::nullopt, 0).opening, "Chưa đi nước nào");
    // One extra chariot makes this a set-up position. Opening names apply only to games from the
    // usual start, so it gets a fixed label and no code.
    auto setup = make_game_summary(a, "4k4/9/9/9/9/9/9/9/4R4/4K4 w", {"e1e2"}, std::nullopt, std::nullopt, 0);
    EXPECT_EQ(setup.opening, "Thế tự xếp");
    EXPECT_FALSE(setup.ecco);

    Profile p;
    add_game_summary(p, "g", s);
    s.poor_book = 5;
    add_game_summary(p, "g", s);  // reviewed again: one summary, the second
    ASSERT_EQ(p.games.size(), 1u);
    EXPECT_EQ(p.games.begin()->first, base::sha256_hex("g").substr(0, 16));
    EXPECT_EQ(p.games.begin()->second.poor_book, 5u);

    Profile sample;
    // The first summary leaves out whatever can be left out and has a negative day. The second
    // fills every field, with a result of 0 that must stay distinct from null.
    sample.games["0123456789abcdef"] = GameSummary{
        -3, "Thế tự xếp", std::nullopt, std::nullopt, std::nullopt, 0, std::nullopt, {}};
    sample.games["fedcba9876543210"] = GameSummary{
        20000, "C00 · Tên", "C00", false, 7, 1, 0, {GamePhase::Opening, GamePhase::Middle, GamePhase::End}};
    const std::string golden = R"json({
  "games": {
    "0123456789abcdef": {
      "day": -3,
      "opening": "Thế tự xếp",
      "ecco": null,
      "human_red": null,
      "left_theory": null,
      "poor_book": 0,
      "result": null,
      "moments": []
    },
    "fedcba9876543210": {
      "day": 20000,
      "opening": "C00 · Tên",
      "ecco": "C00",
      "human_red": false,
      "left_theory": 7,
      "poor_book": 1,
      "result": 0,
      "moments": [
        "Opening",
        "Middle",
        "End"
      ]
    }
  }
})json";
    store_file_cases("learn-profile.json", sample, golden, write_profile_json, read_profile_json, load_profile,
                     [](const Profile& p, StoreLoadState& st, const std::filesystem::path& to) {
                         return save_profile(p, st, to);
                     });
    EXPECT_TRUE(read_profile_json(R"({"games":{"k":{"day":1,"opening":"o","moments":[]}}})")
                    .error()
                    .starts_with("missing field `poor_book`"));
    // The four optional fields may be missing altogether, not just null, while the count of poor
    // book moves above is required.
    auto partial = read_profile_json(R"({"games":{"k":{"day":1,"opening":"o","poor_book":0,"moments":["End"]}}})");
    ASSERT_TRUE(partial);
    EXPECT_FALSE(partial->games.at("k").ecco || partial->games.at("k").human_red ||
                 partial->games.at("k").left_theory || partial->games.at("k").result);
    // An unknown phase name fails the whole read, and so does the result of 200 below, which is
    // refused and not squeezed into range.
    EXPECT_FALSE(read_profile_json(R"({"games":{"k":{"day":1,"opening":"o","poor_book":0,"moments":["Late"]}}})"));
    EXPECT_FALSE(
        read_profile_json(R"({"games":{"k":{"day":1,"opening":"o","poor_book":0,"result":200,"moments":[]}}})"));
}

}  // namespace
}  // namespace velqa::app
