// The game review driven by a scripted engine: the start's replay, outcome and collected
// plies, answers taken in and written to the cache file, the next-request step to a full
// analysis, and a second review answered from the file alone.
#include "velqa-app/study/game_review.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "book_fixtures.hpp"
#include "velqa-app/books/books.hpp"
#include "velqa-app/study/drill.hpp"
#include "velqa-app/study/review_view.hpp"
#include "velqa-record/session.hpp"

namespace velqa::app {
namespace {

using namespace testing;

// Builds a game of one line without variations: the root has id 0, the moves get 1, 2, 3 and so
// on, and the current node is the last one. The defaults describe a human with Red against the
// engine. The moves are not checked here, so a test can pass an illegal one and see the review
// refuse it.
record::Session game_of(std::string root, std::vector<std::string> moves, bool vs_ai = true, bool human_red = true) {
    record::Session s;
    s.record.start_fen = std::move(root);
    s.record.root.id = record::node_id_from_number(0);
    record::RecordNode* at = &s.record.root;
    std::uint64_t n = 1;
    for (auto& m : moves) {
        record::RecordNode c;
        c.id = record::node_id_from_number(n++);
        c.move_uci = m;
        at->children.push_back(std::move(c));
        at = &at->children.back();
    }
    s.current = at->id;
    s.settings.vs_ai = vs_ai;
    s.settings.human_red = human_red;
    // The key depends on the number of moves alone: all games built from `kSix` get "game-6".
    s.library_key = "game-" + std::to_string(moves.size());
    return s;
}

// The scripted engine: Red's advantage falls by 40 centipawns a ply, from the mover's side.
EngineReply scripted(std::uint64_t ply, const std::vector<std::string>& moves) {
    EngineReply r;
    // Ply 0 gives Red 60, ply 1 gives 20, ply 2 gives -20 and ply 3 gives -60. The sign is turned
    // at odd plies, where Black is to move, so the reply says -20 at ply 1 and +60 at ply 3.
    const int red_cp = 60 - 40 * static_cast<int>(ply);
    const int cp = ply % 2 == 0 ? red_cp : -red_cp;
    // The position after the last move has no best move; before it, the move fits the side to
    // move.
    r.best = ply < moves.size() ? std::optional<std::string>(ply % 2 ? "b9c7" : "b0c2") : std::nullopt;
    // The line is the same at every ply, so at odd plies its first move, b0c2, differs from
    // `best`, b9c7. The check on `engine_best` at ply 1 needs this difference to tell which of the
    // two was used.
    r.lines.push_back({"", {"b0c2", "b9c7"}, cp, std::nullopt, 8});
    return r;
}

// `asked` counts the positions the scripted engine had to score, so 0 means that saved answers
// were enough. `done` stays empty when the chain fails or the guard runs out.
struct Drive {
    std::size_t asked = 0;
    std::optional<ChainDone> done;
};
// Runs a started review to its end with scripted replies. `state.run` must be set, and the private
// books should be those given to `start_game_review`, so that both steps see the same book moves.
Drive drive(ReviewState& state, FileLibrary& lib, std::vector<const tsb::BookHandle*> private_books = {}) {
    Drive d;
    const auto trees = review_tree_positions(state.tree_index);
    const auto books = review_book_context({&*lib, *review_book_sources(*lib), std::move(private_books)});
    // The bound turns a chain that asks for ever into a failed check on `done`.
    for (int guard = 0; guard < 200; ++guard) {
        auto step = review_request_next_eval(*state.run, trees, books);
        if (auto* need = std::get_if<NeedEval>(&step)) {
            ++d.asked;
            // Set anew for each request, because taking in a reply clears it.
            state.awaited_ply = need->ply;
            review_on_engine_eval(state, scripted(need->ply, state.run->moves));
            continue;
        }
        // Only an answered request goes round again; a finished or a failed chain both leave the
        // loop.
        if (auto* done = std::get_if<ChainDone>(&step))
            d.done = std::move(*done);
        else
            ADD_FAILURE() << std::get<ChainFailed>(step).message;
        break;
    }
    return d;
}

// Three legal moves for each side from the start position, so the game has six plies and seven
// positions.
const std::vector<std::string> kSix = {"h2e2", "h9g7", "h0g2", "i9h9", "i0h0", "b9c7"};

// Goes through the whole road twice with one data directory. The first review fills the cache file
// through the scripted engine, and the second must find every answer there.
TEST(GameReview, ScriptedEngineToAFullAnalysisThenTheFileAnswersAll) {
    FileLibrary lib;
    ReviewState state;
    const auto game = game_of(kStartFen, kSix);
    start_game_review(state, lib.dir / "data", game, {}, *lib);
    ASSERT_TRUE(state.run) << state.status.value_or("");
    EXPECT_FALSE(state.status);
    EXPECT_EQ(state.line->entries.size(), 6u);
    // One position more than there are moves, as the start position is counted too.
    EXPECT_EQ(state.line->fens.size(), 7u);
    // Files are counted from the mover's right, so for Red i is 1, h is 2 and e is 5: h2e2 is the
    // cannon going sideways from file 2 to file 5.
    EXPECT_EQ(state.line->entries[0].text, "Pháo 2 bình 5");
    EXPECT_FALSE(state.run->needed.empty());
    // The game has no mate, no timeout and no recorded result, so it counts as unfinished; the
    // side is the human's.
    EXPECT_EQ(state.outcome, (ReviewOutcome{false, 0, core::Side::Red}));

    auto first = drive(state, lib);
    ASSERT_TRUE(first.done);
    // One request for each needed ply: a position already answered is not asked for again.
    EXPECT_EQ(first.asked, state.run->needed.size());
    const auto chain = map_review_chain(first.done->result, state.run->answers);
    ASSERT_EQ(chain.moves.size(), 6u);
    // The answer at ply 1: the first move of its first line, the line the review shows.
    EXPECT_EQ(chain.moves[1].engine_best, state.run->answers.at(1).lines.front().pv.front());
    // `true` is the human's side, Red, the same value that `game_of` put into the settings.
    auto analysis = review_move_explanations(chain, state.root_fen, state.moves, true);
    complete_review_analysis(analysis, state.run->answers, state.root_fen, state.moves, true, state.run->answers_stale);
    EXPECT_EQ(analysis.moves.size(), 6u);
    EXPECT_FALSE(analysis.turning_points.empty());  // Red loses every move it makes
    EXPECT_TRUE(analysis.opening_label);

    // The shell's pass: drill cards and the summary, then the study files saved and read back.
    DrillDeck deck;
    SrsStore srs;
    Profile profile;
    add_reviewed_game(deck, srs, profile, state, analysis, 1'700'000'000);
    // A turning point without accepted moves gives no drill card, so the deck can be smaller than
    // the list of turning points. The profile checked below keeps them all as moments.
    std::size_t with_answers = 0;
    for (const auto& t : analysis.turning_points) with_answers += !t.accepted.empty();
    EXPECT_EQ(deck.cards.size(), with_answers);
    StoreLoadState a, b, c;
    ASSERT_TRUE(save_study_files({deck, a, srs, b, profile, c}, lib.dir / "data", 1'700'000'000));
    EXPECT_EQ(load_drill_deck(lib.dir / "data").deck, deck);
    EXPECT_EQ(load_srs_store(lib.dir / "data").store.cards.size(), with_answers);
    const auto summaries = load_profile(lib.dir / "data").profile;
    ASSERT_EQ(summaries.games.size(), 1u);
    EXPECT_EQ(summaries.games.begin()->second.moments.size(), analysis.turning_points.size());
    EXPECT_EQ(summaries.games.begin()->second.human_red, true);

    // The file was written while the answers came in, with no separate save, and it names the
    // engine identity that a later start compares with its own.
    const auto file = read_review_file(state.run->cache_path);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->evals.size(), state.run->needed.size());
    EXPECT_EQ(file->engine, review_engine_identity());

    // A fresh state with the same directory and game, so everything it knows about the scores
    // comes from the file.
    ReviewState again;
    start_game_review(again, lib.dir / "data", game, {}, *lib);
    ASSERT_TRUE(again.run);
    // The answers are loaded by the start itself, before any step is requested, which is why
    // `drive` then asks for nothing.
    EXPECT_EQ(again.run->answers.size(), again.run->needed.size());
    auto second = drive(again, lib);
    EXPECT_EQ(second.asked, 0u);
    ASSERT_TRUE(second.done);
}

TEST(GameReview, PoorlyRankedBookMovesComeFromThePrivateBooks) {
    // The private book knows h2e2 (100) and b2e2 (65) at the start; its moves carry no
    // endorsement flag, so b2e2 is a book move ranked 35 points below the book's best.
    FileLibrary lib;
    write_file(lib.dir / "p.tbk", private_book_file({{kStartFen, {{"h2e2", 100}, {"b2e2", 65}}}}));
    auto book = open_private_book_file(lib.dir / "p.tbk");
    ASSERT_TRUE(book);
    // The list holds pointers to `book`, which therefore has to outlive both the start and the
    // drive.
    const std::vector<const tsb::BookHandle*> handles{&*book};
    ReviewState state;
    // The game opens with the book's weaker move, so the first move is the one to be ranked.
    const std::vector<std::string> moves = {"b2e2", "h9g7", "h0g2"};
    start_game_review(state, lib.dir / "data", game_of(kStartFen, moves), {}, *lib, handles);
    ASSERT_TRUE(state.run);
    auto d = drive(state, lib, handles);
    ASSERT_TRUE(d.done);
    const auto chain = map_review_chain(d.done->result, state.run->answers);
    ASSERT_TRUE(chain.moves[0].book_rank);
    // 100 for the best book move minus 65 for the move played gives 35.
    EXPECT_EQ(chain.moves[0].book_rank->gap, 35);
    EXPECT_FALSE(chain.moves[0].book_rank->is_best);
    const auto analysis = review_move_explanations(chain, state.root_fen, state.moves, true);
    // The private book holds the start position only, so just the first move can count as poorly
    // ranked.
    EXPECT_EQ(analysis.poor_book, 1u);
    ASSERT_FALSE(analysis.lines.empty());
    EXPECT_EQ(analysis.lines.back(), "Nước 1 (" + analysis.moves[0].move_text +
                                         "): book xếp hạng kém, kém nước tốt nhất của book 35 điểm (thang của book).");
}

// One state is used for all the starts, so each call must also replace what the call before it
// left there.
TEST(GameReview, StartCases) {
    FileLibrary lib;
    ReviewState state;
    // A game without moves is still reviewable: the run exists, with one position and no entries.
    start_game_review(state, lib.dir / "d", game_of(kStartFen, {}), {}, *lib);  // root only
    ASSERT_TRUE(state.run);
    EXPECT_TRUE(state.line->entries.empty());
    EXPECT_EQ(state.line->fens.size(), 1u);

    // Without an engine opponent there is no human side to report for, so the outcome stays at its
    // default although `human_red` is true.
    start_game_review(state, lib.dir / "d", game_of(kStartFen, kSix, false), {}, *lib);  // two humans
    EXPECT_EQ(state.outcome, ReviewOutcome{});

    // Black mated by a4a9... the rook from a0 to a9; Black is the engine's side: won.
    const std::string mate_in_one = "3k5/1R7/9/9/9/9/9/9/9/R3K4 w";
    // The rook on b8 holds rank 8 and the rook arriving on a9 checks along rank 9, so the king on
    // d9 has no square left.
    start_game_review(state, lib.dir / "d", game_of(mate_in_one, {"a0a9"}), {}, *lib);
    EXPECT_EQ(state.outcome, (ReviewOutcome{true, 1, core::Side::Red}));
    // The same mate with the human playing Black: the number is seen from the human's side and
    // turns from 1 to -1.
    auto lost = game_of(mate_in_one, {"a0a9"}, true, false);
    start_game_review(state, lib.dir / "d", lost, {}, *lib);
    EXPECT_EQ(state.outcome, (ReviewOutcome{true, -1, core::Side::Black}));
    auto timed = game_of(kStartFen, kSix);
    // `false` means that Black's time ran out, so Red wins although the position on the board is
    // not decided.
    timed.timeout_red = false;
    start_game_review(state, lib.dir / "d", timed, {}, *lib);
    EXPECT_EQ(state.outcome, (ReviewOutcome{true, 1, core::Side::Red}));
    auto drawn = game_of(kStartFen, kSix);
    // A recorded draw also gives 0, but with the finished flag set, which tells it from the
    // running game with 0 further up.
    drawn.record.meta.result = record::GameResult::Draw;
    start_game_review(state, lib.dir / "d", drawn, {}, *lib);
    EXPECT_EQ(state.outcome, (ReviewOutcome{true, 0, core::Side::Red}));

    // An illegal sixth move stops the start; nothing of the earlier review survives.
    start_game_review(state, lib.dir / "d", game_of(kStartFen, {"h2e2", "h9g7", "h0g2", "i9h9", "i0h0", "e9e7"}), {},
                      *lib);
    // The black king cannot go two ranks at once. The message quotes the move as it stands in the
    // record.
    EXPECT_EQ(state.status, "Nước trái luật: e9e7");
    EXPECT_FALSE(state.run);
    EXPECT_FALSE(state.line);
    EXPECT_EQ(state.outcome, ReviewOutcome{});

    // The board has two ranks instead of ten; the parser's error name is put behind the message.
    start_game_review(state, lib.dir / "d", game_of("rnbakabnr/9 w", {}), {}, *lib);
    EXPECT_EQ(state.status, "Không đọc được thế gốc: BadRankCount");
}

TEST(GameReview, AnswersTakenInOrRefused) {
    FileLibrary lib;
    ReviewState state;
    start_game_review(state, lib.dir / "data", game_of(kStartFen, kSix), {}, *lib);
    ASSERT_TRUE(state.run);
    const std::uint64_t ply = *state.run->needed.begin();

    // `awaited_ply` is still empty after the start, so even a good reply for a needed ply changes
    // nothing.
    review_on_engine_eval(state, scripted(ply, kSix));  // nothing awaited: ignored
    EXPECT_TRUE(state.run->answers.empty());
    EXPECT_FALSE(state.status);

    state.awaited_ply = ply;
    review_on_engine_eval(state, scripted(ply, kSix));
    // The file is already up to date after a single answer, so a review broken off half way keeps
    // what it has.
    EXPECT_EQ(read_review_file(state.run->cache_path)->evals.at(ply).cp, state.run->answers.at(ply).cp);
    auto second = scripted(ply, kSix);
    second.lines[0].cp = 777;
    state.awaited_ply = ply;
    review_on_engine_eval(state, second);  // replaces the first, and the file is written again
    EXPECT_EQ(state.run->answers.at(ply).cp, 777);
    EXPECT_EQ(read_review_file(state.run->cache_path)->evals.at(ply).cp, 777);
    // Taking in a reply clears the awaited ply; a second reply for it would be ignored.
    EXPECT_FALSE(state.awaited_ply);

    state.awaited_ply = ply;
    // A reply without lines holds no score. It is reported as an error and does not take the place
    // of the answer stored before.
    review_on_engine_eval(state, EngineReply{});
    EXPECT_EQ(state.status,
              fmt::format("Không chấm được thế sau {} nước: Engine không trả điểm đánh giá cho thế cờ này.", ply));
    EXPECT_TRUE(state.status_is_error);
    // The ply is judged by `awaited_ply` alone: the reply itself is well formed, but 99 is not
    // among the needed plies.
    state.awaited_ply = 99;
    review_on_engine_eval(state, scripted(1, kSix));
    EXPECT_EQ(state.status, "Không chấm được thế sau 99 nước: thế sau 99 nước không nằm trong danh sách cần chấm");

    // Answers of another engine identity serve until the first new answer drops them all.
    ReviewFile old = *read_review_file(state.run->cache_path);
    old.engine = "{\"engine\":\"cũ\"}";
    for (auto p : state.run->needed) old.evals[p] = SavedEval{5, std::nullopt, std::nullopt, {}};
    // One needed answer is taken out, so the stale review has exactly one position left to ask
    // for.
    old.evals.erase(*state.run->needed.rbegin());
    ASSERT_TRUE(write_review_file(state.run->cache_path, old));
    ReviewState stale;
    start_game_review(stale, lib.dir / "data", game_of(kStartFen, kSix), {}, *lib);
    ASSERT_TRUE(stale.run) << stale.status.value_or("");
    // The saved identity differs from the current one, so the answers are loaded but marked stale.
    ASSERT_TRUE(stale.run->answers_stale)
        << stale.run->answers.size() << " " << read_review_file(stale.run->cache_path).has_value();
    EXPECT_EQ(stale.run->answers.size(), stale.run->needed.size() - 1);
    stale.awaited_ply = *stale.run->needed.rbegin();
    // The argument reads `awaited_ply` before the call clears it.
    review_on_engine_eval(stale, scripted(*stale.awaited_ply, kSix));
    // The count falls from all but one to just the new one: scores of two engine identities are
    // never mixed in one review, and the file is rewritten under the current identity.
    EXPECT_EQ(stale.run->answers.size(), 1u);
    EXPECT_FALSE(stale.run->answers_stale);
    EXPECT_EQ(read_review_file(stale.run->cache_path)->engine, review_engine_identity());

    // Another identity holding every needed answer: the review completes from it, the file unrewritten.
    ReviewFile complete = old;
    // `old` lacks the last needed ply; this loop fills it in again.
    for (auto p : stale.run->needed) complete.evals[p] = SavedEval{5, std::nullopt, std::nullopt, {}};
    ASSERT_TRUE(write_review_file(stale.run->cache_path, complete));
    ReviewState whole;
    start_game_review(whole, lib.dir / "data", game_of(kStartFen, kSix), {}, *lib);
    ASSERT_TRUE(whole.run && whole.run->answers_stale);
    auto d = drive(whole, lib);
    // Nothing is missing, so no new answer arrives, and it is a new answer that would drop the old
    // ones and rewrite the file.
    EXPECT_EQ(d.asked, 0u);
    EXPECT_TRUE(d.done);
    EXPECT_EQ(read_review_file(whole.run->cache_path)->engine, old.engine);

    // The eval lookup's refusal.
    EXPECT_EQ(review_eval_lookup({}, 4).error(), "thiếu kết quả engine cho thế sau 4 nước");
}

}  // namespace
}  // namespace velqa::app
