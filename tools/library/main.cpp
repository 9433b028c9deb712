// library: the library workspace of a data directory, from the command line.
//   library open DIR            the store, its errors and notice, the catalog, the game list
//   library show DIR KEY        one game as a TSM document, moves with their shown texts
//   library save DIR FILE.tsm   saves a TSM file's game into the store (prints its id)
//   library import DIR PATH...  an import run into the store: each game (form, folder), the
//                               notices and failures by label, then the summary
//   library search DIR TEXT     the cross-library search, a line per hit
//   library export DIR OUT.tsb [--collection ID] [--password]
//                               the library (or one collection) into a new TSB file
//   library view DIR [--folder ID] [--page N] [--text T] [--position FEN]
//                               the library screen's view: counts, folders, tags, one page
//   library shelf DIR [--folder ID] [--search TEXT]
//                               the shelf of a folder (folders, collections) or the shelf
//                               search's results, with the time each step took
//   library learn DIR [--fen FEN]
//                               brings the learning index up to date (all libraries, the
//                               opening trees), prints its counts and a position's references
// A store with a password reads it from the first line of standard input; --password reads
// the export's password from the next line.
#include "velqa-app/learn/learn_index.hpp"
#include "velqa-app/library/catalog.hpp"
#include "velqa-app/library/catalog_search.hpp"
#include "velqa-app/library/library.hpp"
#include "velqa-app/library/library_export.hpp"
#include "velqa-app/library/library_import.hpp"
#include "velqa-app/library/library_import_folder.hpp"
#include "velqa-app/study/opening.hpp"
#include "velqa-base/wipe.hpp"
#include "velqa-record/tsm.hpp"
#include "velqa-screens/library/library_view.hpp"
#include "velqa-screens/shelf/shelf_search.hpp"

#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

using namespace velqa;
namespace fs = std::filesystem;

// Goes to stderr and gives exit code 2, which keeps a wrong command line apart from a command that
// ran and failed with 1.
int usage() {
    std::fputs(
        "usage: library open DIR | show DIR KEY | save DIR FILE.tsm | import DIR PATH... |\n"
        "       search DIR TEXT | export DIR OUT.tsb [--collection ID] [--password] |\n"
        "       view DIR [--folder ID] [--page N] [--text T] [--position FEN] |\n"
        "       shelf DIR [--folder ID] [--search TEXT] | learn DIR [--fen FEN]\n",
        stderr);
    return 2;
}

// The workspace, unlocked with a password from standard input when the store asks for one.
app::LibraryState open_workspace(const fs::path& data) {
    app::LibraryState state = app::open_library_workspace(data);
    // Returns before standard input is touched, so for a store without a password the first line
    // is still there for the export's password.
    if (!state.needs_password) return state;
    std::string password;
    std::getline(std::cin, password);
    auto store = app::personal_store_path(state.libraries_dir);
    if (store) {
        // A failed unlock does not end the command here. The error is put in open_error and the
        // state is returned all the same, so the caller decides: cmd_open prints it and exits with
        // 1, cmd_learn prints it and carries on.
        auto selection = app::select_active_library(state.libraries_dir, *store, password, true);
        if (selection)
            app::install_active_library(state, std::move(*selection));
        else
            state.open_error = selection.error();
    }
    // Placed after the branches so that both a successful and a failed unlock pass through it
    // before the string is released.
    base::secure_wipe(password);
    return state;
}

int cmd_open(const fs::path& data) {
    app::LibraryState state = open_workspace(data);
    // Without an active path the workspace runs on a temporary store, and its fixed name is
    // printed in place of a path.
    fmt::print("store: {}\n", state.active_path ? state.active_path->string() : std::string(app::kTemporaryStoreName));
    if (state.open_error) fmt::print("error: {}\n", *state.open_error);
    if (state.notice) fmt::print("notice: {}\n", *state.notice);
    for (const auto& e : app::catalog_libraries(state.libraries_dir))
        fmt::print("catalog: {} {} \"{}\" {} {}\n", e.role, e.uuid, e.name, e.file, e.open_with);
    // Counted from the libraries the state holds, not from the catalog entries printed just above.
    fmt::print("catalog libraries open: {}\n", state.catalog_libraries.size());
    for (const auto& row : state.game_list)
        fmt::print("row: {} | {} | {} – {} | {}\n", row.key, row.summary.title, row.summary.red, row.summary.black,
                   row.date_text);
    fmt::print("rows: {}\n", state.game_list.size());
    // An open error does not cut the listing short; it shows up in the exit code after everything
    // has been printed.
    return state.open_error ? 1 : 0;
}

// Errors go to stderr, so standard output holds either the whole document or nothing and can be
// redirected straight into a file.
int cmd_show(const fs::path& data, const std::string& key) {
    app::LibraryState state = open_workspace(data);
    auto rec = app::open_library_game(state, key, std::nullopt);
    if (!rec) {
        fmt::print(stderr, "{}\n", rec.error());
        return 1;
    }
    auto text = record::write_tsm_json(*rec);
    if (!text) {
        fmt::print(stderr, "{}\n", record::tsm_error_message(text.error()));
        return 1;
    }
    fmt::print("{}\n", *text);
    return 0;
}

int cmd_save(const fs::path& data, const fs::path& file) {
    // Binary mode keeps the bytes as they are on disk, with no newline translation before the
    // parser sees them.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        fmt::print(stderr, "không đọc được {}\n", file.string());
        return 1;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    // The file is parsed before the workspace is opened, so a file that can't be read or parsed
    // ends the command before the store is opened or a password is read.
    auto rec = record::read_tsm_bytes(ss.str());
    if (!rec) {
        fmt::print(stderr, "{}\n", record::tsm_error_message(rec.error()));
        return 1;
    }
    app::LibraryState state = open_workspace(data);
    // A record without an id is passed on with an empty one. The id printed below is the one the
    // save returns, not the one read from the file.
    auto saved = app::save_session_game_to_library(state, rec->game_id.value_or(""), *rec);
    if (!saved) {
        fmt::print(stderr, "{}\n", saved.error());
        return 1;
    }
    fmt::print("{}\n", *saved);
    return 0;
}

// Joins folder names with slashes: {"A", "B"} gives "A/B". An empty path gives "-", so the column
// in the import listing is never blank.
std::string folder_text(const std::vector<std::string>& path) {
    std::string out;
    for (const auto& name : path) out += (out.empty() ? "" : "/") + name;
    return out.empty() ? "-" : out;
}

int cmd_import(const fs::path& data, std::vector<fs::path> paths) {
    // The run writes into this state, which therefore has to outlive the stepping and the finish
    // below.
    app::LibraryState state = open_workspace(data);
    // Walked and parsed on a worker while the games read so far are written, as the window's
    // import does; each game is listed before it is written.
    app::ImportWalkHandle walk = app::start_import_walk(paths, formats::ParseOptions{});
    app::ImportRun run = app::begin_import_run(state, app::ImportBatch{}, std::nullopt);
    // Position of the first record not yet printed. It lives outside the loop so that a later
    // round goes on where the last one stopped; this relies on records being appended to the batch
    // and keeping their places while the run writes them.
    std::size_t listed = 0;
    for (bool walked = false; !walked;) {
        // Hands what the walk has read so far to the run and returns true once the walk has ended.
        // The records of that last round are still listed below, because the loop condition is
        // tested after the body.
        walked = app::feed_import_run(*walk, run, true);
        for (; listed < run.batch.records.size(); ++listed) {
            const auto game = run.batch.records[listed].record.unpack();
            fmt::print("game: tree | {} | {} | {} – {}\n", folder_text(run.batch.records[listed].folder_path),
                       game.meta.title, game.meta.red, game.meta.black);
        }
        // Skipped in the last round: what is left by then is written by the draining loop further
        // down, after the flat records, notices and failures have been listed.
        if (!walked) app::step_import_run(state, run, SIZE_MAX);
    }
    const app::ImportBatch& batch = run.batch;
    for (const auto& r : batch.flat_records) {
        const auto game = r.record.unpack();
        fmt::print("game: flat | {} | {} | {} – {}\n", folder_text(r.folder_path), game.meta.title, game.meta.red,
                   game.meta.black);
    }
    for (const auto& f : batch.library_files) fmt::print("library: {}\n", f.label);
    for (const auto& n : batch.notices) fmt::print("notice: {} | {}\n", n.label, n.text);
    // Refers to a list reached through the walk handle, so the handle must stay alive while the
    // failures are printed.
    const auto& walk_failures = app::import_walk_failures(*walk);
    for (const auto& f : walk_failures) fmt::print("failure: {} | {}\n", f.label, f.text);
    const std::size_t failures = walk_failures.size();
    const std::size_t notices = batch.notices.size();
    // The call in the condition does the work and returns false when no step is left, hence the
    // empty body.
    while (app::step_import_run(state, run, SIZE_MAX)) {
    }
    auto summary = app::finish_import_run(state, run);
    // The problems list holds the walk's failures, then the import's own problems, then the notices.
    for (std::size_t i = failures; i + notices < summary.problems.size(); ++i)
        fmt::print("problem: {} | {}\n", summary.problems[i].label, summary.problems[i].text);
    fmt::print("summary: {}\n", summary.summary);
    // The exit code tells whether a store file was active, not whether each game got in; failures
    // and problems are reported as text alone.
    return state.active_path ? 0 : 1;
}

int cmd_search(const fs::path& data, const std::string& text) {
    app::LibraryState state = open_workspace(data);
    // Finding nothing is a success that prints "hits: 0" and returns 0; an error from the search
    // itself returns 1.
    auto hits = app::search_catalog_index(state, text);
    if (!hits) {
        fmt::print(stderr, "{}\n", hits.error());
        return 1;
    }
    for (const auto& h : *hits)
        fmt::print("{} | {} | {} | {} | {}\n", h.library_name, h.label, h.library_id, h.game_id.value_or("-"),
                   h.folder_id ? std::to_string(*h.folder_id) : std::string("-"));
    fmt::print("hits: {}\n", hits->size());
    return 0;
}

// argc and argv are already moved past the program name, command, directory and output file, so
// argv[0] is the first option.
int cmd_export(const fs::path& data, const fs::path& out, int argc, char** argv) {
    std::optional<std::uint32_t> collection;
    bool with_password = false;
    for (int i = 0; i < argc; ++i) {
        const std::string opt = argv[i];
        // The test for a following value keeps argv[++i] inside the array. A trailing --collection
        // without one falls through to the usage text.
        if (opt == "--collection" && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long v = std::strtoul(argv[++i], &end, 10);
            // The whole text must be a number: "12x" stops at the x and is refused. An empty value
            // leaves end on the terminator but yields 0, which the second test catches.
            if (*end != '\0' || v == 0 || v > UINT32_MAX) return usage();
            collection = static_cast<std::uint32_t>(v);
        } else if (opt == "--password") {
            with_password = true;
        } else {
            return usage();
        }
    }
    // Opened after the options are parsed, so an unknown option is refused before a password is
    // read.
    app::LibraryState state = open_workspace(data);
    // Shared result of both kinds of export, so that one tail reports the error or the count.
    std::expected<std::uint32_t, std::string> count;
    if (collection) {
        if (with_password) return usage();  // a shared collection never carries a password
        auto exported = app::export_collection(state, *collection, out);
        // export_collection returns a larger result; its count, or its error, is repacked into the
        // type used by the other branch.
        count = exported ? std::expected<std::uint32_t, std::string>(exported->count)
                         : std::expected<std::uint32_t, std::string>(std::unexpected(exported.error()));
    } else {
        tsb::KeySlotSpec protection = tsb::KeySlotSpec::none();
        if (with_password) {
            std::string password;
            // Reads the line after the store's password, or the first line if open_workspace read
            // none.
            std::getline(std::cin, password);
            // An empty line leaves the protection at none(). The string is wiped before the export
            // starts, so the key slot spec must already hold what it needs from it.
            if (!password.empty()) protection = tsb::KeySlotSpec::with_password(password);
            base::secure_wipe(password);
        }
        count = app::export_library_to_tsb(state, app::ExportWholeLibrary{}, out,
                                           tsb::library_info_new(state.active.info.name), protection);
    }
    if (!count) {
        fmt::print(stderr, "{}\n", count.error());
        return 1;
    }
    fmt::print("Đã xuất {} kỳ phổ → {}\n", *count, out.string());
    return 0;
}

int cmd_view(const fs::path& data, int argc, char** argv) {
    screens::LibraryViewState view;
    // Options come strictly in pairs, and stopping at i + 1 < argc keeps argv[i + 1] in range.
    // With three arguments the first pair is handled and the third is left over for the parity
    // check after the loop.
    for (int i = 0; i + 1 < argc; i += 2) {
        const std::string opt = argv[i], value = argv[i + 1];
        char* end = nullptr;
        if (opt == "--folder") {
            const unsigned long v = std::strtoul(value.c_str(), &end, 10);
            // Folder 0 is refused here, together with text that isn't wholly a number and an empty
            // value, which parses as 0.
            if (*end != '\0' || v == 0 || v > UINT32_MAX) return usage();
            view.filter.scope = {4, static_cast<std::uint32_t>(v)};
        } else if (opt == "--page") {
            view.filter.page = std::strtoull(value.c_str(), &end, 10);
            if (*end != '\0') return usage();
        } else if (opt == "--text") {
            view.filter.text = value;
        } else if (opt == "--position") {
            view.filter.position = value;
        } else {
            return usage();
        }
    }
    if (argc % 2 != 0) return usage();
    app::LibraryState state = open_workspace(data);
    // The view is still built and printed after an open error, which then decides the exit code at
    // the end.
    if (state.open_error) fmt::print("error: {}\n", *state.open_error);
    const screens::LibraryView v = screens::library_view_build(view, state);
    fmt::print("library: {} ({}, {} bytes, garbage {:.2f}){}\n", v.library_name, v.protection, v.file_size,
               v.garbage_ratio, v.locked ? " locked" : "");
    fmt::print("counts: all {} unfiled {} suspected {} trash {}\n", v.count_all, v.count_unfiled, v.count_suspected,
               v.count_trash);
    // The empty string is padded to twice the depth, so a folder at depth 2 is indented by four
    // spaces. The marker after the id appears just for folders with children and tells whether
    // they are expanded.
    for (const auto& f : v.folder_rows)
        fmt::print("folder: {:>{}}{} [{}] id {}{}\n", "", 2 * f.depth, f.name, f.count, f.id,
                   f.has_children ? (f.expanded ? " ▾" : " ▸") : "");
    for (const auto& f : v.smart_folder_rows) fmt::print("smart: {} [{}] id {}\n", f.name, f.count, f.id);
    for (const auto& [tag, n] : v.tags) fmt::print("tag: {} {}\n", tag, n);
    for (const auto& b : v.books) fmt::print("book: {} {} {}\n", b.id, b.name, b.enabled ? "on" : "off");
    // Pages count from zero inside the view, so page 0 is shown as 1.
    fmt::print("page {} of {} ({} games)\n", v.page + 1, v.page_count, v.total);
    for (const auto& r : v.rows)
        fmt::print("row: {} | {} | {} – {} | {} | {} nước{}{}{}\n", r.key, r.title, r.red, r.black, r.date, r.plies,
                   r.has_source ? " · nguồn" : "", r.suspected ? " · nghi trùng" : "", r.in_trash ? " · thùng rác" : "");
    return state.open_error ? 1 : 0;
}

}  // namespace

// Uses the steady clock, which is not moved by changes to the system time, and keeps fractions of
// a millisecond.
double millis_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Runs in one of two modes after loading the folder's collections: with --search it prints the
// search results and returns, otherwise it lists the folder. Each step has its own timer, stopped
// before the results are printed, so console output is not part of the figures.
int cmd_shelf(const fs::path& data, int argc, char** argv) {
    std::uint32_t folder = 0;
    std::optional<std::string> search;
    for (int i = 0; i < argc; ++i) {
        const std::string opt = argv[i];
        if (opt == "--folder" && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long v = std::strtoul(argv[++i], &end, 10);
            // Unlike in cmd_export and cmd_view, 0 is accepted, being the same value as the
            // default when --folder is left out.
            if (*end != '\0' || v > UINT32_MAX) return usage();
            folder = static_cast<std::uint32_t>(v);
        } else if (opt == "--search" && i + 1 < argc) {
            search = argv[++i];
        } else {
            return usage();
        }
    }
    app::LibraryState state = open_workspace(data);
    if (state.open_error) fmt::print(stderr, "{}\n", *state.open_error);
    screens::ShelfState shelf;
    shelf.folder = folder;
    auto start = std::chrono::steady_clock::now();
    // Loaded and timed on its own, ahead of both modes, so that its cost doesn't hide in the
    // search or listing time.
    screens::load_folder_collections(shelf, state);
    fmt::print("index: {:.1f} ms\n", millis_since(start));
    if (search) {
        shelf.search_text = *search;
        shelf.search_edit_time = -1.0;  // typed long ago: the search runs at once
        shelf.library_revision = app::library_change_stamp(state.active);
        start = std::chrono::steady_clock::now();
        // The last argument is the current time on the same scale as search_edit_time: 0.0 against
        // -1.0 makes the edit one second old.
        const auto results = screens::build_shelf_search_results(shelf, state.active, 0.0);
        const double took = millis_since(start);
        // The search may return no result object. Nothing is listed then, but the time is still
        // printed and the command succeeds.
        if (results) {
            for (const auto& f : results->folders) fmt::print("folder | {} | {} | {} tập\n", f.id, f.name, f.count);
            for (const auto& i : results->items)
                fmt::print("collection | {} | {} | {} {}\n", i.key, i.title, i.game_count, i.unit);
            for (const auto& e : results->entries)
                fmt::print("entry | {} | {} | {} | {}\n", e.key, e.caption, e.path, e.id);
            // Prints the number of entries returned next to the total, as the two can differ.
            fmt::print("entries: {} of {}\n", results->entries.size(), results->total_entries);
        }
        fmt::print("search: {:.1f} ms\n", took);
        return 0;
    }
    start = std::chrono::steady_clock::now();
    const app::ShelfListing listing = app::list_shelf_items(shelf.collection_cache, state.active, folder, 2);
    const auto loose = screens::shelf_collections_in(shelf, state.active, folder, 0);
    const double took = millis_since(start);
    for (const auto& [name, id] : listing.ancestry) fmt::print("path | {} | {}\n", id, name);
    for (const auto& f : listing.subshelves) fmt::print("folder | {} | {} | {} tập\n", f.id, f.name, f.count);
    for (const auto& i : listing.items)
        fmt::print("collection | {} | {} | {} {}\n", i.key, i.title, i.game_count, i.unit);
    // The call above can return other collections too; kept are those whose key starts with
    // "loose:" and whose location is the folder asked for.
    for (const auto& i : loose)
        if (i.key.starts_with("loose:") && i.location == folder)
            fmt::print("loose | {} | {} | {} {}\n", i.key, i.title, i.game_count, i.unit);
    fmt::print("listing: {:.1f} ms\n", took);
    return 0;
}

// Formats a reference as its place, move and optional note. tree(), game() and video() return null
// when the reference is of another kind, so the matching branch fills in the place.
std::string ref_line(const app::PositionRef& r) {
    std::string where;
    if (const auto* t = r.tree()) where = fmt::format("tree {} \"{}\" {}", t->tree_id, t->tree_title, t->node.str());
    if (const auto* g = r.game())
        where = fmt::format("game {} {} {} ply {}{}", g->library_id, g->game_id, g->name, g->ply, g->mine ? " (mine)" : "");
    if (const auto* v = r.video())
        where = fmt::format("video {} \"{}\" {} {}-{} ms", v->lesson_id, v->title, v->node_id, v->t_shown_ms, v->t_move_end_ms);
    // Missing parts keep their column: without move text, without a UCI move and with the note "x"
    // the line ends in "| - - | x".
    return fmt::format("{} | {} {}{}", where, r.move_text.empty() ? "-" : r.move_text, r.uci.value_or("-"),
                       r.note ? " | " + *r.note : "");
}

int cmd_learn(const fs::path& data, int argc, char** argv) {
    std::optional<std::string> fen;
    for (int i = 0; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--fen" && i + 1 < argc)
            fen = argv[++i];
        else
            return usage();
    }
    app::LibraryState state = open_workspace(data);
    // Printed but not fatal: the index is still brought up to date with the libraries the state
    // offers.
    if (state.open_error) fmt::print("library error: {}\n", *state.open_error);
    const app::OpeningWorkspace trees = app::load_opening_store(data / "opening-trees.json");
    if (trees.load_error) fmt::print("opening trees: {}\n", *trees.load_error);
    const app::LearnLibraries libs = app::learn_libraries(state);
    app::LearnContext ctx;
    // Has to come before the update loop, as it gives the context the trees and libraries to work
    // on.
    app::reload_learn_context(ctx, trees.catalog.trees, libs);
    const auto started = std::chrono::steady_clock::now();
    std::size_t calls = 0;
    // An update may do part of the work, so it is called until the context says it has finished. A
    // returned message means failure and ends the command; an empty result means carry on. The
    // loop therefore depends on the updates reaching index_finished or an error.
    while (!ctx.index_finished) {
        ++calls;
        if (auto message = app::update_learn_index(ctx, libs)) {
            fmt::print("error: {}\n", *message);
            return 1;
        }
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    // Checked before the lambda below is used, because that dereferences ctx.index. If the context
    // gives no reason, a fixed message is printed.
    if (!ctx.index) {
        fmt::print("error: {}\n", ctx.open_error.value_or("chỉ mục học liệu chưa mở"));
        return 1;
    }
    // Counts the entries of one tree whose value is not empty; the comparison adds 0 or 1. A
    // failed scan is counted as 0 and looks the same as a tree without entries.
    const auto live = [&](std::string_view tree) {
        std::size_t n = 0;
        if (auto all = app::scan_tree_prefix(*ctx.index, tree, ""))
            for (const auto& [k, v] : *all) n += !v.empty();
        return n;
    };
    fmt::print("index: {}\n", (libs.dir / std::string(app::kLearnIndexFile)).string());
    // The one added is the library that libs.others does not contain.
    fmt::print("libraries: {}\n", 1 + libs.others.size());
    fmt::print("updates: {} in {:.1f} ms\n", calls, ms);
    fmt::print("games: {}, notes: {}, lessons: {}\n", live(app::kLearnGamesTree), live(app::kLearnNotesTree),
               live(app::kLearnLessonsTree));
    // Taken from the opening tree index held in the context, not scanned from the learning index
    // like the counts above.
    fmt::print("tree positions: {}\n", ctx.tree_index.refs.size());
    // Without a position the command has done its job once the index is updated and counted.
    if (!fen) return 0;
    auto refs = app::read_position_references(*ctx.index, *fen);
    if (!refs) {
        fmt::print("error: {}\n", refs.error());
        return 1;
    }
    // Combines two sources: the opening tree references in the context and those just read from
    // the learning index. The result lists pointers rather than copies, so keep both sources alive
    // and unchanged until the last line is printed.
    const app::PositionLookup found =
        app::learn_index_lookup_position(ctx.tree_index, *fen, app::LookupFilter::all(), *refs);
    fmt::print("here: {}\n", found.here.size());
    for (const auto* r : found.here) fmt::print("  {}\n", ref_line(*r));
    fmt::print("next: {}\n", found.next.size());
    for (const auto* r : found.next) fmt::print("  {}\n", ref_line(*r));
    fmt::print("videos: {}\n", found.videos.size());
    for (const auto* r : found.videos) fmt::print("  {}\n", ref_line(*r));
    return 0;
}

int main(int argc, char** argv) {
    // Guarantees argv[1] and argv[2] for the two lines below.
    if (argc < 3) return usage();
    const std::string cmd = argv[1];
    const fs::path data = argv[2];
    // An exact argument count is part of the match, so a known command with too many or too few
    // arguments ends at the usage text as an unknown one does.
    if (cmd == "open" && argc == 3) return cmd_open(data);
    if (cmd == "show" && argc == 4) return cmd_show(data, argv[3]);
    if (cmd == "save" && argc == 4) return cmd_save(data, argv[3]);
    if (cmd == "search" && argc == 4) return cmd_search(data, argv[3]);
    // Passes on what follows the output file: for "library export D out.tsb --password" argc is 5,
    // so cmd_export gets one argument, "--password".
    if (cmd == "export" && argc >= 4) return cmd_export(data, argv[3], argc - 4, argv + 4);
    if (cmd == "view") return cmd_view(data, argc - 3, argv + 3);
    if (cmd == "shelf") return cmd_shelf(data, argc - 3, argv + 3);
    if (cmd == "learn") return cmd_learn(data, argc - 3, argv + 3);
    // With at least four arguments the range from argv + 3 to the end holds one path or more.
    if (cmd == "import" && argc >= 4) return cmd_import(data, std::vector<fs::path>(argv + 3, argv + argc));
    return usage();
}
