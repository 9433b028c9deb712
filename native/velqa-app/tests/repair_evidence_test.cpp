// Parse options, source evidence and source reports of kept sources.
#include "velqa-app/repair/source_evidence.hpp"

#include "repair_fixtures.hpp"

#include "velqa-tsb/tbv.hpp"

#include <gtest/gtest.h>

namespace velqa::app {
namespace {

using namespace testing;
using formats::ParseOptions;
using formats::SourceTextEncoding;

// The two diagnostics complement each other. The first has a field, a span and an encoding but no
// node; the second has a node and none of those. So each optional member appears in the expected
// text once with a value and once as null.
formats::ImportArtifact sample_artifact(ParseOptions options) {
    formats::ImportArtifact a;
    a.options = options;
    a.library["title"] = base::Json("Tập \"cổ\"");
    a.inventory.push_back({"record", "0", "1", 3, "id-1", "512", {"file", "40", "472"}});
    a.diagnostics.push_back({"cbl.slot", "ô trống", std::string("title"), std::nullopt,
                             formats::SourceSpan{"file", "8", "4"}, SourceTextEncoding::Gbk, true});
    a.diagnostics.push_back({"x", "y", std::nullopt, std::string("2"), std::nullopt, std::nullopt, false});
    return a;
}

// Two writers are pinned here and they order members differently. The JSON value has its names
// sorted, so record_range comes last; the evidence text writes encoding, record_range,
// include_inactive_cbl. A missing encoding is written as null, but a missing range is left out
// altogether.
TEST(RepairEvidence, OptionFormsAreTheGoldenTexts) {
    ParseOptions ranged{SourceTextEncoding::Big5, std::pair<std::uint64_t, std::uint64_t>{3, 7}, true};
    EXPECT_EQ(base::write_json(formats::parse_options_to_json_value({})),
              R"({"encoding":null,"include_inactive_cbl":false})");
    EXPECT_EQ(base::write_json(formats::parse_options_to_json_value(ranged)),
              R"({"encoding":"big5","include_inactive_cbl":true,"record_range":[3,7]})");
    EXPECT_NE(
        source_evidence_text(sample_artifact({})).find(R"("options":{"encoding":null,"include_inactive_cbl":false})"),
        std::string::npos);
    // The whole text is compared, so member order counts. The index, order, byte count and span
    // numbers are strings, while flags and the range bounds are JSON numbers.
    EXPECT_EQ(
        source_evidence_text(sample_artifact(ranged)),
        R"({"parser_revision":"formats-v2.1",)"
        R"("options":{"encoding":"big5","record_range":[3,7],"include_inactive_cbl":true},)"
        R"("library":{"title":"Tập \"cổ\""},)"
        R"("inventory":[{"kind":"record","index":"0","logical_order":"1","flags":3,"identity":"id-1",)"
        R"("allocated_bytes":"512","span":{"space":"file","offset":"40","length":"472"}}],)"
        R"("diagnostics":[{"code":"cbl.slot","message":"ô trống","field":"title","node":null,)"
        R"("span":{"space":"file","offset":"8","length":"4"},"encoding":"gbk","replacement_used":true},)"
        R"({"code":"x","message":"y","field":null,"node":"2","span":null,"encoding":null,"replacement_used":false}]})");
}

// The reader takes an object or a positional array. An empty expect means that reading must fail.
TEST(RepairEvidence, ReadingOptions) {
    struct Case {
        const char* json;
        std::optional<ParseOptions> expect;  // none: fails
    };
    using Range = std::pair<std::uint64_t, std::uint64_t>;
    // A range needs exactly two numbers, but their order is not checked: [7,3] is kept as given.
    // Unknown object members are ignored. An encoding is a name, or an object whose one member has
    // the value null. The array form lists encoding, range and flag, and may stop early: ["utf-8"]
    // leaves the other two at their defaults, while a fourth element fails.
    const Case cases[] = {
        {R"({"record_range":[5,5]})", ParseOptions{std::nullopt, Range{5, 5}, false}},
        {R"({"record_range":[5]})", std::nullopt},
        {R"({"record_range":[1,2,3]})", std::nullopt},
        {R"({"record_range":[7,3]})", ParseOptions{std::nullopt, Range{7, 3}, false}},
        {R"({"encoding":"UTF-8"})", std::nullopt},
        {R"({"encoding":"gbk","extra":1})", ParseOptions{SourceTextEncoding::Gbk, std::nullopt, false}},
        {R"({"encoding":{"utf-16be":null}})", ParseOptions{SourceTextEncoding::Utf16Be, std::nullopt, false}},
        {R"({"encoding":{"utf-16be":1}})", std::nullopt},
        {R"({"include_inactive_cbl":1})", std::nullopt},
        {R"({})", ParseOptions{}},
        {R"([null,[1,2],true])", ParseOptions{std::nullopt, Range{1, 2}, true}},
        {R"(["utf-8"])", ParseOptions{SourceTextEncoding::Utf8, std::nullopt, false}},
        {R"([null,null,false,1])", std::nullopt},
        {R"("x")", std::nullopt},
    };
    for (const auto& c : cases) {
        auto v = base::parse_json(c.json);
        // The text itself has to be valid JSON in each row, so that a failure below can only come
        // from the options reader.
        ASSERT_TRUE(v) << c.json;
        auto got = formats::parse_options_from_json_value(*v);
        if (c.expect) {
            ASSERT_TRUE(got) << c.json << ": " << got.error().text();
            EXPECT_EQ(*got, *c.expect) << c.json;
        } else {
            EXPECT_FALSE(got) << c.json;
        }
    }
    // Names are case-sensitive and the error lists the accepted ones.
    auto bad = formats::parse_options_from_json_value(*base::parse_json(R"({"encoding":"UTF-8"})"));
    // This input is also a failing row of the table, so there is an error to look at.
    EXPECT_NE(bad.error().message.find("gb18030"), std::string::npos) << bad.error().message;
    // A bare true is neither an object nor an array; the message then names the type that was
    // wanted.
    auto type = formats::parse_options_from_json_value(base::Json(true));
    EXPECT_NE(type.error().message.find("struct ParseOptions"), std::string::npos);
}

// One key is used all the way through. Each write replaces the value before it, so every load sees
// just the latest one and the steps cannot be reordered freely.
TEST(RepairEvidence, EvidenceIsStoredAndItsOptionsReused) {
    tsb::MemoryStorage storage;
    auto lib = memory_library(storage);
    const std::string key(64, 'a');
    auto none = load_source_evidence(lib, key);
    // The result has two layers: the outer one tells whether the load worked, the inner one
    // whether anything was stored. A key without evidence is a success with an empty inner value.
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    ParseOptions ranged{SourceTextEncoding::Big5, std::pair<std::uint64_t, std::uint64_t>{3, 7}, true};
    ASSERT_TRUE(write_source_evidence(lib, key, sample_artifact(ranged)));
    auto loaded = load_source_evidence(lib, key);
    ASSERT_TRUE(loaded && *loaded);
    // Encoding, range and flag must all survive the trip through the stored text, or a repair
    // would parse the source differently from the import.
    EXPECT_EQ(reparse_options(*loaded), ranged);
    // Evidence that is not an object gives no options at all, which differs from the default
    // options that reparse_options returns below.
    EXPECT_EQ(options_from_evidence(base::Json(base::JsonArray{})), std::nullopt);

    // A malformed "options" member falls back to the defaults; it is not an error.
    ASSERT_TRUE(tsb::paged_tree_put(lib.container, kSourceEvidenceTree, bv(key), bv(R"({"options":"x"})")));
    // The value above went straight into the tree, past write_source_evidence, since a malformed
    // member cannot come from sample_artifact.
    loaded = load_source_evidence(lib, key);
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ(reparse_options(*loaded), ParseOptions{});

    // Evidence stored as a TBV blob, or as cut text, cannot be loaded: the reader's text.
    auto blob = tsb::tbv_encode_blob(*base::parse_json(R"({"options":{}})"));
    ASSERT_TRUE(blob);
    ASSERT_TRUE(tsb::paged_tree_put(lib.container, kSourceEvidenceTree, bv(key), *blob));
    auto failed = load_source_evidence(lib, key);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find(" at line 1 column "), std::string::npos) << failed.error();
    ASSERT_TRUE(tsb::paged_tree_put(lib.container, kSourceEvidenceTree, bv(key), bv("{\"options\":\n{")));
    failed = load_source_evidence(lib, key);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find(" at line 2 column 1"), std::string::npos) << failed.error();
}

// A new report sets diagnostics and repair_revision and keeps the other members of a stored
// object. Stored JSON of another kind moves whole under legacy_report, and bytes that are not JSON
// are dropped without an error.
TEST(RepairEvidence, SourceReportKeepsWhatCameBefore) {
    const formats::ImportDiagnostic d{
        "c", "m", std::nullopt, std::nullopt, formats::SourceSpan{"file", "1", "2"}, std::nullopt, false};
    // Member names are sorted here, unlike in the evidence text, where the same diagnostic starts
    // with code, message, field.
    const std::string diag =
        R"([{"code":"c","encoding":null,"field":null,"message":"m","node":null,"replacement_used":false,)"
        R"("span":{"length":"2","offset":"1","space":"file"}}])";
    struct Case {
        std::optional<std::string_view> stored;
        std::string expect;
    };
    // In the row with zz, the old diagnostics value 0 and the revision "old" are both overwritten,
    // and only zz is carried over.
    const Case cases[] = {
        {std::nullopt, R"({"diagnostics":)" + diag + R"(,"repair_revision":"formats-v2.1"})"},
        {"[1,2]", R"({"diagnostics":)" + diag + R"(,"legacy_report":[1,2],"repair_revision":"formats-v2.1"})"},
        {"\"x\"", R"({"diagnostics":)" + diag + R"(,"legacy_report":"x","repair_revision":"formats-v2.1"})"},
        {R"({"zz":1,"diagnostics":0,"repair_revision":"old"})",
         R"({"diagnostics":)" + diag + R"(,"repair_revision":"formats-v2.1","zz":1})"},
        {"{nope", R"({"diagnostics":)" + diag + R"(,"repair_revision":"formats-v2.1"})"},
        {"\xC5\x01\x00", R"({"diagnostics":)" + diag + R"(,"repair_revision":"formats-v2.1"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(base::write_json(next_source_report(c.stored, std::span(&d, 1))), c.expect);

    tsb::MemoryStorage storage;
    auto lib = memory_library(storage);
    // With no earlier report and no diagnostics, the list is still written, as an empty array.
    ASSERT_TRUE(write_source_report(lib, "k", next_source_report(std::nullopt, {})));
    auto got = tsb::paged_tree_get_named(lib.container, kSourceReportsTree, bv("k"));
    ASSERT_TRUE(got && *got);
    // The tree holds the plain JSON text, so the bytes can be compared directly.
    EXPECT_EQ(sv(**got), R"({"diagnostics":[],"repair_revision":"formats-v2.1"})");
}

// Both writers pass on the container's bare code as their error text, with nothing added, so a
// caller can compare it as a whole.
TEST(RepairEvidence, WritesFailWithTheContainerCode) {
    tsb::MemoryStorage storage;
    auto lib = memory_library(storage);
    // A version-2 store must be migrated before it is written.
    lib.container.store_version = 2;
    EXPECT_EQ(write_source_evidence(lib, "k", {}), std::unexpected(std::string("TSB-E16")));
    EXPECT_EQ(write_source_report(lib, "k", base::JsonObject{}), std::unexpected(std::string("TSB-E16")));
}

TEST(RepairEvidence, SmallOperations) {
    // One record parsed and one failed, yet both outcomes are the same: the result follows the
    // number of records, not what became of them.
    std::vector<formats::RecordResult> current{record::FlatRecord{}, std::unexpected(std::string("bad"))};
    auto skipped = baseline_skipped_outcomes(current);
    ASSERT_EQ(skipped.size(), 2u);
    for (const auto& s : skipped) EXPECT_EQ(s, std::unexpected(std::string(kBaselineSkipped)));

    const std::vector<RepairBookSource> ab{{.id = "a"}, {.id = "b"}};
    // The array is returned by value. It is copied out before the temporary parse result is
    // destroyed, so the caller holds no dangling reference.
    auto books = [](const char* json) { return *base::parse_json(json)->if_array(); };
    // Order does not matter, but every source id must be found as a string under "id" in some
    // object. A bare "b", a numeric id or an "x" member does not count.
    EXPECT_TRUE(all_book_sources_listed(ab, books(R"([{"id":"b"},{"id":"a"}])")));
    EXPECT_FALSE(all_book_sources_listed(ab, books(R"([{"id":"a"},"b"])")));
    EXPECT_FALSE(all_book_sources_listed(ab, books(R"([{"id":"a"},{"id":1},{"x":"b"}])")));
    EXPECT_FALSE(all_book_sources_listed(ab, {}));
    // With no sources there is nothing to look for, so even an empty list passes.
    EXPECT_TRUE(all_book_sources_listed({}, {}));

    // White space around the value is accepted; any other trailing text, or no value at all, gives
    // nullopt.
    EXPECT_EQ(parse_json_bytes(" [1] \n"), base::Json(base::JsonArray{base::Json(1)}));
    EXPECT_EQ(parse_json_bytes("[1] x"), std::nullopt);
    EXPECT_EQ(parse_json_bytes(""), std::nullopt);
}

}  // namespace
}  // namespace velqa::app
