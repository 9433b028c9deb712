// Repairing the personal store on a verified copy that the catalog then names.
#include "velqa-app/repair/store_repair.hpp"

#include "repair_run_fixture.hpp"

#include "velqa-app/library/library.hpp"
#include "velqa-app/library/library_import_folder.hpp"
#include "velqa-app/repair/repair_run.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fstream>
#include <sys/stat.h>

namespace velqa::app {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// The nanosecond count given to the repair as its clock. Its digits reappear in kCopyName, so a
// change to one must be made in the other.
constexpr std::int64_t kNow = 1'765'000'000'123'456'789;
// The name the repair gives its copy at kNow. The ".v2" of the original file name is not carried
// over, and repairing a copy replaces its number rather than adding a second suffix.
const std::string kCopyName = "Kho cá nhân.repaired-1765000000123456789.tsb";

// Pins the repair's clock so that the copy's file name can be predicted. The lambda captures ns by
// value because it outlives this call inside the returned options. Building the time point
// straight from nanoseconds compiles only where system_clock ticks at least that finely, as in
// libstdc++.
StoreRepairOptions at_time(std::int64_t ns) {
    StoreRepairOptions o;
    o.now = [ns] { return std::chrono::system_clock::time_point(std::chrono::nanoseconds(ns)); };
    return o;
}

// Lists names only, not contents, and does not descend into subdirectories. The sort is needed
// because directory_iterator gives no fixed order, and callers compare two listings with ==.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A data directory whose personal store holds `bytes`, named by the catalog, open in a
// workspace.
struct Store {
    // Members are initialised in this order, so libraries and path can build on dir. They are
    // destroyed in reverse, so state lets go of its open library before dir goes away.
    TempDir dir;
    fs::path libraries = dir / "libraries";
    fs::path path = libraries / "Kho cá nhân.v2.tsb";
    LibraryState state;

    // The password does not encrypt anything here: bytes must already be a store that opens with
    // it. Failures use EXPECT because gtest's ASSERT macros cannot return from a constructor.
    explicit Store(const tsb::Bytes& bytes, const std::optional<std::string>& password = std::nullopt,
                   bool catalog = true) {
        fs::create_directories(libraries);
        write_file(path, bytes);
        if (catalog) {
            CatalogFile c;
            // The "default" role is what the repair looks up. With any other role on the only
            // entry it stops with "Thiếu kho mặc định trong catalog", as Refusals shows.
            c.libraries.push_back({"0190aaaa-bbbb-7ccc-8ddd-eeeeffff0000", "Kho cá nhân.v2.tsb", "Kho cá nhân",
                                   "default", false, password ? "password" : "app"});
            EXPECT_TRUE(save_catalog_file(libraries, c));
        }
        state.libraries_dir = libraries;
        // The state is filled by hand. active_path must be set along with active, since a state
        // without a path is treated as a temporary store and refused.
        state.active = open(path, password);
        state.active_path = path;
    }

    // Opens the file afresh, so tests can also use it to see what really reached the disk,
    // independent of the workspace's state.
    static tsb::TsbLibrary open(const fs::path& p, const std::optional<std::string>& password) {
        auto storage = tsb::open_file_storage(p, false);
        EXPECT_TRUE(storage);
        auto lib = tsb::open_tsb_library(std::move(*storage),
                                         password ? tsb::OpenCredentials(*password) : tsb::OpenCredentials(),
                                         tsb::OpenMode::Auto, false);
        EXPECT_TRUE(lib) << tsb::to_text(lib.error());
        return std::move(*lib);
    }
    // sha256sum prints 64 hex digits before the file name, and substr keeps just those. The path
    // must be quoted because the store's name contains spaces.
    std::string digest() const { return run("sha256sum " + shell_quote(path.string())).substr(0, 64); }
};

TEST(RepairStore, RepairsOnAVerifiedCopy) {
    RepairFixture f;
    Store s(f.bytes());
    const std::string before = s.digest();
    auto report = start_library_repair(s.state, std::nullopt, at_time(kNow));
    ASSERT_TRUE(report) << report.error();
    EXPECT_TRUE(report->completed);
    EXPECT_EQ(s.digest(), before);  // the store's own file is the previous version, untouched

    const fs::path copy = s.libraries / kCopyName;
    EXPECT_EQ(s.state.active_path, copy);
    // The struct keyword is required: the function stat hides the type of the same name.
    struct stat st {};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    // st_mode also carries the file type bits, so it is masked down to the permissions. 0600
    // leaves the copy readable and writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(*s.state.notice, fmt::format("Đã sửa {} ván; {} mục cần đối chiếu. File gốc: {}", report->repaired,
                                           report->conflicts.size(), s.path.string()));

    auto catalog = load_catalog(s.libraries);
    ASSERT_TRUE(catalog);
    EXPECT_EQ(catalog->libraries[0].file, kCopyName);
    // A migration is keyed by "repair:" plus the full old path and holds the full new path, while
    // the library entry above holds a bare file name.
    EXPECT_EQ(catalog->migrations.at("repair:" + s.path.string()), copy.string());

    // The workspace works on the copy, and the catalog opens it with every game.
    EXPECT_EQ(s.state.active.container.manifest.live_records, f.lib.container.manifest.live_records);
    // After the switch the state must still accept a commit and serve games by id, with the user's
    // own comment intact.
    EXPECT_TRUE(commit_library_changes(s.state));
    auto game = open_library_game(s.state, f.game_of["hai-van.pgn#0"], std::nullopt);
    ASSERT_TRUE(game) << game.error();
    EXPECT_EQ(game->root.children[0].comment_mine, "nước hay");
    // Replacing active drops the library object open on the copy, so the check below reads the
    // file the catalog names and not the workspace's memory.
    s.state.active = make_temporary_store();
    auto reloaded = Store::open(s.libraries / catalog->libraries[0].file, std::nullopt);
    // One game is exempt from being live. The sum of live and trashed counts below still covers
    // it: a record may sit in either group, but none may vanish.
    for (const auto& g : f.games)
        EXPECT_TRUE(tsb::has_live_record(reloaded, g) || g == f.game_of["hai-van.pgn#1"]) << g;
    EXPECT_EQ(reloaded.container.manifest.live_records + reloaded.container.manifest.trashed_records,
              f.lib.container.manifest.live_records + f.lib.container.manifest.trashed_records);
}

TEST(RepairStore, NothingRepairableLeavesTheStoreTheDefaultAndNoCopy) {
    // Only games without sources (played here, or imported as the readers keep no source).
    tsb::MemoryStorage storage;
    tsb::TsbLibrary lib = memory_library(storage);
    // Each row is a parent index and a move. The root has no parent and an empty move, and {0,
    // "c3c4"} hangs below row 0.
    auto own = flat_from_rows({{std::nullopt, ""}, {0, "c3c4"}});
    own.meta.title = "Ván của tôi";
    // A fixed id lets the test open this same game again after the repair.
    own.game_id = "0190aaaa-bbbb-7ccc-8ddd-000000000001";
    add_game(lib, own);
    // The commit has to come before snapshot(), which supplies the bytes the Store is written
    // from.
    ASSERT_TRUE(tsb::commit_tsb_library(lib));
    Store s(storage.snapshot());
    const std::string before = s.digest();
    const auto files_before = names_in(s.libraries);
    auto report = start_library_repair(s.state, std::nullopt, at_time(kNow));
    ASSERT_TRUE(report) << report.error();
    // The report's counts are strings, so zero is compared as "0".
    EXPECT_EQ(report->repaired, "0");
    EXPECT_EQ(s.state.active_path, s.path);
    // The digest shows the content is unchanged, and the listing below shows no file was added or
    // removed. Neither check covers the other.
    EXPECT_EQ(s.digest(), before);
    EXPECT_EQ(names_in(s.libraries), files_before);  // no copy left, the catalog as it was
    EXPECT_EQ(load_catalog(s.libraries)->libraries[0].file, "Kho cá nhân.v2.tsb");
    ASSERT_TRUE(s.state.notice);
    EXPECT_TRUE(s.state.notice->starts_with("Không có ván nào cần sửa")) << *s.state.notice;
    EXPECT_TRUE(open_library_game(s.state, *own.game_id, std::nullopt)) << "the store still works";
}

TEST(RepairStore, ALibraryTheProgramWroteRepairsWithoutConflicts) {
    // A game saved from the board and two imported from a PGN file, as the window does it:
    // the imported ones read again unchanged, the saved one kept with nothing to read again.
    TempDir dir;
    LibraryState state = open_library_workspace(dir / "data");
    ASSERT_TRUE(state.active_path);
    record::CanonicalRecord own;
    own.start_fen = kStartFen;
    own.meta.red = "Tôi";
    own.root.children.push_back(record::RecordNode{});
    own.root.children[0].move_uci = "c3c4";
    auto saved = save_session_game_to_library(state, "", own);
    ASSERT_TRUE(saved) << saved.error();
    const fs::path pgn = dir / "hai.pgn";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the import reads it. The first game carries a comment and a side line, so the
    // repair has more than a bare move list to preserve.
    std::ofstream(pgn) << "[Event \"Giải thử\"]\n[Red \"聂小明\"]\n[Black \"Trần Văn Bình\"]\n[Result \"1-0\"]\n\n"
                          "1. h2e2 {pháo đầu} h9g7 (1... b9c7) 2. h0g2 i9h9 1-0\n\n"
                          "[Event \"Giải thử\"]\n[Red \"Lê Thị Hoa\"]\n[Result \"0-1\"]\n\n1. b2e2 b9c7 0-1\n";
    const std::vector<fs::path> paths{pgn};
    (void)import_paths_into_folder(state, paths, formats::ParseOptions{}, std::nullopt);
    // One game saved from the board plus two from the PGN file. The repair must later account for
    // the same three: two repaired and one skipped.
    ASSERT_EQ(state.active.container.manifest.live_records, 3u);
    std::map<std::string, record::CanonicalRecord> before;
    // Keeps every game in full, keyed by its id, as the reference for the comparison after the
    // repair.
    for (const auto& row : state.game_list) before[row.key] = *open_library_game(state, row.key, std::nullopt);

    auto report = start_library_repair(state, std::nullopt, at_time(kNow));
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->repaired, "2");
    EXPECT_EQ(report->skipped, "1");
    ASSERT_EQ(report->conflicts.size(), 1u);
    // The single entry in conflicts is the skipped game. It is listed with the reason that no
    // source was kept, not because its content disagreed with one.
    EXPECT_EQ(report->conflicts[0].if_object()->at("game_id"), base::Json(*saved));
    EXPECT_EQ(report->conflicts[0].if_object()->at("reason"), base::Json(std::string(kNoKeptSourceReason)));
    for (const auto& [id, game] : before) {
        auto after = open_library_game(state, id, std::nullopt);
        ASSERT_TRUE(after) << after.error();
        // Both the move tree and the metadata must come back equal under the same id, for the two
        // repaired games as well as the skipped one.
        EXPECT_EQ(after->root, game.root) << id;
        EXPECT_EQ(after->meta, game.meta) << id;
    }
}

TEST(RepairStore, RepairingTwiceMakesAThirdFile) {
    RepairFixture f;
    Store s(f.bytes());
    ASSERT_TRUE(start_library_repair(s.state, std::nullopt, at_time(kNow)));
    // The clock moves on by one nanosecond, so the name ends in 790 instead of 789. At the same
    // instant the name would already be taken, which the repair refuses.
    auto second = start_library_repair(s.state, std::nullopt, at_time(kNow + 1));
    ASSERT_TRUE(second) << second.error();
    const fs::path third = s.libraries / "Kho cá nhân.repaired-1765000000123456790.tsb";
    EXPECT_EQ(s.state.active_path, third);
    auto catalog = load_catalog(s.libraries);
    EXPECT_EQ(catalog->libraries[0].file, third.filename().string());
    // Migrations accumulate as a chain: the original points to the first copy, and the first copy
    // points to the third file. The library entry names only the latest.
    EXPECT_EQ(catalog->migrations.size(), 2u);
    EXPECT_EQ(catalog->migrations.at("repair:" + (s.libraries / kCopyName).string()), third.string());
}

// Each refusal must give its exact error and leave the store, the catalog and the active path as
// they were. The cases differ in whether a file is left under the copy's name.
TEST(RepairStore, Refusals) {
    RepairFixture f;
    struct Case {
        const char* name;
        std::function<void(Store&)> setup;
        std::optional<std::string> password;
        std::string error;
        // True when a file named kCopyName exists afterwards: either the one planted by setup, or
        // the repair's own copy, written before the catalog step failed.
        bool copy_left;
    };
    const Case cases[] = {
        {"locked store", [](Store& s) { s.state.needs_password = true; }, std::nullopt, "kho cần mật khẩu", false},
        {"temporary store", [](Store& s) { s.state.active_path.reset(); }, std::nullopt, "Kho tạm không có file gốc",
         false},
        {"clock before 1970", [](Store&) {}, std::nullopt, "second time provided was later than self", false},
        {"copy name taken", [](Store& s) { write_file(s.libraries / kCopyName, tsb::Bytes{'x'}); }, std::nullopt,
         "Tệp đã tồn tại", true},
        {"catalog unreadable", [](Store& s) { write_file(s.libraries / "catalog.json", tsb::Bytes{'{'}); },
         std::nullopt, "Thiếu kho mặc định trong catalog", true},
        {"no default entry",
         [](Store& s) {
             CatalogFile c = *load_catalog(s.libraries);
             c.libraries[0].role = "user";
             // ASSERT_TRUE returns from this lambda only, so the rest of the case would still run.
             ASSERT_TRUE(save_catalog_file(s.libraries, c));
         },
         std::nullopt, "Thiếu kho mặc định trong catalog", true},
    };
    for (const auto& c : cases) {
        // A fresh store for each case keeps one setup's damage from reaching the next.
        Store s(f.bytes());
        // Setup runs before the digest, listing and catalog text are taken, so its own changes
        // belong to the baseline.
        c.setup(s);
        const std::string before = s.digest();
        const auto listing = names_in(s.libraries);
        // The catalog is compared as raw text because one case makes it unparsable, and
        // load_catalog could not serve as the witness there.
        const std::string catalog_before = run("cat " + shell_quote((s.libraries / "catalog.json").string()));
        // The name is wrapped in std::string so that == compares characters and not pointers.
        // Minus five nanoseconds lies just before the epoch, which the copy's name cannot express.
        auto got = start_library_repair(s.state, c.password,
                                        at_time(std::string(c.name) == "clock before 1970" ? -5 : kNow));
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error(), c.error) << c.name;
        EXPECT_EQ(s.digest(), before) << c.name;
        EXPECT_EQ(run("cat " + shell_quote((s.libraries / "catalog.json").string())), catalog_before) << c.name;
        if (!c.copy_left) {
            EXPECT_EQ(names_in(s.libraries), listing) << c.name;
        } else if (std::string(c.name) == "copy name taken") {
            // The single byte planted by setup must survive, which shows that an existing file is
            // not overwritten.
            EXPECT_EQ(read_bytes(s.libraries / kCopyName), tsb::Bytes{'x'});
        } else {
            EXPECT_TRUE(fs::exists(s.libraries / kCopyName)) << c.name;
        }
        EXPECT_EQ(s.state.active_path,
                  std::string(c.name) == "temporary store" ? std::nullopt : std::optional<fs::path>(s.path));
    }
}

TEST(RepairStore, PendingChangesAreCommittedFirst) {
    RepairFixture f;
    Store s(f.bytes());
    add_game(s.state.active, flat_from_rows({{std::nullopt, ""}, {0, "g3g4"}, {1, "g6g5"}}));
    // Makes sure there really is uncommitted work; otherwise the test would prove nothing.
    ASSERT_TRUE(s.state.active.changed);
    const std::uint64_t live = s.state.active.container.manifest.live_records;
    ASSERT_TRUE(start_library_repair(s.state, std::nullopt, at_time(kNow)));
    // The count was taken in memory with the new game included. Finding it in the old file shows
    // the commit went to the original store and not just to the copy.
    auto old = Store::open(s.path, std::nullopt);
    EXPECT_EQ(old.container.manifest.live_records, live);
}

TEST(RepairStore, PasswordStore) {
    const std::string password = "mật khẩu kho";
    TempDir made;
    tsb::Bytes bytes;
    {
        tsb::MemoryStorage storage;
        auto spec = tsb::KeySlotSpec::with_password(password);
        // Low costs, 64 KiB and one pass, keep key derivation quick, as the store is opened with
        // its password in every block below.
        spec.m_cost_kib = 64;
        spec.t_cost = 1;
        // The library receives a copy of storage, yet the snapshot is later taken from the local
        // object. This relies on copies of MemoryStorage sharing their bytes.
        auto lib = tsb::create_tsb_library(std::make_unique<tsb::MemoryStorage>(storage), tsb::library_info_new("kho"),
                                           spec, std::make_unique<tsb::testing::SeededEntropy>(4));
        ASSERT_TRUE(lib) << tsb::to_text(lib.error());
        const KeptFile pgn = fixture_files()[0];
        // The source is stored first because its sha256, with index 0, is what ties the game to
        // it. Without that link the repair would have nothing to read the game from again.
        auto info = tsb::store_kept_source(*lib, pgn.name, "record", bv(pgn.bytes));
        auto earlier = legacy::legacy_parse_by_format(pgn.name, pgn.bytes);
        add_game(*lib, *earlier[0], info->sha256, 0);
        ASSERT_TRUE(tsb::commit_tsb_library(*lib));
        bytes = storage.snapshot();
    }
    {  // No password: refused before anything is written.
        Store s(bytes, password);
        const auto listing = names_in(s.libraries);
        EXPECT_EQ(start_library_repair(s.state, std::nullopt, at_time(kNow)),
                  std::unexpected(std::string("Nhập mật khẩu kho để kiểm tra lại bản sửa sau khi mở lại")));
        EXPECT_EQ(names_in(s.libraries), listing);
    }
    {  // The wrong one: the reopen fails, the written copy stays.
        Store s(bytes, password);
        // The password is tested only by reopening the finished copy, so this failure comes after
        // the write. The workspace and its path stay on the original.
        EXPECT_EQ(start_library_repair(s.state, std::string("sai"), at_time(kNow)),
                  std::unexpected(std::string("TSB-E08")));
        EXPECT_TRUE(fs::exists(s.libraries / kCopyName));
        EXPECT_EQ(s.state.active_path, s.path);
    }
    {  // The right one.
        Store s(bytes, password);
        auto report = start_library_repair(s.state, password, at_time(kNow));
        ASSERT_TRUE(report) << report.error();
        // The one game added above has a kept source, so it counts as repaired.
        EXPECT_EQ(report->repaired, "1");
        EXPECT_EQ(s.state.active_path, s.libraries / kCopyName);
        auto again = tsb::open_tsb_library(*tsb::open_file_storage(s.libraries / kCopyName, false),
                                           tsb::OpenCredentials(), tsb::OpenMode::Auto, false);
        EXPECT_FALSE(again);  // the copy needs the password too
    }
}

}  // namespace
}  // namespace velqa::app
