// Spaced repetition (FSRS-5 figures, days, streaks, the store file) and opening training
// (runs, progress, the trainer in its three modes).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "velqa-app/study/opening_training.hpp"
#include "velqa-app/study/srs.hpp"
#include "velqa-record/move_tree.hpp"

namespace velqa::app {
namespace {

namespace fs = std::filesystem;

// Xiangqi starting position with Red, written as `w`, to move; ranks run from Black's back rank
// down to Red's.
constexpr const char* kSrsStartFen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";

// Scratch folder that lives as long as the test scope. Each test makes its own, so store files
// never leak from one test into another.
class SrsTempDir {
public:
    SrsTempDir() {
        // `mkdtemp` overwrites the six trailing X characters in place, hence the mutable
        // `t.data()`; `path_` is set from `t` only after the call has succeeded.
        std::string t = (fs::temp_directory_path() / "velqa-srs-XXXXXX").string();
        if (::mkdtemp(t.data())) path_ = t;
    }
    ~SrsTempDir() {
        std::error_code ec;
        // The `error_code` overload reports failure instead of throwing, which matters inside a
        // destructor.
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& n) const { return path_ / n; }

private:
    fs::path path_;
};

// Binary mode keeps the bytes as they are on disk, so results can be compared with exact strings.
// A file that cannot be opened reads as an empty string.
std::string slurp_srs(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Pins the scheduler to fixed figures. Stability is in days and `due` is the review time plus
// stability * 86400, fraction dropped: 3.173 * 86400 = 274147.2 gives 274147 for a first grade of
// 3 at time 0.
TEST(Srs, FsrsFigures) {
    struct First {
        int grade;
        double s, d;
        std::int64_t due;
    };
    const First firsts[] = {{1, 0.40255, 7.1949, 34780},
                            {2, 1.18385, 6.4883, 102284},
                            {3, 3.173, 5.2824, 274147},
                            {4, 15.69105, 3.2245, 1355706}};
    for (const auto& f : firsts) {
        Card c{"x"};
        // The call both returns the new schedule and updates the card, which is why `c.mistakes`
        // can be checked afterwards. Grade 1 on a brand-new card counts as a mistake but not as a
        // lapse.
        auto s = srs_fsrs_next_schedule(c, f.grade, 0);
        EXPECT_NEAR(s.stability, f.s, 1e-9) << f.grade;
        // Looser tolerance than for stability, since the expected difficulties are written with
        // only four decimals.
        EXPECT_NEAR(s.difficulty, f.d, 1e-4) << f.grade;
        EXPECT_EQ(s.due, f.due) << f.grade;
        EXPECT_EQ(s.reps, 1u);
        EXPECT_EQ(s.lapses, 0u);
        EXPECT_EQ(c.mistakes, f.grade == 1 ? 1u : 0u);
    }
    Card again{"x"};
    srs_fsrs_next_schedule(again, 3, 0);
    // The second review falls exactly on the due second. The new interval counts from the review,
    // not from the old due time: 11.13125 * 86400 = 961740, plus 274147, is 1235887.
    auto due = srs_fsrs_next_schedule(again, 3, 274147);
    EXPECT_NEAR(due.stability, 11.13125, 1e-5);
    EXPECT_NEAR(due.difficulty, 5.27297, 1e-5);
    EXPECT_EQ(due.due, 1235887);
    EXPECT_EQ(due.reps, 2u);

    for (int g : {3, 1}) {  // an hour later: the same-day rule
        Card c{"x"};
        // The first grade gives stability 3.173, which the same-day rule multiplies by exp(0.51655
        // * (grade - 3 + 0.6621)). Grade 3 yields about 4.46686 and grade 1 about 1.58976.
        srs_fsrs_next_schedule(c, 3, 0);
        auto s = srs_fsrs_next_schedule(c, g, 3600);
        if (g == 3) {
            EXPECT_NEAR(s.stability, 4.46686, 1e-5);
            EXPECT_EQ(s.due, 389536);
        } else {
            EXPECT_NEAR(s.stability, 1.58976, 1e-5);
            EXPECT_NEAR(s.difficulty, 6.79693, 1e-5);
            EXPECT_EQ(s.due, 140955);
            // Unlike a first grade of 1, failing a card that already has a schedule raises
            // `lapses` as well as `mistakes`.
            EXPECT_EQ(s.lapses, 1u);
            EXPECT_EQ(c.mistakes, 1u);
        }
    }
    // Schedule fields run stability, difficulty, last review, due, reps, lapses. The starting
    // stability already lies below the floor, so the failed review has to lift it to 0.01.
    Card tiny{"x", Schedule{0.0001, 5, 0, 0, 1, 0}};
    auto floored = srs_fsrs_next_schedule(tiny, 1, 1000);
    EXPECT_EQ(floored.stability, 0.01);  // the stability floor
    // Plain arithmetic gives 0.01 * 86400 = 864 seconds, yet 863 is expected. The figure is
    // therefore sensitive to the order of the floating-point steps, and rearranging the interval
    // formula can move it by a second.
    EXPECT_EQ(floored.due, 1000 + 863);
    // The last review (5000) lies after the grading time (100), as when a clock is set back.
    // Negative elapsed time is expected to follow the same-day rule, with grade 3 leaving 0.6621
    // in the exponent.
    Card future{"x", Schedule{3.173, 5.2824, 5000, 0, 1, 0}};
    EXPECT_NEAR(srs_fsrs_next_schedule(future, 3, 100).stability, 3.173 * std::exp(0.51655 * (0.6621)), 1e-9);
}

TEST(Srs, GradingDaysAndStreaks) {
    SrsStore store;
    // The card starts out retired; grading it must bring it back into use.
    store.cards["a"] = Card{"a", std::nullopt, true, 0};
    srs_grade_card(store, "a", 3, 0, 5);
    EXPECT_FALSE(store.cards["a"].retired);
    // No card "b" exists yet, so grading has to create it. The last argument is the day number to
    // log, passed separately from the time in seconds.
    srs_grade_card(store, "b", 3, 10, 5);
    srs_grade_card(store, "b", 3, 20, 3);
    // Days were logged as 5, 5, 3. The list stays sorted and free of duplicates, which the streak
    // count can then walk by consecutive numbers.
    EXPECT_EQ(store.days, (std::vector<std::int64_t>{3, 5}));
    struct Day {
        std::int64_t second, day;
    };
    // The day turns at 17:00 UTC, which is midnight at UTC+7: 61200 + 25200 = 86400, so day 1.
    // Times before the epoch must round down rather than toward zero: -25201 + 25200 = -1 gives
    // day -1, not 0.
    for (auto [s, d] : {Day{61199, 0}, Day{61200, 1}, Day{-1, 0}, Day{-25201, -1}})
        EXPECT_EQ(srs_day_number(s), d) << s;
    const std::vector<std::int64_t> days = {10, 11, 12};
    EXPECT_EQ(srs_day_streak(days, 12), 3u);
    // A streak survives while today has no review yet: last day 12 still counts on day 13, and
    // only on day 14 is a whole day missed.
    EXPECT_EQ(srs_day_streak(days, 13), 3u);
    EXPECT_EQ(srs_day_streak(days, 14), 0u);
    EXPECT_EQ(srs_day_streak({}, 14), 0u);
    // Arguments are the number of moves found, the number of cards added, and the side's name.
    // Zero found, none added, all added and some added each have their own wording; in the last
    // case 4 found and 1 added leaves 3 already present.
    EXPECT_EQ(srs_add_cards_message(0, 0, "Đỏ"), "Đường chính của bài không có nước nào của bên Đỏ để ôn.");
    EXPECT_EQ(srs_add_cards_message(4, 0, "Đỏ"), "Cả 4 nước của bên Đỏ đã có trong ôn tập, không thêm thẻ trùng.");
    EXPECT_EQ(srs_add_cards_message(4, 4, "Đỏ"), "Đã thêm 4 thẻ (nước của bên Đỏ) vào ôn tập.");
    EXPECT_EQ(srs_add_cards_message(4, 1, "Đỏ"), "Đã thêm 1 thẻ mới của bên Đỏ; 3 thẻ khác đã có sẵn.");
}

TEST(Srs, StoreFileAndGuard) {
    // Unknown fields are skipped at both levels, and absent card fields take defaults: no
    // schedule, not retired, zero mistakes.
    auto bare = read_srs_store_json(R"({"x":1,"cards":{"k":{"id":"k","extra":[1]}}})");
    ASSERT_TRUE(bare) << bare.error();
    EXPECT_EQ(bare->cards.at("k"), (Card{"k", std::nullopt, false, 0}));
    EXPECT_TRUE(read_srs_store_json("{}"));
    // Defaults stop at the schedule: once one is present, a missing field in it is an error, not a
    // zero.
    EXPECT_TRUE(
        read_srs_store_json(
            R"({"cards":{"k":{"id":"k","schedule":{"stability":1.5,"difficulty":5.0,"last_review":0,"due":1,"reps":1}}}})")
            .error()
            .starts_with("missing field `lapses`"));
    EXPECT_TRUE(read_srs_store_json(R"({"days":[],"days":[]})").error().starts_with("duplicate field `days`"));

    SrsStore store;
    srs_grade_card(store, "tree:t:00000001", 3, 1234567, 14);
    // A time and day before the epoch check that negative numbers survive the round trip.
    srs_grade_card(store, "tree:t:00000002", 1, -50, -1);
    // 0.1 + 0.2 is 0.30000000000000004, so a writer that prints too few digits would read back as
    // 0.3 and fail the equality below.
    store.cards["tree:t:00000002"].schedule->stability = 0.1 + 0.2;  // a float that must read back bit-equal
    const std::string text = write_srs_store_json(store);
    EXPECT_EQ(text.substr(0, 30), "{\n  \"cards\": {\n    \"tree:t:000");
    auto back = read_srs_store_json(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, store);

    SrsTempDir dir;
    // An independent parser confirms that the output is valid JSON, since the reader here could
    // share a mistake with the writer. Needs `python3` on the path; the single quotes work because
    // this store's text contains no apostrophe.
    int status = std::system(("python3 -c 'import json,sys; json.loads(sys.argv[1])' '" + text + "'").c_str());
    EXPECT_EQ(status, 0);
    // A corrupt file is copied aside byte for byte before the first save.
    std::ofstream(dir / "learn-srs.json") << "{broken";
    auto loaded = load_srs_store(dir.path());
    EXPECT_TRUE(std::holds_alternative<base::StateCorrupt>(loaded.state));
    EXPECT_TRUE(loaded.notice->find("lịch ôn bắt đầu lại") != std::string::npos) << *loaded.notice;
    // The state returned by the load is what tells the save how to treat the old file, so the two
    // must be passed along together.
    ASSERT_TRUE(save_srs_store(store, loaded.state, dir.path()));
    int copies = 0;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename().string().starts_with("learn-srs.json.corrupt-")) {
            ++copies;
            EXPECT_EQ(slurp_srs(e.path()), "{broken");
        }
    EXPECT_EQ(copies, 1);
    // Besides making the copy, the save must have replaced the broken file with the full store.
    EXPECT_EQ(*read_srs_store_json(slurp_srs(dir / "learn-srs.json")), store);
    // A folder where the file should be cannot be read: never written.
    SrsTempDir other;
    // A directory under the file's name exists but cannot be read as a file, which separates
    // "unreadable" from "corrupt" without relying on file permissions.
    fs::create_directory(other / "learn-srs.json");
    auto unreadable = load_srs_store(other.path());
    EXPECT_TRUE(std::holds_alternative<base::StateUnreadable>(unreadable.state));
    auto refused = save_srs_store(store, unreadable.state, other.path());
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Không ghi lịch ôn vì tệp cũ chưa đọc được")) << refused.error();
    EXPECT_TRUE(fs::is_directory(other / "learn-srs.json"));
}

// A tree: Red plays h2e2 or c3c4; after h2e2 Black answers h9g7, then Red b0c2.
record::RecordNode node(std::uint64_t n, const char* move, std::vector<record::RecordNode> children = {}) {
    record::RecordNode x;
    x.id = record::node_id_from_number(n);
    x.move_uci = move;
    x.children = std::move(children);
    return x;
}

// `human_red` picks the learner's side: true makes nodes 1, 3 and 4 the moves to learn, false only
// node 2.
OpeningTree training_tree(bool human_red = true) {
    OpeningTree t;
    t.id = "t";
    t.human_red = human_red;
    t.level = 1;
    t.record.meta.title = "Pháo đầu";
    t.record.start_fen = kSrsStartFen;
    // The root is node 100 with an empty move, as it stands for the starting position and not for
    // a move played.
    t.record.root = node(100, "", {node(1, "h2e2", {node(2, "h9g7", {node(3, "b0c2")})}), node(4, "c3c4")});
    return t;
}

// Text form of the id that `node` gives the same number, as used in runs and card keys.
std::string id(std::uint64_t n) { return std::string(record::node_id_from_number(n).str()); }

TEST(TrainingRun, BuildAndJudge) {
    auto run = build_training_tree(training_tree(), TrainingMode::Practice);
    ASSERT_TRUE(run) << run.error();
    // Four moves in the tree, three of them Red's. Black's h9g7 is not asked, since the trainer
    // plays the other side.
    ASSERT_EQ(run->moves.size(), 3u);
    EXPECT_EQ(run->moves[0].node, id(1));
    EXPECT_EQ(run->moves[1].node, id(3));  // preorder of the nodes
    EXPECT_EQ(run->moves[2].node, id(4));
    EXPECT_EQ(next_learner_move(*run)->parent, id(100));
    // Either branch at the asked position is accepted; the other is asked later.
    EXPECT_TRUE(std::holds_alternative<JudgeNotInTree>(judge_training_move(*run, "a0a1")));
    auto c = judge_training_move(*run, "c3c4");
    ASSERT_TRUE(std::holds_alternative<JudgeCorrect>(c));
    EXPECT_EQ(std::get<JudgeCorrect>(c).next_parent, id(100));  // the line ended: first open move of the tree
    EXPECT_TRUE(std::get<JudgeCorrect>(c).new_branch);
    // c3c4 is in the tree and the root is still the asked position because h2e2 is open, so the
    // repeat is told apart from a wrong move.
    EXPECT_TRUE(std::holds_alternative<JudgeAlreadyCompleted>(judge_training_move(*run, "c3c4")));
    // The wrong a0a1 and the first c3c4 count as attempts; the repeated c3c4 does not.
    EXPECT_EQ(run->attempts, 2u);
    auto h = judge_training_move(*run, "h2e2");
    // Node 2 is Black's reply h9g7, the position from which the learner must find b0c2, not node 1
    // that was just played.
    EXPECT_EQ(std::get<JudgeCorrect>(h).next_parent, id(2));  // goes on down the line
    EXPECT_FALSE(std::get<JudgeCorrect>(h).new_branch);
    auto last = judge_training_move(*run, "b0c2");
    EXPECT_TRUE(std::get<JudgeCorrect>(last).all_completed);
    EXPECT_TRUE(std::holds_alternative<JudgeNoTarget>(judge_training_move(*run, "b0c2")));

    // Signatures: comments change nothing, ids and child order do.
    auto tree = training_tree();
    const std::string sig = run->signature;
    tree.record.root.children[0].comment_mine = "chú thích";
    // Also shows that the mode is not part of the signature: `sig` comes from a practice run, this
    // one from a test run.
    EXPECT_EQ(build_training_tree(tree, TrainingMode::Test)->signature, sig);
    std::swap(tree.record.root.children[0], tree.record.root.children[1]);
    EXPECT_NE(build_training_tree(tree, TrainingMode::Test)->signature, sig);
    std::vector<std::string> parts;
    // Splits at each `|`. The second half of the condition lets the last piece through when no
    // separator follows it; `from` then passes the end, `find` returns npos and the loop stops.
    for (std::size_t from = 0, at; (at = sig.find('|', from)) != std::string::npos || from < sig.size();) {
        if (at == std::string::npos) at = sig.size();
        parts.push_back(sig.substr(from, at - from));
        from = at + 1;
    }
    // Order checks against the signature's parts: node 1 comes before 4, 4 does not come before 3,
    // and an id that no node has comes after 4.
    EXPECT_TRUE(record::node_edge_key(parts, id(1), id(4)));
    EXPECT_FALSE(record::node_edge_key(parts, id(4), id(3)));
    EXPECT_TRUE(record::node_edge_key(parts, id(4), "zzzzzzzz"));

    auto black = build_training_tree(training_tree(false), TrainingMode::Practice);
    ASSERT_TRUE(black);
    EXPECT_EQ(black->moves.size(), 1u);
    EXPECT_EQ(black->moves[0].move, "h9g7");

    struct Bad {
        OpeningTree tree;
        const char* error;
    };
    auto dup_id = training_tree();
    // The clash is with b0c2, deep in the other branch, so ids must be unique across the whole
    // tree and not just among siblings.
    dup_id.record.root.children[1].id = record::node_id_from_number(3);
    auto dup_move = training_tree();
    // Node 9 has a fresh id but repeats Black's h9g7 after h2e2, so the check on repeated moves
    // covers the opponent's moves too.
    dup_move.record.root.children[0].children.push_back(node(9, "h9g7"));
    auto only_root = training_tree();
    only_root.record.root.children.clear();
    auto bad_fen = training_tree();
    bad_fen.record.start_fen = "x";
    const Bad bad[] = {{dup_id, "Cây có mã nhánh bị trùng."},
                       {dup_move, "Cây có nước đi trùng trong cùng thế cờ."},
                       {only_root, "Cây chưa có nước nào của người học để luyện tập."}};
    for (const auto& b : bad) EXPECT_EQ(build_training_tree(b.tree, TrainingMode::Practice).error(), b.error);
    // Only the prefix is compared, leaving the detail after the colon free to change.
    EXPECT_TRUE(build_training_tree(bad_fen, TrainingMode::Practice).error().starts_with("FEN gốc không hợp lệ: "));
}

TEST(TrainingProgress, RanksAndFile) {
    ProgressStore store;
    EXPECT_EQ(learner_rank_title(store, "t"), (RankView{"Người mới", 0, 0, 5, 1}));
    auto run = *build_training_tree(training_tree(), TrainingMode::Test);
    // Fills in a finished test by hand. Attempts equal to the number of moves means no wrong
    // answer, which is a pass.
    for (const auto& m : run.moves) run.completed.insert(m.node);
    run.attempts = run.moves.size();
    for (int i = 0; i < 5; ++i) record_test_result(store, run);
    // The fifth pass in a row raises the level from 1 to 2 and starts the streak again at 0, while
    // the total of tests stays at 5.
    EXPECT_EQ(learner_rank_title(store, "t"), (RankView{"Học viên", 0, 5, 5, 2}));
    // Five attempts for three moves means two wrong answers. The failed test resets the streak but
    // still counts, so the total becomes 6.
    run.attempts += 2;
    auto failed = record_test_result(store, run);
    EXPECT_FALSE(failed->passed);
    EXPECT_EQ(store.trees["t"].streak, 0u);
    EXPECT_EQ(store.trees["t"].tests_completed, 6u);
    // A level beyond the range must not break the title lookup, and the next recorded test brings
    // the stored value back to the top level, 10.
    store.trees["t"].level = 250;
    EXPECT_EQ(learner_rank_title(store, "t").title, "Đại sư");
    run.attempts = run.moves.size();
    record_test_result(store, run);
    EXPECT_EQ(store.trees["t"].level, 10);
    for (int i = 0; i < 6; ++i) record_test_result(store, run);
    // At level 10 there is nothing to rise to, so the streak keeps growing: 1 + 6 = 7 passes. The
    // total is 5 + 1 + 1 + 6 = 13.
    EXPECT_EQ(learner_rank_title(store, "t"), (RankView{"Đại sư", 7, 13, 0, 10}));

    auto empty = read_progress_store_json(R"({"trees":{"a":{}},"x":1})");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->trees.at("a"), TreeProgress{});
    EXPECT_TRUE(read_progress_store_json(R"({"trees":{"a":{"test":{"signature":"s","completed":[]}}}})")
                    .error()
                    .starts_with("missing field `attempts`"));
    // Puts the run into its slot first, so the round trip covers a saved run as well as the
    // counters.
    save_run_into_progress(store, run);
    auto back = read_progress_store_json(write_progress_store_json(store));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, store);
}

TEST(OpeningTrainer, PracticeTestAndResume) {
    SrsTempDir dir;
    OpeningTrainer t = load_opening_trainer(dir.path());
    const OpeningTree tree = training_tree();
    // The last argument asks to resume. With nothing saved the run simply starts fresh, and the
    // returned id is the position to show, here the root.
    ASSERT_EQ(*start_opening_training_run(t, tree, TrainingMode::Practice, true), id(100));
    EXPECT_EQ(t.status_text, "Hãy đi nước theo binh pháp đã học.");
    EXPECT_EQ(opening_training_answer(t, "a0a1").kind, AnswerKind::Rejected);
    EXPECT_EQ(t.status_text, "Nước này chưa có trong binh pháp — thử nước khác.");
    auto r = opening_training_answer(t, "h2e2");
    EXPECT_EQ(r.kind, AnswerKind::MoveTaken);
    // The position returned already includes Black's reply, so the caller has to show h9g7 after
    // the learner's h2e2.
    EXPECT_EQ(r.position, id(2));
    EXPECT_EQ(t.status_text, "Đúng. Hãy đi tiếp theo binh pháp.");
    ASSERT_TRUE(fs::exists(dir / "opening-training.json"));
    opening_training_answer(t, "b0c2");  // the line's end: the practice goes on at the other branch
    EXPECT_EQ(t.status_text, "Đúng. Nhánh này đã xong — sang nhánh tiếp theo của cây.");
    opening_training_answer(t, "c3c4");
    EXPECT_EQ(t.status, TrainingStatus::Finished);
    EXPECT_EQ(t.status_text, "Bạn đã đi hết mọi nhánh của người học.");
    EXPECT_EQ(opening_training_answer(t, "c3c4").kind, AnswerKind::Ignored);
    EXPECT_FALSE(t.progress.trees["t"].practice);  // a finished practice leaves its slot empty

    // A test with one wrong answer, resumed after a restart, still fails.
    start_opening_training_run(t, tree, TrainingMode::Test, false);
    opening_training_answer(t, "a0a1");
    EXPECT_EQ(t.status_text, "Nước này không có trong binh pháp. Bài vẫn tiếp tục nhưng sẽ không đạt.");
    opening_training_answer(t, "h2e2");
    // With `true` the half-done test remains available to resume; the new trainer below knows it
    // only from the file on disk.
    finish_opening_training_run(t, true);
    OpeningTrainer again = load_opening_trainer(dir.path());
    start_opening_training_run(again, tree, TrainingMode::Test, true);
    EXPECT_EQ(again.status_text, "Mở lại bài đang lưu: 1/3 nước.");
    // One wrong and one right answer. Saving attempts beside the completed moves is what keeps a
    // restart from wiping out the mistake: four attempts for three moves is a fail.
    EXPECT_EQ(again.run->attempts, 2u);
    opening_training_answer(again, "b0c2");
    opening_training_answer(again, "c3c4");
    EXPECT_EQ(again.status, TrainingStatus::Failed);
    EXPECT_EQ(again.status_text, "Có 1 nước sai trong bài này; chuỗi đạt bắt đầu lại.");
    EXPECT_EQ(opening_training_answer(again, "h2e2").kind, AnswerKind::Ignored);

    // An edited tree starts over and empties the slot.
    auto edited = tree;
    // The extra learner move changes the signature, so the test saved below for the unedited tree
    // no longer matches and cannot be resumed.
    edited.record.root.children.push_back(node(5, "g3g4"));
    start_opening_training_run(again, tree, TrainingMode::Test, false);
    opening_training_answer(again, "h2e2");
    finish_opening_training_run(again, true);
    start_opening_training_run(again, edited, TrainingMode::Test, true);
    EXPECT_EQ(again.status_text, "Hãy đi nước theo binh pháp đã học.");
    EXPECT_FALSE(again.progress.trees["t"].test);

    // Five passes give "Học viên".
    for (int i = 0; i < 5; ++i) {
        start_opening_training_run(again, tree, TrainingMode::Test, false);
        for (const char* m : {"h2e2", "b0c2", "c3c4"}) opening_training_answer(again, m);
    }
    EXPECT_EQ(again.status, TrainingStatus::Passed);
    EXPECT_EQ(learner_rank_title(again.progress, "t").title, "Học viên");
    finish_opening_training_run(again, false);
    EXPECT_EQ(restart_opening_training_run(again).error(), "Không có bài đang làm");
}

TEST(OpeningTrainer, TodaysReview) {
    SrsTempDir dir;
    OpeningTrainer t = load_opening_trainer(dir.path());
    std::int64_t clock = 1'700'000'000;
    // Replaces the trainer's clock so that due dates and shuffles can be repeated. The lambda
    // holds `clock` by reference, so it must not be called once `clock` is gone.
    t.now = [&] { return clock; };
    // A wide tree: 28 learner moves from the root (every first move of Red but one).
    OpeningTree tree = training_tree();
    tree.record.root.children.clear();
    const char* firsts[] = {"a0a1", "a0a2", "i0i1", "i0i2", "b0a2", "b0c2", "h0g2", "h0i2", "c0a2", "c0e2",
                            "g0e2", "g0i2", "d0e1", "f0e1", "e0e1", "b2b1", "b2c2", "b2d2", "b2e2", "b2f2",
                            "b2g2", "b2b3", "b2b4", "b2b5", "b2b6", "b2b9", "h2h1", "h2e2"};
    for (std::size_t i = 0; i < std::size(firsts); ++i) tree.record.root.children.push_back(node(i + 1, firsts[i]));
    // Three cards already due.
    for (std::uint64_t n : {3, 5, 7}) {
        // A first grade of 3 falls due 274147 seconds later, so these cards have been overdue for
        // 1000000 - 274147 = 725853 seconds.
        srs_grade_card(t.srs(), "tree:t:" + id(n), 3, clock - 1'000'000, srs_day_number(clock - 1'000'000));
    }
    ASSERT_TRUE(opening_training_today(t, tree, false));
    // 25 of the 28 moves have never been graded, and only 10 of them enter one day's review.
    EXPECT_EQ(t.run->moves.size(), 13u);  // 3 due and 10 never graded
    EXPECT_NE(t.status_text.find(": 13 nước đến hạn."), std::string::npos) << t.status_text;

    // Wrong then right grades 1; right at once 3.
    const auto first = next_learner_move(*t.run)->move;
    EXPECT_EQ(opening_training_answer(t, "e0e9").kind, AnswerKind::Rejected);
    EXPECT_EQ(t.status_text, "Chưa đúng — thử lại. Nước này sẽ được hỏi lại sớm hơn.");
    opening_training_answer(t, first);
    const std::string first_card = "tree:t:" + t.run->moves[0].node;
    EXPECT_EQ(t.srs().cards.at(first_card).mistakes, 1u);  // graded 1 (again)
    // Every move asked from a missed position is graded 1 in that run; a new run starts clean.
    ASSERT_TRUE(opening_tree_due_review(t, tree, clock, false));
    const auto second = next_learner_move(*t.run);
    const auto before = t.srs().cards.at("tree:t:" + second->node).mistakes;
    opening_training_answer(t, second->move);
    const Card& right = t.srs().cards.at("tree:t:" + second->node);
    EXPECT_EQ(right.mistakes, before);  // graded 3 (good) at the first try
    // The unchanged mistake count alone could also mean that nothing was graded; the review time
    // proves the answer was recorded.
    EXPECT_EQ(right.schedule->last_review, clock);
    ASSERT_TRUE(fs::exists(dir / "learn-srs.json"));

    // A removed move's card retires at the next review and returns with its node.
    OpeningTree fewer = tree;
    fewer.record.root.children.pop_back();
    const std::string gone = "tree:t:" + id(std::size(firsts));
    ASSERT_TRUE(opening_tree_due_review(t, fewer, clock, false));
    // `at` throws for an absent key, so this also requires that the card exists and was marked
    // retired, not deleted.
    EXPECT_TRUE(t.srs().cards.at(gone).retired);
    ASSERT_TRUE(opening_tree_due_review(t, tree, clock, false));
    EXPECT_FALSE(t.srs().cards.at(gone).retired);

    // One clock second, one shuffle.
    ASSERT_TRUE(opening_tree_due_review(t, tree, clock, true));
    const auto order = t.run->moves;
    EXPECT_TRUE(t.run->no_preference);
    EXPECT_NE(t.status_text.find(" (thế ngẫu nhiên)"), std::string::npos);
    // The clock has not moved since the previous call, which is what makes the two orders
    // comparable.
    ASSERT_TRUE(opening_tree_due_review(t, tree, clock, true));
    EXPECT_EQ(t.run->moves, order);

    OpeningTree none = training_tree();
    none.id = "u";
    // Node ids repeat between trees, so the tree id in the key keeps these cards apart from those
    // of "t". Grade 4 puts the next review about 15.7 days ahead, and with all three learner moves
    // graded there are no new ones to offer either.
    for (auto n : {1, 3, 4}) srs_grade_card(t.srs(), "tree:u:" + id(n), 4, clock, srs_day_number(clock));
    EXPECT_EQ(opening_tree_due_review(t, none, clock, false).error(), "Hôm nay cây này không còn nước đến hạn ôn.");
}

// Fixes the exact file layout: key order, two-space indent, explicit nulls and no final newline.
// Round-trip tests would miss a change that reader and writer make together; these strings do not.
TEST(StudyFiles, GoldenBytes) {
    SrsStore srs;
    srs.cards["tree:t:00000001"] = Card{"tree:t:00000001", Schedule{3.173, 5.2824, 0, 274147, 1, 0}, false, 0};
    srs.cards["x"] = Card{"x"};
    srs.days = {-1, 19675};
    EXPECT_EQ(
        write_srs_store_json(srs),
        "{\n  \"cards\": {\n    \"tree:t:00000001\": {\n      \"id\": \"tree:t:00000001\",\n      \"schedule\": {\n"
        "        \"stability\": 3.173,\n        \"difficulty\": 5.2824,\n        \"last_review\": 0,\n"
        "        \"due\": 274147,\n        \"reps\": 1,\n        \"lapses\": 0\n      },\n      \"retired\": false,\n"
        "      \"mistakes\": 0\n    },\n    \"x\": {\n      \"id\": \"x\",\n      \"schedule\": null,\n"
        "      \"retired\": false,\n      \"mistakes\": 0\n    }\n  },\n  \"days\": [\n    -1,\n    19675\n  ]\n}");
    ProgressStore progress;
    // Fields run practice slot, test slot, streak, tests completed, level. The empty practice slot
    // must be written as null, not left out.
    progress.trees["t"] = TreeProgress{std::nullopt, Saved{"s", {"00000001"}, 2}, 3, 4, 2};
    EXPECT_EQ(
        write_progress_store_json(progress),
        "{\n  \"trees\": {\n    \"t\": {\n      \"practice\": null,\n      \"test\": {\n        \"signature\": \"s\",\n"
        "        \"completed\": [\n          \"00000001\"\n        ],\n        \"attempts\": 2\n      },\n"
        "      \"streak\": 3,\n      \"tests_completed\": 4,\n      \"level\": 2\n    }\n  }\n}");
}

TEST(OpeningTrainer, CorruptAndUnreadableProgress) {
    SrsTempDir dir;
    std::ofstream(dir / "opening-training.json") << "[oops";
    OpeningTrainer t = load_opening_trainer(dir.path());
    ASSERT_TRUE(t.progress_notice);
    EXPECT_NE(t.progress_notice->find("tiến độ luyện tập bắt đầu lại"), std::string::npos);
    start_opening_training_run(t, training_tree(), TrainingMode::Practice, false);
    // The answer triggers the save, and the old bytes must have been copied aside before that save
    // replaces them.
    opening_training_answer(t, "h2e2");
    bool copied = false;
    for (const auto& e : fs::directory_iterator(dir.path()))
        copied = copied || (e.path().filename().string().starts_with("opening-training.json.corrupt-") &&
                            slurp_srs(e.path()) == "[oops");
    EXPECT_TRUE(copied);

    SrsTempDir other;
    fs::create_directory(other / "opening-training.json");
    OpeningTrainer u = load_opening_trainer(other.path());
    start_opening_training_run(u, training_tree(), TrainingMode::Practice, false);
    opening_training_answer(u, "h2e2");
    // The failed save is reported through `save_error`, apart from the answer's own result, and
    // the directory is left in place.
    ASSERT_TRUE(u.save_error);
    EXPECT_TRUE(u.save_error->starts_with("Không ghi tiến độ luyện tập vì tệp cũ chưa đọc được")) << *u.save_error;
    EXPECT_TRUE(fs::is_directory(other / "opening-training.json"));
}

}  // namespace
}  // namespace velqa::app
