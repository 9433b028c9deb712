/*
 * Opens private book containers and answers position lookups from them. Opening checks the feature
 * and frame kinds, decodes the directory and confirms that each block it names exists. A lookup
 * turns the FEN into a 64-bit key, picks the one block whose key range can hold it, takes the
 * payload from the cache or storage, and scans it for the record. Decoders report malformed data
 * as errors; the lookup treats such an error as a miss in that book and goes on to the next. Only
 * the cache, under its own mutex, changes during lookups.
 */
#include "velqa-tsb/book.hpp"

#include "velqa-tsb/book_format.hpp"
#include "velqa-tsb/codec.hpp"
#include "velqa-tsb/frame.hpp"
#include "velqa-tsb/grec.hpp"
#include "velqa-tsb/position_key.hpp"

#include "velqa-core/fen.hpp"
#include "velqa-core/notation.hpp"

#include <algorithm>
#include <limits>

namespace velqa::tsb {
namespace {

namespace bf = book_format;

// Unwraps a result into a new variable or returns its error from the enclosing function. It
// expands to several statements, so it needs a braced block and a name not yet used in that scope.
#define TRY_ASSIGN(var, expr)                              \
    auto var##_r = (expr);                                 \
    if (!var##_r) return std::unexpected(var##_r.error()); \
    auto var = *std::move(var##_r)

TsbError bad(const char* m) { return TsbError::bad_schema(m); }

bool is_kind(const SegEntry& e, FrameKind k) { return e.kind == static_cast<std::uint8_t>(k); }

// The frame's payload without touching the container's state, so lookups on one handle may
// read from several threads (storage reads are themselves thread safe).
TsbResult<Bytes> read_block_payload(const TsbContainer& c, const SegEntry& e) {
    // The length comes from the segment entry and sizes the buffer below, so it is bounded before
    // anything is allocated.
    if (e.frame_len < frame_format::kMinFrameLen || e.frame_len > frame_format::kMaxFrameLen)
        return std::unexpected(bad("frame_len ngoài giới hạn"));
    Bytes raw(static_cast<std::size_t>(e.frame_len));
    if (auto r = c.storage->read_at(e.offset, raw); !r) return std::unexpected(r.error());
    TRY_ASSIGN(frame, decode_frame(c, e, raw, true));
    return std::move(frame.payload);
}

// Flips the file and keeps the rank on a board nine files wide: square 10 (rank 1, file 1) becomes
// 9 + 7 = 16. Applying it twice gives the square back.
std::uint8_t mirror_square(std::uint8_t s) { return static_cast<std::uint8_t>(s / 9 * 9 + (8 - s % 9)); }

}  // namespace

TsbResult<BookDirectory> decode_book_dir(ByteView payload) {
    ByteReader r(payload);
    TRY_ASSIGN(version, r.read_varint_u64());
    if (version != bf::kDirVersion) return std::unexpected(bad("book: BOOK_DIR version lạ"));
    BookDirectory dir;
    TRY_ASSIGN(pairs, r.read_count(bf::kMetaPairMinBytes));
    for (std::uint64_t i = 0; i < pairs; ++i) {
        TRY_ASSIGN(key, r.read_string());
        TRY_ASSIGN(value, r.read_string());
        dir.metadata.emplace_back(std::move(key), std::move(value));
    }
    TRY_ASSIGN(entries, r.read_count(bf::kDirEntryMinBytes));
    dir.entries.reserve(static_cast<std::size_t>(entries));
    for (std::uint64_t i = 0; i < entries; ++i) {
        BookDirEntry e;
        TRY_ASSIGN(first, r.read_u64_le());
        TRY_ASSIGN(block, r.read_varint_u64());
        TRY_ASSIGN(third, r.read_varint_u64());
        e = BookDirEntry{first, block, third};
        // The binary search in book_lookup_moves depends on this order; an equal first key is
        // refused too.
        if (!dir.entries.empty() && e.first_key <= dir.entries.back().first_key)
            return std::unexpected(bad("book: thư mục khối không tăng dần"));
        dir.entries.push_back(e);
    }
    if (auto end = r.expect_end(); !end) return std::unexpected(end.error());
    return dir;
}

// Keys are stored as differences from the previous one, starting at 0: deltas 5 and 3 mean keys 5
// and 8. A record carries no byte length, so each one before the wanted key has to be decoded in
// full just to reach the next.
TsbResult<std::optional<BookRecord>> find_book_record(ByteView block, std::uint64_t key) {
    ByteReader r(block);
    TRY_ASSIGN(n, r.read_count(bf::kRecordMinBytes));
    std::uint64_t at = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        TRY_ASSIGN(delta, r.read_varint_u64());
        // Checked before adding, since an unsigned wrap would make the key jump backwards and
        // break the early stop on a greater key.
        if (delta > std::numeric_limits<std::uint64_t>::max() - at) return std::unexpected(bad("book: pos_key tràn"));
        at += delta;
        TRY_ASSIGN(m, r.read_count(bf::kMoveMinBytes));
        if (m == 0) return std::unexpected(bad("book: thế không có nước"));
        TRY_ASSIGN(best, r.read_zigzag_i64());
        if (best < -bf::kMaxScore || best > bf::kMaxScore) return std::unexpected(bad("book: điểm ngoài khoảng"));
        BookRecord rec{at, {}};
        rec.moves.reserve(static_cast<std::size_t>(m));
        TRY_ASSIGN(first, r.read_u16_le());
        rec.moves.emplace_back(first, static_cast<std::int32_t>(best));
        for (std::uint64_t j = 1; j < m; ++j) {
            TRY_ASSIGN(move, r.read_u16_le());
            TRY_ASSIGN(drop, r.read_varint_u64());
            if (drop > bf::kMaxDrop) return std::unexpected(bad("book: độ chênh điểm ngoài khoảng"));
            // Each drop counts from the best score, not from the move before: best 50 with drops
            // 10 and 30 gives 40 and 20. With both limits checked, the lowest result is -96000,
            // which fits 32 bits.
            rec.moves.emplace_back(move, static_cast<std::int32_t>(best - static_cast<std::int64_t>(drop)));
        }
        if (at == key) return std::optional<BookRecord>(std::move(rec));
        if (at > key) return std::optional<BookRecord>();
    }
    return std::optional<BookRecord>();
}

std::shared_ptr<const Bytes> BookBlockCache::find(std::uint64_t block) {
    std::lock_guard lock(mu_);
    // Advances on misses as well as hits, so a larger stamp means a later use.
    ++counter_;
    const auto it = blocks_.find(block);
    if (it == blocks_.end()) return nullptr;
    it->second.stamp = counter_;
    return it->second.bytes;
}

void BookBlockCache::insert(std::uint64_t block, std::shared_ptr<const Bytes> bytes) {
    std::lock_guard lock(mu_);
    // Replacing a block already present evicts nothing. That happens when two threads miss the
    // same block and both insert it.
    if (!blocks_.contains(block) && blocks_.size() >= bf::kCachedBlocks) {
        const auto oldest = std::min_element(blocks_.begin(), blocks_.end(), [](const auto& a, const auto& b) {
            return a.second.stamp < b.second.stamp;
        });
        blocks_.erase(oldest);
    }
    // Reuses the stamp of the latest find, usually the miss that led to this insert, so a new
    // block ranks among the most recent.
    blocks_.insert_or_assign(block, Entry{counter_, std::move(bytes)});
}

bool BookBlockCache::contains(std::uint64_t block) const {
    std::lock_guard lock(mu_);
    return blocks_.contains(block);
}

std::size_t BookBlockCache::size() const {
    std::lock_guard lock(mu_);
    return blocks_.size();
}

TsbResult<BookHandle> open_book_container(std::unique_ptr<ContainerStorage> storage, const OpenCredentials& creds,
                                          std::unique_ptr<EntropySource> entropy) {
    TRY_ASSIGN(container, open_container(std::move(storage), creds, OpenMode::Read, std::move(entropy)));
    BookHandle book;
    book.container = std::move(container);
    // This reference and the dir pointer below point into book.container, which must therefore
    // stay in place until the directory has been read.
    const CommitManifest& m = book.container.manifest;
    if (std::find(m.features.begin(), m.features.end(), bf::kFeature) == m.features.end())
        return std::unexpected(bad("không phải book .tbk (thiếu tính năng book1)"));
    const SegEntry* dir = nullptr;
    for (const auto& e : m.segments) {
        if (is_kind(e, FrameKind::BookDir)) {
            if (dir != nullptr) return std::unexpected(bad("book: nhiều hơn một BOOK_DIR"));
            dir = &e;
        } else if (is_kind(e, FrameKind::BookBlock)) {
            book.blocks.emplace(e.seg_id, e);
        } else {
            return std::unexpected(bad("book: frame lạ trong file book"));
        }
    }
    if (dir == nullptr) return std::unexpected(bad("book: thiếu BOOK_DIR"));
    TRY_ASSIGN(dir_bytes, read_block_payload(book.container, *dir));
    TRY_ASSIGN(directory, decode_book_dir(dir_bytes));
    // Done once here so that a dangling block id fails the open rather than quietly losing
    // positions at lookup.
    for (const auto& e : directory.entries)
        if (!book.blocks.contains(e.block)) return std::unexpected(bad("book: thư mục trỏ tới khối không có"));
    book.directory = std::move(directory);
    return book;
}

std::optional<std::vector<PrivateBookMove>> book_lookup_moves(std::span<const BookHandle* const> books,
                                                              std::string_view fen) {
    if (books.empty()) return std::nullopt;
    // The FEN is parsed twice because the key needs one board form and the move check another;
    // both must succeed.
    auto board = parse_fen_to_board(fen);
    auto position = core::parse_fen_position(fen);
    if (!board || !position) return std::nullopt;
    const PositionKey pk = tsb_position_key(board->board, true);
    const std::uint64_t key = load_u64_le(pk.digest.data());
    // When set, the stored moves belong to the left-right flipped board and are flipped back
    // below.
    const bool mirrored = pk.mirrored != 0;

    for (const BookHandle* book : books) {
        if (book == nullptr) continue;
        const auto& entries = book->directory.entries;
        // Finds the first block that starts beyond the key; the one before it is the only
        // candidate. With first keys 10, 50 and 90, key 60 selects the block at 50, while key 5
        // precedes them all and skips the book.
        auto it = std::upper_bound(entries.begin(), entries.end(), key,
                                   [](std::uint64_t k, const BookDirEntry& e) { return k < e.first_key; });
        if (it == entries.begin()) continue;
        const std::uint64_t block_id = std::prev(it)->block;

        std::shared_ptr<const Bytes> block = book->cache->find(block_id);
        if (!block) {
            const auto seg = book->blocks.find(block_id);
            if (seg == book->blocks.end()) continue;
            // Runs without the cache lock, so a slow read does not hold up other lookups; the
            // price is that two threads may read the same block.
            auto payload = read_block_payload(book->container, seg->second);
            if (!payload) continue;
            block = std::make_shared<const Bytes>(std::move(*payload));
            book->cache->insert(block_id, block);
        }

        auto found = find_book_record(*block, key);
        if (!found || !*found) continue;
        std::vector<PrivateBookMove> moves;
        for (const auto& [stored, score] : (*found)->moves) {
            std::uint8_t from = stored & 0x7F, to = (stored >> 7) & 0x7F;
            // Seven bits reach 127 but the board ends at square 89, so larger values are dropped
            // before mirroring. For example, 19987 unpacks to from 19, to 28, flags 1; mirrored,
            // the squares become 25 and 34.
            if (from >= 90 || to >= 90) continue;
            if (mirrored) from = mirror_square(from), to = mirror_square(to);
            const std::string uci = packed_move_to_uci(static_cast<std::uint16_t>(from | (to << 7)));
            // The key is only 64 bits of the digest, so another position's record could match;
            // moves that do not fit this position are left out.
            if (!core::parse_uci_move(position->pieces, position->side_to_move, uci)) continue;
            moves.push_back({uci, score, static_cast<std::uint8_t>(stored >> bf::kFlagShift)});
        }
        // A record whose moves were all dropped counts as a miss, and the next book gets its turn.
        // Moves from different books are never merged.
        if (!moves.empty()) return moves;
    }
    return std::nullopt;
}

#undef TRY_ASSIGN

}  // namespace velqa::tsb
