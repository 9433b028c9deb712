/*
 * Parses game records with the Earlier reader revision and lists where the results differ from a
 * current set. Input is routed by its leading bytes first and by the file name's extension last.
 * To compare two records, each is written as JSON and flattened into a sorted map from path to
 * text, and the two maps are then walked side by side. Results are paired by position, so the
 * order and number of records in both lists matter.
 */
#include "kifu-book-v2-before-fixes/legacy.hpp"

#include "velqa-base/json.hpp"
#include "velqa-formats/artifact.hpp"
#include "velqa-formats/cbl.hpp"
#include "velqa-formats/cbl_format.hpp"
#include "velqa-formats/cbr.hpp"
#include "velqa-formats/parser.hpp"
#include "velqa-formats/xqf.hpp"

#include <fmt/format.h>

#include <map>

namespace velqa::legacy {

using formats::ReaderRevision;

std::vector<RecordResult> legacy_parse_by_format(std::string_view name, std::string_view bytes) {
    std::vector<RecordResult> out;
    // Content first, whatever the name and size.
    if (bytes.size() >= 2 && bytes.starts_with("XQ")) {
        out.push_back(formats::parse_xqf_revision(bytes, formats::SourceTextEncoding::Gb18030, formats::kFlatRecordMaxNodes,
                                                  ReaderRevision::Earlier));
        return out;
    }
    if (bytes.size() >= 16 && bytes.substr(0, 16) == formats::kCbrMagic) {
        out.push_back(formats::parse_cbr_record_revision(bytes, true, formats::kFlatRecordMaxNodes, ReaderRevision::Earlier));
        return out;
    }
    if (bytes.size() >= 16 && bytes.substr(0, 16) == formats::cbl::kMagic) {
        auto list = formats::read_cbl_library_revision(bytes, 0, formats::kNoRangeEnd, false, ReaderRevision::Earlier);
        // A library that cannot be read as a whole becomes a single failed record, so the caller
        // sees an error rather than an empty list.
        if (!list) out.emplace_back(std::unexpected(list.error()));
        else out = std::move(*list);
        return out;
    }
    // The size limit applies only to files routed by extension. The formats recognised above have
    // already returned, whatever their size.
    if (bytes.size() > formats::kMaxDispatchBytes) {
        out.emplace_back(std::unexpected(std::string("File exceeds 64 MiB")));
        return out;
    }
    // The extension path: every record through tree form, so its nodes are numbered anew.
    for (auto& tree : formats::dispatch_by_extension(name, bytes, ReaderRevision::Earlier)) {
        if (tree) out.push_back(record::flatten_record_tree(std::move(*tree)));
        else out.emplace_back(std::unexpected(std::move(tree.error())));
    }
    return out;
}

std::vector<RecordResult> repair_baseline(std::string_view name, std::string_view bytes,
                                          const std::vector<RecordResult>& current) {
    // The fixed name stands in for the caller's, so the extension of the given name plays no part
    // for these bytes.
    if (formats::is_cbl21(bytes)) return legacy_parse_by_format("source.cbl", bytes);
    const bool container = bytes.starts_with("XQ") ||
                           (bytes.size() >= 16 && (bytes.substr(0, 16) == formats::kCbrMagic ||
                                                   bytes.substr(0, 16) == formats::cbl::kMagic));
    if (!container) {
        // One failed record is enough to skip the Earlier reader for input without a known
        // signature. If one of three records failed, the result is three placeholders, so the list
        // still lines up with the current one by index. An empty list has no failure and goes on
        // to the parser.
        for (const auto& r : current) {
            if (r) continue;
            std::vector<RecordResult> out;
            for (std::size_t i = 0; i < current.size(); ++i) out.emplace_back(std::unexpected(std::string(kBaselineNotInvoked)));
            return out;
        }
    }
    return legacy_parse_by_format(name, bytes);
}

namespace {

using Leaves = std::map<std::string, std::string>;

// The record's own structure is walked (metadata, maps, node list, node maps); every value
// below it (a span, a field list, a JSON value) compares whole.
bool walked(const std::string& path) {
    // The path with its array indices removed, so that one table entry covers all nodes:
    // "nodes[12].value.ext" becomes "nodes[].value.ext".
    std::string shape;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '[') {
            shape += "[]";
            i = path.find(']', i);
        } else {
            shape.push_back(path[i]);
        }
    }
    static constexpr std::string_view kWalked[] = {"",     "meta",    "meta.source_metadata", "meta.extra",
                                                   "extra", "nodes",  "nodes[]",              "nodes[].value",
                                                   "nodes[].value.ext", "nodes[].value.extra"};
    for (auto w : kWalked)
        if (shape == w) return true;
    return false;
}

// Descends only through the walked paths and stores anything else as one JSON text. A field inside
// "nodes[3].value.ext" is thus a single entry, even if it is itself an object. An empty object or
// array on a walked path adds no entry, so it compares equal to an absent one.
void collect(const base::Json& v, const std::string& path, Leaves& out) {
    if (walked(path)) {
        if (const auto* o = v.if_object()) {
            for (const auto& [k, child] : *o) collect(child, path.empty() ? k : path + "." + k, out);
            return;
        }
        // Paths are sorted as text, so differences under "nodes[10]" are listed before those under
        // "nodes[2]".
        if (const auto* a = v.if_array()) {
            for (std::size_t i = 0; i < a->size(); ++i) collect((*a)[i], fmt::format("{}[{}]", path, i), out);
            return;
        }
    }
    out.emplace(path, base::write_json(v));
}

Leaves leaves(const RecordResult& r) {
    Leaves out;
    // A failed record has the single path "error". Compared with a parsed record, it yields that
    // entry plus one for each path of the other side.
    if (!r) {
        out.emplace("error", r.error());
        return out;
    }
    auto v = base::parse_json(record::write_flat_record_json(*r), {.max_depth = std::nullopt});
    if (v) collect(*v, "", out);
    return out;
}

}  // namespace

// Records are paired by index, and the shorter list is filled up with a failed record reading "(no
// record)". An extra record therefore shows up as differences and is not dropped.
std::vector<RecordDifferences> compare_results(const std::vector<RecordResult>& earlier,
                                               const std::vector<RecordResult>& current) {
    std::vector<RecordDifferences> out;
    static const RecordResult kMissing = std::unexpected(std::string("(no record)"));
    for (std::size_t i = 0; i < std::max(earlier.size(), current.size()); ++i) {
        const Leaves a = leaves(i < earlier.size() ? earlier[i] : kMissing);
        const Leaves b = leaves(i < current.size() ? current[i] : kMissing);
        RecordDifferences d{i, {}};
        auto ia = a.begin();
        auto ib = b.begin();
        // Both maps are sorted by path, so one pass pairs them. With x=1, y=2 on the earlier side
        // and y=3, z=4 on the current side, it reports x as 1 and "(none)", y as 2 and 3, and z as
        // "(none)" and 4.
        while (ia != a.end() || ib != b.end()) {
            // The end tests come first in each condition, because an iterator at the end must not
            // be dereferenced.
            if (ib == b.end() || (ia != a.end() && ia->first < ib->first)) {
                d.differences.push_back({ia->first, ia->second, "(none)"});
                ++ia;
            } else if (ia == a.end() || ib->first < ia->first) {
                d.differences.push_back({ib->first, "(none)", ib->second});
                ++ib;
            } else {
                if (ia->second != ib->second) d.differences.push_back({ia->first, ia->second, ib->second});
                ++ia;
                ++ib;
            }
        }
        // Records without differences are left out. Each entry carries its own index, so a gap in
        // the list means equal records.
        if (!d.differences.empty()) out.push_back(std::move(d));
    }
    return out;
}

// Calls the Earlier parser directly rather than through repair_baseline, so input whose current
// import fails is still parsed and compared in full.
std::vector<RecordDifferences> compare_revisions(std::string_view name, std::string_view bytes) {
    auto artifact = formats::import_artifact(name, bytes, {});
    return compare_results(legacy_parse_by_format(name, bytes), artifact.records);
}

}  // namespace velqa::legacy
