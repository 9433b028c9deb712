/*
 * Checks how folders and game records become shelves, cards, search hits and saved reading
 * positions. The fixture's helpers write through the library's own calls, and a ShelfIndex built
 * from that library is then passed to the listing, card, search, bookmark and recent-reading
 * functions. The index does not follow later edits until it is built again, which some tests use
 * on purpose. Expected values are written out as tables, except that an incrementally updated
 * index is compared with a freshly built one, and the record array with a std::map. Tests of texts
 * and of the reading state need no library.
 */
#include <gtest/gtest.h>

#include "library_support.hpp"
#include "velqa-app/library/shelf.hpp"
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/folders.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>

namespace velqa::app {
namespace {

using namespace velqa::app::testing;

// An in-memory library with folders and games built by the tests.
class ShelfLibrary : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on a library that
    // was not created.
    void SetUp() override {
        auto lib = tsb::create_tsb_library(std::make_unique<tsb::MemoryStorage>(), tsb::library_info_new("kệ"),
                                           tsb::KeySlotSpec::none());
        ASSERT_TRUE(lib);
        lib_ = std::move(*lib);
    }
    // Parent 0 is the top level. The order of steps matters to callers: the folder is created
    // first, then given its provenance, then turned into a collection. EXPECT is used because the
    // ASSERT macros need a function returning void.
    std::uint32_t folder(std::uint32_t parent, const std::string& name,
                         std::map<std::string, std::string> provenance = {}, bool collection = false,
                         bool smart = false) {
        // A smart folder is one created with a query text; "{}" is enough to mark it, while
        // nullopt gives an ordinary folder.
        auto id = tsb::create_library_folder(lib_, parent, name,
                                             smart ? std::optional<std::string>("{}") : std::nullopt);
        EXPECT_TRUE(id) << tsb::to_text(id.error());
        if (!provenance.empty()) { EXPECT_TRUE(tsb::update_folder_properties(lib_, *id, std::nullopt, provenance)); }
        if (collection) { EXPECT_TRUE(tsb::make_collection_from_folder(lib_, *id)); }
        return *id;
    }
    // A game (distinct by `n`) filed in the folders.
    tsb::Uuid game(int n, std::vector<std::uint32_t> folders = {}, std::optional<std::int64_t> modified = 1000,
                   std::string red = "", std::string black = "", std::string title = "") {
        // Two plies give 8 * 8 = 64 different openings: n = 10 takes firsts[2] and replies[1],
        // "h0g2" then "b9c7". From n = 64 the moves repeat, and only the event, and the red name
        // when it is not given, still tell the games apart.
        static const char* firsts[] = {"h2e2", "b2e2", "h0g2", "b0c2", "c3c4", "g3g4", "a3a4", "i3i4"};
        static const char* replies[] = {"h9g7", "b9c7", "h7e7", "b7e7", "c6c5", "g6g5", "a6a5", "i6i5"};
        auto r = line_record({firsts[n % 8], replies[(n / 8) % 8]}, red.empty() ? fmt::format("R{}", n) : red, black,
                             title);
        r.meta.event = fmt::format("E{}", n);
        tsb::AddOptions options;
        options.folders = std::move(folders);
        options.modified_at = modified;
        auto added = tsb::add_game_record(lib_, std::move(r), options);
        EXPECT_TRUE(added) << tsb::to_text(added.error());
        return *tsb::uuid_from_text(added->game_id);
    }
    // GoogleTest makes a new fixture object for each test, so each one starts with an empty
    // library.
    tsb::TsbLibrary lib_;
};

// --- the change stamp ---------------------------------------------------------------------

// Every writer moves the stamp, each time it writes, also a second time before a commit.
TEST_F(ShelfLibrary, EveryWriteMovesTheChangeStamp) {
    const auto a = folder(0, "a");
    const auto b = folder(0, "b");
    const auto id = game(1);
    // Shared by several writers so that each round writes a value not used before. The total also
    // decides which way the membership writer goes, so adding or removing a writer that steps it
    // can change what the later ones do.
    std::int64_t order = 0;
    bool trashed = false;
    const std::vector<std::pair<const char*, std::function<bool()>>> writers = {
        {"folder move", [&] { return bool(tsb::move_library_folder(lib_, b, a, ++order)); }},
        {"folder rename", [&] { return bool(tsb::rename_library_folder(lib_, a, fmt::format("a{}", order++))); }},
        {"folder note", [&] { return bool(tsb::update_folder_properties(lib_, a, fmt::format("n{}", order++), std::nullopt)); }},
        {"membership", [&] { return bool(tsb::set_folder_membership(lib_, std::span(&id, 1), a, (order++ % 2) == 0)); }},
        {"trash", [&] {
             // Flipping the flag makes round 0 trash the game and round 1 restore it; trashing
             // twice would leave the second round with nothing to change.
             trashed = !trashed;
             return bool(tsb::change_trash_state(lib_, std::span(&id, 1), trashed ? tsb::TrashOp::Trash : tsb::TrashOp::Restore));
         }},
        {"game added", [&] { game(int(10 + order++)); return true; }},
        {"commit", [&] { return bool(tsb::commit_tsb_library(lib_)); }},
    };
    for (const auto& [name, write] : writers)
        for (int round = 0; round < 2; ++round) {
            // Taken again in each round, so the second write is measured against the stamp left by
            // the first and not against the start. A stamp that only told clean from changed would
            // fail in round 1.
            const ChangeStamp before = library_change_stamp(lib_);
            ASSERT_TRUE(write()) << name;
            EXPECT_NE(library_change_stamp(lib_), before) << name << ", round " << round;
        }
    const ChangeStamp now = library_change_stamp(lib_);
    EXPECT_EQ(library_change_stamp(lib_), now) << "reading moves nothing";
}

// --- keys and folder rules ----------------------------------------------------------------

TEST_F(ShelfLibrary, FolderRules) {
    // An import counts as unplaced when it has "src.format" and lacks "app.placed". The first
    // three folders hold the first key alone, both keys, and the second key alone, so neither key
    // can decide by itself.
    const auto unplaced = folder(0, "nhập", {{"src.format", "pgn"}}, true);
    const auto placed = folder(0, "đã xếp", {{"src.format", "pgn"}, {"app.placed", "1"}});
    const auto only_placed = folder(0, "chỉ xếp", {{"app.placed", "1"}});
    // Taken alone this folder looks just like an unplaced import; it differs in lying under a
    // placed one, and that is enough for the tree check to answer false.
    const auto inside_placed = folder(placed, "con", {{"src.format", "pgn"}}, true);
    const auto plain1 = folder(0, "thường 1");
    const auto plain2 = folder(0, "thường 2");
    const auto smart = folder(0, "thông minh", {}, false, true);
    const auto coll = folder(plain1, "tập", {}, true);

    EXPECT_TRUE(is_unplaced_import_folder(lib_, unplaced));
    EXPECT_FALSE(is_unplaced_import_folder(lib_, placed));
    EXPECT_FALSE(is_unplaced_import_folder(lib_, only_placed));
    EXPECT_FALSE(is_unplaced_import_folder(lib_, 999));
    EXPECT_TRUE(in_unplaced_import_tree(lib_, folder_key(unplaced)));
    EXPECT_FALSE(in_unplaced_import_tree(lib_, folder_key(inside_placed)));
    // The loose key of the very folder that passed as a collection key above is refused, so the
    // kind of key matters as well as the folder id.
    EXPECT_FALSE(in_unplaced_import_tree(lib_, loose_key(unplaced)));

    // The rules behind the table: a collection wins wherever it stands in the list, smart and
    // unknown folders are passed over, and without a collection the first ordinary folder listed
    // gives the loose key. {plain2, plain1} therefore gives plain2, by list order and not by age.
    // With nothing usable left the key is loose:0.
    struct Case {
        std::vector<std::uint32_t> folders;
        ShelfKey expected;
    } cases[] = {
        {{}, loose_key(0)},
        {{smart, coll}, folder_key(coll)},
        {{smart}, loose_key(0)},
        {{plain2, plain1}, loose_key(plain2)},
        {{999, plain1, coll}, folder_key(coll)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(record_shelf_key(lib_, c.folders), c.expected) << format_shelf_key(c.expected);

    // A child that is a collection is reported by the first call only; the second leaves it out,
    // so a caller that joins both lists does not show it twice.
    EXPECT_EQ(list_child_collection_keys(lib_, plain1), std::vector<ShelfKey>{folder_key(coll)});
    EXPECT_TRUE(list_child_folder_ids(lib_, plain1).empty());
    const auto top = list_child_folder_ids(lib_, 0);
    EXPECT_EQ(std::count(top.begin(), top.end(), smart), 0);
    EXPECT_EQ(std::count(top.begin(), top.end(), plain1), 1);
    EXPECT_EQ(format_shelf_key(folder_key(12)), "f:12");
    EXPECT_EQ(format_shelf_key(loose_key(0)), "loose:0");
}

TEST_F(ShelfLibrary, AncestryOf70LevelsKeeps65) {
    // The library refuses such depth itself, so the chain is written as folder records.
    auto& cache = tsb::folder_cache(lib_);
    for (std::uint32_t i = 1; i <= 70; ++i) {
        tsb::Folder f;
        f.id = 1000 + i;
        // Level 1 hangs from the top and each later level from the id just before it, giving the
        // chain 1001, 1002, up to 1070.
        f.parent = i == 1 ? 0 : 1000 + i - 1;
        f.name = fmt::format("t{}", i);
        cache.folders[f.id] = f;
    }
    const auto chain = folder_ancestry(lib_, 1070);
    // The walk goes upwards from the folder asked for: itself and 64 parents make 65 entries, and
    // 1070 - 64 = 1006 is the highest ancestor kept. The result is then in order from the top
    // down, so the folder itself is last.
    ASSERT_EQ(chain.size(), 65u);
    EXPECT_EQ(chain.front().second, 1006u);  // not the top-level 1001
    EXPECT_EQ(chain.back(), (std::pair<std::string, std::uint32_t>{"t70", 1070}));
    // Id 5 does not exist in this library, and an unknown folder gives an empty chain.
    EXPECT_TRUE(folder_ancestry(lib_, 5).empty());
}

// --- the index ----------------------------------------------------------------------------

TEST_F(ShelfLibrary, IndexCases) {
    const auto plain = folder(0, "thường");
    const auto sub = folder(plain, "con");
    const auto coll = folder(sub, "tập", {}, true);
    const auto a = game(1, {coll}, 5000);
    // The negative time is there to lose: the collection's last change is the largest of its
    // games' times, 5000 and not -7.
    game(2, {coll}, -7);
    ShelfIndex index;
    build_shelf_index(index, lib_);
    // Both games lie in a collection, so no loose group arises, not even an empty one for folder
    // 0.
    EXPECT_TRUE(index.loose_groups.empty());
    EXPECT_EQ(index.last_modified.size(), 1u);
    EXPECT_EQ(index.last_modified.at(folder_key(coll)), 5000);
    // The collection counts in both folders above it.
    EXPECT_EQ(index.folder_counts.at(sub), (std::pair<std::uint64_t, std::uint64_t>{1, 0}));
    EXPECT_EQ(index.folder_counts.at(plain), (std::pair<std::uint64_t, std::uint64_t>{1, 0}));

    // Unchanged: no work. A change moves the stamp and rebuilds once.
    build_shelf_index(index, lib_);
    EXPECT_EQ(index.builds, 1u);
    // Two games with the same time, so their order within the group has to come from something
    // else.
    const auto loose1 = game(3, {}, -5);
    const auto loose2 = game(4, {}, -5);
    const auto trashed = game(5, {plain}, 9000);
    const tsb::Uuid t[] = {trashed};
    ASSERT_TRUE(tsb::change_trash_state(lib_, t, tsb::TrashOp::Trash));
    build_shelf_index(index, lib_);
    build_shelf_index(index, lib_);
    EXPECT_EQ(index.builds, 2u);
    const auto& group0 = index.loose_groups.at(0);
    ASSERT_EQ(group0.size(), 2u);
    // With equal times the smaller id comes first, which keeps the order the same from build to
    // build whatever order the records are read in.
    EXPECT_EQ(group0[0], std::min(loose1, loose2));
    // The latest time of a group starts from 0, so two games at -5 give 0 and not -5.
    EXPECT_EQ(index.last_modified.at(loose_key(0)), 0);
    EXPECT_FALSE(index.loose_groups.contains(plain));  // only the trashed game was there
    EXPECT_EQ(index.folder_counts.size(), 2u);         // the games of folder 0 count nowhere
    // No write has happened since the last build, so the stamp alone would skip the work; the flag
    // forces the third build.
    index.stale = true;
    build_shelf_index(index, lib_);
    EXPECT_EQ(index.builds, 3u);
    (void)a;

    // With the folder cache not loaded, a bad "folder_collections" key leaves the collections out.
    ASSERT_TRUE(tsb::commit_tsb_library(lib_));
    // The commit above has to come first: dropping the cache makes the next build read the folders
    // from the stored trees, and folders not yet written there would be lost.
    lib_.folders.reset();
    const std::uint8_t bad_key[] = {0, 0, 0, 0, 9};
    ASSERT_TRUE(tsb::paged_tree_put(lib_.container, "folder_collections", bad_key, tsb::Bytes{}));
    ShelfIndex fresh;
    build_shelf_index(fresh, lib_);
    EXPECT_TRUE(fresh.folder_counts.empty());
    // The damaged key costs only what depends on collections. The two games without a folder are
    // still grouped, so the build goes on instead of giving up.
    EXPECT_EQ(fresh.loose_groups.at(0).size(), 2u);
}

// --- items and listings -------------------------------------------------------------------

// Each edit below is taken from the records written since the last build; the index must
// then equal one read from scratch, and only the first build reads every record.
TEST_F(ShelfLibrary, ABuildAfterEditsEqualsAFullRead) {
    const auto plain = folder(0, "thường");
    const auto coll = folder(plain, "tập", {}, true);
    // Lacks "app.placed", so it is an unplaced import as well as a collection; games are later
    // moved into it and it is deleted near the end.
    const auto imported = folder(0, "nhập", {{"src.format", "pgn"}}, true);
    const auto loose = folder(0, "lẻ");
    game(30, {loose}, 3000);
    game(31, {loose}, 3001);
    std::vector<tsb::Uuid> games;
    // The remainder of n by 3 picks the place: 0 no folder, 1 the collection, 2 the plain folder.
    // The edits below rely on this: games[1] and games[4] start in the collection, games[2] in the
    // plain folder and games[3] in none.
    for (int n = 0; n < 12; ++n)
        games.push_back(game(n, n % 3 == 0 ? std::vector<std::uint32_t>{} : std::vector<std::uint32_t>{n % 3 == 1 ? coll : plain},
                             1000 + n));
    ShelfIndex kept;
    build_shelf_index(kept, lib_);
    // The kept index is updated from the edits while a new one is read whole from the same
    // library, so a difference points to the incremental path. The kept index must go through
    // every step in turn; making it anew here would hide errors that build up.
    auto same_as_full_read = [&](const char* step) {
        build_shelf_index(kept, lib_);
        ShelfIndex fresh;
        build_shelf_index(fresh, lib_);
        EXPECT_EQ(kept.loose_groups, fresh.loose_groups) << step;
        EXPECT_EQ(kept.last_modified, fresh.last_modified) << step;
        EXPECT_EQ(kept.folder_counts, fresh.folder_counts) << step;
        // Without this the comparison would prove little: an index that quietly read everything
        // again would also match.
        EXPECT_EQ(kept.full_reads, 1u) << step;
        // And the records it files are the live records the listing gives, whole.
        std::map<tsb::Uuid, std::pair<std::int64_t, std::vector<std::uint32_t>>> listed, filed;
        tsb::RecordCursor cursor = tsb::open_record_cursor(lib_);
        while (auto r = tsb::next_listed_record(cursor))
            if (!r->trashed && !r->purged)
                listed[*tsb::uuid_from_text(r->game_id)] = {std::strtoll(r->modified_at.c_str(), nullptr, 10), r->folders};
        for (const auto& [id, r] : kept.records) filed[id] = {r.time, {r.folders.begin(), r.folders.end()}};
        EXPECT_EQ(filed, listed) << step;
    };
    game(40, {imported}, 7000);
    same_as_full_read("a game added");
    const tsb::Uuid first[] = {games[1], games[4]};
    ASSERT_TRUE(tsb::set_folder_membership(lib_, first, imported, true));
    // The move is made of two writes to the same records before one build, so the index has to
    // take their final state and not the state between.
    ASSERT_TRUE(tsb::set_folder_membership(lib_, first, coll, false));
    same_as_full_read("games moved between collections");
    const tsb::Uuid trash[] = {games[2], games[3]};
    ASSERT_TRUE(tsb::change_trash_state(lib_, trash, tsb::TrashOp::Trash));
    // Committing before the build checks that the changes are still found once they are no longer
    // pending.
    ASSERT_TRUE(tsb::commit_tsb_library(lib_));
    same_as_full_read("games trashed and committed");
    const tsb::Uuid back[] = {games[3]};
    ASSERT_TRUE(tsb::change_trash_state(lib_, back, tsb::TrashOp::Restore));
    same_as_full_read("a game restored");
    const auto sub = folder(plain, "con");
    // The two games of this folder are not written, yet their key changes from loose to collection
    // because the folder changed. Taking up changed records alone would leave them in the old
    // group.
    ASSERT_TRUE(tsb::make_collection_from_folder(lib_, loose));
    // Moving the collection under the new sub-folder changes the folder counts without touching
    // any game.
    ASSERT_TRUE(tsb::move_library_folder(lib_, coll, sub, 64));
    same_as_full_read("folders changed");
    ASSERT_TRUE(tsb::delete_library_folder(lib_, imported, false));
    ASSERT_TRUE(tsb::commit_tsb_library(lib_));
    same_as_full_read("a collection deleted");

    // Another library in the same place is read whole.
    auto other = tsb::create_tsb_library(std::make_unique<tsb::MemoryStorage>(), tsb::library_info_new("khác"),
                                         tsb::KeySlotSpec::none());
    ASSERT_TRUE(other);
    // The library object keeps its address, so the index cannot recognise a different library by
    // where it lies.
    lib_ = std::move(*other);
    game(1);
    build_shelf_index(kept, lib_);
    EXPECT_EQ(kept.full_reads, 2u);
    EXPECT_EQ(kept.records.size(), 1u);
    EXPECT_EQ(kept.loose_groups.at(0).size(), 1u);
}

// The record array against a map given the same writes: any input order, an id given twice
// (the later kept), records set in place, added, dropped, and drops of ids it never held.
TEST(ShelfRecordArray, AgreesWithAMapGivenTheSameWrites) {
    auto id = [](std::uint8_t n) {
        tsb::Uuid u{};
        // The first byte wraps round: n = 7 gives 259 - 256 = 3 and so sorts before n = 1 with 37.
        // The last byte holds n itself and keeps the ids distinct.
        u[0] = static_cast<std::uint8_t>(n * 37);  // not in the order of n
        u[15] = n;
        return u;
    };
    auto rec = [](std::int64_t time) { return ShelfRecord{time, {}, {}, false}; };
    std::map<tsb::Uuid, std::int64_t> model;
    ShelfRecords records;
    // Compares by two routes, walking the whole array and looking up single ids, since either
    // could be right while the other fails. The walk must also come out sorted by id.
    auto same = [&](const char* step) {
        std::map<tsb::Uuid, std::int64_t> held;
        std::vector<tsb::Uuid> order;
        for (const auto& [k, r] : records) {
            held[k] = r.time;
            order.push_back(k);
        }
        EXPECT_EQ(held, model) << step;
        EXPECT_EQ(order.size(), records.size()) << step;
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << step;
        // Ids 0 to 11 cover all those written below, and also some never held, for which find must
        // return null.
        for (std::uint8_t n = 0; n < 12; ++n) {
            const ShelfRecord* got = records.find(id(n));
            const auto want = model.find(id(n));
            ASSERT_EQ(got != nullptr, want != model.end()) << step << " " << int(n);
            if (got) {
                EXPECT_EQ(got->time, want->second) << step;
            }
        }
    };
    // id(1) comes twice in unsorted input; the later value, 11, must win over 10, so sorting may
    // not change the order of equal ids.
    records.assign({{id(5), rec(50)}, {id(1), rec(10)}, {id(7), rec(70)}, {id(1), rec(11)}, {id(3), rec(30)}});
    model = {{id(5), 50}, {id(1), 11}, {id(7), 70}, {id(3), 30}};
    same("assigned");
    // All the ids here are already held, so the size stays at four. id(3) is set to 31 and then to
    // 32, and the last one stays.
    records.update({{id(3), rec(31)}, {id(7), rec(71)}, {id(3), rec(32)}});
    model[id(3)] = 32;
    model[id(7)] = 71;
    same("set in place");
    // Mixes every kind of change in one batch: id(5) is dropped, id(0) and id(9) are new, id(1) is
    // replaced, and id(11) is dropped though it was never held, which must do nothing.
    records.update({{id(9), rec(90)}, {id(5), std::nullopt}, {id(0), rec(1)}, {id(11), std::nullopt},
                    {id(1), rec(12)}, {id(9), rec(91)}});
    model.erase(id(5));
    model[id(9)] = 91;
    model[id(0)] = 1;
    model[id(1)] = 12;
    same("added and dropped");
    // Only the last change of an id counts, whichever kind it is: id(7) is dropped and then set,
    // so it stays with 72; id(0) is set and then dropped, so it goes.
    records.update({{id(7), std::nullopt}, {id(7), rec(72)}, {id(0), rec(2)}, {id(0), std::nullopt}});
    model[id(7)] = 72;
    model.erase(id(0));
    same("the later change of an id kept");
    records.update({});
    same("nothing changed");
}

TEST_F(ShelfLibrary, ItemCases) {
    // Ids 1..9: the collections at 7 and 9 take the cover from their id.
    std::vector<std::uint32_t> ids;
    for (int i = 1; i <= 9; ++i) ids.push_back(folder(0, fmt::format("f{}", i)));
    // The covers in the table are worked out from the ids, so the numbering is confirmed before it
    // is relied on.
    ASSERT_EQ(ids[6], 7u);
    ASSERT_TRUE(tsb::make_collection_from_folder(lib_, 7));
    ASSERT_TRUE(tsb::make_collection_from_folder(lib_, 9));
    // The creator is present but blank. The expected author is empty, so a blank creator does not
    // fall through to "src.from"; that source is used only when there is no creator key, as in the
    // next folder.
    const auto creator_blank = folder(0, "c1", {{"src.format", "cbl"}, {"src.creator", "  "}, {"src.from", "Nguồn"}},
                                      true);
    const auto from_only = folder(0, "c2", {{"src.from", "Nguồn B"}}, true);
    const auto authored = folder(0, "c3", {{"src.creator", "X"}}, true);
    // The author set on the collection must win over the creator "X" from the import, and the
    // cover set here, 2, over the one derived from the id.
    ASSERT_TRUE(tsb::update_collection_info(lib_, authored, std::string("Tác giả"), std::nullopt, std::uint8_t{2}));
    const auto plain = folder(0, "lẻ");
    const auto empty_sub = folder(plain, "rỗng");
    game(1, {plain});
    game(2);
    game(3, {creator_blank});
    ShelfIndex index;
    build_shelf_index(index, lib_);

    // Without a set cover a collection takes id % 3 + 1: 7 gives 2 and 9 gives 1. The two loose
    // groups both have cover 3, and their location is the folder whose games they hold.
    struct Case {
        ShelfKey key;
        std::string title, author, unit;
        std::uint8_t cover;
        std::uint32_t location;
        std::uint64_t games;
    } cases[] = {
        {folder_key(7), "f7", "", "bài", 2, 0, 0},
        {folder_key(9), "f9", "", "bài", 1, 0, 0},
        {folder_key(creator_blank), "c1", "", "ván", static_cast<std::uint8_t>(creator_blank % 3 + 1), 0, 1},
        {folder_key(from_only), "c2", "Nguồn B", "bài", static_cast<std::uint8_t>(from_only % 3 + 1), 0, 0},
        {folder_key(authored), "c3", "Tác giả", "bài", 2, 0, 0},
        {loose_key(0), "Ván của tôi", "", "ván", 3, 0, 1},
        {loose_key(plain), "Ván lẻ · lẻ", "", "ván", 3, plain, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(format_shelf_key(c.key));
        const auto item = build_shelf_item(index, lib_, c.key);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->key, format_shelf_key(c.key));
        EXPECT_EQ(item->title, c.title);
        EXPECT_EQ(item->author, c.author);
        EXPECT_EQ(item->unit, c.unit);
        EXPECT_EQ(item->cover, c.cover);
        EXPECT_EQ(item->location, c.location);
        EXPECT_EQ(item->game_count, c.games);
    }
    EXPECT_FALSE(build_shelf_item(index, lib_, folder_key(plain)));  // not a collection
    // This folder exists but holds no games, so there is no loose group to make an item from.
    EXPECT_FALSE(build_shelf_item(index, lib_, loose_key(empty_sub)));

    // Listing modes: an empty sub-folder shows in mode 0 only.
    const auto m0 = list_subshelves(index, lib_, plain, 0);
    ASSERT_EQ(m0.size(), 1u);
    EXPECT_EQ(m0[0], (SubshelfEntry{"rỗng", 0, empty_sub, false}));
    EXPECT_TRUE(list_subshelves(index, lib_, plain, 1).empty());
    const auto top = list_shelf_items(index, lib_, 0, 0);
    // The unplaced import is not in mode 0; the games kept in no folder come first.
    ASSERT_EQ(top.items.size(), 5u);
    EXPECT_EQ(top.items[0].title, "Ván của tôi");
    // A folder holding games lists them as its first item, so "1 tập" opens to them.
    const auto in_plain = list_shelf_items(index, lib_, plain, 0);
    ASSERT_EQ(in_plain.items.size(), 1u);
    EXPECT_EQ(in_plain.items[0].title, "Ván lẻ · lẻ");
    const auto only_unplaced = list_shelf_items(index, lib_, 0, 1);
    ASSERT_EQ(only_unplaced.items.size(), 1u);
    EXPECT_EQ(only_unplaced.items[0].title, "c1");
    EXPECT_TRUE(only_unplaced.items[0].unplaced);
    EXPECT_EQ(collect_subtree_items(index, lib_, 0, 2).size(), 5u);

    // A loose group whose folder went away gives no item, though the index still lists it.
    ASSERT_TRUE(tsb::delete_library_folder(lib_, plain, false));
    EXPECT_TRUE(index.loose_groups.contains(plain));
    EXPECT_FALSE(build_shelf_item(index, lib_, loose_key(plain)));
}

// --- texts and search ---------------------------------------------------------------------

tsb::RecordSummary summary(std::string title, std::string red, std::string black, std::uint8_t result,
                           std::uint32_t date = 0) {
    // The result runs 0 for a red win, 1 for a win of the other side, 2 for a draw, and 3 adds no
    // result text. The date is one number, year * 10000 + month * 100 + day, with zeros for an
    // unknown month or day.
    tsb::RecordSummary s;
    s.title = std::move(title);
    s.red = std::move(red);
    s.black = std::move(black);
    s.result = result;
    s.date_key = date;
    return s;
}

TEST(ShelfTexts, TitlesAndDetails) {
    // "Bạn" as a player's name is the user, so the details then speak of the opponent and of the
    // user's win or loss: the last case has the user on the second side with a red win, hence a
    // loss. If both names are "Bạn", the user is taken as red. The date 19991200 shows as month
    // and year, 19990000 as the year, and the seven-digit 9'999'999 as nothing.
    struct Case {
        tsb::RecordSummary s;
        std::uint64_t position;
        std::string title, details;
    } cases[] = {
        {summary("", "", "", 3), 2, "Ván 3", ""},
        {summary("  Tiêu đề ", "", "", 3), 0, "Tiêu đề", ""},
        {summary("", "Bạn", "Lê Văn", 1), 0, "Bạn – Lê Văn", "Bạn thua"},
        {summary("Giao hữu", "Bạn", "Lê Văn", 1), 0, "Giao hữu", "Đối thủ Lê Văn · Bạn thua"},
        {summary("Giao hữu", "Bạn", "Bạn", 0), 0, "Giao hữu", "Đối thủ Bạn · Bạn thắng"},
        {summary("", "Hứa", "", 0), 0, "Hứa – ?", "Đỏ thắng"},
        {summary("T", "Hứa", "", 1, 19991231), 0, "T", "31/12/1999 · Hứa – ? · Xanh thắng"},
        {summary("T", "", "", 2, 19991200), 0, "T", "12/1999 · Hòa"},
        {summary("T", "", "", 3, 19990000), 0, "T", "1999"},
        {summary("T", "", "", 3, 9'999'999), 0, "T", ""},
        {summary("T", "Bạn", "Lê", 0), 0, "T", "Đối thủ Lê · Bạn thắng"},
        {summary("T", "Lê", "Bạn", 0), 0, "T", "Đối thủ Lê · Bạn thua"},
    };
    for (const auto& c : cases) {
        // The title comes first because the details depend on it: when it is built from the two
        // names, the details leave the names out instead of repeating them.
        const std::string title = game_card_title(c.s, c.position);
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(game_card_details(c.s, title), c.details) << title;
    }
}

TEST(ShelfTexts, StripMarkup) {
    // Known tag names match in any case, with spaces allowed inside the bracket and after the
    // slash but not before the slash. Unknown names and a lone bracket stay as text, and the ends
    // are trimmed. "[[b]]" becomes "[]", since what is left after a removal is not scanned again.
    const std::pair<const char*, const char*> cases[] = {
        {"[B]đậm[/b] và [color=#ff0000]đỏ[/color]", "đậm và đỏ"},
        {"[ url ]x[/ url]", "x"},
        {"[ /b]y", "[ /b]y"},
        {"[mark]z[/mark]", "[mark]z[/mark]"},
        {"a [ b", "a [ b"},
        {"  [center] giữa [/center]  ", "giữa"},
        {"[[b]]", "[]"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(strip_bbcode_tags(in), out) << in;

    record::RecordNode root;
    root.children.resize(2);
    // Only markup and a space remain here, so the comment counts as empty once the tags are
    // stripped.
    root.children[1].comment_external = "[b] [/b]";
    EXPECT_TRUE(subtree_has_no_comment(root));
    root.children[1].children.resize(1);
    // The text sits two levels down, so the check has to search the whole subtree and not just the
    // direct children.
    root.children[1].children[0].comment_external = "[i]hay[/i]";
    EXPECT_FALSE(subtree_has_no_comment(root));
}

TEST(ShelfTexts, LineThroughNode) {
    auto r = line_record({"h2e2", "h9g7", "h0g2", "i9h9"});
    record::RecordNode side;
    side.id = record::node_id_from_number(50);
    side.move_uci = "b2e2";
    r.root.children.push_back(side);
    // Taken after the push_back, which may move the children to new storage and would leave an
    // earlier reference dangling.
    const auto& n1 = r.root.children[0];
    // Through the side line: root, the side move.
    auto side_line = line_through_node(r.root, side.id);
    ASSERT_EQ(side_line.size(), 2u);
    EXPECT_EQ(side_line[1]->id, side.id);
    // Through the first move, extended along first children to the end.
    EXPECT_EQ(line_through_node(r.root, n1.id).size(), 5u);
    // The node is the second move and the line runs to the fourth, hence the pair 2 and 4.
    EXPECT_EQ(line_ply_span(r.root, n1.children[0].id), (std::pair<std::uint64_t, std::uint64_t>{2, 4}));
    // A first child marked invalid ends the line at the node itself.
    r.root.children[0].children[0].children[0].ext.emplace("validation.errors", "x");
    // The third move now carries the mark, leaving the root and two moves. The span below for an
    // unknown id starts at ply 0 and ends at 2 for the same reason.
    EXPECT_EQ(line_through_node(r.root, n1.id).size(), 3u);
    // Not found: the root and its extension.
    EXPECT_EQ(line_ply_span(r.root, record::node_id_from_number(999)), (std::pair<std::uint64_t, std::uint64_t>{0, 2}));
}

TEST_F(ShelfLibrary, CardsSectionsSearchAndBookmarks) {
    const auto coll = folder(0, "tập", {{"src.format", "cbl"}}, true);
    std::vector<tsb::Uuid> ids;
    for (int i = 0; i < 6; ++i)
        ids.push_back(game(i, {coll}, 1000 + i, i == 2 ? "Lê Văn" : fmt::format("R{}", i), "Đặng"));
    auto& cache = tsb::folder_cache(lib_);
    cache.folders.at(coll).collection->sections = {{"Mở đầu", 0}, {"Giữa", 2}, {"Cuối", 5}};
    // The sections were written straight into the cache, past the calls that normally note a
    // change, so the flag is set by hand.
    lib_.folders_dirty = true;
    ShelfIndex index;
    build_shelf_index(index, lib_);
    // Each section runs up to the start of the next and the last to the end of the six games: 2 -
    // 0 = 2, 5 - 2 = 3, 6 - 5 = 1.
    EXPECT_EQ(collection_section_ranges(lib_, folder_key(coll)),
              (std::vector<SectionRange>{{"Mở đầu", 0, 2}, {"Giữa", 2, 3}, {"Cuối", 5, 1}}));
    EXPECT_TRUE(collection_section_ranges(lib_, loose_key(0)).empty());

    // Asks for three cards from position 1 on, so the window crosses from the first section into
    // the second at position 2. Positions count from 0 while the caption counts from 1, so
    // position 2 reads "Ván 3".
    const auto cards = list_game_cards(lib_, index, folder_key(coll), "ván", 1, 3);
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[0].position, 1u);
    EXPECT_EQ(cards[0].section, 0u);
    EXPECT_EQ(cards[1].section, 1u);
    EXPECT_EQ(cards[1].caption, "Ván 3 · Lê Văn – Đặng");
    EXPECT_EQ(cards[1].plies, 2u);

    // The query needs neither accents nor case: "le" finds "Lê", and "dang" below finds "Đặng",
    // where Đ has to be folded to d as well.
    EXPECT_EQ(search_item_games(lib_, index, folder_key(coll), "le"), std::vector<std::uint64_t>{2});
    EXPECT_EQ(search_item_games(lib_, index, folder_key(coll), "dang").size(), 6u);
    // A query of spaces finds nothing instead of matching every game.
    EXPECT_TRUE(search_item_games(lib_, index, folder_key(coll), "   ").empty());

    // Bookmarks: a trashed one and a bad text are left out.
    const std::vector<std::string> marks = {"không phải id", tsb::uuid_to_text(ids[4]), tsb::uuid_to_text(ids[1])};
    const tsb::Uuid t[] = {ids[1]};
    ASSERT_TRUE(tsb::change_trash_state(lib_, t, tsb::TrashOp::Trash));
    BookmarkCursor cursor{marks};
    // One call passes over entries it cannot show until it finds a good one: the first skips the
    // bad text and returns ids[4], the second skips the trashed ids[1], reaches the end and
    // returns nothing.
    auto first = next_bookmark_entry(cursor, lib_, index);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (BookmarkEntry{tsb::uuid_to_text(ids[4]), format_shelf_key(folder_key(coll)), 4,
                                     "Ván 5 · R4 – Đặng", "tập"}));
    EXPECT_FALSE(next_bookmark_entry(cursor, lib_, index));
}

// 700 games of one main line: every add looks through the others as suspects.
class ShelfLibrarySlow : public ShelfLibrary {};

// All 700 red names match the query, so only the limit can end the search. The hits are the first
// 500 positions, 0 to 499, not a choice from the whole list. The separate suite name lets a test
// filter leave this one out.
TEST_F(ShelfLibrarySlow, SearchStopsAt500) {
    for (int i = 0; i < 700; ++i) {
        auto r = line_record({"h2e2"}, fmt::format("Lê {}", i));
        tsb::AddOptions options;
        options.modified_at = i;
        ASSERT_TRUE(tsb::add_game_record(lib_, std::move(r), options));
    }
    ShelfIndex index;
    build_shelf_index(index, lib_);
    const auto hits = search_item_games(lib_, index, loose_key(0), "LÊ");
    ASSERT_EQ(hits.size(), 500u);
    EXPECT_EQ(hits.front(), 0u);
    EXPECT_EQ(hits.back(), 499u);
}

// --- reading positions --------------------------------------------------------------------

TEST(ReadingState, ReaderCases) {
    const Reading def;
    const char* game = "01234567-89ab-cdef-0123-456789abcdef";
    // Written exactly as the writer lays it out, key order and spacing included, because the text
    // is later compared with the output of reading_state_json.
    const std::string full = std::string(R"({"version":1,"last":"f:3","collections":{"f:3":{"game":")") + game +
                             R"(","node":"0000000a","index":2,"total":9,"ply":4,"at":-5}},"bookmarks":["a","b"]})";
    // The version must be present and equal to 1, and text after the value is refused. A position
    // needs its time "at", while "node" and "ply" may be missing. A repeated key is refused at the
    // top level and within a position, and unknown keys are skipped even when nested. The array
    // form may end after any element, but a position in it needs all six values.
    struct Case {
        std::string text;
        bool accepted;
    } cases[] = {
        {full, true},
        {R"({"version":2})", false},
        {"{}", false},
        {R"({"version":1})", true},
        {R"({"version":1,"version":1})", false},
        {R"({"version":1} x)", false},
        {" \t\r\n{\"version\":1}\n ", true},
        {R"({"version":1,"collections":{"f:1":{"game":"g","index":0,"total":1}}})", false},
        {R"({"version":1,"collections":{"f:1":{"game":"g","index":0,"total":1,"at":7}}})", true},
        {R"({"version":1,"collections":{"f:1":{"game":"g","game":"h","index":0,"total":1,"at":7}}})", false},
        {R"({"version":1,"extra":{"deep":[1,2]},"collections":{"f:1":{"game":"g","index":0,"total":1,"at":7,"x":1}}})",
         true},
        {R"([1,"f:1",{"f:1":["g","n",0,1,2,3]},["z"]])", true},
        {R"([1])", true},
        {R"([1,"f:1",{"f:1":["g","n",0,1,2]}])", false},
        {R"([2])", false},
        {"", false},
        {R"({"version":-1})", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_reading_state(c.text).has_value(), c.accepted) << c.text;

    const auto parsed = parse_reading_state(full);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->collections.at("f:3"), (ReadPos{game, "0000000a", 2, 9, 4, -5}));
    EXPECT_EQ(reading_state_json(*parsed), full);
    const auto arr = parse_reading_state(R"([1,"f:1",{"f:1":["g","n",0,1,2,3]},["z"]])");
    ASSERT_TRUE(arr);
    EXPECT_EQ(arr->collections.at("f:1"), (ReadPos{"g", "n", 0, 1, 2, 3}));
    // A key given twice within collections keeps its last value.
    const auto twice = parse_reading_state(
        R"({"version":1,"collections":{"f:1":{"game":"g","index":0,"total":1,"at":7},"f:1":{"game":"h","index":0,"total":1,"at":8}}})");
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->collections.at("f:1").game, "h");
    // Everything but the version is optional and takes its default value.
    EXPECT_EQ(parse_reading_state(R"({"version":1})"), def);
}

TEST(ReadingState, FilesRoundTripAndPythonReadsThem) {
    LibraryTempDir dir;
    // No file has been written yet, and that gives an empty state instead of an error.
    EXPECT_EQ(load_reading_state(dir.path()), Reading{});
    ASSERT_TRUE(save_reading_state(dir.path(), load_reading_state(dir.path())));
    EXPECT_EQ(read_file(dir.path() / "library-reading.json"),
              R"({"version":1,"last":"","collections":{},"bookmarks":[]})");
    EXPECT_EQ(run_python("import json, sys\nprint(json.load(open(sys.argv[1], encoding='utf-8')))",
                         {(dir.path() / "library-reading.json").string()}),
              "{'version': 1, 'last': '', 'collections': {}, 'bookmarks': []}\n");
    // Saving goes through this second file, which must not be left behind.
    EXPECT_FALSE(fs::exists(dir.path() / "library-reading.json.tmp"));
    // Masking with perms::all drops the special bits, so only the read and write bits of the owner
    // may remain.
    EXPECT_EQ(fs::status(dir.path() / "library-reading.json").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    Reading r;
    r.last = "f:12";
    // The strings carry a quote, a line break, a backslash and non-ASCII letters, to show that the
    // writer escapes them in a way both this reader and Python undo.
    r.collections["f:12"] = {"id \"quoted\"\n", "0000000z", 3, 10, 7, 1'700'000'000'000};
    r.collections["loose:0"] = {"Đặng", "", 0, 1, 0, -1};
    r.bookmarks = {"b\\1", "ván"};
    ASSERT_TRUE(save_reading_state(dir.path(), r));
    EXPECT_EQ(load_reading_state(dir.path()), r);
    const std::string py = run_python(R"(
import json, sys
d = json.load(open(sys.argv[1], encoding='utf-8'))
print(d['last'], d['collections']['f:12']['game'] == 'id "quoted"\n', d['collections']['loose:0']['at'], d['bookmarks'][0])
)",
                                      {(dir.path() / "library-reading.json").string()});
    EXPECT_EQ(py, "f:12 True -1 b\\1\n");

    // A failed save reports the system's text and keeps the old file.
    const std::string before = read_file(dir.path() / "library-reading.json");
    // A directory in the place of the temporary file makes the save fail. The entry inside keeps
    // it from being empty, so a plain remove would not clear it either.
    fs::create_directories(dir.path() / "library-reading.json.tmp" / "x");
    auto failed = save_reading_state(dir.path(), Reading{});
    ASSERT_FALSE(failed);
    EXPECT_FALSE(failed.error().empty());
    EXPECT_EQ(read_file(dir.path() / "library-reading.json"), before);
}

TEST(ReadingState, RecordingBookmarksAndRestoring) {
    Reading r;
    auto game = line_record({"h2e2", "h9g7"});
    const auto deep = game.root.children[0].children[0].id;
    // Fills the state to its limit of 200, with times from 100 for f:1 to 299 for f:200, so the
    // oldest entry is known.
    for (int i = 0; i < 200; ++i)
        record_reading_position(r, folder_key(static_cast<std::uint32_t>(i + 1)), "g", game.root, deep, 0, 1, 100 + i);
    EXPECT_EQ(r.collections.size(), 200u);
    EXPECT_EQ(r.collections.at("f:1").ply, 2u);
    // The 201st evicts the oldest (f:1 at 100), not the new one.
    record_reading_position(r, loose_key(0), "g", game.root, record::node_id_from_number(999), 0, 1, 50'000);
    EXPECT_EQ(r.collections.size(), 200u);
    EXPECT_FALSE(r.collections.contains("f:1"));
    // The node id does not occur in the game, so the ply recorded is 0, while the real node above
    // gave 2.
    EXPECT_EQ(r.collections.at("loose:0").ply, 0u);
    EXPECT_EQ(r.last, "loose:0");
    // Equal oldest times: the first in key order goes.
    Reading eq;
    // Written from f:500 down to f:300, all at time 7. The last one written is also first in key
    // order, so here the position just recorded is the one dropped: on a tie the key decides, not
    // the order of writing.
    for (int i = 0; i < 201; ++i)
        record_reading_position(eq, folder_key(static_cast<std::uint32_t>(500 - i)), "g", game.root, deep, 0, 1, 7);
    EXPECT_EQ(eq.collections.size(), 200u);
    EXPECT_FALSE(eq.collections.contains("f:300"));  // "f:300" sorts first among "f:300".."f:500"

    Reading b;
    b.bookmarks = {"x", "y"};
    // A new bookmark goes to the front. Toggling "y" twice further down removes it and puts it
    // back there, so the order changes from x, y to y, x.
    toggle_bookmark(b, "z");
    EXPECT_EQ(b.bookmarks, (std::vector<std::string>{"z", "x", "y"}));
    toggle_bookmark(b, "z");
    EXPECT_EQ(b.bookmarks, (std::vector<std::string>{"x", "y"}));
    toggle_bookmark(b, "y");
    toggle_bookmark(b, "y");
    EXPECT_EQ(b.bookmarks, (std::vector<std::string>{"y", "x"}));

    const tsb::Uuid g1{1}, g2{2}, g3{3};
    const tsb::Uuid games[] = {g1, g2, g3};
    Reading at;
    // The index stored is 0 although the game is second in the list, so that restoring to 1 proves
    // the game is found by its id and not by the stored number.
    record_reading_position(at, folder_key(4), tsb::uuid_to_text(g2), game.root, deep, 0, 3, 1);
    const auto start = restore_reading_position(at, folder_key(4), games);
    EXPECT_EQ(start.index, 1u);
    EXPECT_EQ(start.node, deep);
    const tsb::Uuid without[] = {g1, g3};
    // With the game gone from the list, reading starts at the first game and the saved node is
    // dropped, as it belongs to another game.
    EXPECT_EQ(restore_reading_position(at, folder_key(4), without).index, 0u);
    EXPECT_FALSE(restore_reading_position(at, folder_key(4), without).node);
    // An index asked for outright wins over the saved position and is held within the list: 9
    // becomes 2, the last of three. It gives no node, even though one is saved.
    EXPECT_EQ(restore_reading_position(at, folder_key(4), games, 9).index, 2u);
    EXPECT_FALSE(restore_reading_position(at, folder_key(4), games, 9).node);
}

TEST_F(ShelfLibrary, RecentReadings) {
    const auto coll = folder(0, "tập", {}, true);
    const auto a = game(1, {coll});
    const auto b = game(2, {coll});
    const auto loose = game(3);
    ShelfIndex index;
    build_shelf_index(index, lib_);
    const auto root = line_record({"h2e2"});
    Reading r;
    record_reading_position(r, folder_key(coll), tsb::uuid_to_text(b), root.root, root.root.id, 1, 2, 10);
    record_reading_position(r, loose_key(0), tsb::uuid_to_text(loose), root.root, root.root.id, 0, 1, 20);
    // This shelf does not exist, and "bad" below is not a shelf key at all. Both have later times
    // than the two good entries, so they would come first if they were not left out.
    record_reading_position(r, loose_key(77), tsb::uuid_to_text(loose), root.root, root.root.id, 0, 1, 30);
    r.collections["bad"] = {tsb::uuid_to_text(a), "", 0, 1, 0, 40};
    auto recent = recent_readings(r, lib_, index);
    ASSERT_EQ(recent.size(), 2u);
    // Newest first: the loose game at time 20 comes before the collection at 10.
    EXPECT_EQ(recent[0].item.title, "Ván của tôi");
    EXPECT_EQ(recent[1].position, 1u);
    // A game deleted from its collection drops out.
    ASSERT_TRUE(tsb::set_folder_membership(lib_, std::span<const tsb::Uuid>(&b, 1), coll, false));
    // The saved reading itself is untouched and still names the collection; it drops out because
    // the game is no longer in it.
    recent = recent_readings(r, lib_, index);
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0].item.key, "loose:0");
}

}  // namespace
}  // namespace velqa::app
