/*
 * Walks the source library page by page in ordinal order and puts each live record into the
 * target, filing it in at most one folder that is resolved before the first page is read. A record
 * that loads as a tree goes through the ordinary add, which decides whether it is new, merged or
 * rejected. A record that fails to load is instead copied in its stored form, or only filed if the
 * target already has it. An error returns at once without a summary, and this function does not
 * undo the records already added.
 */
#include "velqa-app/library_batch_seam.hpp"

#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/node_tree.hpp"
#include "velqa-tsb/text.hpp"

namespace velqa::app {

tsb::TsbResult<ImportBatchSummary> seam_import_batch_into_library(tsb::TsbLibrary& target, tsb::TsbLibrary& source,
                                                                  const ImportBatchOptions& options) {
    if (target.container.read_only) return std::unexpected(tsb::TsbError::of(tsb::TsbErrorKind::ReadOnly));
    auto cache = tsb::try_folder_cache(target);
    if (!cache) return std::unexpected(cache.error());
    // Taken before ensure_folder_path can create anything; the closing subtraction depends on
    // that. With 4 folders here and 6 at the end, folders_created is 2.
    const std::size_t folders_before = (*cache)->folders.size();
    std::vector<std::uint32_t> folders;
    // The collection wins: with into_collection set, target_path is not looked at. In both
    // branches the list gets a single id, which is why folders[0] is enough below.
    if (options.into_collection) {
        auto it = (*cache)->folders.find(options.target_folder);
        if (it == (*cache)->folders.end() || !it->second.collection)
            return std::unexpected(tsb::TsbError::bad_schema("target collection"));
        folders.push_back(options.target_folder);
    } else if (!options.target_path.empty()) {
        auto id = tsb::ensure_folder_path(target, options.target_path);
        if (!id) return std::unexpected(id.error());
        folders.push_back(*id);
    }

    ImportBatchSummary summary;
    std::optional<std::uint64_t> after;
    for (;;) {
        auto page = tsb::list_records_in_order(source.container, after, 1000);
        if (!page) return std::unexpected(page.error());
        if (page->empty()) break;
        for (const auto& stored : *page) {
            // The cursor moves before the skip test, so a page made up wholly of trashed or purged
            // records still leads on to the next page.
            after = std::stoull(stored.ordinal);
            if (stored.trashed || stored.purged) continue;
            auto game = tsb::load_record_tree(source, stored.game_id);
            if (!game) {
                auto id = tsb::uuid_from_text(stored.game_id);
                if (!id) return std::unexpected(tsb::TsbError::bad_schema("UUID"));
                // The copy path has no duplicate handling of its own here, so a live record with
                // the same id is counted as merged and not copied again.
                if (tsb::has_live_record(target, stored.game_id)) {
                    if (!folders.empty())
                        if (auto filed = tsb::set_folder_membership(target, std::span(&*id, 1), folders[0], true); !filed)
                            return std::unexpected(filed.error());
                    ++summary.merged;
                    continue;
                }
                auto copied = tsb::copy_record_with_sources(source, *id, target);
                if (!copied) return std::unexpected(copied.error());
                if (!folders.empty())
                    if (auto filed = tsb::set_folder_membership(target, std::span(&*id, 1), folders[0], true); !filed)
                        return std::unexpected(filed.error());
                ++summary.added;
                continue;
            }
            tsb::AddOptions add;
            add.folders = folders;
            add.reject_suspects = options.reject_suspects;
            add.reassign_node_ids = true;
            add.merge_headers = 1;
            auto outcome = tsb::add_game_record(target, std::move(*game), add);
            if (!outcome) return std::unexpected(outcome.error());
            switch (outcome->kind) {
                case tsb::AddOutcome::Kind::Added: ++summary.added; break;
                // A suspect counts in both totals: three Added and one AddedSuspect give added 4
                // and suspects 1.
                case tsb::AddOutcome::Kind::AddedSuspect: ++summary.added, ++summary.suspects; break;
                case tsb::AddOutcome::Kind::Merged:
                    ++summary.merged;
                    if (outcome->changed) ++summary.merged_changed;
                    break;
                case tsb::AddOutcome::Kind::DuplicateInTrash:
                case tsb::AddOutcome::Kind::RejectedSuspect: ++summary.skipped; break;
            }
        }
    }
    auto after_cache = tsb::try_folder_cache(target);
    // If the cache cannot be read now, the import still succeeds and folders_created stays 0.
    if (after_cache) summary.folders_created = static_cast<std::uint32_t>((*after_cache)->folders.size() - folders_before);
    return summary;
}

}  // namespace velqa::app
