/*
 * Converts RecordMeta to and from JSON, driven by the MetaField index. On reading, a key is
 * matched to a field, checked for repetition, and handed to read_field, which stores plain strings
 * through a member-pointer table and the remaining fields through a switch; unmatched keys go to
 * extra. Writing walks the same indices in order and then appends extra. Conversions from a Json
 * value write it to text and run the same reader, so both inputs obey one set of rules. The i18n
 * helpers work on a record's extra map alone and do not touch RecordMeta.
 */
#include "velqa-record/record_meta.hpp"

#include "velqa-base/text.hpp"
#include "velqa-base/utf8.hpp"
#include "velqa-record/record_fields.hpp"
#include "velqa-record/record_json_util.hpp"

#include <fmt/format.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <limits>

namespace velqa::record {

using base::Json;
using base::JsonError;
using base::JsonReader;
using base::JsonWriter;
using detail::Read;

namespace {

using TextField = std::string RecordMeta::*;

// Member of each plain text field by MetaField index; nullptr for the others.
constexpr std::array<TextField, kMetaFieldCount> kTextFields = [] {
    // Value initialization sets every slot to nullptr. The eight fields not set below (Result,
    // SourceFormat, Tags, SourceMetadata, RecordType, SourceGuid, ImportAt, UserStars) stay null,
    // which is how the reader and the writer know to use their switch. A new string field needs an
    // entry here; a new field of another type needs a case in both switches.
    std::array<TextField, kMetaFieldCount> t{};
    auto set = [&](MetaField f, TextField m) { t[static_cast<std::size_t>(f)] = m; };
    set(MetaField::Title, &RecordMeta::title);
    set(MetaField::Red, &RecordMeta::red);
    set(MetaField::Black, &RecordMeta::black);
    set(MetaField::Event, &RecordMeta::event);
    set(MetaField::Date, &RecordMeta::date);
    set(MetaField::Property, &RecordMeta::property);
    set(MetaField::EventClass, &RecordMeta::event_class);
    set(MetaField::Round, &RecordMeta::round);
    set(MetaField::Group, &RecordMeta::group);
    set(MetaField::Table, &RecordMeta::table);
    set(MetaField::Site, &RecordMeta::site);
    set(MetaField::TimeRule, &RecordMeta::time_rule);
    set(MetaField::SourceUrl, &RecordMeta::source_url);
    set(MetaField::SourcePath, &RecordMeta::source_path);
    set(MetaField::ResultText, &RecordMeta::result_text);
    set(MetaField::FinishType, &RecordMeta::finish_type);
    set(MetaField::Ecco, &RecordMeta::ecco);
    set(MetaField::Opening, &RecordMeta::opening);
    set(MetaField::Variation, &RecordMeta::variation);
    set(MetaField::Judge, &RecordMeta::judge);
    set(MetaField::Recorder, &RecordMeta::recorder);
    set(MetaField::Annotator, &RecordMeta::annotator);
    set(MetaField::AnnotatorContact, &RecordMeta::annotator_contact);
    set(MetaField::Author, &RecordMeta::author);
    set(MetaField::AuthorContact, &RecordMeta::author_contact);
    set(MetaField::SourceCreated, &RecordMeta::source_created);
    set(MetaField::SourceModified, &RecordMeta::source_modified);
    set(MetaField::SourceVersion, &RecordMeta::source_version);
    set(MetaField::UserNote, &RecordMeta::user_note);
    set(MetaField::GameComment, &RecordMeta::game_comment);
    set(MetaField::RedAlt, &RecordMeta::red_alt);
    set(MetaField::RedTeam, &RecordMeta::red_team);
    set(MetaField::RedRating, &RecordMeta::red_rating);
    set(MetaField::RedLevel, &RecordMeta::red_level);
    set(MetaField::RedTime, &RecordMeta::red_time);
    set(MetaField::BlackAlt, &RecordMeta::black_alt);
    set(MetaField::BlackTeam, &RecordMeta::black_team);
    set(MetaField::BlackRating, &RecordMeta::black_rating);
    set(MetaField::BlackLevel, &RecordMeta::black_level);
    set(MetaField::BlackTime, &RecordMeta::black_time);
    return t;
}();

// Fields that are always written even when empty.
bool always_written(MetaField f) {
    // Applies to plain text fields only, and must cover the fields in kRequired: if an empty title
    // were left out, reading the output back would fail with a missing field.
    switch (f) {
        case MetaField::Title:
        case MetaField::Red:
        case MetaField::Black:
        case MetaField::Event:
        case MetaField::Date: return true;
        default: return false;
    }
}

// Checked in this order, so when both red and date are absent the error names red.
constexpr MetaField kRequired[] = {MetaField::Title, MetaField::Red, MetaField::Black, MetaField::Event,
                                   MetaField::Date};

// Reads the value of one declared key into m. The caller has already consumed the key and ruled
// out Other, so idx stays inside kTextFields. On failure m may be partly filled, as with tags read
// before a bad element, and the caller discards it.
Read<std::monostate> read_field(JsonReader& r, MetaField f, RecordMeta& m) {
    const auto idx = static_cast<std::size_t>(f);
    auto fail = [](const JsonError& e) { return Read<std::monostate>(std::unexpected(e)); };
    // Plain text fields end here. Null is not accepted for them, since read_string is called
    // without trying take_null first.
    if (TextField t = kTextFields[idx]) {
        auto s = r.read_string();
        if (!s) return fail(s.error());
        m.*t = std::move(*s);
        return std::monostate{};
    }
    switch (f) {
        case MetaField::Result: {
            auto v = detail::read_enum_index(r, game_result_names());
            if (!v) return fail(v.error());
            // The index comes from game_result_names, so the cast is right only while that table
            // lists the names in enumerator order starting at zero. The same holds for the source
            // format and record type below.
            m.result = static_cast<GameResult>(*v);
            break;
        }
        case MetaField::SourceFormat: {
            auto v = detail::read_enum_index(r, source_format_names());
            if (!v) return fail(v.error());
            m.source_format = static_cast<SourceFormat>(*v);
            break;
        }
        case MetaField::RecordType: {
            auto v = detail::read_enum_index(r, record_type_names());
            if (!v) return fail(v.error());
            m.record_type = static_cast<RecordType>(*v);
            break;
        }
        case MetaField::Tags: {
            if (auto ok = r.begin_array("a sequence"); !ok) return fail(ok.error());
            for (;;) {
                auto more = r.next_element();
                if (!more) return fail(more.error());
                if (!*more) break;
                auto s = r.read_string();
                if (!s) return fail(s.error());
                // Appends without clearing. That is enough because the caller rejects a second
                // "tags" key, so the list starts empty; order and repeated tags are kept.
                m.tags.push_back(std::move(*s));
            }
            break;
        }
        case MetaField::SourceMetadata: {
            auto v = detail::read_text_map(r);
            if (!v) return fail(v.error());
            m.source_metadata = std::move(*v);
            break;
        }
        case MetaField::SourceGuid: {
            auto v = detail::read_opt_string(r);
            if (!v) return fail(v.error());
            m.source_guid = std::move(*v);
            break;
        }
        case MetaField::ImportAt: {
            auto null = r.take_null();
            if (!null) return fail(null.error());
            // An explicit null means the same as an absent key: no import time.
            if (*null) {
                m.import_at.reset();
                break;
            }
            auto v = r.read_int(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                                "i64");
            if (!v) return fail(v.error());
            m.import_at = *v;
            break;
        }
        case MetaField::UserStars: {
            // The limit of 255 makes the narrowing cast below lossless; 256 is refused by the
            // reader and does not wrap to 0.
            auto v = r.read_uint(255, "u8");
            if (!v) return fail(v.error());
            m.user_stars = static_cast<std::uint8_t>(*v);
            break;
        }
        default: break;
    }
    return std::monostate{};
}

}  // namespace

// Accepts keys in any order. Fields whose keys are absent keep the values of a fresh RecordMeta,
// and required fields are checked only after the closing brace, because until then a missing key
// could still follow.
Read<RecordMeta> deserialize_record_meta(JsonReader& r) {
    if (auto ok = r.begin_object("struct RecordMeta"); !ok) return std::unexpected(ok.error());
    RecordMeta m;
    std::bitset<kMetaFieldCount> seen;
    for (;;) {
        auto key = r.next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) break;
        MetaFieldMatch match = meta_field_from_str(**key);
        // Unknown keys keep their whole value, nested or not, so write_record_meta_json can put
        // them back. They skip the duplicate check: a repeated unknown key replaces the earlier
        // value, while a repeated declared key is an error.
        if (match.field == MetaField::Other) {
            auto v = r.read_value();
            if (!v) return std::unexpected(v.error());
            m.extra.insert_or_assign(std::move(match.other), std::move(*v));
            continue;
        }
        // Other equals kMetaFieldCount and was handled above, so idx is at most 47 and fits the
        // bitset.
        const auto idx = static_cast<std::size_t>(match.field);
        if (seen[idx]) return std::unexpected(r.error(fmt::format("duplicate field `{}`", **key)));
        // Marked before the value is read. This records that the key was present, not what it
        // held, so "title": "" satisfies the required check.
        seen.set(idx);
        if (auto ok = read_field(r, match.field, m); !ok) return std::unexpected(ok.error());
    }
    // Uses seen and not the field contents, since an empty string is a valid value for a required
    // field.
    for (MetaField f : kRequired)
        if (!seen[static_cast<std::size_t>(f)])
            return std::unexpected(
                r.error(fmt::format("missing field `{}`", meta_field_names()[static_cast<std::size_t>(f)])));
    return m;
}

Read<RecordMeta> deserialize_record_meta_container(const Json& value) {
    return detail::read_from_value(value, [](JsonReader& r) { return deserialize_record_meta(r); });
}

// Emits declared fields in enum order, which makes the output order independent of the input
// order. A field is left out only when its absence reads back as the same value, so a new omission
// rule must agree with the default in RecordMeta.
void write_record_meta_json(JsonWriter& w, const RecordMeta& m) {
    const auto names = meta_field_names();
    auto name = [&](MetaField f) { return names[static_cast<std::size_t>(f)]; };
    w.begin_object();
    for (std::size_t i = 0; i < kMetaFieldCount; ++i) {
        const auto f = static_cast<MetaField>(i);
        // A table hit settles the field, whether it was written or omitted as empty, and the
        // switch below never sees it.
        if (TextField t = kTextFields[i]) {
            if (always_written(f) || !(m.*t).empty()) {
                w.key(names[i]);
                w.string(m.*t);
            }
            continue;
        }
        // Result, SourceFormat and Tags are written unconditionally, so a record without tags
        // still has an empty array. The other cases leave before writing the key; a key without a
        // value would break the JSON.
        switch (f) {
            case MetaField::Result:
                w.key(name(f));
                w.string(game_result_name(m.result));
                break;
            case MetaField::SourceFormat:
                w.key(name(f));
                w.string(source_format_name(m.source_format));
                break;
            case MetaField::Tags:
                w.key(name(f));
                w.begin_array();
                for (const auto& t : m.tags) w.string(t);
                w.end_array();
                break;
            case MetaField::SourceMetadata:
                if (m.source_metadata.empty()) break;
                w.key(name(f));
                w.begin_object();
                for (const auto& [k, v] : m.source_metadata) {
                    w.key(k);
                    w.string(v);
                }
                w.end_object();
                break;
            case MetaField::RecordType:
                if (m.record_type == RecordType::Unknown) break;
                w.key(name(f));
                w.string(record_type_name(m.record_type));
                break;
            case MetaField::SourceGuid:
                if (!m.source_guid) break;
                w.key(name(f));
                w.string(*m.source_guid);
                break;
            case MetaField::ImportAt:
                if (!m.import_at) break;
                w.key(name(f));
                w.int64(*m.import_at);
                break;
            case MetaField::UserStars:
                // Zero stars and no "user_stars" key are the same state, so a zero that was read
                // explicitly is not written back.
                if (m.user_stars == 0) break;
                w.key(name(f));
                w.uint64(m.user_stars);
                break;
            default: break;
        }
    }
    // Extra entries follow the declared fields. Those filled by the reader cannot repeat a
    // declared name, because such keys were routed to their own fields.
    for (const auto& [k, v] : m.extra) {
        w.key(k);
        w.value(v);
    }
    w.end_object();
}

// Goes through text so that the omission rules live only in write_record_meta_json.
std::expected<Json, JsonError> record_meta_to_json_value(const RecordMeta& meta) {
    JsonWriter w;
    write_record_meta_json(w, meta);
    return detail::value_from_compact(w.str());
}

namespace {
// Shared by the three enum converters below. E must match the table passed as names: the compiler
// cannot check the pairing, and a wrong table would give a valid index for the wrong enum. Errors
// carry the message without a position.
template <class E>
std::expected<E, JsonError> enum_from_value(const Json& value, std::span<const std::string_view> names) {
    return detail::read_from_value(value, [&](JsonReader& r) -> Read<E> {
        auto idx = detail::read_enum_index(r, names);
        if (!idx) return std::unexpected(idx.error());
        return static_cast<E>(*idx);
    });
}
}  // namespace

std::expected<SourceFormat, JsonError> source_format_from_json_value(const Json& value) {
    return enum_from_value<SourceFormat>(value, source_format_names());
}
std::expected<GameResult, JsonError> game_result_from_json_value(const Json& value) {
    return enum_from_value<GameResult>(value, game_result_names());
}
std::expected<RecordType, JsonError> record_type_from_json_value(const Json& value) {
    return enum_from_value<RecordType>(value, record_type_names());
}

namespace {

// Compared byte for byte, so "Red" is not a match for "red". The order has no effect.
constexpr std::string_view kI18nFields[] = {"red",      "site",      "title",     "black",      "event",
                                            "round",    "group",     "table",     "author",     "opening",
                                            "red_team", "variation", "annotator", "black_team", "game_comment"};

}  // namespace

bool is_blank_text(std::string_view text) {
    // Trimming from both ends leaves nothing exactly when every character is white space.
    std::size_t i = 0;
    // next_char takes i by reference and moves it past one whole character, so multi-byte spaces
    // are tested as a unit. The loop stops at the first other character, and empty text never
    // enters it and counts as blank.
    while (i < text.size())
        if (!base::is_white_space(base::next_char(text, i))) return false;
    return true;
}

// Tolerates bad shapes: a missing entry, or one that is not an object, gives an empty map. Inside
// the object, unknown names, values that are not strings and blank strings are passed over one by
// one without affecting the rest.
TextMap read_source_meta_i18n(const JsonMap& record_extra) {
    TextMap out;
    auto it = record_extra.find(kSourceMetaI18nKey);
    if (it == record_extra.end()) return out;
    const auto* obj = it->second.if_object();
    if (!obj) return out;
    for (const auto& [k, v] : *obj) {
        bool named = false;
        for (auto n : kI18nFields) named |= n == k;
        const auto* s = v.if_string();
        if (named && s && !is_blank_text(*s)) out.emplace(k, *s);
    }
    return out;
}

// Does nothing when the entry is missing or is not an object. The name is not checked against
// kI18nFields, so other members can be removed too.
void remove_source_meta_i18n(JsonMap& record_extra, std::string_view name) {
    auto it = record_extra.find(kSourceMetaI18nKey);
    if (it == record_extra.end()) return;
    auto* obj = it->second.if_object();
    if (!obj) return;
    if (auto m = obj->find(name); m != obj->end()) obj->erase(m);
    // Runs even if name was not found, so an object that was already empty is removed as well. obj
    // points into the entry and must not be used after this erase.
    if (obj->empty()) record_extra.erase(it);
}

}  // namespace velqa::record
