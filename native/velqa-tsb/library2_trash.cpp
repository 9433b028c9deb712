/*
 * Moves records between live, trashed and purged, and keeps the manifest's counts in step. Each id
 * is resolved, changed and stored in turn, followed by its query index and its collections, so an
 * error stops at that record and does not reach the later ones.
 */
#include "velqa-tsb/library2.hpp"

#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/query_pages.hpp"

namespace velqa::tsb {

TsbStatus change_trash_state(TsbLibrary& lib, std::span<const Uuid> ids, TrashOp op) {
    if (lib.container.read_only) return std::unexpected(TsbError::of(TsbErrorKind::ReadOnly));
    CommitManifest& counts = lib.container.manifest;
    for (const Uuid& id : ids) {
        auto found = resolve_stored_record(lib, uuid_to_text(id));
        if (!found) return std::unexpected(found.error());
        if (!*found) return std::unexpected(TsbError::of(TsbErrorKind::NotFound));
        StoredRecord r = std::move(**found);
        // Purging is final: no operation changes such a record, and an id listed twice for purging
        // is counted once.
        if (r.purged) continue;
        switch (op) {
            case TrashOp::Trash:
                // Counts move only when the state does, so trashing a trashed record leaves them
                // alone. The tests against zero keep a count from going below it.
                if (!r.trashed) {
                    if (counts.live_records > 0) --counts.live_records;
                    ++counts.trashed_records;
                }
                r.trashed = true;
                break;
            case TrashOp::Restore:
                if (r.trashed) {
                    ++counts.live_records;
                    if (counts.trashed_records > 0) --counts.trashed_records;
                }
                r.trashed = false;
                break;
            case TrashOp::Purge:
                // A live record must be trashed first.
                if (!r.trashed) return std::unexpected(TsbError::bad_schema("purge requires trash"));
                r.purged = true;
                // Only the reference to the node tree is dropped; the record stays stored with its
                // purged mark.
                r.tsb_page.reset();
                if (counts.trashed_records > 0) --counts.trashed_records;
                break;
            case TrashOp::ClearSuspect: r.extra.erase("tsb.suspect"); break;
        }
        // Stored first, then the index and collections are brought in line from the same `r`.
        if (auto s = put_stored_record(lib.container, r); !s) return s;
        if (auto s = update_record_query_index(lib, r); !s) return s;
        if (auto s = sync_record_collections(lib, r); !s) return s;
    }
    lib.changed = true;
    return {};
}

}  // namespace velqa::tsb
