// Import into a library folder and library maintenance, on stores in temporary folders.
#include "velqa-app/library/library_import_folder.hpp"
#include "velqa-app/library/library_maintenance.hpp"

#include "velqa-app/repair/repair_run.hpp"
#include "velqa-base/json.hpp"
#include "velqa-base/sha256.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-core/rules.hpp"
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/library_info.hpp"
#include "velqa-tsb/node_tree.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/pos.hpp"
#include "velqa-tsb/query.hpp"
#include "velqa-tsb/query_eval.hpp"
#include "velqa-tsb/query_pages.hpp"
#include "velqa-tsb/sources.hpp"

#include "writers.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <stop_token>

namespace fs = std::filesystem;
using namespace velqa;
using namespace velqa::app;

namespace {

// Runs imports and library maintenance mostly against real library files in temporary folders,
// then checks what is left: games, folders, commits, pending index work and the file itself.
// Seeded random walks supply the games; they are packed into a batch, written either in one call
// or through begin, step and finish, and read back with queries. A Store keeps one open library
// and its folder for the length of a test. Tests that care about commits pass in their own commit
// function, which notes the live count each time. Summaries are compared as exact text, so a
// changed wording or order of parts fails here.
constexpr std::string_view kFolderStart = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";

struct FolderTempDir {
    fs::path path;
    FolderTempDir() {
        // mkdtemp writes the final name over the six X's, so the template has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/velqa-import-folder-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~FolderTempDir() {
        // With an error_code a failed removal is ignored instead of thrown; an exception leaving a
        // destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Distinct legal games from a seeded walk: each differs from the others in its moves.
std::vector<record::CanonicalRecord> distinct_games(std::size_t count, std::uint64_t seed) {
    // The same seed gives the same games again, and a short request is a prefix of a longer one
    // with that seed. A test that needs a game its store does not hold yet has to use another
    // seed.
    std::mt19937_64 rng(seed);
    std::set<std::string> seen;
    std::vector<record::CanonicalRecord> out;
    while (out.size() < count) {
        auto pieces = core::initial_position_pieces();
        auto side = core::Side::Red;
        record::CanonicalRecord r;
        r.start_fen = std::string(kFolderStart);
        // The number is the count of games accepted so far, so names stay consecutive from 0 even
        // when a walk is thrown away as a repeat: the 501st game is "Ván 500".
        r.meta.red = "Đỏ " + std::to_string(out.size());
        r.meta.black = "Đen";
        r.meta.title = "Ván " + std::to_string(out.size());
        std::string key;
        // Follows the newest node down a single line of moves. The pointer stays valid because a
        // node's children vector gets one push only; the next push goes into the child.
        record::RecordNode* at = &r.root;
        for (int ply = 0; ply < 12; ++ply) {
            const auto moves = core::legal_moves(pieces, side);
            // Also keeps the modulo below from dividing by zero. A walk cut short here is still
            // kept, as a game of fewer than 12 plies.
            if (moves.empty()) break;
            const auto& m = moves[rng() % moves.size()];
            record::RecordNode child;
            child.id = record::node_id_from_number(static_cast<std::uint64_t>(ply + 1));
            // The move text is formed from the board the move is made on, so this has to come
            // before apply_move_in_place changes that board.
            child.move_uci = core::format_move_uci(pieces, m);
            key += child.move_uci;
            core::apply_move_in_place(pieces, m);
            side = core::opponent(side);
            at->children.push_back(std::move(child));
            at = &at->children.back();
        }
        // The joined moves are the game's identity. If they were seen before, insert reports
        // false, the walk is dropped and the loop tries again.
        if (seen.insert(key).second) out.push_back(std::move(r));
    }
    return out;
}

// Creates a library without a password in a new file and returns it open; the library takes over
// the file's storage. The checks are EXPECT because ASSERT returns without a value and cannot be
// used in a function that has a result.
tsb::TsbLibrary new_file_library(const fs::path& file) {
    // The flag is true here, where the file is to be made; the tests pass false when they open a
    // file that already exists.
    auto storage = tsb::open_file_storage(file, true);
    EXPECT_TRUE(storage);
    auto lib = tsb::create_tsb_library(std::move(*storage), tsb::library_info_new("Kho"), tsb::KeySlotSpec::none());
    EXPECT_TRUE(lib) << (lib ? "" : tsb::to_text(lib.error()));
    return std::move(*lib);
}

// The order of the members matters: they are destroyed in reverse, so the library in state is
// closed before dir deletes the folder that holds its file.
struct Store {
    FolderTempDir dir;
    LibraryState state;
    fs::path file;
    Store() {
        file = dir.path / "Kho.tsb";
        state.libraries_dir = dir.path;
        // The open library and active_path have to name the same file. The crash test below builds
        // a LibraryState by hand and sets the same pair.
        state.active = new_file_library(file);
        state.active_path = file;
    }
    std::uint64_t generation() const { return state.active.container.manifest.generation; }
    // A Query without conditions matches games in any folder and also those filed in none.
    std::uint64_t live() { return tsb::count_library_records(state.active, tsb::Query{}); }
    // Creates whichever levels of the path are missing and returns the id of the last one.
    std::uint32_t folder(std::vector<std::string> path) {
        auto id = tsb::ensure_folder_path(state.active, path);
        EXPECT_TRUE(id);
        return *id;
    }
    tsb::Folder get(std::uint32_t id) {
        auto f = tsb::get_library_folder(state.active, id);
        // Two things are checked before the double dereference: that the lookup itself worked, and
        // that it found a folder.
        EXPECT_TRUE(f && *f);
        return **f;
    }
    std::optional<std::uint32_t> find(std::vector<std::string> path) {
        // The search starts from id 0, the top level, so an empty path returns 0. A failed lookup
        // and a missing folder both end in nullopt, so a test cannot tell them apart here.
        std::uint32_t at = 0;
        for (const auto& n : path) {
            auto c = tsb::find_child_folder(state.active, at, n);
            if (!c || !*c) return std::nullopt;
            at = **c;
        }
        return at;
    }
};

// Setting cbl marks the game as taken from a CBL library. The import then makes the last new
// folder of its path a collection, which the provenance test below relies on.
ImportedRecord item(record::CanonicalRecord r, std::vector<std::string> path = {}, FolderProvenance prov = {},
                    bool cbl = false) {
    return ImportedRecord{PackedRecord(r), std::move(path), std::move(prov), cbl};
}

ImportedFlatRecord flat_item(record::CanonicalRecord r, std::uint64_t index) {
    ImportedFlatRecord f;
    // The tree is flattened first and the flat form is then packed. Folder path, provenance and
    // source digest are not set here; tests that need them fill them in on the batch.
    f.record = PackedFlatRecord(record::flatten_record_tree(std::move(r)));
    f.index = index;
    return f;
}

std::string read_folder_bytes(const fs::path& p) {
    // Binary mode keeps the bytes unchanged for an exact comparison. A file that cannot be opened
    // gives an empty string, not an error.
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace

// --- import into a folder ------------------------------------------------------------------

TEST(ImportIntoFolder, RefusedWithoutAStoreOrWithABadTarget) {
    // A temporary store is no place to save into, so the batch is refused as a whole. The refusal
    // itself counts as the one unreadable item; the readable game in the batch shows up in no
    // count.
    LibraryState temp;
    temp.active = make_temporary_store();
    ImportBatch batch;
    batch.records.push_back(item(distinct_games(1, 1)[0]));
    auto s = import_records_into_folder(temp, std::move(batch), std::nullopt);
    EXPECT_EQ(s.summary, "0 ván đọc được · 0 trùng · 1 không đọc được");
    ASSERT_EQ(s.problems.size(), 1u);
    EXPECT_EQ(s.problems[0], (ImportMessage{"kho kỳ phổ", "Kho chưa được mở để lưu dữ liệu", 0}));
    // When a reason for the failed opening is recorded, it replaces the general text word for
    // word. An empty batch gets the refusal too.
    temp.open_error = "kho đang được một cửa sổ khác mở để ghi";
    s = import_records_into_folder(temp, ImportBatch{}, std::nullopt);
    EXPECT_EQ(s.problems[0].text, "kho đang được một cửa sổ khác mở để ghi");

    Store store;
    // A smart folder, made by passing the fourth argument, does exist but cannot receive games;
    // 999 is an id no folder has. Both lead to the same refusal.
    auto smart = tsb::create_library_folder(store.state.active, 0, "Tìm", std::string("{}"));
    ASSERT_TRUE(smart);
    for (std::uint32_t target : {*smart, 999u}) {
        ImportBatch b;
        b.records.push_back(item(distinct_games(1, 2)[0]));
        auto r = import_records_into_folder(store.state, std::move(b), target);
        EXPECT_EQ(r.summary, "0 ván đọc được · 0 trùng · 1 không đọc được");
        ASSERT_EQ(r.problems.size(), 1u);
        EXPECT_EQ(r.problems[0], (ImportMessage{"thư mục đích", std::string(kBadTargetText), 0}));
    }
    // Neither refused batch has left a game behind.
    EXPECT_EQ(store.live(), 0u);
}

TEST(ImportIntoFolder, FolderPathsAndProvenance) {
    Store store;
    const auto kept = store.folder({"A", "B"});
    // The folder gets a note and a provenance before the import, so that overwriting either of
    // them would show.
    ASSERT_TRUE(tsb::update_folder_properties(store.state.active, kept, std::string("ghi chú cũ"),
                                              std::map<std::string, std::string>{{"src.format", "pgn"}}));
    const FolderProvenance prov{
        {"src.format", "cbl"}, {"src.lib_name", "Giải"}, {"src.remark", "Lời"}, {"src.creator", "  Tác giả  "}};
    auto games = distinct_games(3, 3);
    ImportBatch batch;
    batch.records.push_back(item(games[0], {"A", "B"}, prov));
    // Only this item has the CBL mark, so only its last folder becomes a collection. The item
    // before it brings the same provenance into a path that is already there, and the one after it
    // has no path and stays unfiled.
    batch.records.push_back(item(games[1], {"L1", "L2", "L3"}, prov, true));
    batch.records.push_back(item(games[2], {}, {}));
    auto s = import_records_into_folder(store.state, std::move(batch), std::nullopt);
    EXPECT_EQ(s.summary, "3 ván đọc được · 0 trùng");
    EXPECT_TRUE(s.problems.empty()) << ::testing::PrintToString(s.problems.size());

    // An existing path keeps its provenance and note.
    EXPECT_EQ(store.get(kept).note, "ghi chú cũ");
    EXPECT_EQ(store.get(kept).provenance, (std::map<std::string, std::string>{{"src.format", "pgn"}}));
    // "A" was made on the way to "B" and has no provenance of its own. The import passes through
    // it and must not add any.
    EXPECT_TRUE(store.get(*store.find({"A"})).provenance.empty());

    // Three new levels: format and time above, everything on the last, its remark as note,
    // and a collection by the trimmed creator.
    for (auto path : {std::vector<std::string>{"L1"}, std::vector<std::string>{"L1", "L2"}}) {
        const auto f = store.get(*store.find(path));
        ASSERT_EQ(f.provenance.size(), 2u);
        EXPECT_EQ(f.provenance.at("src.format"), "cbl");
        EXPECT_FALSE(f.provenance.at("src.import_at").empty());
        EXPECT_TRUE(f.note.empty());
        EXPECT_FALSE(f.collection);
    }
    const auto last = store.get(*store.find({"L1", "L2", "L3"}));
    // The four given keys and the added src.import_at make five.
    EXPECT_EQ(last.provenance.size(), prov.size() + 1);
    EXPECT_EQ(last.provenance.at("src.lib_name"), "Giải");
    // All levels made for this path carry the same time stamp, not one each.
    EXPECT_EQ(last.provenance.at("src.import_at"), store.get(*store.find({"L1"})).provenance.at("src.import_at"));
    EXPECT_EQ(last.note, "Lời");
    ASSERT_TRUE(last.collection);
    EXPECT_EQ(last.collection->author, "Tác giả");
    EXPECT_EQ(last.collection->items.size(), 1u);

    // The list shows the import, newest first, and the store is committed.
    EXPECT_EQ(store.state.game_list.size(), 3u);
    EXPECT_FALSE(store.state.active.changed);
    // The flag has to be lowered again at the end: while it is set, optimize_library_file works
    // off pending index entries itself where it would otherwise refuse.
    EXPECT_FALSE(store.state.bulk_import);
}

TEST(ImportIntoFolder, CollectionTargetTakesEveryGameDirectly) {
    Store store;
    const auto c = store.folder({"Sưu tập"});
    ASSERT_TRUE(tsb::make_collection_from_folder(store.state.active, c));
    // Counted before the import. With a collection as target the paths X/Y and Z are ignored, so
    // the number of folders must not grow.
    const auto before = tsb::folder_cache(store.state.active).folders.size();
    auto games = distinct_games(3, 4);
    ImportBatch batch;
    batch.records.push_back(item(games[0], {"X", "Y"}, {{"src.format", "cbl"}}, true));
    batch.records.push_back(item(games[1]));
    batch.flat_records.push_back(flat_item(games[2], 0));
    batch.flat_records.back().folder_path = {"Z"};
    auto s = import_records_into_folder(store.state, std::move(batch), c);
    EXPECT_EQ(s.summary, "3 ván đọc được · 0 trùng");
    EXPECT_EQ(tsb::folder_cache(store.state.active).folders.size(), before);
    EXPECT_EQ(store.get(c).collection->items.size(), 3u);
}

// A commit that first notes the live count, so a test sees after which game each came.
static ImportCommitFn counting_commits(std::vector<std::uint64_t>& at) {
    // The vector is held by reference, so it has to outlive this function and any run that keeps
    // it. The count is taken before the commit and therefore includes the games written since the
    // previous one.
    return [&at](tsb::TsbLibrary& lib) {
        at.push_back(tsb::count_library_records(lib, tsb::Query{}));
        return tsb::commit_tsb_library(lib);
    };
}

TEST(ImportIntoFolder, CommitsEvery500GamesTreeAndFlatAlike) {
    std::vector<std::uint64_t> at;
    const ImportCommitFn counting = counting_commits(at);
    {
        Store store;
        ImportBatch batch;
        for (auto& g : distinct_games(1200, 5)) batch.records.push_back(item(std::move(g)));
        auto s = import_records_into_folder(store.state, std::move(batch), std::nullopt, counting);
        EXPECT_EQ(s.summary, "1200 ván đọc được · 0 trùng");
        // 1200 games give a commit after the 500th and the 1000th, and a last one for the
        // remaining 200.
        EXPECT_EQ(at, (std::vector<std::uint64_t>{500, 1000, 1200}));
        // The list holds at most the 500 newest games, whatever the size of the import.
        EXPECT_EQ(store.state.game_list.size(), 500u);
    }
    {
        // 300 trees then 300 flat games: the 500th game is a flat one.
        at.clear();
        Store store;
        ImportBatch batch;
        auto games = distinct_games(600, 6);
        for (std::size_t i = 0; i < 300; ++i) batch.records.push_back(item(std::move(games[i])));
        for (std::size_t i = 300; i < 600; ++i) batch.flat_records.push_back(flat_item(std::move(games[i]), i));
        auto s = import_records_into_folder(store.state, std::move(batch), std::nullopt, counting);
        EXPECT_EQ(s.summary, "600 ván đọc được · 0 trùng");
        // One count runs across both kinds: 300 trees and 200 flat games fill the first commit,
        // and the other 100 flat games go into the last.
        EXPECT_EQ(at, (std::vector<std::uint64_t>{500, 600}));
    }
}

TEST(ImportIntoFolder, ARunInStepsReportsItsProgressAndACancelKeepsWholeGames) {
    std::vector<std::uint64_t> at;
    const ImportCommitFn counting = counting_commits(at);
    Store store;
    ImportBatch batch;
    for (auto& g : distinct_games(1200, 8)) batch.records.push_back(item(std::move(g)));
    ImportRun run = begin_import_run(store.state, std::move(batch), std::nullopt, counting);
    EXPECT_EQ(import_run_total(run), 1200u);
    EXPECT_TRUE(step_import_run(store.state, run, 300));
    EXPECT_EQ(import_run_done(run), 300u);
    // This step covers games 301 to 610, so the commit after the 500th falls in the middle of it.
    // When commits come does not depend on how the caller cuts the run into steps.
    EXPECT_TRUE(step_import_run(store.state, run, 310));
    EXPECT_EQ(import_run_done(run), 610u);
    // Cancelling only sets a flag. The next step sees it, writes nothing and returns false;
    // finish_import_run is still needed, since it commits the 110 games written after the 500th.
    run.cancelled = true;
    EXPECT_FALSE(step_import_run(store.state, run, 100));
    EXPECT_EQ(import_run_done(run), 610u);
    auto s = finish_import_run(store.state, run);
    EXPECT_EQ(s.summary, "610 ván đọc được · 0 trùng");
    EXPECT_EQ(at, (std::vector<std::uint64_t>{500, 610}));
    // Everything the run added is committed, positions included: nothing waits or is lost.
    tsb::TsbLibrary& lib = store.state.active;
    EXPECT_FALSE(lib.changed);
    EXPECT_FALSE(lib.hold_positions);
    EXPECT_EQ(tsb::has_pending_index(lib), 0u);
    // Every generated game begins at this position, so a complete position index finds them all.
    // The result comes in groups, hence the sum below.
    auto found = tsb::search_games_by_position(lib, kFolderStart, {});
    ASSERT_TRUE(found);
    std::size_t games = 0;
    for (const auto& group : *found) games += group.games.size();
    EXPECT_EQ(games, 610u);
    EXPECT_EQ(tsb::count_library_records(lib, tsb::Query{}), 610u);
}

// A run nobody watches holds its games for its pass at the end: a crash after a commit of the
// run leaves the library as it was but for the kept file and its folder, and importing the
// same file again then brings every game, none taken for one already there.
TEST(ImportIntoFolder, ACrashBeforeTheRunsEndLeavesNoneOfItsGamesAndTheFileGoesInAgainWhole) {
    std::string pgn;
    for (const auto& g : distinct_games(700, 12)) {
        pgn += fmt::format("[Red \"{}\"]\n\n", g.meta.red);
        std::size_t ply = 0;
        // Each pass prints the move of the node's child, so the loop ends at the last node, which
        // has none. A number goes before every even ply: ply 0 prints "1. " and ply 2 prints "2.
        // ".
        for (const record::RecordNode* n = &g.root; !n->children.empty(); n = &n->children.front(), ++ply)
            pgn += (ply % 2 == 0 ? fmt::format("{}. ", ply / 2 + 1) : "") + n->children.front().move_uci + " ";
        pgn += "*\n\n";
    }
    // Parses the same bytes afresh on each call, because a run takes over the batch it is given.
    // Both imports therefore see an identical file under an identical name.
    auto batch = [&] {
        std::vector<ImportSource> sources;
        sources.push_back({"Giải/lớn.pgn", pgn});
        return import_sources(std::move(sources), formats::ParseOptions{});
    };
    std::vector<std::uint64_t> at;
    Store store;
    ImportRun run = begin_import_run(store.state, batch(), std::nullopt, counting_commits(at));
    ASSERT_EQ(import_run_total(run), 700u);
    // 600 games are written, but only the commit after the 500th has been made. The last 100
    // belong to no commit when the file is copied below.
    EXPECT_TRUE(step_import_run(store.state, run, 600));
    ASSERT_EQ(at, (std::vector<std::uint64_t>{500}));

    // The file as the crash leaves it: its last commit.
    const fs::path crashed = store.dir.path / "Kho sau sự cố.tsb";
    // Working on a copy leaves the first store's run undisturbed; it is still open and is finished
    // at the end of the test.
    fs::copy_file(store.file, crashed);
    LibraryState after;
    auto storage = tsb::open_file_storage(crashed, false);
    ASSERT_TRUE(storage);
    // Opened for writing because the second import goes into this same library.
    auto opened = tsb::open_tsb_library(std::move(*storage), tsb::OpenCredentials{}, tsb::OpenMode::Write, false);
    ASSERT_TRUE(opened) << tsb::to_text(opened.error());
    after.active = std::move(*opened);
    after.active_path = crashed;
    tsb::TsbLibrary& lib = after.active;
    // The running store counted 500 games at its commit, yet the reopened file shows none: games
    // held back for the final pass are not listed or counted until that pass has run.
    EXPECT_EQ(tsb::count_library_records(lib, tsb::Query{}), 0u);
    EXPECT_EQ(tsb::has_pending_index(lib), 0u);
    auto listed = tsb::list_records_in_order(lib.container, std::nullopt, 1000);
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->empty());
    // The kept file is found under the SHA-256 of its bytes. It survives the crash, so the import
    // below meets a known file and must still treat its games as new.
    auto kept = tsb::get_source_info(lib.container, base::sha256_hex(pgn));
    ASSERT_TRUE(kept && *kept);

    const auto again = import_records_into_folder(after, batch(), std::nullopt);
    // All 700 are added. A duplicate in this count would mean that the broken run had left traces
    // of its games.
    EXPECT_EQ(again.summary, "700 ván đọc được · 0 trùng");
    EXPECT_EQ(tsb::count_library_records(after.active, tsb::Query{}), 700u);
    auto found = tsb::search_games_by_position(after.active, kFolderStart, {});
    ASSERT_TRUE(found);
    std::size_t games = 0;
    for (const auto& group : *found) games += group.games.size();
    EXPECT_EQ(games, 700u);
    (void)finish_import_run(store.state, run);
}

// A run the window shows lists its games as they are written; one nobody watches may wait for
// its pass at the end. Both end with the same list.
TEST(ImportIntoFolder, ARunListedAsItGoesShowsItsGamesAsWritten) {
    for (const bool as_it_goes : {true, false}) {
        std::vector<std::uint64_t> at;
        Store store;
        ImportBatch batch;
        for (auto& g : distinct_games(700, 8)) batch.records.push_back(item(std::move(g)));
        // The last argument decides whether games are indexed as they are written. Where it is
        // left out, as in the crash test, they wait for the end of the run.
        ImportRun run = begin_import_run(store.state, std::move(batch), std::nullopt, counting_commits(at), as_it_goes);
        EXPECT_TRUE(step_import_run(store.state, run, 600));
        ASSERT_EQ(at, (std::vector<std::uint64_t>{500}));
        tsb::TsbLibrary& lib = store.state.active;
        // The list reads the query index's headers.
        auto listed = [&] {
            // The limit of 1000 lies above the 700 games, so no row is cut off. A failed scan
            // returns the largest size_t, which cannot pass for the expected 0.
            auto rows = tsb::paged_tree_scan_named(lib.container, tsb::kQueryHeadersTree, {}, {}, 1000);
            return rows ? rows->size() : std::size_t(-1);
        };
        // The listing shows 600 and not 500: rows written since the last commit are visible in the
        // open library too.
        EXPECT_EQ(listed(), as_it_goes ? 600u : 0u) << as_it_goes;
        // Only 100 games are left, so a step of 1000 writes them and reports that nothing remains.
        EXPECT_FALSE(step_import_run(store.state, run, 1000));
        (void)finish_import_run(store.state, run);
        EXPECT_EQ(listed(), 700u) << as_it_goes;
        EXPECT_EQ(tsb::has_pending_index(lib), 0u);
    }
}

TEST(ImportIntoFolder, FlatGamesKeepAFolderProvenanceThatIsThere) {
    Store store;
    auto games = distinct_games(2, 7);
    const FolderProvenance first{{"src.format", "cbl"}, {"src.lib_name", "Một"}};
    ImportBatch batch;
    // Trees are written before flat games, so this item creates the folder with "Một". The flat
    // game's "Hai" then finds a provenance in place and is not stored.
    batch.records.push_back(item(games[0], {"Kho CBL"}, first, true));
    batch.flat_records.push_back(flat_item(games[1], 1));
    batch.flat_records.back().folder_path = {"Kho CBL"};
    batch.flat_records.back().provenance = {{"src.format", "cbl"}, {"src.lib_name", "Hai"}};
    batch.flat_records.back().from_cbl = true;
    auto s = import_records_into_folder(store.state, std::move(batch), std::nullopt);
    EXPECT_EQ(s.summary, "2 ván đọc được · 0 trùng");
    const auto f = store.get(*store.find({"Kho CBL"}));
    EXPECT_EQ(f.provenance.at("src.lib_name"), "Một");
    EXPECT_EQ(f.collection->items.size(), 2u);

    // A flat game alone gives an empty folder the item's map, without a time stamp.
    ImportBatch again;
    again.flat_records.push_back(flat_item(distinct_games(1, 8)[0], 0));
    again.flat_records.back().folder_path = {"Mới"};
    again.flat_records.back().provenance = {{"src.format", "cbl"}};
    (void)import_records_into_folder(store.state, std::move(again), std::nullopt);
    // The whole map is compared, so an added src.import_at would fail here. That is the difference
    // from folders made for tree games, which do get the stamp.
    EXPECT_EQ(store.get(*store.find({"Mới"})).provenance, (std::map<std::string, std::string>{{"src.format", "cbl"}}));
}

TEST(ImportIntoFolder, SummaryCountsKeptDuplicatesAndProblems) {
    Store store;
    auto games = distinct_games(10, 9);
    ImportBatch batch;
    // Copied and not moved, because games[3] is used again below.
    for (auto& g : games) batch.records.push_back(item(g));
    batch.records.push_back(item(games[3]));  // the same game again
    // The records are ordinary games; the summary takes the number of kept ones from the notices.
    batch.notices.push_back({"a.pgn", "Đã giữ ván 1 để sửa — ...", 0});
    batch.notices.push_back({"a.pgn", "Đã giữ ván 2 để sửa — ...", 0});
    auto s = import_records_into_folder(store.state, std::move(batch), std::nullopt);
    // Of 11 records one is a duplicate and 10 are stored. The two kept for repair are taken off
    // the read count, which leaves 8.
    EXPECT_EQ(s.summary, "8 ván đọc được · 2 ván giữ lại cần sửa · 1 trùng");
    EXPECT_EQ(s.problems.size(), 2u);  // the kept notices follow the problems

    // The columns are stored, duplicate, suspected, kept and unreadable, but the text puts
    // suspected last: {5, 2, 3, 0, 4} reads 5, 2, 4, 3. Kept is capped at the number stored, so
    // {1, 0, 0, 3, 0} gives 0 read and 1 kept and does not fall below zero. Kept, unreadable and
    // suspected parts are left out when they are 0.
    const std::vector<
        std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, std::string>>
        cases = {
            {0, 0, 0, 0, 1, "0 ván đọc được · 0 trùng · 1 không đọc được"},
            {10, 1, 0, 2, 0, "8 ván đọc được · 2 ván giữ lại cần sửa · 1 trùng"},
            {1, 0, 0, 3, 0, "0 ván đọc được · 1 ván giữ lại cần sửa · 0 trùng"},
            {5, 2, 3, 0, 4, "5 ván đọc được · 2 trùng · 4 không đọc được · 3 nghi trùng (đã giữ cả hai)"},
        };
    for (const auto& [a, d, su, k, p, want] : cases) EXPECT_EQ(import_summary_text(a, d, su, k, p), want);
}

// Games already stored, imported again from a folder: reported as duplicates, and each stays
// as it was (unfiled games stay unfiled, a filed one is not filed again, tags and notes kept),
// with no folder made for them: an import that adds nothing changes nothing.
TEST(ImportIntoFolder, DuplicatesLeaveTheStoredGamesWhereTheyWere) {
    Store store;
    auto games = distinct_games(4, 21);
    const auto kept = store.folder({"Giữ"});
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < games.size(); ++i) {
        auto own = games[i];
        // Tags and comment are set on the stored copies only. The import has to recognise the game
        // in spite of the difference, and an overwrite would show in the comparison.
        own.meta.tags = {"Của tôi"};
        own.meta.game_comment = "ghi chú " + std::to_string(i);
        tsb::AddOptions at;
        // Only the last game is filed; the other three are in no folder, so both situations are
        // covered.
        if (i == 3) at.folders = {kept};
        auto added = tsb::add_game_record(store.state.active, std::move(own), at);
        ASSERT_TRUE(added);
        ids.push_back(added->game_id);
    }
    ASSERT_TRUE(tsb::commit_tsb_library(store.state.active));
    auto stored = [&](const std::string& id) {
        auto r = tsb::resolve_stored_record(store.state.active, id);
        EXPECT_TRUE(r && *r);
        return **r;
    };
    // Whole stored records are kept for the comparison, so a change in any compared field fails,
    // not just a lost game.
    std::vector<tsb::StoredRecord> before;
    for (const auto& id : ids) before.push_back(stored(id));
    const auto folders_before = tsb::folder_cache(store.state.active).folders.size();

    ImportBatch batch;
    // This copy arrives with source data and a folder path, as a game read from a file would.
    // Neither may be added to the stored game.
    auto from_file = games[0];
    from_file.meta.source_metadata["source.sha256"] = std::string(64, 'a');
    from_file.meta.source_metadata["source.record_index"] = "0";
    batch.records.push_back(item(from_file, {"other"}, {{"src.format", "pgn"}}));
    batch.records.push_back(item(games[1], {"other", "sâu"}));
    batch.records.push_back(item(games[3], {"Giữ"}));
    // Flat games take their own way into the store, so one duplicate goes through it as well, with
    // a source digest that must not reach the stored record.
    batch.flat_records.push_back(flat_item(games[2], 0));
    batch.flat_records.back().folder_path = {"other"};
    batch.flat_records.back().source_digest = std::string(64, 'b');
    auto s = import_records_into_folder(store.state, std::move(batch), std::nullopt);
    EXPECT_EQ(s.summary, "0 ván đọc được · 4 trùng");
    EXPECT_TRUE(s.problems.empty());
    EXPECT_EQ(tsb::folder_cache(store.state.active).folders.size(), folders_before);
    EXPECT_FALSE(store.find({"other"}));
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(stored(ids[i]), before[i]) << i;
    EXPECT_EQ(store.live(), 4u);

    // A new game beside a duplicate in a new folder: the folder is made for the new one only.
    ImportBatch mixed;
    mixed.records.push_back(item(games[0], {"Mới"}));
    mixed.records.push_back(item(distinct_games(1, 22)[0], {"Mới"}));
    s = import_records_into_folder(store.state, std::move(mixed), std::nullopt);
    EXPECT_EQ(s.summary, "1 ván đọc được · 1 trùng");
    ASSERT_TRUE(store.find({"Mới"}));
    // Counts the games filed in the new folder. The duplicate of the same batch named that folder
    // too, but it must not be filed there.
    tsb::Query in_new;
    in_new.folder = tsb::FolderScope::folder(*store.find({"Mới"}), false);
    EXPECT_EQ(tsb::count_library_records(store.state.active, in_new), 1u);
    EXPECT_EQ(stored(ids[0]), before[0]);
}

TEST(ImportIntoFolder, RecordIndexText) {
    // One leading plus is accepted. A minus, a second sign, trailing letters, a lone sign and an
    // empty text all give 0. The largest 64-bit value is read in full, and the next number up
    // gives 0.
    const std::vector<std::pair<std::string, std::uint64_t>> cases = {{"+12", 12},
                                                                      {"-3", 0},
                                                                      {"12a", 0},
                                                                      {"", 0},
                                                                      {"+", 0},
                                                                      {"7", 7},
                                                                      {"++1", 0},
                                                                      {"18446744073709551615", 18446744073709551615ull},
                                                                      {"18446744073709551616", 0}};
    for (const auto& [text, want] : cases) EXPECT_EQ(parse_record_index(text), want) << text;
}

TEST(ImportIntoFolder, DroppedLibrariesAreCopiedAndNeverChanged) {
    FolderTempDir other;
    const fs::path dropped = other.path / "Kho khác.tsb";
    {
        // The inner scope closes this library before its bytes are read and its file is locked
        // below.
        auto lib = new_file_library(dropped);
        for (auto& g : distinct_games(4, 10)) ASSERT_TRUE(tsb::add_game_record(lib, std::move(g), {}));
        ASSERT_TRUE(tsb::commit_tsb_library(lib));
    }
    const std::string before = read_folder_bytes(dropped);
    // Held by another writer: a read-only copy needs no lock.
    const int holder = ::open(dropped.c_str(), O_RDWR);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    Store store;
    ImportBatch batch;
    // The same library goes in once as a path and once as bytes, each beside an entry that fails.
    // A failure must not keep the others from being imported.
    batch.library_files.push_back({"Kho khác.tsb", dropped});
    batch.library_files.push_back({"mất.tsb", other.path / "mất.tsb"});
    batch.library_sources.push_back({"bytes.tsb", before});
    batch.library_sources.push_back({"rác.tsb", "not a library"});
    auto s = import_records_into_folder(store.state, std::move(batch), std::nullopt);
    ::close(holder);
    // The byte copy finds the same four games again.
    EXPECT_EQ(s.summary, "4 ván đọc được · 4 trùng · 2 không đọc được");
    ASSERT_EQ(s.problems.size(), 2u);
    // Sources given as bytes are reported before those given as files, although the files were
    // added to the batch first.
    EXPECT_EQ(s.problems[0].label, "rác.tsb");
    EXPECT_TRUE(s.problems[0].text.starts_with("TSB-E"));
    EXPECT_EQ(s.problems[1].label, "mất.tsb");
    EXPECT_TRUE(s.problems[1].text.starts_with("TSB-E"));
    EXPECT_EQ(read_folder_bytes(dropped), before);
    EXPECT_EQ(store.live(), 4u);
}

// --- maintenance ----------------------------------------------------------------------------

TEST(LibraryMaintenance, OptimiseRefusals) {
    LibraryState temp;
    temp.active = make_temporary_store();
    EXPECT_EQ(optimize_library_file(temp).error(), "Kho tạm trong RAM không cần tối ưu");

    Store store;
    // Pointers to members let one loop raise each flag alone. Each is lowered again, so the next
    // refusal cannot come from the previous flag.
    for (auto flag : {&tsb::TsbLibrary::changed, &tsb::TsbLibrary::info_dirty, &tsb::TsbLibrary::folders_dirty}) {
        store.state.active.*flag = true;
        EXPECT_EQ(optimize_library_file(store.state).error(), "Còn thay đổi chưa lưu");
        store.state.active.*flag = false;
    }
    // Index work still pending (for a game id): refused outside an import, done and then
    // compacted during one.
    const std::array<std::uint8_t, 16> id{7, 7, 7};
    const std::uint8_t whole = '1';
    ASSERT_TRUE(tsb::paged_tree_put(store.state.active.container, tsb::kPendingIndexTree,
                                    tsb::ByteView(id.data(), id.size()), tsb::ByteView(&whole, 1)));
    ASSERT_GT(tsb::has_pending_index(store.state.active), 0u);
    EXPECT_EQ(optimize_library_file(store.state).error(), "Còn thay đổi chưa lưu");
    store.state.bulk_import = true;
    auto during = optimize_library_file(store.state);
    EXPECT_TRUE(during) << during.error();
    EXPECT_EQ(tsb::has_pending_index(store.state.active), 0u);
    EXPECT_FALSE(fs::exists(store.dir.path / "Kho.tsb.tmp"));
    // Replacing the active library lets go of the file before it is opened again below, which
    // shows that the compacted file is a readable library.
    store.state.active = make_temporary_store();
    EXPECT_TRUE(tsb::open_tsb_library(tsb::open_file_storage(store.file, false).value(), tsb::OpenCredentials(),
                                      tsb::OpenMode::Read, false));
}

TEST(LibraryMaintenance, OptimiseRewritesSmallerKeepsRecordsRemovesStaleTemporary) {
    Store store;
    auto games = distinct_games(300, 11);
    for (std::size_t i = 0; i < games.size(); ++i) {
        ASSERT_TRUE(tsb::add_game_record(store.state.active, std::move(games[i]), {}));
        // Many small commits leave superseded data in the file for the optimisation to drop. 300
        // is a multiple of 5, so the last commit covers the last game and nothing unsaved is left
        // to cause a refusal.
        if (i % 5 == 4) {
            ASSERT_TRUE(tsb::commit_tsb_library(store.state.active));
        }
    }
    // A leftover under the optimisation's temporary name must neither stop it nor remain
    // afterwards.
    const fs::path stale = store.dir.path / "Kho.tsb.tmp";
    { std::ofstream(stale) << "stale"; }
    const auto size_before = fs::file_size(store.file);
    const auto ids_before = tsb::query_record_ids(store.state.active, tsb::Query{});
    ASSERT_TRUE(optimize_library_file(store.state));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_LT(fs::file_size(store.file), size_before);
    // The new file replaces the old one and must be readable and writable by its owner only, 0600.
    // The mask leaves out bits such as set-user-id.
    EXPECT_EQ(fs::status(store.file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // Asked of the library object that was open during the rewrite, so it has to work on the new
    // file. The file itself is opened and asked separately below.
    EXPECT_EQ(tsb::query_record_ids(store.state.active, tsb::Query{}), ids_before);

    // The old library goes first, so that its writer is gone when the file is opened for writing.
    store.state.active = make_temporary_store();
    auto storage = tsb::open_file_storage(store.file, false);
    ASSERT_TRUE(storage);
    auto reopened = tsb::open_tsb_library(std::move(*storage), tsb::OpenCredentials(), tsb::OpenMode::Write, false);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(tsb::query_record_ids(*reopened, tsb::Query{}), ids_before);
    for (const auto& e : fs::directory_iterator(store.dir.path)) EXPECT_NE(e.path().extension(), ".tmp");
}

TEST(LibraryMaintenance, CompactionCheckAfterAnImport) {
    const std::uint64_t mib = 1'048'576;
    // The arguments are dead bytes and file size. 1,258,290 dead bytes in 3 MiB are about 40 %,
    // and 314,573 in 1 MiB lie just above 30 %, so both qualify; the 29 % two lines down do not.
    EXPECT_TRUE(store_worth_compacting(4 * mib / 10 * 3, 3 * mib));
    EXPECT_TRUE(store_worth_compacting((3 * mib + 9) / 10, mib));
    EXPECT_FALSE(store_worth_compacting(29 * 3 * mib / 100, 3 * mib));
    // Half of this file is dead, but it is one byte short of 1 MiB and so too small. A size of 0
    // gives false as well.
    EXPECT_FALSE(store_worth_compacting((mib - 1) / 2, mib - 1));
    EXPECT_FALSE(store_worth_compacting(0, 0));

    // A store committed after every game is mostly dead space: an import optimises it.
    Store store;
    auto games = distinct_games(400, 12);
    for (auto& g : games) {
        ASSERT_TRUE(tsb::add_game_record(store.state.active, std::move(g), {}));
        ASSERT_TRUE(tsb::commit_tsb_library(store.state.active));
    }
    const auto dead = store.state.active.container.manifest.dead_bytes;
    const auto size = fs::file_size(store.file);
    // These two checks secure the premise. If the store came out smaller or with less dead space,
    // the test would stop here and not blame the import.
    ASSERT_GE(size, mib);
    // Converted to double because an integer division of the smaller number by the larger would
    // give 0.
    ASSERT_GE(static_cast<double>(dead) / static_cast<double>(size), 0.4);
    ImportBatch batch;
    batch.records.push_back(item(distinct_games(1, 13)[0]));
    (void)import_records_into_folder(store.state, std::move(batch), std::nullopt);
    EXPECT_LT(fs::file_size(store.file), size / 2);
    EXPECT_EQ(store.live(), 401u);
}

TEST(LibraryMaintenance, ImportLeavesAStoreBelowEitherThresholdInPlace) {
    // An optimisation renames a new file over the store: the same inode means none ran.
    auto inode = [](const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0);
        return st.st_ino;
    };
    const std::uint64_t mib = 1'048'576;
    struct Case {
        const char* what;
        std::size_t games;
        bool commit_each;
    };
    // In each case one of the two conditions fails alone: 20 games with a commit each are at least
    // 40 % dead but stay under 1 MiB, while 800 games in one commit pass 1 MiB with less than 29 %
    // dead.
    const std::vector<Case> cases = {{"mostly dead, under 1 MiB", 20, true}, {"over 1 MiB, little dead", 800, false}};
    for (const auto& c : cases) {
        Store store;
        for (auto& g : distinct_games(c.games, 15)) {
            ASSERT_TRUE(tsb::add_game_record(store.state.active, std::move(g), {}));
            if (c.commit_each) { ASSERT_TRUE(tsb::commit_tsb_library(store.state.active)); }
        }
        // In the first case nothing is left to commit here; in the second this is the only commit
        // before the import.
        ASSERT_TRUE(tsb::commit_tsb_library(store.state.active));
        const auto before = inode(store.file);
        ImportBatch batch;
        batch.records.push_back(item(distinct_games(1, 16)[0]));
        (void)import_records_into_folder(store.state, std::move(batch), std::nullopt);
        // What the check saw after the import's last commit.
        const auto dead = store.state.active.container.manifest.dead_bytes;
        const auto size = fs::file_size(store.file);
        // Confirms that the file really was on the intended side of both thresholds; otherwise an
        // unchanged inode would prove nothing.
        if (c.commit_each) {
            ASSERT_LT(size, mib) << c.what;
            ASSERT_GE(static_cast<double>(dead) / static_cast<double>(size), 0.4) << c.what;
        } else {
            ASSERT_GE(size, mib) << c.what;
            ASSERT_LT(static_cast<double>(dead) / static_cast<double>(size), 0.29) << c.what;
        }
        EXPECT_EQ(inode(store.file), before) << c.what;
        EXPECT_EQ(store.live(), c.games + 1) << c.what;
    }
}

TEST(LibraryMaintenance, EncryptedSourceGivesItsCode) {
    Store store;
    auto spec = tsb::KeySlotSpec::with_password("mật khẩu");
    // Low memory and time costs keep the key derivation short.
    spec.m_cost_kib = 64;
    spec.t_cost = 1;
    tsb::MemoryStorage memory;
    auto copy = std::make_unique<tsb::MemoryStorage>(memory);
    ASSERT_TRUE(tsb::create_tsb_library(std::move(copy), tsb::library_info_new("Khóa"), spec));
    auto copied = copy_library_into_store(store.state, std::make_unique<tsb::MemoryStorage>(memory), std::nullopt);
    ASSERT_FALSE(copied);
    // No password is handed over, so the source cannot be opened. The error is the bare code
    // without further text, and either of the two is accepted.
    EXPECT_TRUE(copied.error() == "TSB-E07" || copied.error() == "TSB-E08") << copied.error();
}

TEST(LibraryMaintenance, GameListHoldsThe500NewestAndDateTexts) {
    Store store;
    auto games = distinct_games(501, 14);
    for (std::size_t i = 0; i < games.size(); ++i) {
        games[i].meta.date = "2023-05-07";
        tsb::AddOptions o;
        // The times run from 1000 to 1500, so the order of the list is settled by the time of
        // change and the last game added is the newest.
        o.modified_at = static_cast<std::int64_t>(1'000 + i);
        ASSERT_TRUE(tsb::add_game_record(store.state.active, std::move(games[i]), o));
    }
    ASSERT_TRUE(tsb::commit_tsb_library(store.state.active));
    refresh_library_game_list(store.state);
    ASSERT_EQ(store.state.game_list.size(), 500u);
    // 501 games meet a list of 500: "Ván 500" is first, and the oldest, "Ván 0", drops out, which
    // leaves "Ván 1" at the end.
    EXPECT_EQ(store.state.game_list.front().summary.title, "Ván 500");
    EXPECT_EQ(store.state.game_list.back().summary.title, "Ván 1");
    EXPECT_EQ(store.state.game_list.front().key, store.state.game_list.front().summary.game_id);

    // A date is year times 10000 plus month times 100 plus day, with 0 for an unknown part:
    // 20230500 gives "2023.05". In 9999 the year part is 0, so the text is empty.
    const std::vector<std::pair<std::uint32_t, std::string>> dates = {
        {0, ""}, {9999, ""}, {20230000, "2023"}, {20230500, "2023.05"}, {20230507, "2023.05.07"}};
    for (const auto& [d, want] : dates) EXPECT_EQ(list_date_text(d), want) << d;
}

// --- direct imports and the developer program ---------------------------------------------

TEST(ImportIntoFolder, ChosenFilesGoToTheTopLevelThroughSourceParsing) {
    Store store;
    std::vector<ImportSource> sources;
    // The folder in the name becomes a library folder. In the second game R1.2 does not name a
    // single move, so the game is kept for repair but still stored: one read and one kept, two
    // live.
    sources.push_back({"Giải/ván.pgn", "[Red \"A\"]\n\n1. h2e2 h9g7 *\n\n[Red \"B\"]\n\n1. R1.2 *\n"});
    sources.push_back({"rác.xqf", "junk"});
    auto s = import_files_into_library(store.state, std::move(sources));
    EXPECT_EQ(s.summary, "1 ván đọc được · 1 ván giữ lại cần sửa · 0 trùng · 1 không đọc được");
    ASSERT_EQ(s.problems.size(), 2u);
    // Failures come before the notices of kept games, although the failing file was given last.
    EXPECT_EQ(s.problems[0].label, "rác.xqf");
    EXPECT_TRUE(s.problems[1].text.starts_with("Đã giữ ván 2 để sửa"));
    EXPECT_TRUE(store.find({"Giải"}));
    EXPECT_EQ(store.live(), 2u);
}

TEST(ImportIntoFolder, ImportedGamesKeepTheirFileSoARepairReadsThemAgain) {
    testw::CblLibrary cbl;
    cbl.name = "Giải";
    struct Case {
        std::string name, bytes, family;
        int games;
    } cases[] = {
        {"Giải/ván.pgn", "[Red \"A\"]\n\n1. h2e2 h9g7 *\n\n[Red \"B\"]\n\n1. b2e2 b9c7 *\n", "record:pgn", 2},
        // Its game carries byte positions, which the import leaves out and the repair's parses too.
        {"Kho.CBL", testw::cbl_v3(cbl, {{7, 0, 1, testw::small_cbr()}}), "record:cbl", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Store store;
        // A kept file is looked up by the hash of its bytes and not by its name, so both imports
        // below meet in one entry.
        const std::string key = base::sha256_hex(c.bytes);
        auto import = [&](std::string name) {
            std::vector<ImportSource> sources;
            sources.push_back({std::move(name), c.bytes});
            return import_files_into_library(store.state, std::move(sources)).summary;
        };
        EXPECT_EQ(import(c.name), fmt::format("{} ván đọc được · 0 trùng", c.games));
        auto info = tsb::get_source_info(store.state.active.container, key);
        ASSERT_TRUE(info && *info);
        EXPECT_EQ((*info)->name, c.name);
        EXPECT_EQ((*info)->family, c.family);
        EXPECT_EQ((*info)->length, std::to_string(c.bytes.size()));

        // The same bytes again, under another name: the games answer to their file and place.
        EXPECT_EQ(import("khác/" + c.name), fmt::format("0 ván đọc được · {} trùng", c.games));
        EXPECT_EQ(store.live(), std::uint64_t(c.games));
        // The first name stays the entry's name, and the second is only added to its aliases.
        EXPECT_EQ((*tsb::get_source_info(store.state.active.container, key))->aliases,
                  std::vector<std::string>{"khác/" + c.name});

        auto report = repair_library_games(store.state.active, default_repair_services());
        ASSERT_TRUE(report) << report.error();
        // The report gives its counts as text. Every game has to be read again from its kept file,
        // with none skipped.
        EXPECT_EQ(report->repaired, std::to_string(c.games));
        EXPECT_EQ(report->skipped, "0");
        EXPECT_TRUE(report->conflicts.empty()) << base::write_json(base::Json(base::JsonArray(report->conflicts)));
    }
}

TEST(ImportIntoFolder, AWalkOnAWorkerImportsAsTheWalkThenTheWhole) {
    // Three files of games (one kept for repair), a file that fails and a folder below.
    FolderTempDir src;
    fs::create_directories(src.path / "Giải" / "Vòng 2");
    const auto games = distinct_games(30, 11);
    for (int f = 0; f < 3; ++f) {
        std::string text;
        // Each file takes ten games of its own: 0 to 9, 10 to 19 and 20 to 29.
        for (std::size_t g = static_cast<std::size_t>(f) * 10; g < static_cast<std::size_t>(f + 1) * 10; ++g) {
            text += fmt::format("[Red \"{}\"]\n\n", games[g].meta.red);
            int ply = 0;
            for (const record::RecordNode* n = &games[g].root; !n->children.empty(); n = &n->children.front(), ++ply)
                text += (ply % 2 == 0 ? fmt::format("{}. ", ply / 2 + 1) : "") + n->children.front().move_uci + " ";
            text += "*\n\n";
        }
        // Only b.pgn gets the ambiguous move, so a file from the middle of the walk brings both
        // games and a notice.
        if (f == 1) text += "[Red \"B\"]\n\n1. R1.2 *\n";
        std::ofstream(src.path / "Giải" / (f == 2 ? "Vòng 2/c.pgn" : f == 1 ? "b.pgn" : "a.pgn")) << text;
    }
    std::ofstream(src.path / "Giải" / "x.xqf") << "junk";
    const std::vector<fs::path> paths{src.path / "Giải"};

    auto listing = [](Store& s) {  // by ordinal: the order the games were written in
        // The ordinal is text and is read as a number for the key; sorted as text, 10 would come
        // before 2. The rows hold folder ids too, so both stores must have made their folders in
        // the same order.
        std::map<std::uint64_t, std::string> rows;
        auto cursor = tsb::open_record_cursor(s.state.active);
        while (auto r = tsb::next_listed_record(cursor))
            rows.emplace(std::stoull(r->ordinal),
                         fmt::format("{} {} {}", r->meta.red, r->node_count, fmt::join(r->folders, ",")));
        return rows;
    };
    auto texts = [](const ImportSummary& s) {
        std::vector<std::string> out;
        for (const auto& p : s.problems) out.push_back(p.label + " | " + p.text);
        return out;
    };
    std::vector<std::uint64_t> whole_at, streamed_at;
    // The first store gets the finished result of a complete walk, the second is filled while the
    // walk is still going on. Summary, messages, commit points and rows all have to agree.
    Store whole, streamed;
    const auto w = import_records_into_folder(whole.state, run_import_walk(paths, formats::ParseOptions{}), std::nullopt,
                                              counting_commits(whole_at));
    const auto s =
        import_paths_into_folder(streamed.state, paths, formats::ParseOptions{}, std::nullopt, counting_commits(streamed_at));
    EXPECT_EQ(s.summary, "30 ván đọc được · 1 ván giữ lại cần sửa · 0 trùng · 1 không đọc được");
    EXPECT_EQ(s.summary, w.summary);
    EXPECT_EQ(texts(s), texts(w));
    EXPECT_EQ(streamed_at, whole_at);
    EXPECT_EQ(listing(streamed), listing(whole));
    // The 30 readable games and the one kept for repair.
    EXPECT_EQ(listing(streamed).size(), 31u);

    // A run refused for want of a library lists only the refusal, as the whole import does.
    LibraryState none;
    // The walk would also have a failed file and a kept game to report, but neither may appear
    // beside the refusal.
    const auto refused = import_paths_into_folder(none, paths, formats::ParseOptions{}, std::nullopt);
    EXPECT_EQ(texts(refused), texts(import_records_into_folder(none, run_import_walk(paths, formats::ParseOptions{}),
                                                               std::nullopt)));
}

TEST(ImportIntoFolder, AStoppedWalkEndsBeforeItsNextEntry) {
    FolderTempDir src;
    fs::create_directories(src.path / "Giải");
    // Each game's red player is named after its file, so the names collected below tell which
    // files were read.
    for (const char* name : {"a.pgn", "b.pgn", "c.pgn"})
        std::ofstream(src.path / "Giải" / name) << fmt::format("[Red \"{}\"]\n\n1. h2e2 h9g7 *\n", name);
    std::ofstream(src.path / "d.pgn") << "[Red \"d\"]\n\n1. h2e2 h9g7 *\n";
    // A stop asked while the first file's games are handed over: nothing after that file is
    // read, in the folder or among the given paths, and nothing counts as failed.
    for (const bool folder : {true, false}) {
        // With a folder, the stop has to hold inside the folder and then for the path after it;
        // without one, it has to hold between the given paths.
        const std::vector<fs::path> paths =
            folder ? std::vector<fs::path>{src.path / "Giải", src.path / "d.pgn"}
                   : std::vector<fs::path>{src.path / "Giải" / "a.pgn", src.path / "Giải" / "b.pgn", src.path / "d.pgn"};
        std::stop_source stop;
        std::atomic<std::uint64_t> finished{0};
        std::vector<std::string> taken;
        const ImportBatch rest = run_import_walk_streamed(
            paths, formats::ParseOptions{},
            [&](std::vector<ImportedRecord> part) {
                // The stop is requested from inside the hand-over. The file these games came from
                // still counts as finished, so the counter below ends at 1 and not 0.
                for (auto& r : part) taken.push_back(r.record.unpack().meta.red);
                stop.request_stop();
            },
            &finished, stop.get_token());
        EXPECT_EQ(taken, std::vector<std::string>{"a.pgn"}) << folder;
        EXPECT_EQ(finished.load(), 1u) << folder;
        EXPECT_TRUE(rest.failures.empty()) << folder;
        // Tree games went to the callback, so the returned batch must not hold them a second time.
        EXPECT_TRUE(rest.records.empty()) << folder;
    }
}

TEST(ImportIntoFolder, LibraryToolImportRun) {
    // The tool is a separate program. Without its binary the test is skipped and not failed.
    const fs::path tool = fs::path(VELQA_BINARY_DIR) / "tools/library/library";
    if (!fs::exists(tool)) GTEST_SKIP() << "tools/library not built";
    FolderTempDir tmp;
    fs::create_directories(tmp.path / "src" / "Giải 2019");
    std::ofstream(tmp.path / "src" / "Giải 2019" / "ván.pgn")
        << "[Red \"A\"]\n\n1. C2.5 H8+7 2. R1.2 *\n\n[Red \"C\"]\n\n1. h2e2 h9g7 *\n";
    std::ofstream(tmp.path / "src" / "x.xqf") << "junk";
    auto run = [&](const std::string& args) {
        std::string out;
        // 2>&1 puts error output into the same text, so an unexpected message breaks the exact
        // comparison below.
        FILE* p = ::popen((tool.string() + " " + args + " 2>&1").c_str(), "r");
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        ::pclose(p);
        return out;
    };
    // The single quotes keep each path one word for the shell that popen starts.
    const std::string data = "'" + (tmp.path / "data").string() + "'";
    const std::string out = run("import " + data + " '" + (tmp.path / "src").string() + "'");
    // Tree games are printed before flat ones, so C, the file's second game, comes first and A,
    // kept for repair, comes after it in flat form. Folder paths begin with "src", the name of the
    // folder given to the tool.
    EXPECT_EQ(out,
              "game: tree | src/Giải 2019 |  | C – \n"
              "game: flat | src/Giải 2019 |  | A – \n"
              "notice: src/Giải 2019/ván.pgn | Đã giữ ván 1 để sửa — từ chỗ lỗi trở đi các nước bị khóa: Ký pháp "
              "không xác định duy nhất: R1.2 (0 nước)\n"
              "failure: src/x.xqf | Tệp không có phần đầu XQF hợp lệ.\n"
              "summary: 1 ván đọc được · 1 ván giữ lại cần sửa · 0 trùng · 1 không đọc được\n");
    // The kept game is stored beside the readable one, so a separate start of the tool lists two
    // rows.
    EXPECT_NE(run("open " + data).find("rows: 2\n"), std::string::npos);
    // A second run finds both games again.
    EXPECT_NE(run("import " + data + " '" + (tmp.path / "src").string() + "'")
                  .find("summary: 0 ván đọc được · 2 trùng · 1 không đọc được"),
              std::string::npos);
}
