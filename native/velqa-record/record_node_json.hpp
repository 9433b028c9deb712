// JSON form of RecordNode (with its subtree), EvalCache, Mark, and the counts-as-text of
// the flat record form.
//
// Reading and writing recurse once per tree level, two JSON levels each (the node object
// and its "children" array). Text readers obey the reader's nesting limit: with the default
// limit a tree of about 62 plies reads; deeper trees are read with read_record_node_text or
// the TSM reader, which bound the nesting first and move deep work onto a large stack.
#pragma once

#include "velqa-base/json.hpp"
#include "velqa-base/json_reader.hpp"
#include "velqa-base/json_writer.hpp"
#include "velqa-record/record.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velqa::record {

// The node object at the reader's position ("struct Node"); any error abandons the tree.
std::expected<RecordNode, base::JsonError> read_record_node_json(base::JsonReader& reader);
std::expected<RecordNode, base::JsonError> record_node_from_json_value(const base::Json& value);
// A whole text holding one node object: nesting is bounded by kMaxNodeTextDepth and deep
// texts are read on a large-stack thread. Failure is the error text with its position.
std::expected<RecordNode, std::string> read_record_node_text(std::string_view text);
inline constexpr std::size_t kMaxNodeTextDepth = 1040;

// Writes the node object where the writer expects a value.
void write_record_node_json(base::JsonWriter& writer, const RecordNode& node);
void write_node_id_field(base::JsonWriter& writer, std::string_view key, const NodeId& id);
// The same members as a value (ordered by key).
base::Json record_node_to_json_value(const RecordNode& node);
inline base::Json serialize_node_payload(const RecordNode& node) { return record_node_to_json_value(node); }

std::expected<EvalCache, base::JsonError> read_eval_cache_json(base::JsonReader& reader);
std::expected<Mark, base::JsonError> read_mark_json(base::JsonReader& reader);
std::expected<MarkKind, base::JsonError> read_mark_kind_json(base::JsonReader& reader);
std::expected<MarkKind, base::JsonError> mark_kind_from_json_value(const base::Json& value);

// Counts as text: a decimal string, or null when absent.
base::Json opt_count_to_json(std::optional<std::uint64_t> count);
void write_opt_count(base::JsonWriter& writer, std::optional<std::uint64_t> count);
// "+"? digits in a string, or a non-negative JSON integer; messages as the integer parser's.
std::expected<std::uint64_t, std::string> count_from_value(const base::Json& value);
std::expected<std::optional<std::uint64_t>, std::string> opt_count_from_value(const base::Json& value);
std::expected<std::uint64_t, base::JsonError> count_from_json(base::JsonReader& reader);
std::expected<std::optional<std::uint64_t>, base::JsonError> opt_count_from_json(base::JsonReader& reader);

}  // namespace velqa::record
