/*
 * Applies one shelf command to the open library and returns an outcome telling the caller what
 * happened or what to do next. `apply_shelf_command` dispatches on the command's type; edits run
 * at once, while file picking, composing, exporting and closing are only described in the outcome.
 * Folder edits change the active library first and then go through `commit_folder_change`, which
 * refreshes the view's caches only after the commit succeeded. Saving a note writes and commits
 * one record by itself and leaves the shelf state alone. Errors from these steps come back as
 * `Failed` with a text.
 */
#include "velqa-screens/shelf/shelf_commands.hpp"

#include "velqa-app/library/library.hpp"
#include "velqa-app/library/library_export.hpp"
#include "velqa-app/library/shelf.hpp"
#include "velqa-base/text.hpp"
#include "velqa-screens/shelf/shelf_state.hpp"
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/node_tree.hpp"
#include "velqa-tsb/text.hpp"

#include <fmt/format.h>

#include <charconv>
#include <chrono>

namespace velqa::screens {
namespace {

using tsb::TsbError;
using tsb::TsbErrorKind;
namespace out = shelf_outcome;

// Placed last among the new siblings.
constexpr std::int64_t kMovedFolderOrder = (std::int64_t(1) << 61) - 1;
// Number of nodes asked for per step when `save_note` searches a record by node id.
constexpr std::size_t kNodeSearchPage = 100;

out::Failed failed(const TsbError& e) { return {tsb::format_tsb_error_code(e)}; }
// Builds an error for a condition detected here, so that it gets the same text form as errors
// returned by the library calls.
out::Failed failed_kind(TsbErrorKind kind, std::string message = {}) {
    TsbError e;
    e.kind = kind;
    e.message = std::move(message);
    return failed(e);
}

// The library changed folders or collections: the table and the search are read again.
void library_changed(ShelfState& state) {
    state.collection_cache.stale = true;
    state.search_results.reset();
}

// The order matters: after a failed commit the function returns before the table is marked stale
// or the search results are dropped.
ShelfOutcome commit_folder_change(ShelfState& state, app::LibraryState& library) {
    if (auto c = app::commit_library_changes(library); !c) return out::Failed{c.error()};
    library_changed(state);
    return out::Done{};
}

// An unsigned base-36 number: digits then letters in either case, one optional "+".
std::optional<std::uint64_t> parse_base36(std::string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    // Tested after the sign is removed, so a lone "+" is rejected as well as empty text.
    if (text.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        unsigned d;
        if (c >= '0' && c <= '9')
            d = unsigned(c - '0');
        else if (c >= 'a' && c <= 'z')
            d = unsigned(c - 'a') + 10;
        else if (c >= 'A' && c <= 'Z')
            d = unsigned(c - 'A') + 10;
        else
            return std::nullopt;
        // Checks before multiplying that v * 36 + d still fits in 64 bits; afterwards an overflow
        // would have wrapped unnoticed. As an example of the sum, "1z" gives 1 * 36 + 35 = 71.
        if (v > (UINT64_MAX - d) / 36) return std::nullopt;
        v = v * 36 + d;
    }
    return v;
}

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be consumed, so "12a" is refused, as are signs, leading spaces and
    // values beyond 64 bits.
    if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
    return v;
}

ShelfOutcome move_folder(ShelfState& state, app::LibraryState& library, const MoveFolder& cmd) {
    tsb::TsbLibrary& lib = library.active;
    // Parent 0 stands for the top level, which the library call takes as an empty optional.
    const std::optional<std::uint32_t> parent = cmd.parent == 0 ? std::nullopt : std::optional(cmd.parent);
    if (auto m = tsb::move_library_folder(lib, cmd.folder, parent, kMovedFolderOrder); !m) return failed(m.error());
    const tsb::FolderSet& cache = tsb::folder_cache(lib);
    const auto moved = cache.folders.find(cmd.folder);
    // Only folders carrying "src.format" in their provenance have the "app.placed" mark
    // maintained; other folders are just moved.
    if (moved != cache.folders.end() && moved->second.provenance.contains("src.format")) {
        const auto up = cmd.parent == 0 ? cache.folders.end() : cache.folders.find(cmd.parent);
        const bool parent_is_import = up != cache.folders.end() && up->second.provenance.contains("src.format");
        // The mark is set unless the new parent is itself an import without the mark. Moving an
        // imported folder to the top level therefore sets it, and moving it under an unmarked
        // import removes it. `up` is dereferenced only when `parent_is_import` holds, which rules
        // out the end iterator.
        const bool place = !parent_is_import || up->second.provenance.contains("app.placed");
        std::map<std::string, std::string> provenance = moved->second.provenance;
        // `changed` is true only if the mark was really inserted or erased, so a folder already in
        // the right state causes no property update.
        const bool changed = place ? provenance.try_emplace("app.placed", "1").second
                                   : provenance.erase("app.placed") > 0;
        if (changed)
            if (auto w = tsb::update_folder_properties(lib, cmd.folder, std::nullopt, provenance); !w)
                return failed(w.error());
    }
    return commit_folder_change(state, library);
}

ShelfOutcome delete_folder(ShelfState& state, app::LibraryState& library, const DeleteFolder& cmd) {
    tsb::TsbLibrary& lib = library.active;
    if (auto d = tsb::delete_library_folder(lib, cmd.folder, cmd.trash_games); !d) return failed(d.error());
    if (state.folder == cmd.folder) {
        state.folder = 0;
    } else if (state.folder != 0) {
        // Looked up after the deletion, so a missing folder means it went with its ancestor. If
        // the lookup itself fails, the shown folder is kept.
        auto shown = tsb::get_library_folder(lib, state.folder);
        if (shown && !*shown) state.folder = 0;  // it was inside the deleted folder
    }
    return commit_folder_change(state, library);
}

ShelfOutcome save_note(app::LibraryState& library, const SaveNote& cmd) {
    // Without an open store the reason recorded at opening is reported if there is one, else the
    // general text.
    if (!library.active_path) return out::Failed{library.open_error.value_or(std::string(app::kStoreNotOpen))};
    const auto id = tsb::uuid_from_text(cmd.game);
    if (!id) return out::Failed{"Khóa kỳ phổ không hợp lệ"};
    tsb::TsbLibrary& lib = library.active;
    if (lib.container.read_only) return failed_kind(TsbErrorKind::ReadOnly);
    // The key is written out again from the parsed UUID, so the lookup uses the library's own
    // spelling rather than the caller's.
    auto resolved = tsb::resolve_stored_record(lib, tsb::uuid_to_text(*id));
    if (!resolved) return failed(resolved.error());
    if (!*resolved || (*resolved)->purged) return failed_kind(TsbErrorKind::NotFound);
    tsb::StoredRecord stored = std::move(**resolved);
    const auto ordinal = parse_base36(cmd.node.str());
    if (!ordinal) return failed_kind(TsbErrorKind::BadSchema, "node ID");

    std::optional<record::FlatNode> node;
    // Fast path: the node id read as a base-36 number is tried as the ordinal. The id comparison
    // that follows is essential, because another node may now hold that ordinal.
    auto direct = tsb::get_flat_node(lib.container, stored, *ordinal);
    if (!direct) return failed(direct.error());
    if (*direct && (*direct)->value.id == cmd.node) node = std::move(**direct);
    // The ordinal is only a hint: a node renumbered by an edit is found by its id.
    for (std::optional<std::uint64_t> after; !node;) {
        // Each page continues after the last ordinal of the one before. The loop ends when the
        // node is found or an empty page shows that the record is exhausted.
        auto page = tsb::list_flat_nodes_page(lib.container, stored, after, kNodeSearchPage);
        if (!page) return failed(page.error());
        if (page->empty()) break;
        for (record::FlatNode& n : *page)
            if (n.value.id == cmd.node) {
                node = std::move(n);
                break;
            }
        after = page->back().ordinal;
    }
    // If no node has this id any more, the command ends as done and the record keeps its revision
    // and modification time.
    if (!node) return out::Done{};
    if (!stored.tsb_page) return failed_kind(TsbErrorKind::BadSchema, "empty tree");

    // Only trailing white space is dropped from the stored note: for "  ab \n" the trimmed part
    // starts at 2 and is 2 long, so the first 4 characters, "  ab", are kept. The pointer
    // difference requires `kept` to be a view into `cmd.note`. A blank note clears the comment.
    const std::string_view kept = base::trim_white_space(cmd.note);
    if (kept.empty())
        node->value.comment_mine.reset();
    else
        node->value.comment_mine =
            std::string(cmd.note.substr(0, std::size_t(kept.data() - cmd.note.data()) + kept.size()));
    auto value = tsb::encode_flat_node_tbv(*node);
    if (!value) return failed(value.error());
    // The put returns the root page of the changed tree, which must go into `stored` before the
    // record is written, or the record would not refer to the new tree.
    auto root = tsb::node_tree_put(lib.container, *stored.tsb_page, node->ordinal, *value);
    if (!root) return failed(root.error());
    stored.tsb_page = *root;
    stored.modified_at = std::to_string(lib.container.entropy->now_unix_millis());
    const auto revision = parse_decimal(stored.revision);
    // The revision is decimal text. The largest value is refused because adding one would wrap it
    // to 0.
    if (!revision || *revision == UINT64_MAX) return failed_kind(TsbErrorKind::BadSchema, "revision");
    stored.revision = std::to_string(*revision + 1);
    // The record and its index entries are put before the commit, so the new tree root, time and
    // revision are stored together.
    if (auto put = tsb::put_record_and_index(lib, stored); !put) return failed(put.error());
    if (auto c = tsb::commit_tsb_library(lib); !c) return failed(c.error());
    return out::Done{};
}

// The title of one of the user's own games, "Bạn" being the user.
std::string my_game_title(const record::RecordMeta& meta, std::int64_t modified_ms) {
    const std::string_view red = base::trim_white_space(meta.red), black = base::trim_white_space(meta.black);
    std::string title;
    // The user's side is named only if the opponent is known. "Bạn" against an empty name falls
    // through to the last form and gives "Bạn – ?"; two empty names give the fixed title.
    if (red == "Bạn" && !black.empty())
        title = fmt::format("Đấu {} · cầm Đỏ", black);
    else if (black == "Bạn" && !red.empty())
        title = fmt::format("Đấu {} · cầm Xanh", red);
    else if (red.empty() && black.empty())
        title = "Ván tự chơi";
    else
        title = fmt::format("{} – {}", red.empty() ? "?" : red, black.empty() ? "?" : black);
    // The day is appended only if the record has no date of its own; a modification time of 0
    // means it is unknown and adds nothing.
    if (base::trim_white_space(meta.date).empty() && modified_ms >= 1) {
        // The day in Vietnam (UTC+7).
        const std::int64_t seconds = modified_ms / 1000 + 25'200;
        // Whole days since 1970 after the shift: 61,200,000 ms is 17:00 UTC on 1 January 1970,
        // becomes 86,400 seconds and so day 1, shown as 02/01/1970.
        const std::chrono::sys_days day{std::chrono::days{seconds / 86'400}};
        const std::chrono::year_month_day ymd{day};
        const std::string dotted = fmt::format("{:04}.{:02}.{:02}", int(ymd.year()), unsigned(ymd.month()),
                                               unsigned(ymd.day()));
        title += fmt::format(" · {}/{}/{}", dotted.substr(8, 2), dotted.substr(5, 2), dotted.substr(0, 4));
    }
    return title;
}

ShelfOutcome name_my_games(ShelfState& state, app::LibraryState& library) {
    std::uint64_t named = 0;
    std::optional<std::string> stopped;
    for (const std::string& key : app::collect_my_game_keys(library.game_list)) {
        // The first game that cannot be opened or saved stops the run, but execution goes on to
        // the commit below the loop.
        auto game = app::open_library_game(library, key, std::nullopt);
        if (!game) {
            stopped = game.error();
            break;
        }
        // Games whose "tsb.paged" extra is true are passed over: neither saved nor counted in
        // `named`.
        if (auto it = game->meta.extra.find("tsb.paged");
            it != game->meta.extra.end() && it->second.if_bool() && *it->second.if_bool())
            continue;
        // Stays 0 when the key is no UUID or has no summary, and `my_game_title` then leaves the
        // day out.
        std::int64_t modified = 0;
        if (tsb::uuid_from_text(key))
            if (auto s = tsb::library_record_summary(library.active, key)) modified = s->modified_at;
        game->meta.title = my_game_title(game->meta, modified);
        if (auto saved = app::save_session_game_to_library(library, key, *game); !saved) {
            stopped = saved.error();
            break;
        }
        ++named;
    }
    // What was named before a failure is committed and announced with it, so that no later
    // unrelated commit stores it unseen.
    if (auto c = app::commit_library_changes(library); !c) return out::Failed{stopped.value_or(c.error())};
    // Also reached after a stopped run, since the games named before the stop are now committed
    // and the table must show them.
    library_changed(state);
    if (stopped)
        return out::Failed{named > 0 ? fmt::format("Đã đặt tên cho {} ván rồi dừng: {}", named, *stopped) : *stopped};
    state.dialog = shelf_notice(named > 0 ? fmt::format("Đã đặt tên cho {} ván. Nước đi, ghi chú và thẻ giữ nguyên.",
                                                        named)
                                          : std::string("Không còn ván nào mang tên tạm \"Ván của tôi\"."));
    return out::Done{};
}

ShelfOutcome share_collection(app::LibraryState& library, const ShareCollection& cmd) {
    const auto key = base::parse_shelf_key(cmd.key);
    // Folder number 0 is no collection that can be exported; loose games get their own message
    // below.
    if (!key || (key->kind == base::ShelfKeyKind::Folder && key->number == 0)) return out::Failed{"Tập không hợp lệ"};
    if (key->kind == base::ShelfKeyKind::Loose)
        return out::Failed{"Ván lẻ chưa thuộc tập nào — hãy đưa vào một tập trước khi chia sẻ"};
    std::string title;
    // A failed or empty lookup is not an error here: the title stays empty and the export is still
    // requested by number.
    if (auto f = tsb::get_library_folder(library.active, key->number); f && *f) title = std::move((*f)->name);
    return out::ExportCollection{std::move(title), key->number};
}

}  // namespace

// The command is taken by value and visited by reference, so the handlers work on this function's
// own copy.
ShelfOutcome apply_shelf_command(ShelfState& state, app::LibraryState& library, ShelfCommand command) {
    tsb::TsbLibrary& lib = library.active;
    return std::visit(
        [&](auto& cmd) -> ShelfOutcome {
            using C = std::decay_t<decltype(cmd)>;
            if constexpr (std::is_same_v<C, CreateFolder>) {
                // Checked first, so a read-only library is refused before a folder is created in
                // memory.
                if (lib.container.read_only) return failed_kind(TsbErrorKind::ReadOnly);
                if (auto id = tsb::create_library_folder(lib, cmd.parent, cmd.name); !id) return failed(id.error());
                return commit_folder_change(state, library);
            } else if constexpr (std::is_same_v<C, CreateCollection>) {
                if (lib.container.read_only) return failed_kind(TsbErrorKind::ReadOnly);
                auto id = tsb::create_library_folder(lib, cmd.parent, cmd.title);
                if (!id) return failed(id.error());
                auto cache = tsb::try_folder_cache(lib);
                if (!cache) return failed(cache.error());
                // A collection is a folder with collection data, so the folder is created first
                // and its cached entry then filled in by its new id.
                if (auto it = (*cache)->folders.find(*id); it != (*cache)->folders.end()) {
                    tsb::Collection collection;
                    collection.author = std::string(base::trim_white_space(cmd.author));
                    it->second.collection = std::move(collection);
                    // The cached entry was edited directly rather than through a library call, so
                    // the folders are marked dirty by hand before the commit.
                    lib.folders_dirty = true;
                }
                return commit_folder_change(state, library);
            } else if constexpr (std::is_same_v<C, RenameFolder>) {
                if (auto r = tsb::rename_library_folder(lib, cmd.folder, cmd.name); !r) return failed(r.error());
                return commit_folder_change(state, library);
            } else if constexpr (std::is_same_v<C, MoveFolder>) {
                return move_folder(state, library, cmd);
            } else if constexpr (std::is_same_v<C, SetTopics>) {
                // Only the topics are passed; the empty optionals leave the other collection
                // fields out of the update.
                if (auto u = tsb::update_collection_info(lib, cmd.folder, std::nullopt, cmd.topics, std::nullopt); !u)
                    return failed(u.error());
                return commit_folder_change(state, library);
            } else if constexpr (std::is_same_v<C, DeleteFolder>) {
                return delete_folder(state, library, cmd);
            } else if constexpr (std::is_same_v<C, SaveNote>) {
                return save_note(library, cmd);
            } else if constexpr (std::is_same_v<C, NameMyGames>) {
                return name_my_games(state, library);
            } else if constexpr (std::is_same_v<C, ShareCollection>) {
                return share_collection(library, cmd);
            } else if constexpr (std::is_same_v<C, ImportFilesInto>) {
                // This and the following branches return a request without touching the library or
                // the shelf state.
                return out::PickFilesToImport{cmd.folder};
            } else if constexpr (std::is_same_v<C, ImportFolderInto>) {
                return out::PickFolderToImport{cmd.folder};
            } else if constexpr (std::is_same_v<C, ComposeRecordIn>) {
                return out::ComposeRecord{cmd.folder};
            } else if constexpr (std::is_same_v<C, OpenLibraryManager>) {
                return out::ShowLibraryManager{};
            } else {
                // Closes the list at compile time: a new command type without its own branch fails
                // here instead of being treated as leaving the shelf.
                static_assert(std::is_same_v<C, LeaveShelf>);
                return out::CloseShelf{};
            }
        },
        command);
}

std::string shelf_export_file_name(const shelf_outcome::ExportCollection& outcome) {
    return fmt::format("{}.tsb", app::export_file_stem(outcome.title));
}

std::string shelf_export_report(std::string_view title, std::uint64_t games, std::string_view path) {
    return fmt::format("Đã xuất tập \"{}\" ({} ván) → {}", title, games, path);
}

}  // namespace velqa::screens
