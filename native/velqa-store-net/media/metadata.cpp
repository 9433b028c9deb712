/*
 * Turns the service's JSON reply about one video into a checked release record. A strict reader
 * parses the reply, the descriptor inside is decoded and verified against the caller's keys, and
 * the fields around it are then held to the verified body and to the request. The record is built
 * only after the identity checks, from bytes that passed them. The fetching entry point wraps this
 * in session and identity checks on both sides of the network call, while the verifying one can be
 * used alone on a reply already in hand. No state is shared between calls.
 */
#include "velqa-store-net/media/metadata.hpp"

#include <set>

#include "velqa-base/json_reader.hpp"
#include "velqa-base/json_writer.hpp"
#include "velqa-store-net/service/call.hpp"
#include "velqa-store-net/release/signed_release.hpp"

namespace velqa::storenet {
namespace {

using base::JsonReader;

// One object of `IndexBytes`, every key once and no other.
std::optional<content::IndexBytes> read_index_bytes(JsonReader& r) {
    // The slot pointer does two checks at once: an unknown key leaves it null, and a repeated key
    // finds its slot already filled. Either refuses the whole entry.
    if (!r.begin_object("IndexBytes")) return std::nullopt;
    std::optional<std::string> asset, index;
    for (;;) {
        auto key = r.next_key();
        if (!key) return std::nullopt;
        if (!*key) break;
        std::optional<std::string>* slot = **key == "asset_id" ? &asset : **key == "index_b64" ? &index : nullptr;
        if (slot == nullptr || slot->has_value()) return std::nullopt;
        auto s = r.read_string();
        if (!s) return std::nullopt;
        *slot = std::move(*s);
    }
    if (!asset || !index) return std::nullopt;
    return content::IndexBytes{std::move(*asset), std::move(*index)};
}

bool metadata_guard_ok(const content::SessionGuard& guard) { return content::session_guard_current(guard); }

// The lock is only probed: the handle drops on return, so the identity is not held during the
// network call and has to be checked again after it.
std::expected<void, MediaError> metadata_identity_ok(const CacheAccount& account) {
    auto held = lock_identity_checked(account);
    if (!held) return std::unexpected(MediaError{MediaError::Kind::Identity, {}, held.error(), {}});
    return {};
}

// Every failed check of a reply yields this same value, so callers cannot tell which rule was
// broken.
MediaError metadata_invalid() { return MediaError{MediaError::Kind::Transport, MediaError::Cause::InvalidMedia, {}, {}}; }

}  // namespace

std::optional<SignedDocument> read_signed_document(std::string_view text) {
    JsonReader r(text);
    r.set_max_depth(4);
    if (!r.begin_object("SignedDocument")) return std::nullopt;
    SignedDocument d;
    // The set catches repeated keys that the fields cannot show: an empty "indexes" array or an
    // empty string looks the same as one never read.
    std::set<std::string> seen;
    for (;;) {
        auto key = r.next_key();
        if (!key) return std::nullopt;
        if (!*key) break;
        const std::string k = **key;
        if (!seen.insert(k).second) return std::nullopt;
        if (k == "version") {
            auto v = r.read_uint(255, "u8");
            if (!v) return std::nullopt;
            d.version = std::uint8_t(*v);
        } else if (k == "item_id" || k == "video_id" || k == "release_b64") {
            auto s = r.read_string();
            if (!s) return std::nullopt;
            (k == "item_id" ? d.item_id : k == "video_id" ? d.video_id : d.release_b64) = std::move(*s);
        } else if (k == "indexes") {
            if (!r.begin_array("indexes")) return std::nullopt;
            for (;;) {
                auto more = r.next_element();
                if (!more) return std::nullopt;
                if (!*more) break;
                auto entry = read_index_bytes(r);
                if (!entry) return std::nullopt;
                d.indexes.push_back(std::move(*entry));
            }
        } else {
            return std::nullopt;
        }
    }
    // Unknown and repeated keys have already returned, so five distinct keys means that each
    // required one was present. A document without "indexes" stops here with four.
    if (seen.size() != 5 || !r.finish()) return std::nullopt;
    return d;
}

// Writes the keys in a fixed order, while the reader takes them in any order. Reading a reply and
// writing it again may therefore change its bytes, and with them its digest.
std::string write_signed_document(const SignedDocument& doc) {
    base::JsonWriter w;
    w.begin_object();
    w.key("version"), w.uint64(doc.version);
    w.key("item_id"), w.string(doc.item_id);
    w.key("video_id"), w.string(doc.video_id);
    w.key("release_b64"), w.string(doc.release_b64);
    w.key("indexes");
    w.begin_array();
    for (const auto& x : doc.indexes) {
        w.begin_object();
        w.key("asset_id"), w.string(x.asset_id);
        w.key("index_b64"), w.string(x.index_b64);
        w.end_object();
    }
    w.end_array();
    w.end_object();
    return w.take();
}

std::optional<std::vector<std::uint8_t>> decode_asset_index(std::span<const content::IndexBytes> indexes,
                                                            std::string_view asset_id) {
    const auto id = content::parse_ulid(asset_id);
    if (!id) return std::nullopt;
    const std::string canonical = content::format_ulid(*id);
    // The first entry with the canonical id decides: if its base64 is bad the result is none, and
    // later entries are not tried.
    for (const auto& x : indexes) {
        if (x.asset_id != canonical) continue;
        auto bytes = content::base64_decode_std(x.index_b64);
        if (!bytes) return std::nullopt;
        return std::move(*bytes);
    }
    return std::nullopt;
}

std::string media_metadata_path(const content::Ulid& video_id, std::uint32_t asset_rev) {
    return std::string(kMediaMetadataPath) + content::format_ulid(video_id) + "/" + std::to_string(asset_rev);
}

std::expected<std::shared_ptr<const MediaReleaseRecord>, MediaError> verify_media_metadata(
    std::span<const std::uint8_t> reply, const MediaMetadataRequest& q) {
    if (reply.empty() || reply.size() > kMaxMediaMetadataReply) return std::unexpected(metadata_invalid());
    const auto doc = read_signed_document(std::string_view(reinterpret_cast<const char*>(reply.data()), reply.size()));
    // The length is bounded before decoding. The largest descriptor, 1,048,652 bytes, encodes to
    // 349,551 groups of 4, or 1,398,204 characters, which is one below the exclusive limit.
    if (!doc || doc->version != 1 || doc->release_b64.size() >= kMaxReleaseBase64) return std::unexpected(metadata_invalid());
    auto blob = content::base64_decode_std(doc->release_b64);
    // Encoding the bytes again and comparing refuses any other base64 spelling of the same
    // descriptor, so one blob has one accepted text.
    if (!blob || content::base64_encode_std(*blob) != doc->release_b64) return std::unexpected(metadata_invalid());
    const auto verified = verify_release_descriptor(*blob, q.trusted_keys, service_id_digest(q.endpoint.service_id),
                                                    std::max<std::uint32_t>(q.minimum_revision, 1));
    if (!verified) return std::unexpected(metadata_invalid());
    const content::ReleaseDocument& body = verified->body;

    // The product and assets come from the verified body, but the ids and indexes come from the
    // JSON around it, which the descriptor's check does not cover. This ties the two together.
    const content::MediaRelease cross{body.product_id, doc->item_id, doc->video_id, body.assets, doc->indexes};
    if (!content::verify_media_release(cross)) return std::unexpected(metadata_invalid());
    if (body.pairs.size() != 1 || body.pairs[0].item_id != doc->item_id || body.pairs[0].video_id != doc->video_id)
        return std::unexpected(metadata_invalid());
    const std::string video_text = content::format_ulid(q.video_id);
    const content::ReleaseAsset* video = nullptr;
    for (const auto& a : body.assets)
        if (a.asset_id == video_text) video = &a;
    // The earlier checks make the reply agree with itself; these make it the answer to this
    // request. Without them a genuine release of another video or revision would pass.
    const auto item_id = content::parse_canonical_ulid(doc->item_id);
    const auto video_id = content::parse_canonical_ulid(doc->video_id);
    if (!video || !item_id || *item_id != q.item_id || !video_id || *video_id != q.video_id ||
        video->asset_rev != q.asset_rev || video->asset_class != std::uint8_t(content::AssetClass::Video))
        return std::unexpected(metadata_invalid());

    auto record = std::make_shared<MediaReleaseRecord>();
    // A pair without a bundle leaves bundle_index empty, but a pair that names one must come with
    // a decodable index.
    if (const auto& bundle = body.pairs[0].bundle_id) {
        record->bundle_index = decode_asset_index(doc->indexes, *bundle);
        if (!record->bundle_index) return std::unexpected(metadata_invalid());
    }
    bool found = false;
    for (const auto& x : doc->indexes) {
        if (x.asset_id != video_text) continue;
        auto bytes = content::base64_decode_std(x.index_b64);
        if (!bytes) return std::unexpected(metadata_invalid());
        record->video_index = std::move(*bytes);
        found = true;
        break;
    }
    if (!found) return std::unexpected(metadata_invalid());
    record->release = std::move(*blob);
    record->item_id = q.item_id;
    record->video_id = q.video_id;
    return record;
}

std::expected<std::shared_ptr<const MediaReleaseRecord>, MediaError> fetch_media_metadata(const MediaMetadataRequest& q) {
    // Guard and identity are checked before the call, so a session that has ended sends nothing,
    // and again afterwards.
    if (!metadata_guard_ok(q.guard)) return std::unexpected(MediaError{MediaError::Kind::Cancelled, {}, {}, {}});
    if (auto ok = metadata_identity_ok(q.account); !ok) return std::unexpected(ok.error());
    // A zero revision or an all-zero id is refused here as InvalidInput, without a request being
    // sent.
    if (q.asset_rev == 0 || q.item_id == content::Ulid{} || q.video_id == content::Ulid{})
        return std::unexpected(MediaError{MediaError::Kind::Transport, MediaError::Cause::InvalidInput, {}, {}});
    const auto reply = service_json_call(q.endpoint, "GET", media_metadata_path(q.video_id, q.asset_rev), std::nullopt,
                                         std::nullopt, kMaxMediaMetadataReply);
    if (!reply) return std::unexpected(MediaError{MediaError::Kind::Transport, MediaError::Cause::Call, {}, reply.error()});
    auto record = verify_media_metadata(*reply, q);
    // A reply that fails verification is reported as such, even if the session ended in the
    // meantime.
    if (!record) return record;
    // The call may have taken long enough for the session or account to change, so a good record
    // is still dropped if either did.
    if (!metadata_guard_ok(q.guard)) return std::unexpected(MediaError{MediaError::Kind::Cancelled, {}, {}, {}});
    if (auto ok = metadata_identity_ok(q.account); !ok) return std::unexpected(ok.error());
    return record;
}

}  // namespace velqa::storenet
