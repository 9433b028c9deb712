/*
 * Carries out the opening-tree screen's commands and guards the way out of it.
 * handle_opening_tree_command sends store commands through apply_store and then moves the board to
 * the tree's current node; the rest, such as training, imports and hints, are handled here.
 * Training runs go through OpeningTrainerPort, and the node a run returns comes back as a GoToNode
 * command, so the board has one path to follow. While the tree screen is up the personal game
 * waits in app.spare_world and must be given back on leaving. Services are optional functions,
 * tested before use.
 */
#include "velqa-shell-desktop/study/opening_commands.hpp"

#include <fmt/format.h>
#include <array>
#include <charconv>

#include "velqa-core/fen.hpp"
#include "velqa-core/move_text.hpp"
#include "velqa-engine/client.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-world/session_board.hpp"

namespace velqa::shell {
namespace {

constexpr std::array<std::string_view, 17> kDeviceExtensions = {"tsb",  "tsm", "cbl",   "cbr",     "xqf", "pgn",
                                                                "cbf",  "txt", "json",  "mxq",     "che", "ccm",
                                                                "html", "htm", "dhtml", "dhtmlxq", "ubb"};
// Indexed by BookSourceLine::kind, so the order matters: kind 4 reads as XQB.
constexpr std::array<std::string_view, 7> kBookFamilies = {
    "DAT (ElephantEye)", "BIN Intella", "BIN BitStronger", "XOB MoonRiver", "XQB", "OBK", "bookinfo"};

// Sets the notice and returns false, so a caller can report and stop in one return statement.
bool fail(App& app, std::string message) {
    app.notice = std::move(message);
    return false;
}

void cancel_engine(App& app) {
    if (app.engine) engine::engine_cancel_pending(*app.engine);
}

std::filesystem::path store_path(const App& app) { return app.data_dir / "opening-trees.json"; }

// Store variants after which the board follows the tree: the new, opened, moved, played,
// added, undone, redone and deleted ones.
bool board_follows(const app::OpeningTreeCommand& c) {
    // The numbers are positions in the OpeningTreeCommand variant. Inserting or reordering
    // alternatives there shifts them without a compile error, so this list must change together
    // with the variant.
    switch (c.index()) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 7:
        case 8:
        case 9: return true;
        default: return false;
    }
}

bool follow_tree(App& app, UiShell& shell, OpeningScreen& screen) {
    // The engine's pending work belongs to the position being left, so it is cancelled even when
    // the board then stays where it is.
    cancel_engine(app);
    const app::OpeningWorkspace& ws = app.opening_store;
    // Off the tree screen the board is the personal game's: a tree built there (the capture
    // set-up's) must not move it before the screen sets it aside.
    if (!ws.open || !shell.opening_tree_mode) return true;
    auto target = world::world_at_record_node(*ws.open);
    if (!target) return fail(app, target.error());
    // Taken out as it is read, so the learner's move shapes one board step at most. With it, the
    // step is planned from a board on which that move has been made.
    const auto learner = std::exchange(screen.pending_training_answer, std::nullopt);
    const world::BoardStepResult r = learner ? world::plan_board_steps_after_move(
                                                   screen.steps, app.world, std::move(*target),
                                                   core::Move{learner->file, learner->rank, learner->piece})
                                             : world::plan_board_steps(screen.steps, app.world, std::move(*target));
    // A replaced board gets its shard specs set again; a board that only steps keeps the ones it
    // has.
    if (std::holds_alternative<world::BoardReplaced>(r) && shell.services.shard_specs) {
        if (auto specs = shell.services.shard_specs()) world::board_world_set_shard_specs(app.world, std::move(*specs));
    }
    return true;
}

// The store changes first and the board second: when the store refuses a command, the notice says
// why and the board is not touched.
bool store_command(App& app, UiShell& shell, OpeningScreen& screen, OpeningServices& s,
                   const app::OpeningTreeCommand& c) {
    if (s.apply_store) {
        if (auto ok = s.apply_store(app.opening_store, c, store_path(app)); !ok) return fail(app, ok.error());
    }
    return board_follows(c) ? follow_tree(app, shell, screen) : true;
}

void give_back_spare_world(App& app, UiShell& shell) {
    // Nothing set aside means the board is already the personal game's, so a second call does
    // nothing.
    if (!app.spare_world) return;
    shell.spare_marker.reset();
    app.world = std::move(*app.spare_world);
    // Moving out of an optional leaves it engaged, so without this reset a later call would put a
    // moved-from world on the board.
    app.spare_world.reset();
}

// Drops the open tree together with its dirty mark, so unsaved edits are gone afterwards.
// guard_and_leave_screen refuses a dirty tree before it gets here.
void close_tree(App& app) {
    app.opening_store.open.reset();
    app.opening_store.open_tree_id.reset();
    app.opening_store.dirty = false;
    cancel_engine(app);
}

void finish_run(OpeningServices& s, bool keep) {
    if (s.trainer.finish_run) s.trainer.finish_run(keep);
}

// Ends the run. Its last message was on the run's card already; a run left before its end
// says whether it was kept.
void end_run(App& app, OpeningScreen& screen, OpeningServices& s, bool keep) {
    screen.exit_confirm_open = false;
    // Read before finish_run, because the port has no feedback once the trainer holds no run.
    const auto feedback = s.trainer.feedback ? s.trainer.feedback() : std::nullopt;
    if (s.trainer.take_message) (void)s.trainer.take_message();
    finish_run(s, keep);
    // Codes 0 and 1 are a run still going (see training_feedback); from 2 on it had ended, and no
    // kept or dropped notice is given.
    if (feedback && *feedback < 2) app.notice = std::string(keep ? kRunKept : kRunDropped);
}

// Returns true whether or not the move worked. Text that is no node id is ignored, and a failed
// GoToNode shows only through the notice it sets.
bool go_to_node(App& app, UiShell& shell, RecordView& record, OpeningScreen& screen, OpeningServices& s,
                std::string_view node) {
    if (auto id = record::parse_node_id(node))
        (void)handle_opening_tree_command(app, shell, record, screen, s, app::GoToNode{*id});
    return true;
}

// The pointer leads into the catalog's own vector, so it must not be kept across a command that
// may change the catalog.
const app::OpeningTree* catalog_tree(const app::OpeningWorkspace& ws, std::string_view id) {
    for (const app::OpeningTree& t : ws.catalog.trees)
        if (t.id == id) return &t;
    return nullptr;
}

// t.flag depends on the kind: for 0 and 1 nonzero resumes a run, for 2 nonzero shuffles, and for 5
// exactly 1 keeps the run. The other kinds ignore it. A missing trainer function leaves the
// command without effect and still returns true.
bool training(App& app, UiShell& shell, RecordView& record, OpeningScreen& screen, OpeningServices& s,
              const TrainingCommand& t) {
    app::OpeningWorkspace& ws = app.opening_store;
    bool ok = true;
    switch (t.kind) {
        case 0:
        case 1: {
            if (!ws.open) return fail(app, std::string(kNoTreeOpen));
            if (!ws.open_tree_id) return fail(app, std::string(kTrainUnsavedTree));
            // The run records the saved tree's id but takes its moves from the open session;
            // refusing unsaved edits keeps the two in step.
            if (ws.dirty) return fail(app, std::string(kTrainDirtyTree));
            app::OpeningTree copy;
            copy.id = *ws.open_tree_id;
            // Description and side come from the catalog entry, level and moves from the open
            // session. Without an entry the first two stay at their defaults.
            if (const app::OpeningTree* entry = catalog_tree(ws, copy.id)) {
                copy.description = entry->description;
                copy.human_red = entry->human_red;
            }
            copy.level = ws.open->settings.level;
            copy.record = ws.open->record;
            if (!s.trainer.start_run) break;
            auto started = s.trainer.start_run(
                copy, t.kind == 0 ? app::TrainingMode::Practice : app::TrainingMode::Test, t.flag != 0);
            if (!started) {
                ok = fail(app, started.error());
                break;
            }
            // Set only once the run has started, so a refused start leaves the view as it was.
            ws.tree_view = false;
            go_to_node(app, shell, record, screen, s, *started);
            break;
        }
        case 2: {
            if (!ws.open || !ws.open_tree_id) return fail(app, std::string(kReviewUnsavedTree));
            if (ws.dirty) return fail(app, std::string(kReviewDirtyTree));
            // Unlike the runs above, this one needs the catalog entry itself, so a tree that has
            // left the catalog is an error here.
            const app::OpeningTree* saved = catalog_tree(ws, *ws.open_tree_id);
            if (!saved) return fail(app, std::string(kTreeGone));
            if (!s.trainer.today) break;
            auto started = s.trainer.today(*saved, t.flag != 0);
            if (!started) {
                ok = fail(app, started.error());
                break;
            }
            ws.tree_view = false;
            go_to_node(app, shell, record, screen, s, *started);
            break;
        }
        case 3: {
            // Leaving a run that goes on asks first; a finished run ends at once.
            const auto feedback = s.trainer.feedback ? s.trainer.feedback() : std::nullopt;
            // No feedback means no run, which takes the same direct path as a finished one.
            if (feedback && *feedback < 2) {
                screen.exit_confirm_open = true;
                return true;
            }
            end_run(app, screen, s, false);
            return true;
        }
        case 4: screen.exit_confirm_open = false; return true;
        case 5: end_run(app, screen, s, t.flag == 1); return true;
        // Both kinds restart the run in the same way.
        case 6:
        case 7: {
            if (!s.trainer.restart) break;
            screen.exit_confirm_open = false;
            auto started = s.trainer.restart();
            if (!started)
                ok = fail(app, started.error());
            else
                go_to_node(app, shell, record, screen, s, *started);
            break;
        }
        default: break;
    }
    return ok;
}

bool import_device_records(App& app, OpeningServices& s) {
    if (!s.choose_files) return true;
    const auto paths = s.choose_files(kDeviceImportTitle, kDeviceExtensions, true);
    // Nothing chosen counts as a normal end, with no notice.
    if (paths.empty()) return true;
    std::vector<std::pair<std::string, std::string>> files;
    // Every file is read before import_records is called, so one that cannot be read stops the
    // command with nothing imported.
    for (const std::filesystem::path& p : paths) {
        const std::string name = p.filename().string();
        // A path ending in a slash has an empty file name.
        if (name.empty()) return fail(app, std::string(kMissingFileName));
        if (!s.read_file) return fail(app, std::string(kMissingFileName));
        auto bytes = s.read_file(p);
        if (!bytes) return fail(app, bytes.error());
        files.emplace_back(name, std::move(*bytes));
    }
    const std::string message = s.import_records ? s.import_records(files) : std::string();
    // Book moves looked up before the import must not be served afterwards.
    app::clear_book_moves_cache(app.opening_store);
    if (s.reset_learn_context) s.reset_learn_context();
    if (!message.empty()) app.notice = message;
    return true;
}

bool open_books(App& app, UiShell& shell, RecordView& record, OpeningScreen& screen, OpeningServices& s,
                bool import_book) {
    (void)guard_and_leave_screen(app, shell, record, screen, s, screens::UiAction::plain(screens::UiKind::OpenLibrary));
    // A refused guard leaves the record or the tree mode in place, so this test also keeps the
    // library from being marked open over them.
    if (!shell.opening_tree_mode && !record.state) {
        app.library_screen_open = true;
        if (s.open_library_screen) s.open_library_screen();
    }
    if (!import_book || !s.import_book) return true;
    auto done = s.import_book();
    if (!done) return fail(app, done.error());
    app::clear_book_moves_cache(app.opening_store);
    if (s.reset_learn_context) s.reset_learn_context();
    // The result is an optional message inside an expected: the first star passes the error layer,
    // the second reads the message.
    if (*done) app.notice = **done;
    return true;
}

void tree_hint(App& app, const app::OpeningWorkspace& ws) {
    // Old suggestions go first, so each early return below leaves none on show for another
    // position.
    app.opening_store.engine_suggestion.reset();
    app.opening_store.engine_suggestions.clear();
    if (!ws.open || !app.engine) return;
    const record::Session& tree = *ws.open;
    engine::PositionHistory history{tree.record.start_fen, record::node_path_uci_moves(tree.record, tree.current)};
    // The position is rebuilt by replaying the path from the start position, each move read
    // against the position left by the one before. A move that cannot be resolved ends the
    // request.
    std::string fen = tree.record.start_fen;
    for (const std::string& m : history.moves) {
        auto step = core::resolve_move_text(fen, m);
        if (!step) return;
        fen = step->fen_after;
    }
    auto position = core::parse_fen_position(fen);
    if (!position) return;
    engine::EnginePosition p;
    p.pieces = position->pieces;
    p.side_to_move = position->side_to_move;
    // Copied here because the next call moves history away; the two must stay in this order.
    p.history = history;
    engine::engine_request_hint(*app.engine, p, std::move(history));
}

// Reads a whole unsigned number with at most one leading plus: "+120" gives 120. Missing or empty
// text, "-5", "12a", "++5" and a number too large for 64 bits all give 0.
std::uint64_t positions_count(const std::optional<std::string>& text) {
    if (!text) return 0;
    std::string_view t = *text;
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    // from_chars stops at the first character that does not fit, so the end pointer has to be
    // compared to refuse "12a".
    if (ec != std::errc() || end != t.data() + t.size() || t.empty()) return 0;
    return n;
}

}  // namespace

// The order of the codes is relied on elsewhere: below 2 the run goes on, from 2 it is over. A new
// status must keep to that split.
std::uint8_t training_feedback(app::TrainingStatus status) {
    switch (status) {
        case app::TrainingStatus::Ongoing: return 0;
        case app::TrainingStatus::Wrong: return 1;
        case app::TrainingStatus::Passed: return 2;
        case app::TrainingStatus::Failed: return 3;
        case app::TrainingStatus::Finished: return 4;
    }
    return 0;
}

// The functions hold a reference to the trainer, which must outlive the port and each copy of it.
OpeningTrainerPort opening_trainer_port(app::OpeningTrainer& trainer) {
    OpeningTrainerPort p;
    p.start_run = [&trainer](const app::OpeningTree& tree, app::TrainingMode mode, bool resume) {
        return app::start_opening_training_run(trainer, tree, mode, resume);
    };
    p.today = [&trainer](const app::OpeningTree& tree, bool shuffle) {
        return app::opening_training_today(trainer, tree, shuffle);
    };
    p.restart = [&trainer] { return app::restart_opening_training_run(trainer); };
    p.answer = [&trainer](std::string_view uci) { return app::opening_training_answer(trainer, uci); };
    p.finish_run = [&trainer](bool keep) { app::finish_opening_training_run(trainer, keep); };
    p.feedback = [&trainer]() -> std::optional<std::uint8_t> {
        if (!trainer.run) return std::nullopt;
        return training_feedback(trainer.status);
    };
    p.take_message = [&trainer]() -> std::optional<std::string> {
        if (trainer.status_text.empty()) return std::nullopt;
        // The text is emptied as it is handed out, so a message is delivered once.
        return std::exchange(trainer.status_text, std::string());
    };
    return p;
}

std::span<const std::string_view> device_record_extensions() { return kDeviceExtensions; }

std::vector<std::string> book_source_lines(const std::expected<std::vector<BookSourceLine>, std::string>& sources,
                                           std::span<const CatalogLibraryLine> libraries) {
    std::vector<std::string> lines;
    if (!sources) {
        lines.push_back(std::string(kBookListFailedPrefix) + sources.error());
    } else {
        for (const BookSourceLine& b : *sources) {
            // A kind past the table, 7 or more, is listed with "?" rather than read out of bounds.
            const std::string_view family = b.kind < kBookFamilies.size() ? kBookFamilies[b.kind] : "?";
            lines.push_back(fmt::format("{} · {} · {}", b.enabled ? "Bật" : "Tắt", b.name, family));
        }
    }
    // Libraries are listed even when the book list failed; its error is then the first line.
    for (const CatalogLibraryLine& l : libraries)
        lines.push_back(fmt::format("{} · {} thế", l.name, positions_count(l.positions)));
    return lines;
}

bool handle_opening_tree_command(App& app, UiShell& shell, RecordView& record, OpeningScreen& screen,
                                 OpeningServices& s, const app::OpeningTreeCommand& command) {
    if (!app::shell_handles(command)) return store_command(app, shell, screen, s, command);
    return std::visit(
        [&](const auto& c) -> bool {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, CloseTrees>) {
                screen.exit_confirm_open = false;
                finish_run(s, true);
                // With a tree open, this closes only the tree and stays on the tree screen. With
                // none open it leaves the screen and gives the personal game its board back. The
                // test has to come before close_tree, which clears open.
                if (!app.opening_store.open) {
                    shell.opening_tree_mode = false;
                    if (app.root) app.root->opening_trainer = false;
                    give_back_spare_world(app, shell);
                }
                close_tree(app);
                return true;
            } else if constexpr (std::is_same_v<T, TreeHint>) {
                tree_hint(app, app.opening_store);
                return true;
            } else if constexpr (std::is_same_v<T, ImportDeviceRecords>) {
                return import_device_records(app, s);
            } else if constexpr (std::is_same_v<T, ImportBookFromTrees>) {
                return open_books(app, shell, record, screen, s, true);
            } else if constexpr (std::is_same_v<T, OpenBooksLibrary>) {
                return open_books(app, shell, record, screen, s, false);
            } else if constexpr (std::is_same_v<T, ListBookSources>) {
                // A missing service counts as an empty list, not as a failure, so no error line
                // appears.
                const auto sources = s.list_book_sources ? s.list_book_sources()
                                                         : std::expected<std::vector<BookSourceLine>, std::string>(
                                                               std::vector<BookSourceLine>{});
                const auto libraries = s.catalog_libraries ? s.catalog_libraries() : std::vector<CatalogLibraryLine>{};
                screen.source_lines = book_source_lines(sources, libraries);
                return true;
            } else if constexpr (std::is_same_v<T, TrainingCommand>) {
                return training(app, shell, record, screen, s, c);
            } else {
                // std::visit needs a result for every alternative; one without a branch of its own
                // does nothing and succeeds.
                return true;
            }
        },
        command);
}

void answer_training_move(App& app, UiShell& shell, RecordView& record, OpeningScreen& screen, OpeningServices& s,
                          std::string_view uci, PendingTrainingAnswer learner) {
    if (!s.trainer.answer) return;
    const app::AnswerResult verdict = s.trainer.answer(uci);
    if (verdict.kind != app::AnswerKind::Ignored) {
        // Stored before go_to_node, because follow_tree picks it up during that call.
        if (verdict.kind == app::AnswerKind::MoveTaken) screen.pending_training_answer = learner;
        if (verdict.position) go_to_node(app, shell, record, screen, s, *verdict.position);
    }
    // follow_tree may not have run or may have returned early. A move left behind would be
    // attached to the next, unrelated board step.
    screen.pending_training_answer.reset();
}

// Unsaved work is checked before any screen is torn down, and only then is the action performed.
// False means the user stays where they were, with a notice saying why.
bool guard_and_leave_screen(App& app, UiShell& shell, RecordView& record, OpeningScreen& screen, OpeningServices& s,
                            const screens::UiAction& action) {
    shell.review_view_open = false;
    if (record.state && (record.state->dirty || (record.state->setup && record.state->setup->changed))) {
        app.notice = std::string(kRecordUnsavedGuard);
        return false;
    }
    if (shell.opening_tree_mode && app.opening_store.dirty) {
        app.notice = std::string(kTreeUnsavedGuard);
        return false;
    }
    // This and the two values below are read now because the teardown changes the flags they
    // depend on.
    const bool manager_open = app.root && app.root->library_manager;
    // An editor opened from the library goes back to it, as one opened from a game's row does.
    const bool compose_from_library = action.kind == screens::UiKind::ComposeRecord && app.library_screen_open &&
                                      !record.state;
    // Asking for the library while it is already showing keeps it as it is, unless its manager is
    // open; then it is closed and opened afresh by the action.
    const bool library_stays = action.kind == screens::UiKind::OpenLibrary && app.library_screen_open &&
                               !record.state && !manager_open;
    if (!library_stays) {
        if (record.state) {
            shell.record_return = true;
            if (shell.services.leave_activity) shell.services.leave_activity(app, shell);
            leave_record_view(app, record);
            app.library_screen_open = false;
        } else if (shell.opening_tree_mode) {
            // The run is finished as kept before the tree goes, and the tree mode is off before
            // the personal board returns.
            finish_run(s, true);
            close_tree(app);
            shell.opening_tree_mode = false;
            give_back_spare_world(app, shell);
        } else if (app.library_screen_open) {
            app.library_screen_open = false;
            if (app.root) app.root->library_manager = false;
            return_board_from_library(app, shell);
        }
    }
    (void)screen;
    if (app.root) leave_root_screens(app, action);
    handle_ui_action(app, shell, action);
    // The action may not have opened an editor, so the mark is set only when there is a record to
    // carry it.
    if (compose_from_library && record.state) record.from_library = true;
    return true;
}

// Brings the screen into one of four named states by running the ordinary commands in turn; other
// names do nothing. Each state goes a step further: train-edit only opens the first tree,
// train-practice starts a practice run, and the last two start a test and answer once.
void prepare_training_capture(App& app, UiShell& shell, RecordView& record, OpeningScreen& screen, OpeningServices& s,
                              std::string_view name) {
    if (name != "train-edit" && name != "train-practice" && name != "train-pass" && name != "train-wrong") return;
    auto store = [&](const app::OpeningTreeCommand& c) {
        return handle_opening_tree_command(app, shell, record, screen, s, c);
    };
    // An empty catalog first gets a small tree of three moves, which is saved so that training
    // will accept it. The first failing step ends the set-up.
    if (app.opening_store.catalog.trees.empty()) {
        const std::array<app::OpeningTreeCommand, 6> steps{
            app::OpeningTreeCommand{app::NewTree{}},
            app::OpeningTreeCommand{app::SetTitle{std::string(kCaptureTreeDescription)}},
            app::OpeningTreeCommand{app::PlayMove{"b2e2"}},
            app::OpeningTreeCommand{app::PlayMove{"h7e7"}},
            app::OpeningTreeCommand{app::PlayMove{"b0c2"}},
            app::OpeningTreeCommand{app::Save{}}};
        for (const auto& c : steps)
            if (!store(c)) return;
    }
    (void)guard_and_leave_screen(app, shell, record, screen, s,
                                 screens::UiAction::plain(screens::UiKind::OpenOpeningTrees));
    if (app.opening_store.catalog.trees.empty()) return;
    // A copy, since opening the tree goes through the store while the children are still needed
    // further down.
    const app::OpeningTree first = app.opening_store.catalog.trees.front();
    (void)store(app::OpeningTreeCommand{app::OpenTree{first.id}});
    if (name == "train-edit") return;
    (void)handle_opening_tree_command(app, shell, record, screen, s,
                                      TrainingCommand{std::uint8_t(name == "train-practice" ? 0 : 1), 0});
    if (name == "train-practice" || !s.trainer.answer) return;
    std::string move = "a0a1";
    if (name == "train-pass") {
        const auto& children = first.record.root.children;
        // train-pass answers with the tree's own first move, b2e2 for the tree built above, while
        // train-wrong keeps a0a1, which is not in that tree.
        move = children.empty() ? "b0c2" : children.front().move_uci;
    }
    const app::AnswerResult verdict = s.trainer.answer(move);
    if (verdict.position) go_to_node(app, shell, record, screen, s, *verdict.position);
}

}  // namespace velqa::shell
