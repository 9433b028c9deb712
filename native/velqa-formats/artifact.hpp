// The one entry through which outside record files become game records.
//
// import_artifact recognises the container formats by content (XQF, CBR, CBL, CBL 2.1),
// the rest by extension; text formats are decoded once with a detected or forced
// character set. Everything that goes wrong is reported inside the artifact: per-record
// error texts and diagnostics. Pure: no files, no global state, any thread, several at once.
//
// A text file's records each keep a "document" source field with its span and encoding;
// the decoded text itself is kept there only when the file gave a single record (a file
// of thousands of games would otherwise hold thousands of copies; the kept source has the
// bytes).
#pragma once

#include "velqa-base/json.hpp"
#include "velqa-formats/parser.hpp"
#include "velqa-formats/provenance.hpp"
#include "velqa-record/flat.hpp"

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velqa::formats {

inline constexpr std::string_view kParserRevision = "formats-v2.1";

struct ParseOptions {
    std::optional<SourceTextEncoding> encoding;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> record_range;
    bool include_inactive_cbl = false;
    friend bool operator==(const ParseOptions&, const ParseOptions&) = default;
};

// {"encoding": name or null, "include_inactive_cbl": bool, "record_range": [a, b] when set}.
base::Json parse_options_to_json_value(const ParseOptions& options);
// An object (unknown members skipped, repeated ones refused, missing ones defaulted) or an
// array [encoding, record_range, include_inactive_cbl] with trailing elements optional.
std::expected<ParseOptions, base::JsonError> parse_options_from_json_value(const base::Json& value);

struct ImportDiagnostic {
    std::string code;
    std::string message;
    std::optional<std::string> field;
    std::optional<std::string> node;
    std::optional<SourceSpan> span;
    std::optional<SourceTextEncoding> encoding;
    bool replacement_used = false;
    friend bool operator==(const ImportDiagnostic&, const ImportDiagnostic&) = default;
};

// Members in declaration order; absent ones as null.
base::Json import_diagnostic_to_json(const ImportDiagnostic& d);

struct InventoryEntry {
    std::string kind;  // "record", "resource" or "inactive"
    std::string index;
    std::string logical_order;
    std::uint8_t flags = 0;
    std::string identity;
    std::string allocated_bytes;
    SourceSpan span;
    friend bool operator==(const InventoryEntry&, const InventoryEntry&) = default;
};

using RecordResult = std::expected<record::FlatRecord, std::string>;

struct ImportArtifact {
    ParseOptions options;
    std::string parser_revision{kParserRevision};
    std::vector<InventoryEntry> inventory;
    std::vector<ImportDiagnostic> diagnostics;
    base::JsonObject library;  // values: SourceField objects or strings
    std::vector<RecordResult> records;
    std::optional<std::string> expanded_body;
};

inline constexpr std::size_t kMaxExtensionPathBytes = 64u * 1024u * 1024u;

// `name` serves only for its extension; `bytes` are borrowed.
ImportArtifact import_artifact(std::string_view name, std::string_view bytes, const ParseOptions& options);
// import_artifact before its last steps: the records of the text and tree readers are left in
// `trees` as they were read (in flat form they are the artifact's records, rows in pre-order),
// those of the container readers are in the artifact's records (one of the two is empty),
// and no diagnostics are collected. For a caller that goes on with trees.
ImportArtifact read_import_artifact(std::string_view name, std::string_view bytes, const ParseOptions& options,
                                    std::vector<TreeResult>& trees);

// BOM first (unless the file is short), then a charset named in the first 256 bytes,
// then UTF-8 when the whole file is valid UTF-8, else GB18030.
SourceTextEncoding detect_text_encoding(std::string_view bytes, bool is_short);

// "CCBridge" and the format number 21.
bool is_cbl21(std::string_view bytes);
// The CBL steps of the import: slot directory into the inventory, header fields into the
// library map, then the records (a range, or inactive slots, as the options say).
void read_cbl_import_fields(std::string_view bytes, ImportArtifact& artifact);
// The CBL 2.1 steps: the container, its library properties, its records.
void read_cbl21_import_properties(std::string_view bytes, ImportArtifact& artifact);

// The closing pass of import_artifact over the results and library fields.
void collect_import_diagnostics(ImportArtifact& artifact);

}  // namespace velqa::formats
