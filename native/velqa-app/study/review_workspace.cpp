/*
 * Holds the state behind the review board and changes it in response to user input.
 * review_workspace_step is the single dispatcher: it moves through the game, steps along an engine
 * line, or runs an exercise on a position, either from the game or from a queue of drill cards
 * that has no game line. Board changes go through review_board_from_fen, which drops the current
 * selection. An exercise is left through retire_retry_exercise, which queues its grade in
 * pending_grades, and the generation number rises with such changes. The ReviewSession functions
 * wrap this with error text, engine replies and the scene to draw.
 */
#include "velqa-app/study/review_workspace.hpp"

#include <algorithm>

#include "velqa-core/fen.hpp"
#include "velqa-core/notation.hpp"

namespace velqa::app {
namespace {

using K = ReviewInputKind;

// Zero without a game line, as in a drill pass.
std::uint32_t move_count(const ReviewWorkspace& ws) {
    return ws.line ? static_cast<std::uint32_t>(ws.line->entries.size()) : 0;
}

bool accepts(const MoveReview& m, std::string_view uci) {
    return std::any_of(m.accepted.begin(), m.accepted.end(), [&](const AcceptedAnswer& a) { return a.uci == uci; });
}

// The pointer leads into the vector passed in, so it must not be used after the board has been
// rebuilt.
const core::Piece* piece_by_id(const std::vector<core::Piece>& pieces, std::uint8_t id) {
    for (const auto& p : pieces)
        if (p.id == id) return &p;
    return nullptr;
}

const core::Piece* piece_at(const std::vector<core::Piece>& pieces, std::uint8_t file, std::uint8_t rank) {
    for (const auto& p : pieces)
        if (p.file == file && p.rank == rank) return &p;
    return nullptr;
}

// Ranks count from the top of the board inside the program and from the bottom in the text, hence
// 9 - rank. A piece on file 1, rank 7 going to file 4, rank 7 gives "b2e2".
std::string uci_of(const core::Piece& from, std::uint8_t to_file, std::uint8_t to_rank) {
    const char text[] = {static_cast<char>('a' + from.file), static_cast<char>('0' + (9 - from.rank)),
                         static_cast<char>('a' + to_file), static_cast<char>('0' + (9 - to_rank)), 0};
    return text;
}

// The reverse of uci_of: "b2e2" gives (1, 7) and (4, 7). Characters after the fourth are ignored,
// and a square outside a-i or 0-9 yields nothing.
std::optional<std::pair<world::MarkSquare, world::MarkSquare>> squares_of(std::string_view uci) {
    if (uci.size() < 4) return std::nullopt;
    auto sq = [](char f, char r) -> std::optional<world::MarkSquare> {
        if (f < 'a' || f > 'i' || r < '0' || r > '9') return std::nullopt;
        return world::MarkSquare{static_cast<std::uint8_t>(f - 'a'), static_cast<std::uint8_t>(9 - (r - '0'))};
    };
    auto a = sq(uci[0], uci[1]), b = sq(uci[2], uci[3]);
    if (!a || !b) return std::nullopt;
    return std::pair{*a, *b};
}

// The drill pass's board at the exercise's position, nothing chosen or shown.
std::expected<void, std::string> drill_board(ReviewWorkspace& ws) {
    ws.answer.reset();
    ws.notice.reset();
    ws.view = 0;
    // Built from the exercise's own pieces, not from ws.world, which may already show a move the
    // learner tried.
    return review_board_from_fen(ws, core::write_fen(ws.exercise->pieces, ws.exercise->side_to_move));
}

// The pass's next card in place of the current one; the pass is done when none is left.
bool next_drill_card(ReviewWorkspace& ws) {
    // The grade of the card being left has to be queued before its exercise is replaced.
    retire_retry_exercise(ws);
    // review_screen_on_engine_eval passes the generation on with an engine reply, so raising it
    // tells this card apart from the previous one. A scoring request still waiting belongs to the
    // old card and is dropped.
    ++ws.generation;
    ws.pending_request.reset();
    auto next = next_queued_drill(ws.drill_queue, *ws.drill_deck);
    if (!next) {
        ws.sequence_done = true;
        return false;
    }
    ws.exercise = std::move(*next);
    // Turns the count of cards left into a position: in a pass of 5, the first card has 4
    // remaining and gets index 0, the last has 0 and gets index 4.
    ws.retry_index = ws.drill_total - 1 - ws.exercise->remaining;
    ws.played_ok = false;
    (void)drill_board(ws);
    return true;
}

void next_retry(ReviewWorkspace& ws, const ReviewAnalysis& analysis, std::expected<void, std::string>& out) {
    if (ws.sequence_done || ws.mode != 2) return;
    // While a move is being scored the exercise stays, so its verdict still has something to apply
    // to.
    if (ws.exercise && ws.exercise->status == ExerciseStatus::Scoring) return;
    ++ws.passed;
    // passed has already counted this exercise, so skipped is a part of passed. Revealing the
    // answer puts the status back to Waiting, so an exercise left right after that counts as
    // skipped too.
    if (ws.exercise && ws.exercise->status == ExerciseStatus::Waiting) ++ws.skipped;
    if (ws.drill_pass()) {
        (void)next_drill_card(ws);
        return;
    }
    // After the last position the exercise is retired and the sequence marked done, while the
    // board stays as it is.
    if (ws.retry_index + 1 >= ws.retry_plies.size()) {
        retire_retry_exercise(ws);
        ++ws.generation;
        ws.sequence_done = true;
        return;
    }
    ++ws.retry_index;
    out = start_retry_at(ws, analysis.moves, ws.retry_plies[ws.retry_index]);
}

}  // namespace

// Nothing changes until the position has been read, so a bad one leaves the old board standing.
// The selection is cleared because its piece id and move refer to the pieces being replaced.
std::expected<void, std::string> review_board_from_fen(ReviewWorkspace& ws, std::string_view fen) {
    auto p = core::parse_fen_position(fen);
    if (!p) return std::unexpected(core::fen_error_text(p.error()));
    ws.world = world::board_world_new(std::move(p->pieces), p->side_to_move, false);
    ws.chosen_move.reset();
    ws.chosen_piece.reset();
    return {};
}

ReviewWorkspace new_review_workspace(std::shared_ptr<const ReviewGameLine> line, std::string game_key) {
    ReviewWorkspace ws;
    ws.line = std::move(line);
    ws.game_key = std::move(game_key);
    (void)review_go_to_ply(ws, 0);
    return ws;
}

// The previous game's workspace and analysis are dropped first, so they cannot be shown beside the
// new review. Without a line from the new review there is no workspace, and board inputs then do
// nothing.
void start_review_screen(ReviewSession& screen, const std::filesystem::path& data_dir, const record::Session& game,
                         std::span<const OpeningTree> trees, tsb::TsbLibrary& library,
                         std::vector<const tsb::BookHandle*> private_books) {
    screen.workspace.reset();
    screen.analysis.reset();
    screen.board_status.reset();
    start_game_review(screen.review, data_dir, game, trees, library, std::move(private_books));
    if (screen.review.line) screen.workspace = new_review_workspace(screen.review.line, screen.review.game_key);
}

// Ply p is the position after p moves, so a game of n moves has positions 0 to n and larger values
// stop at n. Also leaves the engine line view and hides a revealed answer, but keeps the mode and
// the exercise.
std::expected<void, std::string> review_go_to_ply(ReviewWorkspace& ws, std::uint32_t ply) {
    const std::uint32_t n = move_count(ws);
    const std::uint32_t at = std::min(ply, n);
    if (!ws.line || at >= ws.line->fens.size()) return std::unexpected(std::string("Không có thế cờ ở nước này."));
    if (auto built = review_board_from_fen(ws, ws.line->fens[at]); !built) return built;
    ws.ply = at;
    ws.view = 0;
    ws.answer.reset();
    // The phase is that of the move about to be played. The final position has none, so the last
    // phase is kept there.
    if (at < n) ws.phase = ws.line->entries[at].phase;
    return {};
}

// The line is replayed from the game position on each call, which makes stepping back as simple as
// stepping forward. A step beyond the line stops at its end, and step 0 shows the game position
// itself. The replay works on its own copy, so an unreadable move returns an error with the board
// untouched.
std::expected<void, std::string> show_review_line(ReviewWorkspace& ws, std::uint32_t step,
                                                  const std::vector<std::vector<std::string>>& ply_lines) {
    if (ws.ply >= ply_lines.size()) return std::unexpected(std::string("Chưa có phương án ở thế này."));
    const auto& line = ply_lines[ws.ply];
    const std::uint32_t n = std::min<std::uint32_t>(step, static_cast<std::uint32_t>(line.size()));
    auto p = core::parse_fen_position(ws.line->fens.at(ws.ply));
    if (!p) return std::unexpected(core::fen_error_text(p.error()));
    for (std::uint32_t i = 0; i < n; ++i) {
        auto mv = core::parse_uci_move(p->pieces, p->side_to_move, line[i]);
        if (!mv) return std::unexpected(mv.error());
        core::apply_move_in_place(p->pieces, *mv);
        p->side_to_move = core::opponent(p->side_to_move);
    }
    const std::uint32_t ply = ws.ply;
    const auto phase = ws.phase;
    if (auto built = review_board_from_fen(ws, core::write_fen(p->pieces, p->side_to_move)); !built) return built;
    ws.ply = ply;
    ws.phase = phase;
    ws.view = 1;
    ws.step = n;
    return {};
}

// Does nothing without an exercise, so callers need not check. There may be no grade to queue, for
// which finish_exercise_grade decides.
void retire_retry_exercise(ReviewWorkspace& ws) {
    if (!ws.exercise) return;
    if (auto grade = finish_exercise_grade(*ws.exercise)) ws.pending_grades.push_back(std::move(*grade));
    ws.exercise.reset();
}

// Waiting lets the learner still play a move after seeing the answer, with revealed recording that
// it was shown. Both are set even when the card has no preferred answer to return.
std::optional<std::string> reveal_retry_answer(DrillExercise& exercise) {
    exercise.revealed = true;
    exercise.status = ExerciseStatus::Waiting;
    auto best = preferred_answer(exercise.card);
    if (!best) return std::nullopt;
    return best->uci;
}

// e is the index of the move in the game and also the ply of the position before it, which is
// where the exercise starts.
std::expected<void, std::string> start_retry_at(ReviewWorkspace& ws, const std::vector<MoveReview>& moves,
                                                std::uint32_t e) {
    if (e >= moves.size() || !ws.line || e >= ws.line->entries.size())
        return std::unexpected(std::string("Không tìm thấy nước đã phân tích."));
    // Worked on as a copy because the path is rebuilt from the game line: review_move_explanations
    // fills it for turning points only, while a retry can start at other moves.
    MoveReview m = moves[e];
    m.path.clear();
    for (std::uint32_t i = 0; i < e; ++i) m.path.push_back(ws.line->entries[i].uci);
    ws.played_ok = accepts(m, ws.line->entries[e].uci);
    auto card = make_mistake_drill_card(ws.game_key, ws.line->fens.front(), m);
    if (!card) return std::unexpected(std::string("Chưa có nước gợi ý ở thế này."));
    // When the game move was itself a good answer, the card must not carry it as the mistake.
    if (ws.played_ok) card->played.reset();
    // Done after the card has been made, so a position without a suggestion leaves the current
    // exercise in place.
    retire_retry_exercise(ws);
    // At index 0 of 3 positions two remain. Comparing first keeps the unsigned subtraction from
    // wrapping, also when no sequence exists and the list is empty.
    const std::uint32_t remaining = ws.retry_index + 1 < ws.retry_plies.size()
                                        ? static_cast<std::uint32_t>(ws.retry_plies.size() - ws.retry_index - 1)
                                        : 0;
    auto exercise = drill_card_position(std::move(*card), remaining);
    if (!exercise) return std::unexpected(std::string("Không dựng được thế chơi lại."));
    ws.exercise = std::move(*exercise);
    ++ws.generation;
    ws.pending_request.reset();
    ws.mode = 2;
    ws.notice.reset();
    return review_go_to_ply(ws, e);
}

// Gathers the positions to replay as move indices, one less than their plies, then starts at one
// near the board's current place.
std::expected<void, std::string> start_retry_sequence(ReviewWorkspace& ws, const ReviewAnalysis& analysis,
                                                      bool include_current) {
    ws.sequence_done = false;
    ws.passed = 0;
    ws.skipped = 0;
    std::vector<std::uint32_t> candidates;
    for (const auto& t : analysis.turning_points) {
        if (t.accepted.empty() || t.ply == 0) continue;
        const std::uint32_t i = t.ply - 1;
        const bool inside = i < analysis.moves.size() && ws.line && i < ws.line->entries.size();
        // A turning point whose game move is among the accepted answers has no mistake to replay.
        if (inside && accepts(analysis.moves[i], ws.line->entries[i].uci)) continue;
        candidates.push_back(i);
    }
    // The current position was asked for explicitly, so it joins even when the game move there was
    // good, provided it has an answer and is not listed yet.
    if (include_current && ws.ply < analysis.moves.size() && !analysis.moves[ws.ply].accepted.empty() &&
        std::find(candidates.begin(), candidates.end(), ws.ply) == candidates.end())
        candidates.push_back(ws.ply);
    std::sort(candidates.begin(), candidates.end());
    if (candidates.empty()) {
        if (!analysis.moves.empty())
            return std::unexpected(std::string(
                "Chưa thấy nước nào có phương án tốt hơn để chơi lại. Chọn một nước rồi bấm \"Chơi lại từ thế này\" để "
                "luyện lại thế đó."));
        return std::unexpected(std::string("Chưa có phương án để chơi lại. Hãy chờ phân tích hoàn tất."));
    }
    // Starts at the first position from the current ply on, or at the first of all when none
    // follows. With candidates 6, 14 and 20, ply 10 starts at 14 and ply 25 starts at 6.
    const auto at = std::find_if(candidates.begin(), candidates.end(), [&](std::uint32_t c) { return c >= ws.ply; });
    ws.retry_index = at == candidates.end() ? 0 : static_cast<std::size_t>(at - candidates.begin());
    ws.retry_plies = std::move(candidates);
    return start_retry_at(ws, analysis.moves, ws.retry_plies[ws.retry_index]);
}

std::expected<ReviewWorkspace, std::string> start_drill_pass(std::shared_ptr<const DrillDeck> deck,
                                                             std::deque<std::string> queue) {
    ReviewWorkspace ws;
    ws.mode = 2;
    // The total is read before the queue is moved away, and next_drill_card needs it to work out
    // the first card's index.
    ws.drill_total = static_cast<std::uint32_t>(queue.size());
    ws.drill_queue = std::move(queue);
    ws.drill_deck = std::move(deck);
    // The deck is tested first because next_drill_card dereferences it. A missing deck and an
    // exhausted queue give the same message.
    if (!ws.drill_deck || !next_drill_card(ws))
        return std::unexpected(std::string("Hôm nay không còn thẻ nào đến hạn ôn."));
    return ws;
}

// Acts only on an untouched board, at ply 0 in mode 0, so a user who has already moved on is not
// pulled away. A turning point at ply 9 shows position 8, where the choice was made.
void review_jump_to_first_turning_point(ReviewWorkspace& ws, const std::vector<MoveReview>& turning_points) {
    if (turning_points.empty() || ws.ply != 0 || ws.mode != 0 || turning_points.front().ply == 0) return;
    (void)review_go_to_ply(ws, turning_points.front().ply - 1);
}

std::expected<void, std::string> review_workspace_step(ReviewWorkspace& ws, const ReviewInput& in,
                                                       const ReviewAnalysis& analysis) {
    // Any input besides the two that drive playback stops it, so the board does not run on under
    // the user.
    if (in.kind != K::TogglePlay && in.kind != K::Tick) ws.autoplay = false;
    const std::uint32_t n = move_count(ws);
    std::expected<void, std::string> out;
    // Handled first because several cases below read the game line, which a pass lacks. Choosing a
    // square, playing, revealing and going on fall through to the shared code.
    if (ws.drill_pass()) switch (in.kind) {
            case K::SetMode:
            case K::SelectPhase:
            case K::GoToPly:
            case K::GoToStart:
            case K::GoToEnd:
            case K::TogglePlay:
            case K::Tick:
            case K::ShowLine:
            case K::RetrySequence: return {};  // a pass has no game to go through
            case K::Step: return {};
            case K::Redraw:
                if (!ws.exercise) return {};
                return drill_board(ws);
            case K::RetryHere:
                // Back to the card's position; the grade already fixed stays.
                if (!ws.exercise || ws.exercise->status == ExerciseStatus::Scoring) return {};
                ws.exercise->status = ExerciseStatus::Waiting;
                ws.exercise->status_text.clear();
                ++ws.generation;
                return drill_board(ws);
            default: break;
        }
    switch (in.kind) {
        case K::SetMode:
            if (in.value == 2) return start_retry_sequence(ws, analysis, false);
            ws.sequence_done = false;
            retire_retry_exercise(ws);
            ws.mode = static_cast<std::uint8_t>(in.value);
            ++ws.generation;
            ws.notice.reset();
            return review_go_to_ply(ws, ws.ply);
        case K::SelectPhase: {
            const auto phase = static_cast<GamePhase>(in.value);
            const auto& entries = ws.line->entries;
            const auto it = std::find_if(entries.begin(), entries.end(),
                                         [&](const ReviewLineEntry& e) { return e.phase == phase; });
            if (it == entries.end()) return std::unexpected(std::string("Ván này chưa có giai đoạn đã chọn."));
            retire_retry_exercise(ws);
            ++ws.generation;
            ws.mode = 1;
            // The entry's index equals the ply of the position before it, so the board stops just
            // before the phase's first move.
            out = review_go_to_ply(ws, static_cast<std::uint32_t>(it - entries.begin()));
            ws.phase = phase;
            return out;
        }
        case K::GoToPly:
            // Jumping in the game ends a retry and its exercise; the other modes are kept.
            if (ws.mode == 2) {
                retire_retry_exercise(ws);
                ++ws.generation;
                ws.mode = 0;
            }
            return review_go_to_ply(ws, static_cast<std::uint32_t>(std::clamp<std::int64_t>(in.value, 0, UINT32_MAX)));
        case K::Step:
            // In the line view a step moves along the engine line, not the game. From step 2, a
            // value of -3 stops at 0; the upper end is limited in show_review_line.
            if (ws.view == 1) {
                const std::int64_t s = std::max<std::int64_t>(0, static_cast<std::int64_t>(ws.step) + in.value);
                return show_review_line(ws, static_cast<std::uint32_t>(s), analysis.ply_lines);
            }
            return review_go_to_ply(ws, static_cast<std::uint32_t>(std::clamp<std::int64_t>(
                                            static_cast<std::int64_t>(ws.ply) + in.value, 0, n)));
        case K::GoToStart: return review_go_to_ply(ws, 0);
        case K::GoToEnd: return review_go_to_ply(ws, n);
        case K::TogglePlay:
            if (ws.mode == 2) return {};
            // Pressing play at the end of the game starts again from the beginning.
            if (ws.ply >= n) out = review_go_to_ply(ws, 0);
            ws.autoplay = !ws.autoplay;
            return out;
        case K::Tick:
            if (!ws.autoplay) return {};
            out = review_go_to_ply(ws, ws.ply + 1);
            // Playback ends on arrival: in a game of 40 moves, the tick from ply 39 shows 40 and
            // switches it off.
            if (ws.ply >= n) ws.autoplay = false;
            return out;
        case K::ShowLine:
            return show_review_line(ws, static_cast<std::uint32_t>(std::clamp<std::int64_t>(in.value, 0, UINT32_MAX)),
                                    analysis.ply_lines);
        case K::Redraw: return review_go_to_ply(ws, ws.ply);
        case K::RetrySequence: return start_retry_sequence(ws, analysis, true);
        case K::RetryHere: return start_retry_at(ws, analysis.moves, ws.ply);
        case K::NextRetry: next_retry(ws, analysis, out); return out;
        case K::RevealAnswer:
            if (ws.exercise) {
                // The answer is drawn from the exercise's starting position, so the board goes
                // back there first in case a move has been tried on it.
                if (auto built = review_board_from_fen(ws,
                                                       core::write_fen(ws.exercise->pieces, ws.exercise->side_to_move));
                    !built)
                    return built;
                ws.answer = reveal_retry_answer(*ws.exercise);
            } else {
                ws.answer.reset();
            }
            ws.chosen_piece.reset();
            ws.chosen_move.reset();
            return {};
        case K::PlayChosenMove: {
            if (!ws.chosen_move || !ws.exercise || ws.exercise->status != ExerciseStatus::Waiting) return {};
            const core::Piece* piece = piece_by_id(ws.world.pieces, ws.chosen_move->piece_id);
            if (!piece) return {};
            const std::string uci = uci_of(*piece, ws.chosen_move->to_file, ws.chosen_move->to_rank);
            // The check takes the full move list, the card's path followed by the new move.
            std::vector<std::string> played = ws.exercise->card.path;
            played.push_back(uci);
            auto verdict = retry_check_move(*ws.exercise, played);
            // A verdict that needs the engine leaves a request to be picked up; a direct verdict
            // clears an older one.
            if (auto* request = std::get_if<RetryScoreRequest>(&verdict))
                ws.pending_request = std::move(*request);
            else
                ws.pending_request.reset();
            // The move is applied to a copy because rebuilding the board replaces ws.world and
            // clears chosen_move, both of which are still being read here.
            auto pieces = ws.world.pieces;
            core::apply_move_in_place(pieces, *ws.chosen_move);
            if (auto built = review_board_from_fen(ws, core::write_fen(pieces, core::opponent(ws.world.side_to_move)));
                !built)
                return built;
            ws.answer.reset();
            return {};
        }
        case K::SelectSquare: {
            if (ws.mode != 2 || !ws.exercise || ws.exercise->status != ExerciseStatus::Waiting) return {};
            ws.notice.reset();
            const core::Piece* there = piece_at(ws.world.pieces, in.file, in.rank);
            // Clicking a piece of the side to move selects it, or switches the selection to it,
            // and forgets a move chosen earlier.
            if (there && there->side == ws.world.side_to_move) {
                ws.chosen_piece = there->id;
                ws.chosen_move.reset();
                return {};
            }
            if (!ws.chosen_piece) return {};
            for (const auto& m : core::legal_moves(ws.world.pieces, ws.world.side_to_move))
                if (m.piece_id == *ws.chosen_piece && m.to_file == in.file && m.to_rank == in.rank) {
                    // The move is only remembered here; PlayChosenMove carries it out.
                    ws.chosen_move = m;
                    return {};
                }
            // The piece stays selected after an illegal target, so another square can be tried at
            // once.
            ws.chosen_move.reset();
            ws.notice = "Nước đi không hợp lệ. Chọn một điểm sáng.";
            return {};
        }
    }
    return {};
}

// Until an analysis exists an empty one is used, so inputs that need it return their own error
// text, which is shown as the board status. A successful input clears the earlier error.
void review_board_input(ReviewSession& screen, const ReviewInput& input) {
    if (!screen.workspace) return;
    static const ReviewAnalysis kEmpty;
    auto done = review_workspace_step(*screen.workspace, input, screen.analysis ? *screen.analysis : kEmpty);
    if (done)
        screen.board_status.reset();
    else
        screen.board_status = done.error();
}

// A pending verdict means the reply concerns an exercise and not the game review. The exercise may
// be gone by then, in which case null is passed with the current generation.
void review_screen_on_engine_eval(ReviewSession& screen, const EngineReply& reply) {
    if (screen.review.pending_verdict) {
        auto* ws = screen.workspace ? &*screen.workspace : nullptr;
        drill_on_engine_eval(screen.review, ws && ws->exercise ? &*ws->exercise : nullptr, ws ? ws->generation : 0,
                             reply);
        return;
    }
    review_on_engine_eval(screen.review, reply);
}

void review_board_refresh(ReviewSession& screen) {
    screen.review.status_is_error = false;
    screen.review.status.reset();
    screen.board_status.reset();
    if (screen.workspace) {
        static const ReviewAnalysis kEmpty;
        (void)review_workspace_step(*screen.workspace, {ReviewInputKind::SetMode, 0}, kEmpty);
    }
    if (screen.review.run) {
        // The analysis is derived from the stored answers, so the two are cleared together.
        screen.review.run->answers.clear();
        screen.review.run->answers_stale = false;
        screen.analysis.reset();
    }
}

world::PieceScene review_workspace_scene(const ReviewWorkspace& ws) {
    world::PieceScene scene = world::build_piece_scene_at_rest(ws.world);
    if (ws.chosen_piece) {
        scene.marks.push_back(world::SelectedMark{*ws.chosen_piece});
        // Destinations are marked in mode 2 alone, the mode in which SelectSquare accepts a
        // choice.
        if (ws.mode == 2)
            if (const core::Piece* p = piece_by_id(ws.world.pieces, *ws.chosen_piece))
                for (const auto& m : core::legal_moves(ws.world.pieces, ws.world.side_to_move))
                    if (m.piece_id == p->id) scene.marks.push_back(world::DestinationMark{{m.to_file, m.to_rank}});
    }
    if (ws.chosen_move)
        scene.marks.push_back(world::DestinationMark{{ws.chosen_move->to_file, ws.chosen_move->to_rank}});
    if (ws.answer)
        if (auto sq = squares_of(*ws.answer)) {
            // The starting square may be empty on the board shown; the arrow is drawn regardless.
            if (const core::Piece* p = piece_at(ws.world.pieces, sq->first.file, sq->first.rank))
                scene.marks.push_back(world::SelectedMark{p->id});
            scene.marks.push_back(world::FlatArrowMark{sq->first, sq->second, kAnswerArrowColour});
        }
    return scene;
}

std::optional<world::PieceScene> review_board_scene(const ReviewSession& screen) {
    if (!screen.workspace) return std::nullopt;
    world::PieceScene scene = review_workspace_scene(*screen.workspace);
    // A game played against the engine faces its player, as the play screen did.
    if (const auto side = screen.review.outcome.user_side) scene.view_side = static_cast<std::uint8_t>(*side);
    return scene;
}

}  // namespace velqa::app
