/*
 * Builds CBL libraries in memory with the testw writers, changes header bytes, slot flags, page
 * counts or orders, and checks what read_cbl_library and import_artifact return. In version 3 a
 * directory of 276-byte entries begins at byte 66,624 and is followed by slots made of 4096-byte
 * pages; in version 0 the records directly follow a 576-byte header. The CblReader tests look at
 * flat records and error text, the CblImport tests also at the inventory, library fields and
 * diagnostics. Version 3 libraries mostly start from five_slots(), whose first moves tell the
 * slots apart.
 */
#include "writers.hpp"

#include "velqa-formats/artifact.hpp"
#include "velqa-formats/cbl.hpp"
#include "velqa-formats/parser.hpp"
#include "velqa-formats/user_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace velqa;
using namespace velqa::formats;
using testw::CblSlot;
using namespace std::literals;

// Slot i moves on file i from row 6 to row 5, and rank is 9 minus row, so slot 0 gives a3a4 and
// slot 4 gives e3e4. Order equals index here, so a test on sorting must set its own orders.
std::vector<CblSlot> five_slots() {
    std::vector<CblSlot> s;
    for (std::uint32_t i = 0; i < 5; ++i) {
        CblSlot slot;
        slot.order = i;
        slot.record = testw::small_cbr(static_cast<int>(i), 6, static_cast<int>(i), 5);  // a3a4, b3b4, ...
        slot.list_title = "Ván " + std::to_string(i);
        s.push_back(slot);
    }
    return s;
}

// Node 0 is the root, so node 1 holds the first move; at() throws on a record with only a root. A
// failed result keeps its place as text, so one comparison checks order, count and failures.
std::vector<std::string> first_moves(const std::vector<FlatResult>& list) {
    std::vector<std::string> out;
    for (const auto& r : list) out.push_back(r ? r->nodes.at(1).value.move_uci : "error: " + r.error());
    return out;
}

TEST(CblReader, HeaderChecks) {
    const std::string v3 = testw::cbl_v3({}, five_slots());
    // 70,000 bytes keep everything up to the directory at 66,624, so the length check passes and
    // the version byte at offset 16 is what gets rejected.
    std::string v2 = v3.substr(0, 70'000);
    v2[16] = 2;
    std::string short_dir = testw::cbl_v3({.count = 10}, {});
    // 575 and 66,623 are each one byte short of a boundary: the 576-byte header and the start of
    // the version 3 directory. The last case spoils one letter of the magic and keeps the length.
    const std::pair<std::string, std::string> cases[] = {
        {v3.substr(0, 575), "Invalid CBL v3 header"},
        {v3.substr(0, 66'623), "Invalid CBL v3 header"},
        {v2, "Unsupported CBL version"},
        {short_dir, "CBL directory truncated"},
        {"CCBridgeLibrarx" + v3.substr(15), "Invalid CBL v3 header"},
    };
    for (const auto& [bytes, error] : cases) {
        auto r = read_cbl_library(bytes, 0, kNoRangeEnd, false);
        ASSERT_FALSE(r.has_value()) << error;
        EXPECT_EQ(r.error(), error);
        EXPECT_FALSE(record_error_user_text(error).starts_with("Không đọc được kỳ phổ:")) << error;
    }
    EXPECT_EQ(read_cbl_library(v3, 3, 1, false).error(), "Invalid CBL record range");
}

TEST(CblReader, DirectoryScan) {
    // Entry 2 not in use ends the directory.
    auto s = five_slots();
    // The slots behind this one still hold good records, so their absence shows that the scan
    // stops here instead of skipping a single entry.
    s[2].flags = 6;
    EXPECT_EQ(first_moves(*read_cbl_library(testw::cbl_v3({}, s), 0, kNoRangeEnd, false)),
              (std::vector<std::string>{"a3a4", "b3b4"}));
    // Flags 7 read, 5 only on request, 3 and 1 never while their pages still count.
    s = five_slots();
    s[1].flags = 5;
    s[2].flags = 3;
    // A slot that is passed over still takes up its pages. Slot 4 therefore starts 1 + 1 + 2 + 1 =
    // 5 pages into the data, at 66,624 + 1,380 + 20,480 = 88,484; counting one page per slot would
    // land 4096 bytes too early.
    s[2].pages = 2;
    s[3].flags = 1;
    const std::string lib = testw::cbl_v3({}, s);
    const auto plain = *read_cbl_library(lib, 0, kNoRangeEnd, false);
    EXPECT_EQ(first_moves(plain), (std::vector<std::string>{"a3a4", "e3e4"}));
    EXPECT_EQ(plain[1]->meta.source_metadata.at("cbl.source_offset"), std::to_string(66'624 + 276 * 5 + 4096 * 5));
    const auto all = *read_cbl_library(lib, 0, kNoRangeEnd, true);
    EXPECT_EQ(first_moves(all), (std::vector<std::string>{"a3a4", "b3b4", "e3e4"}));
    EXPECT_EQ(all[1]->meta.source_metadata.at("cbl.source_status"), "inactive");
    EXPECT_EQ(all[0]->meta.source_metadata.at("cbl.source_status"), "record");
    EXPECT_EQ(all[1]->meta.source_metadata.at("cbl.source_flags"), "5");
    // Entry 4 claims 5000 bytes in one page: its error at its place, nothing after it.
    s = five_slots();
    // A readable sixth slot stands behind the bad one; a scan that went on past the error would
    // add another a3a4.
    s.push_back(five_slots()[0]);
    s[5].order = 5;
    s[4].used = 5000;
    EXPECT_EQ(first_moves(*read_cbl_library(testw::cbl_v3({}, s), 0, kNoRangeEnd, false)),
              (std::vector<std::string>{"a3a4", "b3b4", "c3c4", "d3d4", "error: CBL truncated slot 4"}));
    // Logical orders 5, 2, 2 come out as indexes 1, 2, 0.
    s = five_slots();
    s.resize(3);
    // The sort must be stable: the two slots with order 2 stay in directory order, and order 5
    // goes last.
    s[0].order = 5, s[1].order = 2, s[2].order = 2;
    const auto sorted = *read_cbl_library(testw::cbl_v3({}, s), 0, kNoRangeEnd, false);
    std::vector<std::string> idx;
    for (const auto& r : sorted) idx.push_back(r->meta.source_metadata.at("cbl.directory_index"));
    EXPECT_EQ(idx, (std::vector<std::string>{"1", "2", "0"}));
    // cbl.slot carries the logical order 2, not the directory index 1 of the same record.
    EXPECT_EQ(sorted[0]->meta.source_metadata.at("cbl.slot"), "2");
}

TEST(CblReader, Ranges) {
    const std::string lib = testw::cbl_v3({}, five_slots());
    // Ranges are half-open: 1 to 3 gives slots 1 and 2. An end past the last record is cut to the
    // list, and a start past it gives an empty list, not an error.
    struct Case {
        std::uint64_t first, end;
        std::vector<std::string> moves;
    };
    const Case cases[] = {
        {1, 3, {"b3b4", "c3c4"}}, {2, 2, {}}, {0, kNoRangeEnd, {"a3a4", "b3b4", "c3c4", "d3d4", "e3e4"}},
        {4, 100, {"e3e4"}},       {7, 9, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(first_moves(*read_cbl_library(lib, c.first, c.end, false)), c.moves) << c.first;
    // A ranged read keeps spans for records up to 8 MiB.
    const auto ranged = *read_cbl_library(lib, 1, 2, false);
    EXPECT_TRUE(ranged[0]->nodes[1].value.extra.contains("source.span"));
    // Version 0 takes no range at all.
    const std::string v0 = testw::cbl_v0({testw::small_cbr()});
    EXPECT_EQ(read_cbl_library(v0, 0, 0, false).error(), "Record ranges require CBL v3");
}

TEST(CblReader, PreDirectoryLayout) {
    const std::string a = testw::small_cbr(7, 7, 4, 7), b = testw::small_cbr(1, 7, 4, 7);
    auto two = read_cbl_library(testw::cbl_v0({a, b}), 0, kNoRangeEnd, false);
    ASSERT_TRUE(two.has_value()) << two.error();
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ(first_moves(*two), (std::vector<std::string>{"h2e2", "b2e2"}));
    const auto span = *source_span_from_json((*two)[1]->extra.at("source.span"));
    EXPECT_EQ(span.offset, std::to_string(576 + a.size()));
    for (const auto& r : *two) {
        // The first record is followed directly by the second, whose bytes must not count as
        // trailing bytes of the first.
        EXPECT_FALSE(r->extra.contains("source.trailing_bytes"));
        EXPECT_EQ(r->meta.source_metadata.at("cbl.compatibility_profile"), "tarsu-pre-directory");
        EXPECT_EQ(r->meta.source_format, record::SourceFormat::Cbl);
        EXPECT_FALSE(r->meta.source_metadata.contains("cbl.lib_version"));
    }
    EXPECT_EQ((*two)[1]->nodes[1].value.ext.at("source.offset"), std::to_string(576 + a.size() + 2218));
    // A damaged second record fails the whole file; so does a missing one.
    EXPECT_EQ(read_cbl_library(testw::cbl_v0({a, "CCBridge Recorx" + b.substr(15)}), 0, kNoRangeEnd, false).error(),
              "Invalid CBR magic");
    EXPECT_EQ(read_cbl_library(testw::cbl_v0({a}, 2), 0, kNoRangeEnd, false).error(), "Invalid CBR magic");
    EXPECT_TRUE(read_cbl_library(testw::cbl_v0({}, 0), 0, kNoRangeEnd, false)->empty());
}

TEST(CblReader, SlotRecordsCarryLibraryFieldsAndRebasedSpans) {
    auto s = five_slots();
    s.resize(3);
    // Damage to a record stays in its slot: the pages fix where slot 2 starts, so three results
    // come back with the error in the middle.
    s[1].record = "CCBridge Recorx" + s[1].record.substr(15);
    s[2].list_title = "";
    testw::CblLibrary lib;
    lib.from = "nguồn";
    lib.remark = "a\r\nb";
    lib.guid[0] = 0xAB;
    const std::string bytes = testw::cbl_v3(lib, s);
    const auto list = *read_cbl_library(bytes, 0, kNoRangeEnd, false);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].error(), "Invalid CBR magic");
    const auto& m = list[2]->meta.source_metadata;
    // A library name left unset gives no key, while an empty list title is kept as an empty value.
    EXPECT_FALSE(m.contains("cbl.lib_name"));
    EXPECT_EQ(m.at("cbl.list_title"), "");
    EXPECT_EQ(m.at("cbl.lib_version"), "3");
    EXPECT_EQ(m.at("cbl.from"), "nguồn");
    EXPECT_EQ(m.at("cbl.remark"), "a\nb");
    EXPECT_EQ(m.at("cbl.lib_guid"), "ab" + std::string(30, '0'));
    EXPECT_EQ(list[0]->meta.source_metadata.at("cbl.list_title"), "Ván 0");
    // Slot 2 starts at 66,624 + 3 * 276 + 2 * 4096; its move record at 2218 in the slot.
    const std::uint64_t slot = 66'624 + 3 * 276 + 2 * 4096;
    EXPECT_EQ(list[2]->nodes[1].value.ext.at("source.offset"), std::to_string(slot + 2218));
    // Every file span of the record lies inside its slot.
    const std::uint64_t used = s[2].record.size();
    // The upper bound is the record's own length, not the 4096-byte page, so a span reaching into
    // the padding fails too. Offsets and lengths are stored as decimal strings, hence stoull.
    auto inside = [&](const base::Json& j) {
        const auto span = *source_span_from_json(j);
        const auto off = std::stoull(span.offset), len = std::stoull(span.length);
        EXPECT_GE(off, slot);
        EXPECT_LE(off + len, slot + used);
    };
    inside(list[2]->extra.at("source.span"));
    for (const auto& f : *list[2]->extra.at("source.fields").if_array()) inside(f.if_object()->at("span"));
    for (const auto& n : list[2]->nodes) inside(n.value.extra.at("source.span"));
}

// Rebasing adds the record's start in the library to positions measured within the record: 2218 +
// 73,728 = 75,946. Spans in the expanded body count from another start, so shifting them would
// point at the wrong text. An offset that is not a number stays as it is.
TEST(CblReader, RebasingMovesFileOffsetsOnly) {
    record::FlatRecord r;
    r.nodes.emplace_back();
    r.nodes[0].value.ext.emplace("source.offset", "2218");
    r.nodes[0].value.extra.emplace("source.span", source_span_to_json(make_source_span("file", 2218, 4)));
    r.nodes[0].value.extra.emplace("source.comment_span", source_span_to_json(make_source_span("expanded-body", 5, 4)));
    r.nodes.emplace_back();
    r.nodes[1].value.ext.emplace("source.offset", "x");
    rebase_source_spans(r, 73'728);
    EXPECT_EQ(r.nodes[0].value.ext.at("source.offset"), "75946");
    EXPECT_EQ(source_span_from_json(r.nodes[0].value.extra.at("source.span"))->offset, "75946");
    EXPECT_EQ(source_span_from_json(r.nodes[0].value.extra.at("source.comment_span"))->offset, "5");
    EXPECT_EQ(r.nodes[1].value.ext.at("source.offset"), "x");
}

TEST(CblImport, InventoryAndLibraryFields) {
    // The third entry not in use: two inventory entries.
    auto s = five_slots();
    // Flags 0 end the inventory as well, so slots 3 and 4 are absent although in use. The
    // directory still takes five entries, which puts the first slot at 66,624 + 5 * 276 = 68,004.
    s[2].flags = 0;
    s[0].identity = "{guid}";
    testw::CblLibrary lib;
    lib.name = "Thư viện";
    auto a = import_artifact("x.cbl", testw::cbl_v3(lib, s), {});
    ASSERT_EQ(a.inventory.size(), 2u);
    EXPECT_EQ(a.inventory[0], (InventoryEntry{"record", "0", "0", 7, "{guid}", "4096",
                                              make_source_span("file", 66'624 + 5 * 276, 2222)}));
    EXPECT_EQ(*source_field_from_json(a.library.at("library.name")),
              (SourceField{"library.name", make_source_span("file", 64, 512), SourceTextEncoding::Utf16Le, "Thư viện",
                           false}));
    EXPECT_EQ(a.library.size(), 7u + 2u);  // seven header fields, and the records' cbl.lib_name and cbl.lib_version
    EXPECT_TRUE(a.diagnostics.empty());
    EXPECT_EQ(a.records.size(), 2u);
    // The second slot claims more pages than the file holds: no inventory, one diagnostic
    // naming it, the header fields and the records all the same.
    s = five_slots();
    // The slots now claim 13 pages in all. Taking five pages off the end leaves slot 1 short of
    // its nine, while slot 0 stays whole and readable.
    s[1].pages = 9;
    std::string cut = testw::cbl_v3(lib, s);
    cut.resize(cut.size() - 4096 * 5);
    a = import_artifact("x.cbl", cut, {});
    EXPECT_TRUE(a.inventory.empty());
    ASSERT_GE(a.diagnostics.size(), 1u);
    EXPECT_EQ(a.diagnostics[0].code, "invalid-directory");
    EXPECT_EQ(a.diagnostics[0].message, "Truncated slot 1");
    EXPECT_TRUE(a.library.contains("library.remark"));
    ASSERT_EQ(a.records.size(), 2u);
    EXPECT_TRUE(a.records[0].has_value());
    EXPECT_EQ(a.records[1].error(), "CBL truncated slot 1");
    // Version 2: the directory diagnostic, the header fields, the reader's error.
    std::string v2 = testw::cbl_v3(lib, five_slots());
    // The name says .pgn, so the content has to lead to the CBL reader. No record is read, so the
    // library map lacks the two fields that come from records.
    v2[16] = 2;
    a = import_artifact("x.pgn", v2, {});
    ASSERT_EQ(a.diagnostics.size(), 2u);
    EXPECT_EQ(a.diagnostics[0].message, "Invalid CBL v3 directory");
    EXPECT_EQ(a.diagnostics[1].message, "record 0: Unsupported CBL version");
    EXPECT_EQ(a.library.size(), 7u);
    // A damaged name: one diagnostic for the field.
    std::string bad = testw::cbl_v3(lib, five_slots());
    // 00 D8 is U+D800 in little-endian order, a high surrogate without its partner, so the name is
    // invalid UTF-16. The records carry the library name too, yet one diagnostic is expected.
    bad[64] = '\x00', bad[65] = '\xD8';
    a = import_artifact("x.cbl", bad, {});
    ASSERT_EQ(a.diagnostics.size(), 1u);
    EXPECT_EQ(a.diagnostics[0].field, "library.name");
    EXPECT_EQ(a.diagnostics[0].encoding, SourceTextEncoding::Utf16Le);
}

TEST(CblImport, RangesAndInactiveSlots) {
    auto s = five_slots();
    s[3].flags = 5;
    const std::string lib = testw::cbl_v3({}, s);
    auto moves = [](const ImportArtifact& a) {
        std::vector<std::string> out;
        for (const auto& r : a.records) out.push_back(r ? r->nodes.at(1).value.move_uci : r.error());
        return out;
    };
    EXPECT_EQ(moves(import_artifact("x.cbl", lib, {})), (std::vector<std::string>{"a3a4", "b3b4", "c3c4", "e3e4"}));
    EXPECT_EQ(moves(import_artifact("x.cbl", lib, ParseOptions{.record_range = std::pair{1ull, 3ull}})),
              (std::vector<std::string>{"b3b4", "c3c4"}));
    // Inactive slots read the whole library, the range not applied.
    EXPECT_EQ(moves(import_artifact("x.cbl", lib,
                                    ParseOptions{.record_range = std::pair{1ull, 3ull}, .include_inactive_cbl = true})),
              (std::vector<std::string>{"a3a4", "b3b4", "c3c4", "d3d4", "e3e4"}));
    // A reversed range comes back as one failed record, not as an empty list.
    EXPECT_EQ(moves(import_artifact("x.cbl", lib, ParseOptions{.record_range = std::pair{3ull, 1ull}})),
              (std::vector<std::string>{"Invalid CBL record range"}));
    // Through the dispatch: trees, no range, no inactive slots.
    const auto trees = dispatch_by_extension("x.cbl", lib);
    ASSERT_EQ(trees.size(), 4u);
    EXPECT_EQ(trees[0]->root.children.at(0).move_uci, "a3a4");
    EXPECT_EQ(dispatch_by_extension("x.cbl", "nothing").at(0).error(), "Invalid CBL v3 header");
}

}  // namespace
