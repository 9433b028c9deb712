/*
 * Turns release documents and media releases into pretty-printed JSON and reads them back
 * strictly. Both readers pass through read_whole, which parses the text, runs a lambda over the
 * parsed value and returns either the record or one error text. The Members objects of one read,
 * nested ones included, write to the same error string, and the first message stays. Reading
 * therefore carries on with empty or zero values after a failure, and the half-filled record is
 * dropped at the end. Writers and readers must change together, since a member known to one side
 * only makes the read fail.
 */
#include "release_json.hpp"

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>

#include "velqa-base/json.hpp"
#include "velqa-base/json_writer.hpp"

namespace lesson_release {
namespace {

using velqa::base::Json;
using velqa::base::JsonWriter;
using namespace velqa::content;

void write_asset(JsonWriter& w, const ReleaseAsset& a) {
    w.begin_object();
    w.key("item_id"), w.string(a.item_id);
    w.key("asset_id"), w.string(a.asset_id);
    w.key("class"), w.uint64(a.asset_class);
    // The test is on the optional, not on its value: a duration of 0 is written, an absent one
    // leaves no member at all.
    if (a.duration_ms) w.key("duration_ms"), w.uint64(*a.duration_ms);
    w.key("payload_sha256"), w.string(a.payload_sha256);
    w.key("source_sha256"), w.string(a.source_sha256);
    w.key("asset_rev"), w.uint64(a.asset_rev);
    w.key("object_index"), w.begin_object();
    w.key("name"), w.string(a.object_index.name);
    w.key("sha256"), w.string(a.object_index.sha256);
    w.key("bytes"), w.uint64(a.object_index.bytes);
    w.key("objects"), w.uint64(a.object_index.objects);
    w.key("cipher_bytes"), w.uint64(a.object_index.cipher_bytes);
    w.end_object();
    w.end_object();
}

// A JSON object whose members are taken one by one; what is left over is an error.
class Members {
public:
    // A value that is not an object leaves object_ empty. Later required takes fail as well, but
    // their messages are ignored because this one came first.
    Members(const Json& v, std::string where, std::string& error) : where_(std::move(where)), error_(error) {
        if (const auto* o = v.if_object())
            object_ = *o;
        else
            fail("", "phải là object");
    }
    // Moves a member out of object_ into taken_, so what stays in object_ is what nobody asked
    // for. A second take of the same key finds nothing. The pointer is valid as long as this
    // Members lives. A member holding JSON null counts as present and goes on to the caller's type
    // check.
    const Json* take(std::string_view key, bool required = true) {
        const auto it = object_.find(key);
        if (it == object_.end()) {
            if (required) fail(key, "thiếu");
            return nullptr;
        }
        // The copy has to come before the erase, which destroys the value the iterator points to.
        taken_.push_back(it->second);
        object_.erase(it);
        return &taken_.back();
    }
    // Gives an empty string when the member is missing or of another type; callers need no check
    // of their own because the error is already recorded. An empty string in the JSON is accepted.
    std::string text(std::string_view key) {
        const Json* v = take(key);
        if (v && !v->if_string()) fail(key, "phải là chuỗi");
        return v && v->if_string() ? *v->if_string() : std::string();
    }
    std::optional<std::string> optional_text(std::string_view key) {
        const Json* v = take(key, false);
        if (!v) return std::nullopt;
        if (!v->if_string()) fail(key, "phải là chuỗi");
        return v->if_string() ? std::optional(*v->if_string()) : std::nullopt;
    }
    // The limit is inclusive. With a max of 255, 255 is accepted, while 256 records an error and
    // gives 0.
    std::uint64_t number(std::string_view key, std::uint64_t max) {
        const Json* v = take(key);
        return v ? checked(key, *v, max) : 0;
    }
    std::optional<std::uint64_t> optional_number(std::string_view key, std::uint64_t max) {
        const Json* v = take(key, false);
        if (!v) return std::nullopt;
        return checked(key, *v, max);
    }
    // The reference points into taken_ or to the static empty array. It stays usable while further
    // members are taken, because push_back on a deque does not move its elements. After a failure
    // the caller's loop simply runs zero times.
    const Json::Array& array(std::string_view key) {
        static const Json::Array empty;
        const Json* v = take(key);
        if (v && !v->if_array()) fail(key, "phải là mảng");
        return v && v->if_array() ? *v->if_array() : empty;
    }
    // Call this after the last take, or members still to be read are reported as unknown. Only the
    // first leftover is named.
    void finish() {
        if (!object_.empty()) fail(object_.begin()->first, "không được biết");
    }
    // Keeps the first failure only. For where_ "release.pairs[2]" and key "video_id" the message
    // starts "release.pairs[2].video_id: "; an empty key names the value itself, as in "release:
    // ".
    void fail(std::string_view key, std::string_view what) {
        if (error_.empty()) error_ = where_ + (key.empty() ? "" : "." + std::string(key)) + ": " + std::string(what);
    }

private:
    std::uint64_t checked(std::string_view key, const Json& v, std::uint64_t max) {
        if (!v.if_uint() || *v.if_uint() > max) {
            fail(key, "phải là số nguyên không âm trong phạm vi");
            return 0;
        }
        return *v.if_uint();
    }
    std::string where_;
    // Owned by read_whole and shared by the Members of one read, so it must outlive them.
    std::string& error_;
    Json::Object object_;
    std::deque<Json> taken_;  // stable addresses for what take() returned
};

ReleaseAsset read_asset(const Json& v, const std::string& where, std::string& error) {
    Members m(v, where, error);
    ReleaseAsset a;
    a.item_id = m.text("item_id");
    a.asset_id = m.text("asset_id");
    // The limit passed to number() matches the width of the cast, so an oversized value is refused
    // and not cut down.
    a.asset_class = static_cast<std::uint8_t>(m.number("class", UINT8_MAX));
    a.duration_ms = m.optional_number("duration_ms", UINT64_MAX);
    a.payload_sha256 = m.text("payload_sha256");
    a.source_sha256 = m.text("source_sha256");
    a.asset_rev = static_cast<std::uint32_t>(m.number("asset_rev", UINT32_MAX));
    // The nested object gets its own Members and its own finish(), so unknown members inside it
    // are refused too. If it is missing, take() has already recorded that.
    if (const Json* x = m.take("object_index")) {
        Members d(*x, where + ".object_index", error);
        a.object_index.name = d.text("name");
        a.object_index.sha256 = d.text("sha256");
        a.object_index.bytes = static_cast<std::uint32_t>(d.number("bytes", UINT32_MAX));
        a.object_index.objects = static_cast<std::uint32_t>(d.number("objects", UINT32_MAX));
        a.object_index.cipher_bytes = d.number("cipher_bytes", UINT64_MAX);
        d.finish();
    }
    m.finish();
    return a;
}

// The record is returned only if the error string is still empty after the read, so a reader
// reports trouble through that string alone.
template <class T, class F>
std::expected<T, std::string> read_whole(std::string_view text, F&& read) {
    const auto v = velqa::base::parse_json(text);
    if (!v) return std::unexpected(v.error().text());
    std::string error;
    T out = read(*v, error);
    if (!error.empty()) return std::unexpected(error);
    return out;
}

}  // namespace

std::string write_release_document_json(const ReleaseDocument& r) {
    JsonWriter w(velqa::base::JsonStyle::Pretty);
    w.begin_object();
    w.key("version"), w.uint64(r.version);
    w.key("policy_version"), w.uint64(r.policy_version);
    w.key("product_id"), w.string(r.product_id);
    w.key("service_hash"), w.string(r.service_hash);
    w.key("revision"), w.uint64(r.revision);
    w.key("created_ms"), w.uint64(r.created_ms);
    w.key("assets"), w.begin_array();
    for (const ReleaseAsset& a : r.assets) write_asset(w, a);
    w.end_array();
    w.key("pairs"), w.begin_array();
    for (const Pair& p : r.pairs) {
        w.begin_object();
        w.key("item_id"), w.string(p.item_id);
        w.key("video_id"), w.string(p.video_id);
        // As with an asset's duration, an absent bundle leaves no member, which optional_text
        // reads back as nullopt.
        if (p.bundle_id) w.key("bundle_id"), w.string(*p.bundle_id);
        w.end_object();
    }
    w.end_array();
    w.end_object();
    return w.take() + "\n";
}

std::string write_media_release_json(const MediaRelease& m) {
    JsonWriter w(velqa::base::JsonStyle::Pretty);
    w.begin_object();
    w.key("product_id"), w.string(m.product_id);
    w.key("item_id"), w.string(m.item_id);
    w.key("video_id"), w.string(m.video_id);
    w.key("assets"), w.begin_array();
    for (const ReleaseAsset& a : m.assets) write_asset(w, a);
    w.end_array();
    w.key("indexes"), w.begin_array();
    for (const IndexBytes& x : m.indexes) {
        w.begin_object();
        w.key("asset_id"), w.string(x.asset_id);
        w.key("index_b64"), w.string(x.index_b64);
        w.end_object();
    }
    w.end_array();
    w.end_object();
    return w.take() + "\n";
}

std::expected<ReleaseDocument, std::string> read_release_document_json(std::string_view text) {
    return read_whole<ReleaseDocument>(text, [](const Json& v, std::string& error) {
        Members m(v, "release", error);
        ReleaseDocument r;
        r.version = static_cast<std::uint32_t>(m.number("version", UINT32_MAX));
        r.policy_version = static_cast<std::uint32_t>(m.number("policy_version", UINT32_MAX));
        r.product_id = m.text("product_id");
        r.service_hash = m.text("service_hash");
        r.revision = static_cast<std::uint32_t>(m.number("revision", UINT32_MAX));
        r.created_ms = m.number("created_ms", UINT64_MAX);
        const auto& assets = m.array("assets");
        // The position, counted from 0, goes into the path so that a message points to the exact
        // element.
        for (std::size_t i = 0; i < assets.size(); ++i)
            r.assets.push_back(read_asset(assets[i], "release.assets[" + std::to_string(i) + "]", error));
        const auto& pairs = m.array("pairs");
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            // Made anew for each pair, so leftovers are checked pair by pair.
            Members p(pairs[i], "release.pairs[" + std::to_string(i) + "]", error);
            Pair out;
            out.item_id = p.text("item_id");
            out.video_id = p.text("video_id");
            out.bundle_id = p.optional_text("bundle_id");
            p.finish();
            r.pairs.push_back(std::move(out));
        }
        // Runs last, so a fault inside an asset or pair is reported ahead of an unknown top-level
        // member.
        m.finish();
        return r;
    });
}

std::expected<MediaRelease, std::string> read_media_release_json(std::string_view text) {
    return read_whole<MediaRelease>(text, [](const Json& v, std::string& error) {
        Members m(v, "media", error);
        MediaRelease r;
        r.product_id = m.text("product_id");
        r.item_id = m.text("item_id");
        r.video_id = m.text("video_id");
        const auto& assets = m.array("assets");
        for (std::size_t i = 0; i < assets.size(); ++i)
            r.assets.push_back(read_asset(assets[i], "media.assets[" + std::to_string(i) + "]", error));
        const auto& indexes = m.array("indexes");
        for (std::size_t i = 0; i < indexes.size(); ++i) {
            Members x(indexes[i], "media.indexes[" + std::to_string(i) + "]", error);
            IndexBytes out;
            out.asset_id = x.text("asset_id");
            // Kept as the text it is; nothing here decodes it.
            out.index_b64 = x.text("index_b64");
            x.finish();
            r.indexes.push_back(std::move(out));
        }
        m.finish();
        return r;
    });
}

}  // namespace lesson_release
