/*
 * Builds two kinds of release folder in memory, as maps from relative path to bytes; putting them
 * on disk is left to the caller. A media release hashes the given files, gives them ids, indexes
 * them and repeats the resulting asset records in two JSON documents. A scene release takes a
 * generated scene, wraps its objects in their stored form and lets rebind_scene_release fill in
 * what depends on those bytes. Ids come from seeded_ulid, where a label keeps the roles apart
 * under one seed. Digests are taken from the inside out: objects first, then the index or root
 * that quotes them, then the document above.
 */
#include "release_gen.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "release_json.hpp"
#include "velqa-base/sha256.hpp"
#include "velqa-content/object_index_format.hpp"
#include "velqa-content/scene_release.hpp"
#include "velqa-content/stored_object.hpp"

namespace lesson_gen {
namespace {

// The local service's id: what the development service signs releases for.
constexpr std::string_view kReleaseServiceId = "tarsu-content-local-v1";

using namespace velqa::content;

// Appends the low `width` bytes of v, highest first: 0x0102 in four bytes becomes 00 00 01 02.
// Higher bits are dropped without notice, so the value has to fit.
void put_be(std::vector<std::uint8_t>& out, std::uint64_t v, int width) {
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::string text_of(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }
std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// The sum of a playlist's "#EXTINF:<seconds>," durations in whole milliseconds.
std::uint64_t extinf_ms(std::string_view playlist) {
    std::uint64_t total = 0;
    for (std::size_t at = playlist.find("#EXTINF:"); at != std::string_view::npos;
         at = playlist.find("#EXTINF:", at + 1)) {
        const std::string_view v = playlist.substr(at + 8);
        std::uint64_t whole = 0, frac = 0, scale = 1;
        auto r = std::from_chars(v.data(), v.data() + v.size(), whole);
        // A tag without a leading whole number adds nothing; continue still runs the loop's next
        // find.
        if (r.ec != std::errc()) continue;
        // Three decimals count and the rest are cut off, with `scale` holding the power of ten
        // reached: "9.5" gives 5 over 10, so 9500 ms, and "6.0069" gives 6 over 1000, so 6006 ms.
        if (r.ptr < v.data() + v.size() && *r.ptr == '.')
            for (const char* p = r.ptr + 1; p < v.data() + v.size() && *p >= '0' && *p <= '9' && scale < 1000; ++p)
                frac = frac * 10 + static_cast<std::uint64_t>(*p - '0'), scale *= 10;
        total += whole * 1000 + frac * 1000 / scale;
    }
    return total;
}

// The record and its index stay together so that one sort puts both in the same order.
struct BuiltAsset {
    ReleaseAsset asset;
    IndexBytes index;
};

// The objects of one asset, their index and the asset record; the files go into `files`.
BuiltAsset build_asset(std::uint64_t seed, std::string_view label, const std::string& item_id, AssetClass c,
                       std::optional<std::uint64_t> duration_ms, const std::vector<SourceFile>& sources,
                       ReleaseFiles& files, std::string& sources_tsv) {
    const Ulid asset_id = seeded_ulid(seed, std::string(label) + "/asset");
    // Ranges from 1 to 7, so it is never zero: seed 9 gives 3.
    const std::uint32_t asset_rev = 1 + static_cast<std::uint32_t>(seed % 7);
    std::vector<IndexedObject> objects;
    velqa::base::Sha256 source_digest;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const SourceFile& f = sources[i];
        IndexedObject o;
        // The file name is part of the id's label, so names within one asset must differ; two
        // equal names would share an id and one entry in `files`.
        o.id = seeded_ulid(seed, std::string(label) + "/object/" + f.name);
        o.size = static_cast<std::uint32_t>(f.bytes.size());
        o.sha256 = sha256_digest(f.bytes);
        // Hashes the raw digests in the order the sources were given, so reordering the sources
        // changes this sum although the sorted index stays the same.
        source_digest.update(std::string_view(reinterpret_cast<const char*>(o.sha256.bytes.data()), 32));
        objects.push_back(o);
        files["objects/" + format_ulid(o.id)] = f.bytes;
        sources_tsv += format_ulid(o.id) + "\t" + f.name + "\n";
    }
    // encode_object_index writes entries as it gets them, so its ascending order is made here. The
    // source digest and sources.tsv are already done and keep the given order.
    std::sort(objects.begin(), objects.end(), [](const IndexedObject& a, const IndexedObject& b) { return a.id < b.id; });
    const auto index = encode_object_index(asset_id, asset_rev, objects);
    std::uint64_t cipher = 0;
    for (const auto& o : objects) cipher += o.size;

    BuiltAsset out;
    ReleaseAsset& a = out.asset;
    a.item_id = item_id;
    a.asset_id = format_ulid(asset_id);
    a.asset_class = static_cast<std::uint8_t>(c);
    a.duration_ms = duration_ms;
    // Reads the first source, so the list must hold at least one file, with the playlist in front
    // for a video.
    a.payload_sha256 = format_sha256_hex(sha256_digest(sources.front().bytes));
    a.source_sha256 = source_digest.hex();
    a.asset_rev = asset_rev;
    a.object_index.name = format_ulid(seeded_ulid(seed, std::string(label) + "/index"), true);
    a.object_index.sha256 = format_sha256_hex(sha256_digest(index));
    a.object_index.bytes = static_cast<std::uint32_t>(index.size());
    a.object_index.objects = static_cast<std::uint32_t>(objects.size());
    a.object_index.cipher_bytes = cipher;
    files["indexes/" + a.object_index.name] = index;
    // The same index bytes that go under "indexes/", in base64 for the media release document.
    out.index = IndexBytes{a.asset_id, base64_encode_std(std::span<const std::uint8_t>(index))};
    return out;
}

}  // namespace

// Takes the first 16 bytes of a SHA-256 over prefix, seed and label. The same seed and label give
// the same id, so a new kind of id needs a label of its own.
Ulid seeded_ulid(std::uint64_t seed, std::string_view label) {
    const Sha256Digest d = sha256_digest(bytes_of("tarsu-lesson-gen-id-v1:" + std::to_string(seed) + ":" + std::string(label)));
    Ulid id;
    std::copy_n(d.bytes.begin(), 16, id.bytes.begin());
    id.bytes[0] &= 0x7F;  // below 2^127, as ids made from time and randomness are
    // An all-zero result is moved to 1, which keeps the promise of a non-zero id.
    if (id == Ulid{}) id.bytes[15] = 1;
    return id;
}

std::vector<std::uint8_t> encode_object_index(const Ulid& asset_id, std::uint32_t asset_rev,
                                              const std::vector<IndexedObject>& objects) {
    // A 28-byte header (magic 4, asset id 16, revision 4, count 4) and then 52 bytes an object (id
    // 16, size 4, digest 32), with no padding: three objects take 184 bytes.
    std::vector<std::uint8_t> out(kObjectIndexMagic, kObjectIndexMagic + 4);
    out.insert(out.end(), asset_id.bytes.begin(), asset_id.bytes.end());
    put_be(out, asset_rev, 4);
    put_be(out, objects.size(), 4);
    for (const IndexedObject& o : objects) {
        out.insert(out.end(), o.id.bytes.begin(), o.id.bytes.end());
        put_be(out, o.size, 4);
        out.insert(out.end(), o.sha256.bytes.begin(), o.sha256.bytes.end());
    }
    return out;
}

MediaReleaseOut generate_media_release(const MediaReleaseOptions& options) {
    MediaReleaseOut out;
    const std::uint64_t seed = options.seed;
    const std::string product_id = format_ulid(seeded_ulid(seed, "product"));
    const std::string item_id = format_ulid(seeded_ulid(seed, "item"));
    std::string sources_tsv;
    std::uint64_t duration = options.duration_ms;
    // A given duration wins; zero means it is summed from the first file, which is then read as a
    // playlist.
    if (duration == 0 && !options.video.empty()) duration = extinf_ms(text_of(options.video.front().bytes));
    std::vector<BuiltAsset> built;
    // A duration that is still zero is recorded as 1 ms.
    built.push_back(build_asset(seed, "video", item_id, AssetClass::Video, std::max<std::uint64_t>(duration, 1),
                                options.video, out.files, sources_tsv));
    if (options.bundle)
        built.push_back(build_asset(seed, "bundle", item_id, AssetClass::Bundle, std::nullopt, {*options.bundle},
                                    out.files, sources_tsv));
    // Sorted before either document is filled, so both list the assets in the same order, by the
    // text of their ids. The video may therefore come second, which is why the pair below goes by
    // class and not by place.
    std::sort(built.begin(), built.end(),
              [](const BuiltAsset& a, const BuiltAsset& b) { return a.asset.asset_id < b.asset.asset_id; });

    ReleaseDocument& r = out.release;
    r.version = 1;
    r.policy_version = 1;
    r.product_id = product_id;
    r.service_hash = format_sha256_hex(sha256_digest(bytes_of(kReleaseServiceId)));
    r.revision = 1 + static_cast<std::uint32_t>(seed % 5);
    // Falls within about eleven and a half days of a fixed moment: seed 5 gives 1'700'000'000'005.
    r.created_ms = 1'700'000'000'000 + seed % 1'000'000'000;
    Pair pair{.item_id = item_id, .video_id = {}, .bundle_id = {}};
    for (const BuiltAsset& b : built) {
        r.assets.push_back(b.asset);
        if (b.asset.asset_class == static_cast<std::uint8_t>(AssetClass::Video))
            pair.video_id = b.asset.asset_id;
        else
            pair.bundle_id = b.asset.asset_id;
    }
    r.pairs.push_back(pair);

    MediaRelease& m = out.media;
    m.product_id = product_id;
    m.item_id = item_id;
    m.video_id = pair.video_id;
    for (const BuiltAsset& b : built) {
        m.assets.push_back(b.asset);
        m.indexes.push_back(b.index);
    }
    out.files["release.json"] = bytes_of(lesson_release::write_release_document_json(r));
    out.files["media.json"] = bytes_of(lesson_release::write_media_release_json(m));
    out.files["sources.tsv"] = bytes_of(sources_tsv);
    return out;
}

std::expected<SceneReleaseOut, std::string> generate_scene_release(const SceneGenOptions& options) {
    auto scene = generate_scene(options);
    if (!scene) return std::unexpected(scene.error());
    const std::uint64_t seed = options.seed;
    SceneReleaseOut out;
    out.document = std::move(scene->document);
    // Replaces the revision generate_scene set, so the bytes it encoded no longer match the
    // document; the root is encoded again in rebind_scene_release.
    out.document.asset_rev = 1 + static_cast<std::uint32_t>(seed % 7);
    for (auto& o : out.document.objects) {
        for (const GeneratedObject& g : scene->objects) {
            if (g.number != o.number) continue;
            // Only the stored form is kept. Until the rebind, the document's records still hold
            // the size and digest of the plain bytes.
            out.objects[o.number] = encode_opaque_v2(bytes_of(g.bytes));
        }
    }
    Body& m = out.manifest;
    m.version = 2;
    m.policy_version = 1;
    m.service_hash = format_sha256_hex(sha256_digest(bytes_of(kReleaseServiceId)));
    m.product_id = format_ulid(seeded_ulid(seed, "scene/product"));
    m.item_id = format_ulid(seeded_ulid(seed, "scene/item"));
    m.publication_revision = 1 + static_cast<std::uint32_t>(seed % 5);
    m.asset_id = format_ulid(seeded_ulid(seed, "scene/asset"));
    m.approval_sha256 = format_sha256_hex(sha256_digest(bytes_of("tarsu-lesson-gen-approval:" + std::to_string(seed))));
    m.script_format = std::string(kSceneScriptFormat);
    m.object_profile = std::string(kSceneObjectProfile);
    // Must come last: it needs the stored objects and the final document, and leaves the fields
    // set above as they are, apart from nothing that it derives itself.
    rebind_scene_release(out);
    return out;
}

// The order matters. Object records are brought up to date first because the root encodes them,
// and the manifest follows because it holds the root's digest and size.
void rebind_scene_release(SceneReleaseOut& out) {
    auto& doc = out.document;
    for (auto& o : doc.objects) {
        const auto it = out.objects.find(o.number);
        // An object with no stored bytes keeps the size and digest its record already had.
        if (it == out.objects.end()) continue;
        o.stored_bytes = static_cast<std::uint32_t>(it->second.size());
        o.sha256 = sha256_digest(it->second).bytes;
    }
    out.root = encode_opaque_v2(bytes_of(encode_scene_document(doc)));
    Body& m = out.manifest;
    m.asset_rev = doc.asset_rev;
    m.root_sha256 = format_sha256_hex(sha256_digest(out.root));
    m.root_bytes = static_cast<std::uint32_t>(out.root.size());
    m.renderer_profile_sha256 = format_sha256_hex(Sha256Digest{doc.renderer_profile_sha256});
    m.duration_ticks = doc.total_ticks;
    m.resources = static_cast<std::uint32_t>(doc.objects.size());
    // The total covers the root as well: a root of 400 bytes with objects of 1000 and 250 gives
    // 1650.
    m.cipher_bytes = m.root_bytes;
    for (const auto& o : doc.objects) m.cipher_bytes += o.stored_bytes;
    for (const auto& o : doc.objects) {
        // When no object has the thumbnail's number, the manifest keeps its earlier thumbnail
        // fields.
        if (o.number != doc.presentation.thumbnail) continue;
        m.thumbnail.index = o.number;
        m.thumbnail.descriptor_sha256 = format_sha256_hex(object_descriptor_digest(o));
        m.thumbnail.sha256 = format_sha256_hex(Sha256Digest{o.sha256});
        m.thumbnail.bytes = o.stored_bytes;
    }
    // Object files are named by digest, so without this an edited object would leave its old file
    // behind under the old name.
    out.files.clear();
    out.files["manifest.json"] = bytes_of(write_scene_release_manifest(m));
    out.files["objects/" + m.root_sha256] = out.root;
    // Two objects with identical stored bytes end up as one file.
    for (const auto& [number, stored] : out.objects) out.files["objects/" + format_sha256_hex(sha256_digest(stored))] = stored;
}

}  // namespace lesson_gen
