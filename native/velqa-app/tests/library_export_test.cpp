/*
 * Exports a prepared library, whole or one collection at a time, and checks the result by opening
 * the written file again and comparing it with the source. The fixture builds a fresh store with
 * games, a kept source and nested folders, and commits it before the test body runs. The tests
 * then share that state, its game ids and its folder ids. Later tests cover refused destinations,
 * exports that fail part way, and loading games by key for other formats. Section pruning is
 * tested by itself, on plain values without a store.
 */
#include <gtest/gtest.h>

#include "library_support.hpp"
#include "velqa-app/library/library_export.hpp"
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/query.hpp"
#include "velqa-tsb/query_eval.hpp"
#include "velqa-tsb/sources.hpp"
#include "velqa-tsb/text.hpp"

#include <fmt/format.h>

namespace velqa::app {
namespace {

using namespace velqa::app::testing;

// A section's new start is the number of kept items before its old start. In the first case
// positions 0, 1, 4 and 5 stay, so "hai" at 2 and "ba" at 4 both map to 2, and the later one wins.
// In the second, three items stay and "b" at 3 maps to 3, which is past the last kept index 2.
TEST(CollectionSections, Pruning) {
    const std::vector<tsb::Section> s = {{"một", 0}, {"hai", 2}, {"ba", 4}};
    // Positions 2 and 3 not exported: the second section gives way to the third at 2.
    EXPECT_EQ(prune_collection_sections(s, {true, true, false, false, true, true}),
              (std::vector<tsb::Section>{{"một", 0}, {"ba", 2}}));
    // A section starting past the last kept item is dropped; a start beyond the items counts as the end.
    EXPECT_EQ(prune_collection_sections({{"a", 0}, {"b", 3}, {"c", 99}}, {true, true, true, false}),
              (std::vector<tsb::Section>{{"a", 0}}));
    // With no item kept there is no position a section could start at, so even the one at 0 goes.
    EXPECT_TRUE(prune_collection_sections(s, {false, false, false, false, false, false}).empty());
}

// Each test gets its own directory and store, so a test may export into the libraries folder
// without affecting the next one.
class LibraryExport : public ::testing::Test {
protected:
    // The ASSERT macros matter here: a fatal failure in SetUp makes GoogleTest skip the test body,
    // which would otherwise dereference ids and folders that were never created.
    void SetUp() override {
        state_ = open_library_workspace(dir_.path());
        ASSERT_TRUE(state_.active_path);
        tsb::TsbLibrary& lib = state_.active;
        static const char* firsts[] = {"h2e2", "b2e2", "h0g2", "b0c2", "c3c4", "g3g4"};
        // Both the first move and Red's name differ from game to game, so the six records have
        // different content. The name "Đỏ i" also ties a game to its index in ids_.
        for (int i = 0; i < 6; ++i) {
            auto r = line_record({firsts[i], "h9g7"}, fmt::format("Đỏ {}", i), "Đen");
            auto added = tsb::add_game_record(lib, std::move(r), tsb::AddOptions{});
            ASSERT_TRUE(added);
            ids_.push_back(*tsb::uuid_from_text(added->game_id));
        }
        // A game read from a kept source.
        const std::string source_bytes = "nguồn giữ lại: " + std::string(5000, 'x');
        // The source's SHA-256 is its key: it links the next record to these bytes, and later it
        // is used to read them back out of the exported copy.
        auto kept = tsb::store_kept_source(
            lib, "nguon.pgn", "pgn",
            tsb::ByteView(reinterpret_cast<const std::uint8_t*>(source_bytes.data()), source_bytes.size()));
        ASSERT_TRUE(kept) << tsb::to_text(kept.error());
        source_key_ = kept->sha256;
        source_bytes_ = source_bytes;
        auto flat = record::flatten_record_tree(line_record({"a3a4"}, "Nguồn", "Đen"));
        auto from_source = tsb::add_record_from_source(lib, flat, source_key_, 0, tsb::AddOptions{});
        ASSERT_TRUE(from_source) << tsb::to_text(from_source.error());
        // This is ids_[6], the seventh game. It is put in no folder, so a whole-library export
        // must carry it while a collection export must not.
        ids_.push_back(*tsb::uuid_from_text(from_source->game_id));

        // Folders: a collection of games 0..5 with sections at 0, 2, 4, another collection of 0 and 5.
        group_ = *tsb::create_library_folder(lib, 0, "Nhóm");
        // Nested under the group, so a query on group_ finds the games of "Tập A" only when it
        // includes subfolders.
        coll_ = *tsb::create_library_folder(lib, group_, "Tập A");
        other_ = *tsb::create_library_folder(lib, 0, "Tập B");
        ASSERT_TRUE(tsb::make_collection_from_folder(lib, coll_));
        ASSERT_TRUE(tsb::make_collection_from_folder(lib, other_));
        // "Tập A" holds games 0, 1, 4 and 5, and "Tập B" holds 2 and 5. Game 5 is the one they
        // share, which the collection export test relies on.
        const std::vector<tsb::Uuid> in_a = {ids_[0], ids_[1], ids_[4], ids_[5]};
        ASSERT_TRUE(tsb::set_folder_membership(lib, in_a, coll_, true));
        const std::vector<tsb::Uuid> in_b = {ids_[2], ids_[5]};
        ASSERT_TRUE(tsb::set_folder_membership(lib, in_b, other_, true));
        auto& a = *tsb::folder_cache(lib).folders.at(coll_).collection;
        // The sections are edited directly in the cached folder, so the folders are marked as
        // changed by hand before the commit. With four items, the starts 0, 2 and 3 all fall on
        // existing positions.
        a.sections = {{"Đầu", 0}, {"Giữa", 2}, {"Cuối", 3}};
        lib.folders_dirty = true;
        ASSERT_TRUE(commit_library_changes(state_));
    }
    // Opens a store for reading, independently of state_, so the checks see what is in the file.
    // Without a password it passes empty credentials, which an encrypted store refuses.
    tsb::TsbLibrary reopen(const fs::path& p, const std::optional<std::string>& password = std::nullopt) {
        auto storage = tsb::open_file_storage(p, false);
        EXPECT_TRUE(storage);
        auto lib = tsb::open_tsb_library(std::move(*storage),
                                         password ? tsb::OpenCredentials(*password) : tsb::OpenCredentials(),
                                         tsb::OpenMode::Read, false);
        EXPECT_TRUE(lib) << tsb::to_text(lib.error());
        return std::move(*lib);
    }
    // Lists temporary export files by their name prefix. It looks only in "out", and
    // directory_iterator throws when that folder is missing, so a test must create it before
    // calling this.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_.path() / "out"))
            if (e.path().filename().string().starts_with(".tarsu-export-")) out.push_back(e.path().filename());
        return out;
    }
    LibraryTempDir dir_;
    LibraryState state_;
    std::vector<tsb::Uuid> ids_;
    std::uint32_t group_ = 0, coll_ = 0, other_ = 0;
    std::string source_key_, source_bytes_;
};

TEST_F(LibraryExport, WholeLibraryReopensEqual) {
    fs::create_directories(dir_.path() / "out");
    const fs::path dest = dir_.path() / "out" / "bản sao.tsb";
    auto count = export_library_to_tsb(state_, ExportWholeLibrary{}, dest, tsb::library_info_new("Bản sao"),
                                       tsb::KeySlotSpec::none());
    ASSERT_TRUE(count) << count.error();
    // Six added games plus the one read from the kept source.
    EXPECT_EQ(*count, 7u);
    EXPECT_TRUE(leftovers().empty());
    tsb::TsbLibrary copy = reopen(dest);
    EXPECT_EQ(copy.info.name, "Bản sao");
    // Looking up the copy by the original ids shows that export keeps them; the trees must then
    // match node for node.
    for (const auto& id : ids_) {
        auto a = tsb::load_record_tree(state_.active, tsb::uuid_to_text(id));
        auto b = tsb::load_record_tree(copy, tsb::uuid_to_text(id));
        ASSERT_TRUE(a && b);
        EXPECT_EQ(*a, *b);
    }
    auto bytes = tsb::read_source_bytes(copy.container, source_key_, 0, source_bytes_.size());
    ASSERT_TRUE(bytes) << tsb::to_text(bytes.error());
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), source_bytes_);
    // The same answers to a few queries.
    tsb::Query by_player;
    by_player.red = "Đỏ 3";
    tsb::Query in_collection;
    in_collection.folder = tsb::FolderScope::folder(group_, true);
    // The expected answers come from the source library, so an empty query, a player name and a
    // folder scope with subfolders must select the same ids on both sides.
    for (const tsb::Query& q : {tsb::Query{}, by_player, in_collection})
        EXPECT_EQ(tsb::query_record_ids(copy, q), tsb::query_record_ids(state_.active, q)) << tsb::write_query_json(q);
    EXPECT_EQ(tsb::folder_cache(copy).folders.size(), 3u);

    // With a password the copy asks for it.
    tsb::KeySlotSpec spec = tsb::KeySlotSpec::with_password("mk");
    spec.m_cost_kib = 64;
    spec.t_cost = 1;
    const fs::path locked = dir_.path() / "out" / "khóa.tsb";
    ASSERT_TRUE(export_library_to_tsb(state_, ExportWholeLibrary{}, locked, tsb::library_info_new("K"), spec));
    auto storage = tsb::open_file_storage(locked, false);
    // Opening with empty credentials must fail for the locked file. The same file then opens with
    // the password and still counts seven games.
    auto refused = tsb::open_tsb_library(std::move(*storage), tsb::OpenCredentials(), tsb::OpenMode::Read, false);
    EXPECT_FALSE(refused);
    tsb::TsbLibrary unlocked = reopen(locked, "mk");
    EXPECT_EQ(tsb::count_library_records(unlocked, tsb::Query{}), 7u);
}

TEST_F(LibraryExport, OpenStoresAreRefused) {
    const fs::path store = *state_.active_path;
    fs::create_directories(dir_.path() / "out");
    fs::create_symlink(store, dir_.path() / "out" / "link.tsb");
    fs::create_hard_link(store, dir_.path() / "out" / "hard.tsb");
    const auto before = read_file(store);
    // All three paths lead to the same file. A comparison of path text would catch only the first,
    // and resolving symbolic links would still miss the hard link, which has a real path of its
    // own.
    for (const fs::path& p : {store, dir_.path() / "out" / "link.tsb", dir_.path() / "out" / "hard.tsb"}) {
        auto r = export_library_to_tsb(state_, ExportWholeLibrary{}, p, tsb::library_info_new("x"),
                                       tsb::KeySlotSpec::none());
        ASSERT_FALSE(r) << p;
        EXPECT_EQ(r.error(), "Chọn file xuất khác với kho đang mở");
    }
    // Comparing the bytes shows that the refusal came before anything was written through one of
    // the links.
    EXPECT_EQ(read_file(store), before);
    EXPECT_TRUE(leftovers().empty());
    // A new file in the libraries folder is fine.
    EXPECT_TRUE(export_library_to_tsb(state_, ExportWholeLibrary{}, state_.libraries_dir / "mới.tsb",
                                      tsb::library_info_new("x"), tsb::KeySlotSpec::none()));
}

TEST_F(LibraryExport, FailuresLeaveTheOldFileAndNoTemporary) {
    fs::create_directories(dir_.path() / "out");
    const fs::path dest = dir_.path() / "out" / "cũ.tsb";
    write_file(dest, "nội dung cũ");
    ExportHooks hooks;
    // Stops the export at its last step, when the new data is written but has not yet taken the
    // destination's name. The hook's error text must reach the caller unchanged.
    hooks.before_rename = [] { return std::expected<void, std::string>(std::unexpected(std::string("dừng"))); };
    auto stopped = export_library_to_tsb(state_, ExportWholeLibrary{}, dest, tsb::library_info_new("x"),
                                         tsb::KeySlotSpec::none(), hooks);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), "dừng");
    EXPECT_EQ(read_file(dest), "nội dung cũ");
    EXPECT_TRUE(leftovers().empty());

    // A folder that is not empty stands at the destination. The export must fail and leave the
    // folder and its child "x" in place.
    fs::create_directories(dir_.path() / "out" / "thư mục.tsb" / "x");
    auto folder = export_library_to_tsb(state_, ExportWholeLibrary{}, dir_.path() / "out" / "thư mục.tsb",
                                        tsb::library_info_new("x"), tsb::KeySlotSpec::none());
    ASSERT_FALSE(folder);
    EXPECT_TRUE(fs::is_directory(dir_.path() / "out" / "thư mục.tsb" / "x"));
    EXPECT_TRUE(leftovers().empty());

    // The parent folder does not exist, and export reports an error instead of creating it.
    auto missing = export_library_to_tsb(state_, ExportWholeLibrary{}, dir_.path() / "không có" / "x.tsb",
                                         tsb::library_info_new("x"), tsb::KeySlotSpec::none());
    ASSERT_FALSE(missing);

    // Over an unrelated file: replaced once the copy is whole.
    ASSERT_TRUE(export_library_to_tsb(state_, ExportWholeLibrary{}, dest, tsb::library_info_new("x"),
                                      tsb::KeySlotSpec::none()));
    tsb::TsbLibrary replaced = reopen(dest);
    EXPECT_EQ(tsb::count_library_records(replaced, tsb::Query{}), 7u);
}

TEST_F(LibraryExport, CollectionCarriesTheFolderTree) {
    fs::create_directories(dir_.path() / "out");
    const fs::path dest = dir_.path() / "out" / "tập.tsb";
    auto exported = export_collection(state_, coll_, dest);
    ASSERT_TRUE(exported) << exported.error();
    EXPECT_EQ(exported->count, 4u);
    EXPECT_EQ(exported->name, "Tập A");
    tsb::TsbLibrary copy = reopen(dest);
    EXPECT_EQ(copy.info.name, "Tập A");
    EXPECT_EQ(tsb::count_library_records(copy, tsb::Query{}), 4u);
    const auto& folders = tsb::folder_cache(copy).folders;
    ASSERT_EQ(folders.size(), 3u);  // the whole tree
    // Found under coll_, the id from the source library, so folder ids are kept in the copy.
    const auto& a = *folders.at(coll_).collection;
    EXPECT_EQ(a.items, (std::vector<tsb::Uuid>{ids_[0], ids_[1], ids_[4], ids_[5]}));
    EXPECT_EQ(a.sections.size(), 3u);
    // "Tập B" held games 2 and 5; of these only 5 is also in "Tập A", so game 2 is removed from
    // its item list.
    const auto& b = *folders.at(other_).collection;
    EXPECT_EQ(b.items, (std::vector<tsb::Uuid>{ids_[5]}));  // only what was exported
    // Folder 999 does not exist, and that is reported even though the destination is already a
    // valid file.
    auto missing = export_collection(state_, 999, dest);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Không tìm thấy tập");
}

TEST_F(LibraryExport, LoadGamesForOtherFormats) {
    // One key is a bare game id and the other carries the library id before a slash. The games
    // come back in key order, 2 and then 0, not in the order they were stored.
    const std::vector<std::string> keys = {tsb::uuid_to_text(ids_[2]),
                                           library_identity_text(state_.active) + "/" + tsb::uuid_to_text(ids_[0])};
    auto games = load_games_for_export(state_, keys);
    ASSERT_TRUE(games) << games.error();
    ASSERT_EQ(games->size(), 2u);
    EXPECT_EQ(games->at(0).meta.red, "Đỏ 2");
    EXPECT_EQ(games->at(1).root.children[0].move_san, "Pháo 2 bình 5");
    // The first key is valid, yet the whole call fails: one unknown library gives an error and no
    // partial list.
    const std::vector<std::string> bad = {keys[0], "00000000-0000-0000-0000-000000000000/" + keys[0]};
    auto refused = load_games_for_export(state_, bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Thư viện chưa mở");
}

}  // namespace
}  // namespace velqa::app
