/*
 * Writes a Query as compact JSON and reads it back, with the folder scope as the one nested
 * object. Writing goes through QueryWriter, which holds the text so far and whether a comma is
 * due; the closing brace is left to whoever opened the writer. Reading passes one JsonReader down
 * by reference, so each helper must consume its own value and no more before the next one runs.
 * The first error stops the reading and reaches the caller as text.
 */
#include "velqa-tsb/query.hpp"

#include "velqa-base/json_reader.hpp"
#include "velqa-base/json_writer.hpp"
#include "velqa-record/json_struct.hpp"

#include <fmt/format.h>

#include <limits>

namespace velqa::tsb {
namespace {

using velqa::base::Json;
using velqa::base::JsonError;
using velqa::base::JsonReader;
using velqa::record::StructRead;

template <class T>
using Read = std::expected<T, JsonError>;

// --- writing: one writer per kind of member -------------------------------------------

struct QueryWriter {
    std::string out = "{";
    bool first = true;

    void name(std::string_view n) {
        // The comma goes before each name but the first, so members left out leave no gap behind.
        if (!first) out.push_back(',');
        first = false;
        velqa::base::append_json_string(out, n);
        out.push_back(':');
    }
};

void serialize_query_text_field(QueryWriter& w, std::string_view n, const std::optional<std::string>& v) {
    // No value writes nothing, while a present empty string is still written as a member.
    if (!v) return;
    w.name(n);
    velqa::base::append_json_string(w.out, *v);
}

void serialize_query_u32_field(QueryWriter& w, std::string_view n, std::uint32_t v) {
    w.name(n);
    w.out += std::to_string(v);
}

void serialize_query_bool_field(QueryWriter& w, std::string_view n, bool v) {
    w.name(n);
    w.out += v ? "true" : "false";
}

// An empty list is written as [] and so stays apart from an absent one, which the caller leaves
// out. name_of gives the text stored for each element.
template <class E, class Name>
void serialize_query_names_field(QueryWriter& w, std::string_view n, const std::vector<E>& list, Name name_of) {
    w.name(n);
    w.out.push_back('[');
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) w.out.push_back(',');
        velqa::base::append_json_string(w.out, name_of(list[i]));
    }
    w.out.push_back(']');
}

// These are stored as plain numbers, not names, so the numeric values themselves are part of the
// stored text.
void serialize_query_record_type_field(QueryWriter& w, const std::vector<std::uint8_t>& list) {
    w.name("record_type");
    w.out.push_back('[');
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) w.out.push_back(',');
        w.out += std::to_string(list[i]);
    }
    w.out.push_back(']');
}

void serialize_query_tags_all_field(QueryWriter& w, const std::vector<std::string>& tags) {
    w.name("tags_all");
    w.out.push_back('[');
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (i) w.out.push_back(',');
        velqa::base::append_json_string(w.out, tags[i]);
    }
    w.out.push_back(']');
}

// Indexed by the numeric value of FolderScope::Kind when writing and cast back from the index when
// reading, so the order must follow the enum: trash at index 2 is Kind::Trash.
constexpr std::string_view kScopeNames[] = {"all", "unfiled", "trash", "folder"};

// Folder 7 with its subfolders becomes {"scope":"folder","id":7,"recursive":true}. The other kinds
// write the scope name alone, so an id set on them is lost.
void serialize_query_scope_field(QueryWriter& w, const FolderScope& s) {
    w.name("folder");
    QueryWriter inner;
    inner.name("scope");
    velqa::base::append_json_string(inner.out, kScopeNames[static_cast<int>(s.kind)]);
    if (s.kind == FolderScope::Kind::Folder) {
        serialize_query_u32_field(inner, "id", s.id);
        serialize_query_bool_field(inner, "recursive", s.recursive);
    }
    w.out += inner.out;
    w.out.push_back('}');
}

void serialize_query_min_stars_field(QueryWriter& w, std::uint8_t v) {
    w.name("min_stars");
    w.out += std::to_string(v);
}

// --- reading ----------------------------------------------------------------------------

template <class T, class F>
Read<std::optional<T>> read_nullable(JsonReader& r, F&& read) {
    // A null is taken as no value, the same result as leaving the member out; only otherwise is
    // read called.
    auto null = r.take_null();
    if (!null) return std::unexpected(null.error());
    if (*null) return std::optional<T>();
    auto v = read(r);
    if (!v) return std::unexpected(v.error());
    return std::optional<T>(std::move(*v));
}

// element must consume one whole element, because next_element is called right after it. One bad
// element fails the whole list, and an empty array gives an empty vector, not an absent one.
template <class T, class F>
Read<std::vector<T>> read_array(JsonReader& r, F&& element) {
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

template <class E>
Read<E> read_named(JsonReader& r, std::expected<E, std::string> (*from_name)(std::string_view)) {
    auto s = r.read_string();
    if (!s) return std::unexpected(s.error());
    auto v = from_name(*s);
    if (!v) return std::unexpected(r.error(v.error()));
    return *v;
}

Read<std::string> read_text(JsonReader& r) { return r.read_string(); }
// The limit given to read_uint is what the narrowing cast relies on to lose nothing; read_u8 does
// the same with 255.
Read<std::uint32_t> read_u32(JsonReader& r) {
    auto v = r.read_uint(std::numeric_limits<std::uint32_t>::max(), "u32");
    if (!v) return std::unexpected(v.error());
    return static_cast<std::uint32_t>(*v);
}
Read<std::uint8_t> read_u8(JsonReader& r) {
    auto v = r.read_uint(255, "u8");
    if (!v) return std::unexpected(v.error());
    return static_cast<std::uint8_t>(*v);
}

std::string scope_variant_error(std::string_view got) {
    return velqa::record::unknown_variant_message(got, kScopeNames);
}

// The index of the matching name is the Kind value. Matching is exact, so Folder with a capital is
// refused.
Read<FolderScope::Kind> scope_kind(JsonReader& r, std::string_view name) {
    for (std::size_t i = 0; i < std::size(kScopeNames); ++i)
        if (kScopeNames[i] == name) return static_cast<FolderScope::Kind>(i);
    return std::unexpected(r.error(scope_variant_error(name)));
}

// Takes a scope in either of two forms: an array such as ["folder",7,true], where position gives
// the meaning, or an object whose members may come in any order.
Read<FolderScope> read_scope(JsonReader& r) {
    FolderScope out;
    if (r.peek() == JsonReader::Next::Array) {
        if (auto ok = r.begin_array("internally tagged enum FolderScope"); !ok) return std::unexpected(ok.error());
        auto more = r.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) return std::unexpected(r.error("invalid length 0, expected struct FolderScope"));
        auto name = r.read_string();
        if (!name) return std::unexpected(name.error());
        auto kind = scope_kind(r, *name);
        if (!kind) return std::unexpected(kind.error());
        out.kind = *kind;
        if (out.kind == FolderScope::Kind::Folder) {
            // The folder kind needs its id and then its recursive flag. With ["folder",7] the
            // second round finds no element and reports invalid length 1.
            for (int i = 0; i < 2; ++i) {
                auto next = r.next_element();
                if (!next) return std::unexpected(next.error());
                if (!*next)
                    return std::unexpected(r.error(fmt::format(
                        "invalid length {}, expected struct variant FolderScope::Folder with 2 elements", i)));
                if (i == 0) {
                    auto id = read_u32(r);
                    if (!id) return std::unexpected(id.error());
                    out.id = *id;
                } else {
                    auto rec = r.read_bool();
                    if (!rec) return std::unexpected(rec.error());
                    out.recursive = *rec;
                }
            }
        }
        // One more look past the last expected element, so extra ones are refused: ["all",7] fails
        // here.
        auto end = r.next_element();
        if (!end) return std::unexpected(end.error());
        if (*end) return std::unexpected(r.error("trailing characters"));
        return out;
    }
    if (auto ok = r.begin_object("internally tagged enum FolderScope"); !ok) return std::unexpected(ok.error());
    std::optional<std::string> scope;
    // Held as raw values because the scope may come after them, and only the scope tells whether
    // they are needed.
    std::optional<Json> id, recursive;
    for (;;) {
        auto key = r.next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) break;
        std::optional<Json>* slot = nullptr;
        if (**key == "scope") {
            if (scope) return std::unexpected(r.error("duplicate field `scope`"));
            auto s = r.read_string();
            if (!s) return std::unexpected(s.error());
            // Checked here so an unknown name fails where it stands, and so the lookup after the
            // loop can be dereferenced without a test.
            if (auto kind = scope_kind(r, *s); !kind) return std::unexpected(kind.error());
            scope = std::move(*s);
            continue;
        }
        if (**key == "id")
            slot = &id;
        else if (**key == "recursive")
            slot = &recursive;
        if (slot == nullptr) {
            if (auto ok = r.skip_value(); !ok) return std::unexpected(ok.error());
            continue;
        }
        // Repeats are refused for every scope, even one that ignores the value.
        if (*slot) return std::unexpected(r.error(fmt::format("duplicate field `{}`", **key)));
        auto v = r.read_value();
        if (!v) return std::unexpected(v.error());
        *slot = std::move(*v);
    }
    if (!scope) return std::unexpected(r.error("missing field `scope`"));
    out.kind = *scope_kind(r, *scope);
    // Other scopes end here, so beside the scope all an id or recursive of the wrong type goes
    // unchecked.
    if (out.kind != FolderScope::Kind::Folder) return out;
    if (!id) return std::unexpected(r.error("missing field `id`"));
    if (!recursive) return std::unexpected(r.error("missing field `recursive`"));
    // The value must be an unsigned integer that fits 32 bits: 4294967295 is still taken,
    // 4294967296 is refused before the cast below could cut it.
    const std::uint64_t* n = id->if_uint();
    if (n == nullptr || *n > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(r.error(velqa::base::json_invalid_type(*id, "u32").message));
    const bool* b = recursive->if_bool();
    if (b == nullptr) return std::unexpected(r.error(velqa::base::json_invalid_type(*recursive, "a boolean").message));
    out.id = static_cast<std::uint32_t>(*n);
    out.recursive = *b;
    return out;
}

Read<Query> read_query(JsonReader& r) {
    // The order is a contract: the index given to the switch below is the place in this list, and
    // the array form is read by position. A new member needs an entry here, a case of its own and
    // a line in write_query_json.
    static constexpr std::string_view kMembers[] = {"text",    "player",      "red",           "black",
                                                    "event",   "team",        "result",        "date_from",
                                                    "date_to", "ecco_prefix", "record_type",   "tags_all",
                                                    "folder",  "min_stars",   "source_format", "suspect_dup_only"};
    if (r.peek() != JsonReader::Next::Array && r.peek() != JsonReader::Next::Object)
        return std::unexpected(r.invalid_type("struct Query"));
    Query q;
    auto ok = velqa::record::read_struct(r, "struct Query", kMembers, 0, 0, [&](std::size_t i) -> StructRead {
        using velqa::record::assign;
        switch (i) {
            case 0: return assign(read_nullable<std::string>(r, read_text), q.text);
            case 1: return assign(read_nullable<std::string>(r, read_text), q.player);
            case 2: return assign(read_nullable<std::string>(r, read_text), q.red);
            case 3: return assign(read_nullable<std::string>(r, read_text), q.black);
            case 4: return assign(read_nullable<std::string>(r, read_text), q.event);
            case 5: return assign(read_nullable<std::string>(r, read_text), q.team);
            case 6:
                // Three layers: null or a list, then each element, then its name looked up by
                // game_result_from_name.
                return assign(read_nullable<std::vector<record::GameResult>>(
                                  r,
                                  [](JsonReader& x) {
                                      return read_array<record::GameResult>(x, [](JsonReader& y) {
                                          return read_named<record::GameResult>(y, record::game_result_from_name);
                                      });
                                  }),
                              q.result);
            case 7: return assign(read_nullable<std::uint32_t>(r, read_u32), q.date_from);
            case 8: return assign(read_nullable<std::uint32_t>(r, read_u32), q.date_to);
            case 9: return assign(read_nullable<std::string>(r, read_text), q.ecco_prefix);
            case 10:
                return assign(read_nullable<std::vector<std::uint8_t>>(
                                  r, [](JsonReader& x) { return read_array<std::uint8_t>(x, read_u8); }),
                              q.record_type);
            // tags_all is not nullable, so a null goes to the array reader instead of counting as
            // absent; suspect_dup_only likewise goes straight to read_bool.
            case 11: return assign(read_array<std::string>(r, read_text), q.tags_all);
            case 12: return assign(read_nullable<FolderScope>(r, read_scope), q.folder);
            case 13: return assign(read_nullable<std::uint8_t>(r, read_u8), q.min_stars);
            case 14:
                return assign(read_nullable<std::vector<record::SourceFormat>>(
                                  r,
                                  [](JsonReader& x) {
                                      return read_array<record::SourceFormat>(x, [](JsonReader& y) {
                                          return read_named<record::SourceFormat>(y, record::source_format_from_name);
                                      });
                                  }),
                              q.source_format);
            default: return assign(r.read_bool(), q.suspect_dup_only);
        }
    });
    if (!ok) return std::unexpected(ok.error());
    return q;
}

}  // namespace

std::string write_query_json(const Query& q) {
    QueryWriter w;
    serialize_query_text_field(w, "text", q.text);
    serialize_query_text_field(w, "player", q.player);
    serialize_query_text_field(w, "red", q.red);
    serialize_query_text_field(w, "black", q.black);
    serialize_query_text_field(w, "event", q.event);
    serialize_query_text_field(w, "team", q.team);
    if (q.result) serialize_query_names_field(w, "result", *q.result, record::game_result_name);
    if (q.date_from) serialize_query_u32_field(w, "date_from", *q.date_from);
    if (q.date_to) serialize_query_u32_field(w, "date_to", *q.date_to);
    serialize_query_text_field(w, "ecco_prefix", q.ecco_prefix);
    if (q.record_type) serialize_query_record_type_field(w, *q.record_type);
    // No tags and no member mean the same, so an empty list is left out here, unlike the optional
    // lists, where a present empty one is written.
    if (!q.tags_all.empty()) serialize_query_tags_all_field(w, q.tags_all);
    if (q.folder) serialize_query_scope_field(w, *q.folder);
    if (q.min_stars) serialize_query_min_stars_field(w, *q.min_stars);
    if (q.source_format) serialize_query_names_field(w, "source_format", *q.source_format, record::source_format_name);
    // Only true is ever written; a missing member leaves the default false when read back.
    if (q.suspect_dup_only) serialize_query_bool_field(w, "suspect_dup_only", true);
    w.out.push_back('}');
    // w.out is a member of a local, which the language would copy on return without the explicit
    // move.
    return std::move(w.out);
}

std::expected<Query, std::string> parse_query_json(std::string_view text) {
    JsonReader r(text);
    auto q = read_query(r);
    if (!q) return std::unexpected(q.error().text());
    // finish must succeed too, so a complete Query followed by something it refuses is still a
    // failure.
    if (auto end = r.finish(); !end) return std::unexpected(end.error().text());
    return std::move(*q);
}

}  // namespace velqa::tsb
