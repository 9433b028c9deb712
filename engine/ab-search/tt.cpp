/*
 * Packs search results into a shared hash table and finds them again by position key. The key's
 * bits from 16 up choose a bucket and its low 16 bits are the tag checked inside it, so probe and
 * store must split the key the same way. A store reuses the slot of its own position, then an
 * empty one, then the least valuable by depth and age; tt_new_search advances the generation from
 * which age is counted.
 */
#include "ab-search/tt.hpp"

#include <algorithm>
#include <new>

namespace absearch {

namespace {

constexpr unsigned depth8_of(uint64_t e) { return static_cast<unsigned>((e >> 16) & 0xFF); }
constexpr unsigned key16_of(uint64_t e) { return static_cast<unsigned>(e & 0xFFFF); }
constexpr unsigned byte_of(uint64_t e) { return static_cast<unsigned>((e >> 24) & 0xFF); }
constexpr int32_t score_of(uint64_t e) { return static_cast<int16_t>(static_cast<uint16_t>(e >> 48)); }

int32_t clamp_score(int32_t v) { return std::clamp(v, -32000, 32000); }

}  // namespace

std::expected<std::shared_ptr<TranspositionTable>, std::string> new_transposition_table(uint64_t hash_mb) {
    uint64_t count = 32768;
    if (hash_mb > 0) {
        const uint64_t limit = hash_mb * 32768;
        // 100 MB gives a limit of 3276800 and a count of 2097152. The power of two lets count - 1
        // serve as the index mask.
        count = 1;
        while (count * 2 <= limit) count *= 2;
    }
    auto table = std::make_shared<TranspositionTable>();
    try {
        table->buckets = decltype(table->buckets)(count);
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string("hash table allocation failed"));
    }
    table->mask = count - 1;
    return table;
}

uint64_t tt_key(const EngineBoard& board) {
    uint64_t key = board.key;
    if (board.halfmove_clock >= 14) {
        // Clocks 14 to 21 give 1 and 22 to 29 give 2, so the same position gets a different key in
        // each stage of eight plies.
        const uint64_t n = ((board.halfmove_clock - 14) >> 3) + 1;
        uint64_t x = (n ^ 0xd6e8febb3dfa0772ULL) * 0xbf58476d1ce4e5b9ULL;
        x = x ^ (x >> 27);
        x = x * 0x94d049bb133111ebULL;
        key = key ^ (x >> 31) ^ x;
    }
    return key;
}

TtProbe tt_probe(const TranspositionTable& table, uint64_t key) {
    const TtBucket& bucket = table.buckets[(key >> 16) & table.mask];
    const unsigned key16 = static_cast<unsigned>(key & 0xFFFF);
    for (int i = 0; i < 3; ++i) {
        const uint64_t e = bucket.entries[i].load(std::memory_order_relaxed);
        // Depth byte 0 marks an empty slot, so a key with tag 0 does not match zeroed memory.
        if (depth8_of(e) == 0 || key16_of(e) != key16) continue;
        TtProbe p;
        p.hit = true;
        p.move = static_cast<Move>(e >> 32);
        p.score = score_of(e);
        p.depth = static_cast<int32_t>(depth8_of(e)) - 8;
        p.bound = static_cast<uint8_t>((byte_of(e) >> 5) & 3);
        p.pv = (byte_of(e) & 0x80) != 0;
        p.eval = bucket.evals[i].load(std::memory_order_relaxed);
        return p;
    }
    return {};
}

void tt_store(TranspositionTable& table, uint64_t key, Move move, int32_t score, int32_t eval, int32_t depth,
              uint8_t bound, bool pv) {
    TtBucket& bucket = table.buckets[(key >> 16) & table.mask];
    const unsigned key16 = static_cast<unsigned>(key & 0xFFFF);
    const unsigned generation = table.generation.load(std::memory_order_relaxed);
    uint64_t e[3];
    for (int i = 0; i < 3; ++i) e[i] = bucket.entries[i].load(std::memory_order_relaxed);

    int slot = -1;
    for (int i = 0; i < 3 && slot < 0; ++i)
        if (depth8_of(e[i]) != 0 && key16_of(e[i]) == key16) slot = i;
    const bool same_position = slot >= 0;
    for (int i = 0; i < 3 && slot < 0; ++i)
        if (depth8_of(e[i]) == 0) slot = i;
    if (slot < 0) {
        // Each search of age costs 8 in depth: an entry with depth byte 20 from two searches ago
        // is worth 4 and goes before a fresh one with 5. The & 31 keeps the age right when the
        // generation wraps from 31 to 0.
        auto worth = [&](uint64_t x) {
            return static_cast<int>(depth8_of(x)) - 8 * static_cast<int>((generation - (byte_of(x) & 0x1F)) & 31);
        };
        slot = worth(e[1]) < worth(e[0]) ? 1 : 0;
        if (worth(e[2]) < worth(e[slot])) slot = 2;
    }

    const uint64_t old = e[slot];
    // At least 1, since 0 would mark the slot as empty.
    const unsigned d8 = static_cast<unsigned>(std::clamp(depth + 8, 1, 255));
    uint64_t word;
    // Within one search a much shallower bound must not push out a deeper entry of the same
    // position: against depth byte 20 a store needs 17, or 15 with pv.
    if (bound == BoundExact || !same_position ||
        static_cast<int>(d8) + (pv ? 2 : 0) > static_cast<int>(depth8_of(old)) - 4 ||
        (byte_of(old) & 0x1F) != generation) {
        const uint64_t byte = generation | (static_cast<uint64_t>(bound & 3) << 5) | (pv ? 0x80u : 0u);
        word = key16 | (uint64_t{d8} << 16) | (byte << 24) |
               (uint64_t{static_cast<uint16_t>(static_cast<int16_t>(clamp_score(score)))} << 48);
        bucket.evals[slot].store(static_cast<int16_t>(clamp_score(eval)), std::memory_order_relaxed);
    } else {
        word = old & ~(uint64_t{0xFFFF} << 32);
        const unsigned old_bound = (byte_of(old) >> 5) & 3;
        const int32_t old_score = score_of(old);
        // Each refused store takes one ply off a deep decisive bound, down to depth byte 12, so
        // such an entry gets easier to replace.
        if (old_bound != BoundExact && depth8_of(old) >= 13 && (old_score >= 29000 || old_score <= -29000))
            word = (word & ~(uint64_t{0xFF} << 16)) | (uint64_t{depth8_of(old) - 1} << 16);
    }
    // A store without a move keeps the known one, but only for the same position; the old move of
    // another position has no meaning here.
    const uint64_t kept_move = (move == 0 && same_position) ? (old >> 32) & 0xFFFF : move;
    word = (word & ~(uint64_t{0xFFFF} << 32)) | (kept_move << 32);
    bucket.entries[slot].store(word, std::memory_order_relaxed);
}

void tt_new_search(TranspositionTable& table) {
    table.generation.store(static_cast<uint8_t>((table.generation.load(std::memory_order_relaxed) + 1) & 31),
                           std::memory_order_relaxed);
}

void tt_clear(TranspositionTable& table) {
    table.buckets.clear();
    table.generation.store(0, std::memory_order_relaxed);
}

}  // namespace absearch
