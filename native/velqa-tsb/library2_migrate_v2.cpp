// Version-2 libraries compacted into version 3: JSON values of node trees and sources become
// TBV blobs, records separate their own values from the library's marks, JSON postings
// become binary ones (or go when stale), then the query index is rebuilt on the copy.
#include "velqa-tsb/library2_migration.hpp"

#include "velqa-tsb/compaction.hpp"
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/libinfo_format.hpp"
#include "velqa-tsb/node_tree.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/pos.hpp"
#include "velqa-tsb/query_pages.hpp"
#include "velqa-tsb/tbv.hpp"

namespace velqa::tsb {
namespace {

// Expands to several statements, so it needs a braced block around it, and each var may be used
// once per scope because it also names the var_r temporary.
#define TRY_ASSIGN(var, expr)                              \
    auto var##_r = (expr);                                 \
    if (!var##_r) return std::unexpected(var##_r.error()); \
    auto var = *std::move(var##_r)

#define TRY_STATUS(expr) \
    if (auto s_ = (expr); !s_) return std::unexpected(s_.error())

using velqa::base::Json;

constexpr std::string_view kMigrateFoldersKey = "folders";
constexpr std::size_t kReindexPage = 128;
// These trees are derived from the records, so the copy can drop them and build them again.
constexpr std::array<std::string_view, 7> kQueryIndexTrees = {
    kNamesTree, kNameGamesTree, kNameCountsTree, kFolderGamesTree, kSortAscTree, kSortDescTree, kQueryHeadersTree};

bool is_tbv(ByteView v) { return v.size() >= 2 && v[0] == 0xC5 && v[1] == 0x01; }

// Copies the record's own values out before retain_library_marks works on the same map. From
// "note" and "tsb.ply_main", only "note" goes to record_extra. A record that already has a
// record_extra keeps it unchanged.
void convert_record(StoredRecord& r) {
    if (!r.record_extra) {
        record::JsonMap own;
        for (const auto& [k, v] : r.extra)
            if (!k.starts_with("tsb.")) own.emplace(k, v);
        r.record_extra = std::move(own);
    }
    retain_library_marks(r.extra);
    // A missing generation is written out as 0; an existing one is left alone.
    if (!r.extra.contains("tsb.index_gen")) r.extra.insert_or_assign("tsb.index_gen", Json(std::uint64_t{0}));
}

}  // namespace

// Decides what becomes of one entry during the copy: a value is written in place of the old one,
// and none drops the entry.
TsbResult<std::optional<Bytes>> convert_v2_entry(bool legacy_folders_taken, TsbLibrary& source, std::string_view tree,
                                                 ByteView key, Bytes value) {
    using Out = std::optional<Bytes>;
    // The folders travel in the library object instead, so the old entry is not copied.
    if (tree == kSettingsTree && legacy_folders_taken && text_of(key) == kMigrateFoldersKey) return Out();
    if (tree == "$node" || tree == "sources" || tree == "source_chunks") {
        if (is_tbv(value)) return Out(std::move(value));
        auto decoded = decode_stored_value(value);
        // A value that does not decode is carried over byte for byte rather than failing the
        // migration.
        if (!decoded) return Out(std::move(value));
        TRY_ASSIGN(blob, tbv_encode_blob(*decoded));
        return Out(std::move(blob));
    }
    if (tree == kRecordsTree) {
        TRY_ASSIGN(r, decode_stored_record(value));
        convert_record(r);
        TRY_ASSIGN(encoded, encode_stored_record(r));
        return Out(std::move(encoded));
    }
    if (tree == kPositionsTree) {
        // Postings that do not start as a JSON object are passed on as they are.
        if (value.empty() || value[0] != '{') return Out(std::move(value));
        // The record id sits in bytes 12 to 27, so the key needs at least 28.
        if (key.size() < 28) return std::unexpected(TsbError::bad_schema("position key"));
        Uuid id{};
        std::copy(key.begin() + 12, key.begin() + 28, id.begin());
        TRY_ASSIGN(found, resolve_stored_record(source, uuid_to_text(id)));
        // A posting whose record cannot be found is dropped.
        if (!found) return Out();
        TRY_ASSIGN(decoded, decode_position_posting(value, found->extra));
        if (!decoded.second) return Out();
        // One flag byte, then the generation in LEB128. A set flag with generation 300 gives 01 AC
        // 02.
        Bytes binary{static_cast<std::uint8_t>(decoded.first ? 1 : 0)};
        append_leb128(binary, record_index_gen(found->extra));
        return Out(std::move(binary));
    }
    return Out(std::move(value));
}

TsbResult<TsbLibrary> migrate_v2_library(TsbLibrary& source, std::unique_ptr<ContainerStorage> target) {
    bool legacy_folders_taken = false;
    if (source.container.roots.contains(std::string(kSettingsTree))) {
        TRY_ASSIGN(legacy, paged_tree_get_named(source.container, kSettingsTree, key_of(kMigrateFoldersKey)));
        if (legacy && !legacy->empty()) {
            // The old folder entry will be left out of the copy, so going on without folders
            // already loaded in the source would lose them.
            if (source.container.header.version != 2 || !source.folders)
                return std::unexpected(
                    TsbError::bad_schema("legacy folders require explicit read-only migration input"));
            legacy_folders_taken = true;
        }
    }
    const EntryTransform convert = [&](std::string_view tree, ByteView key, Bytes value) {
        return convert_v2_entry(legacy_folders_taken, source, tree, key, std::move(value));
    };
    TRY_ASSIGN(c, compact_container_into(source.container, std::move(target), convert));

    TsbLibrary lib;
    lib.container = std::move(c);
    lib.info = source.info;
    lib.folders = source.folders;
    // Marks the folders as changed, since the copy has no entry for them yet.
    lib.folders_dirty = legacy_folders_taken;
    if (lib.container.read_only) return std::unexpected(TsbError::of(TsbErrorKind::ReadOnly));
    // Cleared before the rebuild so that no copied index entry survives beside the new ones.
    for (std::string_view tree : kQueryIndexTrees) remove_tree(lib.container, tree);

    std::optional<std::uint64_t> after;
    for (;;) {
        TRY_ASSIGN(page, list_records_in_order(lib.container, after, kReindexPage));
        if (page.empty()) break;
        for (const StoredRecord& r : page) {
            // Checked for each record, which is what lets the last ordinal be dereferenced below.
            if (!parse_node_count(r.ordinal)) return std::unexpected(TsbError::bad_schema("ordinal"));
            TRY_STATUS(update_record_query_index(lib, r));
        }
        after = *parse_node_count(page.back().ordinal);
    }
    // Set after the loop, so the index is marked present only once all records are in it.
    TRY_STATUS(paged_tree_put(lib.container, kSettingsTree, key_of(kQueryIndexKey), Bytes{1}));
    lib.changed = true;
    TRY_STATUS(commit_tsb_library(lib));
    return lib;
}

#undef TRY_ASSIGN
#undef TRY_STATUS

}  // namespace velqa::tsb
