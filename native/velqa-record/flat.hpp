// The flat record form: a record's tree as a table of rows in pre-order, each naming its
// parent, first child and next sibling by ordinal, with parse diagnostics per row and for
// the record; its compact JSON form, in which every count is a decimal string.
//
// Both conversions are iterative and linear, so the deepest and largest trees cost no stack.
#pragma once

#include "velqa-base/json.hpp"
#include "velqa-base/json_reader.hpp"
#include "velqa-base/json_writer.hpp"
#include "velqa-record/record.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::record {

struct Diagnostic {
    std::string code;
    std::string message;
    std::optional<std::uint64_t> node;    // ordinal of the node concerned
    std::optional<std::uint64_t> offset;  // byte offset in the source
    friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

struct FlatNode {
    std::uint64_t ordinal = 0;
    std::optional<std::uint64_t> parent;
    std::optional<std::uint64_t> first_child;
    std::optional<std::uint64_t> next_sibling;
    RecordNode value;  // its children list is empty: the links hold the shape
    std::vector<Diagnostic> diagnostics;
    friend bool operator==(const FlatNode&, const FlatNode&) = default;
};

struct FlatRecord {
    RecordMeta meta;
    std::string start_fen;
    std::optional<std::string> game_id;
    JsonMap extra;
    std::vector<FlatNode> nodes;  // row i is the node with ordinal i
    std::vector<Diagnostic> diagnostics;
    friend bool operator==(const FlatRecord&, const FlatRecord&) = default;
};

inline constexpr std::size_t kMaxFlatRows = 100'001;

// Takes the record over; rows in pre-order with links filled in. Never fails.
FlatRecord flatten_record_tree(CanonicalRecord record);
// Takes the flat record over and rebuilds the tree from row order and parents alone.
// Errors: "Tree requires paged TSB v2 viewer", "Missing parent", "Parent must precede node".
// Row diagnostics go to the node's ext "validation.errors" (row 0's to the root's), the
// record's to extra "source_diagnostics".
std::expected<CanonicalRecord, std::string> unflatten_record(FlatRecord flat);

// The compact array text of "validation.errors" and the array value of "source_diagnostics".
std::string diagnostics_text(std::span<const Diagnostic> list);
base::Json diagnostics_to_json_value(std::span<const Diagnostic> list);

// Writes the member "diagnostics" (always, [] when empty) into the object being written.
void write_diagnostics_field(base::JsonWriter& writer, std::span<const Diagnostic> list);
std::expected<Diagnostic, base::JsonError> read_diagnostic_json(base::JsonReader& reader);
std::expected<std::vector<Diagnostic>, base::JsonError> read_diagnostic_list_json(base::JsonReader& reader);

enum class FlatNodeField : std::uint8_t { Ordinal, Parent, FirstChild, NextSibling, Value, Diagnostics, Other };
FlatNodeField flat_node_field_from_str(std::string_view key);

void write_flat_node_json(base::JsonWriter& writer, const FlatNode& node);
std::expected<FlatNode, base::JsonError> read_flat_node_json(base::JsonReader& reader);

// Compact text: "meta", "start_fen", "game_id" (null when none), "extra", "nodes",
// "diagnostics", each always present.
std::string write_flat_record_json(const FlatRecord& record);
// Any member order, object or array form; nesting limited to the reader's default.
std::expected<FlatRecord, std::string> read_flat_record_json(std::string_view text);
std::expected<FlatRecord, base::JsonError> read_flat_record(base::JsonReader& reader);

}  // namespace velqa::record
