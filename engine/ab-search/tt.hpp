// Transposition table shared by every search thread: 32-byte buckets of
// three packed 64-bit entries and three 16-bit static evaluations.
//
// Threads read and write without locks. Each entry is one relaxed atomic
// 64-bit load or store, so a reader sees a whole old or new word; the
// evaluation beside it is a separate relaxed atomic and may belong to another
// write. Readers guard against foreign data by the key16 check and by
// validating the table move against their board. Relaxed atomics instead of
// plain racy accesses: in C++ a data race is undefined behaviour.
//
// Entry word: key16 (bits 0-15), depth + 8 (16-23, 0 = empty), generation
// (24-28), bound (29-30), pv (31), move (32-47), score i16 (48-63).
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "ab-search/board.hpp"
#include "velqa-base/zero_pages.hpp"

namespace absearch {

enum TtBound : uint8_t { BoundNone = 0, BoundExact = 1, BoundLower = 2, BoundUpper = 3 };

struct alignas(32) TtBucket {
    std::atomic<uint64_t> entries[3];
    std::atomic<int16_t> evals[3];
};
static_assert(sizeof(TtBucket) == 32);

struct TranspositionTable {
    // Fresh zero pages: a short search in a large table holds only the pages it wrote. Small
    // pages, not huge: one store anywhere in 2 MB would make all of it resident.
    velqa::base::ZeroPageArray<TtBucket> buckets;
    uint64_t mask = 0;
    // Changed only by the thread that starts a search.
    std::atomic<uint8_t> generation{0};

    TranspositionTable() = default;
    TranspositionTable(const TranspositionTable&) = delete;
    TranspositionTable& operator=(const TranspositionTable&) = delete;
    uint64_t bucket_count() const { return mask + 1; }
};

struct TtProbe {
    bool hit = false;
    Move move = 0;
    int32_t score = 0;  // as stored (not yet converted by the ply)
    int32_t depth = 0;
    uint8_t bound = BoundNone;
    bool pv = false;
    int32_t eval = 0;
};

// Bucket count: the largest power of two not above hash_mb * 32768 (0 MB
// gives 32768). Fails only when the memory cannot be had.
std::expected<std::shared_ptr<TranspositionTable>, std::string> new_transposition_table(uint64_t hash_mb);

// The board key, mixed with the move-counter stage from 14 plies on.
uint64_t tt_key(const EngineBoard& board);

TtProbe tt_probe(const TranspositionTable& table, uint64_t key);
void tt_store(TranspositionTable& table, uint64_t key, Move move, int32_t score, int32_t eval, int32_t depth,
              uint8_t bound, bool pv);
// Once at the start of every search.
void tt_new_search(TranspositionTable& table);
// Zeroes every bucket (by giving its pages back) and the generation.
void tt_clear(TranspositionTable& table);

}  // namespace absearch
