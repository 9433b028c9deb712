/*
 * Builds small version-1 libraries in memory, opens them with open_v1_library, and checks either
 * the exact error or the merged state and the games read back. Helpers derive ids, records and
 * rows from a game ordinal, so a test can recompute what it expects instead of storing it. A test
 * fills a TopLevelFile with frames and manifest fields, and the commit that follows makes them one
 * container. Rows refer to GAMES frames by segment id, so the order in which frames are added
 * matters. The last test runs a command-line tool on such a file.
 */
#include "velqa-tsb/v1_library.hpp"

#include "velqa-tsb/grec.hpp"
#include "velqa-tsb/libinfo_format.hpp"

#include "grec_test_writer.hpp"
#include "v1_test_writer.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace velqa::tsb {
namespace {

using testing::folders_payload;
using testing::GameEntry;
using testing::games_payload;
using testing::meta_payload;
using testing::TopLevelFile;

Uuid game_id_of(std::uint32_t ord) {
    Uuid id = testing::test_record_id();
    // The ordinal replaces the last four of the 16 bytes, so different ordinals give different ids
    // and the same ordinal gives the same id on every call.
    store_u32_le(id.data() + 12, ord);
    return id;
}

// A game of `ord % 9` plies whose red player names the ordinal.
Bytes game_bytes(std::uint32_t ord) {
    testing::GrecNode root;
    testing::GrecNode* at = &root;
    for (std::uint32_t i = 0; i < ord % 9; ++i) {
        at->children.push_back({i % 2 ? testing::mv("h7e7") : testing::mv("h2e2"), 0, {}, {}});
        // Moves down to the child just added, which makes one line of moves without branches. The
        // pointer stays valid because later pushes go into that child's own list, not the list
        // that holds it. Ordinal 3 gives h2e2, h7e7, h2e2; ordinal 9 gives no move at all.
        at = &at->children.back();
    }
    return testing::grec_record(root, {testing::text_field(40, "Đỏ " + std::to_string(ord))}, {}, game_id_of(ord));
}

V1MetaRow row_of(std::uint32_t ord, std::uint64_t games_frame, std::uint8_t flags = 0) {
    V1MetaRow row;
    row.game_ord = ord;
    row.row_flags = flags;
    row.game_id = game_id_of(ord);
    row.games_frame = games_frame;
    store_u32_le(row.record_hash.data(), ord);
    // Only the low byte of the ordinal survives here, so ordinals 0 and 256 share a content_hash,
    // while the record_hash above still tells them apart.
    row.content_hash.fill(static_cast<std::uint8_t>(ord));
    row.row_text = "ván " + std::to_string(ord);
    row.row_text_key = fold_search_key(row.row_text);
    return row;
}

Bytes libinfo_named(std::string_view name) { return encode_libinfo(library_info_new(name)); }

// LIBINFO, FOLDERS, one GAMES frame with games 0..2 (rows in one META frame), counters.
void standard(TopLevelFile& f) {
    f.add(FrameKind::LibInfo, libinfo_named("Thư viện"));
    Folder top;
    top.id = 3;
    top.name = "Gốc";
    f.add(FrameKind::Folders, folders_payload({top}));
    // Taken before the add, because the rows below must carry the id this GAMES frame is about to
    // get. As the third frame it gets id 3, which several tests write as a literal.
    const std::uint64_t games = f.next_seg_id();
    f.add(FrameKind::Games, games_payload({{0, game_bytes(0), {}}, {1, game_bytes(1), {}}, {2, game_bytes(2), {}}}));
    f.add(FrameKind::Meta, meta_payload({row_of(0, games), row_of(1, games), row_of(2, games)}));
    // Both counters sit one above the highest id in use, game 2 and folder 3. Tests that add
    // higher ordinals must raise next_game_ord themselves.
    f.manifest.next_game_ord = 3;
    f.manifest.next_folder_id = 4;
}

// The build callback must run before the commit, which writes the manifest as the callback left
// it. The storage handed to the open is a copy of the bytes, so the returned library does not
// depend on the local file object.
TsbResult<V1Library> open_built(const std::function<void(TopLevelFile&)>& build, std::uint16_t version = 1,
                                bool encrypted = false) {
    TopLevelFile f(version, encrypted);
    build(f);
    f.commit();
    return open_v1_library(f.storage(), testing::creds_for(encrypted));
}

TEST(V1Open, RefusesWhatIsNotAWholeVersion1Library) {
    using Build = std::function<void(TopLevelFile&)>;
    const Build nothing = [](TopLevelFile&) {};
    auto with = [](Build extra) {
        // The extra step runs after the standard content, so it can overwrite manifest fields or
        // append frames that take precedence. It is captured by value because the returned
        // function outlives this call.
        return Build([extra](TopLevelFile& f) {
            standard(f);
            extra(f);
        });
    };
    const TsbError dangling = TsbError::bad_schema("META trỏ tới frame GAMES không tồn tại");
    struct Case {
        const char* name;
        Build build;
        std::uint16_t version;
        TsbError want;
    };
    // Each case expects the full error, message included, so a refusal for another reason fails
    // too. Where a counter is set to 1 << 32, that is one more than a 32-bit id can hold. Setting
    // next_game_ord to 2 while row 2 exists shows that the bound is strict.
    const Case cases[] = {
        {"opening book", with([](TopLevelFile& f) { f.manifest.features = {"book1"}; }), 1,
         TsbError::bad_schema("đây là book khai cuộc .tbk, không phải thư viện kỳ phổ")},
        {"header version 2", standard, 2, TsbError::bad_schema("TSB v2 requires the paged library API")},
        {"header version 3", standard, 3, TsbError::bad_schema("TSB v2 requires the paged library API")},
        {"next_game_ord over u32", with([](TopLevelFile& f) { f.manifest.next_game_ord = 1ull << 32; }), 1,
         TsbError::bad_schema("next_game_ord tràn")},
        {"no LIBINFO", nothing, 1, TsbError::bad_schema("thiếu LIBINFO")},
        {"no FOLDERS", [](TopLevelFile& f) { f.add(FrameKind::LibInfo, libinfo_named("x")); }, 1,
         TsbError::bad_schema("thiếu FOLDERS")},
        {"bad LIBINFO", with([](TopLevelFile& f) { f.add(FrameKind::LibInfo, Bytes{0x00}); }), 1,
         TsbError::bad_schema("dữ liệu bị cắt cụt")},
        {"folder ids over u32", with([](TopLevelFile& f) { f.manifest.next_folder_id = 1ull << 32; }), 1,
         TsbError::limit("legacy folder allocator exhausted")},
        {"dictionary ids over u32", with([](TopLevelFile& f) { f.manifest.next_dict_id = 1ull << 32; }), 1,
         TsbError::limit("legacy dictionary allocator exhausted")},
        {"game_ord equal to next_game_ord", with([](TopLevelFile& f) { f.manifest.next_game_ord = 2; }), 1,
         TsbError::bad_schema("game_ord vượt next_game_ord")},
        {"live row without its GAMES frame",
         with([](TopLevelFile& f) { f.add(FrameKind::Meta, meta_payload({row_of(1, 99)})); }), 1, dangling},
        {"one game id in two rows", with([](TopLevelFile& f) {
             // Starts as row 1 and is then moved to ordinal 2, where it replaces the standard row.
             // Rows 1 and 2 now both carry the id of game 1.
             V1MetaRow twin = row_of(1, 3);
             twin.game_ord = 2;
             // A hash unlike the other rows' leaves the game id as the only repeated identity.
             twin.record_hash.fill(0xEE);
             f.add(FrameKind::Meta, meta_payload({twin}));
         }),
         1, TsbError::bad_schema("game_id trùng")},
        {"bad POSIDX run", with([](TopLevelFile& f) {
             // Run id 1, then sign 3. The payload ends there, yet the error names the sign, so the
             // sign is checked before the rest of the run is read.
             f.add(FrameKind::PosIdx, Bytes{0x01, 0x03});
         }),
         1, TsbError::bad_schema("sign của run lạ")},
        {"bad pending", with([](TopLevelFile& f) {
             // A count of 2, then the varint FF FF FF FF 0F, which is 4294967295, then a step of
             // 1. The second ordinal would be 4294967296, which no longer fits in 32 bits.
             f.manifest.properties = {{"posidx.pending", Bytes{0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x01}}};
         }),
         1, TsbError::bad_schema("ord tràn")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = open_built(c.build, c.version);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.want);
    }
}

TEST(V1Open, KeepsTheLaterFramesAndRaisesAllocators) {
    auto lib = open_built([](TopLevelFile& f) {
        standard(f);
        f.add(FrameKind::LibInfo, libinfo_named("Sau"));  // the later LIBINFO wins
        V1MetaRow later = row_of(2, 3);
        later.row_text = "mới";
        // Row 2 appears again and must replace the earlier one. Row 7 names frame 99, which does
        // not exist; that is accepted because the row is purged, while a live row like it is
        // refused.
        const std::uint64_t second_meta = f.add(FrameKind::Meta,
                                                meta_payload({later, row_of(7, 99, V1MetaRow::kPurged)}));
        EXPECT_EQ(second_meta, 6u);
        Bytes dict;
        // One entry with id 20, well above the next_dict_id of 5 set below, so the open has to
        // raise the allocator to 21.
        write_varint_u64(dict, 1);
        write_varint_u64(dict, 20);
        write_u8(dict, 1);
        write_nfc_string(dict, "Hà Nội");
        f.add(FrameKind::Dict, dict);
        PosidxRun high, low;
        // The higher run id is written first. The runs must keep frame order, and next_run_id must
        // come from the highest id, giving 10 and not 5.
        high.run_id = 9;
        low.run_id = 4;
        f.add(FrameKind::PosIdx, testing::posidx_payload(high));
        f.add(FrameKind::PosIdx, testing::posidx_payload(low));
        f.manifest.next_game_ord = 8;
        // Above the 4 that the folder table alone would give, so the manifest's value must be
        // kept.
        f.manifest.next_folder_id = 10;
        f.manifest.next_dict_id = 5;
        // A count of 3, then a first ordinal of 5 and steps of 0 and 2. That yields 5, 5, 7, and
        // the repeated 5 is dropped, leaving 5 and 7.
        f.manifest.properties = {{"posidx.pending", Bytes{0x03, 0x05, 0x00, 0x02}}};
    });
    ASSERT_TRUE(lib) << to_text(lib.error());
    EXPECT_TRUE(lib->container.read_only);
    EXPECT_EQ(lib->info.name, "Sau");
    EXPECT_EQ(lib->info.language, kLibinfoLanguageDefault);
    EXPECT_EQ(lib->folders.folders.at(3).name, "Gốc");
    EXPECT_EQ(lib->folders.next_id, 10u);
    EXPECT_EQ(lib->dict.by_id.at(20).text, "Hà Nội");
    EXPECT_EQ(lib->dict.next_id, 21u);
    EXPECT_EQ(lib->next_game_ord, 8u);
    EXPECT_EQ(lib->rows.by_ord.at(2).row_text, "mới");
    EXPECT_EQ(lib->rows.ords_by_meta_frame.at(6), (std::vector<std::uint32_t>{2, 7}));
    ASSERT_EQ(lib->posidx_runs.size(), 2u);
    EXPECT_EQ(lib->posidx_runs[0].second.run_id, 9u);
    EXPECT_EQ(lib->next_run_id, 10u);
    EXPECT_EQ(lib->pending, (std::vector<std::uint32_t>{5, 7}));
    EXPECT_EQ(lib->identity.by_game_id.size(), 3u);  // the purged row is not indexed

    auto low_allocators = open_built([](TopLevelFile& f) {
        standard(f);
        // Lower than folder 3 in the table. This is the opposite case to the one above: the larger
        // of the two sources wins.
        f.manifest.next_folder_id = 2;
    });
    ASSERT_TRUE(low_allocators) << to_text(low_allocators.error());
    EXPECT_EQ(low_allocators->folders.next_id, 4u);  // from the table
    EXPECT_EQ(low_allocators->next_run_id, 1u);
    EXPECT_TRUE(low_allocators->pending.empty());
}

TEST(V1Open, ReadsGamesByIdThroughAliasesAndReplacements) {
    auto lib = open_built(
        [](TopLevelFile& f) {
            standard(f);
            // Frame 3 exists but holds only games 0 to 2, so the library opens and the gap shows
            // up only when game 4 is read.
            V1MetaRow aliased = row_of(4, 3);
            // Aliases are separated by newlines. The second line is not an id, and the open must
            // still succeed and keep the first.
            aliased.row_extras = {{"alias.game_ids", uuid_to_text(game_id_of(40)) + "\nkhông phải id"}};
            f.add(FrameKind::Meta, meta_payload({aliased, row_of(5, 3), row_of(6, 77, V1MetaRow::kPurged)}));
            f.manifest.next_game_ord = 7;
        },
        1, true);
    ASSERT_TRUE(lib) << to_text(lib.error());
    for (std::uint32_t ord : {0u, 1u, 2u}) {
        auto game = read_v1_games_frame(*lib, game_id_of(ord));
        ASSERT_TRUE(game) << to_text(game.error());
        EXPECT_EQ(*game, *decode_grec_record(game_bytes(ord)));
    }
    const TsbError not_found = TsbError::of(TsbErrorKind::NotFound);
    EXPECT_EQ(read_v1_games_frame(*lib, game_id_of(99)).error(), not_found);
    EXPECT_EQ(read_v1_games_frame(*lib, game_id_of(6)).error(), not_found);  // purged
    // This error differs from not_found, which proves that the alias led to row 4 before the frame
    // was searched.
    EXPECT_EQ(read_v1_games_frame(*lib, game_id_of(40)).error(),
              TsbError::bad_schema("ván không có trong frame GAMES"));  // alias of 4, absent from frame 3
    // Replacements are keyed by ordinal and take precedence over the GAMES frame. The record
    // carries the id of game 8, yet it is returned for the alias of game 4.
    lib->replacements[4] = game_bytes(8);
    auto replaced = read_v1_games_frame(*lib, game_id_of(40));
    ASSERT_TRUE(replaced) << to_text(replaced.error());
    EXPECT_EQ(replaced->meta.red, "Đỏ 8");
}

TEST(V1Open, CacheOfGamesFramesEvictsTheFirstOfNinetySeven) {
    auto lib = open_built([](TopLevelFile& f) {
        standard(f);
        std::vector<V1MetaRow> rows;
        // Ordinals 3 to 99 make 97 games, each in a frame of its own, one more than the 96 frames
        // the cache keeps.
        for (std::uint32_t ord = 3; ord < 100; ++ord) {
            rows.push_back(row_of(ord, f.next_seg_id()));
            f.add(FrameKind::Games, games_payload({{ord, game_bytes(ord), {}}}));
        }
        f.add(FrameKind::Meta, meta_payload(rows));
        f.manifest.next_game_ord = 100;
    });
    ASSERT_TRUE(lib) << to_text(lib.error());
    const std::uint64_t first = lib->rows.by_ord.at(3).games_frame, second = lib->rows.by_ord.at(4).games_frame;
    for (std::uint32_t ord = 3; ord < 100; ++ord) ASSERT_TRUE(read_v1_games_frame(*lib, game_id_of(ord))) << ord;
    EXPECT_EQ(lib->games->size(), 96u);
    EXPECT_FALSE(lib->games->contains(first));
    // Reading game 3 again brings its frame back and pushes out that of game 4, by then the
    // oldest. Until here each of these games was read once, so order of loading and order of use
    // are the same.
    ASSERT_TRUE(read_v1_games_frame(*lib, game_id_of(3)));  // read again
    EXPECT_TRUE(lib->games->contains(first));
    EXPECT_FALSE(lib->games->contains(second));
}

constexpr std::uint32_t kGames = 300;

TEST(V1Open, BuiltLibraryOfThreeHundredGamesYieldsEveryGame) {
    auto lib = open_built([](TopLevelFile& f) {
        f.add(FrameKind::LibInfo, libinfo_named("lớn"));
        f.add(FrameKind::Folders, folders_payload({}));
        std::vector<V1MetaRow> rows;
        // Eight full frames cover ordinals 0 to 295, and a ninth holds the last four.
        for (std::uint32_t first = 0; first < kGames; first += 37) {  // frames of up to 37 games
            std::vector<GameEntry> games;
            const std::uint64_t seg = f.next_seg_id();
            for (std::uint32_t ord = first; ord < std::min(kGames, first + 37); ++ord) {
                games.push_back({ord, game_bytes(ord), {}});
                // Ordinals 7, 57, 107, 157, 207 and 257 are marked trashed. Unlike purged rows,
                // they must still yield their games.
                rows.push_back(row_of(ord, seg, ord % 50 == 7 ? V1MetaRow::kTrashed : 0));
            }
            f.add(FrameKind::Games, games_payload(games));
        }
        // The rows are split over two META frames, so the open has to merge both to reach 300.
        f.add(FrameKind::Meta, meta_payload(std::vector(rows.begin(), rows.begin() + 150)));
        f.add(FrameKind::Meta, meta_payload(std::vector(rows.begin() + 150, rows.end())));
        f.manifest.next_game_ord = kGames;
    });
    ASSERT_TRUE(lib) << to_text(lib.error());
    ASSERT_EQ(lib->rows.by_ord.size(), kGames);
    // The test happens before the decrement, so the body sees 299 down to 0. With an unsigned
    // counter, a condition of ord >= 0 would never end the loop.
    for (std::uint32_t ord = kGames; ord-- > 0;) {
        auto game = read_v1_games_frame(*lib, game_id_of(ord));
        ASSERT_TRUE(game) << ord << ": " << to_text(game.error());
        EXPECT_EQ(*game, *decode_grec_record(game_bytes(ord))) << ord;
        // Checked against text built here, since the comparison above decodes both sides with the
        // same function.
        EXPECT_EQ(game->meta.red, "Đỏ " + std::to_string(ord));
        EXPECT_EQ(game->game_id, uuid_to_text(game_id_of(ord)));
    }
}

TEST(V1Tool, PrintsRowsAndEveryGameAsRecordJson) {
    const std::string tool = std::string(VELQA_BINARY_DIR) + "/tools/tsbtool/tsbtool";
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << "tsbtool not built";
    TopLevelFile f(1);
    standard(f);
    f.add(FrameKind::Meta, meta_payload({row_of(3, 99, V1MetaRow::kPurged)}));
    f.manifest.next_game_ord = 4;
    f.commit();
    testing::TempDir dir;
    const auto path = dir / "cu.tsb";
    {
        const Bytes b = f.bytes();
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before the tool opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    const auto r = testing::run_command(tool + " v1 '" + path.string() + "' </dev/null");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("name: Thư viện\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("folder 3 parent 0 Gốc\n"), std::string::npos) << r.out;
    // The three standard rows plus the purged one: a purged row is still counted and listed, but
    // no game is printed for it.
    EXPECT_NE(r.out.find("rows: 4\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("row 3 flags 2 game_id " + uuid_to_text(game_id_of(3))), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("game 2\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("game 3\n"), std::string::npos) << r.out;  // purged
    EXPECT_NE(r.out.find("Đỏ 1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("h2e2"), std::string::npos) << r.out;

    // Error output is joined to the captured text so that a failure here shows what the tool said.
    const auto missing = testing::run_command(tool + " v1 '" + (dir / "missing.tsb").string() + "' 2>&1 </dev/null");
    EXPECT_EQ(missing.status, 1) << missing.out;
}

}  // namespace
}  // namespace velqa::tsb
