/*
 * Checks a media release and its object indexes in layers, so that the bytes of an object can be
 * tied back to a release asset. verify_media_release checks ids and assets, applies the release
 * rules, then decodes each index and passes it to verify_object_index. That function ties the
 * index to the asset's descriptor and returns a list in ascending id order, which the binary
 * search in verify_indexed_object depends on. The first failed check decides the error returned.
 */
#include "velqa-content/media_metadata.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "velqa-content/object_index_format.hpp"

namespace velqa::content {
namespace {


// Big-endian read without a bounds check: the caller must know that four bytes exist at this
// position. The widening before the shift keeps a top byte of 0x80 or more out of the sign bit of
// an int.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

Ulid ulid_at(std::span<const std::uint8_t> b, std::size_t at) {
    Ulid id;
    std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(at), 16, id.bytes.begin());
    return id;
}

[[noreturn]] void precondition_failed(const char* what) {
    std::fprintf(stderr, "[content] %s\n", what);
    std::abort();
}

}  // namespace

std::expected<void, SceneReleaseError> verify_media_release(const MediaRelease& m) {
    // Since each id has a single canonical text, the plain string comparisons below compare the
    // ids themselves.
    if (!parse_canonical_ulid(m.product_id) || !parse_canonical_ulid(m.item_id) || !parse_canonical_ulid(m.video_id))
        return std::unexpected(SceneReleaseError::Malformed);
    // Equal list lengths are what keep m.indexes[i] in range in the last loop.
    if (m.assets.empty() || m.assets.size() > 2 || m.indexes.size() != m.assets.size())
        return std::unexpected(SceneReleaseError::Malformed);
    // These point into m.assets. A pointer already set shows a second asset of the same class,
    // which is refused.
    const ReleaseAsset* video = nullptr;
    const ReleaseAsset* bundle = nullptr;
    for (const ReleaseAsset& a : m.assets) {
        if (a.item_id != m.item_id) return std::unexpected(SceneReleaseError::Malformed);
        if (a.asset_class == static_cast<std::uint8_t>(AssetClass::Video)) {
            if (video) return std::unexpected(SceneReleaseError::Malformed);
            video = &a;
        } else if (a.asset_class == static_cast<std::uint8_t>(AssetClass::Bundle)) {
            if (bundle) return std::unexpected(SceneReleaseError::Malformed);
            bundle = &a;
        } else {
            return std::unexpected(SceneReleaseError::Malformed);
        }
    }
    // The video is required, so a release with only a bundle fails here.
    if (!video || video->asset_id != m.video_id) return std::unexpected(SceneReleaseError::Malformed);

    // The release rules apply to the media release as to a document of one pair.
    ReleaseDocument doc{.version = 1,
                        .policy_version = 1,
                        .product_id = m.product_id,
                        .service_hash = {},
                        .revision = 1,
                        .created_ms = 1,
                        .assets = m.assets,
                        .pairs = {Pair{.item_id = m.item_id,
                                       .video_id = m.video_id,
                                       .bundle_id = bundle ? std::optional(bundle->asset_id) : std::nullopt}}};
    // MediaRelease has no such field. 32 times "01" gives 64 lower-case hex digits of a non-zero
    // digest, a form parse_sha256_hex accepts.
    for (int i = 0; i < 32; ++i) doc.service_hash += "01";
    if (auto ok = validate_release(doc); !ok) return ok;

    for (std::size_t i = 0; i < m.assets.size(); ++i) {
        const ReleaseAsset& a = m.assets[i];
        const IndexBytes& x = m.indexes[i];
        // Index and asset are paired by position, so the same ids in another order are refused.
        // The length limit comes before decoding and bounds the memory used.
        if (x.asset_id != a.asset_id || x.index_b64.size() > kMaxIndexBase64) return std::unexpected(SceneReleaseError::Malformed);
        const auto bytes = base64_decode_std(x.index_b64);
        // The decoder ignores unused low bits, so "QR==" and "QQ==" give the same byte. Encoding
        // again accepts only the second.
        if (!bytes || base64_encode_std(*bytes) != x.index_b64) return std::unexpected(SceneReleaseError::Malformed);
        if (auto list = verify_object_index(a, *bytes); !list) return std::unexpected(list.error());
    }
    return {};
}

std::expected<std::vector<IndexedObject>, SceneReleaseError> verify_object_index(const ReleaseAsset& asset,
                                                                                 std::span<const std::uint8_t> index) {
    const IndexDescriptor& d = asset.object_index;
    const auto name = parse_lowercase_ulid(d.name);
    const auto digest = parse_sha256_hex(d.sha256);
    if (!name || !digest) return std::unexpected(SceneReleaseError::Malformed);
    // The widening to 64 bits keeps the products from overflowing. An object has at least one
    // byte, so 3 objects with a total of 2 are refused.
    if (d.objects < 1 || d.objects > kMaxIndexedObjects || d.bytes > kMaxIndexBytes ||
        d.bytes != kObjectIndexHeader + kObjectIndexEntry * std::uint64_t{d.objects} || d.cipher_bytes < d.objects ||
        d.cipher_bytes > std::uint64_t{d.objects} * kMaxIndexedObjectBytes || asset.asset_rev == 0)
        return std::unexpected(SceneReleaseError::Malformed);

    // The descriptor's size covers a header and at least one entry, so once the lengths agree the
    // fixed-position header reads below stay inside the index.
    if (index.size() != d.bytes || sha256_digest(index) != *digest) return std::unexpected(SceneReleaseError::Integrity);

    if (std::memcmp(index.data(), kObjectIndexMagic, 4) != 0) return std::unexpected(SceneReleaseError::WrongBinding);
    const auto asset_id = parse_canonical_ulid(asset.asset_id);
    if (!asset_id) return std::unexpected(SceneReleaseError::Malformed);
    // A matching digest shows only that the bytes are the described ones. The header must also
    // name this asset, revision and count.
    if (ulid_at(index, kObjectIndexAssetAt) != *asset_id || be32(index, kObjectIndexRevAt) != asset.asset_rev ||
        be32(index, kObjectIndexCountAt) != d.objects)
        return std::unexpected(SceneReleaseError::WrongBinding);

    std::vector<IndexedObject> out;
    out.reserve(d.objects);
    std::uint64_t total = 0;
    // An entry has its id in bytes 0 to 15, its size in 16 to 19 and its digest in 20 to 51.
    for (std::size_t at = kObjectIndexHeader; at + kObjectIndexEntry <= index.size(); at += kObjectIndexEntry) {
        IndexedObject o;
        o.id = ulid_at(index, at);
        o.size = be32(index, at + 16);
        std::copy_n(index.begin() + static_cast<std::ptrdiff_t>(at + 20), 32, o.sha256.bytes.begin());
        // The strict order also refuses duplicate ids. An entry may not carry the index's own name
        // either.
        if (o.id == Ulid{} || o.id == *name || o.sha256 == Sha256Digest{} || o.size < 1 ||
            o.size > kMaxIndexedObjectBytes || (!out.empty() && !(out.back().id < o.id)))
            return std::unexpected(SceneReleaseError::Malformed);
        // The sum is 64 bits wide, so 32-bit sizes cannot overflow it at any count the descriptor
        // can hold.
        total += o.size;
        out.push_back(o);
    }
    if (out.size() != d.objects || total != d.cipher_bytes) return std::unexpected(SceneReleaseError::WrongBinding);
    return out;
}

std::expected<void, SceneReleaseError> verify_indexed_object(std::span<const IndexedObject> objects, const Ulid& id,
                                                             std::span<const std::uint8_t> data) {
    // The list must be ascending by id, as verify_object_index returns it; in an unordered list a
    // present id could be missed.
    const auto it = std::lower_bound(objects.begin(), objects.end(), id,
                                     [](const IndexedObject& o, const Ulid& k) { return o.id < k; });
    // The search stops at the first id that is not below the wanted one, which may be a larger id,
    // so equality is tested separately.
    if (it == objects.end() || it->id != id) return std::unexpected(SceneReleaseError::WrongBinding);
    // Comparing sizes first refuses data of the wrong length without hashing it.
    if (data.size() != it->size || sha256_digest(data) != it->sha256) return std::unexpected(SceneReleaseError::Integrity);
    return {};
}

std::optional<std::vector<std::uint8_t>> media_index_bytes(std::span<const IndexBytes> indexes, const Ulid& asset_id) {
    const std::string wanted = format_ulid(asset_id);
    for (const IndexBytes& x : indexes) {
        // The first entry with this id decides: if its text does not decode, the result is none
        // even when a later entry matches.
        if (x.asset_id != wanted) continue;
        auto bytes = base64_decode_std(x.index_b64);
        if (!bytes) return std::nullopt;
        // The bytes are only decoded here; verify_object_index is what compares them with a
        // descriptor.
        return std::move(*bytes);
    }
    return std::nullopt;
}

Ulid verified_item_id(std::string_view item_id) {
    const auto id = parse_canonical_ulid(item_id);
    // An id that is not canonical ends the process here, so the caller has no error to handle.
    if (!id) precondition_failed("verified item");
    return *id;
}

Ulid verified_video_id(std::string_view video_id) {
    const auto id = parse_canonical_ulid(video_id);
    if (!id) precondition_failed("verified video");
    return *id;
}

}  // namespace velqa::content
