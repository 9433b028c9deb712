/*
 * Keeps an NNUE network's first-layer sums, one per colour's perspective, in step with moves made
 * and taken back, and turns them into a score. A push changes the current board and records move,
 * board and buckets in a stack entry; no weights are added until nnue_update needs the top entry.
 * It then goes back to the nearest computed entry and works forward again. A perspective whose
 * bucket or mirror changed is derived from a close ancestor or rebuilt through a refresh cache
 * slot. nnue_reset_state has to succeed before moves are pushed, and each push needs one pop.
 */
#include "model-runtime/accumulator.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "model-runtime/evaluate.hpp"
#include "model-runtime/nnue.hpp"

namespace modelrt {

namespace {

constexpr const char* kUnavailable = "NNUE accumulator unavailable (king missing or invalid board)";
constexpr const char* kOutsideDomain = "piece outside NNUE feature domain";
constexpr std::size_t kRowBatch = 64;

// For broken call contracts, after which board and stack no longer agree. Bad positions and
// missing networks are returned as errors instead.
[[noreturn]] void fatal(const char* what) {
    std::fprintf(stderr, "[nnue] %s\n", what);
    std::abort();
}

// Codes pack colour and kind: code 9 is colour 1, kind 2. Board, counts, general square and
// balance have to change together, because the bucket choice reads the last three. An empty square
// is a no-op, so a push can lift the target square without testing for a capture.
void lift(NnueBoardState& s, std::uint8_t sq) {
    const std::uint8_t code = s.board[sq];
    if (code == kCatEmpty) return;
    const int colour = code / 7;
    const std::uint8_t kind = code % 7;
    s.board[sq] = kCatEmpty;
    s.counts[colour][kind]--;
    // A captured general leaves kNoSquare here, which later marks the pushed node as invalid.
    if (kind == kGeneral && s.general[colour] == sq) s.general[colour] = kNoSquare;
    balance_update(s.balance[colour], colour, kind, sq, -1);
}

// Does not remove a piece already on sq; the caller lifts it first, or counts and balance would
// still include it.
void place(NnueBoardState& s, std::uint8_t sq, std::uint8_t code) {
    if (code == kCatEmpty) return;
    const int colour = code / 7;
    const std::uint8_t kind = code % 7;
    s.board[sq] = code;
    s.counts[colour][kind]++;
    if (kind == kGeneral) s.general[colour] = sq;
    balance_update(s.balance[colour], colour, kind, sq, 1);
}

// Position feature of a piece for one perspective, or kNoFeature outside the domain.
std::uint32_t position_feature(const NnueNetwork& net, std::uint8_t code, std::uint8_t sq, int p, BucketChoice b) {
    // The catalogue turns the raw index into a feature number within one bucket, and the bucket's
    // base moves it to that bucket's block of rows.
    const std::uint16_t pc = net.position_catalogue[position_index(code, sq, p, b.mirror)];
    return pc == kNoFeature ? kNoFeature : b.base + pc;
}

// f must be a real feature: kNoFeature would point outside the weights.
const std::int8_t* position_row(const NnueNetwork& net, std::uint32_t f) {
    return net.position_weights.data() + std::size_t(f) * kHalfDims;
}
const std::int8_t* relation_row(const NnueNetwork& net, std::uint32_t g) {
    return net.relation_weights.data() + std::size_t(g) * kHalfDims;
}

// Rows to add and subtract, with their PSQT entries. A null row stands for a row of
// zeros: only its PSQT entries count.
template <std::size_t N>
struct RowLists {
    const std::int8_t* add[N];
    const std::int8_t* sub[N];
    const std::int32_t* add_psqt[N];
    const std::int32_t* sub_psqt[N];
    // The p counters include every pushed row, the n counters only those with weights. n therefore
    // cannot exceed p, and full() needs to test p alone.
    std::size_t n_add = 0, n_sub = 0, p_add = 0, p_sub = 0;

    bool full(bool plus) const { return (plus ? p_add : p_sub) == N; }
    void push(const std::int8_t* row, const std::int32_t* psqt_row, bool plus) {
        if (plus) {
            add_psqt[p_add++] = psqt_row;
            if (row) add[n_add++] = row;
        } else {
            sub_psqt[p_sub++] = psqt_row;
            if (row) sub[n_sub++] = row;
        }
    }
};

// Row lists applied to an accumulator in place, in batches.
struct RowBatch {
    RowLists<kRowBatch> rows;
    std::size_t pairs = kAllPairs;

    explicit RowBatch(const NnueNetwork& net) : pairs(net.active_pairs) {}
    // Source and destination are the same arrays. Rows still queued are not in the sums yet, so
    // every user of a batch ends with a flush.
    void flush(std::int16_t* acc, std::int32_t* psqt, SimdPath path) {
        RowLists<kRowBatch>& r = rows;
        if (r.n_add + r.n_sub) acc_update(path, acc, acc, r.add, r.n_add, r.sub, r.n_sub, pairs);
        if (r.p_add + r.p_sub) psqt_update(path, psqt, psqt, r.add_psqt, r.p_add, r.sub_psqt, r.p_sub);
        r.n_add = r.n_sub = r.p_add = r.p_sub = 0;
    }
    void push(std::int16_t* acc, std::int32_t* psqt, SimdPath path, const std::int8_t* row,
              const std::int32_t* psqt_row, bool plus) {
        // Flushing when either list is full empties both, so the push below has room.
        if (rows.full(plus)) flush(acc, psqt, path);
        rows.push(row, psqt_row, plus);
    }
};

// Tested for both perspectives, since a push needs a weight row from each.
bool in_domain(const NnueNetwork& net, std::uint8_t code, std::uint8_t sq, const std::array<BucketChoice, 2>& b) {
    return position_feature(net, code, sq, 0, b[0]) != kNoFeature &&
           position_feature(net, code, sq, 1, b[1]) != kNoFeature;
}

}  // namespace

NnueState::NnueState(SimdPath path) : stack(kAccStackSize), cache(kRefreshCacheEntries), simd(path) {
    // Reserved once, so that listing relations during a search need not allocate while the lists
    // stay within this capacity. The swap in refresh_accumulator only exchanges such buffers.
    scratch.reserve(kInstanceCapacity);
    for (RefreshCacheEntry& c : cache) c.instances.reserve(kInstanceCapacity);
    for (AccumulatorEntry& e : stack) e.board.fill(kCatEmpty);
}

std::expected<BucketChoice, std::string> general_bucket(const NnueBoardState& s, int colour) noexcept {
    return general_bucket_of(colour, s.general[colour], s.general[1 - colour], s.counts[colour], s.balance[colour],
                             s.balance[1 - colour]);
}

namespace {

// Squares within two rows and two files of each square.
constexpr std::array<std::array<std::uint64_t, 2>, kSquares> kNear = [] {
    // The 90 squares take two words: square 70 is bit 6 of the second. Square 0 covers rows 0 to 2
    // and files 0 to 2, nine squares with itself.
    std::array<std::array<std::uint64_t, 2>, kSquares> t{};
    for (int s = 0; s < int(kSquares); ++s) {
        const int r0 = s / 9, f0 = s % 9;
        for (int r = std::max(0, r0 - 2); r <= std::min(9, r0 + 2); ++r)
            for (int f = std::max(0, f0 - 2); f <= std::min(8, f0 + 2); ++f)
                t[s][(r * 9 + f) >> 6] |= std::uint64_t(1) << ((r * 9 + f) & 63);
    }
    return t;
}();

}  // namespace

// Adds to the mask without clearing it, so calls for several squares accumulate. Besides the near
// squares it marks the first two pieces met in each straight direction: the second matters because
// a cannon captures over one screen.
void mark_affected_squares(const CatBoard& board, std::uint8_t s, std::array<std::uint64_t, 2>& mask) noexcept {
    auto mark = [&mask](int sq) { mask[sq >> 6] |= std::uint64_t(1) << (sq & 63); };
    const int r0 = s / 9, f0 = s % 9;
    mask[0] |= kNear[s][0];
    mask[1] |= kNear[s][1];
    static constexpr int dirs[4][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
    for (const auto& d : dirs) {
        int seen = 0;
        for (int r = r0 + d[0], f = f0 + d[1]; seen < 2 && r >= 0 && r <= 9 && f >= 0 && f <= 8; r += d[0], f += d[1])
            if (board[r * 9 + f] != kCatEmpty) {
                mark(r * 9 + f);
                ++seen;
            }
    }
}

// Both lists must be sorted ascending, as they are merged in one pass. Old {2, 5, 9} against new
// {5, 7} subtracts 2, leaves 5 alone, adds 7 and subtracts 9. Returns the number of rows queued,
// not the number of instances that differ.
std::size_t apply_relation_diff(const NnueNetwork& net, int colour, bool mirror,
                                std::span<const RelationInstance> old_list, std::span<const RelationInstance> new_list,
                                std::int16_t* acc, std::int32_t* psqt, SimdPath path) noexcept {
    RowBatch batch(net);
    std::size_t updates = 0;
    auto apply = [&](RelationInstance inst, bool plus) {
        const std::uint16_t g = net.relation_catalogue[instance_index(inst, colour, mirror)];
        // An instance without a feature adds nothing and is no error, unlike a piece outside the
        // domain.
        if (g == kNoFeature) return;
        batch.push(acc, psqt, path, net.relation_rows_used ? relation_row(net, g) : nullptr,
                   net.relation_psqt.data() + std::size_t(g) * kPsqtBuckets, plus);
        ++updates;
    };
    std::size_t i = 0, j = 0;
    while (i < old_list.size() || j < new_list.size()) {
        if (j == new_list.size() || (i < old_list.size() && old_list[i] < new_list[j]))
            apply(old_list[i++], false);
        else if (i == old_list.size() || new_list[j] < old_list[i])
            apply(new_list[j++], true);
        else
            ++i, ++j;
    }
    batch.flush(acc, psqt, path);
    return updates;
}

// Brings a cache slot from the board it last held to `board`, then copies the sums into the entry.
// The slot must be the one for this colour, bucket and mirror: its old rows are subtracted with
// the features of the bucket given here, and another bucket would take off rows that were not
// added.
std::expected<void, std::string> refresh_accumulator(const NnueNetwork& net, const CatBoard& board, BucketChoice bucket,
                                                     RefreshCacheEntry& cache, std::vector<RelationInstance>& scratch,
                                                     AccumulatorEntry& entry, int colour, NnueStats& stats,
                                                     SimdPath path) noexcept {
    // Checked before the cache changes, so a failure leaves it consistent.
    for (std::size_t s = 0; s < kSquares; ++s)
        if (board[s] != kCatEmpty && position_feature(net, board[s], std::uint8_t(s), colour, bucket) == kNoFeature)
            return std::unexpected(kOutsideDomain);

    // An unused slot starts as an empty board with the biases alone, so the difference loop below
    // also builds it from nothing.
    if (!cache.valid) {
        for (std::size_t i = 0; i < kHalfDims; ++i) cache.acc[i] = static_cast<std::int16_t>(net.biases[i]);
        cache.psqt.fill(0);
        cache.board.fill(kCatEmpty);
        cache.instances.clear();
        cache.valid = true;
    }
    RowBatch batch(net);
    for (std::size_t s = 0; s < kSquares; ++s) {
        const std::uint8_t was = cache.board[s], now = board[s];
        // Only squares that differ cost work, so a slot last used for a similar position is cheap
        // to update.
        if (was == now) continue;
        if (was != kCatEmpty) {
            // Needs no domain test: this piece passed the check above when it entered the slot
            // under the same bucket.
            const std::uint32_t f = position_feature(net, was, std::uint8_t(s), colour, bucket);
            batch.push(cache.acc.data(), cache.psqt.data(), path, position_row(net, f),
                       net.position_psqt.data() + std::size_t(f) * kPsqtBuckets, false);
            ++stats.position_updates;
        }
        if (now != kCatEmpty) {
            const std::uint32_t f = position_feature(net, now, std::uint8_t(s), colour, bucket);
            batch.push(cache.acc.data(), cache.psqt.data(), path, position_row(net, f),
                       net.position_psqt.data() + std::size_t(f) * kPsqtBuckets, true);
            ++stats.position_updates;
        }
    }
    batch.flush(cache.acc.data(), cache.psqt.data(), path);

    if (net.uses_relations) {
        list_board_instances(board, scratch);
        stats.relation_updates += apply_relation_diff(net, colour, bucket.mirror, cache.instances, scratch,
                                                      cache.acc.data(), cache.psqt.data(), path);
        // The slot keeps the new list for its next difference, and its old buffer becomes the
        // scratch space.
        cache.instances.swap(scratch);
    }
    // Stored along with the sums, as the next call on this slot subtracts exactly what this board
    // and instance list say is in them.
    cache.board = board;

    entry.acc[colour] = cache.acc;
    entry.psqt[colour] = cache.psqt;
    entry.bucket_base[colour] = bucket.base;
    entry.mirror[colour] = bucket.mirror;
    return {};
}

std::expected<void, std::string> nnue_reset_state(NnueState& st, std::shared_ptr<const NnueNetwork> network,
                                                  std::span<const std::uint8_t, kSquares> board,
                                                  int side_to_move) noexcept {
    AccumulatorEntry& root = st.stack[0];
    st.top = 0;
    // Cleared first, so that an early error return leaves a root without usable sums.
    root.valid = root.computed = 0;
    if (!network) return std::unexpected("no NNUE network");
    if (side_to_move != 0 && side_to_move != 1) return std::unexpected("invalid board encoding");
    auto pos = convert_engine_board(board);
    if (!pos) return std::unexpected(pos.error());
    if (st.network != network) {
        // The slots hold sums of the old network's rows; updating them with the new rows would mix
        // the two.
        for (RefreshCacheEntry& c : st.cache) c.valid = false;
        // Updates skip the lanes the new network leaves at 0; entries must not keep the
        // old network's values there.
        for (AccumulatorEntry& e : st.stack)
            for (auto& a : e.acc) a.fill(0);
        st.network = std::move(network);
    }
    const NnueNetwork& net = *st.network;

    NnueBoardState& cur = st.current;
    // Started from zero because the loop below adds each piece to the balance.
    cur = NnueBoardState{};
    cur.board = pos->board;
    cur.counts = pos->counts;
    cur.general = pos->general;
    cur.side_to_move = std::uint8_t(side_to_move);
    for (std::size_t s = 0; s < kSquares; ++s)
        if (cur.board[s] != kCatEmpty)
            balance_update(cur.balance[cur.board[s] / 7], cur.board[s] / 7, cur.board[s] % 7, std::uint8_t(s), 1);

    root.board = cur.board;
    root.base = root.parent = 0;
    root.refresh = {0, 0};
    root.from = root.to = root.moved = root.captured = kNoMove;
    root.removed_count = root.added_count = 0;
    for (int p = 0; p < 2; ++p) {
        auto b = general_bucket(cur, p);
        if (!b) return std::unexpected(b.error());
        // Two mirror slots per bucket and 48 slots per perspective: bucket 3, mirrored, for
        // perspective 1 is 6 + 1 + 48 = 55.
        const std::size_t slot = 2 * (b->base / kPositionPlacements) + b->mirror + 48 * p;
        if (auto r = refresh_accumulator(net, cur.board, *b, st.cache[slot], st.scratch, root, p, st.stats, st.simd);
            !r)
            return r;
    }
    // Set only after both perspectives succeeded; nnue_update relies on a computed root to end its
    // walk.
    root.valid = root.computed = 1;
    return {};
}

std::expected<ResetOutcome, std::string> nnue_reset_root(std::unique_ptr<NnueState>& state,
                                                         const std::shared_ptr<const NnueNetwork>& user,
                                                         const std::shared_ptr<const NnueNetwork>& builtin,
                                                         std::span<const std::uint8_t, kSquares> board,
                                                         int side_to_move) noexcept {
    // The user network has priority. If the reset with it fails, the error is returned and the
    // built-in one is not tried.
    const std::shared_ptr<const NnueNetwork>& net = user ? user : builtin;
    if (!net) {
        state.reset();
        return ResetOutcome::NoNetwork;
    }
    // An existing state is reused, which keeps its refresh cache filled as long as the network
    // stays the same.
    if (!state) state = std::make_unique<NnueState>();
    if (auto r = nnue_reset_state(*state, net, board, side_to_move); !r) return std::unexpected(r.error());
    return ResetOutcome::Ready;
}

// Does only the bookkeeping of a move, since many nodes are left again without an evaluation.
// Legality is not checked here: a general that disappears or a mover outside the feature domain
// gives a node without a valid accumulator.
void nnue_push_move(NnueState& st, std::uint8_t from_engine, std::uint8_t to_engine) noexcept {
    if (st.top + 1 >= kAccStackSize) fatal("accumulator stack overflow");
    if (from_engine >= kSquares || to_engine >= kSquares) fatal("square out of range");
    ++st.stats.moves_pushed;
    const std::uint8_t from = catalogue_square(from_engine), to = catalogue_square(to_engine);
    NnueBoardState& cur = st.current;
    const std::uint8_t moved = cur.board[from];
    if (moved == kCatEmpty) fatal("move from an empty square");
    const std::uint8_t captured = cur.board[to];

    // Saved before the first change, so that nnue_pop_move can restore counts, balance and
    // generals in one copy.
    st.stack[st.top + 1].undo = cur;
    lift(cur, from);
    lift(cur, to);
    place(cur, to, moved);
    cur.side_to_move ^= 1;

    const AccumulatorEntry& prev = st.stack[st.top];
    const std::size_t idx = st.top + 1;
    AccumulatorEntry& e = st.stack[idx];
    e.base = std::uint16_t(idx);
    // The parent is the last entry with sums of its own, not simply the one below. After root 0,
    // move 1 and null move 2, a move at index 3 has parent 1.
    e.parent = prev.base;
    const AccumulatorEntry& parent = st.stack[e.parent];
    // The slot may still hold a sibling's results from an earlier push, so its flags and counts
    // are reset.
    e.computed = 0;
    e.has_deltas = 0;
    e.board = cur.board;
    e.from = from;
    e.to = to;
    e.moved = moved;
    e.captured = captured;
    e.removed_count = e.added_count = 0;
    e.refresh = {0, 0};
    st.top = idx;

    // Validity is inherited: below an invalid node everything stays unavailable until that node is
    // popped. Both generals are needed to choose the buckets.
    bool valid = parent.valid && cur.general[0] != kNoSquare && cur.general[1] != kNoSquare;
    std::array<BucketChoice, 2> bucket{};
    for (int p = 0; valid && p < 2; ++p) {
        auto b = general_bucket(cur, p);
        if (b)
            bucket[p] = *b;
        else
            valid = false;
    }
    // A mover outside the feature domain (only an illegal move can do that) would index
    // past the weights: such a node is simply unavailable.
    if (valid) valid = in_domain(*st.network, moved, to, bucket);
    e.valid = valid;
    // The node is already on the stack at this point, so an invalid one is popped like the others.
    if (!valid) return;

    for (int p = 0; p < 2; ++p) {
        e.bucket_base[p] = bucket[p].base;
        e.mirror[p] = bucket[p].mirror;
        // A new bucket or mirror gives every piece another row for this perspective, so the
        // parent's sums cannot be adjusted by the move alone.
        e.refresh[p] = bucket[p].base != parent.bucket_base[p] || std::uint8_t(bucket[p].mirror) != parent.mirror[p];
    }
}

// A null move changes no piece, so the entry shares the accumulator of `base` and stores no board
// or undo copy. An evaluation here differs through the side to move.
void nnue_push_null(NnueState& st) noexcept {
    if (st.top + 1 >= kAccStackSize) fatal("accumulator stack overflow");
    ++st.stats.nulls_pushed;
    const std::uint16_t base = st.stack[st.top].base;
    AccumulatorEntry& e = st.stack[st.top + 1];
    e.base = base;
    e.parent = base;
    e.valid = st.stack[base].valid;
    e.computed = 0;
    // nnue_pop_move recognises a null move by this mark and flips the side back instead of
    // restoring undo, which was not written.
    e.from = e.to = e.moved = e.captured = kNoMove;
    e.removed_count = e.added_count = 0;
    st.current.side_to_move ^= 1;
    ++st.top;
}

void nnue_pop_move(NnueState& st) noexcept {
    if (st.top == 0) fatal("accumulator stack underflow");
    const AccumulatorEntry& e = st.stack[st.top];
    NnueBoardState& cur = st.current;
    if (e.moved != kNoMove)
        cur = e.undo;
    else
        cur.side_to_move ^= 1;
    --st.top;
}

namespace {

// The relation deltas of a move entry, from its board after the move and the move itself;
// listed only when the entry is computed, as most pushed nodes that are never evaluated
// need none. Too many deltas turn into refreshes of both colours.
void list_relation_deltas(NnueState& st, AccumulatorEntry& e) {
    CatBoard before_board = e.board;
    // Rebuilds the position before the move; for a quiet move, captured is kCatEmpty and the
    // target becomes empty again.
    before_board[e.from] = e.moved;
    before_board[e.to] = e.captured;
    const std::uint8_t from = e.from, to = e.to;
    // Only instances that involve from or to, or whose line, leg or eye crosses them, can
    // differ between the two boards.
    auto through = [from, to](const CatBoard& board, RelationInstance* first) {
        RelationInstance* end = append_instances_through(board, from, to, first);
        // A few dozen at most: sorted by insertion, repeats dropped on the way.
        RelationInstance* last = first;
        for (RelationInstance* it = first; it != end; ++it) {
            const RelationInstance v = *it;
            RelationInstance* hole = last;
            while (hole != first && hole[-1] > v) {
                *hole = hole[-1];
                --hole;
            }
            if (hole != first && hole[-1] == v) {
                std::copy(hole + 1, last + 1, hole);  // v is there already: shift back
                continue;
            }
            *hole = v;
            ++last;
        }
        return std::size_t(last - first);
    };
    const RelationInstance* old_list = st.before.data();
    const RelationInstance* new_list = st.after.data();
    const std::size_t n_old = through(before_board, st.before.data());
    const std::size_t n_new = through(e.board, st.after.data());

    std::size_t i = 0, j = 0, nr = 0, na = 0;
    bool overflow = false;
    // The same merge as in apply_relation_diff, but the result is stored in the entry, where both
    // perspectives and later ancestor routes can use it.
    while (!overflow && (i < n_old || j < n_new)) {
        if (j == n_new || (i < n_old && old_list[i] < new_list[j])) {
            if (nr == kMaxRelationDeltas)
                overflow = true;
            else
                e.removed[nr++] = old_list[i++];
        } else if (i == n_old || new_list[j] < old_list[i]) {
            if (na == kMaxRelationDeltas)
                overflow = true;
            else
                e.added[na++] = new_list[j++];
        } else {
            ++i, ++j;
        }
    }
    if (overflow) {
        // has_deltas and both counts stay 0 from the push, so update_from_ancestor refuses any
        // route through this entry and nnue_update falls back to the cache slots. Its children
        // still work from the finished sums.
        e.refresh = {1, 1};
        return;
    }
    e.removed_count = std::uint8_t(nr);
    e.added_count = std::uint8_t(na);
    e.has_deltas = 1;
}

// The rows of move m's own changes for perspective p in bucket b. False when one of its
// pieces stands outside the bucket's domain: that row is skipped, the others pushed.
template <std::size_t N>
bool push_move_rows(RowLists<N>& rows, const NnueNetwork& net, const AccumulatorEntry& m, int p, BucketChoice b,
                    NnueStats& stats) {
    bool inside = true;
    auto pos = [&](std::uint8_t code, std::uint8_t sq, bool plus) {
        const std::uint32_t f = position_feature(net, code, sq, p, b);
        if (f == kNoFeature) {
            inside = false;
            return;
        }
        rows.push(position_row(net, f), net.position_psqt.data() + std::size_t(f) * kPsqtBuckets, plus);
        ++stats.position_updates;
    };
    auto rel = [&](RelationInstance inst, bool plus) {
        const std::uint16_t g = net.relation_catalogue[instance_index(inst, p, b.mirror)];
        if (g == kNoFeature) return;
        rows.push(net.relation_rows_used ? relation_row(net, g) : nullptr,
                  net.relation_psqt.data() + std::size_t(g) * kPsqtBuckets, plus);
        ++stats.relation_updates;
    };
    // A move takes its piece off `from` and puts it on `to`; a victim comes off `to`. That makes
    // at most one added and two subtracted position rows.
    pos(m.moved, m.from, false);
    pos(m.moved, m.to, true);
    if (m.captured != kCatEmpty) pos(m.captured, m.to, false);
    for (std::size_t j = 0; j < m.removed_count; ++j) rel(m.removed[j], false);
    for (std::size_t j = 0; j < m.added_count; ++j) rel(m.added[j], true);
    return inside;
}

// Perspective p of entry e from the nearest ancestor at most kBucketRouteMoves moves up
// whose accumulator has e's bucket and mirror for p, through the moves' own deltas: a
// bucket or mirror that changes back within a few moves needs no refresh. False when
// there is none or a move on the way has no deltas. Rows outside the domain of e's
// orientation are skipped on both their add and their subtraction, so the sum is exact.
bool update_from_ancestor(NnueState& st, const NnueNetwork& net, AccumulatorEntry& e, int p, BucketChoice b) {
    const AccumulatorEntry* moves[kBucketRouteMoves];
    std::size_t k = 0;
    const AccumulatorEntry* x = &e;
    const AccumulatorEntry* ancestor = nullptr;
    while (ancestor == nullptr) {
        // The root has no move and ends the walk. An entry whose deltas overflowed ends it as
        // well, because its relation changes are unknown.
        if (!x->has_deltas || x->moved == kNoMove || k == kBucketRouteMoves) return false;
        moves[k++] = x;
        const AccumulatorEntry& a = st.stack[x->parent];
        if (!a.valid || !a.computed) return false;
        // For a perspective marked for refresh the direct parent cannot match unless deltas
        // overflowed, so the walk usually goes at least two moves up.
        if (a.bucket_base[p] == b.base && (a.mirror[p] != 0) == b.mirror)
            ancestor = &a;
        else
            x = &a;
    }
    // Sized for the worst case: two position rows and a full set of relation deltas per move in
    // each direction, so no flush is needed.
    RowLists<kBucketRouteMoves * (2 + kMaxRelationDeltas)> rows;
    for (std::size_t i = 0; i < k; ++i) (void)push_move_rows(rows, net, *moves[i], p, b, st.stats);
    // Reads the ancestor and writes e, so the ancestor's sums stay usable for its other
    // descendants.
    acc_update(st.simd, e.acc[p].data(), ancestor->acc[p].data(), rows.add, rows.n_add, rows.sub, rows.n_sub,
               net.active_pairs);
    psqt_update(st.simd, e.psqt[p].data(), ancestor->psqt[p].data(), rows.add_psqt, rows.p_add, rows.sub_psqt,
                rows.p_sub);
    ++st.stats.ancestor_routes;
    return true;
}

}  // namespace

// Returns the entry that holds the sums for the top of the stack, computing it and any missing
// ancestors first. The pointer refers to the stack itself, and a later push to the same depth
// reuses that slot.
std::expected<const AccumulatorEntry*, std::string> nnue_update(NnueState& st) noexcept {
    const std::uint16_t base = st.stack[st.top].base;
    if (!st.stack[base].valid) return std::unexpected(kUnavailable);
    // Covers repeated evaluations, and a null move over a position already evaluated.
    if (st.stack[base].computed) return &st.stack[base];

    std::uint16_t chain[kAccStackSize];
    std::size_t n = 0;
    for (std::uint16_t idx = base; !st.stack[idx].computed;) {
        chain[n++] = idx;
        const std::uint16_t parent = st.stack[idx].parent;
        // Strictly falling indices guarantee that the walk ends and that `chain` cannot overflow.
        if (parent >= idx) fatal("accumulator chain must descend");
        idx = parent;
    }
    const NnueNetwork& net = *st.network;
    // Oldest first, since each entry is built from its parent's finished sums.
    while (n > 0) {
        AccumulatorEntry& e = st.stack[chain[--n]];
        const AccumulatorEntry& par = st.stack[e.parent];
        // Listed even when both perspectives change bucket: the route from an ancestor, of
        // this entry or of its children, needs them.
        if (net.uses_relations)
            list_relation_deltas(st, e);
        else
            e.has_deltas = 1;
        for (int p = 0; p < 2; ++p) {
            const BucketChoice b{e.bucket_base[p], e.mirror[p] != 0};
            // The ancestor route is tried before the cache because it needs only the rows of a few
            // moves.
            if (e.refresh[p] && update_from_ancestor(st, net, e, p, b)) continue;
            if (e.refresh[p]) {
                ++st.stats.refreshes;
                const std::size_t slot = 2 * (b.base / kPositionPlacements) + b.mirror + 48 * p;
                if (auto r = refresh_accumulator(net, e.board, b, st.cache[slot], st.scratch, e, p, st.stats, st.simd);
                    !r)
                    return std::unexpected(r.error());
                continue;
            }
            RowLists<2 + kMaxRelationDeltas> rows;
            // Here bucket and mirror equal the parent's, so a row without a feature cannot be
            // skipped on both sides and is an error.
            if (!push_move_rows(rows, net, e, p, b, st.stats)) return std::unexpected(kOutsideDomain);
            acc_update(st.simd, e.acc[p].data(), par.acc[p].data(), rows.add, rows.n_add, rows.sub, rows.n_sub,
                       net.active_pairs);
            psqt_update(st.simd, e.psqt[p].data(), par.psqt[p].data(), rows.add_psqt, rows.p_add, rows.sub_psqt,
                        rows.p_sub);
        }
        // Set after both perspectives; an error return above leaves the entry uncomputed, so
        // half-built sums are not taken for finished ones.
        e.computed = 1;
    }
    return &st.stack[base];
}

std::expected<std::int32_t, std::string> nnue_evaluate(NnueState& st) noexcept {
    ++st.stats.evaluations;
    auto e = nnue_update(st);
    if (!e) return std::unexpected(e.error());
    // The side comes from the current board, not from the entry, because a null move shares its
    // entry with the position before it. The side to move's sums go first into forward_pass.
    const int us = st.current.side_to_move, them = 1 - us;
    const auto& cu = st.current.counts[us];
    const auto& ct = st.current.counts[them];
    // The output layers depend on material: each side's rooks, and its cannons and horses counted
    // together.
    const int stack = choose_layer_stack(cu[kRook], ct[kRook], cu[kCannon] + cu[kHorse], ct[kCannon] + ct[kHorse]);
    const AccumulatorEntry& a = **e;
    return forward_pass(*st.network, a.acc[us].data(), a.acc[them].data(), a.psqt[us].data(), a.psqt[them].data(),
                        stack, FcMode::Packed, st.simd);
}

std::expected<std::int32_t, std::string> nnue_static_evaluation(const NnueNetwork* network, NnueState* state,
                                                                std::span<const std::uint8_t, kSquares> board,
                                                                int side_to_move) noexcept {
    if (network == nullptr) return material_evaluation(board, side_to_move);
    // With a state, `board` and `side_to_move` are not read, so the state must already stand at
    // that position. Without one the whole board is evaluated from scratch.
    auto v = state != nullptr ? nnue_evaluate(*state) : evaluate_board_full(*network, board, side_to_move);
    if (!v) return v;
    // Limits network scores only; the material score above is returned as it is.
    return std::clamp(*v, -kNnueScoreLimit, kNnueScoreLimit);
}

}  // namespace modelrt
