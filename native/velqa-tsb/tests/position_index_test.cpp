// The position index: both indexers write the same postings, the search equals a replay of
// every record, posting values, marks, the trash and the rebuild.
#include "velqa-tsb/pos.hpp"

#include "velqa-tsb/date_key.hpp"
#include "velqa-tsb/grec.hpp"
#include "velqa-tsb/position_key.hpp"
#include "velqa-tsb/query_pages.hpp"
#include "velqa-tsb/write_record.hpp"

#include "library_fixtures.hpp"

#include <random>

namespace velqa::tsb {
namespace {

using namespace testing;
using record::CanonicalRecord;
using record::RecordNode;

// The ranks run from Black's back rank down to Red's, and "w" gives Red the first move. This board
// is its own mirror image, which matters when mirror folding is on.
constexpr const char* kIndexStart = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";

// A small move set, so that games share positions, with mirror pairs among them.
const char* kMoves[] = {"h2e2", "b2e2", "h0g2", "b0c2", "h9g7", "b9c7", "c3c4", "g3g4", "h7e7", "b7e7"};

// A main line of `depth` moves with now and then a shorter side line.
RecordNode random_line(std::mt19937_64& rng, std::uint64_t& next_id, int depth) {
    // Ids are handed out before the recursion, so a node has a smaller id than its descendants.
    // The move stays empty here because the parent fills it in afterwards.
    RecordNode n = node(next_id++, "");
    if (depth == 0) return n;
    const int kids = rng() % 4 == 0 ? 2 : 1;
    for (int i = 0; i < kids; ++i) {
        // The first child continues the line with one move less, and a second child gets a depth
        // from 0 to depth - 1. Both are shorter than this node's line, so the recursion ends.
        RecordNode c = random_line(rng, next_id, i == 0 ? depth - 1 : static_cast<int>(rng() % depth));
        // Moves are drawn without looking at the board, so a line may move from an empty square,
        // and two siblings may carry the same move. The replay below copes with both.
        c.move_uci = kMoves[rng() % std::size(kMoves)];
        n.children.push_back(std::move(c));
    }
    return n;
}

// All header fields follow from i alone, while the moves come from rng. Game 3, for example, has
// "Lê" on both sides and no date; game 4 has "Hồ" against "Tôn" and a full date. Lines are 4 to 13
// moves long.
CanonicalRecord random_game(std::mt19937_64& rng, int i) {
    CanonicalRecord r;
    r.start_fen = kIndexStart;
    r.meta.title = "Ván " + std::to_string(i);
    r.meta.red = i % 3 == 0 ? "Lê" : "Hồ";
    r.meta.black = i % 2 == 0 ? "Tôn" : "Lê";
    r.meta.date = i % 4 == 0 ? "2024-03-15" : (i % 4 == 1 ? "2024" : "");
    r.meta.result = static_cast<record::GameResult>(i % 4);
    std::uint64_t id = 0;
    r.root = random_line(rng, id, 4 + static_cast<int>(rng() % 10));
    r.root.move_uci = "";
    return r;
}

// Keeps each game's tree beside its stored entry, so that replay_search can work out the answers
// without the index. storage has to be declared before lib, because members are built in that
// order and lib is made from storage.
struct IndexedLibrary {
    MemoryStorage storage;
    TsbLibrary lib = new_library(storage);
    std::vector<std::pair<StoredRecord, CanonicalRecord>> games;

    // The steps run from the record pages to the entry, the query index and at last the positions.
    // An ASSERT leaves only this method, so a failed game is not added to games and the caller has
    // to ask for the failure itself.
    void add(CanonicalRecord tree, bool paged) {
        auto written = write_record_v3(lib.container, record::flatten_record_tree(tree), std::nullopt, games.size());
        ASSERT_TRUE(written) << to_text(written.error());
        StoredRecord e = written->entry;
        // The hash is the number of games so far, repeated 16 times: the fourth game gets sixteen
        // bytes of 03. The same game therefore has the same hash in two libraries filled in step.
        e.extra["tsb.record_hash"] = velqa::base::Json(hex(Bytes(16, static_cast<std::uint8_t>(games.size()))));
        ASSERT_TRUE(put_stored_record(lib.container, e));
        ASSERT_TRUE(update_record_query_index(lib, e));
        // The paged indexer is given no tree and has to take the moves from the record just
        // written, while the other walks the tree in memory. Equal postings show that both read
        // the same game.
        auto s = paged ? index_record_positions_paged(lib, e) : index_record_positions(lib, e, tree);
        ASSERT_TRUE(s) << to_text(s.error());
        games.emplace_back(e, std::move(tree));
    }

    // Changes the library as well as reading it: held postings are moved into the tree first. The
    // walk then takes up to 1000 entries at a time and goes on after the last key seen; an empty
    // page ends it.
    std::map<Bytes, Bytes> postings() {
        std::map<Bytes, Bytes> out;
        EXPECT_TRUE(apply_pending_postings(lib));  // postings wait for the commit
        std::optional<Key> after;
        for (;;) {
            auto page = paged_tree_scan_named(lib.container, kPositionsTree, {}, after, 1000);
            if (!page || page->empty()) return out;
            for (auto& [k, v] : *page) out[k] = v;
            after = page->back().first;
        }
    }
};

// A square is file + 9 * rank, with the start square in the low 7 bits and the target in the next
// 7. "h2e2" gives 7 + 18 = 25 and 4 + 18 = 22, so 25 + 22 * 128 = 2841.
std::uint16_t pack(std::string_view m) {
    return static_cast<std::uint16_t>(((m[0] - 'a') + 9 * (m[1] - '0')) | (((m[2] - 'a') + 9 * (m[3] - '0')) << 7));
}
// Files are turned round and ranks kept, for both squares. 2841 (h2e2) has start 25, which becomes
// 19, and target 22, which stays, giving 2835 (b2e2). Flipping twice gives the first move back.
std::uint16_t flip(std::uint16_t mv) {
    auto f = [](int sq) { return (8 - sq % 9) + 9 * (sq / 9); };
    return static_cast<std::uint16_t>(f(mv & 0x7F) | (f((mv >> 7) & 0x7F) << 7));
}
// The board is taken by value, so the parent's board stays intact for the next sibling. The target
// must be written before the start square is cleared, or the piece would be lost. Legality is not
// checked; a move from an empty square just empties its target.
PackedBoard play(PackedBoard b, std::uint16_t mv) {
    b.squares[(mv >> 7) & 0x7F] = b.squares[mv & 0x7F];
    b.squares[mv & 0x7F] = 0;
    b.side_to_move ^= 1;
    return b;
}

// Every game, replayed node by node, against the searched position.
std::vector<MoveGames> replay_search(IndexedLibrary& t, std::string_view fen, const PositionFilter& f) {
    const PackedBoard target = parse_fen_to_board(fen)->board;
    const bool mirror = t.lib.info.posidx_mirror != 0;
    // The key has to be made with the library's own mirror setting, as the games' keys are below;
    // otherwise a position and its mirror would be counted together in one place and apart in the
    // other.
    const PositionKey want = tsb_position_key(target, mirror);
    const std::uint8_t max_ply = t.lib.info.posidx_max_ply;
    std::map<std::string, std::map<Uuid, PositionGame>> groups;
    for (const auto& [e, tree] : t.games) {
        // The filter's folder is not looked at here: the replay stands for the default scope,
        // which leaves out trashed and purged games. The caller supplies the expected answer for
        // the trash scope.
        if (e.trashed || e.purged) continue;
        // The mover is the side to move in the searched position, so one game can pass mover_names
        // for one position and fail for the next. player_names below accepts a match on either
        // side.
        const std::string& mover = target.side_to_move == 0 ? e.meta.red : e.meta.black;
        if (!f.mover_names.empty() &&
            std::find(f.mover_names.begin(), f.mover_names.end(), mover) == f.mover_names.end())
            continue;
        if (!f.player_names.empty() &&
            std::find(f.player_names.begin(), f.player_names.end(), e.meta.red) == f.player_names.end() &&
            std::find(f.player_names.begin(), f.player_names.end(), e.meta.black) == f.player_names.end())
            continue;
        const std::uint32_t date = parse_date_sort_key(e.meta.date).date_key;
        // A key of 0 means no date and fails a lower bound. A date with a day is compared as a
        // whole, so 20240315 passes 20240301; one without a day is compared by its year, so "2024"
        // passes as well.
        if (f.date_from && (date == 0 || (date % 100 ? date < *f.date_from : date / 10000 < *f.date_from / 10000)))
            continue;
        struct At {
            const RecordNode* n;
            PackedBoard b;
            std::uint32_t ply;
            bool main;
        };
        // A game may meet the position several times, by transposition or in side lines, yet it is
        // reported once per move. The map merges those meetings, so the order in which the stack
        // is worked off has no effect.
        std::map<std::uint16_t, bool> seen;  // reported move -> is_var
        std::vector<At> stack{{&tree.root, parse_fen_to_board(tree.start_fen)->board, 0, true}};
        while (!stack.empty()) {
            At a = stack.back();
            stack.pop_back();
            // The value 255 means no limit. Otherwise a position counts when its ply is below the
            // limit: 0 leaves nothing, and 1 leaves just the start position.
            const bool indexed = max_ply == 255 || a.ply < max_ply;
            const PositionKey k = tsb_position_key(a.b, mirror);
            for (std::size_t i = 0; i < a.n->children.size(); ++i) {
                const RecordNode& c = a.n->children[i];
                const std::uint16_t mv = pack(c.move_uci);
                const bool main = a.main && i == 0;
                // Digests alone are compared, because with folding on a position and its mirror
                // share a digest and differ in the mirrored flag.
                if (indexed && k.digest == want.digest) {
                    // The move is first brought to the folded board's frame, then to that of the
                    // searched position. If just one of the two boards was mirrored, the move is
                    // flipped once and h2e2 shows as b2e2; if both were, the two flips cancel out.
                    std::uint16_t canon = k.mirrored ? flip(mv) : mv;
                    const std::uint16_t shown = want.mirrored ? flip(canon) : canon;
                    // The first meeting sets the flag and emplace leaves a present entry alone, so
                    // the next line is needed to let a main line meeting win over a side line met
                    // earlier.
                    auto [it, fresh] = seen.emplace(shown, !main);
                    if (main) it->second = false;
                }
                stack.push_back({&c, play(a.b, mv), a.ply + 1, main});
            }
        }
        const Uuid id = *uuid_from_text(e.game_id);
        for (const auto& [mv, is_var] : seen) {
            PositionGame g;
            g.player = mover;
            g.game_id = id;
            g.record_hash = *record_hash_bytes(*e.extra.at("tsb.record_hash").if_string());
            g.date = date;
            g.is_var = is_var;
            // Unknown ranks lowest at 0, and the other results follow at their enum value plus
            // one.
            g.result_rank = e.meta.result == record::GameResult::Unknown ? 0
                                                                         : static_cast<std::uint8_t>(e.meta.result) + 1;
            // Both maps are ordered, so moves come out sorted by their text and the games under a
            // move by id. The tests compare whole vectors, so the search has to give this same
            // order.
            groups[packed_move_to_uci(mv)][id] = g;
        }
    }
    std::vector<MoveGames> out;
    for (auto& [uci, games] : groups) {
        MoveGames m{uci, {}};
        for (auto& [id, g] : games) m.games.push_back(g);
        out.push_back(std::move(m));
    }
    return out;
}

// Positions reached in the games, as FEN-free boards turned back into search texts.
std::vector<std::string> some_positions() {
    // The second and third texts mirror each other. With folding on they share one key, and the
    // search must still answer each in its own move directions.
    return {kIndexStart, "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR b - - 1 1",
            "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/4C2C1/9/RNBAKABNR b - - 1 1",
            "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/R1BAKABNR b - - 1 1",
            "rnbakab1r/9/1c4nc1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR w - - 2 2"};
}

TEST(PositionIndex, BothIndexersWriteTheSamePostingsAndTheSearchEqualsAReplay) {
    for (const std::uint8_t mirror : {0, 1}) {
        // 0 indexes nothing, 1 just the start position, 40 lies above the longest line of 13
        // moves, and 255 turns the limit off.
        for (const std::uint8_t max_ply : {0, 1, 40, 255}) {
            SCOPED_TRACE(std::to_string(mirror) + " " + std::to_string(max_ply));
            IndexedLibrary whole, paged;
            for (auto* t : {&whole, &paged}) {
                // Both settings are in place before the first game is added, as the indexers get
                // them through the library, and replay_search reads the same two fields.
                t->lib.info.posidx_mirror = mirror;
                t->lib.info.posidx_max_ply = max_ply;
            }
            std::mt19937_64 rng(151);
            for (int i = 0; i < 30; ++i) {
                const CanonicalRecord g = random_game(rng, i);
                whole.add(g, false);
                paged.add(g, true);
            }
            // An ASSERT inside add() returns from add() alone, so a failure there has to be picked
            // up here before the postings are compared.
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
            const auto pw = whole.postings();
            EXPECT_EQ(pw, paged.postings());
            if (max_ply == 0) { EXPECT_TRUE(pw.empty()); }
            // Trash one game: absent from the search, as in the replay.
            StoredRecord& trashed = whole.games[3].first;
            // The reference points into games, so replay_search sees the flag as well. The library
            // learns of it through the stored record and the query index; the postings are left as
            // they are.
            trashed.trashed = true;
            ASSERT_TRUE(put_stored_record(whole.lib.container, trashed));
            ASSERT_TRUE(update_record_query_index(whole.lib, trashed));
            std::vector<PositionFilter> filters(5);
            filters[1].mover_names = {"Lê"};
            filters[2].player_names = {"Tôn"};
            // This name occurs just on Black's side, so the filter must find its games also where
            // Red is to move. The mover filter above depends on the side to move.
            filters[3].date_from = 20240301;
            filters[3].date_to = 20240331;
            filters[4].folder = FolderScope::trash();
            std::size_t hits = 0;
            for (const auto& fen : some_positions()) {
                for (std::size_t fi = 0; fi < filters.size(); ++fi) {
                    auto got = search_games_by_position(whole.lib, fen, filters[fi]);
                    ASSERT_TRUE(got) << to_text(got.error());
                    // For the trash scope the expected answer is empty although game 3 lies in the
                    // trash: a position search lists no trashed games, even when asked for them.
                    const auto want = fi == 4 ? std::vector<MoveGames>{} : replay_search(whole, fen, filters[fi]);
                    EXPECT_EQ(*got, want) << fen << " filter " << fi;
                    // Counts moves that have games, not the games themselves, and just for the
                    // filter that restricts nothing.
                    if (fi == 0) hits += want.size();
                }
            }
            // The replay is not trivially empty: several positions have games.
            if (max_ply > 1) { EXPECT_GE(hits, 6u); }
            // One ply leaves just the start position in the index, so a single move there is
            // enough.
            if (max_ply == 1) { EXPECT_GE(hits, 1u); }
        }
    }
}

// Postings wait in the library until the commit; the search sees them all the same, over
// stored ones and under them when a game is indexed again, and the commit puts them all.
TEST(PositionIndex, PendingPostingsAreSearchedAndCommitted) {
    IndexedLibrary t;
    std::mt19937_64 rng(77);
    auto search_equals_replay = [&](const char* when) {
        for (const auto& fen : some_positions()) {
            auto got = search_games_by_position(t.lib, fen, {});
            ASSERT_TRUE(got) << to_text(got.error());
            EXPECT_EQ(*got, replay_search(t, fen, {})) << when << ": " << fen;
        }
    };
    for (int i = 0; i < 12; ++i) t.add(random_game(rng, i), false);
    EXPECT_FALSE(t.lib.pending_postings.empty());
    // The tree has no root yet, so whatever the next search finds must come from the held
    // postings.
    EXPECT_FALSE(t.lib.container.roots.contains(std::string(kPositionsTree)));
    search_equals_replay("all pending");
    ASSERT_TRUE(commit_tsb_library(t.lib));
    EXPECT_TRUE(t.lib.pending_postings.empty());
    search_equals_replay("all stored");

    for (int i = 12; i < 20; ++i) t.add(random_game(rng, i), false);
    // A stored game indexed again under a new generation, with other moves.
    auto& [entry, tree] = t.games[2];
    // Postings written under the former generation stay in the tree, and raising the number is
    // what makes them stale. Without it the search would mix the old moves with the new.
    entry.extra.insert_or_assign("tsb.index_gen", velqa::base::Json(record_index_gen(entry.extra) + 1));
    // Replacing the tree in games makes the replay follow the new moves. The entry with the new
    // generation is stored before the positions are indexed, so record and postings agree.
    tree = random_game(rng, 2);
    ASSERT_TRUE(put_stored_record(t.lib.container, entry));
    ASSERT_TRUE(update_record_query_index(t.lib, entry));
    ASSERT_TRUE(index_record_positions(t.lib, entry, tree));
    search_equals_replay("stored and pending");

    ASSERT_TRUE(commit_tsb_library(t.lib));
    EXPECT_TRUE(t.lib.pending_postings.empty());
    // Opening the library from a storage snapshot shows that the commit reached the storage. games
    // stays in t, so the same replay still gives the expected answers.
    auto back = reopen_library(t.storage.snapshot());
    ASSERT_TRUE(back) << to_text(back.error());
    t.lib = std::move(*back);
    search_equals_replay("reopened");
}

TEST(PositionIndex, PostingValues) {
    // The posting's generation is measured against this 5. The first result says whether the move
    // is in a side line, the second whether the posting is current: {1, 5} gives true and true,
    // {0, 4} gives false and false.
    record::JsonMap extra{{"tsb.index_gen", velqa::base::Json(5)}};
    struct Case {
        Bytes value;
        std::optional<std::pair<bool, bool>> want;
        const char* message;
    };
    const Case cases[] = {
        {{}, std::nullopt, "dữ liệu bị cắt cụt"},
        {{0}, std::nullopt, "dữ liệu bị cắt cụt"},
        {{2, 0}, std::nullopt, "posting"},
        {{0, 0, 0}, std::nullopt, "posting"},
        {{1, 5}, std::pair{true, true}, ""},
        {{0, 4}, std::pair{false, false}, ""},
        {bytes_of(R"({"record_hash":"ab","game_id":"x","is_var":true})"), std::pair{true, false}, ""},
        {bytes_of(R"({"record_hash":"ab","is_var":true})"), std::nullopt, "missing field `game_id`"},
    };
    // A flag above 1 and a byte after the generation are refused. The JSON form has no generation,
    // so against generation 5 it reads as not current, and it must name its game.
    for (const auto& c : cases) {
        auto got = decode_position_posting(c.value, extra);
        if (c.want) {
            ASSERT_TRUE(got) << hex(c.value);
            EXPECT_EQ(*got, *c.want) << hex(c.value);
        } else {
            ASSERT_FALSE(got) << hex(c.value);
            EXPECT_NE(got.error().message.find(c.message), std::string::npos) << got.error().message;
        }
    }
    // The text must be exactly 32 hex digits, giving 16 bytes; a shorter text and one with other
    // letters both give no value.
    EXPECT_EQ(record_hash_bytes("00112233445566778899aabbccddeeff")->at(15), 0xff);
    EXPECT_FALSE(record_hash_bytes("0011"));
    EXPECT_FALSE(record_hash_bytes("zz112233445566778899aabbccddeeff"));
}

TEST(PositionIndex, MarksBadMovesAndGenerations) {
    IndexedLibrary t;
    CanonicalRecord g;
    g.start_fen = kIndexStart;
    g.root = node(0, "");
    g.root.children = {node(1, "h2e2"), node(2, "b2e2")};
    g.root.children[0].children = {node(3, "h9g7")};
    // The mark counts by being there, even though its list is empty. It keeps out the move b2e2
    // and the whole line below it, so b9c7 gets no posting either.
    g.root.children[1].ext["validation.errors"] = "[]";
    g.root.children[1].children = {node(4, "b9c7")};
    t.add(g, false);
    EXPECT_EQ(t.postings().size(), 2u);  // the start position's h2e2 and the reply h9g7

    for (const char* bad : {"h2e2x", "a0a0"}) {
        CanonicalRecord b = g;
        b.root.children[0].children[0].move_uci = bad;
        auto written = write_record_v3(t.lib.container, record::flatten_record_tree(b), std::nullopt, 40);
        ASSERT_TRUE(written);
        // One text is too long, the other moves a piece onto its own square. The whole-tree
        // indexer reports the move in its error, while the paged one returns success for the same
        // record.
        EXPECT_EQ(index_record_positions(t.lib, written->entry, b).error(),
                  TsbError::bad_schema(std::string("nước đi không hợp lệ '") + bad + "'"));
        EXPECT_TRUE(index_record_positions_paged(t.lib, written->entry));
    }

    // A new generation: found through its new moves, no longer through the old ones only.
    StoredRecord e = t.games[0].first;
    // The old postings for h2e2 and h9g7 are still in the tree; the higher generation alone makes
    // the search pass over them.
    e.extra["tsb.index_gen"] = velqa::base::Json(1);
    CanonicalRecord moved = g;
    moved.root.children[0].move_uci = "h0g2";
    moved.root.children[0].children.clear();
    ASSERT_TRUE(put_stored_record(t.lib.container, e));
    ASSERT_TRUE(update_record_query_index(t.lib, e));
    ASSERT_TRUE(index_record_positions(t.lib, e, moved));
    auto start = search_games_by_position(t.lib, kIndexStart, {});
    ASSERT_TRUE(start);
    // One move is left: h0g2. The old h2e2 is stale, and b2e2 is still marked in the copied tree.
    ASSERT_EQ(start->size(), 1u);
    EXPECT_EQ(start->front().move_uci, "h0g2");
    EXPECT_TRUE(
        search_games_by_position(t.lib, "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR b - - 1 1", {})
            ->empty());
    EXPECT_EQ(search_games_by_position(t.lib, "x", {}).error(), TsbError::bad_schema("FEN không hợp lệ"));
}

TEST(PositionIndex, TrashedGamesComeBackAndTheRebuildListsFirst) {
    IndexedLibrary t;
    std::mt19937_64 rng(9);
    for (int i = 0; i < 5; ++i) t.add(random_game(rng, i), false);
    const auto before = t.postings();
    StoredRecord& e = t.games[0].first;
    e.trashed = true;
    ASSERT_TRUE(put_stored_record(t.lib.container, e));
    ASSERT_TRUE(update_record_query_index(t.lib, e));
    ASSERT_TRUE(rebuild_position_index(t.lib));
    EXPECT_EQ(t.postings(), before);  // trashed games are indexed too
    // A second rebuild over a finished index must neither add nor lose a posting.
    ASSERT_TRUE(rebuild_position_index(t.lib));
    EXPECT_EQ(t.postings(), before);
    // Gathers the ids from all moves, since the game may be listed under any of them.
    auto found = [&] {
        auto r = search_games_by_position(t.lib, kIndexStart, {});
        EXPECT_TRUE(r);
        std::set<Uuid> ids;
        for (const auto& m : *r)
            for (const auto& g : m.games) ids.insert(g.game_id);
        return ids.contains(*uuid_from_text(e.game_id));
    };
    EXPECT_FALSE(found());
    // Clearing the flag in the record and the query index is enough. The postings were kept while
    // the game lay in the trash, so no new indexing is needed.
    e.trashed = false;
    ASSERT_TRUE(put_stored_record(t.lib.container, e));
    ASSERT_TRUE(update_record_query_index(t.lib, e));
    EXPECT_TRUE(found());

    // A listing that fails leaves the index as it was.
    ASSERT_TRUE(paged_tree_put(t.lib.container, kRecordOrderTree, ordinal_key(77), Bytes(16, 0xEE)));
    // The order tree now names an id with no record behind it. The rebuild has to finish its
    // listing before it touches the old postings, or this failure would leave the index empty or
    // partial.
    EXPECT_FALSE(rebuild_position_index(t.lib));
    EXPECT_EQ(t.postings(), before);
}

}  // namespace
}  // namespace velqa::tsb
