/*
 * Tests a scene release manifest in three stages: the field rules, the JSON forms, and the release
 * and request records made from it. Each test starts from the one valid body that manifest()
 * returns and changes a copy of it or its written text. Reading and validating are separate steps:
 * the parser refuses wrong shapes and number types, while a record that parses can still break a
 * rule. The last test sends randomly edited text through both steps in that order.
 */
#include "velqa-content/scene_manifest.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "velqa-base/json.hpp"

namespace velqa::content {
namespace {

// The fields depend on each other, so a change here can break a rule elsewhere: cipher_bytes must
// cover the root, the thumbnail and the other objects, and the root and thumbnail digests must
// differ. The three ids share their upper half and differ in the lower one, so a mix-up between
// them shows in a comparison.
Body manifest() {
    Body b;
    b.version = 2;
    b.policy_version = 1;
    b.service_hash = std::string(64, '1');
    b.product_id = format_ulid(ulid_from_halves(0x0190000000000000ull, 1));
    b.item_id = format_ulid(ulid_from_halves(0x0190000000000000ull, 2));
    b.publication_revision = 3;
    b.asset_id = format_ulid(ulid_from_halves(0x0190000000000000ull, 3));
    b.asset_rev = 4;
    b.root_sha256 = std::string(64, 'a');
    b.root_bytes = 8192;
    b.approval_sha256 = std::string(64, 'b');
    b.renderer_profile_sha256 = std::string(64, 'c');
    b.duration_ticks = 480000;
    b.resources = 3;
    b.thumbnail = {2, std::string(64, 'd'), std::string(64, 'e'), 4096};
    // The root takes 8192, the thumbnail 4096, and each of the other 3 - 1 = 2 resources at least
    // one 4096 block, 20480 in all. One block less is refused in the rules table.
    b.cipher_bytes = 8192 + 4096 + 2 * 4096;  // the lower bound
    b.script_format = "tsc2-v1";
    b.object_profile = "opaque-v2";
    return b;
}

TEST(SceneManifest, RulesTable) {
    struct Case {
        const char* name;
        std::function<void(Body&)> edit;
        bool valid;
    };
    // Rows that enlarge the root or set a large resource count also move cipher_bytes to the
    // matching lower bound, so the refusal comes from the named limit and not from the total. The
    // upper bound is the root plus 8 MiB for each resource: 8192 + 3 * 8388608 = 25174016, and one
    // more block is refused.
    const Case cases[] = {
        {"as made", [](Body&) {}, true},
        {"version 1", [](Body& b) { b.version = 1; }, false},
        {"policy 2", [](Body& b) { b.policy_version = 2; }, false},
        {"script format", [](Body& b) { b.script_format = "tsc2-v2"; }, false},
        {"object profile", [](Body& b) { b.object_profile = "opaque-v1"; }, false},
        {"root bytes 4097", [](Body& b) { b.root_bytes = 4097; }, false},
        {"root bytes 16 MiB", [](Body& b) { b.root_bytes = 16777216, b.cipher_bytes += 16777216 - 8192; }, true},
        {"root bytes 16 MiB + 4096", [](Body& b) { b.root_bytes = 16777216 + 4096, b.cipher_bytes += 16777216 - 4096; }, false},
        {"thumbnail bytes 0", [](Body& b) { b.thumbnail.bytes = 0; }, false},
        {"thumbnail bytes 8 MiB + 4096", [](Body& b) { b.thumbnail.bytes = 8388608 + 4096; }, false},
        {"root digest equals thumbnail's", [](Body& b) { b.thumbnail.sha256 = b.root_sha256; }, false},
        {"cipher one block below", [](Body& b) { b.cipher_bytes -= 4096; }, false},
        {"cipher not whole blocks", [](Body& b) { b.cipher_bytes += 1; }, false},
        {"cipher at the upper bound", [](Body& b) { b.cipher_bytes = 8192 + 3ull * 8388608; }, true},
        {"cipher above the upper bound", [](Body& b) { b.cipher_bytes = 8192 + 3ull * 8388608 + 4096; }, false},
        {"service hash zero", [](Body& b) { b.service_hash = std::string(64, '0'); }, false},
        {"approval upper case", [](Body& b) { b.approval_sha256 = std::string(64, 'B'); }, false},
        {"descriptor short", [](Body& b) { b.thumbnail.descriptor_sha256.pop_back(); }, false},
        {"item id lower case", [](Body& b) { b.item_id = format_ulid(*parse_canonical_ulid(b.item_id), true); }, false},
        {"publication revision 0", [](Body& b) { b.publication_revision = 0; }, false},
        {"asset rev 0", [](Body& b) { b.asset_rev = 0; }, false},
        {"thumbnail index 0", [](Body& b) { b.thumbnail.index = 0; }, false},
        {"duration 0", [](Body& b) { b.duration_ticks = 0; }, false},
        {"duration 2^53-1", [](Body& b) { b.duration_ticks = (1ull << 53) - 1; }, true},
        {"duration 2^53", [](Body& b) { b.duration_ticks = 1ull << 53; }, false},
        {"resources 0", [](Body& b) { b.resources = 0; }, false},
        {"resources 32769", [](Body& b) { b.resources = 32769, b.cipher_bytes = 8192 + 4096 + 32768ull * 4096; }, false},
        {"resources 32768", [](Body& b) { b.resources = 32768, b.cipher_bytes = 8192 + 4096 + 32767ull * 4096; }, true},
    };
    for (const Case& c : cases) {
        // A fresh body for each row keeps edits from adding up.
        Body b = manifest();
        c.edit(b);
        const auto got = validate_scene_release_manifest(b);
        EXPECT_EQ(got.has_value(), c.valid) << c.name;
        // Every refusal carries the same error, so the row's name is what tells a failing case
        // from the others.
        if (!got) {
            EXPECT_EQ(got.error(), SceneReleaseError::Malformed) << c.name;
        }
    }
}

TEST(SceneManifest, JsonFormsReadTheSame) {
    const Body b = manifest();
    const std::string object = write_scene_release_manifest(b);
    EXPECT_EQ(parse_scene_release_manifest(object), b);
    // The array form, in declaration order, with the thumbnail as an array too.
    const auto v = *base::parse_json(object);
    // These 17 names give the array positions. The thumbnail is left out because it goes in last,
    // as a nested array, which makes 18 elements.
    const char* order[] = {"version", "policy_version", "service_hash", "product_id", "item_id", "publication_revision",
                           "asset_id", "asset_rev", "root_sha256", "root_bytes", "approval_sha256",
                           "renderer_profile_sha256", "duration_ticks", "resources", "cipher_bytes", "script_format",
                           "object_profile"};
    base::Json::Array arr;
    for (const char* k : order) arr.push_back(v.if_object()->at(k));
    const auto& t = *v.if_object()->at("thumbnail").if_object();
    // The nested order is the same as in the brace initializer in manifest(): index, descriptor
    // digest, object digest, bytes.
    arr.push_back(base::Json::Array{t.at("index"), t.at("descriptor_sha256"), t.at("sha256"), t.at("bytes")});
    EXPECT_EQ(parse_scene_release_manifest(base::write_json(base::Json(arr))), b);

    struct Case {
        const char* name;
        std::string text;
    };
    // Changes the first match only. If the writer ever spells a member differently, find returns
    // npos and std::string::replace throws, so a row can't go on with unchanged text. The opening
    // quote in a pattern matters: it keeps "version" from matching inside "policy_version".
    const auto replace = [&](std::string_view from, std::string_view to) {
        std::string s = object;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    // The overflow row uses 4294967296, one above the largest 32-bit value, and 4.0 is refused
    // although it equals 4. Where a value changes its type, the old value moves under a new name
    // so that the text is still JSON. The array of 17 lacks its last element, the thumbnail.
    const Case refused[] = {
        {"repeated member", replace("\"version\":2,", "\"version\":2,\"version\":2,")},
        {"unknown member", replace("\"version\":2,", "\"version\":2,\"extra\":1,")},
        {"missing member", replace("\"version\":2,", "")},
        {"member renamed", replace("\"version\":2,", "\"Version\":2,")},
        {"u32 overflow", replace("\"asset_rev\":4", "\"asset_rev\":4294967296")},
        {"negative", replace("\"asset_rev\":4", "\"asset_rev\":-4")},
        {"fraction", replace("\"asset_rev\":4", "\"asset_rev\":4.0")},
        {"number as text", replace("\"asset_rev\":4", "\"asset_rev\":\"4\"")},
        {"text as number", replace("\"item_id\":\"", "\"item_id\":5,\"x\":\"")},
        {"thumbnail member missing", replace(",\"bytes\":4096", "")},
        {"thumbnail extra", replace(",\"bytes\":4096", ",\"bytes\":4096,\"more\":1")},
        {"thumbnail not an object", replace("\"thumbnail\":{", "\"thumbnail\":7,\"t\":{")},
        {"array of 17", base::write_json(base::Json(base::Json::Array(arr.begin(), arr.end() - 1)))},
        {"not JSON", object.substr(0, object.size() - 1)},
    };
    for (const Case& c : refused) EXPECT_EQ(parse_scene_release_manifest(c.text).error(), SceneReleaseError::Malformed) << c.name;
}

TEST(SceneManifest, RequestsCarryTheReleaseIdentity) {
    const SceneRelease r = make_scene_release(manifest(), {1, 2, 3});
    EXPECT_EQ(r.envelope_sha256, sha256_digest(std::vector<std::uint8_t>{1, 2, 3}));
    // The digest covers a longer prefixed string that ends in the format name, not script_format
    // by itself.
    EXPECT_EQ(format_sha256_hex(r.identity.script_format_sha256), base::sha256_hex(std::string_view("tarsu-scene-script-tsc2-v1")));
    const ObjectRequest root = root_object_request(r);
    // Requests hold digests and ids in binary form, so they are formatted back to text to compare
    // with the manifest.
    EXPECT_EQ(format_sha256_hex(root.sha256), r.manifest.root_sha256);
    EXPECT_EQ(root.stored_bytes, 8192u);
    EXPECT_EQ(root.identity.asset_rev, 4u);
    EXPECT_EQ(format_ulid(root.identity.asset_id), r.manifest.asset_id);
    EXPECT_EQ(format_sha256_hex(root.identity.service_hash), r.manifest.service_hash);
    const ThumbnailRef t = manifest_thumbnail_ref(r);
    EXPECT_EQ(t.index, 2u);
    EXPECT_EQ(t.bytes, 4096u);
    EXPECT_EQ(t.kind, kSceneObjectImage);
    EXPECT_EQ(format_sha256_hex(t.descriptor_sha256), r.manifest.thumbnail.descriptor_sha256);
}

// Seeded edits of a manifest's text: whatever reads and passes the rules writes back to a
// text that reads to the same record; the counts show both roads are taken.
TEST(SceneManifest, MutationLoopCountsAcceptedAndRefused) {
    const std::string good = write_scene_release_manifest(manifest());
    std::mt19937_64 rng(20107);
    // Hex digits in both cases and JSON punctuation, so that an edit may change a value, its case
    // or the structure.
    static constexpr char kBytes[] = "0123456789abcdefABCDEF\",:{}[]-. ";
    int parsed = 0, valid = 0, refused = 0;
    for (int i = 0; i < 5000; ++i) {
        std::string t = good;
        const int edits = 1 + static_cast<int>(rng() % 2);
        // The text keeps its length, and an edit may write the byte that was already there. The -
        // 1 leaves out the string's closing NUL.
        for (int k = 0; k < edits; ++k) t[rng() % t.size()] = kBytes[rng() % (sizeof kBytes - 1)];
        const auto b = parse_scene_release_manifest(t);
        if (!b) {
            ++refused;
            continue;
        }
        ++parsed;
        // The round trip must hold for records that break the rules too, so it comes before
        // validation.
        ASSERT_EQ(parse_scene_release_manifest(write_scene_release_manifest(*b)), *b);
        if (validate_scene_release_manifest(*b)) {
            ++valid;
            ASSERT_EQ(b->cipher_bytes % 4096, 0u);
            ASSERT_NE(b->root_sha256, b->thumbnail.sha256);
        } else {
            // Counts rule failures along with parse failures, so valid + refused is 5000 at the
            // end.
            ++refused;
        }
    }
    // The seed is fixed and the standard defines the sequence of mt19937_64, so the counts repeat
    // from run to run. The second check needs at least one text that parses but fails the rules.
    EXPECT_GT(valid, 300);
    EXPECT_GT(parsed, valid);
    EXPECT_GT(refused, 2000);
}

}  // namespace
}  // namespace velqa::content
