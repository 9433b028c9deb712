// The repair report: its stored form, its reader and the checks that say a library is repaired.
#include "velqa-app/repair/repair_report.hpp"
#include "velqa-app/repair/source_evidence.hpp"

#include "repair_fixtures.hpp"

#include "velqa-tsb/library2.hpp"

#include <gtest/gtest.h>

namespace velqa::app {
namespace {

using namespace testing;

// The report the tests below store, decode and compare with. Its values are repeated as literal
// text in the stored form, the decoding table and the array form case, so a field changed here
// must change there too.
RepairReport completed_report() {
    RepairReport r;
    r.revision = "formats-v2.1";
    r.repaired = "2";
    r.skipped = "0";
    r.conflicts.push_back(*base::parse_json(R"({"reason":"r","game_id":"g"})"));
    r.books.push_back(*base::parse_json(R"({"id":"b","supported":true,"diagnostics":[]})"));
    r.completed = true;
    return r;
}

// Two orders meet in this text: the report's own fields keep their declared order, while keys
// inside conflicts and books come out sorted. The conflict is parsed as reason, game_id and
// written as game_id, reason.
TEST(RepairReport, StoredFormIsCompactInDeclaredOrder) {
    EXPECT_EQ(repair_report_text(completed_report()),
              R"({"revision":"formats-v2.1","repaired":"2","skipped":"0","conflicts":[{"game_id":"g","reason":"r"}],)"
              R"("books":[{"diagnostics":[],"id":"b","supported":true}],"completed":true})");
    EXPECT_EQ(decode_repair_report(repair_report_text(completed_report())), completed_report());
}

TEST(RepairReport, Decoding) {
    struct Case {
        const char* text;
        const char* error;  // nullptr: reads as completed_report()
    };
    const Case cases[] = {
        {R"({"completed":true,"books":[{"id":"b","supported":true,"diagnostics":[]}],"x":[1,{}],"skipped":"0",)"
         R"("conflicts":[{"game_id":"g","reason":"r"}],"repaired":"2","revision":"formats-v2.1"})",
         nullptr},
        {R"(["formats-v2.1","2","0",[{"game_id":"g","reason":"r"}],[{"id":"b","supported":true,"diagnostics":[]}],true])",
         nullptr},
        {R"({"revision":"formats-v2.1","skipped":"0","conflicts":[],"books":[],"completed":true})",
         "missing field `repaired` at line 1 column 84"},
        {"{\"revision\":\"a\",\n\"revision\":\"b\"}", "duplicate field `revision` at line 2 column 11"},
        {R"(["formats-v2.1","2","0",[],[]])",
         "invalid length 5, expected struct RepairReport with 6 elements at line 1 column 30"},
        {R"(["formats-v2.1","2","0",[],[],true,1])", "trailing characters"},
        {R"("report")", "invalid type: string \"report\", expected struct RepairReport at line 1 column 8"},
        {R"({"revision":1})", "invalid type: integer `1`, expected a string"},
        {R"({"revision":"a","repaired":"1","skipped":"0","conflicts":{},"books":[],"completed":true})",
         "expected a sequence"},
        {R"({"revision":"a","repaired":"1","skipped":"0","conflicts":[],"books":[],"completed":"yes"})",
         "expected a boolean"},
        {R"(["formats-v2.1","2","0",[],[],true] x)", "trailing characters"},
        {"", "EOF"},
    };
    for (const auto& c : cases) {
        auto got = decode_repair_report(c.text);
        if (!c.error) {
            ASSERT_TRUE(got) << c.text << ": " << got.error();
            EXPECT_EQ(*got, completed_report()) << c.text;
        } else {
            ASSERT_FALSE(got) << c.text;
            // Found anywhere in the message, so a case may leave out the position; the next check
            // still asks for one, even for the empty text.
            EXPECT_NE(got.error().find(c.error), std::string::npos) << c.text << " gave " << got.error();
            EXPECT_NE(got.error().find(" at line "), std::string::npos) << got.error();
        }
    }
}

// storage stands before lib because members are initialised in declaration order and lib is built
// from it. The order of games matters too: cases alter the record of games[0] and purge games[1].
struct RepairedLibrary {
    tsb::MemoryStorage storage;
    tsb::TsbLibrary lib = memory_library(storage);
    std::vector<std::string> games;

    RepairedLibrary() {
        games.push_back(add_game(lib, flat_from_rows({{std::nullopt, ""}, {0, "h2e2"}, {1, "h9g7"}})));
        auto other = flat_from_rows({{std::nullopt, ""}, {0, "b2e2"}});
        games.push_back(add_game(lib, other));
        // This is the library's one kept source, and the mismatch case counts on that. EXPECT is
        // used here because gtest's ASSERT macros return from the function and can't be used in a
        // constructor.
        EXPECT_TRUE(tsb::store_kept_source(lib, "a.pgn", "record", bv("[Event \"x\"]\n1. h2e2 *\n")));
        EXPECT_TRUE(write_repair_report(lib, completed_report()));
        EXPECT_TRUE(tsb::commit_tsb_library(lib));
    }
};

// Each case changes one thing in a sound library or swaps one service before loading, which shows
// that the load checks games and kept sources as well as the report's own fields.
TEST(RepairReport, LoadChecksTheLibrary) {
    using Tamper = std::function<void(RepairedLibrary&, RepairServices&)>;
    struct Case {
        const char* name;
        Tamper tamper;
        const char* error;  // nullptr: the report comes back
    };
    auto nodes_of = [](const std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>>& rows) {
        record::FlatRecord r;
        for (auto [ordinal, parent] : rows) {
            record::FlatNode n;
            n.ordinal = ordinal;
            n.parent = parent;
            r.nodes.push_back(n);
        }
        return r;
    };
    auto serve = [](RepairServices& s, record::FlatRecord r) {
        // Answers with the same record whichever game is asked for. r is captured by value because
        // the service is called after serve has returned.
        s.read_repair_nodes = [r](tsb::TsbLibrary&, const tsb::Uuid&) -> tsb::TsbResult<record::FlatRecord> {
            return r;
        };
    };
    auto put_report = [](RepairedLibrary& f, std::string_view text) {
        // Puts the text straight into the tree, replacing the fixture's report, so text that does
        // not decode can be stored too. A failed ASSERT leaves this lambda, not the test.
        ASSERT_TRUE(tsb::paged_tree_put(f.lib.container, kRepairReportsTree, bv("formats-v2.1"), bv(text)));
    };
    const Case cases[] = {
        {"sound", [](RepairedLibrary&, RepairServices&) {}, nullptr},
        {"never repaired",
         [](RepairedLibrary& f, RepairServices&) { tsb::remove_tree(f.lib.container, kRepairReportsTree); },
         "repair report missing"},
        {"report of another key only",
         [](RepairedLibrary& f, RepairServices&) {
             // The tree exists again with one row, but under another revision. Decoding that {}
             // would give a missing field error, so the expected text shows that the lookup goes
             // by exact key.
             tsb::remove_tree(f.lib.container, kRepairReportsTree);
             ASSERT_TRUE(tsb::paged_tree_put(f.lib.container, kRepairReportsTree, bv("formats-v2.0"), bv("{}")));
         },
         "repair report missing"},
        {"not completed",
         [&](RepairedLibrary& f, RepairServices&) {
             auto r = completed_report();
             r.completed = false;
             put_report(f, repair_report_text(r));
         },
         "repair incomplete"},
        {"other revision",
         [&](RepairedLibrary& f, RepairServices&) {
             auto r = completed_report();
             // The trailing space is in the field and not in the key, so the report is found and
             // then refused: the revision must match exactly.
             r.revision = "formats-v2.1 ";
             put_report(f, repair_report_text(r));
         },
         "repair incomplete"},
        {"repaired missing",
         [&](RepairedLibrary& f, RepairServices&) {
             put_report(f, R"({"revision":"formats-v2.1","skipped":"0","conflicts":[],"books":[],"completed":true})");
         },
         "missing field `repaired` at line 1 column"},
        {"array form",
         [&](RepairedLibrary& f, RepairServices&) {
             put_report(
                 f,
                 R"(["formats-v2.1","2","0",[{"game_id":"g","reason":"r"}],[{"id":"b","supported":true,"diagnostics":[]}],true])");
         },
         nullptr},
        {"ordinal out of place",
         [&](RepairedLibrary&, RepairServices& s) {
             // The fourth node has ordinal 4 where its place calls for 3. Its parent 2 exists and
             // comes earlier, so the ordinal alone breaks the rule.
             serve(s, nodes_of({{0, {}}, {1, 0}, {2, 1}, {4, 2}}));
         },
         "repaired tree invariant"},
        {"parent is itself",
         [&](RepairedLibrary&, RepairServices& s) {
             serve(s, nodes_of({{0, {}}, {1, 1}}));
         },
         "repaired tree invariant"},
        {"parent after child",
         [&](RepairedLibrary&, RepairServices& s) {
             // Both ordinals are in place and node 2 exists, but a parent must come before its
             // child.
             serve(s, nodes_of({{0, {}}, {1, 2}, {2, 0}}));
         },
         "repaired tree invariant"},
        {"nodes unreadable",
         [](RepairedLibrary&, RepairServices& s) {
             s.read_repair_nodes = [](tsb::TsbLibrary&, const tsb::Uuid&) -> tsb::TsbResult<record::FlatRecord> {
                 return std::unexpected(tsb::TsbError::bad_schema("truncated repair tree"));
             };
         },
         "TSB-E16"},
        {"purged record not checked",
         [](RepairedLibrary& f, RepairServices& s) {
             const tsb::Uuid id = *tsb::uuid_from_text(f.games[1]);
             ASSERT_TRUE(tsb::change_trash_state(f.lib, std::span(&id, 1), tsb::TrashOp::Trash));
             ASSERT_TRUE(tsb::change_trash_state(f.lib, std::span(&id, 1), tsb::TrashOp::Purge));
             // Fails if the purged game is asked for and passes other ids to the real reader, so
             // the load succeeds only when it leaves purged games out.
             s.read_repair_nodes = [id](tsb::TsbLibrary& lib,
                                        const tsb::Uuid& asked) -> tsb::TsbResult<record::FlatRecord> {
                 if (asked == id) return std::unexpected(tsb::TsbError::bad_schema("purged"));
                 return tsb::read_repair_nodes(lib, asked);
             };
         },
         nullptr},
        {"game id not an id",
         [](RepairedLibrary& f, RepairServices&) {
             auto rec = tsb::get_stored_record(f.lib.container, f.games[0]);
             (*rec)->game_id = "g-0001";
             // Encoded and put by hand under the old UUID key: the key stays valid and only the
             // game_id inside the record is not a UUID.
             auto bytes = tsb::encode_stored_record(**rec);
             const tsb::Uuid key = *tsb::uuid_from_text(f.games[0]);
             ASSERT_TRUE(tsb::paged_tree_put(f.lib.container, tsb::kRecordsTree, key, *bytes));
         },
         "UUID"},
        {"ordinal not a number",
         [](RepairedLibrary& f, RepairServices&) {
             // The ordinal is stored as text, and -0 is refused although its value would be zero.
             auto rec = tsb::get_stored_record(f.lib.container, f.games[0]);
             (*rec)->ordinal = "-0";
             ASSERT_TRUE(tsb::put_stored_record(f.lib.container, **rec));
         },
         "record ordinal"},
        {"kept source no longer matches its key",
         [](RepairedLibrary& f, RepairServices&) {
             auto page = tsb::paged_tree_scan_named(f.lib.container, "sources", {}, std::nullopt, 10);
             ASSERT_TRUE(page && page->size() == 1u);
             // Has the length of a SHA-256 in hex. The source row and its first chunk are both
             // copied under this key, which leaves bytes that can be found but do not hash to
             // their key.
             const std::string fake(64, 'b');
             ASSERT_TRUE(tsb::paged_tree_put(f.lib.container, "sources", bv(fake), (*page)[0].second));
             const std::string real = sv((*page)[0].first);
             auto chunk = tsb::paged_tree_get_named(f.lib.container, "source_chunks", tsb::source_chunk_key(real, 0));
             ASSERT_TRUE(chunk && *chunk);
             ASSERT_TRUE(
                 tsb::paged_tree_put(f.lib.container, "source_chunks", tsb::source_chunk_key(fake, 0), **chunk));
         },
         "TSB-E16"},
        {"source key not UTF-8",
         [](RepairedLibrary& f, RepairServices&) {
             // FF can't start a UTF-8 sequence, so the error names one byte at index 0.
             ASSERT_TRUE(tsb::paged_tree_put(f.lib.container, "sources", bv("\xFF\xFE"), bv("{}")));
         },
         "invalid utf-8 sequence of 1 bytes from index 0"},
    };
    for (const auto& c : cases) {
        // New for each case, so one case's changes can't reach the next. The tampering is not
        // committed; the load sees it through the same open handle.
        RepairedLibrary f;
        RepairServices services = test_services();
        c.tamper(f, services);
        auto got = load_repair_report(f.lib, services);
        if (!c.error) {
            ASSERT_TRUE(got) << c.name << ": " << got.error();
            EXPECT_EQ(*got, completed_report()) << c.name;
        } else {
            ASSERT_FALSE(got) << c.name;
            EXPECT_NE(got.error().find(c.error), std::string::npos) << c.name << " gave " << got.error();
        }
    }
}

// With no games or sources there is only the report to check. It says two games were repaired and
// still loads, so the load does not compare that count with the library.
TEST(RepairReport, EmptyLibraryWithACompletedReport) {
    tsb::MemoryStorage storage;
    auto lib = memory_library(storage);
    ASSERT_TRUE(write_repair_report(lib, completed_report()));
    EXPECT_EQ(load_repair_report(lib, test_services()), completed_report());
}

TEST(RepairReport, StateEntriesAreKeyedByRevisionAndGame) {
    tsb::MemoryStorage storage;
    auto lib = memory_library(storage);
    EXPECT_EQ(repair_state_key("0190-ab"), "formats-v2.1/0190-ab");
    // Read back below as stored text: keys come out sorted whatever the order of the emplace
    // calls, and default options are written in full, including the null encoding.
    base::JsonObject entry;
    entry.emplace("status", "repaired");
    entry.emplace("source", "k");
    entry.emplace("options", formats::parse_options_to_json_value({}));
    entry.emplace("conflicts", base::JsonArray{});
    ASSERT_TRUE(write_repair_state(lib, repair_state_key("g"), entry));
    auto got = tsb::paged_tree_get_named(lib.container, kRepairStateTree, bv("formats-v2.1/g"));
    ASSERT_TRUE(got && *got);
    EXPECT_EQ(
        sv(**got),
        R"({"conflicts":[],"options":{"encoding":null,"include_inactive_cbl":false},"source":"k","status":"repaired"})");
}

}  // namespace
}  // namespace velqa::app
