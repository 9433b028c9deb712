// Damaged version-1 and version-2 files through the migrations, and damaged source
// libraries through an import: every run ends in a value or an error, never a crash, and
// the bytes of the source are never changed. Run it under the sanitizers as well.
#include "velqa-tsb/library2_migration.hpp"

#include "velqa-tsb/commit.hpp"
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/libinfo_format.hpp"
#include "velqa-tsb/paged.hpp"

#include "grec_test_writer.hpp"
#include "library_fixtures.hpp"
#include "v1_test_writer.hpp"

#include <fstream>
#include <functional>
#include <random>
#include <sstream>

namespace velqa::tsb {
namespace {

using namespace testing;

// The number of runs can be raised for a longer search. Text that is not a number becomes 0
// through atoi, and the tests then fail on their final counts instead of passing without a run.
int runs() { return std::getenv("TSB_MUTATION_RUNS") ? std::atoi(std::getenv("TSB_MUTATION_RUNS")) : 300; }

// Makes one to three random edits in place: a byte replaced, a bit flipped, a byte removed or the
// tail cut off. A replacement can draw the old value, so the data may come out unchanged.
void mutate_migration(Bytes& b, std::mt19937_64& rng) {
    for (int e = 1 + static_cast<int>(rng() % 3); e > 0 && !b.empty(); --e) {
        // Drawn anew for each edit because the size may have shrunk. The loop condition stops at
        // an empty buffer, which would otherwise make this a division by zero.
        const std::size_t at = rng() % b.size();
        switch (rng() % 4) {
            case 0: b[at] = static_cast<std::uint8_t>(rng()); break;
            case 1: b[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
            case 2: b.erase(b.begin() + static_cast<std::ptrdiff_t>(at)); break;
            // Keeps the bytes before the chosen place: 10 bytes with at = 4 leave 4, and at = 0
            // leaves none.
            default: b.resize(at); break;
        }
    }
}

// `damage` sees each payload with its frame's place (0 LIBINFO, 1 FOLDERS, 2 GAMES, 3 META,
// 4 an extension frame) before it is written, so the frames stay whole and the decoders meet it.
Bytes v1_library(const std::function<void(int, Bytes&)>& damage = {}) {
    TopLevelFile f(1);
    auto add = [&](int place, std::uint8_t kind, Bytes payload) {
        if (damage) damage(place, payload);
        f.add(kind, payload);
    };
    add(0, static_cast<std::uint8_t>(FrameKind::LibInfo), encode_libinfo(library_info_new("cũ")));
    Folder top;
    top.id = 2;
    top.name = "Gốc";
    top.collection = Collection{"a", {}, 0, {{"Một", 0}}, {test_record_id()}};
    add(1, static_cast<std::uint8_t>(FrameKind::Folders), folders_payload({top}));
    // Must be read after the folders frame is added and before the games frame is, with no other
    // add between: the metadata rows below name the games frame by this id.
    const std::uint64_t games = f.next_seg_id();
    std::vector<GameEntry> entries;
    std::vector<V1MetaRow> rows;
    for (std::uint32_t ord = 0; ord < 4; ++ord) {
        GrecNode root;
        root.children.push_back({mv(ord % 2 ? "b2e2" : "h2e2"), 0, {}, {}});
        Uuid id = test_record_id();
        // The last byte becomes the ordinal, so the four games get distinct ids that their
        // metadata rows repeat.
        id[15] = static_cast<std::uint8_t>(ord);
        entries.push_back({ord, grec_record(root, {text_field(40, "Đỏ")}, {}, id), {}});
        V1MetaRow row;
        row.game_ord = ord;
        row.game_id = id;
        row.games_frame = games;
        row.record_hash[0] = static_cast<std::uint8_t>(ord);
        // The last of the four games is in the trash, so the copying of trashed records is covered
        // as well.
        row.row_flags = ord == 3 ? V1MetaRow::kTrashed : 0;
        row.folders = {2};
        row.row_extras = {{"legacy.id", "L" + std::to_string(ord)}};
        rows.push_back(row);
    }
    add(2, static_cast<std::uint8_t>(FrameKind::Games), games_payload(entries));
    add(3, static_cast<std::uint8_t>(FrameKind::Meta), meta_payload(rows));
    add(4, 200, bytes_of("mở rộng"));
    // One past the highest ordinal used, 0 to 3. It belongs to the manifest, so it has to be set
    // before the commit.
    f.manifest.next_game_ord = 4;
    f.commit();
    return f.bytes();
}

Bytes v2_library() {
    std::ifstream in(std::string(VELQA_TEST_DATA) + "/v2_records_folders.tsb", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(MigrationSlow, DamagedVersion1FilesGiveErrorsOnly) {
    const Bytes good = v1_library();
    {
        // The undamaged file has to open first; otherwise each run below could be refused for a
        // reason that has nothing to do with the damage.
        auto src = open_v1_library(std::make_unique<MemoryStorage>(good), OpenCredentials());
        ASSERT_TRUE(src) << to_text(src.error());
    }
    // The seed is fixed, so a failing run can be repeated by its number. Adding or removing a draw
    // changes the damage of the runs after it.
    std::mt19937_64 rng(170);
    int copied = 0, refused = 0;
    for (int run = 0; run < runs(); ++run) {
        SCOPED_TRACE(run);
        Bytes bytes = good;
        // Even runs damage the finished file anywhere. Odd runs damage one of the five payloads
        // before it is framed, which gets past the outer checks and reaches the decoders.
        if (run % 2 == 0) {
            mutate_migration(bytes, rng);
        } else {
            const int place = static_cast<int>(rng() % 5);
            bytes = v1_library([&](int at, Bytes& payload) {
                if (at == place) mutate_migration(payload, rng);
            });
        }
        MemoryStorage source_storage(bytes);
        // The reader works on a copy that shares its bytes with source_storage, so the comparison
        // at the end of the run would show a write made through it.
        auto src = open_v1_library(std::make_unique<MemoryStorage>(source_storage), OpenCredentials());
        if (src) {
            MemoryStorage target;
            auto copy = copy_legacy_library(*src, std::make_unique<MemoryStorage>(target));
            if (copy) {
                auto again = reopen_library(target.snapshot());
                // A run counts as copied only if the target reopens and agrees with the source. A
                // copy that finished but fails either step is counted as refused.
                if (again && verify_legacy_copy(*src, *again))
                    ++copied;
                else
                    ++refused;
            } else {
                ++refused;
            }
        } else {
            ++refused;
        }
        ASSERT_EQ(source_storage.snapshot(), bytes);
    }
    EXPECT_GT(refused, 0);
    // Both counts must be above zero. If damage were refused each time at the open, the copy and
    // its verification would not have been exercised at all.
    EXPECT_GT(copied, 0);
}

TEST(MigrationSlow, DamagedVersion2FilesGiveErrorsOnly) {
    const Bytes good = v2_library();
    ASSERT_FALSE(good.empty());
    std::mt19937_64 rng(171);
    int migrated = 0, refused = 0;
    for (int run = 0; run < runs(); ++run) {
        SCOPED_TRACE(run);
        Bytes bytes = good;
        mutate_migration(bytes, rng);
        MemoryStorage source_storage(bytes);
        // The legacy flag is set so that the older folder table is loaded and goes through the
        // migration too. The seeded entropy keeps the run repeatable.
        auto src = open_tsb_library(std::make_unique<MemoryStorage>(source_storage), OpenCredentials(), OpenMode::Read,
                                    true, std::make_unique<SeededEntropy>(3));
        bool ok = false;
        if (src) {
            MemoryStorage target;
            // Only the result of the migration counts here; the target is not reopened. What
            // matters is that the call returns, whatever the damage was.
            ok = migrate_v2_library(*src, std::make_unique<MemoryStorage>(target)).has_value();
        }
        ++(ok ? migrated : refused);
        ASSERT_EQ(source_storage.snapshot(), bytes);
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(migrated, 0);
}

Bytes source_library() {
    MemoryStorage storage;
    TsbLibrary lib = new_library(storage, 31);
    const std::uint32_t top = *create_library_folder(lib, 0, "Khai cuộc");
    // A folder inside the first one, turned into a collection below, so the import meets both
    // nesting and a collection.
    const std::uint32_t coll = *create_library_folder(lib, top, "Tuyển");
    EXPECT_TRUE(make_collection_from_folder(lib, coll));
    // The records added below refer to this kept source file by its hash, so it must be stored
    // first.
    const std::string key = store_kept_source(lib, "ván.xqf", "xqf", Bytes(5000, 3))->sha256;
    const char* moves[] = {"h2e2", "b2e2", "h0g2"};
    for (int i = 0; i < 3; ++i) {
        record::CanonicalRecord r = sample_record();
        // Without an id of its own each record gets a new one when it is added; otherwise all
        // three would carry the id of the sample.
        r.game_id.reset();
        r.root.children[0].ext.clear();
        // Different first moves keep the three records different in content, so that none is taken
        // for a duplicate of another.
        r.root.children[0].move_uci = moves[i];
        r.root.children[0].children.clear();
        // All three name the same kept source, each with its own number i. The first two go to the
        // outer folder, the last one to the collection.
        auto out = add_record_from_source(lib, record::flatten_record_tree(r), key, i,
                                          {.folders = {i == 2 ? coll : top}});
        EXPECT_TRUE(out) << to_text(out.error());
    }
    // The snapshot holds what was written to the storage, so the records have to be committed
    // before it is taken.
    EXPECT_TRUE(commit_tsb_library(lib));
    return storage.snapshot();
}

TEST(MigrationSlow, DamagedSourcesOfAnImportGiveErrorsOnly) {
    const Bytes good = source_library();
    std::mt19937_64 rng(162);
    int imported = 0, refused = 0;
    for (int run = 0; run < runs(); ++run) {
        SCOPED_TRACE(run);
        Bytes bytes = good;
        if (run % 2 == 0) {
            mutate_migration(bytes, rng);
        } else {
            // One entry of a tree damaged in place and committed: the readers meet the damage.
            static const char* trees[] = {"records",      "record_order",  "sources", "source_chunks", "folders",
                                          "folder_items", "query_headers", "aliases", "settings"};
            MemoryStorage work(bytes);
            // Opened for writing on a copy of the good library, so that the damaged value goes in
            // through an ordinary put and commit and the file around it stays well formed.
            auto lib = open_tsb_library(std::make_unique<MemoryStorage>(work), OpenCredentials(), OpenMode::Write,
                                        false, std::make_unique<SeededEntropy>(4));
            ASSERT_TRUE(lib);
            const char* tree = trees[rng() % std::size(trees)];
            auto entries = paged_tree_scan_named(lib->container, tree, {}, std::nullopt, 100);
            ASSERT_TRUE(entries);
            // A tree without entries offers nothing to damage; the run then goes on with the
            // library as it was and simply imports it.
            if (!entries->empty()) {
                // The binding copies the pair, so mutating v leaves the scanned page alone while k
                // still names the entry to overwrite.
                auto [k, v] = (*entries)[rng() % entries->size()];
                mutate_migration(v, rng);
                ASSERT_TRUE(paged_tree_put(lib->container, tree, k, v));
                // Such a run is left out of both counts, so imported and refused together may come
                // to less than the number of runs.
                if (!commit_v3(lib->container)) continue;  // a value the commit itself refuses
            }
            bytes = work.snapshot();
        }
        MemoryStorage source_storage(bytes);
        auto src = open_tsb_library(std::make_unique<MemoryStorage>(source_storage), OpenCredentials(), OpenMode::Read,
                                    false, std::make_unique<SeededEntropy>(3));
        bool ok = false;
        if (src) {
            MemoryStorage target_storage;
            // Each run imports into a new target, so entries left by an earlier damaged import
            // cannot affect it.
            TsbLibrary target = new_library(target_storage, 5);
            ok = import_batch_into_library(target, *src, {.target_path = {"Nhập"}}).has_value();
        }
        ++(ok ? imported : refused);
        // Checked for each run that gets this far, whether the import succeeded, failed or did not
        // start because the open refused.
        ASSERT_EQ(source_storage.snapshot(), bytes);
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(imported, 0);
}

}  // namespace
}  // namespace velqa::tsb
