// Adding games: duplicates merged (by record and content hash), trashed duplicates only
// filed, suspects by main line, ids kept, taken, derived or made anew, tombstone ids reused
// above the old generation, folder membership; and games from kept sources found again on a
// re-import by their derived id.
#include "velqa-tsb/library2.hpp"

#include "velqa-tsb/blake3_hash.hpp"
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/pos.hpp"
#include "velqa-tsb/query_pages.hpp"
#include "velqa-tsb/record_identity.hpp"
#include "velqa-tsb/write_record.hpp"

#include "library_fixtures.hpp"

#include <algorithm>
#include <fstream>
#include <map>

namespace velqa::tsb {
namespace {

using namespace testing;
using Kind = AddOutcome::Kind;
using velqa::base::Json;

// The opening position of xiangqi, red to move. The position searches below ask for the moves
// played from here.
constexpr std::string_view kStart = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";

// The game most tests start from: two moves at the root, children[0] leading the main line and
// children[1] a variation. It carries no id, so a test that wants one sets it, and two calls with
// the same title give equal games, which the duplicate tests rely on.
record::CanonicalRecord game(std::string title = "Ván thử") {
    record::CanonicalRecord r = sample_record();
    r.meta.title = std::move(title);
    r.root.children[0].ext.clear();
    r.game_id.reset();
    return r;
}

class AddGame : public ::testing::Test {
public:
    // Declared before `lib`, which is made from it: members are built in the order they are
    // declared.
    MemoryStorage storage;
    TsbLibrary lib = new_library(storage);
    std::uint32_t folder = 0, other_folder = 0, smart = 0;

    void SetUp() override {
        folder = *create_library_folder(lib, 0, "Khai cuộc");
        other_folder = *create_library_folder(lib, 0, "Tàn cục");
        // A folder defined by a filter. Games can't be filed into it by hand, which the folder
        // tests use as an invalid target.
        smart = *create_library_folder(lib, 0, "Thông minh", std::string(R"({"red":"Hồ"})"));
    }
    // Unwraps the result and then the optional, so it is only for ids that must resolve. An alias
    // resolves too, to the entry of the game it stands for.
    StoredRecord get(const std::string& id) { return **resolve_stored_record(lib, id); }
    std::uint64_t live() const { return lib.container.manifest.live_records; }
    // A failed add is reported with its error text and gives a default outcome, so the test runs
    // on. Tests that expect an error call add_game_record themselves.
    AddOutcome add(record::CanonicalRecord r, AddOptions o = {}) {
        auto out = add_game_record(lib, std::move(r), o);
        EXPECT_TRUE(out) << to_text(out.error());
        return out ? *out : AddOutcome{};
    }
    // Nothing waits to be written: every put leaves dirty pages.
    bool nothing_written() const { return lib.container.dirty.pages.empty() && !lib.changed; }
};

TEST_F(AddGame, NewRecordsCarryMarksVersion7IdsAndTheirIndexEntries) {
    const AddOutcome a = add(game(), {.folders = {folder}});
    ASSERT_EQ(a.kind, Kind::Added);
    const StoredRecord r = get(a.game_id);
    EXPECT_EQ(r.folders, std::vector<std::uint32_t>{folder});
    EXPECT_FALSE(r.source_missing_legacy);
    EXPECT_EQ(r.extra.at("tsb.index_gen"), Json(1));
    // The main line of game() is two plies long.
    EXPECT_EQ(r.extra.at("tsb.ply_main"), Json(2));
    for (const char* mark : {"tsb.record_hash", "tsb.content_hash", "tsb.mainline_hash"})
        EXPECT_TRUE(r.extra.contains(mark)) << mark;
    // Python's uuid module judges the id, so the check does not lean on the library's own id code.
    const auto version = run_command(system_python() + " -c \"import uuid; u = uuid.UUID('" + a.game_id +
                                     "'); print(u.version, u.variant == uuid.RFC_4122)\"");
    EXPECT_EQ(version.out, "7 True\n");
    EXPECT_EQ(live(), 1u);
    auto found = search_games_by_position(lib, kStart, {});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size(), 2u);  // h2e2 and b0c2 from the start
    record::CanonicalRecord other = game("Ván có giờ");
    // Another first move keeps this game from merging with the first, so modified_at shows up in
    // an entry of its own, as decimal text.
    other.root.children[0].move_uci = "b2e2";
    auto dated = add(other, {.modified_at = 1234});
    EXPECT_EQ(get(dated.game_id).modified_at, "1234");
}

TEST_F(AddGame, DuplicatesMergeAndReAddingWritesNothing) {
    const AddOutcome first = add(game());
    // The commit leaves no dirty pages, so that nothing_written() speaks of the next add alone.
    ASSERT_TRUE(commit_tsb_library(lib));
    const AddOutcome again = add(game());
    // The last field says whether the merge changed the stored game: false for an equal game, true
    // below where a comment and a folder come in.
    EXPECT_EQ(again, (AddOutcome{Kind::Merged, first.game_id, std::nullopt, false}));
    EXPECT_TRUE(nothing_written());
    EXPECT_EQ(live(), 1u);

    // A personal comment is no part of the record hash: found exactly, merged in.
    record::CanonicalRecord noted = game();
    noted.root.children[1].comment_mine = "ghi chú";
    const AddOutcome merged = add(noted, {.folders = {folder}});
    EXPECT_EQ(merged, (AddOutcome{Kind::Merged, first.game_id, std::nullopt, true}));
    const StoredRecord r = get(first.game_id);
    // One merge that changed something takes the revision from 1 to 2; the re-add before it did
    // not count.
    EXPECT_EQ(r.revision, "2");
    EXPECT_EQ(r.folders, std::vector<std::uint32_t>{folder});
    EXPECT_EQ(load_record_tree(lib, first.game_id)->root.children[1].comment_mine, "ghi chú");

    // Same content and identity under another title: found through the content hash.
    record::CanonicalRecord retitled = game("Tên khác");
    retitled.meta.red = "ĐỎ";
    const AddOutcome by_content = add(retitled);
    EXPECT_EQ(by_content.kind, Kind::Merged);
    EXPECT_EQ(by_content.game_id, first.game_id);
    EXPECT_EQ(live(), 1u);

    // The incoming id becomes an alias of the duplicate.
    record::CanonicalRecord with_id = game();
    const std::string alias = test_game_id(42);
    // The game is already stored under another id, so this one is not used for a new entry, yet it
    // must still lead to the game afterwards.
    with_id.game_id = alias;
    EXPECT_EQ(add(with_id).game_id, first.game_id);
    EXPECT_EQ(get(alias).game_id, first.game_id);
}

// Identical moves make the games candidates for each other; the red player's name then decides
// between a merge and a new, suspect entry.
TEST_F(AddGame, AmongGamesWithTheSameMovesTheHeadersPickTheDuplicate) {
    std::map<std::string, std::string> by_red;
    for (const char* red : {"Lý", "Hồ", "Trần"}) {
        record::CanonicalRecord r = game();
        r.meta.red = red;
        by_red[red] = add(r).game_id;
    }
    // Three different names, so none of the adds merged into an earlier one.
    ASSERT_EQ(live(), 3u);
    struct Case {
        const char* red;
        Kind kind;
        const char* same_as;  // the stored game it must be, if any one
    } cases[] = {
        {"TRẦN", Kind::Merged, "Trần"},  // folded like the stored one
        {"", Kind::Merged, nullptr},      // an empty field matches any of them
        {"Ngô", Kind::AddedSuspect, nullptr},
    };
    for (const Case& c : cases) {
        record::CanonicalRecord r = game("Tên khác");
        r.meta.red = c.red;
        const AddOutcome out = add(r);
        EXPECT_EQ(out.kind, c.kind) << c.red;
        if (c.same_as) { EXPECT_EQ(out.game_id, by_red[c.same_as]) << c.red; }
    }
    // The three from above and "Ngô"; the two merges add none.
    EXPECT_EQ(live(), 4u);
}

TEST_F(AddGame, ADuplicateInTheTrashIsOnlyFiled) {
    const AddOutcome first = add(game(), {.folders = {other_folder}});
    const Uuid id = *uuid_from_text(first.game_id);
    // Trashed after it was added, so the next add still finds the entry as a duplicate.
    ASSERT_TRUE(change_trash_state(lib, std::span(&id, 1), TrashOp::Trash));
    record::CanonicalRecord noted = game();
    noted.root.children[1].comment_mine = "bỏ qua";
    const AddOutcome out = add(noted, {.folders = {folder, other_folder}});
    // The last field stays false though the folder list grows below: a trashed duplicate takes the
    // folders but not the comment.
    EXPECT_EQ(out, (AddOutcome{Kind::DuplicateInTrash, first.game_id, std::nullopt, false}));
    const StoredRecord r = get(first.game_id);
    EXPECT_TRUE(r.trashed);
    // other_folder was there already and is not repeated; `folder` goes in behind it.
    EXPECT_EQ(r.folders, (std::vector<std::uint32_t>{other_folder, folder}));
    EXPECT_FALSE(load_record_tree(lib, first.game_id)->root.children[1].comment_mine);
}

TEST_F(AddGame, SameMainLineMarksSuspectsOrIsRefused) {
    const AddOutcome first = add(game());
    record::CanonicalRecord side = game("Biến khác");
    // Only the variation and a header change. The main line stays equal, while the game is no
    // longer a duplicate that could be merged.
    side.root.children[1].move_uci = "b0a2";
    side.meta.red = "Người khác";
    // Committed first so that the refused add can be shown to leave no dirty page.
    ASSERT_TRUE(commit_tsb_library(lib));
    const AddOutcome refused = add(side, {.reject_suspects = true});
    // A refusal names the stored game in game_id, having no id of its own to give. The flagged add
    // below returns the new game's id there and the stored one in other_id.
    EXPECT_EQ(refused, (AddOutcome{Kind::RejectedSuspect, first.game_id, std::nullopt, false}));
    EXPECT_TRUE(nothing_written());
    const AddOutcome flagged = add(side);
    EXPECT_EQ(flagged.kind, Kind::AddedSuspect);
    EXPECT_EQ(flagged.other_id, first.game_id);
    EXPECT_EQ(get(flagged.game_id).extra.at("tsb.suspect"), Json(true));
    // The mark goes on both games of the pair, so the game added first is written again as well.
    EXPECT_EQ(get(first.game_id).extra.at("tsb.suspect"), Json(true));
    EXPECT_EQ(live(), 2u);
}

// Three cases: a free id is kept, an id held by another game is replaced, and a text that is no id
// is dropped.
TEST_F(AddGame, IdsKeptTakenOrMadeAnew) {
    record::CanonicalRecord own = game("Mang id");
    own.game_id = test_game_id(7);
    const AddOutcome kept = add(own);
    EXPECT_EQ(kept.game_id, test_game_id(7));

    record::CanonicalRecord clash = game("Trùng id");
    clash.meta.red = "Khác hẳn";
    // Both root moves differ from the stored game's. With the same main line the add would end as
    // a merge or a suspect, and the case of a different game under a taken id would not be
    // reached.
    clash.root.children[1].move_uci = "b0a2";
    clash.root.children[0].move_uci = "b2e2";
    clash.game_id = test_game_id(7);
    const AddOutcome taken = add(clash);
    ASSERT_EQ(taken.kind, Kind::Added);
    EXPECT_NE(taken.game_id, test_game_id(7));
    // The high half of byte 6 is the version of a UUID: a new version 7 id was made.
    EXPECT_EQ(uuid_from_text(taken.game_id)->at(6) >> 4, 7);
    // The id asked for is noted in the metadata only. As an alias it would compete with the game
    // that really has it.
    EXPECT_EQ(get(taken.game_id).meta.source_metadata.at("merged_from.game_id"), test_game_id(7));
    EXPECT_TRUE(get(taken.game_id).aliases.empty());

    record::CanonicalRecord odd = game("Id lạ");
    odd.root.children[0].move_uci = "h2d2";
    odd.game_id = "không-phải-id";
    const AddOutcome fresh = add(odd);
    EXPECT_NE(fresh.game_id, "không-phải-id");
    // A text that does not read as an id leaves no trace in the metadata, unlike the taken id
    // above.
    EXPECT_FALSE(get(fresh.game_id).meta.source_metadata.contains("merged_from.game_id"));
}

TEST_F(AddGame, AnUnreadableHolderOfTheIdIsAnErrorNotAFreeId) {
    // Put into the tree directly, past the encoder. The text does not begin with C5 01, so it is
    // read as JSON, and it is not valid JSON.
    ASSERT_TRUE(paged_tree_put(lib.container, kRecordsTree, *uuid_from_text(test_game_id(6)), bytes_view("{hỏng")));
    record::CanonicalRecord own = game();
    own.game_id = test_game_id(6);
    auto out = add_game_record(lib, own, {});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, TsbErrorKind::BadSchema);
    // Neither the direct put nor the failed add counts as a live record.
    EXPECT_EQ(live(), 0u);
}

TEST_F(AddGame, ATombstoneIdIsReusedAboveItsGeneration) {
    record::CanonicalRecord own = game();
    own.game_id = test_game_id(5);
    add(own);
    const Uuid id = *uuid_from_text(test_game_id(5));
    for (int i = 0; i < 3; ++i) {  // generation 4 by saving again
        auto tree = load_record_tree(lib, test_game_id(5));
        // A different comment each time, so every save has a change to store.
        tree->root.children[1].comment_mine = "lần " + std::to_string(i);
        ASSERT_TRUE(save_record_tree(lib, id, *tree));
    }
    const StoredRecord before = get(test_game_id(5));
    // The add gave generation 1 and the three saves 2, 3 and 4. The game that takes over the id
    // must come out at 5; starting again at 1 would bring it into the range of the old game's
    // index entries.
    ASSERT_EQ(before.extra.at("tsb.index_gen"), Json(4));
    ASSERT_TRUE(change_trash_state(lib, std::span(&id, 1), TrashOp::Trash));
    ASSERT_TRUE(change_trash_state(lib, std::span(&id, 1), TrashOp::Purge));

    record::CanonicalRecord next = game("Ván mới");
    // Neither root move of the old game is played here, so an h2e2 in the search below could only
    // come from the old postings.
    next.root.children[0].move_uci = "b2e2";
    next.root.children[1].move_uci = "b0a2";
    next.game_id = test_game_id(5);
    const AddOutcome out = add(next);
    EXPECT_EQ(out.kind, Kind::Added);
    EXPECT_EQ(out.game_id, test_game_id(5));
    const StoredRecord r = get(test_game_id(5));
    EXPECT_FALSE(r.purged);
    // The new game takes over the tombstone's place in the order along with its id.
    EXPECT_EQ(r.ordinal, before.ordinal);
    EXPECT_EQ(r.extra.at("tsb.index_gen"), Json(5));
    // The old game's postings (h2e2 from the start) no longer answer for the new game.
    auto found = search_games_by_position(lib, kStart, {});
    ASSERT_TRUE(found);
    for (const MoveGames& m : *found) EXPECT_NE(m.move_uci, "h2e2");
}

TEST_F(AddGame, FoldersAreCheckedBeforeAnyWrite) {
    ASSERT_TRUE(commit_tsb_library(lib));
    // `folder` is valid and stands first in the list, so an add that filed folder by folder would
    // have left dirty pages before it met the bad one.
    for (std::uint32_t f : {smart, 999u}) {
        auto out = add_game_record(lib, game(), {.folders = {folder, f}});
        EXPECT_EQ(out.error(), TsbError::bad_schema("invalid target folder"));
        EXPECT_TRUE(nothing_written());
    }
    // Last in the test, as the container stays read-only from here on.
    lib.container.read_only = true;
    EXPECT_EQ(add_game_record(lib, game(), {}).error(), TsbError::of(TsbErrorKind::ReadOnly));
}

TEST_F(AddGame, FolderMembership) {
    std::vector<std::uint32_t> f;
    for (const char* n : {"a", "b", "c"}) f.push_back(*create_library_folder(lib, 0, n));
    const AddOutcome a = add(game());
    StoredRecord r = get(a.game_id);
    // Put directly, unsorted and with f[0] twice, a list to show what set_folder_membership does
    // with what it finds.
    r.folders = {f[2], f[0], f[1], f[0]};
    ASSERT_TRUE(put_stored_record(lib.container, r));
    const Uuid id = *uuid_from_text(a.game_id);
    ASSERT_TRUE(set_folder_membership(lib, std::span(&id, 1), f[1], true));
    // f[1] was there already, so nothing is added, but the list comes out sorted, with both f[0]
    // kept.
    EXPECT_EQ(get(a.game_id).folders, (std::vector<std::uint32_t>{f[0], f[0], f[1], f[2]}));
    ASSERT_TRUE(set_folder_membership(lib, std::span(&id, 1), f[0], false));
    // Taking a game out of a folder removes each occurrence: both f[0] go at once.
    EXPECT_EQ(get(a.game_id).folders, (std::vector<std::uint32_t>{f[1], f[2]}));
    EXPECT_EQ(set_folder_membership(lib, std::span(&id, 1), smart, true).error(),
              TsbError::bad_schema("target folder"));
    // An id that was never added: the folder is valid, so it is the missing game that is reported.
    const Uuid missing = *uuid_from_text(test_game_id(99));
    EXPECT_EQ(set_folder_membership(lib, std::span(&missing, 1), f[0], true).error(),
              TsbError::of(TsbErrorKind::NotFound));
}

TEST(RecordIdentityMarks, GenerationRestartsFromAnythingButAnUnsignedNumber) {
    MemoryStorage storage;
    TsbLibrary lib = new_library(storage);
    const record::CanonicalRecord r = game();
    for (const auto& [old, want] : std::vector<std::pair<Json, Json>>{
             {Json(-3), Json(1)}, {Json(2.5), Json(1)}, {Json("4"), Json(1)}, {Json(4), Json(5)}}) {
        StoredRecord s;
        // A new entry for each case, so no mark carries over from the one before.
        s.game_id = test_game_id(1);
        s.extra["tsb.index_gen"] = old;
        // `s` is not in the tree; the call sets the marks in the struct it is given, and the test
        // reads them there.
        ASSERT_TRUE(write_record_identity(lib, s, r));
        EXPECT_EQ(s.extra.at("tsb.index_gen"), want);
    }
}

// --- records from kept sources --------------------------------------------------------------

std::string b3sum_prefix(const Bytes& input) {
    TempDir dir;
    const auto path = dir / "in.bin";
    // The stream is a temporary: it is destroyed at the end of this statement, which flushes and
    // closes the file before b3sum opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(input.data()), static_cast<long>(input.size()));
    const auto out = run_command("b3sum --no-names " + path.string());
    // 32 hex digits are 16 bytes, the length of an id.
    return out.out.substr(0, 32);
}

void append(Bytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }

// Builds the hash inputs by hand and has an outside program hash them, so a change to the layout
// of any of the three fails here. Such a change would give known games new ids and a re-import
// would no longer find them.
TEST(DerivedIds, EqualB3sumOfTheirInputBytes) {
    if (!have_tool("b3sum")) GTEST_SKIP() << "b3sum missing";
    const record::FlatRecord flat = record::flatten_record_tree(game());
    // The key goes in as its 64 characters, not as the 32 bytes they spell.
    const std::string key(64, 'c');
    Bytes with_key;
    append(with_key, "TSB2-SOURCE-RECORD");
    append(with_key, key);
    // Lowest byte first: 08, 07 and so on down to 01. All eight differ, so a wrong byte order
    // can't pass.
    for (std::uint64_t i = 0, v = 0x0102030405060708; i < 8; ++i)
        with_key.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    EXPECT_EQ(hex_encode_lower(*derived_record_id(flat, key, 0x0102030405060708)), b3sum_prefix(with_key));

    Bytes semantic;
    append(semantic, "TSB3-SEMANTIC-RECORD");
    {
        velqa::base::JsonWriter w;
        write_record_header_json(flat.meta, w);
        append(semantic, w.str());
    }
    append(semantic, flat.start_fen);
    for (const auto& n : flat.nodes) {
        velqa::base::JsonWriter w;
        record::write_flat_node_json(w, n);
        append(semantic, w.str());
    }
    // Without a key the index, 9 here, is no part of the input.
    EXPECT_EQ(hex_encode_lower(*derived_record_id(flat, "", 9)), b3sum_prefix(semantic));

    Bytes tree;
    append(tree, "TSB2-FLAT-TREE");
    append(tree, flat.start_fen);
    for (const auto& n : flat.nodes) {
        // A node without a parent is written as eight FF bytes, which no real parent index yields.
        const std::uint64_t p = n.parent ? *n.parent : ~0ull;
        for (std::size_t i = 0; i < 8; ++i) tree.push_back(static_cast<std::uint8_t>(p >> (8 * i)));
        append(tree, n.value.move_uci);
        if (n.value.comment_external) append(tree, *n.value.comment_external);
    }
    {
        // The header comes last in this input, whereas the semantic one above has it before the
        // start position.
        velqa::base::JsonWriter w;
        write_record_header_json(flat.meta, w);
        append(tree, w.str());
    }
    EXPECT_EQ(hex_encode_lower(*flat_tree_record_hash(flat)), b3sum_prefix(tree));
}

class FromSource : public ::testing::Test {
public:
    MemoryStorage storage;
    TsbLibrary lib = new_library(storage);
    std::string key;

    // The hash under which the source was kept; the tests pass it as the key of the games that
    // come from this source.
    void SetUp() override { key = store_kept_source(lib, "ván.xqf", "xqf", bytes_view("nguồn"))->sha256; }
    AddOutcome add(record::FlatRecord flat, std::uint64_t index, std::string_view k) {
        auto out = add_record_from_source(lib, std::move(flat), k, index, {});
        EXPECT_TRUE(out) << to_text(out.error());
        return out ? *out : AddOutcome{};
    }
    StoredRecord get(const std::string& id) { return **resolve_stored_record(lib, id); }
};

TEST_F(FromSource, AReImportIsAnsweredByOneLookupAndWritesNothing) {
    const AddOutcome a = add(record::flatten_record_tree(game()), 0, key);
    ASSERT_EQ(a.kind, Kind::Added);
    const StoredRecord r = get(a.game_id);
    // The game brings no id, so it is stored under the one derived from the source key and index
    // 0.
    EXPECT_EQ(a.game_id, uuid_to_text(*derived_record_id(record::flatten_record_tree(game()), key, 0)));
    EXPECT_EQ(r.sources, std::vector<std::string>{key});
    EXPECT_FALSE(r.source_missing_legacy);
    // The same game at another index of the source is another record: merged as a duplicate,
    // and its derived id becomes an alias.
    const AddOutcome b = add(record::flatten_record_tree(game()), 1, key);
    EXPECT_EQ(b.kind, Kind::Merged);
    EXPECT_EQ(b.game_id, a.game_id);
    const std::string second = uuid_to_text(*derived_record_id(record::flatten_record_tree(game()), key, 1));
    EXPECT_EQ(get(second).game_id, a.game_id);

    ASSERT_TRUE(commit_tsb_library(lib));
    // Index 0 is found by the entry's own id, index 1 by the alias that the merge left.
    for (std::uint64_t index : {0u, 1u})
        EXPECT_EQ(add(record::flatten_record_tree(game()), index, key),
                  (AddOutcome{Kind::Merged, a.game_id, std::nullopt, false}));
    EXPECT_TRUE(lib.container.dirty.pages.empty());
    EXPECT_FALSE(lib.changed);

    const Uuid id = *uuid_from_text(a.game_id);
    ASSERT_TRUE(change_trash_state(lib, std::span(&id, 1), TrashOp::Trash));
    // In the trash the derived id still finds the game, so an import does not bring it back.
    EXPECT_EQ(add(record::flatten_record_tree(game()), 0, key).kind, Kind::DuplicateInTrash);
    ASSERT_TRUE(change_trash_state(lib, std::span(&id, 1), TrashOp::Purge));
    // Once purged the id holds only a tombstone: the import adds the game anew under the same id,
    // at a higher generation.
    const AddOutcome again = add(record::flatten_record_tree(game()), 0, key);
    EXPECT_EQ(again.kind, Kind::Added);
    EXPECT_EQ(again.game_id, a.game_id);
    EXPECT_GT(record_index_gen(get(a.game_id).extra), record_index_gen(r.extra));
}

// The record of a new game is put with its source and alias in the writes that make it: a
// third put of the same entry doubled an import's record writes.
TEST_F(FromSource, ANewGameIsStoredWithItsSourceAndAliasInOneRecordWrite) {
    // Counts puts through the journal, where put_stored_record lists an id once per put. This
    // holds as long as the journal does not reach its limit, where the list is cleared.
    const auto puts_of = [&](const std::string& id) {
        const auto bytes = *uuid_from_text(id);
        return std::count(lib.container.record_journal->ids.begin(), lib.container.record_journal->ids.end(), bytes);
    };
    record::FlatRecord own = record::flatten_record_tree(game());
    // With an id of its own the game is not stored under the derived one, which therefore has to
    // become an alias.
    own.game_id = test_game_id(4);
    const AddOutcome a = add(own, 2, key);
    ASSERT_EQ(a.kind, Kind::Added);
    EXPECT_EQ(puts_of(a.game_id), 2);  // the new entry, then its marks and index entries
    const StoredRecord r = get(a.game_id);
    EXPECT_EQ(r.sources, std::vector<std::string>{key});
    EXPECT_FALSE(r.source_missing_legacy);
    const std::string derived = uuid_to_text(*derived_record_id(own, key, 2));
    EXPECT_EQ(r.aliases, std::vector<std::string>{derived});
    EXPECT_EQ(get(derived).game_id, a.game_id);
    ASSERT_TRUE(commit_tsb_library(lib));
    // Answered through the alias, without a change.
    EXPECT_EQ(add(own, 2, key), (AddOutcome{Kind::Merged, a.game_id, std::nullopt, false}));
}

TEST_F(FromSource, WithoutASourceTheIdFollowsTheContent) {
    const record::FlatRecord flat = record::flatten_record_tree(game());
    record::FlatRecord changed = flat;
    changed.nodes[1].value.comment_external = "khác";
    // Two indexes, one id: without a source the index has no say.
    EXPECT_EQ(*derived_record_id(flat, "", 0), *derived_record_id(flat, "", 5));
    // An external comment is part of the content, so changing it changes the id.
    EXPECT_NE(*derived_record_id(flat, "", 0), *derived_record_id(changed, "", 0));
    record::FlatRecord own = flat;
    own.game_id = test_game_id(3);
    const AddOutcome a = add(own, 0, "");
    EXPECT_EQ(a.game_id, test_game_id(3));  // kept, but looked up under the derived id
    EXPECT_TRUE(get(a.game_id).sources.empty());
}

TEST_F(FromSource, LargeOrBrokenTreesAreStoredDirectly) {
    // An illegal move: no record tree, so stored from the flat form with the flat-tree hash.
    record::FlatRecord bad = record::flatten_record_tree(game());
    // "zz" names no move. The game is still accepted, unlike the one with a wrong child link at
    // the end of this test.
    bad.nodes[2].value.move_uci = "zz";
    const AddOutcome a = add(bad, 3, key);
    ASSERT_EQ(a.kind, Kind::Added);
    const StoredRecord r = get(a.game_id);
    EXPECT_EQ(r.extra.at("tsb.record_hash"), Json(hex_encode_lower(*flat_tree_record_hash(bad))));
    // The mark comes from the record tree, which this game does not have.
    EXPECT_FALSE(r.extra.contains("tsb.content_hash"));
    EXPECT_EQ(r.extra.at("tsb.ply_main"), Json(2));

    // A flat game carrying the id of a stored record takes its derived id instead.
    record::FlatRecord clash = bad;
    // The comment enters the flat-tree hash, so this game is not taken for a duplicate of `bad`.
    clash.nodes[1].value.comment_external = "khác";
    clash.game_id = a.game_id;
    const AddOutcome b = add(clash, 4, key);
    EXPECT_EQ(b.game_id, uuid_to_text(*derived_record_id(clash, key, 4)));
    EXPECT_EQ(get(b.game_id).meta.source_metadata.at("merged_from.game_id"), a.game_id);
    // The holder of the id must not have been overwritten by the game that asked for it.
    EXPECT_EQ(get(a.game_id).extra.at("tsb.record_hash"), r.extra.at("tsb.record_hash"));

    record::FlatRecord big = record::flatten_record_tree(game());
    big.nodes = wide_nodes(100'001);
    // One more than the number asked for. At this size a legal game is stored from the flat form
    // too, as the missing content hash shows.
    ASSERT_EQ(big.nodes.size(), 100'002u);
    const AddOutcome c = add(big, 5, key);
    EXPECT_EQ(c.kind, Kind::Added);
    EXPECT_FALSE(get(c.game_id).extra.contains("tsb.content_hash"));
    EXPECT_EQ(get(c.game_id).extra.at("tsb.ply_main"), Json(1));

    record::FlatRecord loop = bad;
    // A wrong link between nodes fails the whole add, since the stored tree could not be built
    // from it.
    loop.nodes[2].first_child = 7;
    EXPECT_EQ(add_record_from_source(lib, loop, key, 6, {}).error(), TsbError::bad_schema("child ordinal"));
}

// A game in tree form goes in as its flat form does: the same outcome, record and node tree,
// whether it is added, merged, kept under its own id, too deep for a tree or not legal.
TEST_F(FromSource, ATreeGameGoesInAsItsFlatFormWould) {
    record::CanonicalRecord own = game("Ván có mã"), bad = game("Ván sai"), deep = game("Ván dài");
    own.game_id = test_game_id(6);
    bad.root.children[0].children[0].move_uci = "zz";
    deep.root.children.clear();
    record::RecordNode* at = &deep.root;
    // Two horses step out and back, so four plies restore the position and the line can go on
    // legally to any length: 520 plies are 130 rounds.
    static constexpr std::array<std::string_view, 4> kShuffle = {"h0g2", "h9g7", "g2h0", "g7h9"};
    for (std::size_t ply = 0; ply < 520; ++ply) {
        record::RecordNode n;
        n.id = record::node_id_from_number(ply + 1);
        n.move_uci = std::string(kShuffle[ply % 4]);
        at->children.push_back(std::move(n));
        // The pointer stays good because each `children` list gets just one element; a second
        // push_back could move the node it points to.
        at = &at->children.back();
    }
    const struct {
        const char* name;
        record::CanonicalRecord game;
        std::uint64_t index;
    } cases[] = {{"new", game(), 0},    {"the same again", game(), 1}, {"own id", own, 2},
                 {"not legal", bad, 3}, {"too deep", deep, 4},         {"new", game(), 0}};
    MemoryStorage tree_storage;
    TsbLibrary tree_lib = new_library(tree_storage);
    // The same bytes as in SetUp, so the source has the same hash and `key` holds for both
    // libraries.
    ASSERT_TRUE(store_kept_source(tree_lib, "ván.xqf", "xqf", bytes_view("nguồn")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both libraries get the same games in the same order, so they are in equal states before
        // each case.
        const AddOutcome flat = add(record::flatten_record_tree(c.game), c.index, key);
        auto tree = add_tree_from_source(tree_lib, c.game, key, c.index, {});
        ASSERT_TRUE(tree) << to_text(tree.error());
        EXPECT_EQ(*tree, flat);
        auto stored = resolve_stored_record(tree_lib, tree->game_id);
        ASSERT_TRUE(stored && *stored);
        EXPECT_EQ(**stored, get(flat.game_id));
        auto a = load_record_tree(tree_lib, tree->game_id), b = load_record_tree(lib, flat.game_id);
        // A game that can't be loaded as a tree must fail to load from both libraries.
        ASSERT_EQ(a.has_value(), b.has_value());
        if (a) {
            EXPECT_EQ(*a, *b);
        }
    }
}

// A game's add made ready elsewhere writes the very file the add alone writes; nodes made
// under another id, and postings for other position settings, are made again, never taken.
TEST(PreparedAdd, WritesWhatTheAddAloneWrites) {
    // Nodes without ids take ids that follow from the game id.
    auto bare_game = [] {
        record::CanonicalRecord g = game();
        // An explicit stack of nodes still to visit. Only ids change, no list grows, so the
        // pointers stay good.
        std::vector<record::RecordNode*> todo{&g.root};
        while (!todo.empty()) {
            record::RecordNode* n = todo.back();
            todo.pop_back();
            n->id = record::NodeId{};
            for (auto& c : n->children) todo.push_back(&c);
        }
        return g;
    };
    std::string key;
    auto library_with_source = [&](MemoryStorage& storage) {
        TsbLibrary lib = new_library(storage);
        auto kept = store_kept_source(lib, "ván.xqf", "xqf", bytes_view("nguồn"));
        // EXPECT because ASSERT can only be used where the function returns void, and this lambda
        // returns the library.
        EXPECT_TRUE(kept);
        if (kept) key = kept->sha256;
        return lib;
    };
    // A null `prepared` is the add on its own, the standard for the other runs.
    auto add_and_commit = [&](TsbLibrary& lib, PreparedTreeAdd* prepared) {
        AddOptions options;
        options.prepared = prepared;
        auto out = add_tree_from_source(lib, bare_game(), key, 0, options);
        ASSERT_TRUE(out) << to_text(out.error());
        EXPECT_EQ(out->kind, Kind::Added);
        ASSERT_TRUE(commit_tsb_library(lib));
    };
    MemoryStorage plain_storage;
    TsbLibrary plain = library_with_source(plain_storage);
    add_and_commit(plain, nullptr);

    // An empty record will do: with a source key the id follows from key and index alone.
    const Uuid id = *derived_record_id(record::FlatRecord{}, key, 0);
    LibraryInfo other_settings = plain.info;
    // Postings prepared under this limit would not be those of plain.info, so taking them would
    // change the file.
    other_settings.posidx_max_ply = 1;
    const struct {
        const char* name;
        Uuid id;
        const LibraryInfo& info;
    } cases[] = {{"for its id", id, plain.info},
                 {"for another id", *uuid_from_text(test_game_id(9)), plain.info},
                 {"for other position settings", id, other_settings}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStorage storage;
        TsbLibrary lib = library_with_source(storage);
        PreparedTreeAdd prepared = prepare_tree_add(bare_game(), c.id, c.info);
        // Makes sure there was something prepared to take or refuse.
        ASSERT_FALSE(prepared.leaves.empty());
        add_and_commit(lib, &prepared);
        // Compares the whole store byte by byte after the commit, not just the records read back.
        EXPECT_EQ(storage.snapshot(), plain_storage.snapshot());
    }
}

// A record file's chunks compressed ahead are taken only from the very buffer stored.
TEST(PreparedAdd, KeptFilesChunksAreTakenFromTheirOwnBytesOnly) {
    // One full chunk and 1000 bytes more, so packing gives two chunks, the second a short one.
    Bytes file(kSourceChunkBytes + 1000), other(file.size());
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<std::uint8_t>(i * 7 % 251), other[i] = static_cast<std::uint8_t>(i % 13);
    MemoryStorage plain_storage;
    TsbLibrary plain = new_library(plain_storage);
    ASSERT_TRUE(store_kept_source(plain, "ván.pgn", "record:pgn", file));
    // Equal bytes at another address: the contents would match, but it is not the buffer being
    // stored.
    const Bytes copy = file;
    const struct {
        const char* name;
        // A pointer, because the address matters: a Bytes member would copy `file` and turn the
        // first case into the second.
        const Bytes* packed_from;
    } cases[] = {{"its own bytes", &file}, {"the same bytes elsewhere", &copy}, {"other bytes", &other}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStorage storage;
        TsbLibrary lib = new_library(storage);
        PackedSource packed = pack_source_chunks(*c.packed_from);
        ASSERT_EQ(packed.chunks.size(), 2u);
        ASSERT_TRUE(store_kept_source(lib, "ván.pgn", "record:pgn", file, &packed));
        EXPECT_EQ(storage.snapshot(), plain_storage.snapshot());
    }
}

}  // namespace
}  // namespace velqa::tsb
