// The reading steps shared by the store's typed JSON readers: a record given as an object
// (exact keys, each once, unknown ones skipped by the uncounted loop, the required ones checked
// in table order at the closing brace) or, where allowed, as an array of its values in table
// order; and the field readers the records are made of. Internal to velqa-store.
#pragma once

#include "velqa-base/json_reader.hpp"

#include <fmt/format.h>

#include <bitset>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::store {

using base::JsonError;
using base::JsonReader;
using Read = std::expected<void, JsonError>;

// The `seen` and `required` bitsets have this many bits, so a key table passed to read_json_record
// can hold at most 16 names; raise this before adding a seventeenth.
constexpr std::size_t kMaxFields = 16;

// ObjectOnly sends an array to begin_object like every other value, so it is refused there instead
// of being read by position.
enum class RecordForm : std::uint8_t { ObjectOrArray, ObjectOnly };

// One record; `field(i)` reads field i at the reader's position.
template <class F>
Read read_json_record(JsonReader& r, std::string_view what, std::span<const std::string_view> keys,
                      std::bitset<kMaxFields> required, F&& field, RecordForm form = RecordForm::ObjectOrArray) {
    // Filled by both forms, so the check for missing fields after them serves objects and arrays
    // alike.
    std::bitset<kMaxFields> seen;
    if (form == RecordForm::ObjectOrArray && r.peek() == JsonReader::Next::Array) {
        if (auto ok = r.begin_array(what); !ok) return ok;
        for (std::size_t i = 0;; ++i) {
            auto more = r.next_element();
            if (!more) return std::unexpected(more.error());
            if (!*more) break;
            // Tested only once another element is known to follow: with 13 keys, 13 elements read
            // and the fourteenth is refused before `field` could get an index outside the table.
            if (i == keys.size())
                return std::unexpected(r.error(fmt::format("too many elements for {}, expected at most {}", what, keys.size())));
            if (auto ok = field(i); !ok) return ok;
            seen.set(i);
        }
    } else {
        if (auto ok = r.begin_object(what); !ok) return ok;
        for (;;) {
            auto key = r.next_key();
            if (!key) return std::unexpected(key.error());
            if (!*key) break;
            std::size_t i = 0;
            while (i < keys.size() && keys[i] != **key) ++i;
            // Unknown names are not marked in `seen`, so they may repeat; their value must still
            // be passed over, or the next key would be looked for in the middle of it.
            if (i == keys.size()) {
                if (auto ok = r.skip_value_uncounted(); !ok) return ok;
                continue;
            }
            // Refused before the value is read, so a repeat fails even when both values are equal.
            if (seen[i]) return std::unexpected(r.error(fmt::format("duplicate field `{}`", keys[i])));
            seen.set(i);
            if (auto ok = field(i); !ok) return ok;
        }
    }
    // Only the first gap in table order is named. An array that stops early ends here too: it
    // passes if the fields it leaves out are all optional.
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (required[i] && !seen[i]) return std::unexpected(r.error(fmt::format("missing field `{}`", keys[i])));
    return {};
}

template <class T>
Read read_into(std::expected<T, JsonError> v, T& out) {
    // `out` is assigned only on success and keeps its earlier value on an error.
    if (!v) return std::unexpected(v.error());
    out = std::move(*v);
    return {};
}

inline Read read_text(JsonReader& r, std::string& out) { return read_into(r.read_string("a string"), out); }

inline Read read_optional_text(JsonReader& r, std::optional<std::string>& out) {
    // take_null tells whether it consumed a null; if not, the reader still stands at the value and
    // the string is read from there.
    auto null = r.take_null();
    if (!null) return std::unexpected(null.error());
    if (*null) {
        out.reset();
        return {};
    }
    auto s = r.read_string("a string or null");
    if (!s) return std::unexpected(s.error());
    out = std::move(*s);
    return {};
}

inline Read read_u64(JsonReader& r, std::uint64_t& out) {
    return read_into(r.read_uint(std::numeric_limits<std::uint64_t>::max(), "u64"), out);
}

inline Read read_optional_u64(JsonReader& r, std::optional<std::uint64_t>& out) {
    auto null = r.take_null();
    if (!null) return std::unexpected(null.error());
    if (*null) {
        out.reset();
        return {};
    }
    // Has its own expected text so that the error says null is accepted too.
    auto v = r.read_uint(std::numeric_limits<std::uint64_t>::max(), "u64 or null");
    if (!v) return std::unexpected(v.error());
    out = *v;
    return {};
}

inline Read read_u32(JsonReader& r, std::uint32_t& out) {
    // The limit handed to read_uint makes the narrowing below lossless: 4294967295 passes,
    // 4294967296 is a range error.
    auto v = r.read_uint(std::numeric_limits<std::uint32_t>::max(), "u32");
    if (!v) return std::unexpected(v.error());
    out = static_cast<std::uint32_t>(*v);
    return {};
}

inline Read read_flag(JsonReader& r, bool& out) { return read_into(r.read_bool(), out); }

// A JSON array of one element type.
template <class T, class F>
std::expected<std::vector<T>, JsonError> read_list(JsonReader& r, F&& element) {
    // `element` must consume exactly one value, since next_element then looks for the comma or the
    // closing bracket. The first bad element drops the whole list.
    if (auto ok = r.begin_array("a sequence"); !ok) return std::unexpected(ok.error());
    std::vector<T> out;
    for (;;) {
        auto more = r.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) return out;
        auto v = element(r);
        if (!v) return std::unexpected(v.error());
        out.push_back(std::move(*v));
    }
}

}  // namespace velqa::store
