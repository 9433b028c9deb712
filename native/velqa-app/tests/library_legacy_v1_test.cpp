// Migration of a version-1 personal store: the library database copies and checks it; the
// migration around it keeps the old file's bytes and identity and names the copy in the
// catalog, and the copy holds every game once the catalog names it.
#include "velqa-app/library/catalog.hpp"
#include "velqa-app/library/library_legacy_copy.hpp"

#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/library2_migration.hpp"
#include "velqa-tsb/query.hpp"

#include "grec_test_writer.hpp"
#include "v1_test_writer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;
using namespace velqa;
using namespace velqa::app;

namespace {

using namespace velqa::tsb::testing;

constexpr std::string_view kV1OldName = "Kho cá nhân.tsb";

// Overwrites the last four bytes of the base id, 12 to 15, with ord in little-endian order. The
// collection, the game records and the meta rows all take their ids from here, which is what ties
// the three together for one ord.
tsb::Uuid game_id_of(std::uint32_t ord) {
    tsb::Uuid id = test_record_id();
    tsb::store_u32_le(id.data() + 12, ord);
    return id;
}

// Rows 0-2 live, 3 trashed, 4 purged; a folder and a collection.
tsb::Bytes v1_store_bytes() {
    TopLevelFile f(1, false);
    f.add(tsb::FrameKind::LibInfo, tsb::encode_libinfo(tsb::library_info_new("Kho cá nhân")));
    tsb::Folder top;
    top.id = 3;
    top.name = "Gốc";
    tsb::Folder coll;
    coll.id = 5;
    coll.parent = 3;
    coll.name = "Tuyển";
    // Lists game 1 before game 0. The meta rows further down put the same two games into folder 5,
    // and the two sides have to be changed together.
    coll.collection = tsb::Collection{"Tác giả", {"hay"}, 1, {{"Một", 0}}, {game_id_of(1), game_id_of(0)}};
    f.add(tsb::FrameKind::Folders, folders_payload({top, coll}));
    // Read before the Games frame is added, while the next id is still the one that frame will
    // get; the meta rows store it to point at their records.
    const std::uint64_t games = f.next_seg_id();
    std::vector<GameEntry> entries;
    for (std::uint32_t ord = 0; ord < 5; ++ord) {
        // The purged game keeps its meta row but has no record, so four entries stand against five
        // rows.
        if (ord == 4) continue;
        GrecNode root;
        // Builds one line of moves by stepping into the child just added. The pointer into the
        // children vector stays valid because no node gets a second child, which could reallocate
        // it. Game 0 gets h2e2 alone; game 3 gets h2e2, h7e7, h2e2, h7e7.
        GrecNode* at = &root;
        for (std::uint32_t i = 0; i < 1 + ord; ++i) {
            at->children.push_back({i % 2 ? mv("h7e7") : mv("h2e2"), 0, {}, {}});
            at = &at->children.back();
        }
        entries.push_back(
            {ord, grec_record(root, {text_field(1, "Ván " + std::to_string(ord))}, {}, game_id_of(ord)), {}});
    }
    f.add(tsb::FrameKind::Games, games_payload(entries));
    std::vector<tsb::V1MetaRow> rows;
    for (std::uint32_t ord = 0; ord < 5; ++ord) {
        tsb::V1MetaRow row;
        row.game_ord = ord;
        row.game_id = game_id_of(ord);
        row.games_frame = games;
        row.revision = 1;
        row.modified_at = 2000 + ord;
        // Both hashes are made from ord, not computed from the record, so they merely differ from
        // row to row.
        tsb::store_u32_le(row.record_hash.data(), ord);
        row.content_hash.fill(static_cast<std::uint8_t>(ord));
        row.number4 = 2 + ord;
        rows.push_back(row);
    }
    rows[0].folders = {3, 5};
    rows[1].folders = {5};
    rows[3].row_flags = tsb::V1MetaRow::kTrashed;
    rows[4].row_flags = tsb::V1MetaRow::kPurged;
    f.add(tsb::FrameKind::Meta, meta_payload(rows));
    // Each counter stands one above the highest number used: ord 4 counts even though it is
    // purged, and the folder ids are 3 and 5.
    f.manifest.next_game_ord = 5;
    f.manifest.next_folder_id = 6;
    f.commit();
    return f.bytes();
}

// Owns a fresh temporary directory for one test. Declared first in its scope, it is destroyed
// last, after the storages and libraries that have files open in it.
struct StoreDir {
    fs::path path;
    StoreDir() {
        // A writable array, because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/velqa-legacy-v1-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~StoreDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Binary mode keeps the comparison byte for byte; a file that cannot be opened reads as an empty
// string.
std::string read_v1_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

LegacyCopyOps library_ops() { return {}; }

}  // namespace

TEST(LegacyCopyV1, VersionOneStoreBecomesTheActiveCopyAndSurvivesAReopen) {
    StoreDir dir;
    const fs::path old = dir.path / kV1OldName;
    const auto bytes = v1_store_bytes();
    // The unnamed stream closes at the end of this statement, so the bytes are on disk before they
    // are read back or opened.
    std::ofstream(old, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const std::string before = read_v1_bytes(old);
    // Taken right before the copy, whose file name must carry the following number: if this gives
    // 7, the name ends in -8.tsb. Another name drawn in between would break the check.
    const std::uint64_t counter = next_catalog_name_counter();
    std::string new_path;
    {
        auto storage = tsb::open_file_storage(old, false);
        ASSERT_TRUE(storage);
        auto sel = library_legacy_copy(dir.path, old, std::move(*storage), 1, std::nullopt, library_ops());
        ASSERT_TRUE(sel) << sel.error();
        EXPECT_EQ(sel->path.filename().string(),
                  fmt::format("Kho cá nhân.migrated-v3-{}-{}.tsb", ::getpid(), counter + 1));
        new_path = sel->path.string();
        // Dropped here as a crash right after the catalog save would leave it.
    }
    EXPECT_EQ(read_v1_bytes(old), before);
    auto cat = load_catalog(dir.path);
    ASSERT_TRUE(cat);
    ASSERT_EQ(cat->libraries.size(), 1u);
    EXPECT_EQ(dir.path / cat->libraries[0].file, fs::path(new_path));
    // The migration entry is keyed by the old file name and holds the same relative name as the
    // library entry.
    EXPECT_EQ(cat->migrations.at("legacy-copy-v1:Kho cá nhân.tsb"), cat->libraries[0].file);

    auto storage = tsb::open_file_storage(new_path, false);
    ASSERT_TRUE(storage);
    auto reopened = tsb::open_tsb_library(std::move(*storage), tsb::OpenCredentials(), tsb::OpenMode::Write, false);
    ASSERT_TRUE(reopened) << tsb::to_text(reopened.error());
    EXPECT_EQ(library_identity_text(*reopened), cat->libraries[0].uuid);
    // Games 0, 1 and 2 count; the trashed and the purged one do not.
    EXPECT_EQ(tsb::count_library_records(*reopened, tsb::Query{}), 3u);
    auto folders = tsb::try_folder_cache(*reopened);
    ASSERT_TRUE(folders);
    // The plain folder and the collection both count as folders.
    EXPECT_EQ((*folders)->folders.size(), 2u);
}

TEST(LegacyCopyV1, CopyUnderAnotherIdentityIsRefused) {
    StoreDir dir;
    const fs::path old = dir.path / kV1OldName;
    const auto bytes = v1_store_bytes();
    std::ofstream(old, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    auto ops = library_ops();
    // Replaces the copying step with one that creates a library from the source's info alone and
    // takes over no games or folders.
    ops.copy_v1 = [](tsb::V1Library& source, std::unique_ptr<tsb::ContainerStorage> target) {
        return tsb::create_tsb_library(std::move(target), source.info, tsb::KeySlotSpec::none());
    };
    auto storage = tsb::open_file_storage(old, false);
    ASSERT_TRUE(storage);
    auto sel = library_legacy_copy(dir.path, old, std::move(*storage), 1, std::nullopt, ops);
    ASSERT_FALSE(sel);
    EXPECT_EQ(sel.error(), kLegacyRefusalText);
    // A refusal must come before the catalog is written, or the catalog could name the rejected
    // file.
    EXPECT_FALSE(fs::exists(dir.path / "catalog.json"));
}

// Seeded byte edits of a small version-1 store: a copy or a text, and the old bytes kept.
TEST(LegacyCopyV1MutationSlow, DamagedOldStoresEndWithACopyOrAText) {
    const auto seed = v1_store_bytes();
    // The fixed seed repeats the same edits on every run, so a reported round number can be
    // reproduced.
    std::mt19937_64 rng(1979);
    int refused = 0;
    for (int round = 0; round < 60; ++round) {
        std::string bytes(seed.begin(), seed.end());
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = rng() % bytes.size();
            // About one edit in eight cuts the file, the others flip a single bit. The cut leaves
            // at least 16 bytes, so an offset of 5 still gives 16 and the version bytes read below
            // exist.
            if (rng() % 8 == 0)
                bytes.resize(std::max<std::size_t>(at, 16));
            else
                bytes[at] = static_cast<char>(bytes[at] ^ (1 << (rng() % 8)));
        }
        // A new directory per round keeps a catalog or copy from an earlier round out of this one.
        StoreDir dir;
        std::ofstream(dir.path / kV1OldName, std::ios::binary) << bytes;
        // The version comes from the edited bytes, low byte first, so it may no longer be 1: bytes
        // 1 and 0 give 1, and flipping bit 1 of the first gives 3. The inner casts stop a negative
        // char from spreading its sign.
        const auto version = static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[8]) |
                                                        (static_cast<std::uint8_t>(bytes[9]) << 8));
        auto storage = tsb::open_file_storage(dir.path / kV1OldName, false);
        ASSERT_TRUE(storage);
        auto result = library_legacy_copy(dir.path, dir.path / kV1OldName, std::move(*storage), version, std::nullopt);
        if (!result) {
            ++refused;
            EXPECT_FALSE(result.error().empty());
        }
        EXPECT_EQ(read_v1_bytes(dir.path / kV1OldName), bytes) << "round " << round;
    }
    // Without at least one refusal in the 60 rounds, the check for an error text would never have
    // run.
    EXPECT_GT(refused, 0);
}

// Writes the fuzz seed of a version-1 store (run by hand with --gtest_also_run_disabled_tests).
TEST(LegacyCopyV1SeedWriter, DISABLED_Write) {
    const auto bytes = v1_store_bytes();
    std::ofstream(std::string(VELQA_SOURCE_DIR) + "/native/velqa-app/fuzz/seeds/legacy_v1_small.tsb", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
