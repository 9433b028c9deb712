/*
 * Carries out one library command at a time and returns either an outcome for the shell or an
 * error text. handle_library_command visits the command's variant and picks an arm, which changes
 * the view state, calls a helper on the library, or passes a request on as an outcome. Helpers
 * that edit the active library often leave the commit to committed(), which the arm wraps around
 * them. Others, such as trash_games_op and open_search_hit, call it themselves, and duplicate_game
 * and optimize finish without it, so check the helper before adding or dropping the wrapper. Game
 * selections arrive as key texts and pass through game_keys_to_ids before a batch edit starts.
 */
#include "velqa-screens/library/library_commands.hpp"

#include "velqa-app/library/library_export.hpp"
#include "velqa-app/library/library_maintenance.hpp"
#include "velqa-base/text.hpp"
#include "velqa-base/wipe.hpp"
#include "velqa-formats/export/writers.hpp"
#include "velqa-record/tsm.hpp"
#include "velqa-screens/library/library_arms.hpp"
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/query.hpp"
#include "velqa-tsb/query_pages.hpp"
#include "velqa-tsb/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <limits>

namespace velqa::screens {
namespace {

using Cmd = LibraryCommand;
using Out = LibraryOutcome;


// The common tail: commit the active library and refresh the list; a failed commit replaces
// the prepared outcome.
LibraryResult committed(app::LibraryState& library, LibraryResult outcome) {
    // A failed outcome is returned unchanged and nothing is committed, so the user sees the first
    // error. The wrapped helper has already run by this point, because its result is the argument
    // of this call.
    if (!outcome) return outcome;
    if (auto c = app::commit_library_changes(library); !c) return fail(c.error());
    return outcome;
}

// The text shown for one move: move_san when it is present and not empty, otherwise move_uci.
std::string main_line_text(const record::RecordNode& node) {
    return node.move_san && !node.move_san->empty() ? *node.move_san : node.move_uci;
}

// Wall-clock nanoseconds since the epoch. A clock set before the epoch gives a negative count,
// which becomes 0 instead of wrapping to a huge unsigned value.
std::uint64_t now_nanos() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

// Opens the game and fills the preview from its main line. The preview is built in a local and
// moved into the state at the end, so a failed open leaves the earlier preview standing.
LibraryResult open_game(LibraryViewState& state, app::LibraryState& library, const std::string& key) {
    auto rec = app::open_library_game(library, key, std::nullopt);
    if (!rec) return fail(rec.error());
    GamePreview preview;
    preview.key = key;
    preview.caption = fmt::format("{} · {} – {}", rec->meta.title, rec->meta.red, rec->meta.black);
    // Follows the first child at each step, so side variations are left out. The text comes from
    // the child, not from the node the loop stands on: root → A → B gives A and B, and a game
    // without moves gives an empty list.
    for (const record::RecordNode* at = &rec->root; !at->children.empty(); at = &at->children.front())
        preview.moves.push_back(main_line_text(at->children.front()));
    state.preview = std::move(preview);
    return Out::OpenGame{key, false};
}

// Saves a changed copy of an opened game as a new one. The save is this helper's last step, and
// its arm does not wrap it in committed().
LibraryResult duplicate_game(app::LibraryState& library, const std::string& key) {
    auto rec = app::open_library_game(library, key, std::nullopt);
    if (!rec) return fail(rec.error());
    rec->meta.title += " (bản sao)";
    // The copy mark is part of the record's identity, so the copy is not merged into its source.
    rec->meta.source_metadata["tsb.copy"] = fmt::format("{}/{}", key, now_nanos());
    // Without this the copy would still carry the source game's id into the save.
    rec->game_id.reset();
    auto saved = app::save_session_game_to_library(library, "", *rec);
    if (!saved) return fail(saved.error());
    return Out::Message{"Đã nhân bản"};
}

// Applies one edit to each game in turn. The keys are all parsed first, so a malformed key fails
// before any game is edited. Wrap the call in committed() to have the edits committed.
LibraryResult edit_meta(app::LibraryState& library, const GameKeys& keys, const tsb::RecordMetaEdit& edit) {
    auto ids = game_keys_to_ids(keys);
    if (!ids) return fail(ids.error());
    for (const tsb::Uuid& id : *ids)
        if (auto s = tsb::set_record_meta(library.active, tsb::uuid_to_text(id), edit); !s) return fail(s.error());
    return Out::Done{};
}

// Hands the whole selection to the library in one call and does not commit. Arms that want a
// counted message check this result first and then commit with their own outcome.
LibraryResult trash_op(app::LibraryState& library, const GameKeys& keys, tsb::TrashOp op) {
    auto ids = game_keys_to_ids(keys);
    if (!ids) return fail(ids.error());
    if (auto s = tsb::change_trash_state(library.active, *ids, op); !s) return fail(s.error());
    return Out::Done{};
}

// Restoring or purging takes the selection's games that lie in the trash: the selection may
// also hold games picked in another list, which the library would refuse to purge. The
// message counts the games acted on; a selection with none of the trash's games fails.
LibraryResult trash_games_op(app::LibraryState& library, const GameKeys& keys, tsb::TrashOp op,
                             std::string_view done) {
    // Unlike trash_op, this helper commits by itself, so its arms return the result directly.
    auto ids = game_keys_to_ids(keys);
    if (!ids) return fail(ids.error());
    std::vector<tsb::Uuid> trashed;
    for (const tsb::Uuid& id : *ids) {
        auto found = tsb::resolve_stored_record(library.active, tsb::uuid_to_text(id));
        if (!found) return fail(found.error());
        // Keys with no stored record, live games and games already purged are dropped. With five
        // games selected of which two lie in the trash, the operation and the message both get
        // two.
        if (*found && (*found)->trashed && !(*found)->purged) trashed.push_back(id);
    }
    // Only a selection that had games and lost them all to the filter is refused. An empty
    // selection passes and reports 0 games.
    if (trashed.empty() && !ids->empty()) return fail("Không ván nào đã chọn nằm trong Thùng rác");
    if (auto s = tsb::change_trash_state(library.active, trashed, op); !s) return fail(s.error());
    // The pattern arrives as a parameter, so fmt cannot check it at compile time and needs
    // fmt::runtime. It may use no more than the one argument given here, or formatting throws.
    return committed(library, Out::Message{fmt::format(fmt::runtime(done), trashed.size())});
}

// One helper for both directions: include is true when games are put into the folder and false
// when they are taken out. Only the folder named in the command is passed on.
LibraryResult membership(app::LibraryState& library, const GameKeys& keys, std::uint32_t folder, bool include) {
    auto ids = game_keys_to_ids(keys);
    if (!ids) return fail(ids.error());
    if (auto s = tsb::set_folder_membership(library.active, *ids, folder, include); !s) return fail(s.error());
    return Out::Done{};
}

std::string trimmed(std::string_view text) { return std::string(base::trim_white_space(text)); }

// Builds the export in memory and returns it with a suggested file name; writing the file is left
// to the shell. The library is only read, so there is no commit.
LibraryResult export_games(app::LibraryState& library, const Cmd::ExportGames& c) {
    if (c.keys.empty()) return fail("Chưa chọn ván");
    // Only the check counts here and the ids are dropped: a malformed key fails before any game is
    // loaded, while the load itself takes the key texts.
    if (auto ids = game_keys_to_ids(c.keys); !ids) return fail(ids.error());
    // An empty extension means a code outside the table, so this test also guards the cast to
    // ExportFormat further down.
    const std::string_view ext = export_extension(c.format);
    if (ext.empty()) return fail("Định dạng xuất chưa hỗ trợ");
    auto games = app::load_games_for_export(library, c.keys);
    if (!games) return fail(games.error());
    const auto format = ExportFormat(c.format);
    std::expected<std::string, std::string> bytes;
    // These two formats hold any number of games, so the whole list goes to the writer.
    if (format == ExportFormat::Pgn || format == ExportFormat::Cbl) {
        bytes = format == ExportFormat::Pgn ? formats::export_pgn(*games) : formats::export_cbl_library(*games);
        if (!bytes) return fail(formats::export_error_user_text(bytes.error()));
    } else {
        // The remaining formats take a single game. Two games with code 2 stop here with a message
        // naming .xqf, and an empty load stops here too, which keeps games->front() valid below.
        if (games->size() != 1)
            return fail(fmt::format("Định dạng .{} chỉ chứa một ván — chọn một ván, hoặc xuất .cbl", ext));
        if (format == ExportFormat::Tsm) {
            auto tsm = record::encode_tsm_record(games->front());
            if (!tsm) return fail(record::tsm_error_message(tsm.error()));
            bytes = std::move(*tsm);
        } else {
            bytes = formats::export_xqf(games->front());
            if (!bytes) return fail(formats::export_error_user_text(bytes.error()));
        }
    }
    // One game lends its title to the file name; several games share the default stem, since no
    // single title would fit them.
    const std::string stem = games->size() == 1 ? app::export_file_stem(games->front().meta.title)
                                                : std::string(app::kDefaultExportStem);
    return Out::SaveExport{fmt::format("{}.{}", stem, ext), std::move(*bytes)};
}

// Moves a folder to the end of its new parent's children by giving it an order one above the
// highest there. A missing parent becomes 0, the top level.
LibraryResult move_folder(app::LibraryState& library, const Cmd::MoveFolder& c) {
    auto children = tsb::list_child_folders(library.active, c.parent.value_or(0));
    if (!children) return fail(children.error());
    std::int64_t order = 0;
    if (!children->empty()) {
        // Starting from the smallest value lets negative orders count: children at -5 and -2 give
        // -1, and children at 3 and 7 give 8. A parent without children gives 0.
        std::int64_t top = std::numeric_limits<std::int64_t>::min();
        for (const auto& f : *children) top = std::max(top, f.order);
        // Adding 1 to the largest int64 would be signed overflow, which is undefined, so the order
        // stays at the maximum in that case.
        order = top == std::numeric_limits<std::int64_t>::max() ? top : top + 1;
    }
    if (auto s = tsb::move_library_folder(library.active, c.folder, c.parent, order); !s) return fail(s.error());
    return Out::Done{};
}

LibraryResult optimize(app::LibraryState& library) {
    tsb::TsbLibrary& lib = library.active;
    // Pending work is committed before the file is measured and optimized, so the first size in
    // the message already includes it. With nothing pending the commit is skipped.
    if (lib.changed || lib.info_dirty || lib.folders_dirty || !lib.pending_postings.empty() ||
        tsb::has_pending_index(lib) != 0)
        if (auto c = tsb::commit_tsb_library(lib); !c) return fail(c.error());
    // Reads the storage afresh at each call, so the second call sees the file as the optimization
    // left it. A missing storage or a failed length read counts as 0 and does not fail the
    // command.
    auto size_of = [&]() -> std::uint64_t {
        if (!lib.container.storage) return 0;
        auto n = lib.container.storage->len();
        return n ? *n : 0;
    };
    const std::uint64_t before = size_of();
    if (auto o = app::optimize_library_file(library); !o) return fail(o.error());
    // This path does not end in committed(), so the list has to be refreshed here.
    app::refresh_library_game_list(library);
    return Out::Message{fmt::format("Đã tối ưu: {} → {}", library_size_text(before), library_size_text(size_of()))};
}

// Replaces the stored hits only when the search succeeds; after a failure the earlier hits stay on
// screen.
LibraryResult search_all(LibraryViewState& state, app::LibraryState& library, const std::string& query) {
    auto hits = app::search_catalog_index(library, query);
    if (!hits) return fail(hits.error());
    state.catalog_hits = std::move(*hits);
    return Out::Done{};
}

LibraryResult open_search_hit(LibraryViewState& state, app::LibraryState& library, const app::CatalogSearchHit& hit) {
    // A game hit becomes an OpenGame outcome with the key "library_id/game_id". The active
    // library, the filter and the preview are left alone on this path.
    if (hit.game_id) return Out::OpenGame{fmt::format("{}/{}", hit.library_id, *hit.game_id), false};
    if (auto a = app::activate_catalog_library(library, hit.library_id); !a) return fail(a.error());
    // Scope kind 4 is a single folder, the same value DeleteFolder tests for. A hit without a
    // folder shows the default scope. The filter changes only after the activation succeeded, and
    // the page restarts at 0 because the old one belonged to another list.
    state.filter.scope = hit.folder_id ? ListScope{4, *hit.folder_id} : ListScope{};
    state.filter.page = 0;
    return committed(library, Out::Done{});
}

LibraryResult empty_trash(app::LibraryState& library) {
    tsb::Query q;
    q.folder = tsb::FolderScope::trash();
    // The count serves as the page size of the query below, so one page starting at 0 holds the
    // whole trash.
    const std::uint64_t n = tsb::count_library_records(library.active, q);
    std::vector<tsb::Uuid> ids;
    // The sort order has no effect on the purge. The message counts the ids gathered here.
    for (const auto& s : tsb::query_records_page(library.active, q, tsb::SortField::Modified, true, 0, n))
        if (auto id = tsb::uuid_from_text(s.game_id)) ids.push_back(*id);
    if (auto s = tsb::change_trash_state(library.active, ids, tsb::TrashOp::Purge); !s) return fail(s.error());
    return Out::Message{fmt::format("Đã dọn {} ván khỏi Thùng rác", ids.size())};
}

LibraryResult save_smart_folder(LibraryViewState& state, app::LibraryState& library, const std::string& name) {
    // The saved query cannot hold the position: refuse rather than save a folder that lists more.
    if (!smart_folder_allowed(state.filter)) return fail(std::string(kSmartFolderPositionRefusal));
    // The folder stores the query as JSON, not a list of games, so what it shows follows from the
    // filter as it stood when saved.
    const tsb::Query query = view_to_query(state.filter);
    const std::string label = trimmed(name);
    // Refused here, before the folder is created, with the library's own read-only error.
    if (library.active.container.read_only) return fail(tsb::TsbError::of(tsb::TsbErrorKind::ReadOnly));
    auto made = tsb::create_library_folder(library.active, 0, label, tsb::write_query_json(query));
    if (!made) return fail(made.error());
    return Out::Message{"Đã lưu thư mục thông minh"};
}

// Merges the lambdas into one overload set for std::visit. An alternative without a matching arm
// is a compile error, so a new command cannot be forgotten in the dispatch.
template <class... F>
struct Arms : F... {
    using F::operator()...;
};

}  // namespace

// Runs for each copy of a command, so every copy wipes its own password buffer.
LibraryCommand::~LibraryCommand() {
    std::visit(
        [](auto& c) {
            using T = std::decay_t<decltype(c)>;
            // This type is tested first because its password is a plain string, which the optional
            // handling in the next branch could not dereference. That branch matches any other
            // alternative with a member called password, so a new command with an optional
            // password under that name is covered without a change here.
            if constexpr (std::is_same_v<T, UnlockLibrary>) {
                base::secure_wipe(c.password);
            } else if constexpr (requires { c.password; }) {
                if (c.password) base::secure_wipe(*c.password);
            }
        },
        value);
}

LibraryOutcome::~LibraryOutcome() {
    // Among the outcomes only ExportStore carries a password.
    if (auto* e = std::get_if<ExportStore>(&value); e && e->password) base::secure_wipe(*e->password);
}

// The table position is the format code: 2 gives "xqf", while 4 or more gives an empty view that
// callers must test for.
std::string_view export_extension(std::uint8_t format) {
    constexpr std::string_view kExt[] = {"tsm", "pgn", "xqf", "cbl"};
    return format < std::size(kExt) ? kExt[format] : std::string_view();
}

// All or nothing: the first bad key fails the whole list. Order and duplicates are kept, so the
// ids match the keys one to one.
std::expected<std::vector<tsb::Uuid>, std::string> game_keys_to_ids(const GameKeys& keys) {
    std::vector<tsb::Uuid> ids;
    ids.reserve(keys.size());
    for (const std::string& key : keys) {
        std::string hex;
        // Dashes are dropped wherever they stand. A 36-character UUID text with four dashes leaves
        // the 32 digits needed for 16 bytes.
        for (char c : key)
            if (c != '-') hex.push_back(c);
        tsb::Uuid id{};
        // The loop tests ok before it reads, so a text of the wrong length is never indexed; with
        // 32 digits the highest index used is 31.
        bool ok = hex.size() == 32;
        for (std::size_t i = 0; ok && i < 16; ++i) {
            auto nibble = [&](char c) -> int {
                if (c >= '0' && c <= '9') return c - '0';
                if (c >= 'a' && c <= 'f') return c - 'a' + 10;
                if (c >= 'A' && c <= 'F') return c - 'A' + 10;
                return -1;
            };
            const int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
            ok = hi >= 0 && lo >= 0;
            // The digits "a7" give 10 * 16 + 7 = 167. After a bad digit the byte is meaningless,
            // but the id is then discarded below.
            id[i] = static_cast<std::uint8_t>(hi * 16 + lo);
        }
        if (!ok) return std::unexpected(std::string("Khóa kỳ phổ không hợp lệ"));
        ids.push_back(id);
    }
    return ids;
}

std::string library_size_text(std::uint64_t bytes) {
    // The unit is chosen before rounding, so 1,048,575 bytes read "1024 KiB" while 1,048,576 read
    // "1.0 MiB".
    if (bytes < 1'048'576) return fmt::format("{:.0f} KiB", static_cast<double>(bytes) / 1024.0);
    return fmt::format("{:.1f} MiB", static_cast<double>(bytes) / 1'048'576.0);
}

// The command is taken by value: the arms get mutable references and may move fields out, and its
// destructor wipes any password left in it on return.
LibraryResult handle_library_command(LibraryViewState& state, app::LibraryState& library, LibraryCommand command) {
    app::LibraryState& L = library;
    return std::visit(
        Arms{
            [&](Cmd::SetFilter& c) -> LibraryResult {
                state.filter = std::move(c.filter);
                return Out::Done{};
            },
            [&](Cmd::ToggleFolderExpanded& c) -> LibraryResult {
                // erase returns the number of entries removed. Zero means the folder was
                // collapsed, so it is inserted; otherwise the erase has already collapsed it.
                if (!state.expanded_folders.erase(c.folder)) state.expanded_folders.insert(c.folder);
                return Out::Done{};
            },
            [&](Cmd::SearchAllLibraries& c) { return committed(L, search_all(state, L, c.query)); },
            [&](Cmd::OpenSearchHit& c) { return open_search_hit(state, L, c.hit); },
            [&](Cmd::OpenGame& c) { return open_game(state, L, c.key); },
            [&](Cmd::EditGame& c) -> LibraryResult { return Out::OpenGame{c.key, true}; },
            [&](Cmd::ClosePreview&) -> LibraryResult {
                state.preview.reset();
                return Out::Done{};
            },
            [&](Cmd::DuplicateGame& c) { return duplicate_game(L, c.key); },
            [&](Cmd::SetStars& c) {
                tsb::RecordMetaEdit e;
                // Clamps to five stars, so 9 is stored as 5. The other fields of the edit stay at
                // their defaults.
                e.stars = std::min<std::uint8_t>(c.stars, 5);
                return committed(L, edit_meta(L, c.keys, e));
            },
            [&](Cmd::AddTag& c) -> LibraryResult {
                // The tag is trimmed before the test, so one made only of spaces is refused before
                // any game is touched.
                const std::string tag = trimmed(c.tag);
                if (tag.empty()) return fail("Tag trống");
                tsb::RecordMetaEdit e;
                e.tags_add.push_back(tag);
                auto r = edit_meta(L, c.keys, e);
                // A failed edit leaves before the message is built. On success the helper's Done
                // is replaced by a message with the number of keys in the command.
                if (!r) return r;
                return committed(L, Out::Message{fmt::format("Đã gắn tag cho {} ván", c.keys.size())});
            },
            [&](Cmd::RemoveTag& c) -> LibraryResult {
                const std::string tag = trimmed(c.tag);
                if (tag.empty()) return fail("Tag trống");
                tsb::RecordMetaEdit e;
                e.tags_remove.push_back(tag);
                return committed(L, edit_meta(L, c.keys, e));
            },
            [&](Cmd::TrashGames& c) -> LibraryResult {
                auto r = trash_op(L, c.keys, tsb::TrashOp::Trash);
                if (!r) return r;
                return committed(L, Out::Message{fmt::format("Đã đưa {} ván vào Thùng rác", c.keys.size())});
            },
            [&](Cmd::RestoreGames& c) { return trash_games_op(L, c.keys, tsb::TrashOp::Restore, "Đã khôi phục {} ván"); },
            [&](Cmd::PurgeGames& c) { return trash_games_op(L, c.keys, tsb::TrashOp::Purge, "Đã xóa hẳn {} ván"); },
            [&](Cmd::EmptyTrash&) { return committed(L, empty_trash(L)); },
            [&](Cmd::KeepBothDuplicates& c) { return committed(L, trash_op(L, c.keys, tsb::TrashOp::ClearSuspect)); },
            [&](Cmd::MoveGamesToFolder& c) -> LibraryResult {
                auto r = membership(L, c.keys, c.folder, true);
                if (!r) return r;
                return committed(L, Out::Message{fmt::format("Đã chuyển {} ván", c.keys.size())});
            },
            [&](Cmd::RemoveGamesFromFolder& c) { return committed(L, membership(L, c.keys, c.folder, false)); },
            [&](Cmd::CreateFolder& c) -> LibraryResult {
                if (L.active.container.read_only) return fail(tsb::TsbError::of(tsb::TsbErrorKind::ReadOnly));
                auto made = tsb::create_library_folder(L.active, c.parent.value_or(0), trimmed(c.name));
                if (!made) return fail(made.error());
                return committed(L, Out::Done{});
            },
            [&](Cmd::RenameFolder& c) -> LibraryResult {
                if (auto s = tsb::rename_library_folder(L.active, c.folder, trimmed(c.name)); !s)
                    return fail(s.error());
                return committed(L, Out::Done{});
            },
            [&](Cmd::MoveFolder& c) { return committed(L, move_folder(L, c)); },
            [&](Cmd::DeleteFolder& c) -> LibraryResult {
                if (auto s = tsb::delete_library_folder(L.active, c.folder, c.trash_orphans); !s)
                    return fail(s.error());
                // If the list was showing the deleted folder, it goes back to the default scope
                // instead of pointing at a folder that is gone.
                if (state.filter.scope.kind == 4 && state.filter.scope.folder == c.folder) state.filter.scope = {};
                return committed(L, Out::Done{});
            },
            [&](Cmd::SaveSmartFolder& c) { return committed(L, save_smart_folder(state, L, c.name)); },
            [&](Cmd::ImportGames&) -> LibraryResult { return Out::ImportGames{}; },
            [&](Cmd::ImportBook& c) -> LibraryResult { return Out::ImportBook{c.kind}; },
            [&](Cmd::SetImportEncoding& c) -> LibraryResult { return Out::SetImportEncoding{c.encoding}; },
            [&](Cmd::SetBookFlipped& c) { return committed(L, set_book_flipped(L, c)); },
            [&](Cmd::InspectBook& c) { return committed(L, inspect_book(state, L, c)); },
            [&](Cmd::InspectGameSource& c) { return committed(L, inspect_game_source(state, L, c)); },
            [&](Cmd::InspectSourceBytes& c) { return committed(L, inspect_source_bytes(state, L, c)); },
            [&](Cmd::ImportBookinfoGame& c) { return committed(L, import_bookinfo_game(L, c)); },
            [&](Cmd::StartRepair& c) { return committed(L, start_repair(state, L, c)); },
            [&](Cmd::RepairLibrary& c) { return committed(L, repair_catalog_library(state, L, c)); },
            [&](Cmd::ShowRepairReport&) { return committed(L, show_repair_report(state, L)); },
            [&](Cmd::ShowRepairCandidates& c) { return committed(L, show_repair_candidates(state, L, c)); },
            [&](Cmd::CloseInspector&) -> LibraryResult {
                // The note belongs to the open inspector and is cleared with it, so it cannot show
                // up beside the next one.
                state.inspector.reset();
                state.inspector_note.reset();
                return committed(L, Out::Done{});
            },
            [&](Cmd::UpdateBook& c) { return update_book(L, c); },
            [&](Cmd::ExportStore& c) -> LibraryResult { return Out::ExportStore{std::move(c.password)}; },
            [&](Cmd::ExportGames& c) { return export_games(L, c); },
            [&](Cmd::SetPassword& c) { return set_library_password(state, L, c); },
            [&](Cmd::UnlockLibrary& c) -> LibraryResult {
                auto opened = app::unlock_personal_store(L, c.password);
                if (!opened) return fail(opened.error());
                return Out::Message{std::move(*opened)};
            },
            [&](Cmd::OptimizeLibrary&) { return optimize(L); },
            [&](Cmd::DismissNotice&) -> LibraryResult {
                state.notice.reset();
                return Out::Done{};
            },
        },
        command.value);
}

}  // namespace velqa::screens
