/*
 * Tests the store behind protected review: how its ids are derived, how its file is written and
 * checked, and how lessons are added and cards graded. Most tests start from Graded, which adds a
 * lesson for Red, takes a token for the first due card and applies one grade. From there they
 * repeat, alter or refuse a step, and often compare the serialized store before and after to show
 * that a refusal changed nothing. Ids build on one another, from recipe to card to key to attempt,
 * so a Python script recomputes them independently. A golden file fixes the byte format.
 */
#include "velqa-app/learn/protected_review.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include <fmt/format.h>

#include "bundle_gen.hpp"
#include "library_support.hpp"
#include "review_fixtures.hpp"
#include "velqa-base/json.hpp"
#include "velqa-base/sha256.hpp"

namespace velqa::app {
namespace {

using base::Json;
using base::JsonObject;
using testing::BundleBuilder;
using testing::FakeClock;
using E = ProtectedReviewError;

// Goes through the real parser, so the tests work on a bundle in the form that parse_lesson_bundle
// gives.
lesson::LessonBundle generated_bundle(std::uint64_t seed, std::size_t nodes = 40) {
    auto b = lesson::parse_lesson_bundle(lesson_gen::generate_bundle_text({.seed = seed, .nodes = nodes}));
    EXPECT_TRUE(b) << b.error().text();
    return std::move(*b);
}

// The serialized form of a store. Comparing two of these is how the tests show that a refused
// operation left everything as it was, not just the field it was about to change.
std::string bytes_of(const ProtectedReviewStore& s) {
    auto b = serialize_protected_review_store(s);
    EXPECT_TRUE(b);
    return b.value_or("");
}

// A store with one lesson added for Red and its first card graded once.
struct Graded {
    std::string scope = testing::test_scope();
    lesson::LessonBundle bundle;
    Edition edition;
    FakeClock clock;
    // Initialized from scope, so scope must stay declared above it.
    ProtectedReviewStore store = protected_review_empty_store(scope);
    PreparedRecipe prepared;
    ReviewToken token;
    Schedule schedule;

    // The steps depend on their order: the edition must carry the bundle's video digest before
    // ctx() is used, or the add ends in BundleMismatch; the add fills prepared; only then is there
    // a queue to take the first card from and a token to grade. The card ends with reps 1, and the
    // token holds base_reps 0.
    explicit Graded(lesson::LessonBundle b = generated_bundle(5)) : bundle(std::move(b)) {
        edition = testing::test_edition(bundle.video_sha256);
        auto added = protected_review_add_lesson(store, scope, ctx(), bundle, true);
        EXPECT_TRUE(added);
        prepared = added->prepared;
        EXPECT_FALSE(prepared.cards.empty());
        token = *protected_review_attempt_id(prepared, store, scope, ctx(), first_key(), testing::nonce_of(1));
        schedule = *protected_review_apply_grade(prepared, store, scope, ctx(), token, 3, 20'000);
    }
    // Built anew on each call, so a test can change clock or edition on the fixture and see it in
    // the next operation. The context reads the fixture's own clock, which is why readings can be
    // counted there.
    ProtectedReviewContext ctx() { return testing::context_of(clock, scope, edition); }
    // Uses fixed() and not the FakeClock, so finding the key neither adds to the readings counted
    // nor trips a failure set on that clock. The queue must not be empty.
    std::string first_key() const { return *protected_review_due_queue(prepared, store, scope, {scope, edition, fixed()})->begin(); }
    static ReviewClock fixed() {
        // The clock gives milliseconds, while schedules hold seconds: this instant is
        // 1'700'000'000 in a due field.
        return []() -> std::expected<std::int64_t, E> { return 1'700'000'000'000; };
    }
};

// --- identifiers ---------------------------------------------------------------------------

TEST(ProtectedReviewIds, DigestFramesEveryPart) {
    const auto d = [](std::initializer_list<std::string_view> p) { return protected_review_digest("lbl", p); };
    // All three inputs join to the same letters, "abc", so only the length written before each
    // part keeps their digests apart.
    EXPECT_NE(d({"ab", "c"}), d({"a", "bc"}));
    EXPECT_NE(d({"ab", "c"}), d({"abc"}));
    EXPECT_NE(d({"a", "bc"}), d({"abc"}));
    // label, one zero byte, then each part as u64 big-endian length and bytes.
    const std::string buf = std::string("lbl") + '\0' + std::string("\0\0\0\0\0\0\0\x03", 8) + "abc";
    // The length bytes are built with an explicit size because they contain zeros. "abc" must stay
    // a literal of its own: written straight after \x03, its letters would be read as further hex
    // digits of the escape.
    EXPECT_EQ(d({"abc"}), base::sha256_hex(buf));
    // An empty part is not skipped; it still adds its eight zero length bytes.
    EXPECT_EQ(d({""}), base::sha256_hex(std::string("lbl") + '\0' + std::string(8, '\0')));
}

TEST(ProtectedReviewIds, OwnerIdRefusesBadNamespacesAndAccounts) {
    const std::string ok_account = "01HZY3K4ZQ7M8N9P0R1S2T3V4W";
    struct Row {
        std::string ns, account;
        bool ok;
    };
    // A namespace has 1 to 64 characters, with letters, digits and hyphens accepted but no
    // underscore or dot. An account has the 26 characters of a ULID in upper case, whose alphabet
    // leaves out I, L and O. An account of zeros alone is refused although its form is right.
    const Row rows[] = {
        {"tarsu-Test-09", ok_account, true},
        {std::string(64, 'n'), ok_account, true},
        {std::string(65, 'n'), ok_account, false},
        {"", ok_account, false},
        {"tarsu_test", ok_account, false},
        {"tarsu.test", ok_account, false},
        {"tarsu", "01hzy3k4zq7m8n9p0r1s2t3v4w", false},  // lower case
        {"tarsu", "01HZY3K4ZQ7M8N9P0R1S2T3V4I", false},
        {"tarsu", "01HZY3K4ZQ7M8N9P0R1S2T3V4L", false},
        {"tarsu", "01HZY3K4ZQ7M8N9P0R1S2T3V4O", false},
        {"tarsu", std::string(26, '0'), false},
        {"tarsu", ok_account + "0", false},
    };
    for (const Row& r : rows) {
        const auto id = protected_review_owner_id(r.ns, r.account);
        EXPECT_EQ(id.has_value(), r.ok) << r.ns << " " << r.account;
        if (id) {
            EXPECT_EQ(*id, protected_review_digest(kProtectedReviewOwnerLabel, {r.ns, r.account}));
        }
    }
}

TEST(ProtectedReviewIds, RecipeIdFollowsSideScopeAndEscapedText) {
    Recipe r{testing::test_edition(), true, std::string(64, 'f')};
    const auto red = protected_review_recipe_id(r, "s1");
    // The edition and fingerprint stay the same, so the first difference comes from the side alone
    // and the second from the scope alone.
    r.learner_red = false;
    const auto black = protected_review_recipe_id(r, "s1");
    const auto other_scope = protected_review_recipe_id(r, "s2");
    ASSERT_TRUE(red && black && other_scope);
    EXPECT_NE(*red, *black);
    EXPECT_NE(*black, *other_scope);

    // A quotation mark, a control character and a newline show the exact escapes. The id is a
    // digest over this JSON text, so a change of escape style or member order would change every
    // recipe id.
    r.edition.product_id = "a\"b\x01\n";
    const auto json = protected_review_recipe_json(r);
    ASSERT_TRUE(json);
    EXPECT_TRUE(json->starts_with("{\"edition\":{\"product_id\":\"a\\\"b\\u0001\\n\",\"item_id\":")) << *json;
    EXPECT_EQ(*protected_review_recipe_id(r, "s1"), protected_review_digest(kProtectedReviewRecipeLabel, {"s1", *json}));
    // The byte 0xff cannot occur in UTF-8, so there is no JSON text to hash and the id is an
    // error.
    r.edition.product_id = "\xff";
    EXPECT_EQ(protected_review_recipe_id(r, "s1").error(), E::Corrupt);
}

TEST(ProtectedReviewIds, BundleFingerprintSeesEveryChange) {
    BundleBuilder bb;
    bb.line(3);
    // Cleared so that the model shows "initial":null, and so that setting it to "root" below is a
    // real change.
    bb.b.initial_node_id.reset();
    bb.show("root", "m1", 10, 20);
    const std::string model = protected_review_bundle_model_json(bb.b);
    EXPECT_TRUE(model.starts_with("{\"duration\":100000,\"events\":[[\"e0\",0,10,20,[\"move\",\"root\",\"m1\",\"h2e2\"]]],"
                                  "\"initial\":null,\"lesson\":\"bai\",\"nodes\":[{\"fen\":"))
        << model;
    EXPECT_NE(model.find("\"id\":\"root\",\"mainline\":true,\"parent\":null,\"uci\":null}"), std::string::npos);

    const std::string base = protected_review_bundle_fingerprint(bb.b);
    EXPECT_EQ(base, protected_review_digest(kProtectedReviewBundleLabel, {model}));
    // Swapping two nodes leaves the tree as it is, yet must change the fingerprint: the order in
    // the list is part of the model.
    std::vector<std::function<void(lesson::LessonBundle&)>> edits = {
        [](auto& b) { b.events[0].t_start_ms += 1; },
        [](auto& b) { std::swap(b.nodes[2], b.nodes[3]); },
        [](auto& b) { b.nodes[3].mainline = false; },
        [](auto& b) { b.initial_node_id = "root"; },
        [](auto& b) { b.revision = 2; },
    };
    for (std::size_t i = 0; i < edits.size(); ++i) {
        // A fresh copy for each edit, so a changed fingerprint can be put down to that edit alone.
        lesson::LessonBundle b = bb.b;
        edits[i](b);
        EXPECT_NE(protected_review_bundle_fingerprint(b), base) << "edit " << i;
    }
}

TEST(ProtectedReviewIds, CardKeysAndEditions) {
    RecipeMap recipes;
    const std::string rid(64, 'a');
    recipes[rid] = Recipe{};
    const std::string good = protected_review_card_key(rid, std::string(64, 'b'));
    // 20 characters of prefix with its colon, 64 for the recipe id, one colon and 64 for the card
    // id: 20 + 64 + 1 + 64 = 149. The second colon therefore sits at index 84.
    ASSERT_EQ(good.size(), 149u);
    struct Row {
        std::string key;
        bool ok;
    };
    // The rows with a shifted colon keep the full length of 149, for instance 20 + 65 + 1 + 63, so
    // a length check alone would let them through. The recipe part must also be a key of the map,
    // even when it is well formed.
    const Row rows[] = {
        {good, true},
        {good.substr(0, 148), false},
        {good + "b", false},
        {protected_review_card_key(rid, std::string(63, 'b') + "B"), false},
        {protected_review_card_key(std::string(63, 'a') + "A", std::string(64, 'b')), false},
        {"protected-review-v1:" + std::string(63, 'a') + "::" + std::string(64, 'b'), false},  // ':' at 83
        {"protected-review-v1:" + std::string(65, 'a') + ":" + std::string(63, 'b'), false},  // ':' at 85
        {protected_review_card_key(std::string(64, 'c'), std::string(64, 'b')), false},        // unknown recipe
        {"protected-review-v2:" + good.substr(20), false},
        {"protected-review-v1", false},
    };
    for (const Row& r : rows) EXPECT_EQ(parse_protected_review_card_key(r.key, recipes), r.ok) << r.key;

    struct EditionRow {
        const char* name;
        std::function<void(Edition&)> edit;
    };
    // The unedited edition must pass first; otherwise the refusals below would say nothing about
    // their own edits.
    EXPECT_TRUE(edition_ids_are_canonical(testing::test_edition()));
    // Revisions start at 1, asset ids are ULIDs, digests are 64 lower-case hex characters, and the
    // video and the bundle may not name the same asset.
    const EditionRow bad[] = {
        {"product id lower case", [](Edition& e) { e.product_id = "01hzy3k4zq7m8n9p0r1s2t3v4a"; }},
        {"item id zero", [](Edition& e) { e.item_id = std::string(26, '0'); }},
        {"publication revision 0", [](Edition& e) { e.publication_revision = 0; }},
        {"release digest upper case", [](Edition& e) { e.release_sha256 = std::string(64, 'C'); }},
        {"video revision 0", [](Edition& e) { e.video.revision = 0; }},
        {"bundle asset not a ULID", [](Edition& e) { e.bundle.asset_id = "x"; }},
        {"video and bundle share an asset", [](Edition& e) { e.bundle.asset_id = e.video.asset_id; }},
        {"video digest short", [](Edition& e) { e.video_sha256 = std::string(63, 'a'); }},
    };
    for (const EditionRow& r : bad) {
        Edition e = testing::test_edition();
        r.edit(e);
        EXPECT_FALSE(edition_ids_are_canonical(e)) << r.name;
    }
}

// python3 (hashlib, json) recomputes every kind of digest from the inputs written here.
TEST(ProtectedReviewIds, Python3RecomputesEveryDigest) {
    // Each case holds the inputs and the id computed here. The script gets them all in one file
    // and works the ids out again by itself.
    base::JsonArray cases;
    std::mt19937_64 rng(7);
    // The length n is a minimum in bytes: the last letter may take two or three bytes and run past
    // it.
    const auto random_text = [&](std::size_t n) {
        static constexpr std::string_view alphabet = "ab\"\\\x01\x1f\t\n\r\x7f /:ơ€";
        std::string s;
        while (s.size() < n) {
            // The index counts bytes, so it can land inside a letter. The last three bytes of the
            // alphabet belong to "€" and the two before them to "ơ"; hitting any of them appends
            // the whole letter, which keeps the text valid UTF-8.
            const std::size_t at = rng() % alphabet.size();
            // Keep multi-byte letters whole.
            if (static_cast<unsigned char>(alphabet[at]) >= 0x80) s += at < alphabet.size() - 3 ? "ơ" : "€";
            else s += alphabet[at];
        }
        return s;
    };
    // Labels, parts and nonces travel as hex, so control bytes reach the script unchanged by JSON
    // escaping. The unsigned type keeps bytes from 0x80 up at two digits.
    const auto hex = [](std::string_view s) {
        std::string out;
        for (const unsigned char c : s) out += fmt::format("{:02x}", c);
        return out;
    };
    for (int i = 0; i < 20; ++i) {
        std::vector<std::string> parts;
        // One to four parts of at least 0 to 11 bytes, so empty parts are included.
        for (std::size_t p = 0, n = 1 + rng() % 4; p < n; ++p) parts.push_back(random_text(rng() % 12));
        const std::string label = random_text(1 + rng() % 8);
        std::string got;
        // The digest takes an initializer list, whose length is fixed when compiling, so each
        // possible number of parts needs a call of its own.
        switch (parts.size()) {
            case 1: got = protected_review_digest(label, {parts[0]}); break;
            case 2: got = protected_review_digest(label, {parts[0], parts[1]}); break;
            case 3: got = protected_review_digest(label, {parts[0], parts[1], parts[2]}); break;
            default: got = protected_review_digest(label, {parts[0], parts[1], parts[2], parts[3]});
        }
        base::JsonArray hexes;
        for (const auto& p : parts) hexes.emplace_back(hex(p));
        cases.emplace_back(JsonObject{{"kind", "digest"}, {"label", hex(label)}, {"parts", hexes}, {"id", got}});
    }
    for (const char* account : {"01HZY3K4ZQ7M8N9P0R1S2T3V4W", "7ZZZZZZZZZZZZZZZZZZZZZZZZZ"})
        cases.emplace_back(JsonObject{{"kind", "owner"}, {"namespace", "tarsu-Test-1"}, {"account", account},
                                      {"id", *protected_review_owner_id("tarsu-Test-1", account)}});
    for (int i = 0; i < 10; ++i) {
        Recipe r{testing::test_edition(), i % 2 == 0, random_text(10)};
        // These texts are not canonical ids. The recipe id is still computed, because it is a
        // plain digest of the fields; edition_ids_are_canonical is a separate check.
        r.edition.product_id = random_text(8);
        r.edition.release_sha256 = random_text(5);
        r.edition.video.asset_id = random_text(4);
        r.edition.publication_revision = static_cast<std::uint32_t>(rng());
        // The largest u32 shows that the number is written in full and without a sign.
        r.edition.bundle.revision = UINT32_MAX;
        const Edition& e = r.edition;
        JsonObject edition{{"product_id", e.product_id},
                           {"item_id", e.item_id},
                           {"publication_revision", e.publication_revision},
                           {"release_sha256", e.release_sha256},
                           {"video", JsonObject{{"asset_id", e.video.asset_id}, {"revision", e.video.revision}}},
                           {"bundle", JsonObject{{"asset_id", e.bundle.asset_id}, {"revision", e.bundle.revision}}},
                           {"video_sha256", e.video_sha256}};
        const std::string scope = random_text(6);
        cases.emplace_back(JsonObject{{"kind", "recipe"},
                                      {"scope", scope},
                                      {"edition", edition},
                                      {"learner_red", r.learner_red},
                                      {"bundle_fingerprint", r.bundle_fingerprint},
                                      {"id", *protected_review_recipe_id(r, scope)}});
        const std::string lesson_key = "lesson:" + random_text(6) + ":r:" + random_text(4);
        const std::string recipe_id = *protected_review_recipe_id(r, scope);
        // From here the ids are chained: the card id covers the recipe id, the key joins both, and
        // the attempt digest covers the key and the nonce. A difference early in the chain shows
        // in all later ids.
        const std::string card_id = protected_review_card_id(scope, recipe_id, lesson_key);
        const std::string key = protected_review_card_key(recipe_id, card_id);
        cases.emplace_back(JsonObject{{"kind", "card"}, {"scope", scope}, {"recipe_id", recipe_id},
                                      {"lesson_key", lesson_key}, {"id", card_id}, {"key", key}});
        const auto nonce = testing::nonce_of(static_cast<std::uint8_t>(rng()));
        // Built with an explicit size, so a zero byte in the nonce does not end the string.
        const std::string nonce_bytes(reinterpret_cast<const char*>(nonce.data()), nonce.size());
        cases.emplace_back(JsonObject{{"kind", "attempt"}, {"scope", scope}, {"recipe_id", recipe_id}, {"key", key},
                                      {"nonce", hex(nonce_bytes)},
                                      {"id", protected_review_attempt_digest(scope, recipe_id, key, nonce_bytes)}});
    }
    // Bundles as documents, one with quotation marks and control characters in its texts.
    for (std::uint64_t seed : {1, 2, 3, 4}) {
        Json doc = lesson_gen::generate_bundle_json({.seed = seed, .nodes = 30});
        if (seed == 4) {
            // References into doc, so the titles set in the loop below change the document itself.
            auto& events = *(*doc.if_object())["timeline"].if_object()->at("events").if_array();
            for (auto& e : events) {
                auto& o = *e.if_object();
                if (o["kind"] == Json("section")) o["title"] = "a \"b\"\t\x01\x1f\\ ơ";
            }
            (*(*doc.if_object())["manifest"].if_object())["lesson_key"] = "k\"\n";
            // Must follow both edits and come before the text is written, so that the parsed
            // document carries hashes of its edited content.
            lesson_gen::rehash_bundle(doc);
        }
        const std::string text = base::write_json(doc);
        auto bundle = lesson::parse_lesson_bundle(text);
        ASSERT_TRUE(bundle) << bundle.error().text();
        cases.emplace_back(JsonObject{{"kind", "bundle"}, {"document", text},
                                      {"id", protected_review_bundle_fingerprint(*bundle)}});
    }
    // The golden store: python recomputes its recipe ids and its bundle's fingerprint.
    cases.emplace_back(JsonObject{{"kind", "store"},
                                  {"text", testing::read_file(std::string(VELQA_TEST_DATA) + "/protected_review_golden.json")}});

    // Taken before the array is moved into the file below, which leaves cases without a usable
    // size.
    const std::size_t count = cases.size();
    testing::LibraryTempDir dir;
    const auto file = dir.path() / "cases.json";
    testing::write_file(file, base::write_json(Json(std::move(cases))));
    const std::string script = testing::read_file(std::string(VELQA_TEST_DATA) + "/protected_review_digests.py");
    // The output must name the same number of cases, so a script that ends early or prints
    // something else fails too.
    EXPECT_EQ(testing::run_python(script, {file.string()}), fmt::format("ok {}\n", count));
}

// --- the file ------------------------------------------------------------------------------

// The store of the golden file: a four-ply lesson shown on the timeline, added for Red,
// its first card graded "good" at a fixed time.
Graded golden_store() {
    // The clock, the nonce and the lesson are all fixed, so the store has the same bytes on each
    // run and can be compared with a file.
    BundleBuilder bb;
    bb.line(4);
    bb.show("root", "m1", 1000, 2000);
    bb.show("m1", "m2", 2500, 3000);
    return Graded(bb.b);
}

TEST(ProtectedReviewFile, GoldenBytesAndRoundTrip) {
    const std::string golden_path = std::string(VELQA_TEST_DATA) + "/protected_review_golden.json";
    Graded g = golden_store();
    // With the variable set, the golden file is rewritten first and the comparison below reads the
    // new bytes. Only a run without it compares against the stored format.
    if (std::getenv("VELQA_UPDATE_GOLDEN")) testing::write_file(golden_path, bytes_of(g.store));
    const std::string golden = testing::read_file(golden_path);
    EXPECT_EQ(bytes_of(g.store), golden);
    const auto read = deserialize_protected_review_store(golden, g.scope);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, g.store);

    // A larger generated store: a second lesson edition added for Black.
    Graded big(generated_bundle(9, 120));
    // Changing one id makes another edition, so the add below creates a second recipe from the
    // same bundle and does not run into the first.
    big.edition.item_id = "01HZY3K4ZQ7M8N9P0R1S2T3V5B";
    ASSERT_TRUE(protected_review_add_lesson(big.store, big.scope, big.ctx(), big.bundle, false));
    const std::string once = bytes_of(big.store);
    const auto again = deserialize_protected_review_store(once, big.scope);
    ASSERT_TRUE(again);
    EXPECT_EQ(bytes_of(*again), once);

    const ProtectedReviewStore empty = protected_review_empty_store(g.scope);
    // Even an empty store writes all its members, in this fixed order and without spaces.
    EXPECT_EQ(bytes_of(empty), "{\"version\":1,\"scope\":\"" + g.scope +
                                   "\",\"recipes\":{},\"srs\":{\"cards\":{},\"days\":[]},\"applied\":{}}");
    EXPECT_EQ(*deserialize_protected_review_store(bytes_of(empty), g.scope), empty);
}

TEST(ProtectedReviewFile, SizeBoundAndText) {
    Graded g = golden_store();
    const std::string bytes = bytes_of(g.store);
    // Trailing spaces are allowed in the file, so they can bring it to exactly the limit, which is
    // accepted. The single space added next is one byte too many.
    std::string padded = bytes + std::string(kProtectedReviewMaxFileBytes - bytes.size(), ' ');
    EXPECT_TRUE(deserialize_protected_review_store(padded, g.scope));
    padded += ' ';
    EXPECT_EQ(deserialize_protected_review_store(padded, g.scope).error(), E::Corrupt);
    // The first 13 characters are the opening brace, the version and its comma. Cutting them off
    // and writing the version twice leaves the rest intact, so the repeated member is the only
    // fault.
    const std::string repeated = "{\"version\":1,\"version\":1," + bytes.substr(13);
    for (const std::string& text : {std::string(""), std::string("[]"), bytes + "x", bytes.substr(0, bytes.size() - 1),
                                    repeated})
        EXPECT_EQ(deserialize_protected_review_store(text, g.scope).error(), E::Corrupt) << text.substr(0, 40);
}

// One edit per row of a store made by add and grade, each refused with its code.
TEST(ProtectedReviewFile, TamperTable) {
    Graded g;
    const std::string bytes = bytes_of(g.store);
    const Json original = *base::parse_json(bytes);
    const std::string graded_key = g.token.card;
    const std::string recipe_id = g.prepared.recipe_id;
    using Edit = std::function<void(JsonObject&)>;
    // The helpers return references into the tree passed in, so an edit changes that copy in
    // place. They rely on the store having one recipe and on graded_key having both a schedule and
    // an applied entry.
    auto obj = [](Json& v) -> JsonObject& { return *v.if_object(); };
    auto recipe = [&](JsonObject& t) -> JsonObject& { return obj(obj(t["recipes"]).begin()->second); };
    auto cards = [&](JsonObject& t) -> JsonObject& { return obj(obj(t["srs"])["cards"]); };
    auto schedule = [&](JsonObject& t) -> JsonObject& { return obj(cards(t)[graded_key].if_object()->at("schedule")); };
    auto applied = [&](JsonObject& t) -> JsonObject& { return obj(obj(t["applied"])[graded_key]); };
    struct Row {
        const char* name;
        Edit edit;
        std::optional<E> code;
    };
    // Some values would pass if they were narrowed before the check: 257 becomes 1 in eight bits,
    // and 2^32 becomes 0 in 32. Others contradict the rest of the store: the card was graded once,
    // so reps is 1, base_reps must be 0, and 2 lapses are too many. Another scope is the one row
    // that gives Mismatch; the other refusals are Corrupt. Days may be unordered and repeated.
    const Row rows[] = {
        {"no edit", [](JsonObject&) {}, std::nullopt},
        {"version 2", [](JsonObject& t) { t["version"] = 2; }, E::Corrupt},
        {"version above u8", [](JsonObject& t) { t["version"] = 257; }, E::Corrupt},
        {"another scope", [](JsonObject& t) { t["scope"] = std::string(64, '0'); }, E::Mismatch},
        {"unknown member at the top", [](JsonObject& t) { t["x"] = 1; }, E::Corrupt},
        {"unknown member of srs", [&](JsonObject& t) { obj(t["srs"])["x"] = 1; }, E::Corrupt},
        {"unknown member of a recipe", [&](JsonObject& t) { recipe(t)["x"] = 1; }, E::Corrupt},
        {"unknown member of an edition", [&](JsonObject& t) { obj(recipe(t)["edition"])["x"] = 1; }, E::Corrupt},
        {"unknown member of an asset ref",
         [&](JsonObject& t) { obj(obj(recipe(t)["edition"])["video"])["x"] = 1; }, E::Corrupt},
        {"unknown member of a card", [&](JsonObject& t) { obj(cards(t)[graded_key])["x"] = 1; }, E::Corrupt},
        {"unknown member of a schedule", [&](JsonObject& t) { schedule(t)["x"] = 1; }, E::Corrupt},
        {"unknown member of an applied entry", [&](JsonObject& t) { applied(t)["x"] = 1; }, E::Corrupt},
        {"missing member of a card", [&](JsonObject& t) { obj(cards(t)[graded_key]).erase("mistakes"); }, E::Corrupt},
        {"string for a number", [&](JsonObject& t) { schedule(t)["reps"] = "1"; }, E::Corrupt},
        {"reps above u32", [&](JsonObject& t) { schedule(t)["reps"] = std::uint64_t(1) << 32; }, E::Corrupt},
        {"recipe key", [&](JsonObject& t) {
             // A map key cannot be changed in place, so the entry is taken out, edited and put
             // back. The new key is still 64 characters long but is no longer the digest of its
             // recipe.
             auto& r = obj(t["recipes"]);
             auto node = r.extract(r.begin());
             node.key().back() = node.key().back() == '0' ? '1' : '0';
             r.insert(std::move(node));
         }, E::Corrupt},
        {"recipe edition not canonical", [&](JsonObject& t) { obj(recipe(t)["edition"])["publication_revision"] = 0; },
         E::Corrupt},
        {"recipe fingerprint upper case", [&](JsonObject& t) { recipe(t)["bundle_fingerprint"] = std::string(64, 'A'); },
         E::Corrupt},
        {"card id", [&](JsonObject& t) { obj(cards(t)[graded_key])["id"] = "x"; }, E::Corrupt},
        {"card of an unknown recipe", [&](JsonObject& t) {
             // The key is well formed and matches the card's id, so the only thing wrong is that
             // its recipe is not in the store.
             const std::string key = protected_review_card_key(std::string(64, '0'), std::string(64, '1'));
             cards(t)[key] = JsonObject{{"id", key}, {"schedule", nullptr}, {"retired", false}, {"mistakes", 0}};
         }, E::Corrupt},
        {"base_reps", [&](JsonObject& t) { applied(t)["base_reps"] = 1; }, E::Corrupt},
        {"applied to a card never graded", [&](JsonObject& t) {
             // A card without a schedule has had no grade, so an applied entry for it cannot be
             // true. One such card is enough.
             for (auto& [key, card] : cards(t))
                 if (card.if_object()->at("schedule").is_null()) {
                     obj(t["applied"])[key] = applied(t);
                     break;
                 }
         }, E::Corrupt},
        {"applied grade 4", [&](JsonObject& t) { applied(t)["grade"] = 4; }, E::Corrupt},
        {"applied operation short", [&](JsonObject& t) { applied(t)["operation"] = "ab"; }, E::Corrupt},
        {"stability 0.005", [&](JsonObject& t) { schedule(t)["stability"] = 0.005; }, E::Corrupt},
        {"difficulty 10.5", [&](JsonObject& t) { schedule(t)["difficulty"] = 10.5; }, E::Corrupt},
        {"due before last_review", [&](JsonObject& t) {
             // The due time may not lie before the last review, here by a single second.
             schedule(t)["due"] = *schedule(t)["last_review"].if_uint() - 1;
         }, E::Corrupt},
        {"reps 0", [&](JsonObject& t) { schedule(t)["reps"] = 0; }, E::Corrupt},
        {"lapses above reps", [&](JsonObject& t) { schedule(t)["lapses"] = 2; }, E::Corrupt},
        {"days unordered are taken", [&](JsonObject& t) { obj(t["srs"])["days"] = base::JsonArray{5, -3, 5}; },
         std::nullopt},
        {"integer stability is read", [&](JsonObject& t) { schedule(t)["stability"] = 3; }, std::nullopt},
    };
    for (const Row& row : rows) {
        // Each row edits its own copy, so faults do not add up.
        Json edited = original;
        row.edit(*edited.if_object());
        const auto read = deserialize_protected_review_store(base::write_json(edited), g.scope);
        if (!row.code) {
            EXPECT_TRUE(read) << row.name;
            continue;
        }
        ASSERT_FALSE(read) << row.name;
        EXPECT_EQ(read.error(), *row.code) << row.name;
    }
}

// --- operations ----------------------------------------------------------------------------

TEST(ProtectedReviewAdd, SameEditionSidesAndBundles) {
    Graded g;
    const std::size_t cards = g.prepared.cards.size();
    // Adding the same edition for the same side again finds the recipe already there: it returns
    // the same cards and activates none anew.
    auto again = protected_review_add_lesson(g.store, g.scope, g.ctx(), g.bundle, true);
    ASSERT_TRUE(again);
    EXPECT_EQ(g.store.recipes.size(), 1u);
    EXPECT_EQ(again->cards, cards);
    EXPECT_EQ(again->newly_active, 0u);
    EXPECT_EQ(again->prepared, g.prepared);

    const std::string before = bytes_of(g.store);
    lesson::LessonBundle changed = g.bundle;
    // The revision is part of the fingerprint, so this bundle no longer fits the recipe stored for
    // the edition.
    changed.revision += 1;
    EXPECT_EQ(protected_review_add_lesson(g.store, g.scope, g.ctx(), changed, true).error(), E::BundleMismatch);
    lesson::LessonBundle other_video = g.bundle;
    // Here the other side is asked for, so no stored recipe stands in the way. The refusal comes
    // from the video digest, which differs from the one in the edition.
    other_video.video_sha256 = std::string(64, '9');
    EXPECT_EQ(protected_review_add_lesson(g.store, g.scope, g.ctx(), other_video, false).error(), E::BundleMismatch);
    g.clock.ms = -1;
    EXPECT_EQ(protected_review_add_lesson(g.store, g.scope, g.ctx(), g.bundle, false).error(), E::ClockOutOfRange);
    // Put back to a good time, so that the next two refusals come from the context and not from
    // the clock.
    g.clock.ms = 1'700'000'000'000;
    ProtectedReviewContext wrong = g.ctx();
    wrong.scope = std::string(64, '0');
    EXPECT_EQ(protected_review_add_lesson(g.store, g.scope, wrong, g.bundle, false).error(), E::Mismatch);
    wrong = g.ctx();
    wrong.edition.publication_revision = 0;
    EXPECT_EQ(protected_review_add_lesson(g.store, g.scope, wrong, g.bundle, false).error(), E::InvalidRequest);
    // Covers all five refused adds above at once.
    EXPECT_EQ(bytes_of(g.store), before);

    // The side is part of the recipe id, so the same bundle and edition give a second recipe whose
    // cards stand beside those of the first.
    auto black = protected_review_add_lesson(g.store, g.scope, g.ctx(), g.bundle, false);
    ASSERT_TRUE(black);
    EXPECT_EQ(g.store.recipes.size(), 2u);
    EXPECT_NE(black->prepared.recipe_id, g.prepared.recipe_id);
    EXPECT_EQ(black->newly_active, black->cards);
    EXPECT_EQ(g.store.srs.cards.size(), cards + black->cards);
    for (const auto& [key, card] : black->prepared.cards) {
        // With an empty card id, the key function gives just the prefix that the cards of this
        // recipe share.
        EXPECT_TRUE(key.starts_with(protected_review_card_key(black->prepared.recipe_id, "")));
        EXPECT_FALSE(card.mover_red);
        EXPECT_EQ(card.id, key);
    }
    EXPECT_TRUE(deserialize_protected_review_store(bytes_of(g.store), g.scope));

    EXPECT_EQ(protected_review_cards_of_recipe(g.store, g.scope, std::string(64, 'e'), g.ctx(), g.bundle).error(),
              E::InvalidRequest);
    // The prepared recipe is not stored: it can be rebuilt from the store and the bundle, and
    // comes out equal to what the add returned.
    EXPECT_EQ(*protected_review_cards_of_recipe(g.store, g.scope, g.prepared.recipe_id, g.ctx(), g.bundle), g.prepared);
    ProtectedReviewContext other_edition = g.ctx();
    other_edition.edition.publication_revision += 1;
    EXPECT_EQ(protected_review_cards_of_recipe(g.store, g.scope, g.prepared.recipe_id, other_edition, g.bundle).error(),
              E::EditionMismatch);
}

TEST(ProtectedReviewAdd, NewEditionIsARecipeOfItsOwn) {
    BundleBuilder bb;
    bb.line(6);
    Graded g(bb.b);
    // Of six plies Red plays the first, third and fifth, which makes three cards.
    EXPECT_EQ(g.prepared.cards.size(), 3u);
    BundleBuilder shorter = bb;
    // Taking m5 off the main line leaves Red with m1 and m3, hence the two cards expected below.
    shorter.b.nodes[shorter.b.node_index["m5"]].mainline = false;
    // A new edition of the lesson with a shorter line: a recipe of its own.
    g.edition.publication_revision += 1;
    auto added = protected_review_add_lesson(g.store, g.scope, g.ctx(), shorter.b, true);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->cards, 2u);
    // The first recipe's cards are untouched by the second's.
    for (const auto& [key, _] : g.prepared.cards) EXPECT_FALSE(g.store.srs.cards.at(key).retired) << key;
}

// Every reading of the clock during an add or a grade may fail; none leaves a trace.
TEST(ProtectedReviewClock, FailingAtEveryReadingChangesNothing) {
    Graded g;
    // A trial run on a copy counts the readings of an add that succeeds, so the loop below can
    // fail at each of them, while g.store stays without the Black recipe.
    const int add_readings = [&] {
        ProtectedReviewStore copy = g.store;
        g.clock.readings = 0;
        EXPECT_TRUE(protected_review_add_lesson(copy, g.scope, g.ctx(), g.bundle, false));
        return g.clock.readings;
    }();
    EXPECT_GE(add_readings, static_cast<int>(g.prepared.cards.size()) + 3);
    const std::string before = bytes_of(g.store);
    for (int n = 1; n <= add_readings; ++n) {
        // The failure is set by the number of the reading, so the count must start from zero for
        // each attempt.
        g.clock.readings = 0;
        g.clock.fail_at = n;
        // Two codes take turns to show that the clock's own error is passed on and not replaced by
        // a general one.
        g.clock.failure = n % 2 ? E::SessionInvalid : E::ClockUnavailable;
        const auto r = protected_review_add_lesson(g.store, g.scope, g.ctx(), g.bundle, false);
        ASSERT_FALSE(r) << n;
        EXPECT_EQ(r.error(), g.clock.failure) << n;
        EXPECT_EQ(bytes_of(g.store), before) << n;
    }
    // Zero matches no reading, so the clock works again for the queue and the token below.
    g.clock.fail_at = 0;

    const auto queue = *protected_review_due_queue(g.prepared, g.store, g.scope, g.ctx());
    const std::string key = queue.back();
    // Taken before the count is reset, so its own readings are not among those of the grade.
    const ReviewToken token = *protected_review_attempt_id(g.prepared, g.store, g.scope, g.ctx(), key, testing::nonce_of(9));
    const int grade_readings = [&] {
        // Grading a copy leaves the token pending in g.store, where the loop uses it again for
        // each failure.
        ProtectedReviewStore copy = g.store;
        g.clock.readings = 0;
        EXPECT_TRUE(protected_review_apply_grade(g.prepared, copy, g.scope, g.ctx(), token, 2, 20'001));
        return g.clock.readings;
    }();
    EXPECT_EQ(grade_readings, 2);
    g.clock.failure = E::SessionInvalid;
    for (int n = 1; n <= grade_readings; ++n) {
        g.clock.readings = 0;
        g.clock.fail_at = n;
        const auto r = protected_review_apply_grade(g.prepared, g.store, g.scope, g.ctx(), token, 2, 20'001);
        ASSERT_FALSE(r) << n;
        EXPECT_EQ(r.error(), E::SessionInvalid) << n;
        EXPECT_EQ(bytes_of(g.store), before) << n;
    }
}

TEST(ProtectedReviewGrade, TokensApplyOnce) {
    Graded g;
    const std::string key = g.token.card;
    EXPECT_EQ(g.token.base_reps, 0u);
    // The applied entry keeps the operation, the grade and the reps the card had before it. This
    // is what lets a repeated token be told from a new one.
    EXPECT_EQ(g.store.applied.at(key), (Applied{g.token.operation, 3, 0}));
    const std::string once = bytes_of(g.store);
    // The same token again: the same schedule, the store as it was.
    EXPECT_EQ(*protected_review_apply_grade(g.prepared, g.store, g.scope, g.ctx(), g.token, 3, 20'000), g.schedule);
    // A repeat on a later day still returns the first schedule, and the bytes compared below show
    // that day 20'009 was not recorded.
    EXPECT_EQ(*protected_review_apply_grade(g.prepared, g.store, g.scope, g.ctx(), g.token, 3, 20'009), g.schedule);
    EXPECT_EQ(bytes_of(g.store), once);
    // The operation matches but the grade does not, so this is no repeat and the first grade
    // stands.
    EXPECT_EQ(protected_review_apply_grade(g.prepared, g.store, g.scope, g.ctx(), g.token, 1, 20'000).error(), E::Stale);
    EXPECT_EQ(*protected_review_check_token(g.store, g.scope, g.token, 3),
              (TokenCheck{TokenCheck::Kind::AlreadyApplied, g.schedule}));
    EXPECT_EQ(protected_review_check_token(g.store, g.scope, g.token, 2).error(), E::Stale);

    // Two attempts begun before either was graded: the later grade wins, the older is stale.
    const auto older = *protected_review_attempt_id(g.prepared, g.store, g.scope, g.ctx(), key, testing::nonce_of(2));
    const auto newer = *protected_review_attempt_id(g.prepared, g.store, g.scope, g.ctx(), key, testing::nonce_of(3));
    EXPECT_EQ(older.base_reps, 1u);
    EXPECT_NE(older.operation, newer.operation);
    EXPECT_EQ(*protected_review_check_token(g.store, g.scope, older, 1), (TokenCheck{TokenCheck::Kind::Pending, {}}));
    const auto second = protected_review_apply_grade(g.prepared, g.store, g.scope, g.ctx(), newer, 1, 20'002);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->reps, 2u);
    // Grade 1 counts as a lapse in the schedule and also as a mistake on the card.
    EXPECT_EQ(second->lapses, 1u);
    EXPECT_EQ(g.store.srs.cards.at(key).mistakes, 1u);
    EXPECT_EQ(g.store.srs.days, (std::vector<std::int64_t>{20'000, 20'002}));
    EXPECT_EQ(protected_review_apply_grade(g.prepared, g.store, g.scope, g.ctx(), older, 1, 20'002).error(), E::Stale);
    EXPECT_EQ(protected_review_check_token(g.store, g.scope, older, 1).error(), E::Stale);
    // A card keeps one applied entry, and the newer grade has replaced it. The first token was
    // recognized as applied before; now its base 0 stands against reps 2.
    EXPECT_EQ(protected_review_check_token(g.store, g.scope, g.token, 3).error(), E::Stale);  // moved on
    EXPECT_TRUE(deserialize_protected_review_store(bytes_of(g.store), g.scope));
}

TEST(ProtectedReviewGrade, RefusedRequests) {
    Graded g;
    const std::string before = bytes_of(g.store);
    const auto queue = *protected_review_due_queue(g.prepared, g.store, g.scope, g.ctx());
    // The last key in the queue, so a card with no grade yet: new cards come after those that are
    // due.
    const std::string fresh_key = queue.back();
    const auto token = *protected_review_attempt_id(g.prepared, g.store, g.scope, g.ctx(), fresh_key, testing::nonce_of(4));
    struct Row {
        const char* name;
        std::function<void(ReviewToken&)> edit;
        ReviewGrade grade;
        std::int64_t day;
        E code;
    };
    // The rows change either the token or the grade and day, never both, so each code has one
    // cause. The flipped last digit gives a card key of the right form that the recipe does not
    // hold.
    const Row rows[] = {
        {"another scope", [](ReviewToken& t) { t.scope = std::string(64, '0'); }, 3, 1, E::Mismatch},
        {"another recipe", [](ReviewToken& t) { t.recipe = std::string(64, '0'); }, 3, 1, E::Mismatch},
        {"card outside the recipe", [](ReviewToken& t) { t.card.back() = t.card.back() == '0' ? '1' : '0'; }, 3, 1,
         E::Mismatch},
        {"operation upper case", [](ReviewToken& t) { t.operation = std::string(64, 'A'); }, 3, 1, E::Mismatch},
        {"no grade", [](ReviewToken&) {}, std::nullopt, 1, E::InvalidRequest},
        {"grade 4", [](ReviewToken&) {}, 4, 1, E::InvalidRequest},
        {"smallest day", [](ReviewToken&) {}, 3, INT64_MIN, E::InvalidRequest},
        {"base behind", [](ReviewToken& t) { t.base_reps = 1; }, 3, 1, E::Stale},
    };
    for (const Row& r : rows) {
        ReviewToken t = token;
        r.edit(t);
        const auto got = protected_review_apply_grade(g.prepared, g.store, g.scope, g.ctx(), t, r.grade, r.day);
        ASSERT_FALSE(got) << r.name;
        EXPECT_EQ(got.error(), r.code) << r.name;
    }
    // A missing grade is a Mismatch here, while apply_grade answers the same with InvalidRequest.
    EXPECT_EQ(protected_review_check_token(g.store, g.scope, token, std::nullopt).error(), E::Mismatch);
    EXPECT_EQ(*protected_review_check_token(g.store, g.scope, token, 2), (TokenCheck{TokenCheck::Kind::Pending, {}}));

    // Attempts: a zero nonce, a retired card, a key outside the recipe.
    EXPECT_EQ(protected_review_attempt_id(g.prepared, g.store, g.scope, g.ctx(), fresh_key, {}).error(), E::UnknownCard);
    EXPECT_EQ(protected_review_attempt_id(g.prepared, g.store, g.scope, g.ctx(), "lesson:x", testing::nonce_of(1)).error(),
              E::UnknownCard);
    EXPECT_EQ(protected_review_card_drill(g.prepared, g.store, g.scope, g.ctx(), "lesson:x").error(), E::UnknownCard);
    EXPECT_EQ(protected_review_card_drill(g.prepared, g.store, g.scope, g.ctx(), fresh_key)->id, fresh_key);
    ProtectedReviewStore retired = g.store;
    retired.srs.cards.at(fresh_key).retired = true;
    EXPECT_EQ(protected_review_attempt_id(g.prepared, retired, g.scope, g.ctx(), fresh_key, testing::nonce_of(1)).error(),
              E::UnknownCard);
    // The token was taken while the card was still active; retiring the card afterwards blocks the
    // grade too.
    EXPECT_EQ(protected_review_apply_grade(g.prepared, retired, g.scope, g.ctx(), token, 3, 1).error(), E::UnknownCard);

    // A card whose mistakes cannot grow, a schedule whose due would overflow: Corrupt, nothing changed.
    ProtectedReviewStore full = g.store;
    // Grade 1 adds a mistake, and at the largest u32 the count would wrap to 0. The next check
    // shows that nothing else in the cards or days was touched either.
    full.srs.cards.at(fresh_key).mistakes = UINT32_MAX;
    EXPECT_EQ(protected_review_apply_grade(g.prepared, full, g.scope, g.ctx(), token, 1, 1).error(), E::Corrupt);
    EXPECT_EQ(full.srs, [&] { auto s = g.store.srs; s.cards.at(fresh_key).mistakes = UINT32_MAX; return s; }());
    // The fields are stability, difficulty, last review, due, reps and lapses. An interval from a
    // stability of 1e300 cannot be added to a time held in 64 bits.
    Card card{fresh_key, Schedule{1e300, 5, 0, 10, 1, 0}, false, 0};
    EXPECT_EQ(protected_review_grade_precheck(card, 3, 1'700'000'000).error(), E::Corrupt);
    EXPECT_EQ(protected_review_grade_precheck(card, 3, -1).error(), E::Corrupt);
    // An ordinary stability makes the same card pass, so the next refusal is due to the counters
    // alone.
    card.schedule->stability = 2;
    EXPECT_TRUE(protected_review_grade_precheck(card, 3, 1'700'000'000));
    card.schedule->lapses = UINT32_MAX;
    card.schedule->reps = UINT32_MAX;
    EXPECT_EQ(protected_review_grade_precheck(card, 3, 1'700'000'000).error(), E::Corrupt);
    EXPECT_EQ(bytes_of(g.store), before);

    // The session check: a recipe changed under the prepared one, another edition, a clock gone.
    ProtectedReviewStore changed = g.store;
    // The prepared recipe is compared with the stored one when it is used, so it cannot go on
    // serving cards after the store has changed.
    changed.recipes.begin()->second.bundle_fingerprint = std::string(64, '0');
    EXPECT_EQ(protected_review_due_queue(g.prepared, changed, g.scope, g.ctx()).error(), E::Mismatch);
    ProtectedReviewContext other = g.ctx();
    other.edition.video.revision += 1;
    EXPECT_EQ(protected_review_due_queue(g.prepared, g.store, g.scope, other).error(), E::EditionMismatch);
    other = g.ctx();
    // A context without a clock gets an error code; it is not called.
    other.clock = nullptr;
    EXPECT_EQ(protected_review_due_queue(g.prepared, g.store, g.scope, other).error(), E::ClockUnavailable);
}

TEST(ProtectedReviewQueue, DueBeforeNewShallowFirst) {
    BundleBuilder bb;
    bb.line(10);  // Red's cards at paths 0, 2, 4, 6, 8
    Graded g(bb.b);
    // by path length
    std::vector<std::pair<std::size_t, std::string>> by_depth;
    for (const auto& [key, drill] : g.prepared.cards) by_depth.emplace_back(drill.path.size(), key);
    // Pairs sort by path length first, so index 0 is the shallowest card and index 4 the deepest.
    std::sort(by_depth.begin(), by_depth.end());
    ASSERT_EQ(by_depth.size(), 5u);
    const std::int64_t now = 1'700'000'000;
    auto& cards = g.store.srs.cards;
    for (auto& [_, c] : cards) c.schedule.reset();
    // The schedules were just removed, and an applied entry without a graded card would contradict
    // the store.
    g.store.applied.clear();
    cards.at(by_depth[1].second).schedule = Schedule{1, 5, 0, now - 10, 1, 0};    // path 2, due later
    cards.at(by_depth[3].second).schedule = Schedule{1, 5, 0, now - 500, 1, 0};   // path 6, due earlier
    cards.at(by_depth[4].second).schedule = Schedule{1, 5, 0, now + 1000, 1, 0};  // not due
    cards.at(by_depth[0].second).retired = true;
    // Index 0 is retired and index 4 not yet due, so both are left out. Of the two due cards the
    // shallower comes first, though the deeper has been due for 500 seconds against 10. The new
    // card at path 4 follows them although it is shallower than path 6.
    EXPECT_EQ(*protected_review_due_queue(g.prepared, g.store, g.scope, g.ctx()),
              (std::vector<std::string>{by_depth[1].second, by_depth[3].second, by_depth[2].second}));
}

// Seeded mutations of a real state.json: a store or one code, never a crash; whatever is
// accepted writes back to the same store.
TEST(ProtectedReviewFile, MutatedFilesGiveAStoreOrACode) {
    Graded g;
    const std::string seed = bytes_of(g.store);
    std::mt19937_64 rng(11);
    const char alphabet[] = "{}[]\",:0123456789abcdef-.eE \\ntrufalsn";
    std::size_t accepted = 0, refused = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text = seed;
        const int edits = 1 + static_cast<int>(rng() % 3);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = rng() % text.size();
            switch (rng() % 4) {
                // One less than the array size leaves out the terminating zero byte.
                case 0: text[at] = alphabet[rng() % (sizeof alphabet - 1)]; break;
                case 1: text.erase(at, 1 + rng() % 4); break;
                case 2: text.insert(at, 1, alphabet[rng() % (sizeof alphabet - 1)]); break;
                default: text.insert(at, text.substr(rng() % text.size(), rng() % 16)); break;
            }
            // Keeps the text from becoming empty, since the next edit takes a remainder by its
            // size.
            if (text.empty()) text = "x";
        }
        const auto read = deserialize_protected_review_store(text, g.scope);
        if (!read) {
            ++refused;
            EXPECT_LE(static_cast<int>(read.error()), 9);
            continue;
        }
        ++accepted;
        // The stores are compared and not the texts, because an accepted text may write the same
        // store differently, for instance with extra spaces.
        const auto again = deserialize_protected_review_store(bytes_of(*read), g.scope);
        ASSERT_TRUE(again) << text;
        EXPECT_EQ(*again, *read);
    }
    EXPECT_GT(accepted, 0u);
    EXPECT_GT(refused, 0u);
    std::cout << "[protected-review] mutations accepted " << accepted << " refused " << refused << "\n";
}

}  // namespace
}  // namespace velqa::app
