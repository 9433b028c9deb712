/*
 * Converts a release document between JSON text and records. Reading goes through one StrictBody,
 * whose flag gathers failures while the field reads carry on with harmless defaults, so the flag
 * must be checked before a record is handed out. Member names are looked up by name but used by
 * position, which ties the name arrays to the indices in the reading code. Writing emits the same
 * names, with null for an absent optional value. Neither direction applies the rules of
 * validate_release.
 */
#include "velqa-content/release_body.hpp"

#include <array>
#include <optional>

#include "velqa-base/json.hpp"
#include "velqa-base/json_writer.hpp"

namespace velqa::content {
namespace {

using base::Json;

// The members of an object with exactly these names; the reader's failure flag is kept
// so that the first broken rule ends the whole reading.
struct StrictBody {
    // Goes from true to false and is not set back by any method, so one check after many reads
    // covers them all.
    bool ok = true;

    // Returns the members in the order of `names`, whatever their order in the text. After a
    // failure the slots not yet filled point at a shared null value, so callers may pass them on
    // to the other methods without a null check. That value is static because the returned
    // pointers outlive the call.
    template <std::size_t N>
    std::array<const Json*, N> object(const Json* v, const std::array<std::string_view, N>& names) {
        std::array<const Json*, N> out{};
        static const Json null_value;
        out.fill(&null_value);
        const auto* o = v ? v->if_object() : nullptr;
        // The comma operator first clears the flag and then returns `out`. An equal count together
        // with every name found leaves no room for an unlisted member.
        if (!o || o->size() != N) return ok = false, out;
        for (std::size_t i = 0; i < N; ++i) {
            const auto it = o->find(names[i]);
            if (it == o->end()) return ok = false, out;
            out[i] = &it->second;
        }
        return out;
    }
    std::uint64_t number(const Json* v, std::uint64_t max) {
        if (!v->if_uint() || *v->if_uint() > max) return ok = false, 0;
        return *v->if_uint();
    }
    // A null also arrives here as the filler of a failed object(), but the flag is already false
    // then, so a missing member is not taken for an absent value.
    std::optional<std::uint64_t> number_or_null(const Json* v, std::uint64_t max) {
        if (v->is_null()) return std::nullopt;
        return number(v, max);
    }
    std::string text(const Json* v) {
        if (!v->if_string()) return ok = false, std::string();
        return *v->if_string();
    }
    std::optional<std::string> text_or_null(const Json* v) {
        if (v->is_null()) return std::nullopt;
        return text(v);
    }
    const Json::Array* array(const Json* v, std::size_t max) {
        const auto* a = v->if_array();
        if (!a || a->size() > max) return ok = false, nullptr;
        return a;
    }
};

// The positions are used as m[0], m[1] and so on below; a name that is moved or added needs its
// index changed with it.
constexpr std::array<std::string_view, 8> kDocumentMembers = {
    "version", "policy_version", "product_id", "service_hash", "revision", "created_ms", "assets", "pairs"};
constexpr std::array<std::string_view, 8> kAssetMembers = {"item_id",        "asset_id",      "asset_rev",
                                                           "class",          "payload_sha256", "source_sha256",
                                                           "object_index",   "duration_ms"};
constexpr std::array<std::string_view, 5> kIndexMembers = {"name", "sha256", "bytes", "objects", "cipher_bytes"};
constexpr std::array<std::string_view, 3> kPairMembers = {"item_id", "video_id", "bundle_id"};

ReleaseAsset read_body_asset(StrictBody& r, const Json& v) {
    const auto m = r.object(&v, kAssetMembers);
    ReleaseAsset a;
    a.item_id = r.text(m[0]);
    a.asset_id = r.text(m[1]);
    a.asset_rev = static_cast<std::uint32_t>(r.number(m[2], UINT32_MAX));
    // The limit keeps the cast from cutting bits: 256 fails here instead of turning into 0. A
    // value such as 7 is read and left for validate_release to refuse.
    a.asset_class = static_cast<std::uint8_t>(r.number(m[3], UINT8_MAX));
    a.payload_sha256 = r.text(m[4]);
    a.source_sha256 = r.text(m[5]);
    // If the asset object was broken, m[6] is the null filler, and this call fails in turn without
    // harm.
    const auto x = r.object(m[6], kIndexMembers);
    a.object_index.name = r.text(x[0]);
    a.object_index.sha256 = r.text(x[1]);
    a.object_index.bytes = static_cast<std::uint32_t>(r.number(x[2], UINT32_MAX));
    a.object_index.objects = static_cast<std::uint32_t>(r.number(x[3], UINT32_MAX));
    a.object_index.cipher_bytes = r.number(x[4], UINT64_MAX);
    a.duration_ms = r.number_or_null(m[7], UINT64_MAX);
    return a;
}

}  // namespace

std::expected<ReleaseDocument, SceneReleaseError> read_release_body(std::string_view json) {
    const auto v = base::parse_json(json);  // refuses repeated members and trailing text
    if (!v) return std::unexpected(SceneReleaseError::Malformed);
    StrictBody r;
    // The pointers in `m` lead into `v`, which must live until the last field has been copied.
    const auto m = r.object(&*v, kDocumentMembers);
    if (!r.ok) return std::unexpected(SceneReleaseError::Malformed);
    ReleaseDocument d;
    d.version = static_cast<std::uint32_t>(r.number(m[0], UINT32_MAX));
    d.policy_version = static_cast<std::uint32_t>(r.number(m[1], UINT32_MAX));
    d.product_id = r.text(m[2]);
    d.service_hash = r.text(m[3]);
    d.revision = static_cast<std::uint32_t>(r.number(m[4], UINT32_MAX));
    d.created_ms = r.number(m[5], UINT64_MAX);
    // Counts are bounded before any member is read into a record.
    if (const auto* assets = r.array(m[6], kMaxReleaseAssets))
        for (const Json& a : *assets) {
            d.assets.push_back(read_body_asset(r, a));
            // Stops at the first broken asset, so the rest of a long array is not read for
            // nothing.
            if (!r.ok) break;
        }
    if (const auto* pairs = r.array(m[7], kMaxReleasePairs))
        for (const Json& p : *pairs) {
            const auto f = r.object(&p, kPairMembers);
            d.pairs.push_back(Pair{r.text(f[0]), r.text(f[1]), r.text_or_null(f[2])});
            if (!r.ok) break;
        }
    // Catches failures from the scalar members, both arrays and their elements in one place. A
    // document with version 9 or no assets still gets through, as those are not questions of form.
    if (!r.ok) return std::unexpected(SceneReleaseError::Malformed);
    return d;
}

// Each name written must stay in step with the arrays above, since the reader refuses both a
// missing and an extra member. Member order is free for the reader but fixed here, so equal
// documents give equal text.
std::string write_release_body(const ReleaseDocument& d) {
    base::JsonWriter w;
    w.begin_object();
    w.key("version"), w.uint64(d.version);
    w.key("policy_version"), w.uint64(d.policy_version);
    w.key("product_id"), w.string(d.product_id);
    w.key("service_hash"), w.string(d.service_hash);
    w.key("revision"), w.uint64(d.revision);
    w.key("created_ms"), w.uint64(d.created_ms);
    w.key("assets"), w.begin_array();
    for (const ReleaseAsset& a : d.assets) {
        w.begin_object();
        w.key("item_id"), w.string(a.item_id);
        w.key("asset_id"), w.string(a.asset_id);
        w.key("asset_rev"), w.uint64(a.asset_rev);
        w.key("class"), w.uint64(a.asset_class);
        w.key("payload_sha256"), w.string(a.payload_sha256);
        w.key("source_sha256"), w.string(a.source_sha256);
        w.key("object_index"), w.begin_object();
        w.key("name"), w.string(a.object_index.name);
        w.key("sha256"), w.string(a.object_index.sha256);
        w.key("bytes"), w.uint64(a.object_index.bytes);
        w.key("objects"), w.uint64(a.object_index.objects);
        w.key("cipher_bytes"), w.uint64(a.object_index.cipher_bytes);
        w.end_object();
        // The key is written even without a value, because the reader counts members and needs all
        // eight.
        w.key("duration_ms");
        if (a.duration_ms)
            w.uint64(*a.duration_ms);
        else
            w.null();
        w.end_object();
    }
    w.end_array();
    w.key("pairs"), w.begin_array();
    for (const Pair& p : d.pairs) {
        w.begin_object();
        w.key("item_id"), w.string(p.item_id);
        w.key("video_id"), w.string(p.video_id);
        w.key("bundle_id");
        if (p.bundle_id)
            w.string(*p.bundle_id);
        else
            w.null();
        w.end_object();
    }
    w.end_array();
    w.end_object();
    return w.take();
}

}  // namespace velqa::content
