// Stored record entries: both encodings and both forms, required members and defaults, the
// diagnostics' number forms, the blob's member order, get and put.
#include "velqa-tsb/stored_record.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/tbv.hpp"

#include "container_support.hpp"
#include "record_fixtures.hpp"

#include <gtest/gtest.h>

namespace velqa::tsb {
namespace {

using testing::bytes_of;
using velqa::base::Json;

constexpr const char* kId = "0190f3a2-7b1c-7d2e-8f00-112233445566";

// Fills the optional members and uses edge values: the largest 64-bit ordinal, kept as text, and
// the largest folder number that fits in 32 bits. The diagnostic has a node but no offset, so both
// states of an optional number are covered.
StoredRecord full_entry() {
    StoredRecord e;
    e.game_id = kId;
    e.ordinal = "18446744073709551615";
    e.meta = testing::sample_record().meta;
    e.start_fen = testing::sample_record().start_fen;
    e.node_count = "4";
    e.sources = {std::string(64, 'a')};
    // extra and record_extra are separate maps and may hold the same key. The second is optional,
    // and a missing one differs from an empty one.
    e.extra["tsb.ply_main"] = Json(2);
    e.record_extra = record::JsonMap{{"tsb.ply_main", Json(2)}, {"khác", Json("x")}};
    e.tsb_page = SegEntry{9, 10, 4224, 300, 900, 0};
    e.diagnostics = {{"c", "thông báo", 12, std::nullopt}};
    e.folders = {1, 4294967295u};
    e.trashed = true;
    e.aliases = {"0190f3a2-0000-7000-8000-000000000000"};
    e.modified_at = "1700000000000";
    e.revision = "3";
    return e;
}

// The eight required members as JSON text (`extra` as given, left out when empty), with
// `tail` appended inside the object.
std::string required_text(std::string_view tail = "", std::string_view extra = "{}") {
    // The tail goes in just before the closing brace, so it has to begin with a comma. Some tests
    // compare exact error columns, so a change to this text shifts their numbers.
    std::string s = std::string(R"({"game_id":")") + kId +
                    R"(","ordinal":"0","meta":{"title":"","red":"","black":"","event":"","date":""},"start_fen":"F",)"
                    R"("node_count":"1","sources":[],"source_missing_legacy":true)";
    // extra is added last, so leaving it out takes away one required member without disturbing the
    // rest.
    if (!extra.empty()) s += std::string(R"(,"extra":)") + std::string(extra);
    return s + std::string(tail) + "}";
}

TEST(StoredRecord, RoundTripsThroughTbvAndKeepsAbsentMembersAbsent) {
    const StoredRecord e = full_entry();
    auto blob = encode_stored_record(e);
    ASSERT_TRUE(blob) << to_text(blob.error());
    ASSERT_GE(blob->size(), 2u);
    // These two bytes open a TBV blob. The decoder also takes plain JSON text, as the end of this
    // test shows.
    EXPECT_EQ((*blob)[0], 0xC5);
    EXPECT_EQ((*blob)[1], 0x01);
    EXPECT_EQ(*decode_stored_record(*blob), e);

    StoredRecord bare = e;
    // An unset optional must leave its member out altogether and come back unset, not as null or
    // as an empty map.
    bare.record_extra.reset();
    bare.tsb_page.reset();
    auto v = stored_record_to_json_value(bare);
    ASSERT_TRUE(v);
    EXPECT_FALSE(v->if_object()->contains("record_extra"));
    EXPECT_FALSE(v->if_object()->contains("$tsb_page"));
    auto back = decode_stored_record(*encode_stored_record(bare));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->record_extra, std::nullopt);
    EXPECT_EQ(back->tsb_page, std::nullopt);
    EXPECT_EQ(*back, bare);

    // Also readable as the JSON text of the same value.
    EXPECT_EQ(*decode_stored_record(bytes_of(velqa::base::write_json(*stored_record_to_json_value(e)))), e);
}

TEST(StoredRecord, BlobListsMembersInKeyByteOrder) {
    StoredRecord e = full_entry();
    // Empties the meta texts so that none of them can be mistaken for a member name in the search
    // below.
    e.meta = record::RecordMeta{};
    const Bytes blob = *encode_stored_record(e);
    const std::string_view s(reinterpret_cast<const char*>(blob.data()), blob.size());
    // Each search starts where the last name ended, so a name out of order is not found and the
    // test fails.
    std::size_t at = 0;
    // The order is by byte value, so "$tsb_page" comes before the letters. The names code,
    // message, node and offset belong to the diagnostic and are sorted within it, which is why
    // they follow "diagnostics" and come before "extra".
    for (std::string_view key :
         {"$tsb_page",  "aliases",   "diagnostics", "code",         "message",  "node",
          "offset",     "extra",     "folders",     "game_id",      "meta",     "modified_at",
          "node_count", "ordinal",   "purged",      "record_extra", "revision", "source_missing_legacy",
          "sources",    "start_fen", "trashed"}) {
        const std::size_t found = s.find(key, at);
        ASSERT_NE(found, std::string_view::npos) << key << " after offset " << at;
        at = found + key.size();
    }
    EXPECT_EQ(s.find("trashed", at), std::string_view::npos);
    // A diagnostic's node is a string of digits, never a JSON number.
    auto v = tbv_decode(blob);
    EXPECT_EQ(v->if_object()->at("diagnostics").if_array()->at(0).if_object()->at("node"), Json("12"));
}

TEST(StoredRecord, JsonTextRequiredMembersDefaultsAndRefusals) {
    // The eight required members are enough. The others default to empty lists, false or empty
    // text, and modified_at and revision become "" rather than "0".
    auto only = decode_stored_record(bytes_of(required_text()));
    ASSERT_TRUE(only) << to_text(only.error());
    EXPECT_TRUE(only->extra.empty());
    EXPECT_TRUE(only->source_missing_legacy);
    EXPECT_TRUE(only->diagnostics.empty() && only->folders.empty() && only->aliases.empty());
    EXPECT_FALSE(only->trashed || only->purged);
    EXPECT_EQ(only->modified_at, "");
    EXPECT_EQ(only->revision, "");

    struct Case {
        std::string text;
        std::string message;  // the whole BadSchema message
    };
    // The messages are compared whole, with their position. Without extra the text has 200
    // characters, so the missing member is reported at column 200, the closing brace. With
    // `,"extra":{}` it has 211, so a stray "x" after it is reported at column 212. The folder
    // number is one above the 32-bit range and is reported at its last digit, column 232.
    const Case refused[] = {
        {required_text("", ""), "missing field `extra` at line 1 column 200"},
        {R"({"ordinal":"1",)" + required_text().substr(1), "duplicate field `ordinal` at line 1 column 74"},
        {required_text(R"(,"folders":[4294967296])"),
         "invalid value: integer `4294967296`, expected u32 at line 1 column 232"},
        {required_text(R"(,"trashed":"no")"), "invalid type: string \"no\", expected a boolean at line 1 column 225"},
        {required_text("", "[]"), "invalid type: sequence, expected a map at line 1 column 209"},
        {R"(["x","0",{"title":"","red":"","black":"","event":"","date":""},"F","1",[],true])",
         "invalid length 7, expected struct StoredRecord with 17 elements at line 1 column 79"},
        {R"("entry")", "invalid type: string \"entry\", expected struct StoredRecord at line 1 column 7"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {required_text() + "x", "trailing characters at line 1 column 212"},
    };
    for (const Case& c : refused) {
        auto r = decode_stored_record(bytes_of(c.text));
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().kind, TsbErrorKind::BadSchema) << c.text;
        EXPECT_EQ(r.error().message, c.message) << c.text;
    }

    // Blanks around the value, an unknown member, and the array form of the required eight.
    const std::string accepted[] = {
        " \r\n\t" + required_text(R"(,"later":[1,{"a":2}])") + "\n",
        R"(["x","0",{"title":"","red":"","black":"","event":"","date":""},"F","1",[],true,{}])",
    };
    for (const std::string& text : accepted) {
        auto r = decode_stored_record(bytes_of(text));
        ASSERT_TRUE(r) << text << ": " << to_text(r.error());
        // An unknown member is accepted but not kept, so it is lost when the entry is written
        // again.
        EXPECT_FALSE(stored_record_to_json_value(*r)->if_object()->contains("later"));
    }
}

TEST(StoredRecord, DiagnosticNodeForms) {
    struct Case {
        const char* node;
        std::optional<std::uint64_t> value;  // none: refused with `message`
        const char* message;
    };
    // A node may be a number or a string of digits, with a plus sign allowed, and null means none.
    // Negative values fail in both forms with different messages, and 2^64 is too large by one.
    const Case cases[] = {
        {"7", 7, ""},
        {R"("7")", 7, ""},
        {R"("+7")", 7, ""},
        {"null", std::nullopt, nullptr},
        {"-1", std::nullopt, "data did not match any variant of untagged enum Value"},
        {R"("-7")", std::nullopt, "invalid digit found in string"},
        {R"("18446744073709551616")", std::nullopt, "number too large to fit in target type"},
        {R"("")", std::nullopt, "cannot parse integer from empty string"},
    };
    for (const Case& c : cases) {
        // The members are given in another order than the blob uses, so the decoder has to find
        // them by name.
        const std::string diag = std::string(R"({"offset":null,"message":"m","node":)") + c.node + R"(,"code":"c"})";
        auto r = decode_stored_record(bytes_of(required_text(R"(,"diagnostics":[)" + diag + "]")));
        // An empty value alone means that the case is refused. The null node is accepted with an
        // empty value too, so it is marked by a null message pointer instead.
        if (c.message == nullptr || c.value) {
            ASSERT_TRUE(r) << c.node << ": " << to_text(r.error());
            EXPECT_EQ(r->diagnostics.at(0).node, c.value) << c.node;
        } else {
            ASSERT_FALSE(r) << c.node;
            // Compares only the start, because the position follows the message and depends on the
            // length of the case.
            EXPECT_TRUE(r.error().message.starts_with(c.message)) << r.error().message;
        }
    }
    // Array form of four, and the missing-member check.
    auto arr = decode_stored_record(bytes_of(required_text(R"(,"diagnostics":[["c","m","+3",null]])")));
    ASSERT_TRUE(arr);
    EXPECT_EQ(arr->diagnostics.at(0), (record::Diagnostic{"c", "m", 3, std::nullopt}));
    // The offset may be null but may not be absent: the cases above pass with a null offset, and
    // this one fails without the member.
    auto missing = decode_stored_record(
        bytes_of(required_text(R"(,"diagnostics":[{"code":"c","message":"m","node":1}])")));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message.starts_with("missing field `offset`")) << missing.error().message;
}

TEST(StoredRecord, TbvErrorsPassThroughAndTbvReadErrorsHaveNoPosition) {
    Bytes blob = *encode_stored_record(full_entry());
    // Half a blob still has the opening bytes, so it is read as TBV, and the error of that decoder
    // comes through unchanged.
    blob.resize(blob.size() / 2);
    auto cut = decode_stored_record(blob);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), tbv_decode(blob).error());

    // Removes a required member and encodes the rest as a valid TBV blob, so the failure comes
    // from reading the members. There is no text to point into, and the message therefore has no
    // line or column.
    velqa::base::JsonObject o = *stored_record_to_json_value(full_entry())->if_object();
    o.erase("meta");
    auto no_meta = decode_stored_record(*tbv_encode_blob(Json(std::move(o))));
    ASSERT_FALSE(no_meta);
    EXPECT_EQ(no_meta.error(), TsbError::bad_schema("missing field `meta`"));
}

TEST(StoredRecord, GetAndPut) {
    MemoryStorage store;
    TsbContainer c = testing::make_container(store, false);
    EXPECT_EQ(get_stored_record(c, "not an id").error(), TsbError::bad_schema("game id"));
    // A valid id with no entry is a success that holds nothing. Callers must check the result
    // first and the optional inside it next.
    auto none = get_stored_record(c, kId);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);

    StoredRecord e = full_entry();
    ASSERT_TRUE(put_stored_record(c, e));
    EXPECT_EQ(**get_stored_record(c, kId), e);
    // The key is the parsed id: any spelling uuid_from_text accepts finds it.
    EXPECT_EQ(**get_stored_record(c, "0190F3A27B1C7D2E8F00112233445566"), e);
    // A second put under the same id replaces the entry.
    e.revision = "4";
    ASSERT_TRUE(put_stored_record(c, e));
    EXPECT_EQ((*get_stored_record(c, kId))->revision, "4");

    // Too deep to be read back: refused before anything is stored.
    StoredRecord deep = e;
    Json v = Json(1);
    // Wraps the number in 200 arrays. The nesting limit is applied when the entry is put, so a
    // value that could not be decoded later is not accepted.
    for (int i = 0; i < 200; ++i) v = Json(velqa::base::JsonArray{std::move(v)});
    deep.extra["tsb.deep"] = std::move(v);
    auto refused = put_stored_record(c, deep);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, TsbErrorKind::LimitExceeded);
    EXPECT_EQ((*get_stored_record(c, kId))->revision, "4");

    StoredRecord bad = e;
    bad.game_id = "ván 1";
    EXPECT_EQ(put_stored_record(c, bad).error(), TsbError::bad_schema("game id"));
    // Changed last, since no put succeeds on this container afterwards. The entry itself is valid,
    // so the refusal comes from the store version alone.
    c.store_version = 2;
    EXPECT_EQ(put_stored_record(c, e).error(), TsbError::bad_schema("thư viện v2 phải migrate sang v3 trước khi ghi"));
}

}  // namespace
}  // namespace velqa::tsb
