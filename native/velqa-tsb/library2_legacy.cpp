// Version-1 libraries copied into version 3: every row and frame kept whole in two trees of
// their own, records written from the GAMES frame, then indexed and aliased; and the check
// of a finished copy against its source, field by field and byte by byte.
#include "velqa-tsb/library2_migration.hpp"

#include "velqa-tsb/commit.hpp"
#include "velqa-tsb/compaction.hpp"
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/frame.hpp"
#include "velqa-tsb/libinfo_format.hpp"
#include "velqa-tsb/node_tree.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/pos.hpp"
#include "velqa-tsb/query.hpp"
#include "velqa-tsb/query_eval.hpp"
#include "velqa-tsb/query_pages.hpp"
#include "velqa-tsb/write_record.hpp"

#include "velqa-base/utf8.hpp"

#include <algorithm>
#include <set>

namespace velqa::tsb {
namespace {

// An error leaves the function at once, so steps already done before it, such as earlier tree
// writes, are not undone here.
#define TRY_ASSIGN(var, expr)                              \
    auto var##_r = (expr);                                 \
    if (!var##_r) return std::unexpected(var##_r.error()); \
    auto var = *std::move(var##_r)

#define TRY_STATUS(expr) \
    if (auto s_ = (expr); !s_) return std::unexpected(s_.error())

using velqa::base::Json;

// Page sizes bound how many entries are held at a time while walking a tree; the results do not
// depend on them.
constexpr std::size_t kVerifyPage = 128;
constexpr std::size_t kLookupPage = 100;

// Selects the frames kept whole in the legacy context tree. The copy and its check both use this
// test, so they agree on which frames belong there.
bool is_context_kind(std::uint8_t kind) { return kind >= 3 && kind <= 6; }

// The highest byte comes first, so that comparing keys byte by byte gives numeric order: 258
// becomes 0, 0, 1, 2.
std::array<std::uint8_t, 4> ord_key4(std::uint32_t ord) {
    return {static_cast<std::uint8_t>(ord >> 24), static_cast<std::uint8_t>(ord >> 16),
            static_cast<std::uint8_t>(ord >> 8), static_cast<std::uint8_t>(ord)};
}

// One kind byte, then the segment id in eight bytes, highest first. The kind in front separates
// frames of different kinds even if their ids were equal.
Bytes context_key(std::uint8_t kind, std::uint64_t seg_id) {
    Bytes k{kind};
    for (int i = 7; i >= 0; --i) k.push_back(static_cast<std::uint8_t>(seg_id >> (8 * i)));
    return k;
}

// Used both to write the kept row and to check it, so a row passes only if its encoding is the
// same byte for byte.
Bytes row_bytes(const V1MetaRow& row) {
    Bytes out;
    encode_legacy_row(row, out);
    return out;
}

// The pointers lead into the caller's vector, which must stay unchanged while they are in use.
// Sorting by segment id fixes the order in which copy_legacy_library appends the frames and
// verify_legacy_copy compares them.
std::vector<const SegEntry*> extension_frames(const std::vector<SegEntry>& segments) {
    std::vector<const SegEntry*> out;
    for (const SegEntry& e : segments)
        if (e.kind >= 128) out.push_back(&e);
    std::sort(out.begin(), out.end(), [](const SegEntry* a, const SegEntry* b) { return a->seg_id < b->seg_id; });
    return out;
}

// Returns live first, then trashed. Purged rows are in neither count, so the two may add up to
// less than the number of rows.
std::pair<std::uint64_t, std::uint64_t> row_counts(const V1Library& src) {
    std::uint64_t live = 0, trashed = 0;
    for (const auto& [ord, row] : src.rows.by_ord) {
        if (row.purged()) continue;
        if (row.row_flags & V1MetaRow::kTrashed)
            ++trashed;
        else
            ++live;
    }
    return {live, trashed};
}

bool has_legacy_key(const V1MetaRow& row) {
    return std::any_of(row.row_extras.begin(), row.row_extras.end(),
                       [](const auto& kv) { return kv.first.starts_with("legacy."); });
}

// The data-model members of a row laid over its record.
void lay_row_over(StoredRecord& r, const V1MetaRow& row) {
    r.folders = row.folders;
    r.modified_at = std::to_string(row.modified_at);
    r.revision = std::to_string(row.revision);
    r.trashed = (row.row_flags & V1MetaRow::kTrashed) != 0;
    r.purged = row.purged();
    r.extra.insert_or_assign("tsb.created_at", Json(std::to_string(row.created_at)));
    if (has_legacy_key(row)) r.extra.insert_or_assign("tsb.legacy_lookup", legacy_lookup_object(row.row_extras));
    if (row.row_flags & V1MetaRow::kSuspect) r.extra.insert_or_assign("tsb.suspect", Json(true));
}

TsbStatus copy_row(V1Library& src, TsbContainer& c, const V1MetaRow& row) {
    TRY_STATUS(paged_tree_put(c, kLegacyRowsTree, ord_key4(row.game_ord), row_bytes(row)));
    // No argument of write_record_v3 carries the ordinal, so the counter is set to the row's own
    // number first. copy_legacy_library puts the source's counter back once all rows are done.
    c.manifest.next_game_ord = row.game_ord;
    StoredRecord r;
    // A purged row has no game to read. It gets a record with id, ordinal and a node count of
    // zero, so that it still holds its place in the record order.
    if (row.purged()) {
        r.game_id = uuid_to_text(row.game_id);
        r.ordinal = std::to_string(row.game_ord);
        r.node_count = std::string(1, '0');  // a literal here trips g++ 12's -Wrestrict
        r.source_missing_legacy = true;
    } else {
        TRY_ASSIGN(game, read_v1_games_frame(src, row.game_id));
        record::FlatRecord flat = record::flatten_record_tree(std::move(game));
        // The id is taken from the row, because the records, their order and the later checks all
        // go by it.
        flat.game_id = uuid_to_text(row.game_id);
        TRY_ASSIGN(written, write_record_v3(c, flat, std::nullopt, 0));
        // A write that succeeds without storing a record is treated as a failed copy, since its
        // entry would not describe this game.
        if (!written.written) return std::unexpected(TsbError::bad_schema(std::string(kLegacyCopyChanged)));
        r = std::move(written.entry);
    }
    lay_row_over(r, row);
    TRY_STATUS(put_stored_record(c, r));
    return paged_tree_put(c, kRecordOrderTree, ordinal_key(row.game_ord), row.game_id);
}

// Lists live records and then trashed ones, which leaves out the purged. Trees are loaded whole,
// which is why copy_legacy_library first turns away rows over the node limit.
TsbStatus index_copied_records(TsbLibrary& lib) {
    Query live;
    live.folder = FolderScope::all();
    Query trash;
    trash.folder = FolderScope::trash();
    for (const Query* q : {&live, &trash}) {
        TRY_ASSIGN(ids, query_record_ids_strict(lib, *q));
        for (const Uuid& id : ids) {
            const std::string text = uuid_to_text(id);
            TRY_ASSIGN(tree, load_record_tree(lib, text));
            TRY_ASSIGN(found, resolve_stored_record(lib, text));
            if (!found) return std::unexpected(TsbError::of(TsbErrorKind::NotFound));
            // The record is handed to the identity step before it is stored and indexed, so what
            // that step adds to it is saved as well.
            TRY_STATUS(write_record_identity(lib, *found, tree));
            TRY_STATUS(put_stored_record(lib.container, *found));
            TRY_STATUS(update_record_query_index(lib, *found));
            TRY_STATUS(index_record_positions(lib, *found, tree));
        }
    }
    return {};
}

TsbStatus copy_aliases(V1Library& src, TsbLibrary& lib) {
    for (const auto& [alias, ord] : src.identity.by_alias_game_id) {
        const auto row = src.rows.by_ord.find(ord);
        if (row == src.rows.by_ord.end()) return std::unexpected(TsbError::bad_schema("legacy alias target"));
        // Read again for each alias, so that a record with two aliases has the first in its list
        // when the second is added.
        TRY_ASSIGN(found, get_stored_record(lib.container, uuid_to_text(row->second.game_id)));
        if (!found) return std::unexpected(TsbError::of(TsbErrorKind::NotFound));
        TRY_STATUS(add_record_alias(lib, *found, uuid_to_text(alias)));
        // add_record_alias changes the list in memory only; without these two writes the stored
        // record and its query index would not show the alias.
        TRY_STATUS(put_stored_record(lib.container, *found));
        TRY_STATUS(update_record_query_index(lib, *found));
    }
    return {};
}

// One error for each kind of mismatch: the check reports that the copy differs, not where.
TsbError changed() { return TsbError::bad_schema(std::string(kLegacyCopyChanged)); }

// Enters each line of the text under the key, with the id as its value. The text "a\nb\n" gives
// "a", "b" and an empty last line. A line already in the map is taken over by the later id.
void enter_pieces(LegacyLookupMap& map, const std::string& key, std::string_view text, const Uuid& id) {
    for (;;) {
        const auto nl = text.find('\n');
        map.insert_or_assign({key, std::string(text.substr(0, nl))}, id);
        if (nl == std::string_view::npos) return;
        text.remove_prefix(nl + 1);
    }
}

// Walks the records in ordinal order, one page at a time, with purged ones left out. With only
// set, other keys are ignored. Within a record the source metadata is entered after the stored
// lookup object and so wins for the same key and line.
TsbResult<LegacyLookupMap> build_lookup(TsbLibrary& lib, const std::optional<std::string_view>& only) {
    LegacyLookupMap map;
    std::optional<std::uint64_t> after;
    for (;;) {
        TRY_ASSIGN(page, list_records_in_order(lib.container, after, kLookupPage));
        if (page.empty()) return map;
        for (const StoredRecord& r : page) {
            if (r.purged) continue;
            const auto id = uuid_from_text(r.game_id);
            if (!id) return std::unexpected(TsbError::bad_schema("UUID"));
            if (auto it = r.extra.find("tsb.legacy_lookup"); it != r.extra.end())
                if (const auto* o = it->second.if_object())
                    for (const auto& [k, v] : *o)
                        if ((!only || k == *only) && v.if_string()) enter_pieces(map, k, *v.if_string(), *id);
            for (const auto& [k, v] : r.meta.source_metadata)
                if (only ? k == *only : k.starts_with("legacy.")) enter_pieces(map, k, v, *id);
        }
        const auto ord = parse_node_count(page.back().ordinal);
        if (!ord) return std::unexpected(TsbError::bad_schema("record ordinal"));
        // The next page starts after the last ordinal seen; an empty page ends the walk.
        after = *ord;
    }
}

std::optional<Uuid> find_in(const LegacyLookupMap& map, std::string_view key, std::string_view line) {
    const auto it = map.find(std::pair<std::string, std::string>(key, line));
    if (it == map.end()) return std::nullopt;
    return it->second;
}

// Goes through the copy in record order and compares each record with the row of the same ordinal:
// kept bytes, fields, marks, aliases, legacy lines and game tree. The first difference ends the
// check.
TsbStatus verify_records(V1Library& src, TsbLibrary& copy) {
    std::map<std::uint32_t, std::set<std::string>> aliases_of;
    for (const auto& [alias, ord] : src.identity.by_alias_game_id) aliases_of[ord].insert(uuid_to_text(alias));
    // Both lookups built once: asked for every legacy line, they would otherwise walk
    // every record per line.
    const LegacyLookupMap in_source = legacy_lookup_map(src);
    TRY_ASSIGN(in_copy, legacy_lookup_map(copy));

    std::size_t visited = 0;
    std::optional<std::uint64_t> after;
    for (;;) {
        TRY_ASSIGN(page, list_records_in_order(copy.container, after, kVerifyPage));
        if (page.empty()) break;
        for (const StoredRecord& r : page) {
            ++visited;
            const auto ord64 = parse_node_count(r.ordinal);
            // Rows are keyed by 32 bits. Without this bound, ordinal 4294967296 would be cut to 0
            // and compared with the wrong row.
            if (!ord64 || *ord64 > 0xFFFFFFFFull) return std::unexpected(changed());
            const auto ord = static_cast<std::uint32_t>(*ord64);
            const auto row_it = src.rows.by_ord.find(ord);
            if (row_it == src.rows.by_ord.end()) return std::unexpected(changed());
            const V1MetaRow& row = row_it->second;
            TRY_ASSIGN(kept, paged_tree_get_named(copy.container, kLegacyRowsTree, ord_key4(ord)));
            if (!kept || *kept != row_bytes(row)) return std::unexpected(changed());
            if (r.game_id != uuid_to_text(row.game_id) || r.revision != std::to_string(row.revision) ||
                r.modified_at != std::to_string(row.modified_at) || r.folders != row.folders ||
                r.trashed != ((row.row_flags & V1MetaRow::kTrashed) != 0) || r.purged != row.purged())
                return std::unexpected(changed());
            const auto created = r.extra.find("tsb.created_at");
            if (created == r.extra.end() || !created->second.if_string() ||
                *created->second.if_string() != std::to_string(row.created_at))
                return std::unexpected(changed());
            const bool suspect_bit = (row.row_flags & V1MetaRow::kSuspect) != 0;
            const auto suspect = r.extra.find("tsb.suspect");
            // A missing mark agrees only with a clear bit, and a stored one must equal the bit, so
            // an explicit false is accepted for a clear bit.
            if (suspect == r.extra.end() ? suspect_bit : suspect_bit != (suspect->second == Json(true)))
                return std::unexpected(changed());
            const std::set<std::string> have(r.aliases.begin(), r.aliases.end());
            // A row without aliases gets an empty set from the lookup, so a record that lists some
            // would fail here.
            if (have != aliases_of[ord]) return std::unexpected(changed());
            const auto lookup = r.extra.find("tsb.legacy_lookup");
            for (const auto& [k, v] : row.row_extras) {
                if (!k.starts_with("legacy.")) continue;
                const Json::Object* o = lookup == r.extra.end() ? nullptr : lookup->second.if_object();
                const auto member = o ? o->find(k) : Json::Object::const_iterator{};
                // The comparison uses the same lossy UTF-8 conversion as legacy_lookup_map, since
                // raw row bytes need not be valid text.
                const std::string want = base::utf8_lossy(v);
                if (!o || member == o->end() || !member->second.if_string() || *member->second.if_string() != want)
                    return std::unexpected(changed());
                // The stored text of a purged row has been compared by now, but both lookup maps
                // leave purged records out, so its lines are not looked up.
                if (row.purged()) continue;
                std::string_view text = want;
                for (;;) {
                    const auto nl = text.find('\n');
                    const std::string_view piece = text.substr(0, nl);
                    // Compared with the source's answer and not with this row's id, because a
                    // later row may hold the same line and then owns it in both maps.
                    if (find_in(in_copy, k, piece) != find_in(in_source, k, piece)) return std::unexpected(changed());
                    if (nl == std::string_view::npos) break;
                    text.remove_prefix(nl + 1);
                }
            }
            if (!row.purged()) {
                TRY_ASSIGN(want, read_v1_games_frame(src, row.game_id));
                TRY_ASSIGN(got, load_record_tree(copy, r.game_id));
                // Both trees are loaded whole and compared as values, so this covers the game
                // itself, beyond the row fields above.
                if (!(want == got)) return std::unexpected(changed());
            }
        }
        after = *parse_node_count(page.back().ordinal);
    }
    // Each visited record has matched a row, so an equal count shows that no row was left without
    // a record.
    if (visited != src.rows.by_ord.size()) return std::unexpected(changed());
    return {};
}

// The records, their order and the kept rows should each have one entry per source row, purged
// rows included. This catches extra or missing entries that the walk by record order alone would
// not meet.
TsbStatus verify_tree_counts(V1Library& src, TsbLibrary& copy) {
    for (std::string_view tree : {kRecordsTree, kRecordOrderTree, kLegacyRowsTree}) {
        std::size_t n = 0;
        std::optional<Key> after;
        for (;;) {
            TRY_ASSIGN(page, paged_tree_scan_named(copy.container, tree, {}, after, kVerifyPage));
            if (page.empty()) break;
            for (const auto& [k, v] : page) {
                // Keys must rise strictly, so a repeated key cannot make up for a missing one, and
                // a scan that fails to move forward ends in an error.
                if (after && !(*after < k)) return std::unexpected(changed());
                after = k;
                ++n;
            }
        }
        if (n != src.rows.by_ord.size()) return std::unexpected(changed());
    }
    return {};
}

}  // namespace

// Built from the rows alone, with purged ones left out. A line found in several rows belongs to
// the last one walked.
LegacyLookupMap legacy_lookup_map(const V1Library& source) {
    LegacyLookupMap map;
    for (const auto& [ord, row] : source.rows.by_ord) {
        if (row.purged()) continue;
        for (const auto& [k, v] : row.row_extras)
            if (k.starts_with("legacy.")) enter_pieces(map, k, base::utf8_lossy(v), row.game_id);
    }
    return map;
}

TsbResult<LegacyLookupMap> legacy_lookup_map(TsbLibrary& lib) { return build_lookup(lib, std::nullopt); }

// Finds one line without building the full map. The walk does not stop at the first match, because
// the last matching row has to win, as it does in legacy_lookup_map.
std::optional<Uuid> legacy_lookup_in_v1(const V1Library& source, std::string_view key, std::string_view line) {
    std::optional<Uuid> found;
    for (const auto& [ord, row] : source.rows.by_ord) {
        if (row.purged()) continue;
        const auto it = row.row_extras.find(key);
        if (it == row.row_extras.end()) continue;
        LegacyLookupMap one;
        enter_pieces(one, std::string(key), base::utf8_lossy(it->second), row.game_id);
        if (find_in(one, key, line)) found = row.game_id;
    }
    return found;
}

// An empty result can mean no match or a failed read. The failure is recorded on the library, so a
// caller that needs the difference must look there.
std::optional<Uuid> legacy_lookup_in_library(TsbLibrary& lib, std::string_view key, std::string_view line) {
    auto map = build_lookup(lib, key);
    if (!map) {
        record_library_error(lib, map.error());
        return std::nullopt;
    }
    return find_in(*map, key, line);
}

// Builds the new library in two commits: first the kept rows, frames and records, then the indexes
// and aliases, which need the records in place. Sources that cannot be carried over are refused
// before the target is begun.
TsbResult<TsbLibrary> copy_legacy_library(V1Library& src, std::unique_ptr<ContainerStorage> target) {
    for (const auto& [ord, row] : src.rows.by_ord)
        if (!row.purged() && row.number4 > kWholeTreeNodeLimit)
            return std::unexpected(
                TsbError::limit("legacy tree requires paginated copy qualification; original retained"));
    {
        std::set<Uuid> ids;
        // Records are stored by game id, so two rows sharing one would end as a single record.
        // Purged rows count too: a purged row 3 and a live row 9 with the same id refuse the copy.
        for (const auto& [ord, row] : src.rows.by_ord)
            if (!ids.insert(row.game_id).second)
                return std::unexpected(TsbError::bad_schema("ambiguous legacy purged/live game ID; original retained"));
    }
    TRY_ASSIGN(c, begin_compaction_target(src.container, std::move(target)));
    c.header.version = 3;
    c.store_version = 3;
    // The version is set in both the header and the container before any tree is written, and the
    // changed header goes back to the start of the storage.
    TRY_STATUS(c.storage->write_at(0, encode_file_header(c.header)));
    const CommitManifest& sm = src.container.manifest;
    c.manifest.properties = sm.properties;
    c.manifest.features = sm.features;

    for (const SegEntry* e : extension_frames(sm.segments)) {
        TRY_ASSIGN(frame, read_frame_at(src.container, *e));
        TRY_ASSIGN(copied, append_frame(c, e->kind, frame.payload));
        // Frames are listed in the order they are appended, which is the source's segment id
        // order. verify_legacy_copy pairs them up by that order.
        c.manifest.segments.push_back(copied);
    }
    TRY_STATUS(paged_tree_put(c, kSettingsTree, key_of(kLibinfoKey), encode_libinfo(src.info)));
    TRY_STATUS(paged_tree_put(c, kSettingsTree, key_of("folders"), encode_v1_folders_frame(src.folders)));
    for (const SegEntry& e : sm.segments) {
        if (!is_context_kind(e.kind)) continue;
        TRY_ASSIGN(frame, read_frame_at(src.container, e));
        TRY_STATUS(paged_tree_put(c, kLegacyContextTree, context_key(e.kind, e.seg_id), frame.payload));
    }
    // The source's manifest is kept as encoded bytes beside its context frames, so the check can
    // compare it exactly.
    TRY_STATUS(paged_tree_put(c, kLegacyContextTree, key_of("manifest"), encode_manifest(sm)));
    for (const auto& [ord, row] : src.rows.by_ord) TRY_STATUS(copy_row(src, c, row));

    const auto [live, trashed] = row_counts(src);
    // Set from the source only after the row loop, because copy_row moves the ordinal counter to
    // each row in turn.
    c.manifest.live_records = live;
    c.manifest.trashed_records = trashed;
    c.manifest.next_game_ord = sm.next_game_ord;
    c.manifest.next_dict_id = sm.next_dict_id;
    // The verification compares all three counters with the source's: the folder allocator
    // is carried too, not left at the fresh container's 1.
    c.manifest.next_folder_id = sm.next_folder_id;
    TRY_STATUS(commit_v3(c));

    TsbLibrary lib;
    lib.container = std::move(c);
    lib.info = src.info;
    lib.folders = src.folders;
    lib.info_dirty = lib.folders_dirty = lib.changed = true;
    // Clears the settings entries that went into the first commit, while the flags above mark info
    // and folders as still to be written. The query index mark must be put after this call, or it
    // would be removed too.
    remove_tree(lib.container, kSettingsTree);

    // Runs before the aliases, so that copy_aliases reads back records with their identity data
    // and stores them again with the alias added.
    TRY_STATUS(index_copied_records(lib));
    TRY_STATUS(copy_aliases(src, lib));
    // Every record not purged has its query-index entries now.
    TRY_STATUS(paged_tree_put(lib.container, kSettingsTree, key_of(kQueryIndexKey), Bytes{1}));
    TRY_STATUS(commit_tsb_library(lib));
    return lib;
}

// Compares from cheap to costly: header, info, folders and counters first, then each record, then
// tree sizes, aliases and raw frames. Success means that none of these differed; a read error is
// returned as itself, not as a mismatch.
TsbStatus verify_legacy_copy(V1Library& src, TsbLibrary& copy) {
    const TsbContainer& s = src.container;
    TsbContainer& c = copy.container;
    if (c.header.version != 3 || c.header.file_id != s.header.file_id || !(copy.info == src.info))
        return std::unexpected(changed());
    const FolderSet& folders = folder_cache(copy);
    // folder_cache returns a plain reference, so a failed load shows only in last_error, which
    // must be read after the call.
    if (copy.last_error || folders.folders != src.folders.folders || folders.next_id != src.folders.next_id)
        return std::unexpected(changed());
    const auto [live, trashed] = row_counts(src);
    if (c.manifest.live_records != live || c.manifest.trashed_records != trashed ||
        !key_slots_equal(c.key_slots.slots, s.key_slots.slots) || c.manifest.properties != s.manifest.properties ||
        c.manifest.features != s.manifest.features || c.manifest.next_game_ord != s.manifest.next_game_ord ||
        c.manifest.next_dict_id != s.manifest.next_dict_id || c.manifest.next_folder_id != s.manifest.next_folder_id)
        return std::unexpected(changed());
    TRY_STATUS(verify_records(src, copy));
    TRY_STATUS(verify_tree_counts(src, copy));
    for (const auto& [alias, ord] : src.identity.by_alias_game_id) {
        const auto row = src.rows.by_ord.find(ord);
        if (row == src.rows.by_ord.end()) return std::unexpected(changed());
        TRY_ASSIGN(by_alias, load_record_tree(copy, uuid_to_text(alias)));
        TRY_ASSIGN(by_id, load_record_tree(copy, uuid_to_text(row->second.game_id)));
        // An alias has to lead to the same game tree as the record's own id, which tests the alias
        // entries by use and not only the lists in the records.
        if (!(by_alias == by_id)) return std::unexpected(changed());
    }
    TRY_ASSIGN(manifest, paged_tree_get_named(c, kLegacyContextTree, key_of("manifest")));
    // The whole encoding is compared, so any manifest field that it contains is covered.
    if (!manifest || *manifest != encode_manifest(s.manifest)) return std::unexpected(changed());
    for (const SegEntry& e : s.manifest.segments) {
        if (!is_context_kind(e.kind)) continue;
        TRY_ASSIGN(frame, read_frame_at(src.container, e));
        TRY_ASSIGN(kept, paged_tree_get_named(c, kLegacyContextTree, context_key(e.kind, e.seg_id)));
        if (!kept || *kept != frame.payload) return std::unexpected(changed());
    }
    const auto theirs = extension_frames(s.manifest.segments);
    std::vector<const SegEntry*> ours;
    for (const SegEntry& e : c.manifest.segments)
        if (e.kind >= 128) ours.push_back(&e);
    if (theirs.size() != ours.size()) return std::unexpected(changed());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        // Pairs by position: the source's frames sorted by segment id, the copy's in manifest
        // order. Segment ids are not compared, because the frames were appended anew; kind and
        // payload must match.
        if (theirs[i]->kind != ours[i]->kind) return std::unexpected(changed());
        TRY_ASSIGN(a, read_frame_at(src.container, *theirs[i]));
        TRY_ASSIGN(b, read_frame_at(c, *ours[i]));
        if (a.payload != b.payload) return std::unexpected(changed());
    }
    return {};
}

#undef TRY_ASSIGN
#undef TRY_STATUS

}  // namespace velqa::tsb
