// Records and kept sources carried between libraries: the bytes read back after a reopen
// (checked with sha256sum), nothing copied twice, the copied record live under the target's
// next ordinal with its aliases, identity-tree entries and positions; the source trees copied
// with their frames, readable once the source library is gone.
#include "velqa-tsb/library2.hpp"

#include "velqa-tsb/pos.hpp"
#include "velqa-tsb/query_pages.hpp"
#include "velqa-tsb/write_record.hpp"

#include "library_fixtures.hpp"

#include <filesystem>
#include <fstream>
#include <random>

namespace velqa::tsb {
namespace {

using namespace testing;
using velqa::base::Json;

// Takes the low byte of each 64-bit draw. The same size and seed give the same bytes, and
// different seeds keep the stored sources from sharing a digest.
Bytes copy_pattern(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}

// The tool prints the digest before the file name, and a SHA-256 digest is 64 hex characters, so
// the rest of the line is cut off.
std::string sha256sum_file(const std::filesystem::path& p) {
    return run_command("sha256sum '" + p.string() + "'").out.substr(0, 64);
}

// Streams a kept source out to a file, 1 MiB at a time.
void write_source_out(TsbContainer& c, const std::string& key, const std::filesystem::path& p) {
    const auto info = get_source_info(c, key);
    // The outer result tells of a read error and the inner optional of an unknown key; both must
    // hold before the length is used. A failed ASSERT returns from this helper only, so the caller
    // goes on and its digest comparison fails too.
    ASSERT_TRUE(info && *info);
    const std::uint64_t length = *parse_source_length((*info)->length);
    std::ofstream out(p, std::ios::binary);
    // A source of 1,048,577 bytes is read as one full piece and then one single byte, because the
    // minimum cuts the last request to what is left. For a length of zero the loop does not run,
    // but the opened stream has already made the empty file that the caller hashes.
    for (std::uint64_t at = 0; at < length; at += kSourceChunkBytes) {
        auto part = read_source_bytes(c, key, at, std::min(kSourceChunkBytes, length - at));
        ASSERT_TRUE(part) << to_text(part.error());
        out.write(reinterpret_cast<const char*>(part->data()), static_cast<long>(part->size()));
    }
}

// The moves and the start position are the same for every n, so games built here share their
// positions. The player name and the id keep them apart as records.
record::FlatRecord flat_game(std::uint8_t n) {
    record::CanonicalRecord r = sample_record();
    r.root.children[0].ext.clear();
    r.meta.title = "Ván " + std::to_string(n);
    r.meta.red = "Người " + std::to_string(n);  // another record hash
    r.game_id = test_game_id(n);
    return record::flatten_record_tree(r);
}

// Members are initialised in declaration order, so the storages must stand before the libraries
// built on them.
class RecordCopy : public ::testing::Test {
public:
    MemoryStorage from_storage, to_storage;
    TsbLibrary from = new_library(from_storage, 1);
    TsbLibrary to = new_library(to_storage, 2);

    // Both the lookup result and its optional are dereferenced unchecked, so the id must already
    // resolve, either as a record's own id or as an alias.
    StoredRecord stored_in(TsbLibrary& lib, std::uint8_t n) { return **resolve_stored_record(lib, test_game_id(n)); }
    // Adds the game by the normal path, then writes it again with the given source keys, which
    // need not exist. The returned value is a separate copy: tests change it and must put it back
    // for the library to see the change. EXPECT is used because ASSERT cannot stand in a function
    // that returns a value.
    StoredRecord add_to_source(std::uint8_t n, std::vector<std::string> sources) {
        auto out = add_record_from_source(from, flat_game(n), "", n, {});
        EXPECT_TRUE(out) << to_text(out.error());
        StoredRecord r = stored_in(from, n);
        r.sources = std::move(sources);
        EXPECT_TRUE(put_record_and_index(from, r));
        return r;
    }
};

TEST_F(RecordCopy, SourcesOfEverySizeReadBackAfterAReopen) {
    if (!have_tool("sha256sum")) GTEST_SKIP() << "sha256sum missing";
    TempDir dir;
    std::vector<std::string> keys, sums;
    // The sizes stand on both sides of the 1 MiB piece: empty, one byte, exactly one piece, one
    // byte more, and nine pieces.
    const std::size_t sizes[] = {0, 1, 1'048'576, 1'048'577, 9 * 1'048'576};
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        const Bytes b = copy_pattern(sizes[i], i);
        const auto p = dir / ("in" + std::to_string(i));
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before sha256sum reads it.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
        sums.push_back(sha256sum_file(p));
        auto info = store_kept_source(from, "tệp " + std::to_string(i), "xqf", b);
        ASSERT_TRUE(info) << to_text(info.error());
        keys.push_back(info->sha256);
    }
    add_to_source(1, keys);
    // Game 2 refers only to the 9 MiB source, which game 1 lists as well.
    add_to_source(2, {keys[4]});
    ASSERT_TRUE(copy_record_with_sources(from, *uuid_from_text(test_game_id(1)), to));
    // The second record's source is already there: no byte is copied again.
    const std::uint64_t end = to.container.append_offset;
    ASSERT_TRUE(copy_record_with_sources(from, *uuid_from_text(test_game_id(2)), to));
    // The second copy may still write its record and tree pages. 64 KiB leaves room for those but
    // is far below the 9 MiB a repeated source would take.
    EXPECT_LT(to.container.append_offset - end, 64u * 1024);
    ASSERT_TRUE(commit_tsb_library(to));

    // The library is opened anew from the stored bytes, so nothing held in memory by the writing
    // one can help the reads below.
    auto again = reopen_library(to_storage.snapshot());
    ASSERT_TRUE(again) << to_text(again.error());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto out = dir / ("out" + std::to_string(i));
        write_source_out(again->container, keys[i], out);
        EXPECT_EQ(sha256sum_file(out), sums[i]) << sizes[i];
        EXPECT_EQ((*get_source_info(again->container, keys[i]))->name, "tệp " + std::to_string(i));
    }
}

TEST_F(RecordCopy, TheCopyIsLiveUnderTheNextOrdinalWithItsEntries) {
    StoredRecord r = add_to_source(3, {});
    r.trashed = true;
    // The three aliases take different ways: a free id, the id of a record that the target already
    // holds, and a text that is no id.
    r.aliases = {test_game_id(30), test_game_id(4), "không phải id"};
    r.extra["user.note"] = Json("của ván");
    r.record_extra.reset();
    ASSERT_TRUE(put_stored_record(from.container, r));
    add_to_source(4, {});  // an alias naming a record the target will hold
    // Game 4 has to be copied first, otherwise the alias naming it would still be free when game 3
    // arrives.
    ASSERT_TRUE(copy_record_with_sources(from, *uuid_from_text(test_game_id(4)), to));
    // Read before the copy, because this is the ordinal the copy is expected to take.
    const std::uint64_t next = to.container.manifest.next_game_ord;

    auto copied = copy_record_with_sources(from, *uuid_from_text(test_game_id(3)), to);
    ASSERT_TRUE(copied) << to_text(copied.error());
    const StoredRecord c = stored_in(to, 3);
    EXPECT_EQ(c, *copied);
    EXPECT_FALSE(c.trashed);
    EXPECT_EQ(c.ordinal, std::to_string(next));
    EXPECT_EQ(to.container.manifest.live_records, 2u);
    // The user's note was put in extra, with record_extra cleared. In the copy extra holds only
    // keys that begin with "tsb.", and the note is found in record_extra.
    for (const auto& [k, v] : c.extra) EXPECT_TRUE(k.starts_with("tsb.")) << k;
    EXPECT_EQ(c.record_extra->at("user.note"), Json("của ván"));
    EXPECT_EQ(stored_in(to, 30).game_id, test_game_id(3));  // alias registered
    EXPECT_EQ(stored_in(to, 4).game_id, test_game_id(4));   // the stored record wins
    for (std::string_view tree : {kRecordHashTree, kContentHashTree, kMainlineHashTree})
        EXPECT_TRUE(to.container.roots.contains(std::string(tree))) << tree;
    const Uuid id3 = *uuid_from_text(test_game_id(3));
    // The order tree leads from the ordinal's key to the 16 raw bytes of the game id.
    EXPECT_EQ(*paged_tree_get_named(to.container, kRecordOrderTree, ordinal_key(next)), Bytes(id3.begin(), id3.end()));
    // Both copied games begin from this position, so the first hit must list the two of them.
    auto found = search_games_by_position(to, "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1",
                                          {});
    ASSERT_TRUE(found);
    ASSERT_FALSE(found->empty());
    EXPECT_EQ(found->front().games.size(), 2u);
}

TEST_F(RecordCopy, BadMarksAndBrokenRecords) {
    StoredRecord r = add_to_source(5, {});
    // A stored hash that is not hex does not stop the copy; the record just gets no entry in the
    // content hash tree. The scan below can expect an empty tree because this is the first record
    // in the target.
    r.extra["tsb.content_hash"] = Json("không hex");
    ASSERT_TRUE(put_stored_record(from.container, r));
    ASSERT_TRUE(copy_record_with_sources(from, *uuid_from_text(test_game_id(5)), to));
    auto scan = paged_tree_scan_named(to.container, kContentHashTree, {}, std::nullopt, 10);
    ASSERT_TRUE(scan);
    EXPECT_TRUE(scan->empty());

    struct Case {
        const char* name;
        std::function<void(StoredRecord&)> damage;
        TsbError want;
    };
    const Case cases[] = {
        {"no node tree", [](auto& e) { e.tsb_page.reset(); }, TsbError::bad_schema("cây node rỗng")},
        {"a source without descriptor", [](auto& e) { e.sources = {std::string(64, 'e')}; },
         TsbError::bad_schema("source missing")},
    };
    // Each damage is made to the stored record in the source library, and the copy must answer
    // with exactly the listed error.
    for (const Case& k : cases) {
        StoredRecord e = add_to_source(6, {});
        k.damage(e);
        ASSERT_TRUE(put_stored_record(from.container, e));
        EXPECT_EQ(copy_record_with_sources(from, *uuid_from_text(test_game_id(6)), to).error(), k.want) << k.name;
    }
    auto info = store_kept_source(from, "x", "xqf", bytes_view("abc"));
    SourceInfo bad = *info;
    // The descriptor is well formed apart from its length text. Writing it under the same key
    // replaces the good one, so the copy finds the source but cannot read its size.
    bad.length = "3x";
    ASSERT_TRUE(paged_tree_put(from.container, "sources", key_of(bad.sha256), *source_info_to_tbv(bad)));
    StoredRecord e = add_to_source(7, {bad.sha256});
    EXPECT_EQ(copy_record_with_sources(from, *uuid_from_text(test_game_id(7)), to).error(),
              TsbError::bad_schema("source length"));
    EXPECT_EQ(copy_record_with_sources(from, *uuid_from_text(test_game_id(99)), to).error(),
              TsbError::of(TsbErrorKind::NotFound));
}

// An alias that cannot be added is no error: the call succeeds and the list keeps its length. The
// cases share one record and run in order, since the last one needs the alias that the case before
// it added.
TEST_F(RecordCopy, AliasesAreAddedOnlyWhenFree) {
    StoredRecord r = add_to_source(8, {});
    add_to_source(9, {});
    struct Case {
        const char* name;
        std::optional<std::string> alias;
        bool added;
    };
    const Case cases[] = {
        {"none", std::nullopt, false},
        {"its own id", test_game_id(8), false},
        {"no id", "abc", false},
        {"another stored record", test_game_id(9), false},
        {"a free id", test_game_id(80), true},
        {"the same free id again", test_game_id(80), false},
    };
    for (const Case& k : cases) {
        const std::size_t before = r.aliases.size();
        ASSERT_TRUE(add_record_alias(from, r, k.alias)) << k.name;
        EXPECT_EQ(r.aliases.size(), before + (k.added ? 1 : 0)) << k.name;
    }
    // The longer list exists in this test's copy of the record, so it is written back before id 80
    // is looked up and found to mean game 8.
    ASSERT_TRUE(put_stored_record(from.container, r));
    EXPECT_EQ(stored_in(from, 80).game_id, test_game_id(8));
}

TEST(SourceTrees, CopiedWithTheirFramesAndReadableWithoutTheSourceFile) {
    TempDir dir;
    const auto src_path = dir / "nguon.tsb";
    MemoryStorage to_storage;
    TsbLibrary to = new_library(to_storage, 5);
    // Two full pieces and 17 bytes, so that a short last piece is copied as well.
    const Bytes bytes = copy_pattern(2 * 1'048'576 + 17, 9);
    std::string key;
    {
        // The source library lives only inside this block. It is gone before its file is removed,
        // so the later reads have to be served by the target alone.
        auto s = open_file_storage(src_path.string(), true);
        ASSERT_TRUE(s);
        auto c = create_container(std::move(*s), KeySlotSpec::none(), std::make_unique<SeededEntropy>(3));
        auto from = library_init_new(std::move(*c), library_info_new("nguồn"));
        ASSERT_TRUE(from);
        key = store_kept_source(*from, "ván.xqf", "xqf", bytes)->sha256;
        // This tree does not belong to the kept sources, and it must be carried over too.
        ASSERT_TRUE(paged_tree_put(from->container, "repair_state", bytes_view("k"), bytes_view("v")));
        ASSERT_TRUE(commit_tsb_library(*from));
        ASSERT_TRUE(copy_source_trees(*from, to));
        // The copy marks the target as changed but does not commit it; the commit follows after
        // the block.
        EXPECT_TRUE(to.changed);
    }
    std::filesystem::remove(src_path);
    ASSERT_TRUE(commit_tsb_library(to));
    auto again = reopen_library(to_storage.snapshot());
    ASSERT_TRUE(again);
    ASSERT_TRUE(verify_kept_source(again->container, key));
    // The read starts at the 2 MiB boundary and covers just the 17 bytes of the last piece.
    EXPECT_EQ(*read_source_bytes(again->container, key, 2 * 1'048'576, 17), Bytes(bytes.end() - 17, bytes.end()));
    EXPECT_EQ(*paged_tree_get_named(again->container, "repair_state", bytes_view("k")), bytes_of("v"));
}

}  // namespace
}  // namespace velqa::tsb
