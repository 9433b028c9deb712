// The strict struct reader shared by the typed readers of stored records: a struct given as
// an object (members in any order, unknown ones skipped, a repeated one refused, the
// required ones checked in declaration order) or as an array in declaration order; or, for
// closed records, as an object with no member it does not list. Errors name the member and
// carry the reader's position.
#pragma once

#include "velqa-base/json.hpp"
#include "velqa-base/json_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bitset>
#include <cassert>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace velqa::record {

using StructRead = std::expected<std::monostate, base::JsonError>;
inline constexpr std::size_t kMaxStructMembers = 32;

// A JSON array read element by element with `read_element(r)`, which returns
// std::expected<T, JsonError>; the first failing element ends it.
template <class F>
auto read_sequence(base::JsonReader& r, F&& read_element)
    -> std::expected<std::vector<typename std::invoke_result_t<F&, base::JsonReader&>::value_type>, base::JsonError> {
    using T = typename std::invoke_result_t<F&, base::JsonReader&>::value_type;
    if (auto ok = r.begin_array("a sequence"); !ok) return std::unexpected(ok.error());
    std::vector<T> out;
    for (;;) {
        auto more = r.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) return out;
        auto v = read_element(r);
        if (!v) return std::unexpected(v.error());
        out.push_back(std::move(*v));
    }
}

// How a struct may be written. Records kept in private files take the object form only:
// `ObjectOpen` skips unknown members (each at most once), `ObjectClosed` refuses them.
enum class StructForm : std::uint8_t { ObjectOrArray, ObjectOpen, ObjectClosed };

// `read_member(i)` reads member i at the reader's position. An array needs `array_min`
// elements and at most keys.size(); an object the members whose bit is set in `required`.
template <class F>
StructRead read_struct(base::JsonReader& r, std::string_view what, std::span<const std::string_view> keys,
                       std::size_t array_min, std::bitset<kMaxStructMembers> required, F&& read_member,
                       StructForm form = StructForm::ObjectOrArray) {
    assert(keys.size() <= kMaxStructMembers);
    if (form == StructForm::ObjectOrArray && r.peek() == base::JsonReader::Next::Array) {
        if (auto ok = r.begin_array(what); !ok) return std::unexpected(ok.error());
        std::size_t n = 0;
        for (;;) {
            auto more = r.next_element();
            if (!more) return std::unexpected(more.error());
            if (!*more) break;
            if (n == keys.size()) return std::unexpected(r.error("trailing characters"));
            if (auto ok = read_member(n); !ok) return ok;
            ++n;
        }
        if (n < array_min)
            return std::unexpected(
                r.error(fmt::format("invalid length {}, expected {} with {} elements", n, what, keys.size())));
        return std::monostate{};
    }
    if (auto ok = r.begin_object(what); !ok) return std::unexpected(ok.error());
    std::bitset<kMaxStructMembers> seen;
    std::vector<std::string> unknown;  // ObjectOpen: the skipped names, each allowed once
    for (;;) {
        auto key = r.next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) break;
        std::size_t i = 0;
        while (i < keys.size() && keys[i] != **key) ++i;
        if (i == keys.size()) {
            if (form == StructForm::ObjectClosed)
                return std::unexpected(r.error(fmt::format("unknown field `{}`", **key)));
            if (form == StructForm::ObjectOpen) {
                if (std::find(unknown.begin(), unknown.end(), **key) != unknown.end())
                    return std::unexpected(r.error(fmt::format("duplicate field `{}`", **key)));
                unknown.push_back(std::move(**key));
            }
            if (auto ok = r.skip_value(); !ok) return std::unexpected(ok.error());
            continue;
        }
        if (seen[i]) return std::unexpected(r.error(fmt::format("duplicate field `{}`", **key)));
        seen.set(i);
        if (auto ok = read_member(i); !ok) return ok;
    }
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (required[i] && !seen[i]) return std::unexpected(r.error(fmt::format("missing field `{}`", keys[i])));
    return std::monostate{};
}

// Stores a read value into its member.
template <class T>
StructRead assign(std::expected<T, base::JsonError> v, T& out) {
    if (!v) return std::unexpected(v.error());
    out = std::move(*v);
    return std::monostate{};
}

// An object of arbitrary values; a repeated key keeps the last value.
inline std::expected<base::JsonObject, base::JsonError> read_json_map(base::JsonReader& r) {
    if (auto ok = r.begin_object("a map"); !ok) return std::unexpected(ok.error());
    base::JsonObject map;
    for (;;) {
        auto key = r.next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) return map;
        auto v = r.read_value();
        if (!v) return std::unexpected(v.error());
        map.insert_or_assign(std::move(**key), std::move(*v));
    }
}

}  // namespace velqa::record
