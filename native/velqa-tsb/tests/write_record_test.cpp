// Writing records into a paged library: ids (own, by source, by content; checked against
// b3sum), the written entry and counters, refusals, an id held by a purged record, and a
// record read back node by node after commit, reopening and compaction.
#include "velqa-tsb/write_record.hpp"
#include "velqa-tsb/commit.hpp"
#include "velqa-tsb/compaction.hpp"
#include "velqa-tsb/node_tree.hpp"
#include "velqa-tsb/paged.hpp"

#include "container_support.hpp"
#include "record_fixtures.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace velqa::tsb {
namespace {

using record::FlatRecord;
using testing::bytes_of;
using testing::hex;
using velqa::base::Json;

// Sixty-four characters, taken by the digest as text and not as the 32 bytes they could spell in
// hex.
const std::string kSource(64, 'c');

// Declaration order matters: `c` is built from `store` and uses it, so the storage must be
// constructed first and destroyed last.
struct Library {
    MemoryStorage store;
    TsbContainer c = testing::make_container(store, false);
};

// Lower-case hex without dashes, the form in which b3sum prints a digest; uuid_to_text gives the
// dashed form.
std::string id_hex(const Uuid& id) { return hex(id); }

// The digest input written out byte for byte, as the identity rules spell it.
std::string digest_input(const FlatRecord& f, const std::optional<std::string>& key, std::uint64_t index) {
    std::string s = "TSB2-SOURCE-RECORD";
    // With a source key, neither header, position nor nodes enter the digest, so two different
    // records at the same source position get the same id.
    if (key) {
        s += *key;
    } else {
        // Without a key the header JSON, the start position and each node's JSON follow one
        // another with no separator or count between them.
        velqa::base::JsonWriter m;
        write_record_header_json(f.meta, m);
        s += m.str() + f.start_fen;
        for (const auto& n : f.nodes) {
            velqa::base::JsonWriter w;
            record::write_flat_node_json(w, n);
            s += w.str();
        }
    }
    // The index goes in as eight bytes, lowest first: 0x0102030405060708 is appended as 08 07 06
    // 05 04 03 02 01. Index 0 still adds eight zero bytes.
    for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>(index >> (8 * i)));
    return s;
}

// Hashes the same bytes with an outside tool, so the digest is not merely compared with itself.
// The test is skipped where the tool is not installed.
TEST(RecordIdentityDigest, EqualsB3sumOfTheInputBytes) {
    if (!testing::have_tool("b3sum")) GTEST_SKIP() << "b3sum missing";
    testing::TempDir dir;
    const FlatRecord f = testing::sample_flat();
    struct Case {
        std::optional<std::string> key;
        std::uint64_t index;
    };
    // The last index has eight different bytes, so a wrong byte order or a cut to 32 bits would
    // change the digest; index 0 could show neither.
    for (const Case& k : {Case{std::nullopt, 0}, Case{kSource, 0}, Case{kSource, 0x0102030405060708ull}}) {
        const auto path = dir / "input";
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before b3sum reads it.
        std::ofstream(path, std::ios::binary) << digest_input(f, k.key, k.index);
        const auto out = testing::run_command("b3sum --no-names " + path.string());
        ASSERT_EQ(out.status, 0);
        // b3sum prints 64 hex digits; an id is 16 bytes, hence the first 32.
        EXPECT_EQ(out.out.substr(0, 32), id_hex(record_identity_digest(f, k.key, k.index)));
    }
}

// The literal ids guard against a change in the digest input. Records are found again by these
// ids, so a changed digest would store an already written record a second time.
TEST(RecordIdentityDigest, PinnedIdsAndWhatTheyDependOn) {
    const FlatRecord f = testing::sample_flat();
    EXPECT_EQ(uuid_to_text(record_identity_digest(f, kSource, 0)), "1f34ba8a-0ff7-5a45-e7e6-ca47780e676a");
    EXPECT_EQ(uuid_to_text(record_identity_digest(f, kSource, 1)), "b896bab8-5f22-faef-0745-8cfd7988f2a7");
    EXPECT_EQ(uuid_to_text(record_identity_digest(f, std::nullopt, 0)), "d2b4ad09-78fb-e1b2-f5ae-5c51cc16fcb4");

    // With a source key only the key and index count.
    FlatRecord other = testing::long_flat(3);
    // The two records differ in their nodes, yet the key and index alone settle the id.
    EXPECT_EQ(record_identity_digest(other, kSource, 0), record_identity_digest(f, kSource, 0));
    // Without one, any byte of the content does.
    const Uuid base = record_identity_digest(f, std::nullopt, 0);
    // Four copies, each changed in one place: a header field, the start position, a node's comment
    // and the offset in a node's diagnostic. Each must move the id by itself.
    FlatRecord m = f;
    m.meta.round = "4";
    FlatRecord s = f;
    s.start_fen += " ";
    FlatRecord n = f;
    n.nodes[3].value.comment_external = "Biến!";
    FlatRecord d = f;
    d.nodes[2].diagnostics[0].offset = 41;
    for (const FlatRecord* changed : {&m, &s, &n, &d})
        EXPECT_NE(record_identity_digest(*changed, std::nullopt, 0), base);
    // The index still counts when there is no key, so equal content at another index is another
    // record.
    EXPECT_NE(record_identity_digest(f, std::nullopt, 1), base);
}

// The expected text fixes the field order too. These bytes feed the digest of a record without a
// source key, so reordering or respacing them would change its id.
TEST(RecordHeaderJson, CompactEscapingAndOrder) {
    record::RecordMeta m;
    m.title = std::string("q\"b\\s\b\t\n\f\r\x01\x1f\x7f/é");
    m.red = "Đỏ";
    m.result = record::GameResult::Draw;
    m.source_format = record::SourceFormat::Xqf;
    m.tags = {"a"};
    m.record_type = record::RecordType::Endgame;
    m.ecco = "C45";
    m.import_at = -7;
    m.user_stars = 5;
    m.black_time = "10'";
    // Set in reverse on purpose: the extras come out after the fixed fields and in key order,
    // a_unknown before zz.
    m.extra["zz"] = Json(1);
    m.extra["a_unknown"] = Json("u");
    velqa::base::JsonWriter w;
    write_record_header_json(m, w);
    // The 0x7f byte comes from an ordinary literal, since a raw one would keep the backslash and
    // letters.
    EXPECT_EQ(w.str(), std::string(R"({"title":"q\"b\\s\b\t\n\f\r\u0001\u001f)") + "\x7f" +
                           R"(/é","red":"Đỏ","black":"","event":"","result":"draw","date":"","source_format":"xqf",)"
                           R"("tags":["a"],"record_type":"endgame","ecco":"C45","import_at":-7,"user_stars":5,)"
                           R"("black_time":"10'","a_unknown":"u","zz":1})");
}

TEST(WriteRecord, FirstRecordEntryAndCounters) {
    Library lib;
    TsbContainer& c = lib.c;
    // A fixed clock makes modified_at predictable below. The cast holds only while make_container
    // supplies a SeededEntropy.
    static_cast<testing::SeededEntropy&>(*c.entropy).set_clock(1'712'345'678'901ull);
    FlatRecord f = testing::sample_flat();
    // Of these three keys only the one starting with "tsb." reaches the entry's own extra; "tsb"
    // without the dot does not. All three stay in record_extra, so the record can be rebuilt in
    // full.
    f.extra["tsb.ply_main"] = Json(2);
    f.extra["tsb"] = Json(true);
    f.extra["other"] = Json("x");
    auto w = write_record_v3(c, f, kSource, 0);
    ASSERT_TRUE(w) << to_text(w.error());
    EXPECT_TRUE(w->written);
    const StoredRecord& e = w->entry;
    EXPECT_EQ(e.game_id, uuid_to_text(record_identity_digest(f, kSource, 0)));
    // Counting starts at 0, and the entry holds its numbers as decimal text.
    EXPECT_EQ(e.ordinal, "0");
    EXPECT_EQ(e.meta, f.meta);
    EXPECT_EQ(e.start_fen, f.start_fen);
    EXPECT_EQ(e.node_count, "4");
    EXPECT_EQ(e.sources, std::vector<std::string>{kSource});
    EXPECT_FALSE(e.source_missing_legacy);
    EXPECT_EQ(e.extra, (record::JsonMap{{"tsb.ply_main", Json(2)}}));
    EXPECT_EQ(e.record_extra, f.extra);
    ASSERT_TRUE(e.tsb_page);
    EXPECT_EQ(e.diagnostics, f.diagnostics);
    EXPECT_TRUE(e.folders.empty() && e.aliases.empty());
    EXPECT_FALSE(e.trashed || e.purged);
    EXPECT_EQ(e.modified_at, "1712345678901");
    EXPECT_EQ(e.revision, "1");
    EXPECT_EQ(c.manifest.next_game_ord, 1u);
    EXPECT_EQ(c.manifest.live_records, 1u);
    // Two dereferences: the outer one opens the result, the inner one the optional that is empty
    // when no such record is stored.
    EXPECT_EQ(**get_stored_record(c, e.game_id), e);
    // The order tree maps an eight-byte ordinal, all zero here, to the 16 raw bytes of the id, not
    // to its text.
    auto order = paged_tree_scan_named(c, kRecordOrderTree, {}, std::nullopt, 10);
    ASSERT_EQ(order->size(), 1u);
    EXPECT_EQ(order->at(0).first, Key(8, 0));
    const Uuid id = *uuid_from_text(e.game_id);
    EXPECT_EQ(order->at(0).second, Key(id.begin(), id.end()));

    // The same record again, and another record of the same source position: the first entry.
    for (const FlatRecord& again : {f, testing::long_flat(2)}) {
        // long_flat(2) has other content but the same key and index, so it lands on the same id.
        // The stored entry comes back unchanged and the new content is not written.
        auto second = write_record_v3(c, again, kSource, 0);
        ASSERT_TRUE(second);
        EXPECT_FALSE(second->written);
        EXPECT_EQ(second->entry, e);
    }
    EXPECT_EQ(c.manifest.next_game_ord, 1u);
    EXPECT_EQ(c.manifest.live_records, 1u);

    // Same content, next index: a new id, so a second record with the next ordinal.
    auto next = write_record_v3(c, f, kSource, 1);
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->written);
    EXPECT_NE(next->entry.game_id, e.game_id);
    EXPECT_EQ(next->entry.ordinal, "1");
    EXPECT_EQ(c.manifest.next_game_ord, 2u);
    EXPECT_EQ(c.manifest.live_records, 2u);
}

TEST(WriteRecord, WithoutSourceKeyAndWithOwnId) {
    Library lib;
    TsbContainer& c = lib.c;
    FlatRecord one = testing::long_flat(0);
    ASSERT_EQ(one.nodes.size(), 1u);
    auto w = write_record_v3(c, one, std::nullopt, 0);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->entry.sources.empty());
    // Set when a record arrives with no source key, next to an empty source list.
    EXPECT_TRUE(w->entry.source_missing_legacy);
    EXPECT_EQ(w->entry.node_count, "1");
    // Present but empty, which is not the same as an absent value; rebuild accepts either.
    EXPECT_EQ(w->entry.record_extra, record::JsonMap{});
    // A single node fits one leaf, so the root page has one entry and no children.
    auto page = read_page(c, PageRef::of_stored(*w->entry.tsb_page));
    ASSERT_TRUE(page);
    EXPECT_TRUE((*page)->children.empty());
    EXPECT_EQ((*page)->entries.size(), 1u);

    FlatRecord own = testing::sample_flat();
    // The id may have capitals and dashes in odd places. It is parsed to 16 bytes and written back
    // in lower case as 8-4-4-4-12, so each spelling finds the same record.
    own.game_id = "0190F3A2-7B1C7D2E8F00-112233445566";
    auto mine = write_record_v3(c, own, std::nullopt, 0);
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->entry.game_id, "0190f3a2-7b1c-7d2e-8f00-112233445566");
    // Already stored: returned even from a store that could not be written.
    c.store_version = 2;
    auto again = write_record_v3(c, own, std::nullopt, 0);
    ASSERT_TRUE(again) << to_text(again.error());
    EXPECT_FALSE(again->written);
    EXPECT_EQ(again->entry, mine->entry);
    // A record not yet stored does reach the version check and is refused, which shows that the
    // lookup by id comes first.
    EXPECT_EQ(write_record_v3(c, testing::long_flat(5), std::nullopt, 0).error(),
              TsbError::bad_schema("thư viện v2 phải migrate sang v3 trước khi ghi"));
}

// Each record here must be refused before anything changes: no ordinal used up, no tree root
// created and no page left waiting for a commit.
TEST(WriteRecord, RefusalsWriteNoEntry) {
    Library lib;
    TsbContainer& c = lib.c;
    auto second_ordinal_two = testing::sample_flat();
    second_ordinal_two.nodes[1].ordinal = 2;
    auto own_parent = testing::sample_flat();
    // A node that is its own parent would never lead back to the root.
    own_parent.nodes[3].parent = 3;
    auto nested = testing::sample_flat();
    // In the flat form the tree shape lies in the parent links, so a node value that also carries
    // children would describe it twice.
    nested.nodes[0].value.children.push_back(testing::node(9, "a0a1"));
    auto bad_id = testing::sample_flat();
    bad_id.game_id = "ván một";
    struct Case {
        const char* name;
        FlatRecord record;
        const char* message;
    };
    const Case cases[] = {
        {"no nodes", FlatRecord{}, "record root missing"},
        {"bad id", bad_id, "game id"},
        {"second node has ordinal 2", second_ordinal_two, "flat node invariant"},
        {"node 3 is its own parent", own_parent, "flat node invariant"},
        {"root value carries children", nested, "flat node invariant"},
    };
    for (const Case& k : cases) {
        auto r = write_record_v3(c, k.record, kSource, 0);
        ASSERT_FALSE(r) << k.name;
        EXPECT_EQ(r.error(), TsbError::bad_schema(k.message)) << k.name;
    }
    EXPECT_EQ(c.manifest.next_game_ord, 0u);
    EXPECT_EQ(c.manifest.live_records, 0u);
    // The names themselves must be missing; a root pointing at an empty tree would already be a
    // change.
    EXPECT_FALSE(c.roots.contains(std::string(kRecordsTree)));
    EXPECT_FALSE(c.roots.contains(std::string(kRecordOrderTree)));
    EXPECT_TRUE(c.dirty.pages.empty());
}

TEST(WriteRecord, IdOfAPurgedRecordIsWrittenAgainUnderItsOrdinal) {
    Library lib;
    TsbContainer& c = lib.c;
    ASSERT_TRUE(write_record_v3(c, testing::long_flat(1), kSource, 0));
    const FlatRecord f = testing::sample_flat();
    // Index 7 is only digest input. The ordinal comes from the manifest's counter, which stands at
    // 1 after the first write.
    StoredRecord first = write_record_v3(c, f, kSource, 7)->entry;
    ASSERT_EQ(first.ordinal, "1");

    // In the trash: still the stored entry, unchanged.
    StoredRecord trashed = first;
    trashed.trashed = true;
    ASSERT_TRUE(put_stored_record(c, trashed));
    // The entry was changed directly, so the test sets the counters to match: one record live, one
    // in the trash.
    c.manifest.live_records = 1;
    c.manifest.trashed_records = 1;
    auto in_trash = write_record_v3(c, f, kSource, 7);
    ASSERT_TRUE(in_trash);
    EXPECT_FALSE(in_trash->written);
    EXPECT_EQ(in_trash->entry, trashed);

    // Purged, as the library database leaves it.
    StoredRecord purged = trashed;
    // A purged entry keeps its id and ordinal but has no node page. The folder is added to show
    // below that the rewritten entry does not inherit it.
    purged.purged = true;
    purged.tsb_page.reset();
    purged.folders = {3};
    ASSERT_TRUE(put_stored_record(c, purged));
    c.manifest.trashed_records = 0;
    auto again = write_record_v3(c, f, kSource, 7);
    ASSERT_TRUE(again) << to_text(again.error());
    EXPECT_TRUE(again->written);
    EXPECT_EQ(again->entry.game_id, first.game_id);
    // The old ordinal is used again, so next_game_ord stays at 2 and the listing has one entry for
    // this id, while live_records goes from 1 back to 2.
    EXPECT_EQ(again->entry.ordinal, "1");
    EXPECT_FALSE(again->entry.purged || again->entry.trashed);
    EXPECT_TRUE(again->entry.folders.empty());
    ASSERT_TRUE(again->entry.tsb_page);
    EXPECT_EQ(**get_stored_record(c, first.game_id), again->entry);
    EXPECT_EQ(c.manifest.next_game_ord, 2u);
    EXPECT_EQ(c.manifest.live_records, 2u);
    auto listed = list_records_in_order(c, {}, 10);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ(listed->at(1), again->entry);
    EXPECT_EQ((*get_flat_node(c, again->entry, 3))->value, f.nodes[3].value);
}

// The match is on "legacy." with its dot and exact case, so "Legacy.a" and "legacy" are left out
// while the bare prefix "legacy." stays. The invalid byte 0xff becomes U+FFFD, written EF BF BD.
TEST(LegacyLookupObject, KeepsExactPrefixAndDecodesLossily) {
    const NameKeyMap m{{"legacy.a", "x"}, {"Legacy.a", "y"}, {"other", "z"}, {"legacy.", "\xff"}, {"legacy", "w"}};
    EXPECT_EQ(legacy_lookup_object(m),
              Json(velqa::base::JsonObject{{"legacy.", Json("\xEF\xBF\xBD")}, {"legacy.a", Json("x")}}));
    // No match gives an empty object, not null.
    EXPECT_EQ(legacy_lookup_object({}), Json(velqa::base::JsonObject{}));
}

// The record rebuilt from its entry and its nodes read one at a time.
FlatRecord rebuild(TsbContainer& c, const StoredRecord& e) {
    FlatRecord f;
    // Set even when the original came without an id, so a caller comparing whole records must
    // first copy the stored id into the original.
    f.game_id = e.game_id;
    f.meta = e.meta;
    f.start_fen = e.start_fen;
    f.extra = e.record_extra.value_or(record::JsonMap{});
    f.diagnostics = e.diagnostics;
    // Does not trust node_count: it reads ordinals from 0 until one has no node. An error also
    // ends the loop, after being reported, so it cannot run forever.
    for (std::uint64_t i = 0;; ++i) {
        auto n = get_flat_node(c, e, i);
        EXPECT_TRUE(n) << to_text(n.error());
        if (!n || !*n) break;
        f.nodes.push_back(std::move(**n));
    }
    return f;
}

// A failing append anywhere inside a write leaves no entry and no count, and the same write
// afterwards succeeds; a crash before the next commit loses only the uncommitted record.
TEST(WriteRecord, FailedFrameWritesLeaveNothingHalfDone) {
    // 300 nodes, enough for the write to take several appends and so offer several places to fail.
    const FlatRecord big = testing::long_flat(300, 1);
    FaultStorage probe;
    {
        TsbContainer c = testing::make_container(probe, false);
        const std::uint64_t before = probe.calls();
        // A dry run without faults. It proves that the loop below has more than one step to break.
        ASSERT_TRUE(write_record_v3(c, big, kSource, 0));
        ASSERT_GT(probe.calls() - before, 3u);  // several page frames
    }
    // Round n makes the n-th append of the write fail, on a fresh store each time. The loop ends
    // with the first n at which the write succeeds.
    for (std::uint64_t n = 1;; ++n) {
        FaultStorage store;
        TsbContainer c = testing::make_container(store, false);
        // This committed record is what a crash must leave behind, and it makes 1 the expected
        // value of both counters.
        ASSERT_TRUE(write_record_v3(c, testing::long_flat(1), kSource, 9));
        ASSERT_TRUE(commit_v3(c));
        // Armed after the commit, so that the setup appends are not the ones that fail.
        store.arm(FaultPlan{FaultOp::Append, n, FaultAction::Fail});
        auto w = write_record_v3(c, big, kSource, 0);
        store.disarm();
        if (w) break;  // n is past the last append of the write
        EXPECT_EQ(c.manifest.next_game_ord, 1u) << n;
        EXPECT_EQ(c.manifest.live_records, 1u) << n;
        // One dereference here: the lookup itself must succeed and find nothing.
        EXPECT_FALSE(*get_stored_record(c, uuid_to_text(record_identity_digest(big, kSource, 0)))) << n;
        auto again = write_record_v3(c, big, kSource, 0);
        ASSERT_TRUE(again && again->written) << n;
        // The failed attempt used up no ordinal; the retry gets the one it would have had.
        EXPECT_EQ(again->entry.ordinal, "1");

        // The image as a crash would leave it: the second record is written but not committed, so
        // only the first is listed.
        auto crashed = testing::reopen(store.after_crash(), false);
        ASSERT_TRUE(crashed) << to_text(crashed.error());
        ASSERT_TRUE(load_roots_v2(*crashed));
        EXPECT_EQ(list_records_in_order(*crashed, {}, 10)->size(), 1u);
        // The container that went through the failure must still be usable: it commits, and the
        // reopened file holds both records with their nodes intact.
        ASSERT_TRUE(commit_v3(c));
        auto reopened = testing::reopen(store.current(), false);
        ASSERT_TRUE(reopened && load_roots_v2(*reopened));
        auto listed = list_records_in_order(*reopened, {}, 10);
        ASSERT_EQ(listed->size(), 2u);
        EXPECT_EQ(rebuild(*reopened, listed->at(1)).nodes, big.nodes);
    }
}

// Expects `original` to carry its stored id already. Checks that record in full, then that the
// library's ordinals run from 0 to records - 1 without a gap.
void expect_library(TsbContainer& c, const FlatRecord& original, std::size_t records) {
    auto got = get_stored_record(c, *original.game_id);
    ASSERT_TRUE(got) << to_text(got.error());
    ASSERT_TRUE(*got);
    const FlatRecord back = rebuild(c, **got);
    EXPECT_EQ(back, original);
    // Also compared as a tree, the form that the flat nodes stand for.
    EXPECT_EQ(record::unflatten_record(back), record::unflatten_record(original));

    std::vector<std::string> ordinals;
    std::optional<std::uint64_t> after;
    for (;;) {
        // Each page starts after the last ordinal of the one before. With 1100 records the pages
        // hold 300, 300, 300 and 200, and a fifth, empty one ends the loop.
        auto page = list_records_in_order(c, after, 300);
        ASSERT_TRUE(page) << to_text(page.error());
        if (page->empty()) break;
        for (const StoredRecord& e : *page) ordinals.push_back(e.ordinal);
        after = std::stoull(page->back().ordinal);
    }
    ASSERT_EQ(ordinals.size(), records);
    for (std::size_t i = 0; i < ordinals.size(); ++i) ASSERT_EQ(ordinals[i], std::to_string(i));
    EXPECT_EQ(c.manifest.next_game_ord, records);
    EXPECT_EQ(c.manifest.live_records, records);
}

TEST(WriteRecord, RecordSurvivesCommitReopenAndCompaction) {
    // Both kinds of container go through the same steps, since sealing the frames must not change
    // what is read back.
    for (bool encrypted : {false, true}) {
        MemoryStorage store;
        TsbContainer c = testing::make_container(store, encrypted);
        FlatRecord original = testing::sample_flat();
        original.extra["tsb.ply_main"] = Json(2);
        original.extra["nguồn"] = Json(velqa::base::JsonArray{Json(1), Json("a")});
        constexpr std::size_t kRecords = 1100;
        for (std::size_t i = 0; i < kRecords; ++i) {
            // Record 500, in the middle of the listing, is the detailed one and has no source key.
            // The others share a key and differ by index, so each gets its own id.
            auto w = i == 500 ? write_record_v3(c, original, std::nullopt, 0)
                              : write_record_v3(c, testing::long_flat(1, i), kSource, i);
            ASSERT_TRUE(w && w->written) << i;
            // The id was derived during the write; without this copy the rebuilt record could not
            // equal the original.
            if (i == 500) original.game_id = w->entry.game_id;
        }
        ASSERT_TRUE(commit_v3(c));
        // The file is copied out as plain bytes, so the reopened container shares no memory or
        // cached pages with the one that wrote it.
        Bytes file(static_cast<std::size_t>(*c.storage->len()));
        ASSERT_TRUE(c.storage->read_at(0, file));
        auto reopened = testing::reopen(file, encrypted);
        ASSERT_TRUE(reopened) << to_text(reopened.error());
        ASSERT_TRUE(load_roots_v2(*reopened));
        expect_library(*reopened, original, kRecords);

        // Compaction reads from the reopened container and writes to new storage. Ids, ordinals
        // and counters must come through unchanged, so the same check runs again.
        auto compacted = compact_container_into(*reopened, std::make_unique<MemoryStorage>(), {},
                                                std::make_unique<testing::SeededEntropy>(5));
        ASSERT_TRUE(compacted) << to_text(compacted.error());
        expect_library(*compacted, original, kRecords);
    }
}

}  // namespace
}  // namespace velqa::tsb
