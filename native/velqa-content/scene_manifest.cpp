/*
 * Reads, writes and checks the manifest of a scene release, and derives from it the records used
 * to ask for its objects. Text becomes a Body through read_manifest, which checks form only;
 * validate_scene_release_manifest then applies the value rules. make_scene_release joins a Body
 * with its envelope bytes and works out the identity, which the root request and the thumbnail
 * reference then copy. These last steps turn unreadable digests or ids into zero values without an
 * error, so validation has to come before them.
 */
#include "velqa-content/scene_manifest.hpp"

#include <array>

#include "velqa-base/json.hpp"
#include "velqa-base/json_writer.hpp"

namespace velqa::content {
namespace {

using base::Json;

// This order is also the meaning of the array form, where values carry no names. Moving an entry
// would change how arrays are read as well as the indices in read_manifest.
constexpr std::array<std::string_view, 18> kBodyMembers = {
    "version",       "policy_version",          "service_hash",   "product_id",    "item_id",
    "publication_revision", "asset_id",         "asset_rev",      "root_sha256",   "root_bytes",
    "approval_sha256", "renderer_profile_sha256", "duration_ticks", "resources",   "cipher_bytes",
    "script_format", "object_profile",          "thumbnail"};
constexpr std::array<std::string_view, 4> kThumbnailMembers = {"index", "descriptor_sha256", "sha256", "bytes"};

// The members of an object (exactly the names) or an array (exactly that many), in order.
template <std::size_t N>
std::optional<std::array<const Json*, N>> members(const Json& v, const std::array<std::string_view, N>& names,
                                                  bool objects_only) {
    std::array<const Json*, N> out{};
    // With objects_only set, an array falls through to if_object, which gives nothing, and is
    // refused there.
    if (const auto* a = v.if_array(); a && !objects_only) {
        if (a->size() != N) return std::nullopt;
        for (std::size_t i = 0; i < N; ++i) out[i] = &(*a)[i];
        return out;
    }
    const auto* o = v.if_object();
    // The count must match and each name must be found, so an unlisted member fails as surely as a
    // missing one.
    if (!o || o->size() != N) return std::nullopt;
    for (std::size_t i = 0; i < N; ++i) {
        const auto it = o->find(names[i]);
        if (it == o->end()) return std::nullopt;
        out[i] = &it->second;
    }
    return out;
}

// Collects failures in `ok` and returns zero or empty text in their place, so a run of reads needs
// a single check at its end.
struct Reader {
    bool ok = true;
    std::uint64_t number(const Json* v, std::uint64_t max) {
        if (!v->if_uint() || *v->if_uint() > max) {
            ok = false;
            return 0;
        }
        return *v->if_uint();
    }
    std::uint32_t u32(const Json* v) { return static_cast<std::uint32_t>(number(v, UINT32_MAX)); }
    std::string text(const Json* v) {
        if (!v->if_string()) {
            ok = false;
            return {};
        }
        return *v->if_string();
    }
};

bool manifest_digest_text(std::string_view s) { return parse_sha256_hex(s).has_value(); }
bool manifest_id_text(std::string_view s) { return parse_canonical_ulid(s).has_value(); }
// True for whole 4096-byte blocks, at least one and up to `max`: 4096 and 8192 pass, 0 and 6000 do
// not.
bool block_multiple(std::uint64_t n, std::uint64_t max) { return n >= 4096 && n <= max && n % 4096 == 0; }

}  // namespace

namespace {

// Shared by both readers. The flag applies to the body and the thumbnail alike; when it is false,
// each of them may be an array or an object on its own.
std::expected<Body, SceneReleaseError> read_manifest(std::string_view json, bool objects_only) {
    const auto v = base::parse_json(json);  // refuses repeated members
    if (!v) return std::unexpected(SceneReleaseError::Malformed);
    const auto m = members(*v, kBodyMembers, objects_only);
    if (!m) return std::unexpected(SceneReleaseError::Malformed);
    // Slot 17 is "thumbnail", the last body member. Its shape is settled before any field is read,
    // so the pointers used below are all set.
    const auto t = members(*(*m)[17], kThumbnailMembers, objects_only);
    if (!t) return std::unexpected(SceneReleaseError::Malformed);
    Reader r;
    Body b;
    const auto& f = *m;
    b.version = r.u32(f[0]);
    b.policy_version = r.u32(f[1]);
    b.service_hash = r.text(f[2]);
    b.product_id = r.text(f[3]);
    b.item_id = r.text(f[4]);
    b.publication_revision = r.u32(f[5]);
    b.asset_id = r.text(f[6]);
    b.asset_rev = r.u32(f[7]);
    b.root_sha256 = r.text(f[8]);
    b.root_bytes = r.u32(f[9]);
    b.approval_sha256 = r.text(f[10]);
    b.renderer_profile_sha256 = r.text(f[11]);
    b.duration_ticks = r.number(f[12], UINT64_MAX);
    b.resources = r.u32(f[13]);
    b.cipher_bytes = r.number(f[14], UINT64_MAX);
    b.script_format = r.text(f[15]);
    b.object_profile = r.text(f[16]);
    b.thumbnail.index = r.u32((*t)[0]);
    b.thumbnail.descriptor_sha256 = r.text((*t)[1]);
    b.thumbnail.sha256 = r.text((*t)[2]);
    b.thumbnail.bytes = r.u32((*t)[3]);
    // Must come before the Body is returned, since a failed field holds a zero or empty text that
    // looks like a real value.
    if (!r.ok) return std::unexpected(SceneReleaseError::Malformed);
    return b;
}

}  // namespace

// Takes the array form as well as the object form.
std::expected<Body, SceneReleaseError> parse_scene_release_manifest(std::string_view json) {
    return read_manifest(json, false);
}

// Takes the object form only, for the body and the thumbnail.
std::expected<Body, SceneReleaseError> read_scene_release_body(std::string_view json) {
    return read_manifest(json, true);
}

// Writes the object form, which both readers accept. The thumbnail is nested as the last member,
// and its object is closed before the body's.
std::string write_scene_release_manifest(const Body& b) {
    base::JsonWriter w;
    w.begin_object();
    w.key("version"), w.uint64(b.version);
    w.key("policy_version"), w.uint64(b.policy_version);
    w.key("service_hash"), w.string(b.service_hash);
    w.key("product_id"), w.string(b.product_id);
    w.key("item_id"), w.string(b.item_id);
    w.key("publication_revision"), w.uint64(b.publication_revision);
    w.key("asset_id"), w.string(b.asset_id);
    w.key("asset_rev"), w.uint64(b.asset_rev);
    w.key("root_sha256"), w.string(b.root_sha256);
    w.key("root_bytes"), w.uint64(b.root_bytes);
    w.key("approval_sha256"), w.string(b.approval_sha256);
    w.key("renderer_profile_sha256"), w.string(b.renderer_profile_sha256);
    w.key("duration_ticks"), w.uint64(b.duration_ticks);
    w.key("resources"), w.uint64(b.resources);
    w.key("cipher_bytes"), w.uint64(b.cipher_bytes);
    w.key("script_format"), w.string(b.script_format);
    w.key("object_profile"), w.string(b.object_profile);
    w.key("thumbnail"), w.begin_object();
    w.key("index"), w.uint64(b.thumbnail.index);
    w.key("descriptor_sha256"), w.string(b.thumbnail.descriptor_sha256);
    w.key("sha256"), w.string(b.thumbnail.sha256);
    w.key("bytes"), w.uint64(b.thumbnail.bytes);
    w.end_object();
    w.end_object();
    return w.take();
}

std::expected<void, SceneReleaseError> validate_scene_release_manifest(const Body& b) {
    const auto bad = std::unexpected(SceneReleaseError::Malformed);
    // The list holds pointers, so the six texts are checked without being copied.
    for (const std::string* d : {&b.service_hash, &b.root_sha256, &b.approval_sha256, &b.renderer_profile_sha256,
                                 &b.thumbnail.sha256, &b.thumbnail.descriptor_sha256})
        if (!manifest_digest_text(*d)) return bad;
    if (!manifest_id_text(b.product_id) || !manifest_id_text(b.item_id) || !manifest_id_text(b.asset_id)) return bad;
    // The manifest version is fixed at 2, while the policy version is 1.
    if (b.version != 2 || b.policy_version != 1 || b.publication_revision < 1 || b.asset_rev < 1) return bad;
    if (b.thumbnail.index == 0) return bad;
    if (b.duration_ticks < 1 || b.duration_ticks > (std::uint64_t{1} << 53) - 1) return bad;
    if (b.resources < 1 || b.resources > kSceneMaxResources) return bad;
    if (b.script_format != kSceneScriptFormat || b.object_profile != kSceneObjectProfile) return bad;
    if (!block_multiple(b.root_bytes, kSceneRootMaxBytes)) return bad;
    if (!block_multiple(b.thumbnail.bytes, kSceneObjectMaxBytes)) return bad;
    // Root and thumbnail must be different stored objects, so one digest cannot serve for both.
    if (b.root_sha256 == b.thumbnail.sha256) return bad;
    // Every object takes at least one block and at most 8 MiB; the thumbnail is one of them.
    const std::uint64_t low = std::uint64_t{b.root_bytes} + b.thumbnail.bytes + (std::uint64_t{b.resources} - 1) * 4096;
    // The root is not counted in `resources`, so it is added separately. With a root of 8192, a
    // thumbnail of 4096 and 3 resources, the low bound is 8192 + 4096 + 2 * 4096 = 20,480 and the
    // high bound is 8192 + 3 * 8,388,608 = 25,174,016. The sums are widened to 64 bits because 512
    // resources of 8 MiB already reach 2^32.
    const std::uint64_t high = std::uint64_t{b.root_bytes} + std::uint64_t{b.resources} * kSceneObjectMaxBytes;
    if (b.cipher_bytes % 4096 != 0 || b.cipher_bytes < low || b.cipher_bytes > high) return bad;
    return {};
}

// Takes both arguments over by value. The identity and the envelope digest are worked out first,
// because the moves at the end leave the sources without their contents.
SceneRelease make_scene_release(Body manifest, std::vector<std::uint8_t> envelope) {
    SceneRelease r;
    r.identity.service_hash = parse_sha256_hex(manifest.service_hash).value_or(Sha256Digest{});
    r.identity.asset_id = parse_canonical_ulid(manifest.asset_id).value_or(Ulid{});
    r.identity.asset_rev = manifest.asset_rev;
    // Hashes the fixed label, not the manifest's script_format, so this part of the identity is
    // the same for each release built here.
    r.identity.script_format_sha256 =
        sha256_digest(std::span(reinterpret_cast<const std::uint8_t*>(kSceneScriptLabel.data()), kSceneScriptLabel.size()));
    r.envelope_sha256 = sha256_digest(envelope);
    r.manifest = std::move(manifest);
    r.envelope = std::move(envelope);
    return r;
}

// The digest says which object is wanted and stored_bytes how long it is, both as the manifest
// states them; the identity is copied from the release.
ObjectRequest root_object_request(const SceneRelease& release) {
    ObjectRequest q;
    q.sha256 = parse_sha256_hex(release.manifest.root_sha256).value_or(Sha256Digest{});
    q.stored_bytes = release.manifest.root_bytes;
    q.identity = release.identity;
    return q;
}

ThumbnailRef manifest_thumbnail_ref(const SceneRelease& release) {
    const Thumbnail& t = release.manifest.thumbnail;
    ThumbnailRef r;
    r.sha256 = parse_sha256_hex(t.sha256).value_or(Sha256Digest{});
    r.bytes = t.bytes;
    r.index = t.index;
    r.descriptor_sha256 = parse_sha256_hex(t.descriptor_sha256).value_or(Sha256Digest{});
    // The kind is set here because the manifest's thumbnail has no such field.
    r.kind = kSceneObjectImage;
    r.identity = release.identity;
    return r;
}

}  // namespace velqa::content
