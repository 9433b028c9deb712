// JSON form of RecordMeta: 48 declared keys in declaration order, defaults for all but the
// five required ones, unknown keys kept in `extra`; and the source-language metadata kept
// under "i18n.src.meta" in a record's extra map.
#pragma once

#include "velqa-base/json.hpp"
#include "velqa-base/json_reader.hpp"
#include "velqa-base/json_writer.hpp"
#include "velqa-record/record.hpp"

#include <expected>
#include <string_view>

namespace velqa::record {

// Reads the "meta" object at the reader's position (members in document order): a declared
// key twice fails with "duplicate field `k`", the first missing of title, red, black, event,
// date with "missing field `k`"; errors carry the reader's position.
std::expected<RecordMeta, base::JsonError> deserialize_record_meta(base::JsonReader& reader);
// The same rules over a parsed value (members in key order, no duplicates, no position).
std::expected<RecordMeta, base::JsonError> deserialize_record_meta_container(const base::Json& value);

// Writes the object where the writer expects a value, omitting defaults as declared;
// spacing is the writer's style.
void write_record_meta_json(base::JsonWriter& writer, const RecordMeta& meta);
// The same members as a value (so ordered by key); cannot fail in practice.
std::expected<base::Json, base::JsonError> record_meta_to_json_value(const RecordMeta& meta);

// Names used by the record repair code for the same readers.
inline std::expected<RecordMeta, base::JsonError> read_record_meta_json(base::JsonReader& reader) {
    return deserialize_record_meta(reader);
}
inline std::expected<RecordMeta, base::JsonError> record_meta_from_json_value(const base::Json& value) {
    return deserialize_record_meta_container(value);
}
std::expected<SourceFormat, base::JsonError> source_format_from_json_value(const base::Json& value);
std::expected<GameResult, base::JsonError> game_result_from_json_value(const base::Json& value);
std::expected<RecordType, base::JsonError> record_type_from_json_value(const base::Json& value);

inline constexpr std::string_view kSourceMetaI18nKey = "i18n.src.meta";

// The non-blank source-language texts of the fifteen translatable fields, by name.
TextMap read_source_meta_i18n(const JsonMap& record_extra);
// Drops one field's source-language text; the entry goes when nothing is left in it.
void remove_source_meta_i18n(JsonMap& record_extra, std::string_view name);
// Empty or only Unicode White_Space characters.
bool is_blank_text(std::string_view text);

}  // namespace velqa::record
