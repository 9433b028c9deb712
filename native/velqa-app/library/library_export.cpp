/*
 * Builds a new TSB library next to the destination from records of the active one, and loads
 * single records for other writers. The export fills a temporary file in a fixed order: the folder
 * cache, the records with their sources, further trees for a whole library, pruned collections,
 * densely rebuilt trees, then the commit. Only after the output library has been closed is the
 * file renamed over the destination. Errors travel as text, and those raised once the temporary
 * file exists also remove it.
 */
#include "velqa-app/library/library_export.hpp"

#include "velqa-base/file_io.hpp"
#include "velqa-tsb/compaction.hpp"
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/query.hpp"
#include "velqa-tsb/query_eval.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <set>

namespace velqa::app {
namespace fs = std::filesystem;
using tsb::TsbError;

namespace {

// Merged into the output only when the scope is the whole library; a folder export gets no
// separate pass over these trees.
constexpr std::string_view kTreesOfWholeLibrary[] = {
    "sources",        "source_chunks",     "source_reports", "source_evidence", "source_expansions", "repair_state",
    "repair_reports", "repair_candidates", "books",          "book_rows",       "bookinfo"};
// Rebuilt in either scope just before the commit. A name without a root in the output is skipped,
// so the list may hold trees that an export never made.
constexpr std::string_view kTreesRewritten[] = {"sort_as",     "so",           "names",       "name_games",
                                                "name_counts", "folder_games", "query_header"};

std::string export_error_code(const TsbError& e) { return tsb::format_tsb_error_code(e); }

// The destination names one of the open stores: the same canonical path, or the same file.
bool is_open_store(const LibraryState& state, const fs::path& destination) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(destination, ec);
    if (ec) return false;  // not there yet
    struct stat dest {};
    // Device and inode catch what the path comparison misses: two hard links to one file have
    // different canonical paths.
    const bool dest_stat = ::stat(destination.c_str(), &dest) == 0;
    std::vector<fs::path> candidates;
    for (const auto& e : catalog_libraries(state.libraries_dir)) candidates.push_back(state.libraries_dir / e.file);
    if (state.active_path) candidates.push_back(*state.active_path);
    for (const auto& c : candidates) {
        std::error_code cec;
        if (fs::canonical(c, cec) == canonical && !cec) return true;
        struct stat st {};
        if (dest_stat && ::stat(c.c_str(), &st) == 0 && st.st_dev == dest.st_dev && st.st_ino == dest.st_ino)
            return true;
    }
    return false;
}

// Reads the whole tree and builds it again densely, replacing the one grown entry by entry.
tsb::TsbStatus rewrite_tree(tsb::TsbLibrary& lib, std::string_view tree) {
    // A tree without a root has nothing to rewrite, which counts as success.
    if (!lib.container.roots.contains(std::string(tree))) return {};
    std::vector<tsb::KeyValue> entries;
    std::optional<tsb::Key> after;
    for (;;) {
        // Each page resumes after the last key of the one before, and an empty page ends the loop:
        // 2500 entries come as 1000, 1000, 500 and then none.
        auto page = tsb::paged_tree_scan_named(lib.container, tree, {}, after, 1000);
        if (!page) return std::unexpected(page.error());
        if (page->empty()) break;
        // Must be copied before the next line moves the entries out, or the key would be read from
        // a moved-from object.
        after = page->back().first;
        std::move(page->begin(), page->end(), std::back_inserter(entries));
    }
    // Building starts once the old tree has been read completely, because the new pages go into
    // the same container.
    tsb::BulkTreeBuilder builder;
    for (const auto& [k, v] : entries)
        if (auto s = tsb::bulk_tree_push(builder, lib.container, k, v); !s) return s;
    auto root = tsb::bulk_tree_finish(builder, lib.container);
    if (!root) return std::unexpected(root.error());
    if (*root)
        lib.container.roots[std::string(tree)] = tsb::PageRef::of_stored(**root);
    else
        lib.container.roots.erase(std::string(tree));
    lib.changed = true;
    return {};
}

// The folder cache is copied whole from the active library, so a collection can list records that
// were not exported. Such items are dropped here and the section starts moved to match.
void prune_collections(tsb::TsbLibrary& lib, const std::set<tsb::Uuid>& exported) {
    for (auto& [id, folder] : tsb::folder_cache(lib).folders) {
        if (!folder.collection) continue;
        tsb::Collection& c = *folder.collection;
        // Indexed by old item position, which is what the section starts still refer to.
        std::vector<bool> kept(c.items.size());
        std::vector<tsb::Uuid> items;
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            kept[i] = exported.contains(c.items[i]);
            if (kept[i]) items.push_back(c.items[i]);
        }
        c.sections = prune_collection_sections(c.sections, kept);
        c.items = std::move(items);
    }
    lib.folders_dirty = true;
    lib.changed = true;
}

}  // namespace

// Turns each old start into the number of kept items before it. With kept positions {1,0,0,1} and
// sections A at 0, B at 1, C at 3, the prefix counts are 0,1,1,1,2: A stays at 0, B and C both
// land on 1 and C replaces B.
std::vector<tsb::Section> prune_collection_sections(const std::vector<tsb::Section>& sections,
                                                    const std::vector<bool>& kept_positions) {
    const std::size_t old_count = kept_positions.size();
    std::vector<std::uint32_t> before(old_count + 1, 0);  // kept items before each old position
    for (std::size_t p = 0; p < old_count; ++p) before[p + 1] = before[p] + (kept_positions[p] ? 1 : 0);
    const std::uint32_t kept_total = before[old_count];
    std::vector<tsb::Section> out;
    for (const auto& s : sections) {
        // A start beyond the end is clamped to the last prefix count, which equals kept_total, so
        // the next line drops that section.
        const std::uint32_t start = before[std::min<std::size_t>(s.start, old_count)];
        if (start >= kept_total) continue;
        // Comparing with the last output entry alone finds equal starts only when the input
        // sections are in ascending order.
        if (!out.empty() && out.back().start == start)
            out.back() = {s.title, start};  // the later title wins
        else
            out.push_back({s.title, start});
    }
    return out;
}

std::string export_failure_text(const std::filesystem::path& destination, std::string_view error) {
    return fmt::format("Không xuất được vào {}: {}", destination.string(), error);
}

std::expected<std::uint32_t, std::string> export_library_to_tsb(LibraryState& state, const ExportScope& scope,
                                                                const fs::path& destination,
                                                                const tsb::LibraryInfo& info,
                                                                const tsb::KeySlotSpec& protection,
                                                                const ExportHooks& hooks) {
    // Checked before any file is made: the final rename would otherwise replace a store that is in
    // use.
    if (is_open_store(state, destination)) return std::unexpected(std::string("Chọn file xuất khác với kho đang mở"));
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    if (since.count() < 0)
        return std::unexpected(std::string("Đồng hồ hệ thống lùi trước năm 1970; chưa xuất được kho."));
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    // In the destination's own folder, because a rename cannot cross file systems.
    const fs::path tmp = destination.parent_path() / fmt::format(".tarsu-export-{}-{}.tsb", ::getpid(), nanos);
    {
        // O_EXCL turns a name clash into an error instead of reusing a file, and 0600 limits
        // access to the owner. The descriptor only claims the name; the storage opens the path
        // again.
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return std::unexpected(base::system_error_text(errno));
        ::close(fd);
    }
    // Every error after this point has to return through here, or the temporary file would stay
    // behind.
    auto fail = [&](std::string text) -> std::expected<std::uint32_t, std::string> {
        ::unlink(tmp.c_str());
        return std::unexpected(std::move(text));
    };

    std::uint32_t count = 0;
    {
        auto storage = tsb::open_file_storage(tmp, false);
        if (!storage) return fail(export_error_code(storage.error()));
        auto container = tsb::create_container(std::move(*storage), protection);
        if (!container) return fail(export_error_code(container.error()));
        auto made = tsb::library_init_new(std::move(*container), info);
        if (!made) return fail(export_error_code(made.error()));
        tsb::TsbLibrary out = std::move(*made);

        auto folders = tsb::try_folder_cache(state.active);
        if (!folders) return fail(export_error_code(folders.error()));
        // All folders are copied whatever the scope; only the items of collections are trimmed
        // later.
        out.folders = **folders;
        out.folders_dirty = true;
        out.changed = true;

        tsb::Query query;
        if (const auto* f = std::get_if<ExportFolder>(&scope))
            query.folder = tsb::FolderScope::folder(f->folder, f->recursive);
        // The strict listing: a failed one must not pass for an empty library.
        auto ids = tsb::query_record_ids_strict(state.active, query);
        if (!ids) return fail(export_error_code(ids.error()));
        for (const tsb::Uuid& id : *ids)
            if (auto copied = tsb::copy_record_with_sources(state.active, id, out); !copied)
                return fail(export_error_code(copied.error()));
        if (std::holds_alternative<ExportWholeLibrary>(scope))
            for (std::string_view tree : kTreesOfWholeLibrary)
                if (auto s = tsb::copy_missing_tree_entries(state.active.container, tree, out.container); !s)
                    return fail(export_error_code(s.error()));
        // Uses the very ids that were copied, so it also applies to a whole library, where a
        // collection may name a record the listing did not return.
        prune_collections(out, std::set<tsb::Uuid>(ids->begin(), ids->end()));
        // Has to follow the record copies and tree merges, since entries added afterwards would
        // again grow the trees one by one.
        for (std::string_view tree : kTreesRewritten)
            if (auto s = rewrite_tree(out, tree); !s) return fail(export_error_code(s.error()));
        if (auto c = tsb::commit_tsb_library(out); !c) return fail(export_error_code(c.error()));
        count = static_cast<std::uint32_t>(ids->size());
    }  // closed: the lock goes with it
    if (hooks.before_rename)
        if (auto h = hooks.before_rename(); !h) return fail(h.error());
    // The rename swaps the files in one step. errno becomes text before fail calls unlink, which
    // could overwrite it.
    if (::rename(tmp.c_str(), destination.c_str()) != 0) return fail(base::system_error_text(errno));
    (void)base::flush_folder(destination.parent_path().empty() ? fs::path(".") : destination.parent_path());
    // The result of the folder flush is dropped, as the new file is already in place by then.
    return count;
}

std::expected<CollectionExport, std::string> export_collection(LibraryState& state, std::uint32_t folder,
                                                               const fs::path& destination) {
    const auto& cache = tsb::folder_cache(state.active);
    const auto it = cache.folders.find(folder);
    if (it == cache.folders.end()) return std::unexpected(std::string("Không tìm thấy tập"));
    // A copy, so that the name does not depend on the cache while the export runs.
    const std::string name = it->second.name;
    auto count = export_library_to_tsb(state, ExportFolder{folder, true}, destination, tsb::library_info_new(name),
                                       tsb::KeySlotSpec::none());
    if (!count) return std::unexpected(count.error());
    return CollectionExport{*count, name};
}

// All or nothing: the first key that cannot be resolved or loaded discards the records loaded so
// far. Otherwise the result follows the order of the keys, and a repeated key gives a repeated
// record.
std::expected<std::vector<record::CanonicalRecord>, std::string> load_games_for_export(
    LibraryState& state, std::span<const std::string> keys) {
    std::vector<record::CanonicalRecord> out;
    for (const auto& key : keys) {
        auto resolved = resolve_game_key(state, key);
        if (!resolved) return std::unexpected(resolved.error());
        // Loads from the library the key resolved to, not from state.active.
        auto rec = tsb::load_record_tree(*resolved->library, tsb::uuid_to_text(resolved->game_id));
        if (!rec)
            return std::unexpected(fmt::format("Không xuất được toàn bộ cây: {}. Với cây rất lớn, hãy xuất tập .tsb.",
                                               export_error_code(rec.error())));
        validate_record_moves(*rec);
        out.push_back(std::move(*rec));
    }
    return out;
}

// Works byte by byte but only tests ASCII values, so multi-byte UTF-8 characters pass through
// whole. For example " a/b?. " becomes " a_b_. " and is then trimmed to "a_b_".
std::string export_file_stem(std::string_view title) {
    std::string stem;
    stem.reserve(title.size());
    for (char c : title) {
        // With a signed char, UTF-8 bytes from 0x80 up would be negative and be dropped as control
        // characters.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) continue;
        if (std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) c = '_';
        stem.push_back(c);
    }
    const auto kept = stem.find_first_not_of(". ");
    if (kept == std::string::npos) return std::string(kDefaultExportStem);
    stem.erase(0, kept);
    // A character to keep was found above, so the search succeeds here and the addition cannot
    // wrap.
    stem.erase(stem.find_last_not_of(". ") + 1);
    // Falling back to the default instead of cutting means that no UTF-8 character is split.
    if (stem.size() > kExportStemMaxBytes) return std::string(kDefaultExportStem);
    return stem;
}

}  // namespace velqa::app
