/*
 * Keeps, for each source key, two JSON documents inside the library: the evidence of how a source
 * was parsed and the report of its last repair. Evidence is written from an import artifact and
 * later read back to recover the parse options, so that a new parse starts from the same choices.
 * Reports are built from the stored one and then written over it. Access goes through two small
 * helpers over the paged trees, which turn container errors into their code text. The remaining
 * functions prepare or check data for a repair without touching the library.
 */
#include "velqa-app/repair/source_evidence.hpp"

#include "velqa-base/json_writer.hpp"
#include "velqa-tsb/paged.hpp"

namespace velqa::app {

namespace {

// Writes the key as well as the value, so a missing encoding is stored as an explicit null and the
// member is present in both cases.
void write_encoding_member(base::JsonWriter& w, const std::optional<formats::SourceTextEncoding>& e) {
    w.key("encoding");
    if (e)
        w.string(formats::encoding_name(*e));
    else
        w.null();
}

// Writes just the object; the caller must have written the key first, as both callers do.
void write_source_span(base::JsonWriter& w, const formats::SourceSpan& span) {
    w.begin_object();
    w.key("space"), w.string(span.space);
    w.key("offset"), w.string(span.offset);
    w.key("length"), w.string(span.length);
    w.end_object();
}

void write_diagnostics_member(base::JsonWriter& w, std::span<const formats::ImportDiagnostic> list) {
    w.key("diagnostics");
    w.begin_array();
    for (const auto& d : list) {
        w.begin_object();
        w.key("code"), w.string(d.code);
        w.key("message"), w.string(d.message);
        w.key("field");
        if (d.field)
            w.string(*d.field);
        else
            w.null();
        w.key("node");
        if (d.node)
            w.string(*d.node);
        else
            w.null();
        w.key("span");
        if (d.span)
            write_source_span(w, *d.span);
        else
            w.null();
        write_encoding_member(w, d.encoding);
        w.key("replacement_used"), w.boolean(d.replacement_used);
        w.end_object();
    }
    w.end_array();
}

// There are two kinds of "nothing here", a tree that has no root yet and a key that the tree
// lacks. Both come back as an empty optional, so the error side is left for container failures.
std::expected<std::optional<tsb::Bytes>, std::string> tree_value(tsb::TsbLibrary& lib, std::string_view tree,
                                                                 std::string_view key) {
    auto root = lib.container.roots.find(std::string(tree));
    if (root == lib.container.roots.end()) return std::nullopt;
    auto got = tsb::paged_tree_get(lib.container, root->second, tsb::view_of(key));
    if (!got) return std::unexpected(tsb::format_tsb_error_code(got.error()));
    return std::move(*got);
}

std::expected<void, std::string> put_text(tsb::TsbLibrary& lib, std::string_view tree, std::string_view key,
                                          std::string_view text) {
    if (auto r = tsb::paged_tree_put(lib.container, tree, tsb::view_of(key), tsb::view_of(text)); !r)
        return std::unexpected(tsb::format_tsb_error_code(r.error()));
    return {};
}

}  // namespace

// Members are streamed in the order written here, not sorted by key, so moving a line changes the
// stored text.
std::string source_evidence_text(const formats::ImportArtifact& a) {
    base::JsonWriter w;
    w.begin_object();
    w.key("parser_revision"), w.string(a.parser_revision);
    w.key("options");
    w.begin_object();
    write_encoding_member(w, a.options.encoding);
    // Unlike the encoding, an absent range leaves its key out altogether. A range of 1 to 5 is
    // written as [1,5].
    if (a.options.record_range) {
        w.key("record_range");
        w.begin_array();
        w.uint64(a.options.record_range->first);
        w.uint64(a.options.record_range->second);
        w.end_array();
    }
    w.key("include_inactive_cbl"), w.boolean(a.options.include_inactive_cbl);
    w.end_object();
    w.key("library"), w.value(base::Json(a.library));
    w.key("inventory");
    w.begin_array();
    for (const auto& e : a.inventory) {
        w.begin_object();
        w.key("kind"), w.string(e.kind);
        w.key("index"), w.string(e.index);
        w.key("logical_order"), w.string(e.logical_order);
        w.key("flags"), w.uint64(e.flags);
        w.key("identity"), w.string(e.identity);
        w.key("allocated_bytes"), w.string(e.allocated_bytes);
        w.key("span"), write_source_span(w, e.span);
        w.end_object();
    }
    w.end_array();
    write_diagnostics_member(w, a.diagnostics);
    w.end_object();
    return w.take();
}

// Has three outcomes: an error text from the container or the JSON parser, an empty optional when
// no evidence is stored, and otherwise the parsed value.
std::expected<std::optional<base::Json>, std::string> load_source_evidence(tsb::TsbLibrary& lib,
                                                                           std::string_view source_key) {
    auto bytes = tree_value(lib, kSourceEvidenceTree, source_key);
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) return std::nullopt;
    // The view borrows the bytes held by the local result, which therefore has to outlive the
    // parse.
    std::string_view text(reinterpret_cast<const char*>((*bytes)->data()), (*bytes)->size());
    auto value = base::parse_json(text);
    if (!value) return std::unexpected(value.error().text());
    return std::move(*value);
}

std::expected<void, std::string> write_source_evidence(tsb::TsbLibrary& lib, std::string_view source_key,
                                                       const formats::ImportArtifact& artifact) {
    return put_text(lib, kSourceEvidenceTree, source_key, source_evidence_text(artifact));
}

std::optional<base::Json> options_from_evidence(base::Json evidence) {
    const auto* o = evidence.if_object();
    if (!o) return std::nullopt;
    auto it = o->find("options");
    if (it == o->end()) return std::nullopt;
    // The member is copied out because the evidence was passed by value and is destroyed on
    // return.
    return it->second;
}

// Four cases end in default options: no evidence, evidence that is not an object, an object
// without "options", and options that do not parse. None of them is reported to the caller.
formats::ParseOptions reparse_options(const std::optional<base::Json>& evidence) {
    if (!evidence) return {};
    auto options = options_from_evidence(*evidence);
    if (!options) return {};
    auto parsed = formats::parse_options_from_json_value(*options);
    // A malformed "options" member only falls back to the defaults.
    return parsed ? *parsed : formats::ParseOptions{};
}

base::Json diagnostics_to_json_value(std::span<const formats::ImportDiagnostic> diagnostics) {
    base::JsonArray out;
    out.reserve(diagnostics.size());
    for (const auto& d : diagnostics) out.push_back(formats::import_diagnostic_to_json(d));
    return out;
}

std::expected<void, std::string> write_source_report(tsb::TsbLibrary& lib, std::string_view source_key,
                                                     const base::Json& report) {
    // Replaces what is stored under the key, so a caller that wants to keep earlier members must
    // build the report with next_source_report first.
    return put_text(lib, kSourceReportsTree, source_key, base::write_json(report));
}

// Drops the parser's message, for callers that treat bad JSON the same as no JSON.
std::optional<base::Json> parse_json_bytes(std::string_view bytes) {
    auto v = base::parse_json(bytes);
    if (!v) return std::nullopt;
    return std::move(*v);
}

// For example, a stored [1,2] becomes an object with "legacy_report" set to [1,2], while a stored
// object keeps its own members.
base::Json next_source_report(const std::optional<std::string_view>& stored,
                              std::span<const formats::ImportDiagnostic> diagnostics) {
    base::JsonObject report;
    if (stored) {
        if (auto old = parse_json_bytes(*stored)) {
            if (auto* o = old->if_object())
                report = std::move(*o);
            else
                report.emplace("legacy_report", std::move(*old));
        }
    }
    // insert_or_assign, not emplace: the report of an earlier run already has these two members,
    // and emplace would leave the old values in place.
    report.insert_or_assign("diagnostics", diagnostics_to_json_value(diagnostics));
    report.insert_or_assign("repair_revision", std::string(kRepairRevision));
    return report;
}

// Yields one error entry per current record, so the result can still be matched with the current
// list by index.
std::vector<formats::RecordResult> baseline_skipped_outcomes(std::span<const formats::RecordResult> current) {
    return std::vector<formats::RecordResult>(current.size(), std::unexpected(std::string(kBaselineSkipped)));
}

// Entries of books that are not objects, or whose "id" is absent or not a string, are passed over
// and do not fail the test. With no sources the answer is true; with sources but no books it is
// false.
bool all_book_sources_listed(std::span<const RepairBookSource> sources, std::span<const base::Json> books) {
    for (const auto& s : sources) {
        bool found = false;
        for (const auto& b : books) {
            const auto* o = b.if_object();
            if (!o) continue;
            auto it = o->find("id");
            if (it == o->end()) continue;
            const auto* id = it->second.if_string();
            if (id && *id == s.id) {
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

}  // namespace velqa::app
