/*
 * Prepares the review of a game, collects the engine's evaluations for it and keeps them in a JSON
 * file per game. Starting a review replays the moves up to the current node, then runs the review
 * chain once with a recording lookup to learn which plies need an evaluation. After that, each
 * request returns either the next position to evaluate or, once nothing is missing, the result of
 * the chain run on the real answers. Replies are stored by ply in the run's answer map, which is
 * shared by both steps, and each stored reply rewrites the file so that a later start can take the
 * answers over.
 */
#include "velqa-app/study/game_review.hpp"

#include <fmt/format.h>

#include <limits>

#include "velqa-base/atomic_file.hpp"
#include "velqa-base/file_io.hpp"
#include "velqa-base/json_reader.hpp"
#include "velqa-base/json_writer.hpp"
#include "velqa-base/sha256.hpp"
#include "velqa-books/hash_book.hpp"
#include "velqa-books/sqlite_rows.hpp"
#include "velqa-core/fen.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-record/json_struct.hpp"

namespace velqa::app {

// Both hashes go into the identity text of review_engine_identity, so evaluations saved under
// other hashes are recognised as stale.
extern const char kBuiltinNnueSha256[];
extern const char kBuiltinPolicySha256[];

namespace {

using base::JsonReader;
using base::JsonWriter;
using record::StructRead;

// An absent value is written as null instead of leaving the key out. The signedness of T picks the
// writer call at compile time, so scores and the unsigned depth share this helper.
template <class T>
void opt_int(JsonWriter& w, const std::optional<T>& v) {
    if (!v)
        w.null();
    else if constexpr (std::is_signed_v<T>)
        w.int64(*v);
    else
        w.uint64(*v);
}

// The test for null has to come before the number is read. Numbers outside the 32-bit range are
// refused by the reader's limits, so the cast at the end cannot change the value.
std::expected<std::optional<std::int32_t>, base::JsonError> read_opt_i32(JsonReader& r) {
    auto null = r.take_null();
    if (!null) return std::unexpected(null.error());
    if (*null) return std::optional<std::int32_t>();
    auto v = r.read_int(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), "i32");
    if (!v) return std::unexpected(v.error());
    return std::optional<std::int32_t>(static_cast<std::int32_t>(*v));
}

std::expected<std::vector<std::string>, base::JsonError> read_review_texts(JsonReader& r) {
    return record::read_sequence(r, [](JsonReader& rr) { return rr.read_string(); });
}

// The lambda's index is the position in `keys`, and the mask counts bits the same way: bit 0 is
// pv, the one member here that is not optional. Reordering the keys means changing the cases and
// the mask with them.
std::expected<SavedLine, base::JsonError> read_line(JsonReader& r) {
    static constexpr std::string_view keys[] = {"pv", "cp", "mate", "depth"};
    SavedLine line;
    auto ok = record::read_struct(r, "struct SavedLine", keys, 1, std::bitset<record::kMaxStructMembers>(1),
                                  [&](std::size_t i) -> StructRead {
                                      switch (i) {
                                          case 0: return record::assign(read_review_texts(r), line.pv);
                                          case 1: return record::assign(read_opt_i32(r), line.cp);
                                          case 2: return record::assign(read_opt_i32(r), line.mate);
                                          default: {
                                              // A null depth counts as read and leaves line.depth
                                              // unset, matching what opt_int writes for an absent
                                              // one.
                                              auto null = r.take_null();
                                              if (!null) return std::unexpected(null.error());
                                              if (*null) return std::monostate{};
                                              auto d = r.read_uint(std::numeric_limits<std::uint32_t>::max(), "u32");
                                              if (!d) return std::unexpected(d.error());
                                              line.depth = static_cast<std::uint32_t>(*d);
                                              return std::monostate{};
                                          }
                                      }
                                  });
    if (!ok) return std::unexpected(ok.error());
    return line;
}

// Mask 8 has only bit 3 set, the position of `lines`; the other three members are optionals whose
// readers accept null.
std::expected<SavedEval, base::JsonError> read_eval(JsonReader& r) {
    static constexpr std::string_view keys[] = {"cp", "mate", "best", "lines"};
    SavedEval e;
    auto ok = record::read_struct(r, "struct SavedEval", keys, 4, std::bitset<record::kMaxStructMembers>(8),
                                  [&](std::size_t i) -> StructRead {
                                      switch (i) {
                                          case 0: return record::assign(read_opt_i32(r), e.cp);
                                          case 1: return record::assign(read_opt_i32(r), e.mate);
                                          case 2: {
                                              auto null = r.take_null();
                                              if (!null) return std::unexpected(null.error());
                                              if (*null) return std::monostate{};
                                              auto s = r.read_string();
                                              if (!s) return std::unexpected(s.error());
                                              e.best = std::move(*s);
                                              return std::monostate{};
                                          }
                                          default: return record::assign(record::read_sequence(r, read_line), e.lines);
                                      }
                                  });
    if (!ok) return std::unexpected(ok.error());
    return e;
}

// Reads the object whose keys are ply numbers in text form. One bad key or evaluation fails the
// whole map, and with it the file, so a partly read set of answers is not returned.
std::expected<std::map<std::uint64_t, SavedEval>, base::JsonError> read_evals(JsonReader& r) {
    if (auto ok = r.begin_object("a map"); !ok) return std::unexpected(ok.error());
    std::map<std::uint64_t, SavedEval> out;
    for (;;) {
        // Three outcomes: an error, no key at the end of the object, or the next key.
        auto key = r.next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) return out;
        const auto ply = books::parse_decimal_u64(**key);
        // A leading plus sign is turned down separately from the number parse, so "3" is accepted
        // and "+3" is not.
        if (!ply || (**key)[0] == '+') return std::unexpected(r.error(fmt::format("invalid ply `{}`", **key)));
        auto e = read_eval(r);
        if (!e) return std::unexpected(e.error());
        // If a ply occurs twice, the later entry wins.
        out.insert_or_assign(*ply, std::move(*e));
    }
}

}  // namespace

// All three settings show up in the text: level 3, 500 ms and 2 lines give
// "learning-l3-auto-500ms-pv2".
std::string review_settings_key(int level, int auto_ms, int pv) {
    return fmt::format("learning-l{}-auto-{}ms-pv{}", level, auto_ms, pv);
}

// Bytes 1 and 255 give "NodeId([1, 255])". This text can become the game key that is hashed into
// the cache file name, so a change of spelling or spacing would leave earlier files unfound.
std::string node_id_debug_text(const record::NodeId& id) {
    std::string out = "NodeId([";
    for (std::size_t i = 0; i < id.bytes.size(); ++i) {
        if (i) out += ", ";
        // Going through unsigned char first keeps bytes above 127 from being sign-extended; 0xff
        // prints as 255 and not as 4294967295.
        out += std::to_string(static_cast<unsigned>(static_cast<unsigned char>(id.bytes[i])));
    }
    return out + "])";
}

// The library key takes precedence, and the root node's id stands in for a game that has none.
std::string review_game_key(const std::optional<std::string>& library_key, const record::NodeId& root_id) {
    return library_key ? *library_key : node_id_debug_text(root_id);
}

// The first 32 hex digits, 128 bits of the hash, become the file name, so the game key may contain
// characters a file name could not. The moves are not part of it: a game that has grown maps to
// the same file, and take_over_review_file has to compare the moves.
std::string review_cache_key(std::string_view game_key, std::string_view settings_key) {
    return base::sha256_hex(fmt::format("{}|{}", game_key, settings_key)).substr(0, 32);
}

std::filesystem::path review_file_path(const std::filesystem::path& data_dir, std::string_view file_key) {
    return data_dir / "reviews" / (std::string(file_key) + ".json");
}

// The result is compared as plain text with the one stored in a review file. Any difference, even
// in key order or spelling, marks all stored answers as stale.
std::string review_engine_identity() {
    JsonWriter w;
    w.begin_object();
    w.key("engine");
    w.string("Tarsu B");
    w.key("nnue_sha256");
    w.string(kBuiltinNnueSha256);
    w.key("policy_architecture");
    w.string("global-attention-v1");
    w.key("policy_sha256");
    w.string(kBuiltinPolicySha256);
    w.end_object();
    return w.take();
}

// The counterpart of parse_review_file: key names and value types have to match there, or saved
// files stop loading.
std::string review_file_json(const ReviewFile& f) {
    JsonWriter w;
    w.begin_object();
    w.key("version");
    w.uint64(f.version);
    w.key("engine");
    // The identity is itself JSON text but is stored as a string, so it comes back unchanged for
    // the comparison.
    w.string(f.engine);
    w.key("root_fen");
    w.string(f.root_fen);
    w.key("from_start");
    w.boolean(f.from_start);
    w.key("moves");
    w.begin_array();
    for (const auto& m : f.moves) w.string(m);
    w.end_array();
    w.key("evals");
    w.begin_object();
    for (const auto& [ply, e] : f.evals) {
        // JSON keys are text, so the ply is written in decimal and read_evals turns it back into a
        // number.
        w.key(std::to_string(ply));
        w.begin_object();
        w.key("cp");
        opt_int(w, e.cp);
        w.key("mate");
        opt_int(w, e.mate);
        w.key("best");
        if (e.best)
            w.string(*e.best);
        else
            w.null();
        w.key("lines");
        w.begin_array();
        for (const auto& l : e.lines) {
            w.begin_object();
            w.key("pv");
            w.begin_array();
            for (const auto& m : l.pv) w.string(m);
            w.end_array();
            w.key("cp");
            opt_int(w, l.cp);
            w.key("mate");
            opt_int(w, l.mate);
            w.key("depth");
            opt_int(w, l.depth);
            w.end_object();
        }
        w.end_array();
        w.end_object();
    }
    w.end_object();
    w.end_object();
    return w.take();
}

// Mask 0x3f covers all six keys, bits 0 to 5. The version number is read but not judged here;
// take_over_review_file accepts only 1.
std::expected<ReviewFile, std::string> parse_review_file(std::string_view text) {
    static constexpr std::string_view keys[] = {"version", "engine", "root_fen", "from_start", "moves", "evals"};
    JsonReader r(text);
    ReviewFile f;
    auto ok = record::read_struct(r, "struct ReviewFile", keys, 6, std::bitset<record::kMaxStructMembers>(0x3f),
                                  [&](std::size_t i) -> StructRead {
                                      switch (i) {
                                          case 0: {
                                              auto v = r.read_uint(std::numeric_limits<std::uint32_t>::max(), "u32");
                                              if (!v) return std::unexpected(v.error());
                                              f.version = static_cast<std::uint32_t>(*v);
                                              return std::monostate{};
                                          }
                                          case 1: return record::assign(r.read_string(), f.engine);
                                          case 2: return record::assign(r.read_string(), f.root_fen);
                                          case 3: return record::assign(r.read_bool(), f.from_start);
                                          case 4: return record::assign(read_review_texts(r), f.moves);
                                          default: return record::assign(read_evals(r), f.evals);
                                      }
                                  });
    if (!ok) return std::unexpected(ok.error().text());
    // Checked after the object itself has been read, so an error reported at the end of the text
    // also rejects the file.
    if (auto done = r.finish(); !done) return std::unexpected(done.error().text());
    return f;
}

// A missing, unreadable or malformed file all give no value. The review then starts without saved
// answers instead of stopping with an error.
std::optional<ReviewFile> read_review_file(const std::filesystem::path& path) {
    const auto read = base::read_file_if_present(path);
    if (read.kind != base::FileRead::Kind::Read) return std::nullopt;
    auto f = parse_review_file(read.bytes);
    if (!f) return std::nullopt;
    return std::move(*f);
}

std::expected<void, std::string> write_review_file(const std::filesystem::path& path, const ReviewFile& file) {
    // The folder is created first, because on a new data directory "reviews" may not exist yet.
    if (int e = base::make_folders(path.parent_path()); e != 0) return std::unexpected(base::system_error_text(e));
    return base::write_file_atomic(path, review_file_json(file));
}

// Evaluations are keyed by ply only, so they mean something only for the same root and the same
// moves; any mismatch there discards them. A different engine identity does not: the answers are
// returned with the stale flag set, and the first new reply clears them.
std::optional<ReviewTakeOver> take_over_review_file(const std::optional<ReviewFile>& stored, std::string_view root_fen,
                                                    const std::vector<std::string>& moves, bool from_start,
                                                    std::string_view identity) {
    if (!stored || stored->version != 1 || stored->root_fen != root_fen || stored->moves != moves ||
        stored->from_start != from_start)
        return std::nullopt;
    return ReviewTakeOver{stored->evals, stored->engine != identity};
}

// --- the review run --------------------------------------------------------------------------

std::expected<std::vector<BookEntry>, std::string> review_book_sources(tsb::TsbLibrary& lib) {
    auto listed = list_book_sources(lib);
    if (!listed) return std::unexpected(listed.error());
    std::vector<BookEntry> out;
    // Leaves out disabled and unsupported sources and those of the Bookinfo kind. Entries are
    // moved out of `listed`, which is not used afterwards.
    for (auto& e : *listed)
        if (e.enabled && e.supported && e.family != books::BookKind::Bookinfo) out.push_back(std::move(e));
    return out;
}

// The callbacks hold their own copies of the handle list, the library pointer and each entry, so
// the context may outlive `books`. The library and the book handles behind those pointers must
// still exist whenever a callback runs.
engine::ReviewBookContext review_book_context(const ReviewBooks& books) {
    engine::ReviewBookContext ctx;
    // With no private books, opening_book is left unset instead of being a callback that finds
    // nothing.
    if (!books.private_books.empty()) {
        ctx.opening_book =
            [handles = books.private_books](
                const std::string& fen) -> std::expected<std::vector<engine::OpeningBookMove>, std::string> {
            std::vector<engine::OpeningBookMove> out;
            // A lookup without a result yields an empty list, not an error, so this callback does
            // not fail the chain by itself.
            if (auto moves = tsb::book_lookup_moves(handles, fen))
                for (const auto& m : *moves) out.push_back({m.uci, m.score, m.flags});
            return out;
        };
    }
    for (const auto& entry : books.sources) {
        engine::ReviewBookSource source;
        source.family = entry.family == books::BookKind::Xqb   ? engine::BookFamily::Xqb
                        : entry.family == books::BookKind::Obk ? engine::BookFamily::Obk
                                                               : engine::BookFamily::Other;
        source.probe = [lib = books.library,
                        entry](const std::string& fen) -> std::optional<std::vector<engine::BookSourceRow>> {
            // No value means the source could not be asked, while an empty list means it was asked
            // and had no usable row.
            if (!lib) return std::nullopt;
            auto probe = probe_book_source(*lib, entry, fen);
            if (!probe) return std::nullopt;
            std::vector<engine::BookSourceRow> rows;
            for (const auto& c : probe->native) {
                // Rows without a move text or with an illegal move are dropped here, which is what
                // allows the dereference in the next statement.
                if (!c.legal || !c.uci) continue;
                // The row data is captured by value because `probe` is local to this call, while
                // the column reader is handed on with the row.
                rows.push_back({*c.uci, [raw = c.raw](std::string_view column) -> std::optional<std::int64_t> {
                                    auto v = books::book_row_integer(raw, column);
                                    // A value above INT64_MAX is reported as absent; casting it
                                    // would turn it negative.
                                    if (!v || *v > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
                                    return static_cast<std::int64_t>(*v);
                                }});
            }
            return rows;
        };
        ctx.sources.push_back(std::move(source));
    }
    return ctx;
}

// Takes only the moves from the tree index and gives each the number 0. Without an index the
// result is empty, so the review can go on without trees.
engine::OpeningTreeIndex review_tree_positions(const std::optional<TreeIndex>& index) {
    engine::OpeningTreeIndex out;
    if (!index) return out;
    for (const auto& [fen, moves] : *index) {
        auto& list = out[fen];
        for (const auto& m : moves) list.push_back({m.uci, 0});
    }
    return out;
}

namespace {

// The result is seen from the user's side: -1 lost, 0 drawn, 1 won. A game that was not played
// against the AI has no user side, so the default outcome is returned.
ReviewOutcome review_outcome(const record::Session& game, const std::vector<core::Piece>& pieces, core::Side to_move) {
    ReviewOutcome o;
    if (!game.settings.vs_ai) return o;
    const core::Side user = game.settings.human_red ? core::Side::Red : core::Side::Black;
    o.user_side = user;
    auto lost_by = [&](core::Side loser) {
        o.finished = true;
        o.result = loser == user ? -1 : 1;
    };
    // A recorded result comes first, then a timeout, then the position. A side to move without a
    // legal move has lost, whether or not it is in check, as Xiangqi has no draw by stalemate.
    switch (game.record.meta.result) {
        case record::GameResult::Red: lost_by(core::Side::Black); break;
        case record::GameResult::Black: lost_by(core::Side::Red); break;
        case record::GameResult::Draw:
            o.finished = true;
            o.result = 0;
            break;
        default:
            if (game.timeout_red)
                lost_by(*game.timeout_red ? core::Side::Red : core::Side::Black);
            else if (core::legal_moves(pieces, to_move).empty())
                lost_by(to_move);
            break;
    }
    return o;
}

}  // namespace

// Each failure that returns early sets a status text and leaves state.run unset, and
// review_on_engine_eval ignores replies while there is no run.
void start_game_review(ReviewState& state, const std::filesystem::path& data_dir, const record::Session& game,
                       std::span<const OpeningTree> trees, tsb::TsbLibrary& library,
                       std::vector<const tsb::BookHandle*> private_books) {
    // Drops the previous game's run, line and awaited ply before anything can fail, so no early
    // return leaves old data behind.
    state = ReviewState{};
    state.data_dir = data_dir;
    state.game_key = review_game_key(game.library_key, game.record.root.id);
    state.root_fen = game.record.start_fen;
    // The path to the current node, so moves after it and other branches are not reviewed.
    state.moves = record::node_path_uci_moves(game.record, game.current);

    auto root = core::parse_fen_position(state.root_fen);
    if (!root) {
        state.status = fmt::format("Không đọc được thế gốc: {}", core::fen_error_text(root.error()));
        return;
    }
    auto line = std::make_shared<ReviewGameLine>();
    // fens[i] is the position after i moves, so the list is one longer than the entries: three
    // moves give four FENs.
    line->fens.push_back(core::write_fen(root->pieces, root->side_to_move));
    std::vector<core::Piece> pieces = root->pieces;
    core::Side side = root->side_to_move;
    for (std::size_t i = 0; i < state.moves.size(); ++i) {
        auto mv = core::parse_uci_move(pieces, side, state.moves[i]);
        if (!mv) {
            state.status = mv.error();
            return;
        }
        // This has to come before the move is applied, since the Vietnamese notation is worked out
        // from the position the move starts in. The phase uses that same position but counts the
        // move itself: at i = 20 it gets 21 plies, the first count for which the pieces are looked
        // at.
        line->entries.push_back({state.moves[i], core::format_move_vietnamese(pieces, *mv), side == core::Side::Red,
                                 game_phase_at(line->fens.back(), static_cast<unsigned>(i + 1))});
        core::apply_move_in_place(pieces, *mv);
        side = core::opponent(side);
        line->fens.push_back(core::write_fen(pieces, side));
    }
    line->final_pieces = pieces;
    line->final_side = side;
    // Published only after the whole replay, so a move that cannot be parsed leaves no half-filled
    // line in the state.
    state.line = line;
    state.outcome = review_outcome(game, pieces, side);

    std::vector<record::CanonicalRecord> records;
    for (const auto& t : trees) records.push_back(t.record);
    // Unreadable trees are not fatal: the status says so, tree_index stays empty and the review
    // continues with books and engine.
    if (auto index = index_tree_positions(records))
        state.tree_index = std::move(*index);
    else
        state.status = fmt::format("Cây binh pháp không đọc được: {}", index.error());

    auto sources = review_book_sources(library);
    if (!sources) {
        state.status = sources.error();
        return;
    }
    ReviewRun run;
    run.root_fen = state.root_fen;
    run.moves = state.moves;
    run.engine_identity = review_engine_identity();
    run.cache_path = review_file_path(data_dir, review_cache_key(state.game_key, kReviewSettingsKey));

    const auto trees_for_chain = review_tree_positions(state.tree_index);
    const auto books = review_book_context({&library, std::move(*sources), std::move(private_books)});
    // A dry run: the lookup notes every ply the chain asks for and answers with a default
    // evaluation. The chain's result is therefore meaningless and only its error is used.
    const engine::ReviewEvalLookup collect = [&](const std::string&, std::span<const std::string>, std::size_t k,
                                                 bool) -> std::expected<engine::ReviewEval, std::string> {
        run.needed.insert(k);
        return engine::ReviewEval{};
    };
    auto chain = engine::run_review_chain({run.root_fen, run.moves, true}, trees_for_chain, books, collect,
                                          [] { return false; });
    if (!chain) {
        state.status = chain.error();
        return;
    }
    // Done after the dry run, so a chain that fails there never touches the saved file.
    if (auto taken = take_over_review_file(read_review_file(run.cache_path), run.root_fen, run.moves, true,
                                           run.engine_identity)) {
        run.answers = std::move(taken->evals);
        run.answers_stale = taken->stale;
    }
    // Set last, so an existing run means that every step before it succeeded.
    state.run = std::move(run);
}

void review_on_engine_eval(ReviewState& state, const EngineReply& reply) {
    if (state.pending_verdict) return;  // the answer belongs to the drill exercise
    // The ply is taken and cleared before any check, so one request accepts one reply and a second
    // reply finds nothing awaited.
    const auto ply = state.awaited_ply;
    state.awaited_ply.reset();
    if (!ply || !state.run) return;
    auto& run = *state.run;
    // Reports the problem but leaves the run in place, so the other answers are kept.
    auto fail = [&](const std::string& error) {
        state.status = fmt::format("Không chấm được thế sau {} nước: {}", *ply, error);
        state.status_is_error = true;
    };
    std::optional<std::int32_t> cp, mate;
    // Only the first line gives the score of the position, and a mate value replaces the centipawn
    // score. All lines are still saved further down.
    if (!reply.lines.empty()) {
        if (reply.lines.front().mate)
            mate = reply.lines.front().mate;
        else
            cp = reply.lines.front().cp;
    }
    if (!cp && !mate) return fail("Engine không trả điểm đánh giá cho thế cờ này.");
    // Accepts only plies the dry run asked for; the chain would not look up others.
    if (!run.needed.contains(*ply))
        return fail(fmt::format("thế sau {} nước không nằm trong danh sách cần chấm", *ply));
    // Stale answers go only when the first new one is ready to be stored. From then on the map,
    // and the file written under the current identity, hold no answers from another engine.
    if (run.answers_stale) {
        run.answers.clear();
        run.answers_stale = false;
    }
    SavedEval e{cp, mate, reply.best, {}};
    for (const auto& l : reply.lines) e.lines.push_back({l.pv, l.cp, l.mate, l.depth});
    run.answers.insert_or_assign(*ply, std::move(e));
    // The whole file is rewritten after each answer, so an interrupted review loses at most the
    // evaluation in progress. If writing fails, the answer still stays in memory and the run can
    // continue.
    ReviewFile file{1, run.engine_identity, run.root_fen, run.from_start, run.moves, run.answers};
    if (auto written = write_review_file(run.cache_path, file); !written) fail(written.error());
}

// Turns a saved evaluation into the form the chain expects. A missing ply is an error and not a
// zero score, which would pass for an even position.
std::expected<engine::ReviewEval, std::string> review_eval_lookup(const std::map<std::uint64_t, SavedEval>& answers,
                                                                  std::uint64_t ply) {
    auto it = answers.find(ply);
    if (it == answers.end()) return std::unexpected(fmt::format("thiếu kết quả engine cho thế sau {} nước", ply));
    const SavedEval& s = it->second;
    engine::ReviewEval e;
    // The line's own move is the first move of its variation, or an empty string when the
    // variation is empty.
    for (const auto& l : s.lines)
        e.lines.push_back({l.pv.empty() ? std::string() : l.pv.front(), l.pv, l.cp, l.mate, l.depth});
    e.bestmove = s.best;
    // Mate takes precedence when both are present, as it does when a reply is stored. With
    // neither, the score is 0 centipawns.
    if (s.mate) {
        e.score_kind = engine::REVIEW_SCORE_MATE;
        e.score = *s.mate;
    } else {
        e.score_kind = engine::REVIEW_SCORE_CP;
        e.score = s.cp.value_or(0);
    }
    return e;
}

// Meant to be called again after each stored answer: it returns one missing position at a time,
// and runs the chain only once every needed ply has an answer.
ReviewStep review_request_next_eval(const ReviewRun& run, const engine::OpeningTreeIndex& trees,
                                    const engine::ReviewBookContext& books) {
    for (std::uint64_t ply : run.needed)
        if (!run.answers.contains(ply))
            return NeedEval{
                // The position is given as the root plus the first `ply` moves: ply 0 is the root
                // itself, and ply 3 of a ten-move line sends three moves. The min keeps the end
                // iterator inside the list.
                run.root_fen,
                std::vector<std::string>(
                    run.moves.begin(),
                    run.moves.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(ply, run.moves.size()))),
                run.from_start, ply};
    // The ply alone identifies the position, because root and moves are fixed for the run, so the
    // other arguments go unused. A lookup error travels through the chain and can come back as
    // ChainFailed.
    const engine::ReviewEvalLookup lookup = [&](const std::string&, std::span<const std::string>, std::size_t k, bool) {
        return review_eval_lookup(run.answers, k);
    };
    auto chain = engine::run_review_chain({run.root_fen, run.moves, run.from_start}, trees, books, lookup,
                                          [] { return false; });
    if (!chain) return ChainFailed{chain.error()};
    return ChainDone{std::move(*chain)};
}

}  // namespace velqa::app
