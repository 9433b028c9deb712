/*
 * Runs the study drills: turns a game review into cards, queues the cards that are due, judges the
 * learner's attempts and keeps a per-game summary for the profile. A card goes from deck to queue
 * to DrillExercise, whose status moves from Waiting to Correct, or through Scoring to Judged once
 * an engine score arrives; the panel text is derived from that status. Deck and profile are JSON
 * files that share one loading routine, and the load state it sets must be handed back when
 * saving. Cards and summaries of a game use the same digest of its key.
 */
#include "velqa-app/study/drill.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "velqa-app/library/library_services.hpp"
#include "velqa-app/study/ecco.hpp"
#include "velqa-base/atomic_file.hpp"
#include "velqa-base/file_io.hpp"
#include "velqa-base/json_reader.hpp"
#include "velqa-base/json_writer.hpp"
#include "velqa-base/sha256.hpp"
#include "velqa-core/fen.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-record/json_struct.hpp"

namespace velqa::app {
namespace fs = std::filesystem;
namespace {

using base::JsonReader;
using base::JsonWriter;
using record::StructRead;
using Bits = std::bitset<record::kMaxStructMembers>;

// Sixteen hexadecimal digits are the first 64 bits of the hash. Stored card ids and profile keys
// both contain this text, so changing its length would detach them from their games.
std::string game_digest16(std::string_view game_key) { return base::sha256_hex(game_key).substr(0, 16); }

// Two decimals with an explicit sign; zero is "+0.00".
std::string shown(std::int32_t milli) {
    // For 1234 the steps are 1.234, 123.4, 123 and 1.23, shown as "+1.23".
    double v = std::round(static_cast<double>(milli) / 1000.0 * 100.0) / 100.0;
    // Rounding -4 gives negative zero, which compares equal to 0 but would print as "-0.00"; the
    // assignment clears the sign.
    if (v == 0) v = 0;
    return fmt::format("{:+.2f}", v);
}

// Tries null first and calls read just when there is a value, so read does not have to know about
// null. Errors of either step are passed on unchanged.
template <class T>
std::expected<std::optional<T>, base::JsonError> read_optional(JsonReader& r, auto read) {
    auto null = r.take_null();
    if (!null) return std::unexpected(null.error());
    if (*null) return std::optional<T>();
    auto v = read();
    if (!v) return std::unexpected(v.error());
    return std::optional<T>(std::move(*v));
}

std::expected<std::vector<std::string>, base::JsonError> read_texts(JsonReader& r) {
    return record::read_sequence(r, [](JsonReader& rr) { return rr.read_string(); });
}

std::expected<Accepted, base::JsonError> read_accepted(JsonReader& r) {
    static constexpr std::string_view keys[] = {"uci", "source"};
    Accepted a;
    // The callback gets the position of the member in keys, so the order of keys and the index
    // tests must change together. The mask 3 sets the bits of both members.
    auto ok = record::read_struct(r, "struct Accepted", keys, 2, Bits(3), [&](std::size_t i) -> StructRead {
        return i == 0 ? record::assign(r.read_string(), a.uci) : record::assign(r.read_string(), a.source);
    });
    if (!ok) return std::unexpected(ok.error());
    return a;
}

std::expected<Video, base::JsonError> read_video(JsonReader& r) {
    static constexpr std::string_view keys[] = {"item_id", "from_ms", "to_ms"};
    Video v;
    auto ok = record::read_struct(r, "struct Video", keys, 3, Bits(7), [&](std::size_t i) -> StructRead {
        if (i == 0) return record::assign(r.read_string(), v.item_id);
        // Indexes 1 and 2 share this line because they differ just in the target field.
        return record::assign(r.read_uint(UINT64_MAX, "u64"), i == 1 ? v.from_ms : v.to_ms);
    });
    if (!ok) return std::unexpected(ok.error());
    return v;
}

std::expected<DrillCard, base::JsonError> read_drill_card(JsonReader& r) {
    static constexpr std::string_view keys[] = {"id",       "title",  "root_fen",     "path", "mover_red",
                                                "accepted", "played", "before_milli", "video"};
    DrillCard c;
    // The mask 0x3f sets bits 0 to 5, from id to accepted. The three members after them, played,
    // before_milli and video, are the ones held in optionals.
    auto ok = record::read_struct(r, "struct DrillCard", keys, 6, Bits(0x3f), [&](std::size_t i) -> StructRead {
        switch (i) {
            case 0: return record::assign(r.read_string(), c.id);
            case 1: return record::assign(r.read_string(), c.title);
            case 2: return record::assign(r.read_string(), c.root_fen);
            case 3: return record::assign(read_texts(r), c.path);
            case 4: return record::assign(r.read_bool(), c.mover_red);
            case 5: return record::assign(record::read_sequence(r, read_accepted), c.accepted);
            case 6: return record::assign(read_optional<std::string>(r, [&] { return r.read_string(); }), c.played);
            case 7:
                return record::assign(
                    read_optional<std::int32_t>(r,
                                                [&]() -> std::expected<std::int32_t, base::JsonError> {
                                                    auto v = r.read_int(INT32_MIN, INT32_MAX, "i32");
                                                    if (!v) return std::unexpected(v.error());
                                                    return static_cast<std::int32_t>(*v);
                                                }),
                    c.before_milli);
            default: return record::assign(read_optional<Video>(r, [&] { return read_video(r); }), c.video);
        }
    });
    if (!ok) return std::unexpected(ok.error());
    return c;
}

// Reads an object with free keys, in contrast to read_struct with its fixed list. A missing next
// key marks the end of the object and is the successful exit.
template <class T, class F>
std::expected<std::map<std::string, T>, base::JsonError> read_map(JsonReader& r, F read_value) {
    if (auto ok = r.begin_object("a map"); !ok) return std::unexpected(ok.error());
    std::map<std::string, T> out;
    for (;;) {
        auto key = r.next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) return out;
        // A repeated key is an error, not a silent overwrite. The test comes before the value is
        // read and before the key is moved into the map.
        if (out.contains(**key)) return std::unexpected(r.error(fmt::format("duplicate field `{}`", **key)));
        auto v = read_value(r);
        if (!v) return std::unexpected(v.error());
        out.emplace(std::move(**key), std::move(*v));
    }
}

// Searches by the names that game_phase_name gives, which write_profile_json also uses, so reading
// and writing cannot drift apart.
std::optional<GamePhase> phase_of(std::string_view name) {
    for (auto p : {GamePhase::Opening, GamePhase::Middle, GamePhase::End})
        if (game_phase_name(p) == name) return p;
    return std::nullopt;
}

std::expected<GameSummary, base::JsonError> read_summary(JsonReader& r) {
    static constexpr std::string_view keys[] = {"day",         "opening",   "ecco",   "human_red",
                                                "left_theory", "poor_book", "result", "moments"};
    GameSummary s;
    // The mask 0xA3 sets bits 0, 1, 5 and 7: day, opening, poor_book and moments, the members
    // whose fields are not optional. A new key in the middle would shift both these bits and the
    // case numbers.
    auto ok = record::read_struct(r, "struct GameSummary", keys, 8, Bits(0xA3), [&](std::size_t i) -> StructRead {
        switch (i) {
            case 0: return record::assign(r.read_int(INT64_MIN, INT64_MAX, "i64"), s.day);
            case 1: return record::assign(r.read_string(), s.opening);
            case 2: return record::assign(read_optional<std::string>(r, [&] { return r.read_string(); }), s.ecco);
            case 3: return record::assign(read_optional<bool>(r, [&] { return r.read_bool(); }), s.human_red);
            case 4:
                return record::assign(
                    read_optional<std::uint32_t>(r,
                                                 [&]() -> std::expected<std::uint32_t, base::JsonError> {
                                                     auto v = r.read_uint(UINT32_MAX, "u32");
                                                     if (!v) return std::unexpected(v.error());
                                                     return static_cast<std::uint32_t>(*v);
                                                 }),
                    s.left_theory);
            case 5: {
                auto v = r.read_uint(UINT32_MAX, "u32");
                // The range is checked by the reader, so the cast below cannot cut off a larger
                // number.
                if (!v) return std::unexpected(v.error());
                s.poor_book = static_cast<std::uint32_t>(*v);
                return std::monostate{};
            }
            case 6:
                return record::assign(read_optional<std::int8_t>(r,
                                                                 [&]() -> std::expected<std::int8_t, base::JsonError> {
                                                                     auto v = r.read_int(-128, 127, "i8");
                                                                     if (!v) return std::unexpected(v.error());
                                                                     return static_cast<std::int8_t>(*v);
                                                                 }),
                                      s.result);
            default:
                return record::assign(
                    record::read_sequence(r,
                                          [](JsonReader& rr) -> std::expected<GamePhase, base::JsonError> {
                                              auto name = rr.read_string();
                                              if (!name) return std::unexpected(name.error());
                                              auto p = phase_of(*name);
                                              // An unknown phase name fails the whole summary, and
                                              // with it the profile, instead of being skipped.
                                              if (!p)
                                                  return std::unexpected(rr.error(
                                                      fmt::format("unknown variant `{}`, expected one of `Opening`, "
                                                                  "`Middle`, `End`",
                                                                  *name)));
                                              return *p;
                                          }),
                    s.moments);
        }
    });
    if (!ok) return std::unexpected(ok.error());
    return s;
}

// Leaves one of four results: an absent file and a good file keep the state as it was and give no
// notice; an unreadable file and a corrupt one set their own state and a notice, and leave out
// unchanged.
template <class Store, class Read>
void load_store(const fs::path& path, std::string_view label, Store& out, StoreLoadState& state,
                std::optional<std::string>& notice, Read read) {
    auto file = base::read_file_if_present(path);
    if (file.kind == base::FileRead::Kind::Absent) return;
    if (file.kind == base::FileRead::Kind::Failed) {
        // When the read failed, file.bytes holds the reason and not the content. It is used for
        // the notice first and then moved into the state.
        notice = fmt::format(
            "Không đọc được {}: {}. {} tạm trống trong phiên này; tệp cũ được giữ nguyên, không ghi đè.", path.string(),
            file.bytes, label);
        state = base::StateUnreadable{std::move(file.bytes)};
        return;
    }
    auto parsed = read(file.bytes);
    if (!parsed) {
        notice = fmt::format("{} không đọc được ({}); {} bắt đầu lại, bản cũ được giữ nguyên thành tệp .corrupt.",
                             path.string(), parsed.error(), label);
        // The raw content is kept in the state, so that the bytes that could not be parsed are
        // still at hand when the store is next saved.
        state = base::StateCorrupt{std::move(file.bytes)};
        return;
    }
    out = std::move(*parsed);
}

void opt_string(JsonWriter& w, const std::optional<std::string>& s) {
    if (s)
        w.string(*s);
    else
        w.null();
}

}  // namespace

DrillCard clone_drill_card(const DrillCard& card) { return card; }

// The closing colon makes this a prefix as well as a beginning of an id: a card for ply 23 adds
// "23" to it, and all mistake cards of one game share it.
std::string mistake_drill_card_id(std::string_view game_key) { return "mistake:" + game_digest16(game_key) + ":"; }

// The id depends on the game and the ply alone, so reviewing the same game again produces the same
// id for the same turning point.
std::optional<DrillCard> make_mistake_drill_card(std::string_view game_key, std::string_view start_fen,
                                                 const MoveReview& t) {
    // Without an accepted move there would be no right answer to test against, so no card is made.
    if (t.accepted.empty()) return std::nullopt;
    DrillCard c;
    c.id = mistake_drill_card_id(game_key) + std::to_string(t.ply);
    // Two plies make one numbered move: plies 23 and 24 both give 12.
    c.title = fmt::format("Bước ngoặt · nước {} ({})", (t.ply + 1) / 2, t.move_text);
    c.root_fen = std::string(start_fen);
    c.path = t.path;
    c.mover_red = t.mover_red;
    for (const auto& a : t.accepted) c.accepted.push_back({a.uci, a.source});
    c.played = t.move_text;
    c.before_milli = t.before_milli;
    return c;
}

// Brings deck and schedule into line with the newest review of a game. Cards of an earlier review
// stay in the deck; leaving them out of practice is up to the retired flag, which
// drill_review_queue tests.
void add_review_drill_cards(DrillDeck& deck, SrsStore& srs, std::string_view game_key, std::string_view start_fen,
                            const ReviewAnalysis& analysis) {
    std::vector<std::string> made;
    for (const auto& t : analysis.turning_points) {
        auto card = make_mistake_drill_card(game_key, start_fen, t);
        if (!card) continue;
        srs_ensure_card(srs, card->id);
        // The id is noted before the card is moved into the deck on the next line.
        made.push_back(card->id);
        deck.cards.insert_or_assign(card->id, std::move(*card));
    }
    // Called once after the loop, with the game's prefix and the complete list of ids made now.
    // Calling it inside the loop would hand over a list that is still missing later cards.
    srs_retire_by_prefix(srs, mistake_drill_card_id(game_key), made);
}

// Builds the practice position by playing the card's path from its root. A FEN or a move that
// cannot be read gives no exercise, so a damaged card does not reach the board.
std::optional<DrillExercise> drill_card_position(DrillCard card, std::uint32_t remaining) {
    auto p = core::parse_fen_position(card.root_fen);
    if (!p) return std::nullopt;
    for (const auto& m : card.path) {
        // Each move is read against the current board and side, so the move before it must already
        // have been applied and the side switched.
        auto mv = core::parse_uci_move(p->pieces, p->side_to_move, m);
        if (!mv) return std::nullopt;
        core::apply_move_in_place(p->pieces, *mv);
        p->side_to_move = core::opponent(p->side_to_move);
    }
    DrillExercise e;
    // The card is moved out after the loop, which still reads its path.
    e.card = std::move(card);
    e.pieces = std::move(p->pieces);
    e.remaining = remaining;
    e.side_to_move = p->side_to_move;
    return e;
}

// Takes ids off the front until one opens. Ids without a card and cards without a valid position
// are dropped for good, so a damaged entry cannot block the queue.
std::optional<DrillExercise> next_queued_drill(std::deque<std::string>& queue, const DrillDeck& deck) {
    if (deck.cards.empty()) {
        queue.clear();
        return std::nullopt;
    }
    while (!queue.empty()) {
        const std::string id = std::move(queue.front());
        queue.pop_front();
        auto it = deck.cards.find(id);
        if (it == deck.cards.end()) continue;
        // The size is read after the pop, so it counts the ids still waiting. With three queued
        // and the first one unknown, the second opens with one remaining.
        if (auto e = drill_card_position(clone_drill_card(it->second), static_cast<std::uint32_t>(queue.size())))
            return e;
    }
    return std::nullopt;
}

// Puts due reviews first, all of them, followed by at most kDrillPassNewCards cards that have no
// schedule yet. A card scheduled for later than now is in neither part.
std::deque<std::string> drill_review_queue(const SrsStore& srs, const DrillDeck& deck, std::int64_t now,
                                           const std::function<bool(std::string_view id)>& counts) {
    std::vector<const Card*> due;
    std::deque<std::string> queue;
    std::size_t fresh = 0;
    // Both loops share this filter. The card must also exist in the deck, since the schedule can
    // hold ids that the deck lacks; an empty counts function accepts each id.
    const auto taken = [&](const std::string& id, const Card& card) {
        return !card.retired && deck.cards.contains(id) && (!counts || counts(id));
    };
    for (const auto& [id, card] : srs.cards) {
        if (!taken(id, card)) continue;
        if (card.schedule && card.schedule->due <= now) due.push_back(&card);
    }
    // Earliest due comes first, and for equal times the card with more mistakes. Times 10, 10 and
    // 9 with 1, 3 and 0 mistakes give the card at 9, then the one with 3, then the one with 1.
    // Remaining ties keep their order in srs.cards.
    std::stable_sort(due.begin(), due.end(), [](const Card* a, const Card* b) {
        if (a->schedule->due != b->schedule->due) return a->schedule->due < b->schedule->due;
        return a->mistakes > b->mistakes;
    });
    for (const Card* c : due) queue.push_back(c->id);
    for (const auto& [id, card] : srs.cards) {
        // The limit applies to new cards alone, so a long list of due reviews does not use it up.
        if (fresh == kDrillPassNewCards) break;
        if (card.schedule || !taken(id, card)) continue;
        queue.push_back(id);
        ++fresh;
    }
    return queue;
}

// Judges the first move played beyond the card's path. A listed move is right at once; another one
// becomes a request for the engine, whose answer comes later through drill_on_engine_eval.
RetryVerdict retry_check_move(DrillExercise& e, const std::vector<std::string>& played) {
    const auto& path = e.card.path;
    // Needs an exercise that is still waiting and at least one move more than the path. With a
    // path of four moves, the fifth, played[4], is the attempt.
    if (e.status != ExerciseStatus::Waiting || played.size() <= path.size()) return RetryNotApplicable{};
    // The line on the board must start with the card's own path; otherwise the attempt was made in
    // a different position and says nothing about this card.
    if (!std::equal(path.begin(), path.end(), played.begin())) return RetryNotApplicable{};
    const std::string& tried = played[path.size()];
    for (const auto& a : e.card.accepted)
        if (a.uci == tried) {
            e.status = ExerciseStatus::Correct;
            // status_text has two uses: here the source of the accepted answer, and while scoring
            // the tried move in UCI form. The status tells which one applies.
            e.status_text = a.source;
            // The first grade stands. A correct answer after a wrong attempt gives 1, after the
            // answer was revealed 2, and otherwise 3.
            if (!e.graded) {
                e.grade = e.had_wrong ? 1 : e.revealed ? 2 : 3;
                e.graded = true;
            }
            return RetryRight{};
        }
    // Remembered beyond this attempt, so that a later correct move can no longer earn more than
    // grade 1.
    e.had_wrong = true;
    e.status = ExerciseStatus::Scoring;
    e.status_text = tried;
    // The request replays the path from the root and ends with the tried move, so the score is for
    // the position after it.
    RetryScoreRequest request{e.card.root_fen, path};
    request.moves.push_back(tried);
    return request;
}

// Settles the grade when the learner leaves a card. Wrong attempts with no correct answer count as
// 1; with neither, the grade stays 0 and nothing is returned, so the schedule gets no answer.
std::optional<PendingGrade> finish_exercise_grade(DrillExercise& e) {
    if (e.had_wrong && !e.graded) {
        e.grade = 1;
        e.graded = true;
    }
    if (e.grade == 0) return std::nullopt;
    return PendingGrade{e.card.id, e.grade};
}

// A lower number is preferred: the user's tree or a lesson, then the opening book, then other
// sources.
int accepted_source_rank(std::string_view source) {
    if (source == "cây" || source == "bài") return 0;
    if (source == "book") return 1;
    return 2;
}

std::optional<Accepted> preferred_answer(const DrillCard& card) {
    const Accepted* best = nullptr;
    // The strict comparison keeps the first of several moves with equal rank. For an engine move
    // followed by two book moves, the first book move wins.
    for (const auto& a : card.accepted)
        if (!best || accepted_source_rank(a.source) < accepted_source_rank(best->source)) best = &a;
    if (!best) return std::nullopt;
    return *best;
}

// Must get the position before the move, because the text is formed from the piece that stands
// there. A move that cannot be read is shown as it came.
std::string move_display_text(std::span<const core::Piece> pieces, core::Side side, std::string_view uci) {
    auto mv = core::parse_uci_move(pieces, side, uci);
    if (!mv) return std::string(uci);
    return core::format_move_vietnamese(pieces, *mv);
}

// The limits are inclusive: from 120 down to 20 the loss is 100, still the second step, and a loss
// of 101 falls into the third. A move that gains has a negative loss and lands in the first step.
std::string_view swing_verdict(std::optional<std::int32_t> before, std::int32_t after) {
    if (!before) return "Chưa phải nước được nhận";
    const std::int32_t lost = *before - after;
    if (lost <= 30) return "Gần tương đương";
    if (lost <= 100) return "Chưa chính xác";
    if (lost <= 250) return "Sai lầm";
    return "Sai lầm nghiêm trọng";
}

void format_eval_swing_text(DrillExercise& e, std::optional<std::int32_t> milli) {
    // A score that arrives when no attempt is being scored is ignored, so one attempt cannot add
    // two lines.
    if (e.status != ExerciseStatus::Scoring) return;
    const std::string move = move_display_text(e.pieces, e.side_to_move, e.status_text);
    std::string text;
    // Even without a score the attempt is written down and the status goes on to Judged; otherwise
    // the exercise would stay in Scoring, which offers no action.
    if (!milli)
        text = fmt::format("{}: engine chưa chấm được nước này", move);
    else if (e.card.before_milli)
        text = fmt::format("{}: {} — ưu thế sau nước {}, trước nước {}", move,
                           swing_verdict(e.card.before_milli, *milli), shown(*milli), shown(*e.card.before_milli));
    else
        text = fmt::format("{}: {} — ưu thế sau nước {}", move, swing_verdict(std::nullopt, *milli), shown(*milli));
    e.tried.push_back(std::move(text));
    e.status = ExerciseStatus::Judged;
}

// Builds the panel purely from the exercise and changes nothing in it, so it can be called again
// after each change of status.
ExercisePanel retry_panel_text(const DrillExercise& e) {
    ExercisePanel p;
    switch (e.status) {
        case ExerciseStatus::Waiting:
            p.headline.push_back(e.card.played ? fmt::format("Thử lại: tìm nước tốt hơn {}.", *e.card.played)
                                               : std::string("Ôn: đi nước của bài ở thế này."));
            break;
        case ExerciseStatus::Scoring:
            p.headline.push_back(fmt::format("Engine Tarsu B đang chấm {}…",
                                             move_display_text(e.pieces, e.side_to_move, e.status_text)));
            break;
        // The newest line in tried is the verdict that format_eval_swing_text has just added.
        case ExerciseStatus::Judged: p.headline.push_back(e.tried.empty() ? std::string() : e.tried.back()); break;
        case ExerciseStatus::Correct: {
            const std::string& s = e.status_text;
            // A source without a label of its own is presented as the engine's choice.
            const char* label = s == "cây"    ? "nước theo cây binh pháp của bạn"
                                : s == "book" ? "nước theo book khai cuộc"
                                : s == "bài"  ? "nước của bài"
                                              : "nước tốt nhất của engine Tarsu B";
            p.headline.push_back(fmt::format("Đúng — {}.", label));
            break;
        }
        case ExerciseStatus::PlayOn: p.headline.push_back("Đánh tiếp với máy từ nước của bạn."); break;
    }
    std::vector<std::string> accepted;
    for (const auto& a : e.card.accepted)
        accepted.push_back(fmt::format("{} ({})", move_display_text(e.pieces, e.side_to_move, a.uci), a.source));
    std::string tried = "Chưa thử nước nào.";
    if (!e.tried.empty()) {
        tried = "Đã thử:";
        for (const auto& t : e.tried) tried += "\n" + t;
    }
    p.section_title = e.card.title;
    p.section_body = tried;
    // The accepted moves are added to the text just in these two states, so the answer is not
    // given away during an attempt.
    const bool done = e.status == ExerciseStatus::Correct || e.status == ExerciseStatus::PlayOn;
    if (done) {
        std::string joined;
        for (std::size_t i = 0; i < accepted.size(); ++i) joined += (i ? ", " : "") + accepted[i];
        p.section_body = fmt::format("{}\nNước được nhận: {}", tried, joined);
    }
    using K = ExerciseActionKind;
    switch (e.status) {
        case ExerciseStatus::Waiting: p.actions = {{K::ShowAccepted}}; break;
        case ExerciseStatus::Scoring: break;
        case ExerciseStatus::Judged: p.actions = {{K::Retry}, {K::ShowAccepted}, {K::ContinueFromMove}}; break;
        // Covers Correct and PlayOn. The video button comes first and needs a video on the card;
        // the way to the next card is offered in any case.
        default:
            if (e.card.video)
                p.actions.push_back(
                    {K::WatchVideo, e.card.video->item_id, "", e.card.video->from_ms, e.card.video->to_ms});
            p.actions.push_back({K::NextCard});
            break;
    }
    return p;
}

void drill_on_engine_eval(ReviewState& state, DrillExercise* exercise, std::uint64_t workspace_generation,
                          const EngineReply& reply) {
    const auto pending = state.pending_verdict;
    if (!pending) return;
    // Cleared before the checks, so a reply uses up the pending request even when it turns out to
    // be stale.
    state.pending_verdict.reset();
    // The generation stored with the request must still be the current one; a score for a
    // workspace that has since changed is dropped and does not reach another exercise.
    if (!exercise || *pending != workspace_generation) return;
    record_review_score(*exercise, review_score_of(reply));
}

// --- the deck file -------------------------------------------------------------------------

std::string write_drill_deck_json(const DrillDeck& deck) {
    // Each optional is written as null when empty, which read_optional turns back into an empty
    // value. Keys written here must match the list in read_drill_card.
    JsonWriter w(base::JsonStyle::Pretty);
    w.begin_object();
    w.key("cards");
    w.begin_object();
    for (const auto& [id, c] : deck.cards) {
        // The id appears as the map key and again inside the card. The queue looks cards up by the
        // key, while the grade is returned under the inner id, so the two must agree.
        w.key(id);
        w.begin_object();
        w.key("id");
        w.string(c.id);
        w.key("title");
        w.string(c.title);
        w.key("root_fen");
        w.string(c.root_fen);
        w.key("path");
        w.begin_array();
        for (const auto& m : c.path) w.string(m);
        w.end_array();
        w.key("mover_red");
        w.boolean(c.mover_red);
        w.key("accepted");
        w.begin_array();
        for (const auto& a : c.accepted) {
            w.begin_object();
            w.key("uci");
            w.string(a.uci);
            w.key("source");
            w.string(a.source);
            w.end_object();
        }
        w.end_array();
        w.key("played");
        opt_string(w, c.played);
        w.key("before_milli");
        if (c.before_milli)
            w.int64(*c.before_milli);
        else
            w.null();
        w.key("video");
        if (c.video) {
            w.begin_object();
            w.key("item_id");
            w.string(c.video->item_id);
            w.key("from_ms");
            w.uint64(c.video->from_ms);
            w.key("to_ms");
            w.uint64(c.video->to_ms);
            w.end_object();
        } else {
            w.null();
        }
        w.end_object();
    }
    w.end_object();
    w.end_object();
    return w.take();
}

std::expected<DrillDeck, std::string> read_drill_deck_json(std::string_view text) {
    static constexpr std::string_view keys[] = {"cards"};
    JsonReader r(text);
    DrillDeck deck;
    // There is a single key, so the callback does not need its index.
    auto ok = record::read_struct(r, "struct DrillDeck", keys, 0, Bits(0), [&](std::size_t) -> StructRead {
        return record::assign(read_map<DrillCard>(r, read_drill_card), deck.cards);
    });
    if (!ok) return std::unexpected(ok.error().text());
    // Rejects text after the closing brace, so a file with something appended is treated as
    // corrupt and not half accepted.
    if (auto end = r.finish(); !end) return std::unexpected(end.error().text());
    return deck;
}

LoadedDrillDeck load_drill_deck(const fs::path& data_dir) {
    LoadedDrillDeck out;
    load_store(data_dir / "learn-drills.json", "thẻ ôn thế cờ", out.deck, out.state, out.notice, read_drill_deck_json);
    return out;
}

std::expected<void, std::string> save_drill_deck(const DrillDeck& deck, StoreLoadState& state,
                                                 const fs::path& data_dir, std::uint64_t stamp) {
    // Runs before the write, while the old file is still there. If the backup fails, the function
    // returns and the file on disk is not replaced.
    if (auto ok = base::back_up_corrupt_before_write(state, data_dir, "learn-drills.json", "thẻ ôn thế cờ", stamp);
        !ok)
        return ok;
    return base::write_file_atomic(data_dir / "learn-drills.json", write_drill_deck_json(deck));
}

// --- the weakness profile ------------------------------------------------------------------

GameSummary make_game_summary(const ReviewAnalysis& analysis, std::string_view start_fen,
                              const std::vector<std::string>& moves, std::optional<bool> human_red,
                              std::optional<std::int8_t> result, std::int64_t unix_seconds) {
    GameSummary s;
    // A time before 1970 is stored as day 0 instead of a negative day number.
    s.day = unix_seconds < 0 ? 0 : srs_day_number(unix_seconds);
    if (auto e = ecco_classify_game(start_fen, moves)) {
        s.opening = fmt::format("{} · {}", e->code, e->name);
        s.ecco = e->code;
    } else {
        // With no opening recognised, an empty move list is told apart from a game that has moves;
        // ecco stays empty in both cases.
        s.opening = moves.empty() ? "Chưa đi nước nào" : "Thế tự xếp";
    }
    s.human_red = human_red;
    s.result = result;
    s.left_theory = analysis.left_theory;
    s.poor_book = analysis.poor_book;
    // One phase is added per turning point, including those that gave no card because they had no
    // accepted move, so the list can be longer than the number of cards.
    for (const auto& t : analysis.turning_points) s.moments.push_back(game_phase_at(t.fen_before, t.ply));
    return s;
}

void add_game_summary(Profile& profile, std::string_view game_key, GameSummary summary) {
    // Reviewing a game again replaces its summary, so the same game is not counted twice in the
    // profile.
    profile.games.insert_or_assign(game_digest16(game_key), std::move(summary));
}

std::string write_profile_json(const Profile& profile) {
    JsonWriter w(base::JsonStyle::Pretty);
    w.begin_object();
    w.key("games");
    w.begin_object();
    for (const auto& [key, s] : profile.games) {
        w.key(key);
        w.begin_object();
        w.key("day");
        w.int64(s.day);
        w.key("opening");
        w.string(s.opening);
        w.key("ecco");
        opt_string(w, s.ecco);
        w.key("human_red");
        if (s.human_red)
            w.boolean(*s.human_red);
        else
            w.null();
        w.key("left_theory");
        // Empty and zero are kept apart: an absent value is written as null, while poor_book is a
        // plain count and is written as a number.
        if (s.left_theory)
            w.uint64(*s.left_theory);
        else
            w.null();
        w.key("poor_book");
        w.uint64(s.poor_book);
        w.key("result");
        if (s.result)
            w.int64(*s.result);
        else
            w.null();
        w.key("moments");
        w.begin_array();
        for (auto m : s.moments) w.string(game_phase_name(m));
        w.end_array();
        w.end_object();
    }
    w.end_object();
    w.end_object();
    return w.take();
}

std::expected<Profile, std::string> read_profile_json(std::string_view text) {
    static constexpr std::string_view keys[] = {"games"};
    JsonReader r(text);
    Profile p;
    auto ok = record::read_struct(r, "struct Profile", keys, 0, Bits(0), [&](std::size_t) -> StructRead {
        return record::assign(read_map<GameSummary>(r, read_summary), p.games);
    });
    if (!ok) return std::unexpected(ok.error().text());
    if (auto end = r.finish(); !end) return std::unexpected(end.error().text());
    return p;
}

LoadedProfile load_profile(const fs::path& data_dir) {
    LoadedProfile out;
    load_store(data_dir / "learn-profile.json", "hồ sơ điểm yếu", out.profile, out.state, out.notice,
               read_profile_json);
    return out;
}

std::expected<void, std::string> save_profile(const Profile& profile, StoreLoadState& state, const fs::path& data_dir,
                                              std::uint64_t stamp) {
    // Needs the state that load_profile returned, since that is where the bytes of a corrupt file
    // are held until this backup.
    if (auto ok = base::back_up_corrupt_before_write(state, data_dir, "learn-profile.json", "hồ sơ điểm yếu", stamp);
        !ok)
        return ok;
    return base::write_file_atomic(data_dir / "learn-profile.json", write_profile_json(profile));
}

void add_reviewed_game(DrillDeck& deck, SrsStore& srs, Profile& profile, const ReviewState& review,
                       const ReviewAnalysis& analysis, std::int64_t unix_seconds) {
    std::optional<bool> human_red;
    // Stays empty when the review names no side for the user; false means Black and not unknown.
    if (review.outcome.user_side) human_red = *review.outcome.user_side == core::Side::Red;
    std::optional<std::int8_t> result;
    // An unfinished game leaves the result empty, so it is not mistaken for a decided one or a
    // draw.
    if (review.outcome.finished) result = review.outcome.result;
    // Cards and summary get the same game key, which ties both to one digest.
    add_review_drill_cards(deck, srs, review.game_key, review.root_fen, analysis);
    add_game_summary(profile, review.game_key,
                     make_game_summary(analysis, review.root_fen, review.moves, human_red, result, unix_seconds));
}

// Tries all three files even if one fails, so an error with the deck does not cost the schedule or
// the profile.
std::expected<void, std::string> save_study_files(const StudyFiles& f, const fs::path& data_dir, std::uint64_t stamp) {
    std::expected<void, std::string> first;
    auto keep = [&](std::expected<void, std::string> r) {
        // first starts as success and turns false with the first error, so this test keeps that
        // error and ignores later ones.
        if (!r && first) first = std::move(r);
    };
    keep(save_drill_deck(f.deck, f.deck_state, data_dir, stamp));
    keep(save_srs_store(f.srs, f.srs_state, data_dir, stamp));
    keep(save_profile(f.profile, f.profile_state, data_dir, stamp));
    return first;
}

}  // namespace velqa::app
