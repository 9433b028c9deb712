// Version-1 libraries copied into version 3 and checked: collections, aliases, purged,
// trashed and suspect rows, extension frames and legacy lines survive; one changed byte of a
// kept row, of the manifest copy or of a copied frame fails the check; refusals before the
// target is touched.
#include "velqa-tsb/library2_migration.hpp"

#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/libinfo_format.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/pos.hpp"
#include "velqa-tsb/query.hpp"

#include "grec_test_writer.hpp"
#include "library_fixtures.hpp"
#include "v1_test_writer.hpp"

#include <chrono>
#include <functional>

namespace velqa::tsb {
namespace {

using namespace testing;

// Replaces the last four of the 16 id bytes with the ordinal, so different ordinals give different
// ids. Ordinals with no row, such as 400000 or 77, serve as ids that belong to no game.
Uuid game_id_of(std::uint32_t ord) {
    Uuid id = test_record_id();
    store_u32_le(id.data() + 12, ord);
    return id;
}

// Builds one line of 1 + ord % 5 moves without branches. Ordinal 7 gives three moves: h2e2, h7e7,
// h2e2. With the root that makes 2 + ord % 5 nodes, the count row_of puts in number4.
Bytes game_bytes(std::uint32_t ord) {
    GrecNode root;
    GrecNode* at = &root;
    for (std::uint32_t i = 0; i < 1 + ord % 5; ++i) {
        at->children.push_back({i % 2 ? mv("h7e7") : mv("h2e2"), 0, {}, {}});
        // The pointer into the vector stays valid because a node gets just one child: the vector
        // it points into is not grown again.
        at = &at->children.back();
    }
    return grec_record(root, {text_field(1, "Ván " + std::to_string(ord)), text_field(40, "Đỏ " + std::to_string(ord))},
                       {}, game_id_of(ord));
}

// Revision, times and record hash differ from row to row, so a copy that mixed up two rows would
// not pass the check. Callers overwrite single fields for their special cases.
V1MetaRow row_of(std::uint32_t ord, std::uint64_t games_frame, std::uint8_t flags = 0) {
    V1MetaRow row;
    row.game_ord = ord;
    row.row_flags = flags;
    row.game_id = game_id_of(ord);
    row.games_frame = games_frame;
    row.revision = 3 + ord;
    row.created_at = 1000 + ord;
    row.modified_at = 2000 + ord;
    store_u32_le(row.record_hash.data(), ord);
    row.content_hash.fill(static_cast<std::uint8_t>(ord));
    row.row_text = "ván " + std::to_string(ord);
    // Derived from the text set just above; text and key have to agree.
    row.row_text_key = fold_search_key(row.row_text);
    row.number4 = 2 + ord % 5;
    return row;
}

// Rows 0-2 live, 3 trashed and suspect, 4 purged; a folder and a collection, an alias, legacy
// lines (one not UTF-8), a negative time, an extension frame.
void sample(TopLevelFile& f, std::uint32_t extra_rows = 0) {
    f.add(FrameKind::LibInfo, encode_libinfo(library_info_new("Thư viện cũ")));
    Folder top;
    top.id = 3;
    top.name = "Gốc";
    Folder coll;
    coll.id = 5;
    coll.parent = 3;
    coll.name = "Tuyển";
    // The items are listed as 1, 0 and not in row order, so a copy that sorted them would be
    // noticed.
    coll.collection = Collection{"Tác giả", {"hay"}, 1, {{"Một", 0}}, {game_id_of(1), game_id_of(0)}};
    f.add(FrameKind::Folders, folders_payload({top, coll}));
    // Taken immediately before the games frame is added, because the rows must carry the id of
    // that frame. Adding another frame in between would make them point at the wrong one.
    const std::uint64_t games = f.next_seg_id();
    std::vector<GameEntry> entries;
    const std::uint32_t rows_n = 5 + extra_rows;
    for (std::uint32_t ord = 0; ord < rows_n; ++ord)
        if (ord != 4) entries.push_back({ord, game_bytes(ord), {}});
    // The purged row 4 has no entry here; its row alone remains.
    f.add(FrameKind::Games, games_payload(entries));
    std::vector<V1MetaRow> rows;
    for (std::uint32_t ord = 0; ord < rows_n; ++ord) rows.push_back(row_of(ord, games));
    rows[0].folders = {3, 5};
    // One legacy value may hold several lines. "B" stands here and again in row 2, which lets the
    // test see which row a shared line resolves to.
    rows[0].row_extras = {{"legacy.id", "A\nB"}, {"khác", "x"}};
    rows[1].folders = {5};
    rows[1].modified_at = -5;
    // The alias id belongs to no row of its own, so finding it depends on the alias entry.
    rows[1].row_extras = {{"alias.game_ids", uuid_to_text(game_id_of(400000))},
                          {"legacy.bad", std::string("\xff\xfe")}};
    rows[2].row_extras = {{"legacy.id", "B\nC"}};
    // Both flags on one row, to see that being trashed does not hide the suspect mark.
    rows[3].row_flags = V1MetaRow::kTrashed | V1MetaRow::kSuspect;
    rows[4].row_flags = V1MetaRow::kPurged;
    rows[4].number4 = 100'002;  // a purged row's count never refuses
    f.add(FrameKind::Meta, meta_payload(rows));
    const Bytes ext = bytes_of("phần mở rộng");
    f.add(200, ext);
    // The counters lie beyond the ids in use: rows end at rows_n - 1 and the highest folder is 5.
    f.manifest.next_game_ord = rows_n;
    f.manifest.next_folder_id = 6;
    f.manifest.next_dict_id = 9;
    f.manifest.properties = {{"p", bytes_of("v")}};
}

struct Copied {
    MemoryStorage storage;
    V1Library source;
    std::optional<TsbLibrary> copy;
};

// Runs the builder on a new version-1 file, commits it and opens the result. The commit has to
// come after the builder, which also sets manifest fields.
TsbResult<V1Library> open_source(const std::function<void(TopLevelFile&)>& build, bool encrypted = false) {
    TopLevelFile f(1, encrypted);
    build(f);
    f.commit();
    return open_v1_library(f.storage(), creds_for(encrypted));
}

// Opens a snapshot of the bytes, so nothing the copying code still holds in memory can help, and
// later writes do not reach the original storage.
TsbResult<TsbLibrary> reopen(const MemoryStorage& storage, bool encrypted = false) {
    return open_tsb_library(std::make_unique<MemoryStorage>(storage.snapshot()), creds_for(encrypted), OpenMode::Write,
                            false);
}

// Runs once in plain form and once encrypted; the checks are the same, because encryption must not
// alter what is copied.
TEST(LegacyCopy, CopiesAndVerifiesEverything) {
    for (bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted);
        auto src = open_source([](TopLevelFile& f) { sample(f); }, encrypted);
        ASSERT_TRUE(src) << to_text(src.error());
        MemoryStorage storage;
        // The storage handed over is a copy of the object, but both share their content; that is
        // how the test can read the result through its own variable.
        auto copy = copy_legacy_library(*src, std::make_unique<MemoryStorage>(storage));
        ASSERT_TRUE(copy) << to_text(copy.error());
        // The copy comes back already committed, so the caller has nothing left to save.
        EXPECT_FALSE(copy->changed);
        auto again = reopen(storage, encrypted);
        ASSERT_TRUE(again) << to_text(again.error());
        ASSERT_TRUE(verify_legacy_copy(*src, *again)) << to_text(verify_legacy_copy(*src, *again).error());

        // Rows 0, 1 and 2 are live and row 3 is trashed; the purged row 4 is in neither count.
        EXPECT_EQ(again->container.manifest.live_records, 3u);
        EXPECT_EQ(again->container.manifest.trashed_records, 1u);
        // The first star unwraps the call's result, the second the record found. A purged game
        // still resolves by id, but with a node count of 0 in place of the 100,002 in its source
        // row.
        const StoredRecord purged = **resolve_stored_record(*again, uuid_to_text(game_id_of(4)));
        EXPECT_TRUE(purged.purged);
        EXPECT_EQ(purged.node_count, "0");
        EXPECT_TRUE(purged.start_fen.empty());
        EXPECT_TRUE(purged.source_missing_legacy);
        EXPECT_FALSE(purged.tsb_page);
        const StoredRecord suspect = **resolve_stored_record(*again, uuid_to_text(game_id_of(3)));
        EXPECT_TRUE(suspect.trashed);
        // The suspect flag of the old row lives on as an extra field of the record.
        EXPECT_EQ(suspect.extra.at("tsb.suspect"), velqa::base::Json(true));
        const StoredRecord one = **resolve_stored_record(*again, uuid_to_text(game_id_of(400000)));
        // Looking up the alias gives the record under its own id, that of row 1.
        EXPECT_EQ(one.game_id, uuid_to_text(game_id_of(1)));
        EXPECT_EQ(one.modified_at, "-5");
        // The value was the two bytes FF FE, which are not valid UTF-8. Each became the
        // replacement character U+FFFD, three bytes in UTF-8, so the text can be held as JSON.
        EXPECT_EQ(one.extra.at("tsb.legacy_lookup").if_object()->at("legacy.bad"),
                  velqa::base::Json("\xEF\xBF\xBD\xEF\xBF\xBD"));
        // Rows 0 and 2 both hold the line "B". Source and copy must settle on the same row, here
        // the later one; "A" occurs in row 0 alone.
        EXPECT_EQ(legacy_lookup_in_library(*again, "legacy.id", "B"), game_id_of(2));
        EXPECT_EQ(legacy_lookup_in_v1(*src, "legacy.id", "B"), game_id_of(2));
        EXPECT_EQ(legacy_lookup_in_library(*again, "legacy.id", "A"), game_id_of(0));
        EXPECT_EQ(legacy_lookup_in_library(*again, "legacy.id", "Z"), std::nullopt);
        EXPECT_EQ(folder_cache(*again).folders.at(5).collection->items,
                  (std::vector<Uuid>{game_id_of(1), game_id_of(0)}));

        // The copy answers queries and position searches over the source's games.
        Query q;
        q.player = "Đỏ 2";
        EXPECT_EQ(count_library_records(*again, q), 1u);
        // An empty query counts the live games: neither the trashed nor the purged one is
        // included.
        EXPECT_EQ(count_library_records(*again, Query{}), 3u);
        auto found = search_games_by_position(
            *again, "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1", {});
        ASSERT_TRUE(found) << to_text(found.error());
        // The position searched is the xiangqi starting position, so one position is found and the
        // live games all contain it.
        ASSERT_EQ(found->size(), 1u);
        EXPECT_EQ(found->front().games.size(), 3u);  // the trashed game is not reported
    }
}

// Damage is written through the normal tree functions and committed, so the library still opens
// without error. Only the comparison with the source can find the change.
TEST(LegacyCopy, OneChangedByteFailsTheCheck) {
    auto src = open_source([](TopLevelFile& f) { sample(f); });
    ASSERT_TRUE(src);
    MemoryStorage storage;
    ASSERT_TRUE(copy_legacy_library(*src, std::make_unique<MemoryStorage>(storage)));
    // Each case starts again from these bytes, so damage from one case does not carry over to the
    // next.
    const Bytes good = storage.snapshot();
    struct Case {
        const char* name;
        std::string_view tree;
        Bytes key;
    };
    const SegEntry* meta = nullptr;
    for (const auto& e : src->container.manifest.segments)
        if (e.kind == static_cast<std::uint8_t>(FrameKind::Meta)) meta = &e;
    // The key is the byte 3 followed by the segment id in eight bytes, highest first. For id 4
    // that would be 03, seven zero bytes and 04.
    Bytes meta_key{3};
    for (int i = 7; i >= 0; --i) meta_key.push_back(static_cast<std::uint8_t>(meta->seg_id >> (8 * i)));
    const Case cases[] = {
        {"a kept row", kLegacyRowsTree, Bytes{0, 0, 0, 2}},
        {"the manifest copy", kLegacyContextTree, bytes_of("manifest")},
        {"a copied META frame", kLegacyContextTree, meta_key},
    };
    for (const Case& k : cases) {
        MemoryStorage mem(good);
        auto lib = open_tsb_library(std::make_unique<MemoryStorage>(mem), OpenCredentials(), OpenMode::Write, false);
        ASSERT_TRUE(lib);
        auto v = paged_tree_get_named(lib->container, k.tree, k.key);
        ASSERT_TRUE(v && *v) << k.name;
        Bytes changed = **v;
        // Flips the lowest bit of the middle byte; the length stays the same, so a check of sizes
        // alone would pass.
        changed[changed.size() / 2] ^= 0x01;
        ASSERT_TRUE(paged_tree_put(lib->container, k.tree, k.key, changed));
        ASSERT_TRUE(commit_tsb_library(*lib));
        auto damaged = reopen_library(mem.snapshot());
        ASSERT_TRUE(damaged) << k.name;
        EXPECT_EQ(verify_legacy_copy(*src, *damaged).error(), TsbError::bad_schema(std::string(kLegacyCopyChanged)))
            << k.name;
    }
    // An extension frame of another payload.
    auto other = open_source([](TopLevelFile& f) {
        sample(f);
        f.add(201, bytes_of("khác"));
    });
    // The undamaged copy is compared with a source that has one frame more, so the check must also
    // notice something the copy lacks.
    auto lib = reopen_library(good);
    EXPECT_EQ(verify_legacy_copy(*other, *lib).error(), TsbError::bad_schema(std::string(kLegacyCopyChanged)));
}

TEST(LegacyCopy, RefusalsAndAnEmptySource) {
    struct Case {
        const char* name;
        std::function<void(TopLevelFile&)> build;
        std::optional<TsbError> want;
    };
    // Returns a builder that holds its own copy of the rows, because it runs later, after the
    // vector passed in is gone.
    auto with_rows = [](std::vector<V1MetaRow> rows) {
        return [rows](TopLevelFile& f) {
            f.add(FrameKind::LibInfo, encode_libinfo(library_info_new("x")));
            f.add(FrameKind::Folders, folders_payload({}));
            const std::uint64_t games = f.next_seg_id();
            f.add(FrameKind::Games, games_payload({{0, game_bytes(0), {}}, {1, game_bytes(1), {}}}));
            std::vector<V1MetaRow> placed = rows;
            // The frame id is known only once the builder runs, so the rows are created with 0 and
            // corrected here.
            for (auto& r : placed) r.games_frame = games;
            f.add(FrameKind::Meta, meta_payload(placed));
            f.manifest.next_game_ord = 2;
        };
    };
    V1MetaRow big = row_of(0, 0);
    // Together with the next row this marks the limit from both sides: 100,001 nodes are copied,
    // 100,002 are refused.
    big.number4 = 100'002;
    V1MetaRow edge = row_of(0, 0);
    edge.number4 = 100'001;
    V1MetaRow twin = row_of(1, 0, V1MetaRow::kPurged);
    // Gives the purged row 1 the id of the live row 0; a lookup by that id would have two answers.
    twin.game_id = game_id_of(0);
    const Case cases[] = {
        {"node count above the whole-tree limit", with_rows({big}),
         TsbError::limit("legacy tree requires paginated copy qualification; original retained")},
        {"node count at the limit", with_rows({edge}), std::nullopt},
        {"a purged and a live row with one id", with_rows({row_of(0, 0), twin}),
         TsbError::bad_schema("ambiguous legacy purged/live game ID; original retained")},
        {"no rows", with_rows({}), std::nullopt},
    };
    for (const Case& k : cases) {
        auto src = open_source(k.build);
        // The source itself opens in all four cases, so an expected error comes from the copy and
        // not from reading version 1.
        ASSERT_TRUE(src) << k.name << ": " << to_text(src.error());
        MemoryStorage storage;
        auto copy = copy_legacy_library(*src, std::make_unique<MemoryStorage>(storage));
        if (k.want) {
            EXPECT_EQ(copy.error(), *k.want) << k.name;
            EXPECT_EQ(*storage.len(), 0u) << k.name;  // refused before the target was touched
            continue;
        }
        ASSERT_TRUE(copy) << k.name << ": " << to_text(copy.error());
        auto again = reopen(storage);
        ASSERT_TRUE(again);
        EXPECT_TRUE(verify_legacy_copy(*src, *again)) << k.name;
        // Even without rows the manifest copy is stored, so the check has something to compare.
        EXPECT_TRUE(*paged_tree_get_named(again->container, kLegacyContextTree, bytes_of("manifest")));
    }
    auto src = open_source([](TopLevelFile& f) { sample(f); });
    // Changed in the opened object and not in the file: the alias leads to ordinal 99, while the
    // sample has rows 0 to 4.
    src->identity.by_alias_game_id[game_id_of(77)] = 99;
    MemoryStorage storage;
    EXPECT_EQ(copy_legacy_library(*src, std::make_unique<MemoryStorage>(storage)).error(),
              TsbError::bad_schema("legacy alias target"));
    MemoryStorage used;
    (void)used.append(bytes_of("x"));
    auto fresh = open_source([](TopLevelFile& f) { sample(f); });
    // The target already holds one byte, and a copy goes only into empty storage.
    EXPECT_FALSE(copy_legacy_library(*fresh, std::make_unique<MemoryStorage>(used)));
}

TEST(LegacySlow, TenThousandRowsCopyAndVerify) {
    // The sample has 5 rows of its own, so 9,995 more make 10,000.
    auto src = open_source([](TopLevelFile& f) { sample(f, 9'995); });
    ASSERT_TRUE(src) << to_text(src.error());
    ASSERT_EQ(src->rows.by_ord.size(), 10'000u);
    // Started after the source has been built and opened; the time covers copying, reopening and
    // verifying. It is recorded and printed but not held to a limit.
    const auto start = std::chrono::steady_clock::now();
    MemoryStorage storage;
    ASSERT_TRUE(copy_legacy_library(*src, std::make_unique<MemoryStorage>(storage)));
    auto again = reopen(storage);
    ASSERT_TRUE(again);
    auto verified = verify_legacy_copy(*src, *again);
    ASSERT_TRUE(verified) << to_text(verified.error());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    RecordProperty("copy_and_verify_seconds", std::to_string(seconds));
    std::printf("[library] 10,000 version-1 rows copied and verified in %.2f s\n", seconds);
}

}  // namespace
}  // namespace velqa::tsb
