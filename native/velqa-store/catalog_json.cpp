/*
 * Turns catalog JSON into the records and back, with one key table per record. A reader hands
 * read_json_record its table, a mask of required keys and a callback that gets a key's index and
 * reads the value into the matching field. Nested records are read from inside that callback on
 * the same JsonReader, so one position runs through the whole document. The writers append to a
 * single string and take key names from the same tables by index, except write_catalog_response,
 * which spells out its own. A table's order, its mask, the switch cases and the writer's indices
 * therefore have to change together.
 */
#include "velqa-store/catalog_json.hpp"

#include "velqa-base/json_writer.hpp"
#include "velqa-store/json_record.hpp"

#include <fmt/format.h>

#include <array>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

namespace velqa::store {

namespace {

// Adapts the list reader to the shape the record callbacks need: the value goes into a field and
// only success or the error is returned.
Read read_texts(JsonReader& r, std::vector<std::string>& out) {
    return read_into(deserialize_discovery_string_list(r), out);
}

// The index here is both the case number in read_asset and the subscript in append_asset.
constexpr std::array<std::string_view, 5> kAssetKeys = {"asset_id", "asset_rev", "kind", "duration_ms", "total_bytes"};

std::expected<AssetMeta, JsonError> read_asset(JsonReader& r) {
    AssetMeta a;
    // Bit i of the mask stands for key i: 0b00111 requires asset_id, asset_rev and kind, and
    // leaves duration_ms and total_bytes optional.
    auto ok = read_json_record(r, "struct AssetMeta", kAssetKeys, 0b00111, [&](std::size_t i) -> Read {
        switch (i) {
            case 0: return read_text(r, a.asset_id);
            case 1: return read_u32(r, a.asset_rev);
            case 2: return read_text(r, a.kind);
            case 3: return read_optional_u64(r, a.duration_ms);
            // The last key takes the default so that every path returns. A key added to the table
            // without a case of its own would land here and be read into total_bytes.
            default: return read_optional_u64(r, a.total_bytes);
        }
    });
    if (!ok) return std::unexpected(ok.error());
    return a;
}

// "level", at index 5, is the one entry that is not a list, which is why append_discovery cannot
// write them all in one loop.
constexpr std::array<std::string_view, 9> kDiscoveryKeys = {"authors", "players", "topics",  "openings",     "phases",
                                                            "level",   "aliases", "goals",   "prerequisites"};

// Fills `out` only once the whole record has been read, so an error inside it leaves `out`
// untouched.
Read read_discovery(JsonReader& r, std::optional<Discovery>& out) {
    // There are three outcomes: an error, a null that was taken, or no null, in which case the
    // value is still there for the record reader below.
    auto null = r.take_null();
    if (!null) return std::unexpected(null.error());
    if (*null) {
        out.reset();
        return {};
    }
    Discovery d;
    // With a mask of 0 no key is required, so `{}` gives a present Discovery with empty lists,
    // which is not equal to the none that null gives.
    auto ok = read_json_record(r, "struct Discovery", kDiscoveryKeys, 0, [&](std::size_t i) -> Read {
        switch (i) {
            case 0: return read_texts(r, d.authors);
            case 1: return read_texts(r, d.players);
            case 2: return read_texts(r, d.topics);
            case 3: return read_texts(r, d.openings);
            case 4: return read_texts(r, d.phases);
            case 5: return read_optional_text(r, d.level);
            case 6: return read_texts(r, d.aliases);
            case 7: return read_texts(r, d.goals);
            default: return read_texts(r, d.prerequisites);
        }
    });
    if (!ok) return std::unexpected(ok.error());
    out = std::move(d);
    return {};
}

constexpr std::array<std::string_view, 13> kItemKeys = {"item_id",  "kind",      "parent_id",  "position", "title",
                                                        "summary",  "discovery", "cover_url",  "youtube_id",
                                                        "preview",  "rev",       "assets",     "scene"};

constexpr std::array<std::string_view, 2> kCursorKeys = {"since", "after"};

// write_catalog_response repeats these names in its format strings, so a key renamed or moved here
// has to be changed there too.
constexpr std::array<std::string_view, 6> kResponseKeys = {"rev",   "store_enabled", "refresh_minutes",
                                                           "items", "retired_ids",   "next"};

// Scene values written back: sorted keys (the map's order), integers in decimal, other numbers
// in their shortest form. False for a number JSON cannot hold.
bool append_value(std::string& out, const base::Json& v) {
    using Kind = base::Json::Kind;
    // Recurses once per nesting level. On false, `out` keeps whatever was appended before the bad
    // number; append_catalog_item cuts it off again.
    switch (v.kind()) {
        case Kind::Null: out += "null"; return true;
        case Kind::Bool: out += *v.if_bool() ? "true" : "false"; return true;
        case Kind::Int: fmt::format_to(std::back_inserter(out), "{}", *v.if_int()); return true;
        case Kind::Uint: fmt::format_to(std::back_inserter(out), "{}", *v.if_uint()); return true;
        case Kind::Float:
            // Tested before anything is appended, as JSON has no spelling for infinity or NaN.
            if (!std::isfinite(*v.if_float())) return false;
            base::append_json_double(out, *v.if_float());
            return true;
        case Kind::String: base::append_json_string(out, *v.if_string()); return true;
        case Kind::Array: {
            out += '[';
            bool first = true;
            for (const base::Json& e : *v.if_array()) {
                if (!first) out += ',';
                first = false;
                if (!append_value(out, e)) return false;
            }
            out += ']';
            return true;
        }
        case Kind::Object: {
            out += '{';
            bool first = true;
            // An object read as {"b":1,"a":[true,null]} comes out as {"a":[true,null],"b":1}.
            for (const auto& [k, e] : *v.if_object()) {
                if (!first) out += ',';
                first = false;
                base::append_json_string(out, k);
                out += ':';
                if (!append_value(out, e)) return false;
            }
            out += '}';
            return true;
        }
    }
    // Reached only by a kind outside the cases above, since each of them returns.
    return false;
}

// The comma goes before the key, so only the first key of an object passes `first`: `"item_id":`
// is followed by `,"kind":`.
void append_key(std::string& out, std::string_view key, bool first = false) {
    if (!first) out += ',';
    out += '"';
    out += key;  // the record keys need no escaping
    out += "\":";
}

// An empty string is written as "" and stays distinct from none, which is written as null; the key
// is there either way.
void append_optional_text(std::string& out, const std::optional<std::string>& s) {
    if (s)
        base::append_json_string(out, *s);
    else
        out += "null";
}

void append_texts(std::string& out, const std::vector<std::string>& list) {
    out += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += ',';
        base::append_json_string(out, list[i]);
    }
    out += ']';
}

void append_optional_u64(std::string& out, const std::optional<std::uint64_t>& n) {
    if (n)
        fmt::format_to(std::back_inserter(out), "{}", *n);
    else
        out += "null";
}

void append_discovery(std::string& out, const Discovery& d) {
    // Same order as the first five entries of kDiscoveryKeys. The loop pairs the two by index, so
    // swapping two lists here would put their texts under the wrong keys without any error.
    const std::vector<std::string>* lists[] = {&d.authors, &d.players, &d.topics, &d.openings, &d.phases};
    out += '{';
    for (std::size_t i = 0; i < 5; ++i) {
        append_key(out, kDiscoveryKeys[i], i == 0);
        append_texts(out, *lists[i]);
    }
    append_key(out, kDiscoveryKeys[5]);
    append_optional_text(out, d.level);
    append_key(out, kDiscoveryKeys[6]);
    append_texts(out, d.aliases);
    append_key(out, kDiscoveryKeys[7]);
    append_texts(out, d.goals);
    append_key(out, kDiscoveryKeys[8]);
    append_texts(out, d.prerequisites);
    out += '}';
}

void append_asset(std::string& out, const AssetMeta& a) {
    out += '{';
    append_key(out, kAssetKeys[0], true);
    base::append_json_string(out, a.asset_id);
    append_key(out, kAssetKeys[1]);
    fmt::format_to(std::back_inserter(out), "{}", a.asset_rev);
    append_key(out, kAssetKeys[2]);
    base::append_json_string(out, a.kind);
    append_key(out, kAssetKeys[3]);
    append_optional_u64(out, a.duration_ms);
    append_key(out, kAssetKeys[4]);
    append_optional_u64(out, a.total_bytes);
    out += '}';
}

}  // namespace

std::expected<std::vector<std::string>, JsonError> deserialize_discovery_string_list(JsonReader& r) {
    return read_list<std::string>(r, [](JsonReader& rr) { return rr.read_string("a string"); });
}

std::expected<CatalogItem, JsonError> deserialize_catalog_item(JsonReader& r) {
    CatalogItem it;
    // Bits 0, 1 and 4 are set: item_id, kind and title are required. An item with just those three
    // keeps position 0, preview false, rev 0 and no assets.
    auto ok = read_json_record(r, "struct CatalogItem", kItemKeys, 0b0000000010011, [&](std::size_t i) -> Read {
        switch (i) {
            case 0: return read_text(r, it.item_id);
            case 1: return read_text(r, it.kind);
            case 2: return read_optional_text(r, it.parent_id);
            // The one signed number among the records; the bounds are the full 64-bit range, so
            // negative positions are accepted.
            case 3: return read_into(r.read_int(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), "i64"), it.position);
            case 4: return read_text(r, it.title);
            case 5: return read_optional_text(r, it.summary);
            case 6: return read_discovery(r, it.discovery);
            case 7: return read_optional_text(r, it.cover_url);
            case 8: return read_optional_text(r, it.youtube_id);
            case 9: return read_flag(r, it.preview);
            case 10: return read_u64(r, it.rev);
            case 11: return read_into(read_list<AssetMeta>(r, read_asset), it.assets);
            default: {
                // Any value, null included: a present null is scene data.
                auto v = r.read_value();
                if (!v) return std::unexpected(v.error());
                // Assigning makes the optional engaged even when the value is a JSON null, so
                // append_catalog_item writes "scene":null for it. Without the key the optional
                // stays empty and the key is left out.
                it.scene = std::move(*v);
                return {};
            }
        }
    });
    if (!ok) return std::unexpected(ok.error());
    return it;
}

std::expected<std::vector<CatalogItem>, JsonError> deserialize_catalog_item_seq(JsonReader& r) {
    return read_list<CatalogItem>(r, [](JsonReader& rr) { return deserialize_catalog_item(rr); });
}

// The outer expected carries a read error and the inner optional a null, so callers must test
// both. A cursor that is not null needs both keys, as the mask 0b11 says.
std::expected<std::optional<CatalogCursor>, JsonError> deserialize_catalog_cursor(JsonReader& r) {
    auto null = r.take_null();
    if (!null) return std::unexpected(null.error());
    if (*null) return std::optional<CatalogCursor>{};
    CatalogCursor c;
    auto ok = read_json_record(r, "struct CatalogCursor", kCursorKeys, 0b11, [&](std::size_t i) -> Read {
        return i == 0 ? read_u64(r, c.since) : read_text(r, c.after);
    });
    if (!ok) return std::unexpected(ok.error());
    return std::optional<CatalogCursor>(std::move(c));
}

std::expected<CatalogResponse, JsonError> read_catalog_response(std::string_view text) {
    JsonReader r(text);
    CatalogResponse resp;
    // Bits 0, 1 and 3 are set: rev, store_enabled and items are required. Without the others
    // refresh_minutes stays 15, retired_ids empty and next none.
    auto ok = read_json_record(r, "struct CatalogResponse", kResponseKeys, 0b001011, [&](std::size_t i) -> Read {
        switch (i) {
            case 0: return read_u64(r, resp.rev);
            case 1: return read_flag(r, resp.store_enabled);
            case 2: return read_u32(r, resp.refresh_minutes);
            case 3: return read_into(deserialize_catalog_item_seq(r), resp.items);
            case 4: return read_texts(r, resp.retired_ids);
            default: return read_into(deserialize_catalog_cursor(r), resp.next);
        }
    });
    if (!ok) return std::unexpected(ok.error());
    // The record reader stops at the end of its value, so text following the reply would go
    // unnoticed without this check.
    if (auto end = r.finish(); !end) return std::unexpected(end.error());
    return resp;
}

bool append_catalog_item(std::string& out, const CatalogItem& it) {
    // The caller's text up to here must survive a failure: if `out` held 120 bytes of earlier
    // items, a refused item shrinks it back to 120.
    const std::size_t start = out.size();
    out += '{';
    append_key(out, kItemKeys[0], true);
    base::append_json_string(out, it.item_id);
    append_key(out, kItemKeys[1]);
    base::append_json_string(out, it.kind);
    append_key(out, kItemKeys[2]);
    append_optional_text(out, it.parent_id);
    append_key(out, kItemKeys[3]);
    fmt::format_to(std::back_inserter(out), "{}", it.position);
    append_key(out, kItemKeys[4]);
    base::append_json_string(out, it.title);
    append_key(out, kItemKeys[5]);
    append_optional_text(out, it.summary);
    append_key(out, kItemKeys[6]);
    if (it.discovery)
        append_discovery(out, *it.discovery);
    else
        out += "null";
    append_key(out, kItemKeys[7]);
    append_optional_text(out, it.cover_url);
    append_key(out, kItemKeys[8]);
    append_optional_text(out, it.youtube_id);
    append_key(out, kItemKeys[9]);
    out += it.preview ? "true" : "false";
    append_key(out, kItemKeys[10]);
    fmt::format_to(std::back_inserter(out), "{}", it.rev);
    append_key(out, kItemKeys[11]);
    out += '[';
    for (std::size_t i = 0; i < it.assets.size(); ++i) {
        if (i) out += ',';
        append_asset(out, it.assets[i]);
    }
    out += ']';
    // Tests whether a value is present, not whether it is null. The scene is the only part that
    // can be refused, and by then the rest of the item is already in `out`, hence the cut back to
    // `start`.
    if (it.scene) {
        append_key(out, kItemKeys[12]);
        if (!append_value(out, *it.scene)) {
            out.resize(start);
            return false;
        }
    }
    out += '}';
    return true;
}

// One refused item gives up the whole reply; the text built so far is dropped with `out`.
std::optional<std::string> write_catalog_response(const CatalogResponse& resp) {
    // Doubled braces print as one and bools as true or false, so rev 7 with the store enabled and
    // 15 minutes starts `{"rev":7,"store_enabled":true,"refresh_minutes":15,"items":[`.
    std::string out = fmt::format(R"({{"rev":{},"store_enabled":{},"refresh_minutes":{},"items":[)", resp.rev,
                                  resp.store_enabled, resp.refresh_minutes);
    for (std::size_t i = 0; i < resp.items.size(); ++i) {
        if (i) out += ',';
        if (!append_catalog_item(out, resp.items[i])) return std::nullopt;
    }
    out += "],\"retired_ids\":";
    append_texts(out, resp.retired_ids);
    out += ",\"next\":";
    if (resp.next) {
        // Leaves the object open after "after": so that the text can go through the JSON string
        // writer, which escapes it; the brace is closed below.
        fmt::format_to(std::back_inserter(out), R"({{"since":{},"after":)", resp.next->since);
        base::append_json_string(out, resp.next->after);
        out += '}';
    } else {
        out += "null";
    }
    out += '}';
    return out;
}

}  // namespace velqa::store
