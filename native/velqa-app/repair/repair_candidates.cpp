/*
 * Stores a proposed game record as JSON text in a paged tree of the library and reads it back in
 * slices of nodes. Each page repeats the record's metadata, and its "after" value is the start to
 * pass for the next page. The whole record is parsed on each read, and only the requested nodes
 * are converted for output.
 */
#include "velqa-app/repair/repair_candidates.hpp"

#include "velqa-app/repair/source_evidence.hpp"
#include "velqa-record/record_meta.hpp"
#include "velqa-record/record_node_json.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/text.hpp"

namespace velqa::app {

namespace {

tsb::ByteView candidate_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Indices go out as decimal text, so large 64-bit values survive readers that hold numbers as
// doubles; an absent link becomes null.
base::Json count_text(std::optional<std::uint64_t> n) { return n ? base::Json(std::to_string(*n)) : base::Json(); }

}  // namespace

std::expected<void, std::string> write_repair_candidate(tsb::TsbLibrary& lib, std::string_view key,
                                                        const record::FlatRecord& record) {
    const std::string text = record::write_flat_record_json(record);
    if (auto r = tsb::paged_tree_put(lib.container, kRepairCandidatesTree, candidate_bytes(key), candidate_bytes(text));
        !r)
        return std::unexpected(tsb::format_tsb_error_code(r.error()));
    return {};
}

std::expected<base::Json, std::string> load_repair_candidates(tsb::TsbLibrary& lib, std::string_view candidate_id,
                                                              std::uint64_t start) {
    if (!tsb::uuid_from_text(candidate_id)) return std::unexpected("Candidate UUID/page 1..1000");
    // The writer takes its key ready-made, so a candidate is found here only if it was stored
    // under this same revision, slash and id.
    std::string key(kRepairRevision);
    key.push_back('/');
    key.append(candidate_id);
    auto root = lib.container.roots.find(std::string(kRepairCandidatesTree));
    // A missing tree means no candidate to show, so the answer is null and not an error.
    if (root == lib.container.roots.end()) return base::Json();
    auto stored = tsb::paged_tree_get(lib.container, root->second, candidate_bytes(key));
    if (!stored) return std::unexpected(tsb::format_tsb_error_code(stored.error()));
    if (!*stored) return base::Json();
    auto rec = record::read_flat_record_json(
        std::string_view(reinterpret_cast<const char*>((*stored)->data()), (*stored)->size()));
    if (!rec) return std::unexpected(rec.error());

    const std::uint64_t count = rec->nodes.size();
    // Caps the sum, since a start near the 64-bit maximum would otherwise wrap round to a small
    // number.
    const std::uint64_t reach = start > UINT64_MAX - kCandidatePageNodes ? UINT64_MAX : start + kCandidatePageNodes;
    const std::uint64_t end = std::min(reach, count);

    base::JsonObject page;
    page.emplace("candidate_id", std::string(candidate_id));
    auto meta = record::record_meta_to_json_value(rec->meta);
    if (!meta) return std::unexpected(meta.error().text());
    page.emplace("meta", std::move(*meta));
    page.emplace("fen", rec->start_fen);
    page.emplace("extra", base::Json(rec->extra));
    page.emplace("node_count", std::to_string(count));
    base::JsonArray nodes;
    // A start at or past the count runs no iterations and yields an empty node list.
    for (std::uint64_t i = start; i < end; ++i) {
        const auto& n = rec->nodes[i];
        base::JsonObject o;
        o.emplace("ordinal", std::to_string(n.ordinal));
        o.emplace("parent", count_text(n.parent));
        o.emplace("first_child", count_text(n.first_child));
        o.emplace("next_sibling", count_text(n.next_sibling));
        o.emplace("value", record::record_node_to_json_value(n.value));
        o.emplace("diagnostics", record::diagnostics_to_json_value(n.diagnostics));
        nodes.emplace_back(std::move(o));
    }
    page.emplace("nodes", std::move(nodes));
    // With 250 nodes, start 100 ends at 200 and gives "200"; start 200 ends at 250 and gives null,
    // which marks the last page.
    page.emplace("after", end < count ? base::Json(std::to_string(end)) : base::Json());
    return base::Json(std::move(page));
}

}  // namespace velqa::app
