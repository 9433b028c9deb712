// Import batches: one library's live games into another, with their kept sources, the
// folder tree rebuilt under a chosen path, duplicates merged, collections rebuilt.
#include "velqa-tsb/library2.hpp"

#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/query.hpp"
#include "velqa-tsb/query_eval.hpp"
#include "velqa-tsb/query_pages.hpp"
#include "velqa-tsb/text.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

namespace velqa::tsb {
namespace {

// Each use also declares var_r beside var, so one scope cannot use the same name twice.
#define TRY_ASSIGN(var, expr)                              \
    auto var##_r = (expr);                                 \
    if (!var##_r) return std::unexpected(var##_r.error()); \
    auto var = *std::move(var##_r)

#define TRY_STATUS(expr) \
    if (auto s_ = (expr); !s_) return std::unexpected(s_.error())

// Bounds the climb through parent folders, the folder's own name included, so a loop among parents
// ends after 65 names.
constexpr std::size_t kMaxPathNames = 65;

// One source collection waiting for its games. It is filled while folders are rebuilt and used
// after the games are in, when their target ids are known.
struct PlannedCollection {
    std::uint32_t target = 0;
    // Taken before any game is filed, so that the final list can start with exactly these items at
    // their old positions.
    std::vector<Uuid> kept;  // the target collection's items before the batch
    Collection source;
};

// State of one run, handed from step to step. It holds references to both libraries and the
// options, which must outlive it.
struct Batch {
    TsbLibrary& target;
    TsbLibrary& source;
    const ImportBatchOptions& options;
    // Source folder id to target folder id. Smart folders have no entry, so membership in them is
    // not carried over.
    std::map<std::uint32_t, std::uint32_t> folder_map;
    // Source game id, as text, to the target's id, for games added or merged. Skipped games have
    // no entry, and rebuild_collections passes over them for that reason.
    std::map<std::string, Uuid> id_map;
    std::vector<PlannedCollection> plan;
    ImportBatchSummary summary;
};

// An optional sign and digits within i64; anything else reads as 0.
std::int64_t signed_decimal_or_zero(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return 0;
    std::uint64_t n = 0;
    // The negative range reaches one further: 2^63 is allowed after a minus sign, but only 2^63 -
    // 1 without one.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return 0;
        const std::uint64_t d = static_cast<std::uint64_t>(ch - '0');
        // Tests before multiplying, so n cannot pass the limit. For the positive limit
        // 9223372036854775807 and n = 922337203685477580, a next digit of 7 passes, while 8 lowers
        // the quotient to 922337203685477579 and the text reads as 0.
        if (n > (limit - d) / 10) return 0;
        n = n * 10 + d;
    }
    // The subtraction is done unsigned, so 2^63 turns into the lowest i64 without signed overflow.
    return negative ? static_cast<std::int64_t>(0 - n) : static_cast<std::int64_t>(n);
}

// Turns unreadable id text into an error that TRY_ASSIGN can pass on.
TsbResult<Uuid> parse_id(std::string_view text) {
    auto id = uuid_from_text(text);
    if (!id) return std::unexpected(TsbError::bad_schema("UUID"));
    return *id;
}

// For ids that must exist: an empty lookup becomes NotFound, so callers need not test for it.
TsbResult<StoredRecord> resolve_required(TsbLibrary& lib, std::string_view id) {
    TRY_ASSIGN(found, resolve_stored_record(lib, id));
    if (!found) return std::unexpected(TsbError::of(TsbErrorKind::NotFound));
    return std::move(*found);
}

// Recreates each ordinary source folder by path and records where it went in folder_map, which
// target_folders reads later. Collections are set up here without their items and queued in the
// plan, because no game has a target id yet.
TsbStatus rebuild_folders(Batch& b) {
    const FolderSet& source = folder_cache(b.source);
    for (const auto& [id, folder] : source.folders) {
        if (id == 0 || folder.smart) continue;
        std::vector<std::string> names{folder.name};
        // Names are collected from the folder upwards and then reversed. A folder B inside A, with
        // the target path X, gives B, A, then A, B, and finally the path X, A, B.
        for (auto at = source.folders.find(folder.parent); at != source.folders.end() && names.size() < kMaxPathNames;
             at = source.folders.find(at->second.parent))
            names.push_back(at->second.name);
        std::reverse(names.begin(), names.end());
        std::vector<std::string> path = b.options.target_path;
        path.insert(path.end(), names.begin(), names.end());
        TRY_ASSIGN(target_id, ensure_folder_path(b.target, path));
        b.folder_map[id] = target_id;
        TRY_ASSIGN(made, get_library_folder(b.target, target_id));
        if (!made) return std::unexpected(TsbError::of(TsbErrorKind::NotFound));
        // A target folder that already has a note or provenance keeps both; the source's are used
        // just when the two are empty.
        if (made->note.empty() && made->provenance.empty())
            TRY_STATUS(update_folder_properties(b.target, target_id, folder.note,
                                                std::map<std::string, std::string>(folder.provenance)));
        if (!folder.collection) continue;
        PlannedCollection entry{target_id, {}, *folder.collection};
        // An existing collection keeps its author, tags and cover and contributes its items as the
        // kept part. A folder that was no collection becomes one and takes those details from the
        // source.
        if (made->collection) {
            entry.kept = made->collection->items;
        } else {
            TRY_STATUS(make_collection_from_folder(b.target, target_id));
            TRY_STATUS(update_collection_info(b.target, target_id, folder.collection->author, folder.collection->tags,
                                              folder.collection->cover));
        }
        b.plan.push_back(std::move(entry));
    }
    return {};
}

TsbResult<std::vector<Uuid>> games_to_import(Batch& b) {
    // Strict: a failed listing must fail the batch, not import nothing.
    TRY_ASSIGN(ids, query_record_ids_strict(b.source, Query{}));
    if (!b.options.into_collection) return ids;
    // Only ids from the strict listing count, and taken lets each through once. With 1, 2, 3
    // listed and a collection holding 3, 9, 3, the order becomes 3, 1, 2.
    std::set<Uuid> listed(ids.begin(), ids.end()), taken;
    std::vector<Uuid> ordered;
    for (const auto& [id, folder] : folder_cache(b.source).folders) {
        if (!folder.collection) continue;
        for (const Uuid& item : folder.collection->items)
            if (listed.contains(item) && taken.insert(item).second) ordered.push_back(item);
    }
    // Games in no collection follow in listing order, so the result still holds each listed game.
    for (const Uuid& id : ids)
        if (taken.insert(id).second) ordered.push_back(id);
    return ordered;
}

// Folders without a mapping drop out. A game left with none goes to the target path's own folder,
// or to no folder when that path is empty too.
TsbResult<std::vector<std::uint32_t>> target_folders(Batch& b, const StoredRecord& r) {
    if (b.options.into_collection) return std::vector<std::uint32_t>{b.options.target_folder};
    std::vector<std::uint32_t> out;
    for (std::uint32_t f : r.folders)
        if (auto it = b.folder_map.find(f); it != b.folder_map.end()) out.push_back(it->second);
    if (out.empty() && !b.options.target_path.empty()) {
        TRY_ASSIGN(id, ensure_folder_path(b.target, b.options.target_path));
        out.push_back(id);
    }
    return out;
}

// Adds memberships one folder at a time; folders the game is already in are not taken away.
TsbStatus file_in(Batch& b, const Uuid& id, const std::vector<std::uint32_t>& folders) {
    for (std::uint32_t f : folders) TRY_STATUS(set_folder_membership(b.target, std::span(&id, 1), f, true));
    return {};
}

// A game whose tree cannot be loaded whole is carried over as stored.
TsbStatus copy_as_stored(Batch& b, const StoredRecord& src, const Uuid& id, const std::vector<std::uint32_t>& folders) {
    // A target record that resolves from this id and is not purged stands for the game. Contents
    // are not compared: it gains the folders, and the game counts as merged.
    TRY_ASSIGN(held, resolve_stored_record(b.target, src.game_id));
    if (held && !held->purged) {
        TRY_ASSIGN(existing, parse_id(held->game_id));
        b.id_map[src.game_id] = existing;
        TRY_STATUS(file_in(b, existing, folders));
        ++b.summary.merged;
        return {};
    }
    // A tombstone under the id is replaced in its place, never given a second ordinal.
    TRY_ASSIGN(direct, get_stored_record(b.target.container, src.game_id));
    std::optional<StoredRecord> tomb;
    if (direct && direct->purged) tomb = std::move(*direct);
    TRY_ASSIGN(copied, tomb ? copy_record_over_tombstone(b.source, id, b.target, *tomb)
                            : copy_record_with_sources(b.source, id, b.target));
    // The copy still carries the source's folder ids, which mean nothing in the target. They are
    // replaced and the record is stored and indexed again before its collections are synced.
    copied.folders = folders;
    TRY_STATUS(put_record_and_index(b.target, copied));
    TRY_STATUS(sync_record_collections(b.target, copied));
    b.id_map[src.game_id] = id;
    ++b.summary.added;
    return {};
}

// Adds the missing keys to the record in memory only, so the caller has to store it. A source
// without info or with an unreadable length ends the batch with an error.
TsbStatus copy_sources_of(Batch& b, const StoredRecord& src, StoredRecord& into) {
    for (const std::string& key : src.sources) {
        TRY_ASSIGN(info, get_source_info(b.source.container, key));
        if (!info) return std::unexpected(TsbError::bad_schema("source missing"));
        const auto length = parse_source_length(info->length);
        if (!length) return std::unexpected(TsbError::bad_schema("source length"));
        TRY_STATUS(copy_kept_source(b.target, info->name, info->family, b.source, key, *length));
        if (std::find(into.sources.begin(), into.sources.end(), key) == into.sources.end()) into.sources.push_back(key);
    }
    return {};
}

// Brings in one game by adding its loaded tree, which may end as a new record, a merge or a skip.
// When the tree does not load, the stored copy is used. Except for a skip, each path enters the
// game in id_map.
TsbStatus import_game(Batch& b, const Uuid& id) {
    TRY_ASSIGN(src, resolve_required(b.source, uuid_to_text(id)));
    TRY_ASSIGN(folders, target_folders(b, src));
    auto game = load_record_tree(b.source, src.game_id);
    if (!game) return copy_as_stored(b, src, id, folders);

    AddOptions add;
    add.modified_at = signed_decimal_or_zero(src.modified_at);
    add.folders = folders;
    add.reject_suspects = b.options.reject_suspects;
    add.reassign_node_ids = true;
    add.merge_headers = 1;
    TRY_ASSIGN(out, add_game_record(b.target, std::move(*game), add));
    switch (out.kind) {
        case AddOutcome::Kind::Added:
        case AddOutcome::Kind::AddedSuspect: {
            TRY_ASSIGN(new_id, parse_id(out.game_id));
            b.id_map[src.game_id] = new_id;
            // The id comes from the outcome, not from the source, since add_game_record decides
            // which id the new record has. The record is read back to receive its sources and then
            // stored with its index entries.
            TRY_ASSIGN(fresh, resolve_required(b.target, out.game_id));
            TRY_STATUS(copy_sources_of(b, src, fresh));
            fresh.source_missing_legacy = src.source_missing_legacy;
            TRY_STATUS(put_record_and_index(b.target, fresh));
            ++b.summary.added;
            if (out.kind == AddOutcome::Kind::AddedSuspect) ++b.summary.suspects;
            return {};
        }
        case AddOutcome::Kind::Merged: {
            TRY_ASSIGN(existing, parse_id(out.game_id));
            b.id_map[src.game_id] = existing;
            TRY_STATUS(file_in(b, existing, folders));
            // Read after file_in has done its work. A record fetched earlier would lack the new
            // folders, and storing it below would write the old ones back.
            TRY_ASSIGN(held, resolve_required(b.target, out.game_id));
            for (const std::string& key : src.sources)
                if (std::find(held.sources.begin(), held.sources.end(), key) == held.sources.end())
                    held.sources.push_back(key);
            // The flag survives a merge only when both sides have it; true with false gives false.
            held.source_missing_legacy = held.source_missing_legacy && src.source_missing_legacy;
            TRY_STATUS(put_record_and_index(b.target, held));
            ++b.summary.merged;
            if (out.changed) ++b.summary.merged_changed;
            return {};
        }
        // Neither case enters id_map or counts as a failure, so the batch goes on and collections
        // omit the game.
        case AddOutcome::Kind::DuplicateInTrash:
        case AddOutcome::Kind::RejectedSuspect: ++b.summary.skipped; return {};
    }
    return {};
}

TsbStatus rebuild_collections(Batch& b) {
    for (const PlannedCollection& p : b.plan) {
        std::vector<Uuid> items = p.kept;
        // Sorted by source index as it is built, which lets the section search below stop at its
        // first match.
        std::vector<std::pair<std::size_t, std::uint32_t>> noted;  // (source index, new position)
        for (std::size_t i = 0; i < p.source.items.size(); ++i) {
            const auto it = b.id_map.find(uuid_to_text(p.source.items[i]));
            if (it == b.id_map.end()) continue;
            // Two source games merged into one target game appear once, at the first position, and
            // a game among the kept items stays where it was.
            if (std::find(items.begin(), items.end(), it->second) != items.end()) continue;
            noted.emplace_back(i, static_cast<std::uint32_t>(items.size()));
            items.push_back(it->second);
        }
        TRY_ASSIGN(cache, try_folder_cache(b.target));
        auto folder = cache->folders.find(p.target);
        if (folder == cache->folders.end() || !folder->second.collection)
            return std::unexpected(TsbError::bad_schema("target collection"));
        Collection& c = *folder->second.collection;
        // Replaces the list whole, so whatever order filing the games left there gives way to the
        // kept items followed by the source's order.
        c.items = std::move(items);
        std::vector<Section> sections;
        for (const Section& s : p.source.sections) {
            // A section moves to the first surviving item at or after its start. With two kept
            // items and source items 0 and 2 taken over, noted is (0, 2), (2, 3), so a section
            // starting at 1 now starts at 3. One with no item left after its start is dropped.
            const auto at = std::find_if(noted.begin(), noted.end(), [&](const auto& n) { return n.first >= s.start; });
            if (at == noted.end()) continue;
            // When skipped items bring two sections to one position, the earlier section keeps it.
            if (!sections.empty() && sections.back().start == at->second) continue;
            sections.push_back(Section{s.title, at->second});
        }
        // Kept items hold their positions, so sections already there remain valid and the new ones
        // go after them. Without kept items the old sections have nothing to refer to.
        if (p.kept.empty())
            c.sections = std::move(sections);
        else
            c.sections.insert(c.sections.end(), sections.begin(), sections.end());
        // The cached folder was edited directly, so the change has to be flagged by hand.
        b.target.folders_dirty = true;
    }
    return {};
}

}  // namespace

// Runs the batch in a fixed order: folders first, for the id map; then games, which need it; then
// collections, which need the games' new ids. The first error ends the run and is returned in
// place of the summary. The read-only state and the target collection are checked before anything
// is written.
TsbResult<ImportBatchSummary> import_batch_into_library(TsbLibrary& target, TsbLibrary& source,
                                                        const ImportBatchOptions& options) {
    if (target.container.read_only) return std::unexpected(TsbError::of(TsbErrorKind::ReadOnly));
    TRY_ASSIGN(cache, try_folder_cache(target));
    if (options.into_collection) {
        const auto it = cache->folders.find(options.target_folder);
        if (it == cache->folders.end() || !it->second.collection)
            return std::unexpected(TsbError::bad_schema("target collection"));
    }
    const std::size_t folders_before = cache->folders.size();
    TRY_STATUS(copy_source_trees(source, target));
    Batch b{target, source, options, {}, {}, {}, {}};
    // With into_collection no folders are rebuilt, so the plan stays empty and rebuild_collections
    // has nothing to do.
    if (!options.into_collection) TRY_STATUS(rebuild_folders(b));
    TRY_ASSIGN(ids, games_to_import(b));
    for (const Uuid& id : ids) TRY_STATUS(import_game(b, id));
    TRY_STATUS(rebuild_collections(b));
    TRY_ASSIGN(after, try_folder_cache(target));
    // Counted as a difference in cache size, which also takes in a folder made later by
    // target_folders for games without one.
    b.summary.folders_created = static_cast<std::uint32_t>(after->folders.size() - folders_before);
    return b.summary;
}

#undef TRY_ASSIGN
#undef TRY_STATUS

}  // namespace velqa::tsb
