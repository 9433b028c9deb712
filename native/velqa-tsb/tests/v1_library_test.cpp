/*
 * Checks the readers of version 1 frames against payloads built by the test writers, and two of
 * the layouts against bytes written by hand as well. The decoders for META, GAMES, POSIDX and
 * pending lists must return what was encoded and refuse each kind of bad input with one exact
 * error. Decoded META rows are then gathered across frames and checked against the segments they
 * name. GAMES frames are read through a cache that is filled by a loader and limited to 96 frames.
 * At the end, randomly altered payloads go through all four decoders.
 */
#include "velqa-tsb/v1_library.hpp"

#include "velqa-tsb/codec.hpp"
#include "velqa-tsb/frame_format.hpp"
#include "velqa-tsb/grec.hpp"
#include "velqa-tsb/text.hpp"
#include "velqa-tsb/v1_format.hpp"

#include "grec_test_writer.hpp"
#include "v1_test_writer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <random>

namespace velqa::tsb {
namespace {

using testing::games_payload;
using testing::meta_payload;
using testing::posidx_payload;

// Fills the fields with values that mostly differ, so that two fields swapped in reading would
// show up in a comparison. The row is marked purged; tests that need a live one clear the flag.
V1MetaRow sample_row(std::uint32_t ord) {
    V1MetaRow row;
    row.game_ord = ord;
    row.row_flags = V1MetaRow::kPurged;
    row.game_id.fill(0x11);
    row.games_frame = 5;
    row.revision = 1;
    // Negative, so the round trip also proves that the sign survives.
    row.created_at = -1;
    row.modified_at = 2;
    row.content_hash.fill(0xAA);
    row.record_hash.fill(0xBB);
    row.mainline_hash.fill(0xCC);
    row.byte1 = 1;
    row.byte2 = 2;
    row.byte3 = 3;
    row.number1 = 300;
    row.number2 = 0x0102;
    row.row_text = "Hồng";
    // The search form is not in the payload. The decoder works it out from the text, so the
    // expected row has to fold it in the same way.
    row.row_text_key = fold_search_key(row.row_text);
    row.numbers5_to_12 = {5, 6, 7, 8, 9, 10, 11, 12};
    row.folders = {1, 4};
    row.list2 = {};
    row.byte4 = 9;
    row.row_extras = {{"alias.game_ids", "x"}};
    return row;
}

// Errors are compared whole, so the message must match as well as the kind.
TsbError bad(const char* m) { return TsbError::bad_schema(m); }

// --- META ------------------------------------------------------------------------------

TEST(V1Meta, WriterMatchesTheHandWrittenRow) {
    V1MetaRow row;
    row.game_ord = 7;
    row.row_flags = 2;
    row.game_id.fill(0x11);
    row.games_frame = 5;
    row.revision = 1;
    row.created_at = -1;
    row.modified_at = 2;
    // One row, then its ordinal 7 and its flags 2.
    Bytes want = {0x01, 0x07, 0x02};
    want.insert(want.end(), 16, 0x11);
    // Frame 5 and revision 1 are stored plainly. The two times are zigzag coded, so -1 becomes 1
    // and 2 becomes 4.
    for (std::uint8_t b : {0x05, 0x01, 0x01, 0x04}) want.push_back(b);
    want.insert(want.end(), 40, 0x00);                                     // three hashes
    for (std::uint8_t b : {0, 0, 0, 0, 0, 0, 0, 0, 0}) want.push_back(b);  // bytes 1-3, n1, n2 (2), n3, n4, text
    want.insert(want.end(), 8, 0x00);                                      // numbers 5-12
    for (std::uint8_t b : {0, 0, 0, 0}) want.push_back(b);                 // folders, list 2, byte 4, extras
    EXPECT_EQ(meta_payload({row}), want);
    // One byte for the row count and 83 for the row: 2 + 16 + 4 + 40 + 9 + 8 + 4.
    EXPECT_EQ(want.size(), 1u + 83u);
    auto got = decode_v1_meta_frame(want);
    ASSERT_TRUE(got) << to_text(got.error());
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ(got->front(), row);
}

TEST(V1Meta, RowsRoundTripWithSearchForm) {
    const std::vector<V1MetaRow> rows = {sample_row(3), sample_row(9)};
    auto got = decode_v1_meta_frame(meta_payload(rows));
    ASSERT_TRUE(got) << to_text(got.error());
    EXPECT_EQ(*got, rows);
}

TEST(V1Meta, RefusesBadRows) {
    // Starts from a valid row and changes one thing, so the error can only come from that change.
    auto payload_with = [](auto change) {
        V1MetaRow row = sample_row(1);
        change(row);
        return meta_payload({row});
    };
    Bytes trailing = meta_payload({sample_row(1)});
    trailing.push_back(0);
    Bytes two_rows_claimed = meta_payload({sample_row(1)});
    // The first byte is the row count. A count that the remaining bytes can't hold is refused
    // before any row is read.
    two_rows_claimed[0] = 2;  // needs 160 bytes, fewer are left
    Bytes big_ord = payload_with([](V1MetaRow&) {});
    {  // game_ord 2^32: 5-byte varint in place of the 1-byte one
        // Each byte carries seven bits, low ones first, so the fifth byte, 0x10, stands for 16 *
        // 2^28 = 2^32, the first value too big for the ordinal.
        Bytes b = {0x01, 0x80, 0x80, 0x80, 0x80, 0x10};
        // Skips the old count and the one-byte ordinal, which the new prefix replaces.
        b.insert(b.end(), big_ord.begin() + 2, big_ord.end());
        big_ord = b;
    }
    struct Case {
        const char* name;
        Bytes in;
        TsbError want;
    };
    const Case cases[] = {
        {"flags 8", payload_with([](V1MetaRow& r) { r.row_flags = 8; }), bad("cờ dòng META dự trữ")},
        {"game_ord over u32", big_ord, bad("giá trị META tràn u32")},
        {"one byte more", trailing, bad("còn byte thừa")},
        {"row count over 80 bytes a row", two_rows_claimed, bad("số phần tử vượt dữ liệu còn lại")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = decode_v1_meta_frame(c.in);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.want);
    }
    const Bytes good = meta_payload({sample_row(1)});
    // Cuts the payload at each length short of the whole, down to nothing; a cut at any point must
    // be refused.
    for (std::size_t n = 0; n < good.size(); ++n) EXPECT_FALSE(decode_v1_meta_frame(ByteView(good).first(n))) << n;
}

// --- GAMES -----------------------------------------------------------------------------

TEST(V1Games, IndexesRecordsByOrdinalAndChecksOrderAndLength) {
    // The bytes are passed as a shared pointer, and the decoded frame gives positions in them
    // rather than copies of the records.
    auto decode = [](Bytes b) { return decode_v1_games_frame(std::make_shared<const Bytes>(std::move(b))); };
    // 02 | 03 02 aa bb | 05 01 cc
    const Bytes hand = {0x02, 0x03, 0x02, 0xAA, 0xBB, 0x05, 0x01, 0xCC};
    EXPECT_EQ(games_payload({{3, {0xAA, 0xBB}, {}}, {5, {0xCC}, {}}}), hand);
    auto ok = decode(hand);
    ASSERT_TRUE(ok) << to_text(ok.error());
    // Each pair is an offset and a length. Game 3 has its two bytes at offset 3, after the count,
    // its ordinal and its length; game 5 has its one byte at offset 7.
    EXPECT_EQ(ok->records.at(3), (std::pair<std::size_t, std::size_t>{3, 2}));
    EXPECT_EQ(ok->records.at(5), (std::pair<std::size_t, std::size_t>{7, 1}));

    struct Case {
        const char* name;
        Bytes in;
        // Empty means that the payload must decode.
        std::optional<TsbError> want;
    };
    // A record of exactly the limit is accepted. The case one byte over only claims that length
    // and carries a single byte, so the limit has to be checked before the bytes left, or the
    // error would be the one for cut data.
    const Bytes max_grec(v1_format::kMaxGrecBytes, 0x5A);
    const Case cases[] = {
        {"3, 3", games_payload({{3, {1}, {}}, {3, {2}, {}}}), bad("GAMES không sắp theo game_ord")},
        {"5, 3", games_payload({{5, {1}, {}}, {3, {2}, {}}}), bad("GAMES không sắp theo game_ord")},
        {"8 MiB", games_payload({{1, max_grec, {}}}), std::nullopt},
        {"8 MiB and one byte", games_payload({{1, {1}, v1_format::kMaxGrecBytes + 1}}),
         TsbError::limit("GREC > 8 MiB")},
        {"ord over u32", games_payload({{1ull << 32, {1}, {}}}), bad("game_ord tràn")},
        {"cut record", games_payload({{1, {1}, 5}}), bad("dữ liệu bị cắt cụt")},
        {"count over bytes", Bytes{0x03, 0x01, 0x00}, bad("số phần tử vượt dữ liệu còn lại")},
        {"one byte more", Bytes{0x01, 0x01, 0x00, 0x00}, bad("còn byte thừa")},
        {"empty frame", Bytes{0x00}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = decode(c.in);
        if (!c.want) {
            EXPECT_TRUE(got) << to_text(got.error());
            continue;
        }
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), *c.want);
    }
}

// --- POSIDX and pending ------------------------------------------------------------------

PosidxRun sample_run() {
    PosidxRun run;
    run.run_id = 4;
    run.sign = 2;
    run.byte1 = 7;
    run.flag = true;
    run.number1 = 10;
    run.number2 = 20;
    // Blocks are ordered by their first three numbers, compared from left to right, and no two may
    // be equal there; the last two numbers play no part in the order.
    run.blocks = {{1, 0, 0, 5, 6}, {1, 0, 1, 5, 6}, {1, 1, 0, 0, 0}, {2, 0, 0, 9, 9}};
    // The second value needs more than 32 bits and must come back whole.
    run.list = {3, 1ull << 40};
    return run;
}

TEST(V1Posidx, RunsRoundTripAndRefuseBadOrderOrSign) {
    auto got = decode_v1_posidx_run(posidx_payload(sample_run()));
    ASSERT_TRUE(got) << to_text(got.error());
    EXPECT_EQ(*got, sample_run());

    Bytes high = posidx_payload([] {
        PosidxRun r = sample_run();
        // Cut down to one block and an empty list, which keeps the payload edited below short.
        r.blocks.resize(1);
        r.list.clear();
        return r;
    }());
    // numbers 1 and 2 keep their low 32 bits only: 2^32 + 3 reads as 3
    high[4] = 0x83, high.insert(high.begin() + 5, {0x80, 0x80, 0x80, 0x10});
    // The byte at index 4 was number 1, stored as 10. Now 0x83 gives the low bits 3 and the four
    // inserted bytes add 2^32, and the value is cut down without an error.
    auto low = decode_v1_posidx_run(high);
    ASSERT_TRUE(low) << to_text(low.error());
    EXPECT_EQ(low->number1, 3u);

    Bytes flag_two = posidx_payload(sample_run());
    // Index 3 is the flag byte. A value of 2 is accepted but reads as not set.
    flag_two[3] = 2;
    auto clear = decode_v1_posidx_run(flag_two);
    ASSERT_TRUE(clear);
    EXPECT_FALSE(clear->flag);

    // As in the META test, each case makes one change to a valid run.
    auto with = [](auto change) {
        PosidxRun r = sample_run();
        change(r);
        return posidx_payload(r);
    };
    Bytes trailing = posidx_payload(sample_run());
    trailing.push_back(0);
    struct Case {
        const char* name;
        Bytes in;
        TsbError want;
    };
    const Case cases[] = {
        {"sign 3", with([](PosidxRun& r) { r.sign = 3; }), bad("sign của run lạ")},
        {"equal blocks", with([](PosidxRun& r) { r.blocks[1] = r.blocks[0]; }), bad("block POSIDX không tăng")},
        {"falling part 3", with([](PosidxRun& r) {
             // The first two numbers are equal, so the fall from 2 to 1 in the third decides the
             // order.
             r.blocks = {{1, 0, 2, 0, 0}, {1, 0, 1, 0, 0}};
         }),
         bad("block POSIDX không tăng")},
        {"one byte more", trailing, bad("còn byte thừa")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = decode_v1_posidx_run(c.in);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.want);
    }
}

TEST(V1Pending, SumsDistancesAndCollapsesRepeats) {
    struct Case {
        const char* name;
        Bytes in;
        // Holds either the list or the error, so a single comparison serves both kinds of case.
        std::expected<std::vector<std::uint32_t>, TsbError> want;
    };
    // The first number is the count, and each later one is the distance from the ordinal before.
    // For 03 05 00 02 the sums are 5, 5 and 7, and the repeated 5 is kept once. In the last good
    // case 0xFFFFFFFE plus 1 just fits in 32 bits; starting one higher, the same step overflows
    // and is refused.
    const Case cases[] = {
        {"03 05 00 02", {0x03, 0x05, 0x00, 0x02}, std::vector<std::uint32_t>{5, 7}},
        {"none", {0x00}, std::vector<std::uint32_t>{}},
        {"bytes after are not examined", {0x01, 0x02, 0xFF, 0xFF}, std::vector<std::uint32_t>{2}},
        {"up to u32 max",
         {0x02, 0xFE, 0xFF, 0xFF, 0xFF, 0x0F, 0x01},
         std::vector<std::uint32_t>{0xFFFFFFFE, 0xFFFFFFFF}},
        {"sum over u32", {0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x01}, std::unexpected(bad("ord tràn"))},
        {"count over bytes", {0x04, 0x01}, std::unexpected(bad("số phần tử vượt dữ liệu còn lại"))},
        {"empty", {}, std::unexpected(bad("dữ liệu bị cắt cụt"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_posidx_pending(c.in), c.want);
    }
}

// --- rows across META frames ------------------------------------------------------------

TEST(V1Rows, LaterMetaFramesReplaceRowsAndEveryRowIsChecked) {
    // first and later share ordinal 7, so they are two states of the same game.
    V1MetaRow first = sample_row(7), later = sample_row(7), other = sample_row(2);
    first.row_text = "cũ";
    later.row_text = "mới";
    for (V1MetaRow* r : {&first, &later, &other}) r->row_flags = 0;
    V1Rows rows;
    add_v1_meta_rows(rows, 10, {first, other});
    add_v1_meta_rows(rows, 12, {later});
    // For an ordinal found in two frames, the row added last wins.
    EXPECT_EQ(rows.by_ord.at(7).row_text, "mới");
    // The list by frame keeps the order of the rows, 7 before 2, and still names 7 under frame 10
    // although frame 12 has replaced that row.
    EXPECT_EQ(rows.ords_by_meta_frame.at(10), (std::vector<std::uint32_t>{7, 2}));
    EXPECT_EQ(rows.ords_by_meta_frame.at(12), (std::vector<std::uint32_t>{7}));

    // Segment 5 is a GAMES frame and segment 6 is not, so a row can name a frame that exists but
    // is of the wrong kind.
    const std::map<std::uint64_t, SegEntry> segments = {
        {5, SegEntry{5, static_cast<std::uint8_t>(FrameKind::Games), 0, 0, 0, 0}},
        {6, SegEntry{6, static_cast<std::uint8_t>(FrameKind::Meta), 0, 0, 0, 0}},
    };
    // One row with ordinal 3, so a next_game_ord of 4 is the lowest that admits it.
    auto with_row = [&](std::uint8_t flags, std::uint64_t frame) {
        V1Rows one;
        V1MetaRow r = sample_row(3);
        r.row_flags = flags;
        r.games_frame = frame;
        add_v1_meta_rows(one, 1, {r});
        return one;
    };
    const TsbError dangling = bad("META trỏ tới frame GAMES không tồn tại");
    struct Case {
        const char* name;
        V1Rows rows;
        std::uint64_t next_game_ord;
        std::optional<TsbError> want;
    };
    // A live or trashed row must name an existing GAMES frame. A purged row need not, since its
    // game is gone, but its ordinal is still held to the bound: 3 is below 4 and passes, while 3
    // against 3 fails.
    const Case cases[] = {
        {"ordinal below next_game_ord", with_row(0, 5), 4, std::nullopt},
        {"ordinal equal to next_game_ord", with_row(0, 5), 3, bad("game_ord vượt next_game_ord")},
        {"purged row without its frame", with_row(V1MetaRow::kPurged, 99), 4, std::nullopt},
        {"live row without its frame", with_row(0, 99), 4, dangling},
        {"live row naming a META frame", with_row(V1MetaRow::kTrashed, 6), 4, dangling},
        {"purged row past next_game_ord", with_row(V1MetaRow::kPurged, 99), 3, bad("game_ord vượt next_game_ord")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = check_v1_rows(c.rows, c.next_game_ord, segments);
        if (!c.want) {
            EXPECT_TRUE(got) << to_text(got.error());
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), *c.want);
        }
    }
}

// --- the GAMES cache --------------------------------------------------------------------

// A library of GAMES frames: frame seg_id holds game seg_id * 10 (a chain of seg_id % 7 plies).
struct FrameShelf {
    // Counts the calls to the loader, failed ones included, which is how the tests tell a hit from
    // a read.
    int reads = 0;
    V1GamesCache::Loader loader() {
        // The loader keeps a pointer to this shelf, so the shelf must outlive it.
        return [this](std::uint64_t seg) -> TsbResult<Bytes> {
            ++reads;
            // Segment 0 plays the missing frame.
            if (seg == 0) return std::unexpected(bad("frame GAMES không tồn tại"));
            return games_payload({{seg * 10, testing::grec_chain(seg % 7), {}}});
        };
    }
};

TEST(V1GamesCache, ReadsEachFrameOnceAndEvictsFirstInFirstOut) {
    FrameShelf shelf;
    V1GamesCache cache;
    auto loader = shelf.loader();
    {
        V1GamesCache other;
        // A cache of its own, so that checking the contents of frame 3 doesn't put that frame into
        // the cache under test.
        auto game = read_v1_game_from_frame(other, 3, 30, loader);
        ASSERT_TRUE(game) << to_text(game.error());
        EXPECT_EQ(game, decode_grec_record(testing::grec_chain(3)));
        // The read just made belongs to the other cache and must not be counted below.
        shelf.reads = 0;
    }

    // Frame 1 goes in first, and held keeps its decoded form alive for the check after the
    // eviction.
    auto held = cache.get(1, loader);
    ASSERT_TRUE(held);
    // 95 more frames on top of frame 1 make 96 reads and fill the cache exactly.
    for (std::uint64_t seg = 2; seg <= 96; ++seg) ASSERT_TRUE(read_v1_game_from_frame(cache, seg, seg * 10, loader));
    EXPECT_EQ(shelf.reads, 96);
    EXPECT_EQ(cache.size(), 96u);
    ASSERT_TRUE(read_v1_game_from_frame(cache, 1, 10, loader));  // a hit: order unchanged
    EXPECT_EQ(shelf.reads, 96);

    ASSERT_TRUE(read_v1_game_from_frame(cache, 97, 970, loader));
    // The 97th frame pushes out frame 1 although it was used a moment ago: the order of insertion
    // decides, not the last use.
    EXPECT_FALSE(cache.contains(1));
    EXPECT_EQ(cache.size(), 96u);
    // Eviction drops only the cache's own hold on the frame; whoever still has the pointer can go
    // on reading.
    EXPECT_EQ((*held)->records.at(10).second, testing::grec_chain(1).size());  // still readable
    ASSERT_TRUE(read_v1_game_from_frame(cache, 1, 10, loader));
    // 96 reads, one for frame 97 and one for frame 1 again. Its return evicts frame 2, by then the
    // oldest.
    EXPECT_EQ(shelf.reads, 98);
    EXPECT_FALSE(cache.contains(2));
}

TEST(V1GamesCache, FailuresLeaveTheCacheAsItWas) {
    FrameShelf shelf;
    V1GamesCache cache;
    auto loader = shelf.loader();
    // The loader's own error is passed on, and nothing is stored for the frame.
    auto missing_frame = read_v1_game_from_frame(cache, 0, 0, loader);
    ASSERT_FALSE(missing_frame);
    EXPECT_EQ(missing_frame.error(), bad("frame GAMES không tồn tại"));
    EXPECT_EQ(cache.size(), 0u);

    // Frame 4 holds game 40, so asking it for 41 finds the frame but not the game.
    auto missing_game = read_v1_game_from_frame(cache, 4, 41, loader);
    ASSERT_FALSE(missing_game);
    EXPECT_EQ(missing_game.error(), bad("ván không có trong frame GAMES"));
    EXPECT_TRUE(cache.contains(4));  // decoded and inserted before the failure

    // The bytes claim one game with ordinal 1 and five bytes of data, but end there. The load
    // succeeds and the decoding fails, and such a frame must not be cached either.
    V1GamesCache::Loader broken = [](std::uint64_t) -> TsbResult<Bytes> { return Bytes{0x01, 0x01, 0x05}; };
    EXPECT_EQ(read_v1_game_from_frame(cache, 5, 1, broken).error(), bad("dữ liệu bị cắt cụt"));
    EXPECT_FALSE(cache.contains(5));
}

// Seeded mutations of valid payloads: every decoder must refuse or decode, never crash
// or read outside its bytes (run under the sanitizers too).
TEST(V1Decoders, SurviveMutatedPayloads) {
    // Valid payloads, in the same order as the decoders called below; the index of the seed also
    // picks its decoder.
    const Bytes seeds[] = {meta_payload({sample_row(1), sample_row(2)}),
                           games_payload({{3, {1, 2, 3}, {}}, {5, {4}, {}}}), posidx_payload(sample_run()),
                           Bytes{0x03, 0x05, 0x00, 0x02}};
    // A fixed seed makes a failing round come up again on the next run.
    std::mt19937_64 rng(28);
    // Each seed's own decoder must both refuse and decode some of its mutations.
    std::array<std::array<int, 2>, 4> outcomes{};  // per seed: refused, accepted
    for (std::size_t s = 0; s < std::size(seeds); ++s) {
        for (int round = 0; round < 3000; ++round) {
            Bytes b = seeds[s];
            const int edits = 1 + static_cast<int>(rng() % 4);
            // The shortest seed has four bytes and at most four edits are made, so it can only
            // become empty at the last one. The check keeps the remainder by b.size() defined for
            // shorter seeds too.
            for (int e = 0; e < edits && !b.empty(); ++e) {
                const std::size_t at = rng() % b.size();
                // Overwrites a byte, flips one bit, removes a byte or inserts one. The last two
                // shift all that follows, so counts and lengths no longer fit their data.
                switch (rng() % 4) {
                    case 0: b[at] = static_cast<std::uint8_t>(rng()); break;
                    case 1: b[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
                    case 2: b.erase(b.begin() + static_cast<std::ptrdiff_t>(at)); break;
                    default:
                        b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng()));
                        break;
                }
            }
            // Each altered payload goes through all four decoders, so each one also meets the
            // layouts of the others.
            const bool read[] = {decode_v1_meta_frame(b).has_value(),
                                 decode_v1_games_frame(std::make_shared<const Bytes>(b)).has_value(),
                                 decode_v1_posidx_run(b).has_value(), decode_posidx_pending(b).has_value()};
            // Only the result of the seed's own decoder is counted; false picks the refused
            // counter and true the accepted one.
            ++outcomes[s][read[s]];
        }
    }
    // A decoder that refused everything, or accepted everything, would pass the loop above without
    // proving much, so both counts must be above zero.
    for (const auto& counts : outcomes) {
        EXPECT_GT(counts[0], 0);
        EXPECT_GT(counts[1], 0);
    }
}

}  // namespace
}  // namespace velqa::tsb
