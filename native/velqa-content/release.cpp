/*
 * Checks a decoded release document in one pass over its assets and one over its pairs, then makes
 * sure that the two agree. check_asset looks at one asset alone, while validate_release adds the
 * rules between records: order, unique ids, and pairs that name assets of the right item and
 * class. The first broken rule ends the check. Nothing is changed or stored; the sets built on the
 * way only view strings of the caller's document.
 */
#include "velqa-content/release.hpp"

#include <set>
#include <tuple>

namespace velqa::content {
namespace {


bool canonical_id(std::string_view text) { return parse_canonical_ulid(text).has_value(); }
bool digest_text(std::string_view text) { return parse_sha256_hex(text).has_value(); }

std::expected<void, SceneReleaseError> check_asset(const ReleaseAsset& a) {
    if (!canonical_id(a.item_id) || !canonical_id(a.asset_id)) return std::unexpected(SceneReleaseError::Malformed);
    if (a.asset_class < 1 || a.asset_class > 3) return std::unexpected(SceneReleaseError::Malformed);
    if (!digest_text(a.payload_sha256) || !digest_text(a.source_sha256)) return std::unexpected(SceneReleaseError::Malformed);
    if (a.asset_rev == 0) return std::unexpected(SceneReleaseError::Malformed);
    // A video must have a duration and the other classes must not, so a stray value fails instead
    // of being ignored.
    if (a.asset_class == static_cast<std::uint8_t>(AssetClass::Video)) {
        if (!a.duration_ms || *a.duration_ms < 1 || *a.duration_ms > kMaxTimeValue) return std::unexpected(SceneReleaseError::Malformed);
    } else if (a.duration_ms) {
        return std::unexpected(SceneReleaseError::Malformed);
    }
    const IndexDescriptor& x = a.object_index;
    if (!parse_lowercase_ulid(x.name) || !digest_text(x.sha256)) return std::unexpected(SceneReleaseError::Malformed);
    if (x.objects < 1 || x.objects > kMaxIndexedObjects) return std::unexpected(SceneReleaseError::Malformed);
    // The size follows from the count: 3 objects need exactly 28 + 52 * 3 = 184 bytes. At the
    // limit of 32,768 objects this is 1,703,964 bytes, which is below kMaxIndexBytes.
    if (x.bytes > kMaxIndexBytes || x.bytes != 28 + 52 * std::uint64_t{x.objects}) return std::unexpected(SceneReleaseError::Malformed);
    // The total must allow at least one byte per object. The upper product is taken in 64 bits
    // because it reaches 2^40 at the largest count.
    if (x.cipher_bytes < x.objects || x.cipher_bytes > std::uint64_t{x.objects} * kMaxIndexedObjectBytes)
        return std::unexpected(SceneReleaseError::Malformed);
    return {};
}

}  // namespace

std::expected<Ulid, SceneReleaseError> parse_lowercase_ulid(std::string_view text) {
    const auto id = parse_ulid(text);
    // Writing the id back and comparing leaves one accepted spelling per id, whatever other
    // spellings parse_ulid takes.
    if (!id || *id == Ulid{} || format_ulid(*id, true) != text) return std::unexpected(SceneReleaseError::Malformed);
    return *id;
}

std::expected<void, SceneReleaseError> validate_release(const ReleaseDocument& r) {
    if (r.version != 1 || r.policy_version != 1 || r.revision == 0) return std::unexpected(SceneReleaseError::Malformed);
    if (r.created_ms < 1 || r.created_ms > kMaxTimeValue) return std::unexpected(SceneReleaseError::Malformed);
    if (r.assets.empty() || r.assets.size() > kMaxReleaseAssets || r.pairs.size() > kMaxReleasePairs)
        return std::unexpected(SceneReleaseError::Malformed);
    if (!digest_text(r.service_hash) || !canonical_id(r.product_id)) return std::unexpected(SceneReleaseError::Malformed);

    std::set<std::string_view> asset_ids;
    for (std::size_t i = 0; i < r.assets.size(); ++i) {
        const ReleaseAsset& a = r.assets[i];
        if (auto ok = check_asset(a); !ok) return ok;
        // Ascending by (item, asset) as bytes; std::string compares so, a prefix first.
        if (i > 0) {
            const ReleaseAsset& p = r.assets[i - 1];
            // Equal neighbours fail too, so the order is strict.
            if (std::tie(p.item_id, p.asset_id) >= std::tie(a.item_id, a.asset_id)) return std::unexpected(SceneReleaseError::Malformed);
        }
        // The order alone would allow one asset id under two different items; the set refuses
        // that.
        if (!asset_ids.insert(a.asset_id).second) return std::unexpected(SceneReleaseError::Malformed);
    }

    // The asset an id names within an item, with the wanted class; none otherwise.
    const auto find = [&](const std::string& item, const std::string& id, AssetClass c) -> const ReleaseAsset* {
        // Asset ids are unique by now, so the first match settles the answer and a wrong item or
        // class need not be searched further.
        for (const ReleaseAsset& a : r.assets)
            if (a.asset_id == id) return a.item_id == item && a.asset_class == static_cast<std::uint8_t>(c) ? &a : nullptr;
        return nullptr;
    };
    std::set<std::string_view> named;
    for (std::size_t i = 0; i < r.pairs.size(); ++i) {
        const Pair& p = r.pairs[i];
        if (!canonical_id(p.item_id) || !canonical_id(p.video_id)) return std::unexpected(SceneReleaseError::Malformed);
        // Strictly ascending items mean at most one pair per item.
        if (i > 0 && !(r.pairs[i - 1].item_id < p.item_id)) return std::unexpected(SceneReleaseError::Malformed);
        if (!find(p.item_id, p.video_id, AssetClass::Video) || !named.insert(p.video_id).second)
            return std::unexpected(SceneReleaseError::Malformed);
        if (p.bundle_id) {
            if (!canonical_id(*p.bundle_id) || !find(p.item_id, *p.bundle_id, AssetClass::Bundle) ||
                !named.insert(*p.bundle_id).second)
                return std::unexpected(SceneReleaseError::Malformed);
        }
    }
    // Each video and bundle must be named by a pair. With one pair per item, an item holds at most
    // one of each, and a bundle cannot stand without a video. A release may have no pairs if its
    // assets are all of class Other.
    for (const ReleaseAsset& a : r.assets)
        if (a.asset_class != static_cast<std::uint8_t>(AssetClass::Other) && !named.contains(a.asset_id))
            return std::unexpected(SceneReleaseError::Malformed);
    return {};
}

}  // namespace velqa::content
