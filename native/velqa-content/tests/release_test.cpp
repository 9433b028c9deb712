/*
 * Checks the documents that describe published media, from the outside in: the release with its
 * assets and pairs, the media release that carries indexes as base64, the binary object index, and
 * the objects it lists. A generator builds a valid sample; tests then break a copy and expect a
 * particular error. Digests form a chain, since a descriptor pins an index and the index pins its
 * objects. A test that means to reach a check behind a digest must therefore recompute that digest
 * after its edit, and the seeded loop over index bytes does the same.
 */
#include "velqa-content/media_metadata.hpp"
#include "velqa-content/object_index_format.hpp"
#include "velqa-content/release.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "release_gen.hpp"
#include "release_json.hpp"

namespace velqa::content {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Three video files and, if asked, a bundle. The two segments last 2.5 s and 1.25 s, so the video
// runs for 3750 ms. Without a bundle the release has one asset, so assets[0] is the video, which
// the object index tests rely on.
lesson_gen::MediaReleaseOut sample(bool with_bundle = true) {
    lesson_gen::MediaReleaseOptions o;
    o.seed = 3;
    o.video = {{"index.m3u8", bytes("#EXTM3U\n#EXTINF:2.5,\nseg0.ts\n#EXTINF:1.25,\nseg1.ts\n")},
               {"seg0.ts", bytes(std::string(3000, 'a'))},
               {"seg1.ts", bytes(std::string(1700, 'b'))}};
    if (with_bundle) o.bundle = lesson_gen::SourceFile{"bundle.json", bytes("{\"kind\":\"tarsu-lesson-bundle\"}")};
    return lesson_gen::generate_media_release(o);
}

// The high half is fixed and not zero, so no n gives the zero id, and ids rise with n. The tests
// below need this, because assets must be listed in ascending order.
std::string id_text(std::uint64_t n) { return format_ulid(ulid_from_halves(0x0100000000000000ull, n)); }
std::string digest_text(char c) { return std::string(64, c); }

// An asset of class 3, which needs neither a duration nor a pair. Its index size follows the
// format: a 28-byte header plus 52 bytes for each object, so one object gives 80. The index name
// is in lower case, unlike the item and asset ids.
ReleaseAsset other_asset(std::string item, std::string asset) {
    ReleaseAsset a;
    a.item_id = std::move(item);
    a.asset_id = std::move(asset);
    a.asset_class = 3;
    a.payload_sha256 = digest_text('a');
    a.source_sha256 = digest_text('b');
    a.asset_rev = 1;
    a.object_index = {format_ulid(ulid_from_halves(9, 9), true), digest_text('c'), 80, 1, 1};
    return a;
}

TEST(Release, GeneratedMediaReleaseIsValidWithAndWithoutBundle) {
    for (const bool bundle : {true, false}) {
        const auto out = sample(bundle);
        EXPECT_TRUE(validate_release(out.release)) << bundle;
        EXPECT_TRUE(verify_media_release(out.media)) << bundle;
        EXPECT_EQ(out.release.assets.size(), bundle ? 2u : 1u);
        // The asset in front may be the bundle, which has no duration; value_or lets it pass,
        // while a video must report 2500 + 1250 = 3750.
        EXPECT_EQ(out.release.assets[0].duration_ms.value_or(3750), 3750u);
    }
}

TEST(Release, RulesRefuseEachBrokenField) {
    using Edit = std::function<void(ReleaseDocument&)>;
    struct Case {
        const char* name;
        Edit edit;
        bool valid;
    };
    // Finds the asset by class, since its place in the list depends on the ids. The fallback only
    // keeps the reference valid and needs a list that is not empty.
    const auto video = [](ReleaseDocument& r) -> ReleaseAsset& {
        for (auto& a : r.assets)
            if (a.asset_class == 1) return a;
        return r.assets.front();
    };
    const auto bundle = [](ReleaseDocument& r) -> ReleaseAsset& {
        for (auto& a : r.assets)
            if (a.asset_class == 2) return a;
        return r.assets.front();
    };
    // Some edits touch a second field so that one fault remains: with no objects the size becomes
    // 28, the header alone. The creation time must stay below 2^53, the range in which a double
    // holds each integer exactly. Cipher bytes must lie between one byte and 32 MiB for each
    // object.
    const Case cases[] = {
        {"as generated", [](ReleaseDocument&) {}, true},
        {"version 2", [](ReleaseDocument& r) { r.version = 2; }, false},
        {"policy 0", [](ReleaseDocument& r) { r.policy_version = 0; }, false},
        {"revision 0", [](ReleaseDocument& r) { r.revision = 0; }, false},
        {"created 0", [](ReleaseDocument& r) { r.created_ms = 0; }, false},
        {"created 2^53-1", [](ReleaseDocument& r) { r.created_ms = (1ull << 53) - 1; }, true},
        {"created 2^53", [](ReleaseDocument& r) { r.created_ms = 1ull << 53; }, false},
        {"service hash upper case", [](ReleaseDocument& r) { r.service_hash = digest_text('A'); }, false},
        {"service hash zero", [](ReleaseDocument& r) { r.service_hash = digest_text('0'); }, false},
        {"product id lower case", [](ReleaseDocument& r) { r.product_id = format_ulid(*parse_canonical_ulid(r.product_id), true); }, false},
        {"video without duration", [&](ReleaseDocument& r) { video(r).duration_ms.reset(); }, false},
        {"video duration 0", [&](ReleaseDocument& r) { video(r).duration_ms = 0; }, false},
        {"bundle with duration", [&](ReleaseDocument& r) { bundle(r).duration_ms = 5; }, false},
        {"class 4", [&](ReleaseDocument& r) { bundle(r).asset_class = 4; }, false},
        {"asset rev 0", [&](ReleaseDocument& r) { video(r).asset_rev = 0; }, false},
        {"index name upper case", [&](ReleaseDocument& r) { auto& n = video(r).object_index.name; n = format_ulid(*parse_ulid(n)); }, false},
        {"index bytes off by one", [&](ReleaseDocument& r) { video(r).object_index.bytes += 1; }, false},
        {"index objects 0", [&](ReleaseDocument& r) { auto& x = video(r).object_index; x.objects = 0; x.bytes = 28; }, false},
        {"cipher below objects", [&](ReleaseDocument& r) { auto& x = video(r).object_index; x.cipher_bytes = x.objects - 1; }, false},
        {"cipher above 32 MiB each", [&](ReleaseDocument& r) { auto& x = video(r).object_index; x.cipher_bytes = x.objects * 33554432ull + 1; }, false},
        {"assets out of order", [](ReleaseDocument& r) { std::swap(r.assets[0], r.assets[1]); }, false},
        {"bundle not named by a pair", [](ReleaseDocument& r) { r.pairs[0].bundle_id.reset(); }, false},
        {"video not named by a pair", [](ReleaseDocument& r) { r.pairs.clear(); }, false},
        {"pair names the bundle as video", [](ReleaseDocument& r) { std::swap(r.pairs[0].video_id, *r.pairs[0].bundle_id); }, false},
        {"pair of another item", [](ReleaseDocument& r) { r.pairs[0].item_id = id_text(1); }, false},
        {"two pairs for one item",
         [](ReleaseDocument& r) {
             // The bundle moves from the first pair to the copy, so it is still named once. What
             // is left to refuse is the item, and with it the video, appearing in two pairs.
             auto extra = r.pairs[0];
             r.pairs[0].bundle_id.reset();
             extra.video_id = r.pairs[0].video_id;
             r.pairs.push_back(extra);
         },
         false},
        {"no assets", [](ReleaseDocument& r) { r.assets.clear(), r.pairs.clear(); }, false},
        {"only other assets and no pairs",
         [](ReleaseDocument& r) {
             r.assets = {other_asset(id_text(1), id_text(2)), other_asset(id_text(1), id_text(3))};
             r.pairs.clear();
         },
         true},
        {"same asset id under two items",
         [](ReleaseDocument& r) {
             r.assets = {other_asset(id_text(1), id_text(2)), other_asset(id_text(3), id_text(2))};
             r.pairs.clear();
         },
         false},
        {"1025 assets",
         [](ReleaseDocument& r) {
             r.assets.clear(), r.pairs.clear();
             // Ids rise with i and stay unique, so the count is the only thing wrong; the next
             // case, with 1024, is the longest list allowed.
             for (std::uint64_t i = 0; i < 1025; ++i) r.assets.push_back(other_asset(id_text(1), id_text(10 + i)));
         },
         false},
        {"1024 assets",
         [](ReleaseDocument& r) {
             r.assets.clear(), r.pairs.clear();
             for (std::uint64_t i = 0; i < 1024; ++i) r.assets.push_back(other_asset(id_text(1), id_text(10 + i)));
         },
         true},
    };
    for (const Case& c : cases) {
        ReleaseDocument r = sample().release;
        c.edit(r);
        const auto got = validate_release(r);
        EXPECT_EQ(got.has_value(), c.valid) << c.name;
        // Whatever rule is broken, this check answers with the same error; it does not tell the
        // caller which field was at fault.
        if (!got) {
            EXPECT_EQ(got.error(), SceneReleaseError::Malformed) << c.name;
        }
    }
}

TEST(Release, LowercaseIdsOnlyInTheirExactForm) {
    const Ulid id = ulid_from_halves(0x0123456789ABCDEFull, 42);
    EXPECT_EQ(parse_lowercase_ulid(format_ulid(id, true)), id);
    EXPECT_FALSE(parse_lowercase_ulid(format_ulid(id)));
    EXPECT_FALSE(parse_lowercase_ulid(format_ulid(Ulid{}, true)));
    std::string with_l = format_ulid(id, true);
    with_l[25] = 'l';  // reads as 1 leniently, but is not what format_ulid writes
    EXPECT_TRUE(parse_ulid(with_l));
    EXPECT_FALSE(parse_lowercase_ulid(with_l));
}

TEST(MediaRelease, RefusesPiecesThatDoNotFit) {
    using Edit = std::function<void(MediaRelease&)>;
    struct Case {
        const char* name;
        Edit edit;
        std::optional<SceneReleaseError> error;
    };
    // The sample holds two assets, so the bundle sits at 1 minus this. Indexes run parallel to
    // assets, and the same position serves both lists.
    const auto video_at = [](const MediaRelease& m) {
        return m.assets[0].asset_class == 1 ? std::size_t{0} : std::size_t{1};
    };
    const auto index_of = [&](MediaRelease& m) -> std::string& { return m.indexes[video_at(m)].index_b64; };
    // Edits the raw bytes and writes them back as canonical base64, so a case fails for its
    // content and not for its text form.
    const auto reencode = [&](MediaRelease& m, const std::function<void(std::vector<std::uint8_t>&)>& f) {
        auto b = *base64_decode_std(index_of(m));
        f(b);
        index_of(m) = base64_encode_std(std::span<const std::uint8_t>(b));
    };
    const Case cases[] = {
        {"as generated", [](MediaRelease&) {}, std::nullopt},
        {"video id of the bundle", [&](MediaRelease& m) { m.video_id = m.assets[1 - video_at(m)].asset_id; }, SceneReleaseError::Malformed},
        {"asset of another item", [](MediaRelease& m) { m.item_id = id_text(77); }, SceneReleaseError::Malformed},
        {"one index too few", [](MediaRelease& m) { m.indexes.pop_back(); }, SceneReleaseError::Malformed},
        {"indexes swapped", [](MediaRelease& m) { std::swap(m.indexes[0], m.indexes[1]); }, SceneReleaseError::Malformed},
        {"only the bundle",
         [&](MediaRelease& m) {
             // Worked out once, before assets shrinks: with the bundle alone video_at answers 1,
             // and a fresh look would then pick the first index whatever it belongs to.
             const std::size_t b = 1 - video_at(m);
             m.assets = {m.assets[b]}, m.indexes = {m.indexes[b]};
         },
         SceneReleaseError::Malformed},
        {"padding removed", [&](MediaRelease& m) { while (index_of(m).ends_with('=')) index_of(m).pop_back(); }, SceneReleaseError::Malformed},
        {"unused low bits set",
         [&](MediaRelease& m) {
             std::string& t = index_of(m);
             const std::size_t at = t.find('=') - 1;  // the last data character before the padding
             // An index with three entries is 28 + 3 * 52 = 184 bytes, one more than a multiple of
             // 3, so its last data character has four unused bits. B is 000001 and sets one of
             // them. base64_decode_std does not check those bits itself; the media release accepts
             // only the canonical text.
             t[at] = t[at] == 'A' ? 'B' : (t[at] == 'B' ? 'C' : 'B');
         },
         SceneReleaseError::Malformed},
        {"index of another revision",
         [&](MediaRelease& m) {
             // Byte 23 is inside the 28-byte header, so the entries and the length stay right. The
             // digest below is computed from the re-encoded text and so has to come second.
             reencode(m, [](auto& b) { b[23] ^= 1; });
             // the descriptor follows the new bytes, so only the header is wrong
             m.assets[video_at(m)].object_index.sha256 = format_sha256_hex(sha256_digest(*base64_decode_std(index_of(m))));
         },
         SceneReleaseError::WrongBinding},
        {"index changed under its digest", [&](MediaRelease& m) { reencode(m, [](auto& b) { b.back() ^= 1; }); },
         SceneReleaseError::Integrity},
    };
    for (const Case& c : cases) {
        MediaRelease m = sample().media;
        c.edit(m);
        const auto got = verify_media_release(m);
        // Success is folded into nullopt, so one comparison covers both outcomes and error() is
        // not called on a good result.
        EXPECT_EQ(got ? std::nullopt : std::optional(got.error()), c.error) << c.name;
    }
}

TEST(ObjectIndex, VerifiesAndReportsEachKindOfFault) {
    const auto out = sample(false);
    const ReleaseAsset asset = out.release.assets[0];
    const auto good = *media_index_bytes(out.media.indexes, *parse_canonical_ulid(asset.asset_id));
    const auto list = verify_object_index(asset, good);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3u);
    EXPECT_TRUE(std::is_sorted(list->begin(), list->end(), [](auto& a, auto& b) { return a.id < b.id; }));

    // Rebuilt from entries and pinned by a descriptor that follows the bytes.
    const auto with_entries = [&](std::vector<IndexedObject> entries, std::uint32_t rev, ReleaseAsset& a) {
        auto b = lesson_gen::encode_object_index(*parse_canonical_ulid(asset.asset_id), rev, entries);
        a.object_index.sha256 = format_sha256_hex(sha256_digest(b));
        a.object_index.bytes = static_cast<std::uint32_t>(b.size());
        a.object_index.objects = static_cast<std::uint32_t>(entries.size());
        std::uint64_t total = 0;
        for (auto& e : entries) total += e.size;
        a.object_index.cipher_bytes = total;
        return b;
    };
    struct Case {
        const char* name;
        std::function<std::vector<std::uint8_t>(ReleaseAsset&)> make;
        std::optional<SceneReleaseError> error;
    };
    const std::vector<IndexedObject> e = *list;
    // Integrity stands for bytes that do not match the descriptor's digest or length, WrongBinding
    // for a header or total that disagrees with the asset, and Malformed for a bad entry in the
    // list.
    const Case cases[] = {
        {"as generated", [&](ReleaseAsset&) { return good; }, std::nullopt},
        {"one byte short", [&](ReleaseAsset&) { return std::vector(good.begin(), good.end() - 1); }, SceneReleaseError::Integrity},
        {"one byte changed", [&](ReleaseAsset&) { auto b = good; b[40] ^= 1; return b; }, SceneReleaseError::Integrity},
        {"single object of 80 bytes", [&](ReleaseAsset& a) { return with_entries({e[0]}, asset.asset_rev, a); }, std::nullopt},
        {"other revision in the header", [&](ReleaseAsset& a) { return with_entries(e, asset.asset_rev + 1, a); }, SceneReleaseError::WrongBinding},
        {"bad magic",
         [&](ReleaseAsset& a) {
             auto b = with_entries(e, asset.asset_rev, a);
             b[3] = '2';
             a.object_index.sha256 = format_sha256_hex(sha256_digest(b));
             return b;
         },
         SceneReleaseError::WrongBinding},
        {"sizes do not add up",
         [&](ReleaseAsset& a) {
             auto b = with_entries(e, asset.asset_rev, a);
             a.object_index.cipher_bytes += 1;
             return b;
         },
         SceneReleaseError::WrongBinding},
        {"object listed twice", [&](ReleaseAsset& a) { return with_entries({e[0], e[0], e[1]}, asset.asset_rev, a); }, SceneReleaseError::Malformed},
        {"out of order", [&](ReleaseAsset& a) { return with_entries({e[1], e[0], e[2]}, asset.asset_rev, a); }, SceneReleaseError::Malformed},
        {"zero digest",
         [&](ReleaseAsset& a) {
             auto x = e;
             x[1].sha256 = {};
             return with_entries(x, asset.asset_rev, a);
         },
         SceneReleaseError::Malformed},
        {"the index's own id",
         [&](ReleaseAsset& a) {
             auto x = e;
             x[2].id = *parse_lowercase_ulid(a.object_index.name);
             // Sorted again because the new id may belong elsewhere; otherwise the order could be
             // what gets the list refused.
             std::sort(x.begin(), x.end(), [](auto& p, auto& q) { return p.id < q.id; });
             return with_entries(x, asset.asset_rev, a);
         },
         SceneReleaseError::Malformed},
        {"object over 32 MiB",
         [&](ReleaseAsset& a) {
             auto x = e;
             // One byte over 32 MiB for this object. The total still stays under three times 32
             // MiB, so the descriptor's own limit is kept and the entry is at fault.
             x[0].size = 33554433;
             return with_entries(x, asset.asset_rev, a);
         },
         SceneReleaseError::Malformed},
    };
    for (const Case& c : cases) {
        ReleaseAsset a = asset;
        // make changes the asset as well as returning the bytes, so it has to run before the check
        // reads either.
        const auto b = c.make(a);
        const auto got = verify_object_index(a, b);
        EXPECT_EQ(got ? std::nullopt : std::optional(got.error()), c.error) << c.name;
    }
}

TEST(ObjectIndex, DownloadedObjectsAreCheckedAgainstTheList) {
    const auto out = sample(false);
    const auto list = *verify_object_index(out.release.assets[0], out.files.at("indexes/" + out.release.assets[0].object_index.name));
    for (const IndexedObject& o : list) {
        const auto& data = out.files.at("objects/" + format_ulid(o.id));
        EXPECT_TRUE(verify_indexed_object(list, o.id, data));
        auto changed = data;
        // This edit keeps the length, so the digest must catch it; the check after it shortens the
        // data instead.
        changed[changed.size() / 2] ^= 0x20;
        EXPECT_EQ(verify_indexed_object(list, o.id, changed).error(), SceneReleaseError::Integrity);
        EXPECT_EQ(verify_indexed_object(list, o.id, std::span(data).first(data.size() - 1)).error(), SceneReleaseError::Integrity);
    }
    // An id absent from the list is a wrong binding and not damage, whatever the data.
    EXPECT_EQ(verify_indexed_object(list, ulid_from_halves(1, 1), {}).error(), SceneReleaseError::WrongBinding);
    EXPECT_EQ(verify_indexed_object({}, list[0].id, {}).error(), SceneReleaseError::WrongBinding);
}

TEST(ObjectIndex, IndexBytesAreFoundByCanonicalText) {
    const auto out = sample();
    const Ulid id = *parse_canonical_ulid(out.media.indexes[1].asset_id);
    EXPECT_TRUE(media_index_bytes(out.media.indexes, id));
    auto lowered = out.media.indexes;
    // The same id in another spelling: the lookup goes by the upper-case text, so nothing is
    // found. Further down the spelling is right again, but three characters are not a multiple of
    // 4, so the base64 is refused.
    lowered[1].asset_id = format_ulid(id, true);
    EXPECT_FALSE(media_index_bytes(lowered, id));
    lowered[1].asset_id = format_ulid(id);
    lowered[1].index_b64 = "abc";
    EXPECT_FALSE(media_index_bytes(lowered, id));
    EXPECT_EQ(verified_item_id(out.media.item_id), *parse_canonical_ulid(out.media.item_id));
    EXPECT_EQ(verified_video_id(out.media.video_id), *parse_canonical_ulid(out.media.video_id));
}

// Seeded byte edits of a valid index under a descriptor that follows the bytes: header edits
// are WrongBinding, entry edits Malformed or WrongBinding; nothing else passes but no-ops.
TEST(ObjectIndex, MutationLoopCountsAcceptedAndRefused) {
    const auto out = sample(false);
    const ReleaseAsset asset = out.release.assets[0];
    const auto good = out.files.at("indexes/" + asset.object_index.name);
    std::mt19937_64 rng(117);
    int accepted = 0, refused = 0;
    for (int i = 0; i < 3000; ++i) {
        auto b = good;
        const int edits = 1 + static_cast<int>(rng() % 3);
        for (int k = 0; k < edits; ++k) b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
        ReleaseAsset a = asset;
        // Recomputed after the edits. As the length does not change either, Integrity cannot be
        // the answer, which the refusal branch asserts.
        a.object_index.sha256 = format_sha256_hex(sha256_digest(b));
        const auto got = verify_object_index(a, b);
        if (got) {
            ++accepted;
            // What passes lists ascending ids that add up to the descriptor.
            std::uint64_t total = 0;
            for (std::size_t j = 0; j < got->size(); ++j) {
                total += (*got)[j].size;
                if (j) {
                    ASSERT_LT((*got)[j - 1].id, (*got)[j].id);
                }
            }
            ASSERT_EQ(total, a.object_index.cipher_bytes);
            ASSERT_EQ(std::vector(b.begin(), b.begin() + 28), std::vector(good.begin(), good.begin() + 28));
        } else {
            ++refused;
            ASSERT_NE(got.error(), SceneReleaseError::Integrity);
        }
    }
    // Three entries carry 96 digest bytes out of 184, and an edit there passes unless the digest
    // becomes zero, so about half of the single edits are accepted.
    EXPECT_GT(accepted, 100);  // digest edits, and id edits that keep the order
    EXPECT_GT(refused, 1000);
}

}  // namespace
}  // namespace velqa::content

namespace velqa::content {
namespace {

// Seeded edits of a release document's JSON text, read back with the release folders'
// reader: refused texts and refused documents are both counted, and a document that passes
// still ties every video and bundle to exactly one pair.
TEST(Release, MutationLoopOverDocumentText) {
    const auto out = sample();
    const std::string good = lesson_release::write_release_document_json(out.release);
    std::mt19937_64 rng(20108);
    // Hex digits, ULID letters and JSON punctuation, so that many edits keep the text readable and
    // get as far as the release rules.
    static constexpr char kBytes[] = "0123456789abcdefABCDEFGHJKMNPQRSTVWXYZ\",:{}[] ";
    int unread = 0, valid = 0, invalid = 0;
    for (int i = 0; i < 4000; ++i) {
        std::string t = good;
        const int edits = 1 + static_cast<int>(rng() % 2);
        for (int k = 0; k < edits; ++k) t[rng() % t.size()] = kBytes[rng() % (sizeof kBytes - 1)];
        const auto doc = lesson_release::read_release_document_json(t);
        if (!doc) {
            ++unread;
            continue;
        }
        if (!validate_release(*doc)) {
            ++invalid;
            continue;
        }
        ++valid;
        for (const ReleaseAsset& a : doc->assets) {
            if (a.asset_class == 3) continue;
            int named = 0;
            // Each comparison adds 0 or 1; a pair without a bundle compares unequal and adds
            // nothing. Class 3 is skipped above because it needs no pair.
            for (const Pair& p : doc->pairs) named += (p.video_id == a.asset_id) + (p.bundle_id == a.asset_id);
            ASSERT_EQ(named, 1) << a.asset_id;
        }
    }
    // Each outcome has its own floor: without valid documents the pair check above would never
    // run.
    EXPECT_GT(valid, 200);
    EXPECT_GT(invalid, 1000);
    EXPECT_GT(unread, 200);
}

}  // namespace
}  // namespace velqa::content
