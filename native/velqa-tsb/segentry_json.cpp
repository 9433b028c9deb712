/*
 * Turns frame references into JSON and back, and reads the roots text that maps tree names to such
 * references. Reading has two paths: a streaming one that also sees repeated keys, and one over an
 * already parsed value. Both use a field's position in kFields to pick the member in set_field, so
 * table and switch must stay in step. The functions that take text convert reader errors to
 * bad_schema at the outer edge and call finish() once the value is read.
 */
#include "velqa-tsb/segentry_json.hpp"

#include <fmt/format.h>

#include <array>

namespace velqa::tsb {

using velqa::base::Json;
using velqa::base::JsonError;
using velqa::base::JsonReader;
using velqa::base::JsonWriter;

namespace {

// Index 1, kind, is singled out by number in both readers as the one 8-bit field, so moving it
// means changing them too.
constexpr std::array<const char*, 6> kFields = {"seg_id", "kind", "offset", "frame_len", "aux_a", "aux_b"};

void set_field(SegEntry& e, std::size_t i, std::uint64_t v) {
    switch (i) {
        case 0: e.seg_id = v; break;
        // The cast would drop high bits, so callers must have limited the value to 255.
        case 1: e.kind = static_cast<std::uint8_t>(v); break;
        case 2: e.offset = v; break;
        case 3: e.frame_len = v; break;
        case 4: e.aux_a = v; break;
        default: e.aux_b = v; break;
    }
}

int field_index(std::string_view key) {
    for (std::size_t i = 0; i < kFields.size(); ++i)
        if (key == kFields[i]) return static_cast<int>(i);
    return -1;
}

}  // namespace

// The key names are spelled out here and in seg_entry_to_json_value, apart from kFields; a renamed
// field has to change in all three places.
void write_seg_entry_json(JsonWriter& w, const SegEntry& e) {
    w.begin_object();
    w.key("seg_id");
    w.uint64(e.seg_id);
    w.key("kind");
    w.uint64(e.kind);
    w.key("offset");
    w.uint64(e.offset);
    w.key("frame_len");
    w.uint64(e.frame_len);
    w.key("aux_a");
    w.uint64(e.aux_a);
    w.key("aux_b");
    w.uint64(e.aux_b);
    w.end_object();
}

velqa::base::Json seg_entry_to_json_value(const SegEntry& e) {
    using velqa::base::Json;
    return Json(Json::Object{{"seg_id", Json(e.seg_id)},
                             {"kind", Json(static_cast<std::uint64_t>(e.kind))},
                             {"offset", Json(e.offset)},
                             {"frame_len", Json(e.frame_len)},
                             {"aux_a", Json(e.aux_a)},
                             {"aux_b", Json(e.aux_b)}});
}

void blob_ref_to_json_value(velqa::base::Json::Object& object, const SegEntry& e) {
    // Replaces an existing "$tsb_blob" member and leaves the object's other members alone.
    object.insert_or_assign("$tsb_blob", seg_entry_to_json_value(e));
}

std::string seg_entry_json_text(const SegEntry& e) {
    JsonWriter w;
    write_seg_entry_json(w, e);
    return w.take();
}

// Accepts the fields in any order and skips unknown keys, but each of the six must appear exactly
// once.
std::expected<SegEntry, JsonError> read_seg_entry_json(JsonReader& r) {
    if (auto b = r.begin_object("struct SegEntry"); !b) return std::unexpected(b.error());
    SegEntry e;
    std::array<bool, 6> seen{};
    for (;;) {
        auto key = r.next_key();
        if (!key) return std::unexpected(key.error());
        // An empty optional marks the end of the object, not an error.
        if (!*key) break;
        const int i = field_index(**key);
        if (i < 0) {
            // The unknown key's value has to be consumed, or the next next_key() would start in
            // front of it.
            if (auto s = r.skip_value(); !s) return std::unexpected(s.error());
            continue;
        }
        // Checked before the value is read, so a repeated key is reported even when its second
        // value is malformed.
        if (seen[i]) return std::unexpected(r.error(fmt::format("duplicate field `{}`", kFields[i])));
        seen[i] = true;
        auto v = i == 1 ? r.read_uint(255, "u8") : r.read_uint(UINT64_MAX, "u64");
        if (!v) return std::unexpected(v.error());
        set_field(e, static_cast<std::size_t>(i), *v);
    }
    // Reports the first gap in table order: for `{}` that is `seg_id`.
    for (std::size_t i = 0; i < kFields.size(); ++i)
        if (!seen[i]) return std::unexpected(r.error(fmt::format("missing field `{}`", kFields[i])));
    return e;
}

// Looks fields up in table order, so the first faulty field in that order decides the error,
// wherever it stands in the object. Unknown members are ignored.
TsbResult<SegEntry> decode_seg_entry_json(const Json& value) {
    const auto* obj = value.if_object();
    if (obj == nullptr)
        return std::unexpected(TsbError::bad_schema(velqa::base::json_invalid_type(value, "struct SegEntry").message));
    SegEntry e;
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        auto it = obj->find(kFields[i]);
        if (it == obj->end())
            return std::unexpected(TsbError::bad_schema(fmt::format("missing field `{}`", kFields[i])));
        const std::uint64_t* u = it->second.if_uint();
        if (u == nullptr)
            return std::unexpected(
                TsbError::bad_schema(velqa::base::json_invalid_type(it->second, i == 1 ? "u8" : "u64").message));
        // For a kind of 256 the message reads "invalid value: integer `256`, expected u8".
        if (i == 1 && *u > 255)
            return std::unexpected(TsbError::bad_schema(fmt::format("invalid value: integer `{}`, expected u8", *u)));
        set_field(e, i, *u);
    }
    return e;
}

TsbResult<SegEntry> decode_seg_entry_json_text(std::string_view text) {
    JsonReader r(text);
    auto e = read_seg_entry_json(r);
    if (e) {
        // Runs only after a successful read, so an error inside the object is reported ahead of
        // trailing text.
        if (auto f = r.finish(); !f) return std::unexpected(TsbError::bad_schema(f.error().text()));
        return *e;
    }
    return std::unexpected(TsbError::bad_schema(e.error().text()));
}

namespace {

// Keys are free tree names, so none is unknown, but a name may occur only once. An empty object
// gives an empty list.
std::expected<RootsList, JsonError> read_trees(JsonReader& r) {
    if (auto b = r.begin_object("a map"); !b) return std::unexpected(b.error());
    RootsList trees;
    for (;;) {
        auto key = r.next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) break;
        if (trees.contains(**key)) return std::unexpected(r.error(fmt::format("duplicate field `{}`", **key)));
        auto e = read_seg_entry_json(r);
        if (!e) return std::unexpected(e.error());
        trees.emplace(std::move(**key), *e);
    }
    return trees;
}

struct RootsV2 {
    std::uint64_t version = 0;
    RootsList trees;
};

// Takes two shapes: an array with the version first and the trees second, or an object with both
// keys in any order. `[2,{}]` and `{"version":2,"trees":{}}` give the same result.
std::expected<RootsV2, JsonError> read_roots_v2(JsonReader& r) {
    RootsV2 out;
    if (r.peek() == JsonReader::Next::Array) {
        if (auto b = r.begin_array("struct RootsV2"); !b) return std::unexpected(b.error());
        auto has = r.next_element();
        if (!has) return std::unexpected(has.error());
        if (!*has) return std::unexpected(r.error("invalid length 0, expected struct RootsV2 with 2 elements"));
        auto v = r.read_uint(UINT32_MAX, "u32");
        if (!v) return std::unexpected(v.error());
        out.version = *v;
        has = r.next_element();
        if (!has) return std::unexpected(has.error());
        if (!*has) return std::unexpected(r.error("invalid length 1, expected struct RootsV2 with 2 elements"));
        auto t = read_trees(r);
        if (!t) return std::unexpected(t.error());
        out.trees = std::move(*t);
        has = r.next_element();
        if (!has) return std::unexpected(has.error());
        // A third element is an error, whereas extra keys in the object form are skipped.
        if (*has) return std::unexpected(r.error("trailing characters"));
        return out;
    }
    if (auto b = r.begin_object("struct RootsV2"); !b) return std::unexpected(b.error());
    bool seen_version = false, seen_trees = false;
    for (;;) {
        auto key = r.next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) break;
        if (**key == "version") {
            if (seen_version) return std::unexpected(r.error("duplicate field `version`"));
            seen_version = true;
            auto v = r.read_uint(UINT32_MAX, "u32");
            if (!v) return std::unexpected(v.error());
            out.version = *v;
        } else if (**key == "trees") {
            if (seen_trees) return std::unexpected(r.error("duplicate field `trees`"));
            seen_trees = true;
            auto t = read_trees(r);
            if (!t) return std::unexpected(t.error());
            out.trees = std::move(*t);
        } else if (auto s = r.skip_value(); !s) {
            return std::unexpected(s.error());
        }
    }
    // Flags are needed because a version of 0 or an empty tree map is also what an absent field
    // would leave behind.
    if (!seen_version) return std::unexpected(r.error("missing field `version`"));
    if (!seen_trees) return std::unexpected(r.error("missing field `trees`"));
    return out;
}

}  // namespace

TsbResult<RootsList> decode_roots_v2_json(std::string_view text) {
    JsonReader r(text);
    auto v = read_roots_v2(r);
    if (!v) return std::unexpected(TsbError::bad_schema(v.error().text()));
    if (auto f = r.finish(); !f) return std::unexpected(TsbError::bad_schema(f.error().text()));
    // The version is judged after the whole text has parsed, so malformed text of another version
    // gives the parse error, not "roots version".
    if (v->version != 2) return std::unexpected(TsbError::bad_schema("roots version"));
    return std::move(v->trees);
}

}  // namespace velqa::tsb
