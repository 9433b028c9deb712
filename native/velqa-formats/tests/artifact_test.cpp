/*
 * Checks the way from imported bytes to an artifact: a text encoding is chosen, the file extension
 * picks the reader, and the outcome is stored with its diagnostics, the options used and a parser
 * revision. A file that cannot be read comes back as an error entry in the records list, so the
 * tests compare error texts. The collector tests bypass the readers and fill an artifact by hand,
 * which ties their results to metadata keys, source fields and node keys alone. The closing tests
 * cover the JSON form of the options and the Vietnamese sentence derived from an error's wording.
 */
#include "velqa-formats/artifact.hpp"
#include "velqa-formats/parser.hpp"
#include "velqa-formats/user_text.hpp"
#include "velqa-record/tsm.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace velqa;
using namespace velqa::formats;
using namespace std::literals;
using E = SourceTextEncoding;

// The returned reference points into the artifact passed in, so callers keep that artifact in a
// named variable for as long as they use the record.
const record::FlatRecord& only_record(const ImportArtifact& a) {
    EXPECT_EQ(a.records.size(), 1u);
    if (!a.records.at(0)) ADD_FAILURE() << a.records[0].error();
    return *a.records.at(0);
}

// An empty list or a readable record yields the marker "<no error>", so a wrong outcome shows up
// as a plain text mismatch in the caller's comparison and nothing is read from an absent error.
std::string only_error(const ImportArtifact& a) {
    EXPECT_EQ(a.records.size(), 1u);
    if (a.records.empty() || a.records[0]) return "<no error>";
    return a.records[0].error();
}

// The order of the checks is what matters here. A byte order mark beats a charset name, a charset
// name beats valid UTF-8, and bytes with neither mark nor name are Utf8 if they are valid and
// Gb18030 otherwise.
TEST(DetectTextEncoding, MarksThenNamedSetsThenUtf8Validity) {
    struct Case {
        std::string bytes;
        bool is_short;
        E want;
    };
    // The UTF-8 mark is kept in its own literal because a following "A" or "c" would be taken as a
    // further hex digit of \xBF. The row with 256 spaces puts "big5" just past the first 256
    // bytes, where the name no longer counts, so the text falls through to Utf8.
    const Case cases[] = {
        {"\xFF\xFE\x41\x00", false, E::Utf16Le},
        {"\xFE\xFF\x00\x41", false, E::Utf16Be},
        {"\xEF\xBB\xBF"
         "A",
         false, E::Utf8},
        {"\xEF\xBB\xBF"
         "charset=gbk 象",
         false, E::Utf8},
        {"charset=gbk 象", false, E::Gb18030},
        {"encoding=GB2312", false, E::Gb18030},
        {"Big5 and gbk", false, E::Big5},
        {"gb18030", false, E::Gb18030},
        {"plain 象棋", false, E::Utf8},
        {"\xB5\xC4", false, E::Gb18030},
        {std::string(256, ' ') + "big5", false, E::Utf8},
        {"\xFF", true, E::Gb18030},
        {"A", true, E::Utf8},
        {"", true, E::Utf8},
    };
    // On a failure the raw bytes are printed to tell the rows apart, since the table has no names.
    for (const auto& c : cases) EXPECT_EQ(detect_text_encoding(c.bytes, c.is_short), c.want) << c.bytes;
}

// The extension is matched without regard to case but is not trimmed: "x.txt " fails with the
// trailing space still in the message. A name without a dot counts as its own extension, so "txt"
// is read as a TXT file while "noext" is refused.
TEST(ImportArtifact, ChoiceByExtension) {
    struct Case {
        std::string_view name;
        std::string_view error;  // empty: a record is read
    };
    const Case cases[] = {
        {"x.tsb", "Unsupported format: tsb"},
        {"x.", "Unsupported format: "},
        {"noext", "Unsupported format: noext"},
        {"x.TXT", ""},
        {"GAME.Txt", ""},
        {"txt", ""},
        {"x.txt ", "Unsupported format: txt "},
    };
    for (const auto& c : cases) {
        // The content is the same valid TXT move in each row, so only the file name can decide the
        // outcome.
        const auto a = import_artifact(c.name, "7747", {});
        ASSERT_EQ(a.records.size(), 1u) << c.name;
        if (c.error.empty())
            EXPECT_TRUE(a.records[0].has_value()) << c.name;
        else
            EXPECT_EQ(only_error(a), c.error) << c.name;
        // The revision is set on refused files as well as on readable ones.
        EXPECT_EQ(a.parser_revision, "formats-v2.1");
    }
}

// One byte over the limit is enough for a refusal. The import gives the same text for both
// extensions, while dispatching a TSM file directly gives a different one, so the two messages
// must stay distinct.
TEST(ImportArtifact, SizeLimitOnTheExtensionPath) {
    const std::string big(kMaxExtensionPathBytes + 1, '7');
    EXPECT_EQ(only_error(import_artifact("x.txt", big, {})), "File size limit");
    EXPECT_EQ(only_error(import_artifact("x.tsm", big, {})), "File size limit");
    EXPECT_EQ(dispatch_by_extension("x.tsm", big).at(0).error(), "File exceeds 64 MiB");
}

// Asking for a record range on another format is an error and not an ignored option. The
// diagnostic numbers records from 0 and carries the requested encoding, here Big5, and the options
// come back unchanged in the artifact.
TEST(ImportArtifact, RecordRangeNeedsCblV3) {
    ParseOptions options;
    options.record_range = std::pair{1ull, 3ull};
    options.encoding = E::Big5;
    const auto a = import_artifact("x.pgn", "[Event \"x\"]", options);
    EXPECT_EQ(only_error(a), "Record ranges require CBL v3");
    ASSERT_EQ(a.diagnostics.size(), 1u);
    EXPECT_EQ(a.diagnostics[0].code, "parse-error");
    EXPECT_EQ(a.diagnostics[0].message, "record 0: Record ranges require CBL v3");
    EXPECT_EQ(a.diagnostics[0].encoding, E::Big5);
    EXPECT_FALSE(a.diagnostics[0].replacement_used);
    EXPECT_EQ(a.options, options);
}

TEST(ImportArtifact, TextPathKeepsTheDocumentAndItsEncoding) {
    // The literal is cut after each \0 because a digit right behind it would be read as part of
    // the octal escape: "\07" is one character. The s suffix keeps the zero bytes, which a plain C
    // string would end at. The result is a 2-byte mark and four 2-byte digits, 10 bytes in all.
    const std::string bytes =
        "\xFF\xFE"
        "7\0"
        "7\0"
        "4\0"
        "7\0"s;
    const auto a = import_artifact("x.txt", bytes, {});
    const auto& r = only_record(a);
    EXPECT_EQ(r.meta.source_metadata.at("source.encoding"), "utf-16le");
    const auto& fields = *r.extra.at("source.fields").if_array();
    ASSERT_EQ(fields.size(), 1u);
    const auto doc = *source_field_from_json(fields[0]);
    // The span covers the whole file, mark included, while the decoded text starts after the mark:
    // 10 source bytes give the 4 characters "7747".
    EXPECT_EQ(doc, (SourceField{"document", make_source_span("file", 0, 10), E::Utf16Le, "7747", false}));
    ASSERT_EQ(r.nodes.size(), 2u);
    // The digits are two file and row pairs counted from 0, with rows running down from Black's
    // back rank. 77 is file h, row 7, so rank 9 - 7 = 2, and 47 is e2.
    EXPECT_EQ(r.nodes[1].value.move_uci, "h2e2");
    // A forced encoding wins over the mark.
    const auto forced = import_artifact("x.txt", "7747", ParseOptions{.encoding = E::Gbk});
    EXPECT_EQ(only_record(forced).meta.source_metadata.at("source.encoding"), "gbk");
}

// The first line is a good move, yet the bad second line fails the whole file: there is no partial
// record, only one error and one matching diagnostic.
TEST(ImportArtifact, TxtErrorGivesOneParseErrorAndAVietnameseLine) {
    const auto a = import_artifact("x.txt", "7747\nx\n", {});
    EXPECT_EQ(only_error(a), "TXT moves must be coordinate quadruples");
    ASSERT_EQ(a.diagnostics.size(), 1u);
    EXPECT_EQ(a.diagnostics[0].message, "record 0: TXT moves must be coordinate quadruples");
    EXPECT_EQ(record_error_user_text(a.records[0].error()),
              "Nước đi trong tệp TXT phải là các nhóm bốn chữ số tọa độ.");
}

// A tree with a variation at the root, a reply and a comment goes through encoding, import,
// unflattening and encoding again. Equal bytes at the end show that sibling order, the comment and
// the non-ASCII title survive the flat form.
TEST(ImportArtifact, TsmImportsToItsFlatRecordAndWritesBackByteForByte) {
    auto rec = new_source_record(record::SourceFormat::Pgn);
    rec.meta.title = "Ván mẫu";
    TreeBuilder b;
    const auto first = *b.add_node(0, "h2e2");
    ASSERT_TRUE(b.add_node(first, "h9g7").has_value());
    ASSERT_TRUE(b.add_node(0, "b2e2").has_value());
    // The comment has to be set before finish, which is called on the moved builder and gives up
    // the tree.
    b.node(first).comment_external = "trung pháo";
    rec.root = *std::move(b).finish();
    const std::string bytes = *record::encode_tsm_record(rec);

    const auto a = import_artifact("game.tsm", bytes, {});
    const auto& flat = only_record(a);
    EXPECT_EQ(flat, record::flatten_record_tree(rec));
    EXPECT_TRUE(a.diagnostics.empty());
    auto back = record::unflatten_record(flat);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(record::validate_record_tree(*back).has_value());
    EXPECT_EQ(*record::encode_tsm_record(*back), bytes);

    // rfind with position 0 succeeds only if the text begins with the prefix. The JSON parser's
    // own detail after it is left open, so a change in that wording does not break the test.
    EXPECT_EQ(only_error(import_artifact("x.tsm", "{", {})).rfind("file không phải JSON hợp lệ: ", 0), 0u);
}

// The single default node stands for the root, so nodes that a test adds start at index 1.
record::FlatRecord flat_with_meta(std::initializer_list<std::pair<const std::string, std::string>> meta) {
    record::FlatRecord r;
    r.meta.source_metadata = record::TextMap(meta);
    r.nodes.emplace_back();
    return r;
}

TEST(CollectImportDiagnostics, WarningKeys) {
    struct Case {
        std::string key, value;
        bool diagnostic;
    };
    // Whether a key warns can depend on its value: xqf.side_inferred is silent for "0" and
    // reported for "mismatch". The comment tail warns with and without its format prefix, while
    // ordinary facts such as the raw date stay silent.
    const Case cases[] = {
        {"xqf.side_inferred", "0", false}, {"xqf.side_inferred", "mismatch", true},
        {"xqf.side_mismatch", "1", true},  {"cbl.comment_tail", "x", true},
        {"comment_tail", "y", true},       {"xqf.title_b.qualification", "q", true},
        {"xqf.date_raw", "2020", false},   {"source.encoding", "utf-8", false},
    };
    for (const auto& c : cases) {
        ImportArtifact a;
        a.records.emplace_back(flat_with_meta({{c.key, c.value}}));
        collect_import_diagnostics(a);
        ASSERT_EQ(a.diagnostics.size(), c.diagnostic ? 1u : 0u) << c.key;
        if (!c.diagnostic) continue;
        // The metadata key becomes the code and its value the message. The span, node, field and
        // encoding stay empty because plain metadata does not know where in the file it came from.
        EXPECT_EQ(a.diagnostics[0], (ImportDiagnostic{c.key, c.value, {}, {}, {}, {}, false}));
    }
}

// Two records share one damaged library field, and each adds a damaged document field and a
// damaged comment. That gives 1 + 2 + 2 = 5 diagnostics, with the shared field first and then each
// record's own in order.
TEST(CollectImportDiagnostics, ReplacedFieldsAndComments) {
    ImportArtifact a;
    a.options.encoding = E::Gbk;
    const SourceField damaged{"library.name", make_source_span("file", 64, 512), E::Utf16Le, "\uFFFD", true};
    // The library fields travel inside record metadata as JSON text, so the collector has to parse
    // them back before it can compare or report them.
    const std::string fields_json = base::write_json(base::JsonArray{source_field_to_json(damaged)});
    for (int i = 0; i < 2; ++i) {
        auto r = flat_with_meta({{"cbl.library_fields", fields_json}, {"cbl.lib_name", "Thư viện"}, {"cbl.from", "x"}});
        add_source_field(r.extra, SourceField{"document", make_source_span("file", 0, 3), E::Utf8, "", true});
        record::FlatNode node;
        node.ordinal = 1;
        // The two records use different error codes so that the encoding reported for a comment
        // can be told apart below.
        node.value.ext.emplace("source.text_error", i == 0 ? "invalid-utf16" : "invalid-gbk");
        node.value.extra.emplace("source.comment_span", source_span_to_json(make_source_span("file", 9, 2)));
        r.nodes.push_back(std::move(node));
        a.records.emplace_back(std::move(r));
    }
    collect_import_diagnostics(a);
    // One diagnostic for the library field both records carry.
    std::vector<std::string> got;
    for (const auto& d : a.diagnostics) got.push_back(d.code + "|" + d.message);
    const std::vector<std::string> want = {
        "invalid-text-encoding|library.name",  "invalid-text-encoding|record 0: document",
        "invalid-text-encoding|invalid-utf16", "invalid-text-encoding|record 1: document",
        "invalid-text-encoding|invalid-gbk",
    };
    EXPECT_EQ(got, want);
    EXPECT_EQ(a.diagnostics[0].span, damaged.span);
    // The code invalid-utf16 gives Utf16Le even though the options ask for Gbk, so the node's own
    // error code takes precedence over the requested encoding.
    EXPECT_EQ(a.diagnostics[2].encoding, E::Utf16Le);
    EXPECT_EQ(a.diagnostics[2].node, "1");
    EXPECT_EQ(a.diagnostics[2].field, "comment");
    EXPECT_EQ(a.diagnostics[2].span, make_source_span("file", 9, 2));
    EXPECT_EQ(a.diagnostics[4].encoding, E::Gbk);
    // Collecting also fills the library from the record metadata. The source field is filed under
    // its field name and cbl.lib_name under its own key, while cbl.from is not taken over.
    EXPECT_TRUE(a.library.contains("library.name"));
    EXPECT_EQ(a.library.at("cbl.lib_name"), base::Json("Thư viện"));
    EXPECT_FALSE(a.library.contains("cbl.from"));
}

// Here the field is already in the library and no record exists. The plain string under "name" is
// not a source field, so it is passed over without a diagnostic or an error.
TEST(CollectImportDiagnostics, LibraryEntriesFirstOnceByFieldName) {
    ImportArtifact a;
    const SourceField f{"library.remark", make_source_span("file", 1088, 65536), E::Utf16Le, "x", true};
    a.library.emplace("library.remark", source_field_to_json(f));
    a.library.emplace("name", "plain string value");
    collect_import_diagnostics(a);
    ASSERT_EQ(a.diagnostics.size(), 1u);
    EXPECT_EQ(a.diagnostics[0].field, "library.remark");
}

TEST(ParseOptionsJson, ValueFormsAndReadingRules) {
    // An unset encoding is written as null, but an unset range is left out altogether, so the two
    // absent forms differ.
    EXPECT_EQ(base::write_json(parse_options_to_json_value({})), R"({"encoding":null,"include_inactive_cbl":false})");
    const ParseOptions full{E::Big5, std::pair{3ull, 7ull}, true};
    EXPECT_EQ(base::write_json(parse_options_to_json_value(full)),
              R"({"encoding":"big5","include_inactive_cbl":true,"record_range":[3,7]})");
    struct Case {
        std::string_view json;
        std::optional<ParseOptions> want;  // nullopt: refused
    };
    // Options are read from an object or from an array in the order encoding, range, flag. Missing
    // entries take their defaults and an unknown key is ignored, yet a fourth array element is
    // refused. Encoding names must be in lower case, a range needs two non-negative numbers, and 1
    // does not pass for true.
    const Case cases[] = {
        {R"({"record_range":[5,5]})", ParseOptions{{}, std::pair{5ull, 5ull}, false}},
        {R"({"record_range":[5]})", std::nullopt},
        {R"({"encoding":"UTF-8"})", std::nullopt},
        {R"({"encoding":"gbk","extra":1})", ParseOptions{E::Gbk, {}, false}},
        {R"({"encoding":{"utf-16be":null}})", ParseOptions{E::Utf16Be, {}, false}},
        {R"([null,[1,2],true])", ParseOptions{{}, std::pair{1ull, 2ull}, true}},
        {R"([])", ParseOptions{}},
        {R"([null,null,false,1])", std::nullopt},
        {R"({"include_inactive_cbl":1})", std::nullopt},
        {R"({"record_range":[-1,2]})", std::nullopt},
        {R"("x")", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = parse_options_from_json_value(*base::parse_json(c.json));
        if (c.want)
            EXPECT_EQ(got, *c.want) << c.json;
        else
            EXPECT_FALSE(got.has_value()) << c.json;
    }
    EXPECT_EQ(parse_options_from_json_value(*base::parse_json(R"("x")")).error().message,
              "invalid type: string \"x\", expected struct ParseOptions");
}

// A sentence counts as its own only if it avoids the general fallback opening and does not repeat
// the English error. A new reader error belongs in this list, or it would reach users through the
// fallback unnoticed.
TEST(RecordErrorUserText, EveryReaderErrorHasItsOwnSentence) {
    const std::string_view errors[] = {
        "Record ranges require CBL v3",
        "File size limit",
        "File exceeds 64 MiB",
        "Node limit exceeded",
        "Tree depth limit",
        "Invalid coordinate",
        "Invalid UTF-16",
        "Invalid GB18030",
        "invalid utf-8 sequence of 1 bytes from index 3",
        "incomplete utf-8 byte sequence from index 0",
        "TXT position must contain 64 digits",
        "Invalid TXT square",
        "Duplicate TXT square",
        "TXT moves must be coordinate quadruples",
        "Unsupported format: tsb",
        "Unsupported format: ",
    };
    for (auto e : errors) {
        const auto text = record_error_user_text(e);
        EXPECT_FALSE(text.starts_with("Không đọc được kỳ phổ:")) << e;
        EXPECT_EQ(text.find(e), std::string::npos) << e;
    }
    EXPECT_EQ(record_error_user_text("Unsupported format: tsb"), "Chưa hỗ trợ định dạng kỳ phổ \".tsb\".");
    // Unknown text is wrapped in the fallback sentence with a full stop added, while a message
    // that is already Vietnamese passes through unchanged.
    EXPECT_EQ(record_error_user_text("something new"), "Không đọc được kỳ phổ: something new.");
    EXPECT_EQ(record_error_user_text("cấu trúc kỳ phổ không hợp lệ: x"), "cấu trúc kỳ phổ không hợp lệ: x");
}

}  // namespace
