/*
 * Turns the moves of game records into postings, buffers these in the library, writes them to the
 * "positions" tree, and finds the games that played each move from a given position. An in-memory
 * tree is indexed through record_posting_heads, a stored one page by page; both paths end in
 * write_postings, which fills lib.pending_postings and applies that buffer once it grows past a
 * limit. Reads lay the pending postings over the stored ones, so a search also sees what is not
 * yet in the tree. Key layout and mirroring must be the same on both sides: the search rebuilds
 * the key prefix that indexing wrote and mirrors the move back.
 */
#include "velqa-tsb/pos.hpp"

#include "velqa-tsb/codec.hpp"
#include "velqa-tsb/date_key.hpp"
#include "velqa-tsb/grec.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/node_tree.hpp"
#include "velqa-tsb/page.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/position_key.hpp"
#include "velqa-tsb/query_eval.hpp"
#include "velqa-tsb/query_pages.hpp"
#include "velqa-tsb/text.hpp"

#include "velqa-record/json_struct.hpp"

#include <algorithm>
#include <future>
#include <map>
#include <memory>
#include <system_error>
#include <unordered_map>

namespace velqa::tsb {
namespace {

// Evaluates `expr` once and returns its error from the enclosing function, else moves the value
// into a new `var`. It expands to several statements, so it needs a braced block and cannot be the
// lone body of an `if` or a loop.
#define TRY_ASSIGN(var, expr)                              \
    auto var##_r = (expr);                                 \
    if (!var##_r) return std::unexpected(var##_r.error()); \
    auto var = *std::move(var##_r)

// The name s_ lives only inside this `if`, so the macro can be used many times in one scope.
#define TRY_STATUS(expr) \
    if (auto s_ = (expr); !s_) return std::unexpected(s_.error())

using record::CanonicalRecord;
using record::RecordNode;

// A move text "a0".."i9" twice, two different squares: from | to << 7.
std::optional<std::uint16_t> pack_move(std::string_view m) {
    // Squares run from 0 to 89, file plus 9 times rank, so each fits 7 bits and a move fits 14.
    // "h2e2" gives from = 7 + 18 = 25 and to = 4 + 18 = 22, packed as 25 | 22 << 7 = 2841.
    if (m.size() != 4) return std::nullopt;
    auto square = [](char f, char r) -> int {
        if (f < 'a' || f > 'i' || r < '0' || r > '9') return -1;
        return (f - 'a') + 9 * (r - '0');
    };
    const int from = square(m[0], m[1]), to = square(m[2], m[3]);
    if (from < 0 || to < 0 || from == to) return std::nullopt;
    return static_cast<std::uint16_t>(from | (to << 7));
}

// Flips the files and keeps the ranks: 2841 (h2e2) becomes 19 | 22 << 7 = 2835 (b2e2), the e file
// mapping to itself. Applying it twice gives the first move back, which is how the search undoes
// the mirroring done when indexing.
std::uint16_t mirror_move(std::uint16_t mv) {
    auto flip = [](int sq) { return (8 - sq % 9) + 9 * (sq / 9); };
    const int from = mv & 0x7F, to = (mv >> 7) & 0x7F;
    return static_cast<std::uint16_t>(flip(from) | (flip(to) << 7));
}

// Works on its own copy, so the caller's board stays usable for sibling moves. A capture is simply
// the overwritten target square; legality is not checked, and the move must come from pack_move so
// that both squares are on the board.
PackedBoard apply_move(PackedBoard b, std::uint16_t mv) {
    const int from = mv & 0x7F, to = (mv >> 7) & 0x7F;
    b.squares[static_cast<std::size_t>(to)] = b.squares[static_cast<std::size_t>(from)];
    b.squares[static_cast<std::size_t>(from)] = 0;
    b.side_to_move ^= 1;
    return b;
}

// The 12 leading key bytes: k1 and k2 big-endian (digest bytes reversed), then the move.
std::array<std::uint8_t, 12> key_head(const PositionKey& k, std::uint16_t mv) {
    // The move comes last so that the moves played from one position share their first 10 bytes;
    // scan_postings relies on this for its prefix. Move 2841 is stored as the bytes 0x0B 0x19.
    std::array<std::uint8_t, 12> h{};
    for (int i = 0; i < 8; ++i) h[static_cast<std::size_t>(i)] = k.digest[static_cast<std::size_t>(7 - i)];
    h[8] = k.digest[9];
    h[9] = k.digest[8];
    h[10] = static_cast<std::uint8_t>(mv >> 8);
    h[11] = static_cast<std::uint8_t>(mv);
    return h;
}

// The result is 28 bytes long, with the game id at offsets 12 to 27, where the readers below cut
// it out. With one id, keys sort as their heads do.
Bytes posting_key(const std::array<std::uint8_t, 12>& head, const Uuid& id) {
    Bytes k(head.begin(), head.end());
    k.insert(k.end(), id.begin(), id.end());
    return k;
}

bool blocked(const RecordNode& n) {
    return n.ext.contains("validation.errors") || n.ext.contains("validation.blocked");
}

// `ply` counts the moves played before the position, so a max_ply of 40 indexes the moves made
// from plies 0 to 39. 255 means no limit and 0 indexes nothing.
bool ply_indexed(std::uint32_t ply, std::uint8_t max_ply) { return max_ply == 255 || ply < max_ply; }

// `table`: posting keys in order with their off-main-line flags.
template <class Table>
TsbStatus write_postings(TsbLibrary& lib, const Table& table, std::uint64_t gen) {
    // Tested before the store version, so a record with nothing to index succeeds on an older
    // store as well.
    if (table.empty()) return {};
    if (lib.container.store_version != 3)
        return std::unexpected(TsbError::bad_schema("thư viện v2 phải migrate sang v3 trước khi ghi"));
    // The generation is the same for the whole table and is encoded once. A main-line posting of
    // generation 300 has the value 00 AC 02.
    Bytes gen_bytes;
    append_leb128(gen_bytes, gen);
    for (const auto& [key, is_var] : table) {
        Bytes v{static_cast<std::uint8_t>(is_var ? 1 : 0)};
        v.insert(v.end(), gen_bytes.begin(), gen_bytes.end());
        if (!lib.pending_postings.put(key, v)) return std::unexpected(TsbError::bad_schema("position key"));
    }
    // A table holds the postings of a single game, so the id in its first key stands for all of
    // them. While positions are held the far higher limit kHeldPostingsRun applies instead of
    // kMaxPendingPostings.
    if (lib.hold_positions) {
        Uuid id{};
        std::copy(table.begin()->first.begin() + 12, table.begin()->first.begin() + 28, id.begin());
        TRY_STATUS(hold_record_positions(lib, id));
        if (lib.pending_postings.size() >= kHeldPostingsRun) return release_held_positions(lib, true);
        return {};
    }
    if (lib.pending_postings.size() >= kMaxPendingPostings) return apply_pending_postings(lib);
    return {};
}

// The posting under `key`, pending or stored.
TsbResult<std::optional<Bytes>> find_posting(TsbLibrary& lib, const Bytes& key) {
    // The buffer is asked first because a pending posting is newer than a stored one under the
    // same key.
    if (auto held = lib.pending_postings.find(key)) return held;
    return paged_tree_get_named(lib.container, kPositionsTree, key);
}

std::uint8_t result_rank(record::GameResult r) {
    switch (r) {
        case record::GameResult::Red: return 1;
        case record::GameResult::Black: return 2;
        case record::GameResult::Draw: return 3;
        default: return 0;
    }
}

// With no bound everything passes, even an unknown date (0); with a bound an unknown date fails. A
// key ending in 00 has no day and is compared by year alone, so it passes a bound that falls
// anywhere within its own year.
bool date_in(std::uint32_t t, const std::optional<std::uint32_t>& from, const std::optional<std::uint32_t>& to) {
    if (!from && !to) return true;
    if (t == 0) return false;
    if (t % 100 != 0) return (!from || t >= *from) && (!to || t <= *to);
    return (!from || t / 10000 >= *from / 10000) && (!to || t / 10000 <= *to / 10000);
}

// The older posting value, a JSON object. It is tied to its record by the record hash, where the
// binary form uses an index generation.
struct PostingV2 {
    std::string record_hash;
    std::string game_id;
    bool is_var = false;
};

TsbResult<PostingV2> parse_posting_v2(ByteView bytes) {
    static constexpr std::string_view kMembers[] = {"record_hash", "game_id", "is_var"};
    velqa::base::JsonReader r(text_of(bytes));
    PostingV2 p;
    auto ok = velqa::record::read_struct(r, "struct PostingV2", kMembers, 3, 0b111,
                                         [&](std::size_t i) -> velqa::record::StructRead {
                                             // `i` follows the order of kMembers, so the array and
                                             // these branches must change together.
                                             if (i == 0) return velqa::record::assign(r.read_string(), p.record_hash);
                                             if (i == 1) return velqa::record::assign(r.read_string(), p.game_id);
                                             return velqa::record::assign(r.read_bool(), p.is_var);
                                         });
    if (!ok) return std::unexpected(TsbError::bad_schema(ok.error().text()));
    if (auto end = r.finish(); !end) return std::unexpected(TsbError::bad_schema(end.error().text()));
    return p;
}

}  // namespace

// record_extra, when present, is consulted instead of `extra`, not in addition to it.
bool has_root_error_mark(const StoredRecord& s) {
    return (s.record_extra ? *s.record_extra : s.extra).contains("validation.root_error");
}

// Needs exactly 32 hex digits; any other length, or text that does not decode, gives none.
std::optional<std::array<std::uint8_t, 16>> record_hash_bytes(std::string_view text) {
    auto b = hex_decode(text);
    if (!b || b->size() != 16) return std::nullopt;
    std::array<std::uint8_t, 16> out{};
    std::copy(b->begin(), b->end(), out.begin());
    return out;
}

TsbResult<std::pair<bool, bool>> decode_position_posting(ByteView value, const record::JsonMap& extra) {
    if (value.empty()) return std::unexpected(truncated_error());
    // The first byte tells the forms apart: '{' is 0x7B, while the binary form starts with 0 or 1.
    if (value[0] == '{') {
        TRY_ASSIGN(p, parse_posting_v2(value));
        // A record without a string under "tsb.record_hash" makes the posting stale rather than an
        // error.
        const auto it = extra.find("tsb.record_hash");
        const bool current = it != extra.end() && it->second.if_string() && *it->second.if_string() == p.record_hash;
        return std::pair{p.is_var, current};
    }
    ByteReader r(value.subspan(1));
    TRY_ASSIGN(gen, r.read_varint_u64());
    // Bytes left after the generation are refused like a bad flag. 01 AC 02 decodes to is_var =
    // true, current if the record's generation is 300.
    if (value[0] > 1 || !r.at_end()) return std::unexpected(TsbError::bad_schema("posting"));
    return std::pair{value[0] == 1, gen == record_index_gen(extra)};
}

// Walks the tree depth first with a stack of its own, so a long game does not deepen the call
// stack. It touches no library, which lets it run on another thread before index_record_positions.
TsbResult<PostingHeads> record_posting_heads(const CanonicalRecord& tree, std::uint8_t max_ply, bool mirror) {
    TRY_ASSIGN(fen, parse_fen_to_board(tree.start_fen));
    PostingHeads out{max_ply, mirror, {}};
    auto& heads = out.heads;  // (head, on the main line) while walking

    // A node still to visit, with the board as it stands after that node's move; `main` says that
    // it and its ancestors are all first children.
    struct Entry {
        const RecordNode* node;
        std::uint32_t ply;
        PackedBoard board;
        bool main;
    };
    std::vector<Entry> stack{{&tree.root, 0, fen.board, true}};
    while (!stack.empty()) {
        Entry e = std::move(stack.back());
        stack.pop_back();
        // Children lie one ply deeper, so once a position is past the limit its whole subtree can
        // be dropped.
        if (e.node->children.empty() || !ply_indexed(e.ply, max_ply)) continue;
        const PositionKey key = tsb_position_key(e.board, mirror);
        std::vector<Entry> next;
        for (std::size_t i = 0; i < e.node->children.size(); ++i) {
            const RecordNode& child = e.node->children[i];
            // The subtree of a blocked child goes with it. `i` still counts it, so when the first
            // child is blocked the second does not become the main line.
            if (blocked(child)) continue;
            const auto mv = pack_move(child.move_uci);
            if (!mv) return std::unexpected(TsbError::bad_schema("nước đi không hợp lệ '" + child.move_uci + "'"));
            const bool main = e.main && i == 0;
            // The move is mirrored only when the key was, so that both describe the same
            // orientation. The board below advances by the move as played, since each position
            // decides anew whether it is mirrored.
            heads.emplace_back(key_head(key, key.mirrored ? mirror_move(*mv) : *mv), main);
            next.push_back({&child, e.ply + 1, apply_move(e.board, *mv), main});
        }
        for (auto it = next.rbegin(); it != next.rend(); ++it) stack.push_back(std::move(*it));
    }
    // One entry a head, off the main line unless met on it.
    std::sort(heads.begin(), heads.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The same position and move can be met several times through transpositions. Sorting has put
    // equal heads side by side, and they are folded in place: (A, off), (A, main), (B, off)
    // becomes (A, main), (B, off).
    std::size_t kept = 0;
    for (std::size_t i = 0; i < heads.size(); ++i) {
        if (kept != 0 && heads[kept - 1].first == heads[i].first) {
            heads[kept - 1].second = heads[kept - 1].second || heads[i].second;
            continue;
        }
        heads[kept++] = heads[i];
    }
    heads.resize(kept);
    // From here on the flag means is_var, the opposite of its meaning during the walk: A above
    // ends as false, B as true.
    for (auto& h : heads) h.second = !h.second;
    return out;
}

TsbStatus index_record_positions(TsbLibrary& lib, const StoredRecord& stored, const CanonicalRecord& tree,
                                 const PostingHeads* ahead) {
    if (stored.purged) return {};
    // The mark may sit on the tree or on the stored record; either one leaves the record out, and
    // that counts as success.
    if (tree.meta.extra.contains("validation.root_error") || has_root_error_mark(stored)) return {};
    const std::uint64_t gen = record_index_gen(stored.extra);
    const auto id = uuid_from_text(stored.game_id);
    if (!id) return std::unexpected(TsbError::bad_schema("UUID"));
    const std::uint8_t max_ply = lib.info.posidx_max_ply;
    const bool mirror = lib.info.posidx_mirror != 0;
    // Declared outside the `if` because `ahead` may point to it until the table is built.
    PostingHeads made;
    // Heads made for another depth or mirror setting would give keys that do not fit the library,
    // so they are made again.
    if (!ahead || ahead->max_ply != max_ply || ahead->mirror != mirror) {
        TRY_ASSIGN(heads, record_posting_heads(tree, max_ply, mirror));
        made = std::move(heads);
        ahead = &made;
    }
    std::vector<std::pair<Bytes, bool>> table;
    table.reserve(ahead->heads.size());
    // The heads are sorted and unique and get the same id appended, so the table is in key order
    // without another sort.
    for (const auto& [head, is_var] : ahead->heads) table.emplace_back(posting_key(head, *id), is_var);
    return write_postings(lib, table, gen);
}

// Indexes a record without loading its whole tree: it keeps the ancestors of the current node and
// at most a batch of postings. It relies on nodes arriving depth first, parents before children.
TsbStatus index_record_positions_paged(TsbLibrary& lib, const StoredRecord& stored) {
    if (stored.purged || has_root_error_mark(stored)) return {};
    TRY_ASSIGN(fen, parse_fen_to_board(stored.start_fen));
    const auto id = uuid_from_text(stored.game_id);
    if (!id) return std::unexpected(TsbError::bad_schema("UUID"));
    const std::uint64_t gen = record_index_gen(stored.extra);
    const std::uint8_t max_ply = lib.info.posidx_max_ply;
    const bool mirror = lib.info.posidx_mirror != 0;

    // A node on the path from the root to the node last indexed, with the board after its move.
    // first_child decides whether a later child continues the main line.
    struct State {
        std::uint64_t ordinal;
        std::uint32_t ply;
        bool main;
        PackedBoard board;
        std::optional<std::uint64_t> first_child;
    };
    std::vector<State> path;
    std::map<Bytes, bool> pending;
    std::optional<std::uint64_t> after;
    for (;;) {
        TRY_ASSIGN(page, list_flat_nodes_page(lib.container, stored, after, 1000));
        if (page.empty()) break;
        for (const auto& n : page) {
            // Set before any `continue`, so that paging also moves on past nodes that are left
            // out.
            after = n.ordinal;
            if (n.ordinal == 0) {
                path.assign(1, State{0, 0, true, fen.board, n.first_child});
                continue;
            }
            auto at = path.end();
            // Searched from the deep end, where the parent of the next node usually is. base()
            // points one past the element a reverse iterator refers to, hence the std::prev.
            for (auto it = path.rbegin(); it != path.rend(); ++it)
                if (n.parent && it->ordinal == *n.parent) {
                    at = std::prev(it.base());
                    break;
                }
            // Below a node left out: its parent was never pushed. The path stays, so the
            // siblings after the left-out subtree are indexed as the in-memory walk does.
            if (at == path.end()) continue;
            // Leaves the parent last on the path, dropping the finished subtree of an earlier
            // sibling.
            path.erase(std::next(at), path.end());
            const State& parent = path.back();
            const auto mv = pack_move(n.value.move_uci);
            // A node skipped here is not pushed, so its descendants find no parent on the path and
            // are skipped too.
            if (blocked(n.value) || !mv) continue;
            const bool main = parent.main && parent.first_child == n.ordinal;
            if (ply_indexed(parent.ply, max_ply)) {
                const PositionKey key = tsb_position_key(parent.board, mirror);
                const Bytes k = posting_key(key_head(key, key.mirrored ? mirror_move(*mv) : *mv), *id);
                // The flag already noted for this move in this game. It may be in the current
                // batch or, after a flush, among the library's postings; there it counts only if
                // its generation is the record's, so flags from an earlier indexing do not leak
                // in.
                std::optional<bool> existing;
                if (auto it = pending.find(k); it != pending.end()) {
                    existing = it->second;
                } else {
                    TRY_ASSIGN(v, find_posting(lib, k));
                    if (v && !v->empty()) {
                        TRY_ASSIGN(decoded, decode_position_posting(*v, stored.extra));
                        if (decoded.second) existing = decoded.first;
                    }
                }
                // A known posting changes only from variation to main line, never back, which
                // gives the same result as the folding in record_posting_heads whatever order the
                // occurrences come in.
                if (!existing)
                    pending[k] = !main;
                else if (*existing && main)
                    pending[k] = false;
                if (pending.size() >= kPostingBatch) {
                    TRY_STATUS(write_postings(lib, pending, gen));
                    pending.clear();
                }
            }
            // Nodes past the depth limit are pushed too, so their children still find a parent.
            // The new State is complete before push_back can move the storage `parent` refers to;
            // `parent` must not be used afterwards.
            path.push_back(State{n.ordinal, parent.ply + 1, main, apply_move(parent.board, *mv), n.first_child});
        }
    }
    return write_postings(lib, pending, gen);
}

namespace {

// The postings under a position key in key order, of the candidates only when there are any;
// postings not yet put stand in for the stored ones under the same keys.
TsbResult<std::vector<KeyValue>> scan_postings(TsbLibrary& lib, const PositionKey& key,
                                               const CandidateSet* candidates) {
    const auto head = key_head(key, 0);
    // Ten bytes cover the position without the move, so the 0 passed to key_head has no effect.
    // The view points into `head`, which must outlive the scan.
    const ByteView prefix(head.data(), 10);
    std::vector<KeyValue> taken;
    std::optional<Key> after;
    for (;;) {
        TRY_ASSIGN(page, paged_tree_scan_named(lib.container, kPositionsTree, prefix, after, 1000));
        if (page.empty()) break;
        // Copied before the loop below moves the keys out of the page; taken later, the resume
        // point could be an emptied key.
        after = page.back().first;
        for (auto& [k, v] : page) {
            if (k.size() < 28) return std::unexpected(TsbError::bad_schema("position key"));
            Uuid g{};
            std::copy(k.begin() + 12, k.begin() + 28, g.begin());
            // A null pointer means no restriction, while an empty set lets nothing through.
            if (candidates && !candidates->contains(g)) continue;
            taken.emplace_back(std::move(k), std::move(v));
        }
    }
    // The map restores key order across both sources, and insert_or_assign lets a pending value
    // replace the stored one. The candidate test is repeated because the buffer knows nothing of
    // it.
    if (auto pending = lib.pending_postings.with_prefix(prefix); !pending.empty()) {
        std::map<Key, Bytes> merged;
        for (auto& [k, v] : taken) merged.emplace(std::move(k), std::move(v));
        for (auto& [k, v] : pending) {
            Uuid g{};
            std::copy(k.begin() + 12, k.begin() + 28, g.begin());
            if (!candidates || candidates->contains(g)) merged.insert_or_assign(std::move(k), std::move(v));
        }
        taken.clear();
        for (auto& [k, v] : merged) taken.emplace_back(k, std::move(v));
    }
    return taken;
}

}  // namespace

std::optional<std::uint64_t> posting_index_gen(ByteView value) {
    // The older form starts with '{', which is above 1, and so ends here.
    if (value.empty() || value[0] > 1) return std::nullopt;
    ByteReader r(value.subspan(1));
    auto gen = r.read_varint_u64();
    if (!gen || !r.at_end()) return std::nullopt;
    return *gen;
}

// Stale postings are included; the caller has to compare generations.
TsbResult<std::vector<KeyValue>> position_postings(TsbLibrary& lib, std::string_view fen) {
    TRY_ASSIGN(parsed, parse_fen_to_board(fen));
    return scan_postings(lib, tsb_position_key(parsed.board, lib.info.posidx_mirror != 0), nullptr);
}

// Narrows first and verifies later: folder and name lookups give candidate games, the scan gives
// their postings for the position, and each game's header is then checked against the full filter
// before its moves are grouped.
TsbResult<std::vector<MoveGames>> search_games_by_position(TsbLibrary& lib, std::string_view fen,
                                                           const PositionFilter& filter) {
    Query q;
    q.folder = filter.folder;
    TRY_ASSIGN(compiled, compile_query(lib, q, 0));
    TRY_ASSIGN(parsed, parse_fen_to_board(fen));
    TRY_ASSIGN(candidates, query_candidate_ids(lib, compiled, false));
    TRY_ASSIGN(use_index, has_query_index(lib));
    static constexpr std::uint8_t kPlayer[] = {static_cast<std::uint8_t>(NameKind::Player)};
    if (use_index) {
        // Names within one list widen the set, the two lists narrow each other. This lookup does
        // not tell which side a player had, so the names are compared with the header again below.
        for (const auto* names : {&filter.mover_names, &filter.player_names}) {
            if (names->empty()) continue;
            CandidateSet u;
            for (const auto& name : *names) {
                TRY_ASSIGN(found, search_name_postings(lib, kPlayer, name, false));
                if (found) u.insert(found->begin(), found->end());
            }
            intersect_candidates(candidates, std::move(u));
        }
    }
    // No candidate set means no restriction; a set that is present but empty means that nothing
    // can match.
    if (candidates && candidates->empty()) return std::vector<MoveGames>{};
    std::set<std::string> movers, players;
    for (const auto& n : filter.mover_names) movers.insert(normalize_text_nfc(n));
    for (const auto& n : filter.player_names) players.insert(normalize_text_nfc(n));
    const PositionKey key = tsb_position_key(parsed.board, lib.info.posidx_mirror != 0);
    TRY_ASSIGN(taken, scan_postings(lib, key, candidates ? &*candidates : nullptr));
    // Key order puts the move before the game. Sorting by game id first brings the postings of a
    // game together, so its header is loaded once even if it played several moves from this
    // position.
    std::sort(taken.begin(), taken.end(), [](const KeyValue& a, const KeyValue& b) {
        const auto ga = std::lexicographical_compare(a.first.begin() + 12, a.first.begin() + 28, b.first.begin() + 12,
                                                     b.first.begin() + 28);
        const auto gb = std::lexicographical_compare(b.first.begin() + 12, b.first.begin() + 28, a.first.begin() + 12,
                                                     a.first.begin() + 28);
        if (ga != gb) return ga;
        return a.first < b.first;
    });

    std::size_t games = 0;
    // Counts distinct games by comparing neighbours, which works only after the sort above. The
    // count decides whether loaded headers are kept.
    for (std::size_t i = 0; i < taken.size(); ++i)
        games += i == 0 || !std::equal(taken[i].first.begin() + 12, taken[i].first.begin() + 28,
                                       taken[i - 1].first.begin() + 12)
                     ? 1
                     : 0;
    const bool keep = games <= kHeadersWorthKeeping;

    std::map<std::string, MoveGames> groups;
    std::optional<Uuid> last;
    std::shared_ptr<const StoredRecord> rec;
    for (const auto& [k, v] : taken) {
        Uuid g{};
        std::copy(k.begin() + 12, k.begin() + 28, g.begin());
        // `rec` serves the following postings of the same game; it stays null when no header was
        // found, and those postings are skipped.
        if (!last || *last != g) {
            last = g;
            if (use_index) {
                TRY_ASSIGN(loaded, load_indexed_header(lib, g, keep));
                rec = std::move(loaded);
            } else {
                TRY_ASSIGN(loaded, load_query_header(lib, g, false));
                rec = loaded ? std::make_shared<const StoredRecord>(std::move(*loaded)) : nullptr;
            }
        }
        // Trashed records keep their postings, so they have to be filtered out here.
        if (!rec || rec->trashed || rec->purged) continue;
        TRY_ASSIGN(decoded, decode_position_posting(v, rec->extra));
        if (!decoded.second) continue;
        const auto hash_it = rec->extra.find("tsb.record_hash");
        if (hash_it == rec->extra.end() || !hash_it->second.if_string()) continue;
        const auto h = record_hash_bytes(*hash_it->second.if_string());
        if (!h) continue;
        // side_to_move is 0 when red is to move, so the mover is the red player then and the black
        // one otherwise.
        const std::string& mover = parsed.board.side_to_move == 0 ? rec->meta.red : rec->meta.black;
        if (!movers.empty() && !movers.contains(normalize_text_nfc(mover))) continue;
        if (!players.empty() && !players.contains(normalize_text_nfc(rec->meta.red)) &&
            !players.contains(normalize_text_nfc(rec->meta.black)))
            continue;
        const std::uint32_t date = parse_date_sort_key(rec->meta.date).date_key;
        if (!date_in(date, filter.date_from, filter.date_to)) continue;
        if (!record_matches_query(*rec, compiled)) continue;
        // Joins the big-endian move bytes and turns the move back to the orientation of the
        // searched board: with a mirrored key, a stored 2835 is returned as h2e2.
        std::uint16_t mv = static_cast<std::uint16_t>((k[10] << 8) | k[11]);
        if (key.mirrored) mv = mirror_move(mv);
        const std::string uci = packed_move_to_uci(mv);
        // The map is keyed by move text, so the result lists the moves in text order, with the
        // games of each in id order.
        auto& group = groups[uci];
        group.move_uci = uci;
        if (!group.games.empty() && group.games.back().game_id == g) continue;
        group.games.push_back(PositionGame{mover, g, *h, date, decoded.first, result_rank(rec->meta.result)});
    }
    std::vector<MoveGames> out;
    for (auto& [uci, group] : groups) out.push_back(std::move(group));
    return out;
}

PackedPostings pack_pending_postings_ahead(TsbLibrary& lib) {
    PostingBuffer& pending = lib.pending_postings;
    // The default future returned here is not valid(), which apply_pending_postings takes as
    // nothing packed. Packing ahead is for a tree that does not exist yet, since its leaves are
    // built from the buffer alone.
    if (pending.size() < kBulkBuildPairs || lib.container.roots.contains(std::string(kPositionsTree))) return {};
    // Holds the buffer by reference, so it must not change until the future has been taken.
    // Destroying a future from std::async with a running thread waits for that thread.
    auto pack = [&pending]() -> TsbResult<std::vector<PackedLeaf>> {
        BulkLeafPacker p;
        TsbStatus s;
        pending.visit([&](ByteView key, ByteView value) {
            // Returning false stops the visit at the first failure, and `s` carries the error out
            // of the callback.
            s = bulk_leaf_pack_push(p, key, value);
            return s.has_value();
        });
        if (!s) return std::unexpected(s.error());
        return bulk_leaf_pack_finish(p);
    };
    try {
        return std::async(std::launch::async, pack);
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, pack);  // no thread to be had: packed when taken
    }
}

TsbStatus apply_pending_postings(TsbLibrary& lib, PackedPostings* ahead) {
    auto& pending = lib.pending_postings;
    if (ahead != nullptr && ahead->valid()) {
        // Waits for the packing thread, or packs now if the work was deferred; after this the
        // buffer may be changed again.
        auto leaves = ahead->get();
        // Leaves that could not be packed are left to the build below, which meets the fault itself.
        if (leaves && !lib.container.roots.contains(std::string(kPositionsTree))) {
            BulkTreeBuilder b;
            TRY_STATUS(bulk_tree_push_packed_leaves(b, lib.container, *leaves));
            TRY_ASSIGN(root, bulk_tree_finish(b, lib.container));
            // The root is registered before the buffer is cleared, so an error on the way leaves
            // the postings pending.
            if (root) lib.container.roots[std::string(kPositionsTree)] = PageRef::of_stored(*root);
            pending.clear();
            return {};
        }
    }
    // A first index (an import into a new library) is written as its pages in key order.
    if (pending.size() >= kBulkBuildPairs && !lib.container.roots.contains(std::string(kPositionsTree))) {
        BulkTreeBuilder b;
        b.leaf_window = kBulkLeafWindow;
        TsbStatus s;
        pending.visit([&](ByteView key, ByteView value) {
            s = bulk_tree_push(b, lib.container, key, value);
            return s.has_value();
        });
        if (!s) return s;
        TRY_ASSIGN(root, bulk_tree_finish(b, lib.container));
        if (root) lib.container.roots[std::string(kPositionsTree)] = PageRef::of_stored(*root);
        pending.clear();
        return {};
    }
    // Each batch leaves the buffer only after it was put, so a failure loses nothing. 2500
    // postings go in as 1024, 1024 and 452.
    while (!pending.empty()) {
        std::vector<KeyValue> batch = pending.front(kPostingBatch);
        const std::size_t n = batch.size();
        TRY_STATUS(paged_tree_put_batch(lib.container, kPositionsTree, std::move(batch)));
        pending.drop_front(n);
    }
    return {};
}

TsbStatus rebuild_position_index(TsbLibrary& lib) {
    if (lib.container.read_only) return std::unexpected(TsbError::of(TsbErrorKind::ReadOnly));
    // List first: a failed listing must not leave an empty index behind.
    std::vector<std::string> ids;
    std::optional<std::uint64_t> after;
    for (;;) {
        TRY_ASSIGN(page, list_records_in_order(lib.container, after, 100));
        if (page.empty()) break;
        for (const auto& r : page) {
            const auto ord = parse_node_count(r.ordinal);
            if (!ord) return std::unexpected(TsbError::bad_schema("record ordinal"));
            after = *ord;
            // Purged records are left out of the list, but `after` has already moved past them.
            if (!r.purged) ids.push_back(r.game_id);
        }
    }
    // The buffer goes together with the tree: postings left in it would otherwise be written into
    // the new index.
    remove_tree(lib.container, kPositionsTree);
    lib.pending_postings.clear();
    for (const auto& id : ids) {
        TRY_ASSIGN(stored, resolve_stored_record(lib, id));
        if (!stored) return std::unexpected(TsbError::of(TsbErrorKind::NotFound));
        TRY_STATUS(index_record_positions_paged(lib, *stored));
    }
    // Set once the last record is indexed. Postings below the batch limits may still be pending at
    // this point and reach the tree with the next apply_pending_postings.
    lib.changed = true;
    return {};
}

#undef TRY_ASSIGN
#undef TRY_STATUS

}  // namespace velqa::tsb
