/*
 * Hashes a record's start board, move tree and folded headers into three digests, compares two
 * records directly, and rewrites game and node ids. Hashing and comparing both order children
 * through sort_children, so two trees that differ only in stored variation order give the same
 * content stream. The main line is the exception: it follows the stored first child. content_hash
 * is finished first because record_hash takes it in, followed by headers, comments and the copy
 * mark. Id assignment walks children in stored order, and the version-1 index is filled from
 * summary rows alone.
 */
#include "velqa-tsb/record_identity.hpp"

#include "velqa-base/text.hpp"
#include "velqa-tsb/blake3_hash.hpp"
#include "velqa-tsb/codec.hpp"
#include "velqa-tsb/grec.hpp"
#include "velqa-tsb/position_key.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace velqa::tsb {

using record::CanonicalRecord;
using record::RecordNode;

namespace {

// The digit order is part of every fallback id; reordering it would change the ids a record gets.
constexpr std::string_view kBase36 = "0123456789abcdefghijklmnopqrstuvwxyz";
// Each label opens its own hash stream, so the same start board fed to two kinds of hash does not
// give related digests. Changing a label changes every stored hash of that kind.
constexpr std::string_view kContentLabel = "TSB-CH1";
constexpr std::string_view kMainlineLabel = "TSB-MH1";
constexpr std::string_view kRecordLabel = "TSB-RH1";
constexpr std::string_view kNodeSeedLabel = "TSB-NIDSEED";
constexpr std::string_view kCopyKey = "tsb.copy";
constexpr std::string_view kAliasKey = "alias.game_ids";

TsbError bad_move(const RecordNode& n) {
    return TsbError::bad_schema(fmt::format("nước đi không hợp lệ '{}'", n.move_uci));
}

TsbResult<std::uint16_t> node_move(const RecordNode& n) {
    auto m = parse_packed_move(n.move_uci);
    if (!m) return std::unexpected(bad_move(n));
    return *m;
}

// Keeps the child's position in the stored vector beside its move, so sorting never moves or
// copies a subtree.
struct SortedChild {
    std::uint16_t move;
    std::size_t index;
};

// Parses all moves before sorting, so an error names the first bad child in stored order.
TsbResult<std::vector<SortedChild>> sort_children(const std::vector<RecordNode>& children) {
    std::vector<SortedChild> out;
    out.reserve(children.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
        auto m = node_move(children[i]);
        if (!m) return std::unexpected(m.error());
        out.push_back({*m, i});
    }
    // Stability matters for siblings with the same move: an unstable sort could order them either
    // way, and the hash stream would change with it.
    std::stable_sort(out.begin(), out.end(),
                     [](const SortedChild& a, const SortedChild& b) { return a.move < b.move; });
    return out;
}

// Only the board of the parsed FEN is packed; whatever else the parse yields stays out of the
// hashes.
TsbResult<PackedBoardBytes> packed_start(const CanonicalRecord& rec) {
    auto parsed = parse_fen_to_board(rec.start_fen);
    if (!parsed) return std::unexpected(parsed.error());
    return pack_board(parsed->board);
}

// Null means the key is absent, which differs from a present but empty mark. The pointer refers
// into `meta` and lives no longer than it.
const std::string* copy_mark(const record::RecordMeta& meta) {
    auto it = meta.source_metadata.find(kCopyKey);
    return it == meta.source_metadata.end() ? nullptr : &it->second;
}

// A missing comment and one of white space alone both come out as the empty string.
std::string comment_of(const RecordNode& n) {
    return n.comment_external ? normalize_newlines(*n.comment_external) : std::string();
}

// Advances `state` and returns a mixed copy of it, so one seed gives the same sequence on every
// run.
std::uint64_t splitmix64_next(std::uint64_t& state) {
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Least significant digit first, unlike the derived ids.
record::NodeId fallback_node_id(std::uint64_t z) {
    record::NodeId id;
    for (std::size_t i = 0; i < 8; ++i) {
        // Eight digits hold z modulo 36^8 and the rest of z is dropped. For z = 37 the id is
        // "11000000".
        id.bytes[i] = kBase36[z % 36];
        z /= 36;
    }
    return id;
}

}  // namespace

std::uint64_t RecordIdentity::mainline_number() const {
    std::uint64_t v = 0;
    // Starts at byte 7, which ends up in the top bits: bytes 01 02 and six zeros give 0x0201, or
    // 513.
    for (int i = 7; i >= 0; --i) v = (v << 8) | mainline_hash[static_cast<std::size_t>(i)];
    return v;
}

// Squares run from 0 to 89, so each fits in 7 bits. "b2e2" gives 1 + 18 = 19 and 4 + 18 = 22,
// packed as 19 | (22 << 7) = 2835. Whether a piece may make the move is not checked.
std::optional<std::uint16_t> parse_packed_move(std::string_view uci) {
    if (uci.size() != 4) return std::nullopt;
    unsigned sq[2];
    for (int k = 0; k < 2; ++k) {
        const char f = uci[static_cast<std::size_t>(2 * k)], r = uci[static_cast<std::size_t>(2 * k + 1)];
        if (f < 'a' || f > 'i' || r < '0' || r > '9') return std::nullopt;
        sq[k] = static_cast<unsigned>(f - 'a') + 9 * static_cast<unsigned>(r - '0');
    }
    if (sq[0] == sq[1]) return std::nullopt;
    return static_cast<std::uint16_t>(sq[0] | (sq[1] << 7));
}

std::string normalize_newlines(std::string_view text) {
    const std::string n = base::nfc(text);
    std::string out;
    out.reserve(n.size());
    for (std::size_t i = 0; i < n.size(); ++i) {
        if (n[i] == '\r') {
            out.push_back('\n');
            // Skips the LF of a CR LF pair so that it yields one newline; "\r\r" still yields two.
            if (i + 1 < n.size() && n[i + 1] == '\n') ++i;
        } else {
            out.push_back(n[i]);
        }
    }
    return std::string(base::trim_white_space(out));
}

// The pointers refer into `children` and dangle once that vector is resized or destroyed.
TsbResult<std::vector<const RecordNode*>> sorted_children(const std::vector<RecordNode>& children) {
    auto sorted = sort_children(children);
    if (!sorted) return std::unexpected(sorted.error());
    std::vector<const RecordNode*> out;
    out.reserve(sorted->size());
    for (const auto& c : *sorted) out.push_back(&children[c.index]);
    return out;
}

TsbResult<std::vector<std::size_t>> sorted_child_indices(const std::vector<RecordNode>& children) {
    auto sorted = sort_children(children);
    if (!sorted) return std::unexpected(sorted.error());
    std::vector<std::size_t> out;
    out.reserve(sorted->size());
    for (const auto& c : *sorted) out.push_back(c.index);
    return out;
}

// One preorder walk feeds the move stream and gathers the comments in a separate buffer, because
// comments count for record_hash but not for content_hash.
TsbResult<RecordIdentity> record_identity_hashes(const CanonicalRecord& rec) {
    auto board = packed_start(rec);
    if (!board) return std::unexpected(board.error());

    Blake3 content;
    content.update(kContentLabel);
    content.update(*board);
    Bytes comments;
    struct Item {
        const RecordNode* node;
        std::optional<std::uint16_t> move;  // none for the root
    };
    std::vector<Item> stack{{&rec.root, std::nullopt}};
    while (!stack.empty()) {
        const Item it = stack.back();
        stack.pop_back();
        if (it.move) content.update_u16_le(*it.move);
        // The child count fixes the shape of the tree. Moves A, B with counts 1, 1, 0 make B a
        // reply to A; with counts 2, 0, 0 they are two variations. Without the counts both would
        // hash alike.
        content.update_u32_le(static_cast<std::uint32_t>(it.node->children.size()));
        write_nfc_string(comments, comment_of(*it.node));
        auto sorted = sort_children(it.node->children);
        if (!sorted) return std::unexpected(sorted.error());
        // Pushed in reverse so that the smallest move is popped first.
        for (auto c = sorted->rbegin(); c != sorted->rend(); ++c)
            stack.push_back({&it.node->children[c->index], c->move});
    }

    RecordIdentity id;
    const Blake3Digest content_digest = content.finalize();
    std::copy_n(content_digest.begin(), id.content_hash.size(), id.content_hash.begin());

    Blake3 mainline;
    mainline.update(kMainlineLabel);
    mainline.update(*board);
    // Takes the stored first child, not the smallest move, so promoting a variation changes
    // mainline_hash while content_hash stays the same.
    for (const RecordNode* n = &rec.root; !n->children.empty();) {
        n = &n->children.front();
        auto m = node_move(*n);
        if (!m) return std::unexpected(m.error());
        mainline.update_u16_le(*m);
    }
    const Blake3Digest mainline_digest = mainline.finalize();
    std::copy_n(mainline_digest.begin(), id.mainline_hash.size(), id.mainline_hash.begin());

    Bytes header;
    // The field order is part of the hash. Folding makes spellings with the same search key count
    // as equal.
    for (const std::string* f : {&rec.meta.red, &rec.meta.black, &rec.meta.date, &rec.meta.event, &rec.meta.round})
        write_nfc_string(header, fold_search_key(*f));

    Blake3 whole;
    whole.update(kRecordLabel);
    whole.update(id.content_hash);
    whole.update(header);
    whole.update(comments);
    // A missing or empty mark adds nothing to the stream, so both give the same record_hash.
    if (const std::string* copy = copy_mark(rec.meta); copy && !copy->empty()) {
        Bytes mark;
        write_nfc_string(mark, *copy);
        whole.update(mark);
    }
    const Blake3Digest record_digest = whole.finalize();
    std::copy_n(record_digest.begin(), id.record_hash.size(), id.record_hash.begin());
    return id;
}

bool record_headers_may_match(const record::RecordMeta& a, const record::RecordMeta& b) {
    const std::string* ca = copy_mark(a);
    const std::string* cb = copy_mark(b);
    // Marks must be both absent or exactly equal; they are not folded.
    if ((ca == nullptr) != (cb == nullptr)) return false;
    if (ca && *ca != *cb) return false;

    for (auto f : {&record::RecordMeta::red, &record::RecordMeta::black, &record::RecordMeta::date,
                   &record::RecordMeta::event, &record::RecordMeta::round}) {
        const std::string fa = fold_search_key(a.*f), fb = fold_search_key(b.*f);
        // An empty field matches anything, so the test is not transitive: red "x" and red "y" both
        // match an empty red but not each other.
        if (!fa.empty() && !fb.empty() && fa != fb) return false;
    }
    return true;
}

// Walks both trees in step and compares child counts and comments, not moves; equal content
// hashes, which the caller must have established, stand for the moves. A comment present on one
// side only is no difference.
TsbResult<bool> compare_record_identity(const CanonicalRecord& a, const CanonicalRecord& b) {
    if (!record_headers_may_match(a.meta, b.meta)) return false;

    std::vector<std::pair<const RecordNode*, const RecordNode*>> stack{{&a.root, &b.root}};
    while (!stack.empty()) {
        const auto [na, nb] = stack.back();
        stack.pop_back();
        const std::string xa = comment_of(*na), xb = comment_of(*nb);
        if (!xa.empty() && !xb.empty() && xa != xb) return false;
        auto sa = sort_children(na->children);
        if (!sa) return std::unexpected(sa.error());
        auto sb = sort_children(nb->children);
        if (!sb) return std::unexpected(sb.error());
        if (sa->size() != sb->size()) return false;
        for (std::size_t i = 0; i < sa->size(); ++i)
            stack.emplace_back(&na->children[(*sa)[i].index], &nb->children[(*sb)[i].index]);
    }
    return true;
}

TsbResult<Uuid> assign_node_ids(CanonicalRecord& rec, bool keep_existing_ids, EntropySource& entropy) {
    std::optional<Uuid> stored;
    if (rec.game_id) stored = uuid_from_text(*rec.game_id);
    const Uuid game_id = stored ? *stored : new_uuid_v7(entropy);
    rec.game_id = uuid_to_text(game_id);

    // Seeding from the game id makes the fallback ids repeatable for the same game id and tree.
    Blake3 seed;
    seed.update(kNodeSeedLabel);
    seed.update(game_id);
    std::uint64_t state = digest_prefix_u64_le(seed.finalize());

    std::unordered_set<std::uint64_t> used;
    std::vector<std::uint16_t> path;
    std::vector<std::pair<RecordNode*, std::size_t>> stack{{&rec.root, 0}};
    while (!stack.empty()) {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        if (depth > 0) {
            auto m = node_move(*node);
            if (!m) return std::unexpected(m.error());
            // Cuts the path back to the parent's moves before adding this one. Going from a node
            // at depth 3 to one at depth 2 keeps one move and appends the second. This relies on
            // the preorder walk.
            path.resize(depth - 1);
            path.push_back(*m);
        }
        // The first node visited keeps a contested id and later ones draw fallbacks until one is
        // free. Siblings with the same move share a path and so meet here, as do repeated ids when
        // existing ones are kept.
        record::NodeId candidate = keep_existing_ids ? node->id : derive_grec_node_id(game_id, path);
        while (used.contains(candidate.packed())) candidate = fallback_node_id(splitmix64_next(state));
        used.insert(candidate.packed());
        node->id = candidate;
        // Reverse pushing visits children in stored order, so the main line claims its ids before
        // the variations.
        for (auto c = node->children.rbegin(); c != node->children.rend(); ++c) stack.emplace_back(&*c, depth + 1);
    }
    return game_id;
}

bool set_header_field_by_id(record::RecordMeta& meta, std::uint32_t field_id, std::string_view text) {
    auto member = grec_text_field(field_id);
    if (!member) return false;
    meta.*member = std::string(text);
    return true;
}

// Call it once per ordinal: a repeat passes both duplicate checks but appends the ordinal to the
// content and main line lists again.
TsbStatus index_v1_record_identity(V1IdentityIndex& index, const std::map<std::uint32_t, V1MetaRow>& rows,
                                   std::uint32_t game_ord) {
    auto it = rows.find(game_ord);
    if (it == rows.end()) return std::unexpected(TsbError::of(TsbErrorKind::NotFound));
    const V1MetaRow& row = it->second;
    // Counts as success, and leaves the purged row's id and hashes free for another row.
    if (row.purged()) return {};
    if (auto [at, fresh] = index.by_game_id.try_emplace(row.game_id, game_ord); !fresh && at->second != game_ord)
        return std::unexpected(TsbError::bad_schema("game_id trùng"));
    if (auto [at, fresh] = index.by_record_hash.try_emplace(row.record_hash, game_ord);
        !fresh && at->second != game_ord)
        return std::unexpected(TsbError::bad_schema("record_hash trùng"));
    index.by_content_hash[row.content_hash].push_back(game_ord);
    index.by_mainline_hash[row.mainline_hash].push_back(game_ord);
    // Lines that are not a readable id are skipped. When two rows claim one alias, the row entered
    // last wins.
    for (const std::string& line : lookup_by_name_key(row.row_extras, kAliasKey))
        if (auto alias = uuid_from_text(line)) index.by_alias_game_id.insert_or_assign(*alias, game_ord);
    return {};
}

}  // namespace velqa::tsb
