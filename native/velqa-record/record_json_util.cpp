/*
 * Reads the small JSON shapes the record readers share: enum names, string maps and nullable
 * strings. Each reader expects the JsonReader to stand at a value, consumes that value whole, and
 * passes the first error straight up, so a caller may go on to its next key or element only after
 * success. The last function goes the other way, turning text from a JsonWriter into a Json value.
 */
#include "velqa-record/record_json_util.hpp"

#include "velqa-base/json_writer.hpp"

#include <cstdio>
#include <cstdlib>

namespace velqa::record::detail {

using base::JsonReader;

Read<std::size_t> read_enum_index(JsonReader& r, std::span<const std::string_view> names) {
    auto lookup = [&](const std::string& name) -> Read<std::size_t> {
        // The position in names is the result, and callers cast it to their enum, so each name
        // table must follow the order of its enumerators.
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return i;
        return std::unexpected(r.error(unknown_variant_message(name, names)));
    };
    switch (r.peek()) {
        case JsonReader::Next::String: {
            auto s = r.read_string();
            if (!s) return std::unexpected(s.error());
            return lookup(*s);
        }
        case JsonReader::Next::Object: {
            if (auto ok = r.begin_object("enum"); !ok) return std::unexpected(ok.error());
            auto key = r.next_key();
            if (!key) return std::unexpected(key.error());
            if (!*key) return std::unexpected(r.error("expected value"));
            auto idx = lookup(**key);
            if (!idx) return idx;
            auto null = r.take_null();
            if (!null) return std::unexpected(null.error());
            if (!*null) return std::unexpected(r.invalid_type("unit"));
            // This call also consumes the closing brace. A second key, as in {"a": null, "b":
            // null}, fails here.
            auto end = r.next_key();
            if (!end) return std::unexpected(end.error());
            if (*end) return std::unexpected(r.error("expected value"));
            return idx;
        }
        case JsonReader::Next::End: return std::unexpected(r.error("EOF while parsing a value"));
        default: return std::unexpected(r.error("expected value"));
    }
}

Read<TextMap> read_text_map(JsonReader& r) {
    if (auto ok = r.begin_object("a map"); !ok) return std::unexpected(ok.error());
    TextMap map;
    for (;;) {
        auto key = r.next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) return map;
        auto v = r.read_string();
        if (!v) return std::unexpected(v.error());
        map.insert_or_assign(std::move(**key), std::move(*v));
    }
}

Read<std::optional<std::string>> read_opt_string(JsonReader& r) {
    // Null must be tried first, because read_string accepts only a string.
    auto null = r.take_null();
    if (!null) return std::unexpected(null.error());
    if (*null) return std::optional<std::string>{};
    auto s = r.read_string();
    if (!s) return std::unexpected(s.error());
    return std::optional<std::string>(std::move(*s));
}

void large_stack_unavailable() {
    std::fputs("spawn thread stack lớn\n", stderr);
    std::abort();
}

// Text that fails to parse yields a default Json instead of an error, so pass only complete writer
// output.
base::Json value_from_compact(const std::string& text) {
    base::JsonReadOptions opts;
    opts.max_depth = std::nullopt;
    opts.keep_last_duplicate = true;
    auto v = base::parse_json(text, opts);
    return v ? std::move(*v) : base::Json();
}

}  // namespace velqa::record::detail
