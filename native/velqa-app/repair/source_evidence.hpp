// Source evidence and source reports: what the parser said about each kept source, stored
// per source key so that the next repair re-reads the source with the same options.
//
// "source_evidence": compact JSON written member by member (parser_revision, options,
// library, inventory, diagnostics); "source_reports": a JSON object written in key order.
// A container error becomes its code text ("TSB-E16"); a JSON error its message with line
// and column. Everything writes into the library's working state; the caller commits.
#pragma once

#include "velqa-app/repair/repair_services.hpp"
#include "velqa-base/json.hpp"
#include "velqa-formats/artifact.hpp"
#include "velqa-tsb/library_info.hpp"

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::app {

inline constexpr std::string_view kSourceEvidenceTree = "source_evidence";
inline constexpr std::string_view kSourceReportsTree = "source_reports";
inline constexpr std::string_view kSourceExpansionsTree = "source_expansions";
inline constexpr std::string_view kRepairRevision = "formats-v2.1";

// The evidence document as text (what write_source_evidence stores).
std::string source_evidence_text(const formats::ImportArtifact& artifact);

// None without a "source_evidence" tree or entry; TBV blobs are refused as bad JSON.
std::expected<std::optional<base::Json>, std::string> load_source_evidence(tsb::TsbLibrary& lib,
                                                                           std::string_view source_key);
std::expected<void, std::string> write_source_evidence(tsb::TsbLibrary& lib, std::string_view source_key,
                                                       const formats::ImportArtifact& artifact);

// A copy of the member "options" of an evidence object.
std::optional<base::Json> options_from_evidence(base::Json evidence);
// The rule of a re-parse: the evidence's options when they read, else the defaults.
formats::ParseOptions reparse_options(const std::optional<base::Json>& evidence);

// Objects with "code", "encoding", "field", "message", "node", "replacement_used", "span".
base::Json diagnostics_to_json_value(std::span<const formats::ImportDiagnostic> diagnostics);

// `report` must be an object; written in key order.
std::expected<void, std::string> write_source_report(tsb::TsbLibrary& lib, std::string_view source_key,
                                                     const base::Json& report);

// One JSON value with only whitespace around it; none for anything else.
std::optional<base::Json> parse_json_bytes(std::string_view bytes);

// The next source report from the stored one: an object keeps its members, any other JSON
// value is kept whole under "legacy_report", nothing or bad JSON starts empty; then
// "diagnostics" and "repair_revision" are set.
base::Json next_source_report(const std::optional<std::string_view>& stored,
                              std::span<const formats::ImportDiagnostic> diagnostics);

inline constexpr std::string_view kBaselineSkipped = "source contains rejected text records; baseline not invoked";
std::vector<formats::RecordResult> baseline_skipped_outcomes(std::span<const formats::RecordResult> current);

// Every book source has an object among `books` whose "id" is the same text.
bool all_book_sources_listed(std::span<const RepairBookSource> sources, std::span<const base::Json> books);

}  // namespace velqa::app
