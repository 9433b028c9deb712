/*
 * Builds small opening books in memory, opens them with the library's reader and checks decoding,
 * refusal, lookup and block caching. Record lists become block payloads, the ids of those frames
 * go into a directory, and the committed bytes reach `open_book_container` through a storage
 * object. Lookup tests pass an ordered list of handles to `book_lookup_moves`, where the first
 * book with a usable answer wins. Positions are found by a 64-bit key shared by a position and its
 * mirror image, so fixtures derive keys from FEN text and expected moves may need mirroring. The
 * cache tests use one position per block, so that block reads and evictions can be counted.
 */
#include "velqa-tsb/book.hpp"

#include "velqa-tsb/position_key.hpp"

#include "velqa-core/fen.hpp"
#include "velqa-core/rules.hpp"

#include "grec_test_writer.hpp"
#include "v1_test_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

namespace velqa::tsb {
namespace {

using testing::book_block_payload;
using testing::book_dir_payload;
using testing::BookRecordIn;
using testing::from_hex;
using testing::mv;
using testing::TopLevelFile;

constexpr std::string_view kBookStart = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";

// The key is the first eight digest bytes read little-endian. The flag tells whether the position
// was keyed through its mirror image, in which case stored moves come back with their files
// swapped.
std::pair<std::uint64_t, bool> book_key(std::string_view fen) {
    auto board = parse_fen_to_board(fen);
    EXPECT_TRUE(board);
    const PositionKey k = tsb_position_key(board->board, true);
    return {load_u64_le(k.digest.data()), k.mirrored != 0};
}

// A book whose blocks hold the given records; block i starts at its first record's key.
struct BookSpec {
    // Each inner list needs at least one record, because `book_file` takes the block's first key
    // from `front()`. Records go in ascending key order, since a block stores each key as the
    // difference from the one before; a repeated key is a difference of 0.
    std::vector<std::vector<BookRecordIn>> blocks;
    std::vector<std::pair<std::string, std::string>> meta = {{"positions", "1"}};
};

// Block frames go in first because the directory refers to them by the ids that `add` returns.
// Frames keep the order of the spec; only the directory is ordered by key.
Bytes book_file(const BookSpec& spec) {
    TopLevelFile f(3);
    f.manifest.features = {"book1"};
    std::vector<BookDirEntry> dir;
    for (const auto& records : spec.blocks) {
        const std::uint64_t seg = f.add(FrameKind::BookBlock, book_block_payload(records));
        dir.push_back({records.front().key, seg, 0});
    }
    // The reader refuses a directory whose first keys do not strictly increase, and callers may
    // list blocks in any key order. Two blocks with the same first key would still be refused
    // after sorting.
    std::sort(dir.begin(), dir.end(), [](const auto& a, const auto& b) { return a.first_key < b.first_key; });
    f.add(FrameKind::BookDir, book_dir_payload(dir, spec.meta));
    f.commit();
    return f.bytes();
}

// A failed open is recorded as a test failure, but the test runs on with a default handle, so
// later expectations may fail as a consequence.
BookHandle open_book(const Bytes& file) {
    auto b = open_book_container(std::make_unique<MemoryStorage>(file), {});
    if (!b) {
        ADD_FAILURE() << to_text(b.error());
        return {};
    }
    return std::move(*b);
}

// The order of the handles is their priority. An empty optional means that no book gave a legal
// move or that the FEN was not accepted.
std::optional<std::vector<PrivateBookMove>> lookup(std::initializer_list<const BookHandle*> books,
                                                   std::string_view fen) {
    const std::vector<const BookHandle*> list(books);
    return book_lookup_moves(list, fen);
}

std::vector<PrivateBookMove> moves(std::initializer_list<std::pair<const char*, std::int32_t>> list) {
    std::vector<PrivateBookMove> out;
    for (const auto& [uci, score] : list) out.push_back({uci, score, 0});
    return out;
}

// Positions after Red's first moves, Black to move, one of each mirrored pair (their keys are equal).
std::vector<std::string> first_move_positions() {
    const auto start = core::initial_position_pieces();
    std::vector<std::string> out;
    std::set<std::uint64_t> keys;
    // Of the 44 opening moves, e3e4 and e0e1 leave a symmetric position and the other 42 form
    // mirrored pairs, so 2 + 21 = 23 positions remain. The first move generated of each pair is
    // the one kept.
    for (const core::Move& m : core::legal_moves(start, core::Side::Red)) {
        std::string fen = core::write_fen(core::with_move_applied(start, m), core::Side::Black);
        if (keys.insert(book_key(fen).first).second) out.push_back(std::move(fen));
    }
    return out;
}

// Comparing the writer with bytes written by hand, then decoding those same bytes, keeps the test
// writer and the reader from agreeing on a shared mistake. The first move has the record's best
// score and later ones store a drop from it: 100 - 30 = 70 for h0g2.
TEST(BookLayout, WriterMatchesTheHandWrittenPayloads) {
    const Bytes dir = from_hex("01 01 09 706f736974696f6e73 01 32 01 0500000000000000 02 00");
    EXPECT_EQ(book_dir_payload({{5, 2, 0}}, {{"positions", "2"}}), dir);
    auto got = decode_book_dir(dir);
    ASSERT_TRUE(got) << to_text(got.error());
    EXPECT_EQ(got->metadata, (std::vector<std::pair<std::string, std::string>>{{"positions", "2"}}));
    EXPECT_EQ(got->entries, (std::vector<BookDirEntry>{{5, 2, 0}}));

    // key 7, two moves, best 100 (zigzag c8 01), b0c2, then h0g2 with drop 30
    const Bytes block = from_hex("01 07 02 c801 010a 070c 1e");
    EXPECT_EQ(book_block_payload({{7, 100, {{mv("b0c2")}, {mv("h0g2"), 30}}}}), block);
    auto rec = find_book_record(block, 7);
    ASSERT_TRUE(rec && *rec);
    EXPECT_EQ((*rec)->moves,
              (std::vector<std::pair<std::uint16_t, std::int32_t>>{{mv("b0c2"), 100}, {mv("h0g2"), 70}}));
}

// A record without moves takes only three bytes: key, move count and best score. Unpadded, it
// would fail the check of the count against the bytes left and never reach the "no moves" error.
Bytes with_padding(Bytes b) {  // room for the record count's four bytes a record
    b.insert(b.end(), {0, 0});
    return b;
}

// In the range cases the bad record has key 1 and the search is for key 5, so the scan has to pass
// through it and must report the error instead of "not found".
TEST(BookLayout, BlockScanStopsAtTheKeyOrTheFirstBadRecord) {
    // Key 3 appears twice with best scores 5 and 6; the search must return the first, so 5 is
    // expected.
    const Bytes good = book_block_payload({{3, 5, {{mv("h2e2")}}}, {3, 6, {{mv("b2e2")}}}, {9, 0, {{mv("h0g2")}}}});
    struct Case {
        const char* name;
        Bytes block;
        std::uint64_t key;
        // Empty together with an empty `error` means the scan must succeed and find no record.
        std::optional<std::int32_t> best;  // of the record found
        std::optional<TsbError> error;
    };
    // The appended record brings the key to (2^64 - 2) + 2 = 2^64, one past the largest value.
    // Searching for 2^64 - 2 still succeeds, because the scan ends at the match before it reads
    // the second record.
    Bytes overflow = book_block_payload({{~0ull - 1, 1, {{1}}}});
    overflow.insert(overflow.end(), {0x02, 0x01, 0x02, 0x01, 0x00});  // one more record: key + 2
    // Raises the record count from 1 to 2; otherwise the appended bytes would not be read as a
    // record.
    overflow[0] = 2;
    // The last two cases fail at different checks. "Count over bytes" claims two records with
    // three bytes left, short of the eight they need at least. "Cut move" has the four bytes one
    // record needs, so it passes that check and then runs out in the middle of a two-byte move.
    const Case cases[] = {
        {"first of a repeated key", good, 3, 5, std::nullopt},
        {"later key", good, 9, 0, std::nullopt},
        {"between keys", good, 4, std::nullopt, std::nullopt},
        {"past the last key", good, 10, std::nullopt, std::nullopt},
        {"key 2^64 - 2", overflow, ~0ull - 1, 1, std::nullopt},
        {"key past 2^64 - 1", overflow, ~0ull, std::nullopt, TsbError::bad_schema("book: pos_key tràn")},
        {"best 32000", book_block_payload({{1, 32000, {{1}}}}), 1, 32000, std::nullopt},
        {"best -32000 and drop 64000", book_block_payload({{1, -32000, {{1}, {2, 64000}}}}), 1, -32000, std::nullopt},
        {"best 32001", book_block_payload({{1, 32001, {{1}}}}), 5, std::nullopt,
         TsbError::bad_schema("book: điểm ngoài khoảng")},
        {"best -32001", book_block_payload({{1, -32001, {{1}}}}), 5, std::nullopt,
         TsbError::bad_schema("book: điểm ngoài khoảng")},
        {"drop 64001", book_block_payload({{1, 0, {{1}, {2, 64001}}}}), 5, std::nullopt,
         TsbError::bad_schema("book: độ chênh điểm ngoài khoảng")},
        {"no moves", with_padding(book_block_payload({{1, 0, {}}})), 5, std::nullopt,
         TsbError::bad_schema("book: thế không có nước")},
        {"count over bytes", Bytes{0x02, 0x01, 0x01, 0x00}, 1, std::nullopt,
         TsbError::bad_schema("số phần tử vượt dữ liệu còn lại")},
        {"cut move", Bytes{0x01, 0x01, 0x01, 0x00, 0x05}, 1, std::nullopt, TsbError::bad_schema("dữ liệu bị cắt cụt")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = find_book_record(c.block, c.key);
        if (c.error) {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), *c.error);
            continue;
        }
        ASSERT_TRUE(got) << to_text(got.error());
        // The outer result holds a value here, so only the inner optional tells a missing key from
        // a found one.
        if (!c.best) {
            EXPECT_FALSE(*got);
            continue;
        }
        ASSERT_TRUE(*got);
        EXPECT_EQ((*got)->moves.front().second, *c.best);
    }
}

TEST(BookOpen, RefusesWhatIsNotOneWholeBook) {
    using Build = std::function<void(TopLevelFile&)>;
    const Bytes block = book_block_payload({{5, 0, {{1}}}});
    // Commits every file properly, so a refusal comes from the content that `build` added and not
    // from an unfinished container.
    auto with = [&](std::vector<std::string> features, Build build) {
        TopLevelFile f(3);
        f.manifest.features = std::move(features);
        build(f);
        f.commit();
        return open_book_container(f.storage(), {});
    };
    const std::vector<std::string> book = {"book1"};
    // The version is a parameter so that one case can write a directory with version 2 while the
    // rest of it stays well formed.
    auto dir_of = [](std::vector<BookDirEntry> e, std::uint64_t version = 1) {
        return book_dir_payload(e, {}, version);
    };
    Bytes trailing = dir_of({{5, 1}});
    trailing.push_back(0);
    struct Case {
        const char* name;
        std::vector<std::string> features;
        Build build;
        TsbError want;
    };
    const Case cases[] = {
        {"no book1 feature",
         {},
         [&](TopLevelFile& f) { f.add(FrameKind::LibInfo, Bytes{0x00}); },
         TsbError::bad_schema("không phải book .tbk (thiếu tính năng book1)")},
        // the container's own kind check refuses book frames in a file without the feature
        {"a directory without book1",
         {},
         [&](TopLevelFile& f) { f.add(FrameKind::BookDir, dir_of({})); },
         TsbError::unknown_kind(20)},
        {"two directories", book,
         [&](TopLevelFile& f) {
             f.add(FrameKind::BookDir, dir_of({}));
             f.add(FrameKind::BookDir, dir_of({}));
         },
         TsbError::bad_schema("book: nhiều hơn một BOOK_DIR")},
        {"a GAMES frame", book,
         [&](TopLevelFile& f) {
             f.add(FrameKind::BookDir, dir_of({}));
             f.add(FrameKind::Games, Bytes{0x00});
         },
         TsbError::bad_schema("book: frame lạ trong file book")},
        {"no directory", book, [&](TopLevelFile& f) { f.add(FrameKind::BookBlock, block); },
         TsbError::bad_schema("book: thiếu BOOK_DIR")},
        {"directory version 2", book, [&](TopLevelFile& f) { f.add(FrameKind::BookDir, dir_of({}, 2)); },
         TsbError::bad_schema("book: BOOK_DIR version lạ")},
        {"first keys 5, 5", book,
         [&](TopLevelFile& f) {
             // The block is the first frame added and has id 1. Both entries name it, so the
             // repeated first key is the only thing wrong.
             f.add(FrameKind::BookBlock, block);
             f.add(FrameKind::BookDir, dir_of({{5, 1}, {5, 1}}));
         },
         TsbError::bad_schema("book: thư mục khối không tăng dần")},
        {"directory naming a missing block", book,
         [&](TopLevelFile& f) {
             // The first entry is valid; only the second, which points to block 7, can cause the
             // refusal.
             f.add(FrameKind::BookBlock, block);
             f.add(FrameKind::BookDir, dir_of({{5, 1}, {9, 7}}));
         },
         TsbError::bad_schema("book: thư mục trỏ tới khối không có")},
        {"byte after the directory", book,
         [&](TopLevelFile& f) {
             f.add(FrameKind::BookBlock, block);
             f.add(FrameKind::BookDir, trailing);
         },
         TsbError::bad_schema("còn byte thừa")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = with(c.features, c.build);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.want);
    }
    // The accepted counterpart of the cases above: extra metadata and the entry's third value come
    // through unchanged, and the cache is empty because opening loads no block into it.
    auto ok = with(book, [&](TopLevelFile& f) {
        f.add(FrameKind::BookBlock, block);
        f.add(FrameKind::BookDir, book_dir_payload({{5, 1, 42}}, {{"positions", "1"}, {"tên", "riêng"}}));
    });
    ASSERT_TRUE(ok) << to_text(ok.error());
    EXPECT_EQ(ok->directory.metadata[1].second, "riêng");
    EXPECT_EQ(ok->directory.entries.at(0).third, 42u);
    EXPECT_EQ(ok->cache->size(), 0u);
}

TEST(BookLookup, FirstBookWithLegalMovesAnswers) {
    const auto [k, mirrored] = book_key(kBookStart);
    ASSERT_FALSE(mirrored);  // the start position is its own mirror image
    const std::string other = first_move_positions().front();
    const std::uint64_t k2 = book_key(other).first;

    // The stored scores are 100, 100 - 30 = 70 and 100 - 1 = 99; the last belongs to a0a5, which
    // the lookup must leave out.
    const BookHandle first = open_book(book_file({{{{k, 100, {{mv("h2e2")}, {mv("b0c2"), 30}, {mv("a0a5"), 1}}}}}}));
    // The records must ascend by key, and which of the two keys is smaller depends on the digests.
    // The start position therefore scores 1 if `k` is the smaller and 2 otherwise, as the
    // expectations below repeat.
    BookHandle second = open_book(
        book_file({{{{std::min(k, k2), 1, {{mv("h0g2")}}}, {std::max(k, k2), 2, {{mv("h0g2")}}}}}}));
    // Holds the start position but no legal move for it, so a lookup must go on to the next book,
    // or give no answer if there is none.
    const BookHandle illegal = open_book(book_file({{{{k, 9, {{mv("a0a5")}, {mv("e0e2"), 1}}}}}}));
    // The only block starts just after the wanted key, so no block can hold it. The guards here
    // and on the next book keep `k + 1` and `k - 1` from wrapping around.
    const BookHandle late_start = k < ~0ull ? open_book(book_file({{{{k + 1, 7, {{mv("h2e2")}}}}}})) : BookHandle{};
    const BookHandle bad_before = k > 0 ? open_book(book_file({{{{k - 1, 32001, {{1}}}, {k, 5, {{mv("h2e2")}}}}}}))
                                        : BookHandle{};

    // a0a5 is blocked by Red's own soldier: dropped, the two legal moves kept with their scores
    EXPECT_EQ(lookup({&first, &second}, kBookStart), moves({{"h2e2", 100}, {"b0c2", 70}}));
    EXPECT_EQ(lookup({&second, &first}, kBookStart), moves({{"h0g2", k < k2 ? 1 : 2}}));
    EXPECT_EQ(lookup({&illegal, &second}, kBookStart), moves({{"h0g2", k < k2 ? 1 : 2}}));
    EXPECT_EQ(lookup({&illegal}, kBookStart), std::nullopt);
    if (k < ~0ull) {
        EXPECT_EQ(lookup({&late_start, &first}, kBookStart), moves({{"h2e2", 100}, {"b0c2", 70}}));
    }
    if (k > 0) {
        // The record before `k` has a best score out of range, so the scan fails before it reaches
        // the valid one. That error must not end the lookup: the next book answers.
        EXPECT_EQ(lookup({&bad_before, &first}, kBookStart), moves({{"h2e2", 100}, {"b0c2", 70}}));
    }

    // only the second book has the position after Red's first move; h0g2 is Red's, not Black's
    second = open_book(book_file({{{{k2, 3, {{mv("h9g7")}, {mv("h0g2"), 1}}}}}}));
    // The first book lacks this key, so the second one answers. The move is expected back as
    // stored, which relies on `other` not being keyed through its mirror image.
    EXPECT_EQ(lookup({&first, &second}, other), moves({{"h9g7", 3}}));
    EXPECT_EQ(lookup({}, kBookStart), std::nullopt);
    EXPECT_EQ(lookup({&first}, "không phải FEN"), std::nullopt);
    // This FEN has the right placement but no side to move, and the lookup refuses it.
    EXPECT_EQ(lookup({&first}, "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR"), std::nullopt);
}

TEST(BookLookup, MovesOfAMirroredKeyAreMirroredBack) {
    // Start position less one Black piece: of each mirrored pair one side is keyed mirrored.
    const auto start = core::initial_position_pieces();
    std::optional<std::string> fen;
    for (const core::Piece& gone : start) {
        // The generals stay because the position must remain playable. Red is to move, so the
        // stored b0c2 and h2e2 are legal in either mirror image.
        if (gone.side != core::Side::Black || gone.kind == core::PieceKind::General) continue;
        std::vector<core::Piece> rest;
        for (const auto& p : start)
            if (p.id != gone.id) rest.push_back(p);
        const std::string text = core::write_fen(rest, core::Side::Red);
        if (book_key(text).second) {
            fen = text;
            break;
        }
    }
    ASSERT_TRUE(fen);
    const std::uint64_t k = book_key(*fen).first;
    // The top two bits of a stored move hold its flags, here 2. The mirroring must change only the
    // squares and hand the flags back as they were.
    const std::uint16_t flagged = static_cast<std::uint16_t>(mv("b0c2") | (2u << 14));
    const BookHandle book = open_book(book_file({{{{k, 12, {{flagged}, {mv("h2e2"), 2}}}}}}));
    // Mirroring turns file f into 8 - f, counting from a = 0: b0c2 becomes h0g2 and h2e2 becomes
    // b2e2. Scores are unaffected, 12 and 12 - 2 = 10.
    const std::vector<PrivateBookMove> want = {{"h0g2", 12, 2}, {"b2e2", 10, 0}};
    EXPECT_EQ(lookup({&book}, *fen), want);
}

// Memory storage that counts its reads (frame reads, once the book is open).
class CountingStorage final : public ContainerStorage {
public:
    // The book handle takes ownership of the storage, so the counter is shared to let the test
    // read it afterwards. It is atomic because lookups may come from several threads.
    CountingStorage(Bytes bytes, std::shared_ptr<std::atomic<int>> reads)
        : mem_(std::move(bytes)), reads_(std::move(reads)) {}
    TsbResult<std::uint64_t> len() override { return mem_.len(); }
    TsbStatus read_at(std::uint64_t offset, std::span<std::uint8_t> buf) override {
        ++*reads_;
        return mem_.read_at(offset, buf);
    }
    TsbResult<std::uint64_t> append(ByteView bytes) override { return mem_.append(bytes); }
    TsbStatus write_at(std::uint64_t offset, ByteView bytes) override { return mem_.write_at(offset, bytes); }
    TsbStatus set_len(std::uint64_t length) override { return mem_.set_len(length); }
    TsbStatus sync() override { return {}; }
    bool is_exclusive() override { return false; }

private:
    MemoryStorage mem_;
    std::shared_ptr<std::atomic<int>> reads_;
};

// 17 positions in 17 blocks: looking each up in turn evicts the first block.
struct SeventeenBlocks {
    std::vector<std::string> fens;
    BookHandle book;
    std::vector<std::uint64_t> block_of;  // seg_id of each position's block
    std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);

    // h9g7 then b9c7 as stored; swapped by the mirroring for a mirrored key.
    static std::vector<PrivateBookMove> want(const std::string& fen) {
        // The best score stays with the move stored first, so in a mirrored position 50 goes to
        // b9c7.
        if (book_key(fen).second) return moves({{"b9c7", 50}, {"h9g7", 46}});
        return moves({{"h9g7", 50}, {"b9c7", 46}});
    }

    SeventeenBlocks() {
        fens = first_move_positions();
        // Needs at least 17 positions, since `resize` would fill a shorter list with empty FENs.
        // Both Black horse moves must also be legal in each position kept, or `want` would not
        // match.
        fens.resize(17);
        BookSpec spec;
        for (const auto& f : fens) spec.blocks.push_back({{book_key(f).first, 50, {{mv("h9g7")}, {mv("b9c7"), 4}}}});
        // Opening the book reads the storage too, so the counter is set back to zero afterwards
        // and then counts only lookups.
        auto opened = open_book_container(std::make_unique<CountingStorage>(book_file(spec), reads), {});
        EXPECT_TRUE(opened) << to_text(opened.error());
        if (opened) book = std::move(*opened);
        *reads = 0;
        // The directory is sorted by key, not in the order of `fens`, so each block id is found
        // through its first key. With one record per block, that is the position's own key.
        for (const auto& f : fens) {
            const std::uint64_t k = book_key(f).first;
            for (const auto& e : book.directory.entries)
                if (e.first_key == k) block_of.push_back(e.block);
        }
    }
};

TEST(BookLookup, SeventeenBlocksEvictTheLeastRecentlyUsed) {
    SeventeenBlocks s;
    ASSERT_EQ(s.block_of.size(), 17u);
    for (std::size_t i = 0; i < 16; ++i) ASSERT_EQ(lookup({&s.book}, s.fens[i]), s.want(s.fens[i])) << i;
    EXPECT_EQ(*s.reads, 16);                                     // one frame read per block
    EXPECT_EQ(lookup({&s.book}, s.fens[0]), s.want(s.fens[0]));  // a hit: block 0 is now the most recent
    EXPECT_EQ(*s.reads, 16);
    // The 17th read. Block 0 was just used again, so block 1 is now the oldest and makes room.
    EXPECT_EQ(lookup({&s.book}, s.fens[16]), s.want(s.fens[16]));
    EXPECT_EQ(s.book.cache->size(), 16u);
    EXPECT_TRUE(s.book.cache->contains(s.block_of[0]));
    EXPECT_FALSE(s.book.cache->contains(s.block_of[1]));
    // The 18th read. The oldest block is now 2, which is evicted in turn.
    EXPECT_EQ(lookup({&s.book}, s.fens[1]), s.want(s.fens[1]));  // read again
    EXPECT_EQ(*s.reads, 18);
    EXPECT_TRUE(s.book.cache->contains(s.block_of[1]));
    EXPECT_FALSE(s.book.cache->contains(s.block_of[2]));
}

TEST(BookLookup, SharedHandlesFromSeveralThreads) {
    SeventeenBlocks s;
    // Its only block starts at key 0, so lookups search it before they move on to the shared book.
    // This puts two handles in use by all threads.
    const BookHandle empty_first = open_book(book_file({{{{0, 1, {{mv("a0a5")}}}}}}));
    const std::vector<const BookHandle*> books = {&empty_first, &s.book};
    std::vector<std::vector<PrivateBookMove>> want;
    for (const auto& fen : s.fens) want.push_back(s.want(fen));
    // Each thread counts its mismatches in its own element, so the counts need no lock; they are
    // read after the joins.
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 40; ++round)
                for (std::size_t i = 0; i < s.fens.size(); ++i) {
                    // 5 and 17 share no factor, so each round visits every position once. The
                    // offset gives the threads different starting points: thread 1 begins round 0
                    // with 1, 6, 11, 16, 4. With 17 blocks for 16 cache places, hits and evictions
                    // overlap.
                    const std::size_t at = (i * 5 + static_cast<std::size_t>(t + round)) % s.fens.size();
                    if (book_lookup_moves(books, s.fens[at]) != want[at]) ++wrong[static_cast<std::size_t>(t)];
                }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
    EXPECT_LE(s.book.cache->size(), 16u);
}

TEST(BookTool, PrintsTheMovesOfAPosition) {
    const std::string tool = std::string(VELQA_BINARY_DIR) + "/tools/tsbtool/tsbtool";
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << "tsbtool not built";
    const std::uint64_t k = book_key(kBookStart).first;
    const Bytes file = book_file(
        {{{{k, -5, {{static_cast<std::uint16_t>(mv("h2e2") | 1u << 14)}, {mv("b0c2"), 10}}}}}});
    testing::TempDir dir;
    const auto path = dir / "mo.tbk";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the tool opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    // The quotes keep the FEN, which contains a space, as one argument. The expected scores are -5
    // and -5 - 10 = -15, and the flag bit is printed apart from the move.
    const auto r = testing::run_command(tool + " book '" + path.string() + "' '" + std::string(kBookStart) +
                                        "' </dev/null");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "meta positions: 1\nblocks: 1\nh2e2 -5 flags 1\nb0c2 -15 flags 0\n");
    // A position that the book lacks must give exit status 1.
    const auto none = testing::run_command(tool + " book '" + path.string() + "' '" + first_move_positions().front() +
                                           "' 2>/dev/null </dev/null");
    EXPECT_EQ(none.status, 1);
}

}  // namespace
}  // namespace velqa::tsb
