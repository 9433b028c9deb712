// The frame step of the window (see window.hpp).
#include <SDL.h>

#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "velqa-app/learn/learn_index.hpp"
#include "velqa-app/learn/learn_mode.hpp"
#include "velqa-app/study/opening.hpp"
#include "velqa-app/study/review_workspace.hpp"
#include "velqa-base/free_memory.hpp"
#include "velqa-base/json.hpp"
#include "velqa-base/text.hpp"
#include "velqa-core/fen.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-engine/client.hpp"
#include "velqa-record/record.hpp"
#include "velqa-scene/frame.hpp"
#include "velqa-ui/frame_present.hpp"
#include "velqa-ui/frame_timing_log.hpp"
#include "velqa-ui/layout_rules.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/theme_textures.hpp"
#include "velqa-shell-desktop/hosts/board_arrows.hpp"
#include "velqa-shell-desktop/learn/lesson_window_player.hpp"
#include "velqa-shell-desktop/library/library_host.hpp"
#include "velqa-shell-desktop/library/shelf_board.hpp"
#include "velqa-shell-desktop/platform/board_pointer.hpp"
#include "velqa-shell-desktop/startup/capture_steps.hpp"
#include "velqa-shell-desktop/platform/event_loop.hpp"
#include "velqa-shell-desktop/hosts/home_view.hpp"
#include "velqa-shell-desktop/platform/opened_files.hpp"
#include "velqa-shell-desktop/play/pending_moves.hpp"
#include "velqa-shell-desktop/record/record_wiring.hpp"
#include "velqa-shell-desktop/lesson/lesson_host.hpp"
#include "velqa-shell-desktop/lesson/lesson_player_facts.hpp"
#include "velqa-shell-desktop/study/review_card.hpp"
#include "velqa-shell-desktop/study/review_forward.hpp"
#include "velqa-shell-desktop/startup/session_file.hpp"
#include "velqa-shell-desktop/startup/startup.hpp"
#include "velqa-shell-desktop/study/study_wiring.hpp"
#include "velqa-shell-desktop/study/review_host.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-shell-desktop/library/library_preview.hpp"
#include "velqa-shell-desktop/platform/window.hpp"
#include "velqa-shell-desktop/hosts/shell_ops.hpp"
#include "velqa-shell-desktop/platform/window_rules.hpp"
#include "velqa-shell-desktop/platform/window_shot.hpp"
#include "velqa-tsb/book.hpp"
#include "velqa-world/piece_scene.hpp"
#include "velqa-world/setup_board.hpp"
#include "velqa-world/world_commands.hpp"
#include "velqa-world/world_update.hpp"

namespace velqa::shell {
namespace {

using namespace std::chrono;

constexpr std::string_view kScreenNames[] = {"Menu", "Setup", "Play", "Appearance", "Settings", "Help", "Learn"};

// How long a screen that keeps moving is taken to be settling before its memory is given back.
constexpr auto kMemoryRestWait = std::chrono::seconds(1);

void give_back_memory_at_rest(const App& app, WindowState& w, Instant now) {
    const std::pair<std::uint8_t, bool> rest{std::uint8_t(w.home.screen),
                                             app.engine && app.engine->pending_kind != engine::PENDING_NONE};
    if (!w.memory_rest_seen || w.memory_rest_seen->first != rest) w.memory_rest_seen.emplace(rest, now);
    if (w.memory_rest == rest) return;
    if (w.continuous_redraw && now - w.memory_rest_seen->second < kMemoryRestWait) return;
    w.memory_rest = rest;
    base::give_back_free_memory();
}


std::string_view frame_screen_name(screens::Screen s) { return kScreenNames[std::min<std::size_t>(std::size_t(s), 6)]; }

engine::EnginePosition engine_position(const world::BoardWorld& world) {
    engine::EnginePosition p;
    p.pieces = world.pieces;
    p.side_to_move = world.side_to_move;
    p.history.root_fen = world.start_fen.empty() ? core::write_fen(core::initial_position_pieces(), core::Side::Red)
                                                 : world.start_fen;
    p.history.moves = world.moves_played;
    p.engine_to_move = engine_to_move(world);
    return p;
}

// What the engine is told every frame: the clock of the side to move, the search limits and
// the thread count (sent only when it changed).
void step_engine_settings(App& app, const WindowState& w) {
    if (!app.engine) return;
    engine::EngineClient& e = *app.engine;
    const record::Session& s = app.game.session;
    if (s.settings.clock_minutes > 0) {
        const std::size_t side = app.world.side_to_move == core::Side::Red ? 0 : 1;
        const double left_ms = (double(s.settings.clock_minutes) * 60.0 - s.clock_spent_s[side]) * 1000.0;
        e.clock_ms = std::uint64_t(std::max(left_ms, 0.0));
    } else {
        e.clock_ms.reset();
    }
    const record::SessionSettings& st = app.settings;
    e.search_settings = engine::CustomSearch{
        std::min<std::uint16_t>(st.search_hash_mb, 1024), std::min<std::uint16_t>(st.search_time_s, 3600),
        std::min<std::uint8_t>(st.search_threads, 64), std::min<std::uint8_t>(st.search_depth, 127), st.search_custom};
    if (w.ui_shell) engine::engine_set_threads(e, start_thread_count(st, w.ui_shell->system));
}

// The engine's reply to its move request.
void step_engine_reply(App& app, WindowState& w) {
    // A card's try is being scored: that answer is the card's.
    if (!app.engine || review_card_awaits_engine(*app.engine)) return;
    const engine::EnginePosition pos = engine_position(app.world);
    if (auto mv = engine::engine_handle_reply(*app.engine, pos, app.log_lines)) {
        const std::string uci = core::format_move_uci(app.world.pieces, *mv);
        world::board_world_apply(app.world, world::WorldCommand::move(*mv));
        w.engine_requested = false;
        app::learn_mode_note_engine_move(app.learn_tracker, app.game.session, uci);
    }
}

// The opening book as learning mode asks it: each candidate with whether the book selects it.
app::LearnBookSource learn_book_source(const App& app) {
    return [&app](std::string_view fen) -> std::optional<std::vector<std::pair<std::string, bool>>> {
        std::vector<const tsb::BookHandle*> books;
        for (const auto& b : app.library.private_books) books.push_back(b.get());
        auto moves = tsb::book_lookup_moves(books, fen);
        if (!moves) return std::nullopt;
        std::vector<std::pair<std::string, bool>> out;
        for (const tsb::PrivateBookMove& m : *moves) out.emplace_back(m.uci, m.flags != 0);
        return out;
    };
}

// On the engine's turn of the own game a book move, when the opening store has one, is played
// instead of a search. While a new game's pieces drop the board takes no move: the book waits
// for them to land, and so does the engine's request, or the book would lose its turn.
void step_book_move(App& app, WindowState& w) {
    if (!app.engine || app.engine->busy || !normal_play(app) || review_card_holds_machine(app)) return;
    const world::BoardWorld& world = app.world;
    if (world.paused || !engine_to_move(world) || world.motion || world.new_game_drop ||
        world.result != world::BoardResult::Ongoing)
        return;
    const std::string fen = core::write_fen(world.pieces, world.side_to_move);
    const bool learning = app.game.session.settings.learning_mode;
    const auto book = app::choose_book_move(app.opening_store, fen, app.engine->level, learning, w.book_random);
    std::string uci;
    std::uint8_t code = app::kPickerBook;
    std::optional<std::string> tree;
    if (book) {
        uci = book->uci;
        code = book->origin == app::BookMoveOrigin::FromOpeningTrees    ? app::kPickerTree
               : book->origin == app::BookMoveOrigin::FromLibraryGames ? app::kPickerLibraryGame
                                                                       : app::kPickerBook;
        tree = app::selected_battle_tree_title(app.opening_store);
    } else if (!learning) {
        return;
    } else if (auto source = app::learning_source_move(app.learn, app.game.session.record, app.game.session.current,
                                                       learn_book_source(app))) {
        // Nothing prepared for play: learning mode's own sources, the learner's trees and the book.
        uci = std::move(source->move);
        code = source->label == app::kTreeSourceLabel ? app::kPickerTree : app::kPickerBook;
    } else {
        return;
    }
    auto mv = core::parse_uci_move(world.pieces, world.side_to_move, uci);
    if (!mv) return;
    world::board_world_apply(app.world, world::WorldCommand::move(*mv));
    // Every machine move is noted with its source: the current line's counts are the trainer's.
    app::learn_mode_note_move(app.learn_tracker, app.game.session, uci, code);
    if (!learning) return;
    // Learning mode says on its panel where the machine's move came from.
    const std::size_t ply = record::node_path_uci_moves(app.game.session.record, app.game.session.current).size() + 1;
    app.learn_machine_line = App::MachineLine{ply, code, std::move(tree)};
}

// Learning mode: the tracker follows the game, the learning context is rebuilt when the
// game's node moves, the index takes one step while the board is at rest, and the panel of
// the position is taken for this frame.
void step_learning(App& app) {
    const record::Session& s = app.game.session;
    // The machine's moves along the current line, by source, in every game: the trainer's counts.
    app::learn_mode_track_node(app.learn_tracker, s);
    const app::LearnModeTracker& t = app.learn_tracker;
    app.opening_store.battle_move_counts = {t.tree_moves, t.book_moves, t.engine_moves};
    if (!s.settings.learning_mode) {
        app.learn_panel.reset();
        return;
    }
    const app::LearnLibraries libraries = app::learn_libraries(app.library);
    if (app.learn_seen_node != s.current) {
        app.learn_seen_node = s.current;
        app::reload_learn_context(app.learn, app.opening_store.catalog.trees, libraries);
    }
    const std::size_t line = record::node_path_uci_moves(s.record, s.current).size();
    if (app.learn_machine_line && app.learn_machine_line->ply <= line) {
        const App::MachineLine& m = *app.learn_machine_line;
        app::learn_mode_machine_move_text(app.learn, m.ply, m.picker_code,
                                          m.tree ? std::optional<std::string_view>(*m.tree) : std::nullopt);
        app.learn_machine_line.reset();
    } else if (app.learn_machine_line && line + 1 < app.learn_machine_line->ply) {
        app.learn_machine_line.reset();  // taken back before it landed
    }
    if (!app.world.motion && !app.learn.index_finished)
        if (auto message = app::update_learn_index(app.learn, libraries)) app.notice = std::move(*message);
    const app::LearnPanel* panel = app::learn_mode_position_info(app.learn, s);
    app.learn_panel = panel ? std::optional(*panel) : std::nullopt;
}

// A request when it is the engine's turn and nothing is asked yet.
void step_engine_request(App& app, WindowState& w) {
    if (!app.engine || app.world.motion || app.world.new_game_drop) return;
    if (opening_tree_mode(app) || (app.record_wiring && app.record_wiring->view.state)) return;
    if (review_card_holds_machine(app)) return;
    engine::EngineClient& client = *app.engine;
    const engine::EnginePosition pos = engine_position(app.world);
    if (pos.engine_to_move && !app.world.paused && !client.busy && client.pending_kind == engine::PENDING_NONE) {
        engine::engine_request_ai_move(client, pos, false);
        w.engine_requested = true;
    }
}

// A move played where the record already goes on (after a take-back) starts a line of its own;
// the game as played is the main line, the line left behind stays as a variation.
void lead_with_current(record::Session& session, const record::NodeId& parent) {
    record::RecordNode* node = record::find_node_by_id_mut(session.record.root, parent);
    if (!node) return;
    auto& kids = node->children;
    const auto it = std::find_if(kids.begin(), kids.end(),
                                 [&](const record::RecordNode& c) { return c.id == session.current; });
    if (it != kids.end() && it != kids.begin()) std::rotate(kids.begin(), it, it + 1);
}

// New plies of the world go into the game record with their Vietnamese text; a board lent to
// another screen records nothing.
void record_new_moves(App& app, WindowState& w, const std::vector<core::Piece>& before, core::Side mover) {
    if (!normal_play(app)) {
        w.recorded_plies = app.world.moves_played.size();
        return;
    }
    bool recorded = false;
    while (w.recorded_plies < app.world.moves_played.size()) {
        const std::string& uci = app.world.moves_played[w.recorded_plies++];
        std::optional<std::string> text;
        if (auto mv = core::parse_uci_move(before, mover, uci)) text = core::format_move_vietnamese(before, *mv);
        const record::NodeId parent = app.game.session.current;
        if (auto played = record::session_play_move(app.game.session, uci, text); !played)
            app.notice = "Không ghi được nước đi: " + played.error();
        else
            lead_with_current(app.game.session, parent);
        recorded = true;
    }
    if (recorded) {
        if (auto saved = save_game_session(app.game.session, app.game.save, 0, app.data_dir, *app.writer); !saved)
            app.notice = "Không lưu được ván: " + saved.error();
    }
}

// The flag of the side to move falls once its real time is spent: the game is lost on time.
void step_clock(App& app, WindowState& w, Instant now) {
    settle_game_clock(app, now);
    record::Session& s = app.game.session;
    if (!w.clock_mark) return;
    const std::size_t side = app.world.side_to_move == core::Side::Red ? 0 : 1;
    if (s.clock_spent_s[side] >= double(s.settings.clock_minutes) * 60.0) {
        w.clock_mark.reset();
        s.timeout_red = side == 0;
        // The record holds the winner from now on, whichever save writes it.
        s.record.meta.result = side == 0 ? record::GameResult::Black : record::GameResult::Red;
        world::set_result(app.world, side == 0 ? world::BoardResult::BlackWins : world::BoardResult::RedWins);
        if (app.engine) engine::engine_cancel_pending(*app.engine);
        // The lost game stays paused until a new one, and is written at once.
        app.world.paused = true;
        s.paused = true;
        if (auto saved = save_game_session(s, app.game.save, 0, app.data_dir, *app.writer); !saved)
            app.notice = "Không lưu được ván: " + saved.error();
    }
}

screens::HomeView home_view(const App& app, const WindowState& w) {
    // The hint's stage decides how much of the hinted move learning mode tells.
    screens::HomeView v = build_home_view(app, w.ui_shell ? w.ui_shell->hint_stage : 0);
    v.toast = toast_of(w.notice_shown);
    if (!w.surface->scene_surface.scene) v.scene_failure_detail = w.surface->scene_surface.last_scene_error;
    v.notice = quality_notice(w.governor.levels);
    return v;
}

struct CaptureStep {
    std::optional<std::string> shot;  // the PNG to write with this frame
};

CaptureStep capture_before_render(App& app, WindowState& w) {
    CaptureStep step;
    if (!app.capture.capture_dir || w.capture_index >= app.capture.capture_screens.size()) return step;
    const ScreenRoute& route = app.capture.capture_screens[w.capture_index];
    const std::uint32_t c = ++w.capture_frame;
    const auto* named = std::get_if<NamedRoute>(&route);
    const std::string_view name = named ? std::string_view(named->name) : std::string_view();
    if (c == 1) w.capture_requested = false;
    CaptureFrameFacts facts;
    facts.review_pending = step_review_capture(app);
    facts.lesson_requested = w.capture_requested;
    // A lesson entry is done once the lesson shows (back: once it has been left).
    const bool lesson_shown = app.lesson.board && app.lesson.lesson_active;
    facts.lesson_ready = name == "lesson-back" ? w.capture_requested && !lesson_shown
                                               : lesson_shown && (name != "lesson-seek" || w.capture_requested);
    switch (capture_act(name, c, facts)) {
        case CaptureAct::Navigate:
            if (!named) {
                capture_navigate(app, screens::UiAction::plain(screens::UiKind::GoHome));
                show_screen_now(w.home, screens::Screen(std::uint8_t(std::get<Screen>(route))));
                w.home.instant_switch = false;
            } else if (c == 1 || is_lesson_capture(name)) {
                capture_named_step(app, name);
            }
            break;
        case CaptureAct::Shoot: {
            if (app.capture.perf_frames != 0 || w.capture_done) break;
            const std::string stem = capture_file_label(app.capture.capture_screens, w.capture_index);
            step.shot = (*app.capture.capture_dir / (stem + ".png")).string();
            w.capture_done = true;
            if (name.starts_with("lesson")) {
                const std::string node = app.lesson.board && app.lesson.board->view.node_id
                                             ? *app.lesson.board->view.node_id
                                             : std::string("None");
                std::printf("[capture] %s · lesson_view=%s embedded=%s node=%s rect=None\n", stem.c_str(),
                            lesson_shown ? "true" : "false", app.lesson.embedded_player_open ? "true" : "false",
                            node.c_str());
                std::fflush(stdout);
                shoot_system_window(app.window, *app.capture.capture_dir / (stem + "-window.png"));
            }
            break;
        }
        case CaptureAct::Wait: break;
    }
    return step;
}

void capture_after_render(App& app, WindowState& w, bool rendered) {
    if (!app.capture.capture_dir || !rendered) return;
    const auto& routes = app.capture.capture_screens;
    if (w.capture_index >= routes.size()) return;
    const std::uint32_t n = app.capture.perf_frames;
    const ui::RenderSurface& rs = *w.surface;
    if (n > 0 && w.capture_frame >= 91) {
        w.sum_frames += 1;
        w.sum_cpu += rs.cpu_encode_ms;
        w.sum_wait += rs.acquire_ms + rs.present_ms;
        if (rs.gpu_samples > 0) {
            w.sum_gpu += rs.gpu_ms;
            w.sum_gpu_frames += 1;
        }
        if (w.sum_frames >= n) {
            const std::string gpu = w.sum_gpu_frames ? fmt::format("{:.3f}", w.sum_gpu / w.sum_gpu_frames) : "n/a";
            std::printf(
                "%s\n",
                fmt::format("[perf] {} theme={} frames={} cpu_render_ms={:.3f} gpu_ms={} (mẫu GPU {}/{}) "
                            "wait_ms={:.3f}",
                            capture_file_label(routes, w.capture_index),
                            ui::ui_theme() == std::uint8_t(ui::ThemeKind::LiquidLight) ? "light" : "dark", w.sum_frames,
                            w.sum_cpu / w.sum_frames, gpu, w.sum_gpu_frames, w.sum_frames, w.sum_wait / w.sum_frames)
                    .c_str());
            std::fflush(stdout);
            w.sum_cpu = w.sum_gpu = w.sum_wait = 0;
            w.sum_frames = w.sum_gpu_frames = 0;
            w.capture_done = true;
        }
    }
    if (!w.capture_done) return;
    w.capture_index += 1;
    w.capture_frame = 0;
    w.capture_done = false;
    if (w.capture_index == routes.size()) {
        std::printf("[capture] xong %zu màn\n", routes.size());
        std::fflush(stdout);
        if (w.exit_process)
            w.exit_process(0);
        else
            std::exit(0);
    }
}

std::string governor_source(const ui::RenderSurface& rs, bool measured) {
    if (measured) return "gpu_timestamp_and_cpu_encode";
    if (rs.timestamps_available) return "gpu_timestamp_pending";
    return "cpu_encode_and_excess_present_wait_estimate";
}

base::Json number_or_null(double v) { return std::isfinite(v) ? base::Json(v) : base::Json(nullptr); }

double ms_between(Instant from, Instant to) { return duration<double, std::milli>(to - from).count(); }

}  // namespace

bool game_clock_runs(const App& app) {
    if (!app.win) return false;
    const record::Session& s = app.game.session;
    return s.settings.clock_minutes > 0 && app.win->home.screen == screens::Screen::Play && !app.world.paused &&
           app.world.result == world::BoardResult::Ongoing && !app.library_screen_open;
}

void settle_game_clock(App& app, Instant now) {
    if (!app.win) return;
    WindowState& w = *app.win;
    if (!game_clock_runs(app)) {
        w.clock_mark.reset();
        return;
    }
    if (w.clock_mark && now > *w.clock_mark) {
        const std::size_t side = app.world.side_to_move == core::Side::Red ? 0 : 1;
        app.game.session.clock_spent_s[side] += duration<double>(now - *w.clock_mark).count();
    }
    if (!w.clock_mark || now > *w.clock_mark) w.clock_mark = now;
}

void carry_out_ui_actions(App& app, const std::vector<screens::UiAction>& actions) {
    if (!app.win) return;
    WindowState& w = *app.win;
    for (const screens::UiAction& a : actions) {
        if (w.ui_actions) {
            w.ui_actions(app, a);
            continue;
        }
        using screens::UiKind;
        switch (a.kind) {
            case UiKind::NewGame:
            case UiKind::RestartGame: {
                if (const auto* s = std::get_if<record::SessionSettings>(&a.payload)) app.settings = *s;
                const bool vs = app.settings.vs_ai;
                world::BoardWorld next = world::board_world_new(core::initial_position_pieces(), core::Side::Red, vs);
                next.human_side = app.settings.human_red || !vs ? core::Side::Red : core::Side::Black;
                (void)swap_world(app, std::move(next));
                app.game.session = record::new_session(app.settings);
                if (app.engine) {
                    engine::engine_cancel_pending(*app.engine);
                    engine::engine_set_level(*app.engine, app.settings.level);
                    if (vs) engine::engine_prepare(*app.engine);
                }
                w.recorded_plies = 0;
                w.finished_saved = false;
                screens::switch_screen(w.home, screens::Screen::Play);
                break;
            }
            case UiKind::ResumeGame: screens::switch_screen(w.home, screens::Screen::Play); break;
            case UiKind::Pause: world::board_world_apply(app.world, world::WorldCommand::pause()); break;
            case UiKind::Resume: world::board_world_apply(app.world, world::WorldCommand::resume()); break;
            case UiKind::GoHome:
                if (app.engine) {
                    engine::engine_cancel_pending(*app.engine);
                    engine::engine_release(*app.engine);
                }
                screens::switch_screen(w.home, screens::Screen::Menu);
                break;
            case UiKind::ShowScreen:
                if (const auto* s = std::get_if<screens::Screen>(&a.payload)) screens::switch_screen(w.home, *s);
                break;
            default: break;
        }
    }
}

bool frame_jobs_running(App& app) {
    const RootState& root = root_of(app);
    return app.import_job.has_value() || root.import_run.has_value() || root.library.jobs.receiver.has_value() ||
           (app.game.session.settings.learning_mode && !app.learn.index_finished);
}

void advance_without_frames(App& app) {
    if (auto opened = take_opened_files(); !opened.empty()) start_or_queue_import(app, std::move(opened));
    poll_import(app);
    poll_library_jobs(app);
    // Nothing is drawn, so the index does not wait for the board to come to rest.
    if (app.game.session.settings.learning_mode && !app.learn.index_finished)
        if (auto message = app::update_learn_index(app.learn, app::learn_libraries(app.library)))
            app.notice = std::move(*message);
    if (app.win && app.win->outside_network && app.win->outside_network->pending) {
        engine::poll_nnue_selftest(*app.win->outside_network);
        take_outside_network_news(app);
    }
}

std::function<void(const std::string&)> render_error_sink(std::shared_ptr<RenderErrors> errors) {
    return [errors = std::move(errors)](const std::string& message) {
        std::lock_guard lock(errors->mutex);
        errors->pending.push_back(message);
    };
}

void take_render_errors(App& app, RenderErrors& errors) {
    std::vector<std::string> taken;
    {
        std::lock_guard lock(errors.mutex);
        taken.swap(errors.pending);
    }
    for (const std::string& message : taken) {
        app.log_lines.push_back(fmt::format("Lỗi khung hình: {}", message));
        app.notice = app.log_lines.back();
    }
}

void print_new_log_lines(App& app) {
    // A long run keeps the last lines only.
    constexpr std::size_t kKeptLines = 500;
    for (; app.log_lines_printed < app.log_lines.size(); ++app.log_lines_printed) {
        const std::string& line = app.log_lines[app.log_lines_printed];
        std::printf("[shell] %s\n", line.c_str());
        const std::string lower = base::lower_case(line);
        if (lower.find("lỗi") != std::string::npos || lower.find("error") != std::string::npos) app.notice = line;
    }
    std::fflush(stdout);
    if (app.log_lines.size() > kKeptLines) {
        const std::size_t drop = app.log_lines.size() - kKeptLines;
        app.log_lines.erase(app.log_lines.begin(), app.log_lines.begin() + std::ptrdiff_t(drop));
        app.log_lines_printed -= drop;
    }
}

void run_frame(App& app, EventLoop&) {
    if (!app.win || !app.win->surface) return;
    WindowState& w = *app.win;
    if (!w.ui.fonts_ready()) {
        draw_loading_frame(w, app.world);
        app.repaint_time = Clock::now() + std::chrono::milliseconds(50);
        return;
    }
    ui::RenderSurface& rs = *w.surface;
    const Instant start = Clock::now();
    app.perf_log.model_ms = 0;
    // The intro began while loading ended: the time the card stood is its opening's, whose cues
    // are not sounded late.
    if (w.loading_since) {
        if (app.world.launch_cine)
            app.world.launch_cine->clock = std::max(
                app.world.launch_cine->clock, intro_clock_after_loading(duration<double>(start - *w.loading_since).count()));
        w.loading_since.reset();
    }
    // After an idle pause the world moves one frame, not the whole pause. While frames run the
    // world follows real time, so a slow renderer drops frames of the intro, the cinematics and
    // the flashes instead of running them slow; a stall longer than kLongestFrameStep (a frame
    // held up elsewhere) moves the world that much only.
    double dt = 1.0 / 60.0;
    if (w.continuous_redraw && w.previous_frame)
        dt = std::clamp(duration<double>(start - *w.previous_frame).count(), 0.0, kLongestFrameStep);
    const double interval_ms = w.previous_frame ? duration<double, std::milli>(start - *w.previous_frame).count() : 0.0;
    w.previous_frame = start;
    app.last_frame = start;

    // The clock counts the real time up to now for the side that was to move, before the
    // engine's reply can hand the move over.
    step_clock(app, w, start);

    // What the account's background work produced, before anything reads the host.
    run_host_pass(app);
    if (w.ui_shell && w.ui_shell->leave_practice_board)
        on_window_pages(app, [&] { leave_practice_board_when_asked(app, *w.ui_shell); });
    const bool lecture_moves = w.lecture_moves;
    // Results of the engine and of a library import, then the game's progress.
    // Files the desktop asked us to open go the way of dropped files.
    if (auto opened = take_opened_files(); !opened.empty()) start_or_queue_import(app, std::move(opened));
    poll_import(app);
    {
        const ModelTimer model(app.perf_log.model_ms);
        poll_library_jobs(app);
    }
    step_engine_settings(app, w);
    step_engine_reply(app, w);
    print_new_log_lines(app);
    step_book_move(app, w);
    step_engine_request(app, w);
    const std::vector<core::Piece> before = app.world.pieces;
    const core::Side mover = app.world.side_to_move;
    const float world_dt = float(app.world.result_cine ? dt : dt * app.world.time_scale);
    const bool dropping = app.world.new_game_drop.has_value();
    world::board_world_update(app.world, world_dt);
    // The new game's pieces landed in this frame: the machine's first move comes in the next.
    const bool landed = dropping && !app.world.new_game_drop;
    // The board's queued steps: the record screen's while it is open, else the tree screen's.
    world::BoardStepQueue* steps = nullptr;
    if (app.record_wiring && app.record_wiring->view.state)
        steps = &app.record_wiring->view.steps;
    else if (shelf_collection_shown(app) && app.root->library.shelf_host.board.lent)
        steps = &app.root->library.shelf_host.board.steps;
    else if (app.study_wiring)
        steps = &app.study_wiring->screen.steps;
    if (steps) {
        (void)step_pending_moves(*steps, app.world);
        (void)step_pending_world(*steps, w.pending_world_since, app.world, start);
    }
    if (world::SetupBoard* board = open_setup_board(app)) {
        world::setup_sweep_board(*board, float(dt * app.world.time_scale));
        for (auto& cue : board->sound_queue) app.world.sound_cues.push_back(std::move(cue));
        board->sound_queue.clear();
    }
    update_audio_switches(app);
    if (!app.world.sound_cues.empty()) {
        const bool wood = wooden_piece_set(app.settings);
        for (auto& cue : app.world.sound_cues) {
            if (!app.settings.sound) break;
            if (wood) soften_for_wood(cue);
            app.audio->play(cue);
        }
        app.world.sound_cues.clear();
    }
    // The world's effects are taken like its cues (nothing here draws from them); left
    // queued they would keep the window drawing a still board.
    app.world.events.clear();
    record_new_moves(app, w, before, mover);
    step_learning(app);
    if (!app.settings.animations) app.world.result_cine.reset();
    // A board that follows a lesson shows the lecture's line, no game of the learner's: a
    // finished position there (a repetition in the lecture, its mate) is not saved, and its
    // notice would hide and pause the video.
    if (app.world.result != world::BoardResult::Ongoing && !w.finished_saved) {
        w.finished_saved = true;
        if (app.settings.auto_save_finished && w.save_finished && !app.lesson.board)
            w.save_finished(app.game.session);
    }
    forward_review_to_engine(app);
    step_review_card(app);
    if (w.ui_shell && expire_catalog_wait(w.ui_shell->store_requests, app.host.store_view, start))
        ++app.host.store_view_generation;
    if (w.outside_network && w.outside_network->pending) {
        engine::poll_nnue_selftest(*w.outside_network);
        take_outside_network_news(app);
    }

    // The notice: shown for five seconds from its first frame in sight (the launch intro
    // covers it: an import of files named on the command line ends under it; the review offer
    // holds it back).
    const bool notice_covered = app.world.launch_cine || (app.root && app.root->review_offer);
    // The first frame in sight counts from its own start, not from the last covered one's
    // (seconds before on a slow renderer).
    if (w.notice_since && (notice_covered || w.notice_was_covered)) w.notice_since = start;
    w.notice_was_covered = notice_covered;
    if (app.held_notice && app.notice != app.held_notice) app.held_notice.reset();
    const auto life = notice_life(app.held_notice.has_value(), notice_in_dialog(app));
    if (app.notice != w.notice_shown) {
        w.notice_shown = app.notice;
        w.notice_since = app.notice ? std::optional(start) : std::nullopt;
    } else if (w.notice_since && life && notice_expired(*w.notice_since, start, *life)) {
        app.notice.reset();
        w.notice_shown.reset();
        w.notice_since.reset();
    }

    const CaptureStep capture = capture_before_render(app, w);
    if (w.frame_counter == 0 && env_bytes("VELQA_TEST") == std::optional<std::string>("kifu"))
        start_kifu_self_test(app);
    step_kifu_self_test(app, w.frame_counter + 1);

    // The interface pass.
    const auto px = std::array<float, 2>{float(rs.config.width), float(rs.config.height)};
    ui::RawInput in;
    in.screen_size = {px[0] / w.pixels_per_point, px[1] / w.pixels_per_point};
    in.pixels_per_point = w.pixels_per_point;
    in.time = duration<double>(start.time_since_epoch()).count();
    in.focused = w.window_focused;
    in.events = std::move(w.ui_input);
    w.ui_input.clear();
    // What a press, a key or typed text changes inside the pass (a tab, a dialog closed, a file
    // dialog run from a button) shows only in the frame after: one more comes.
    const bool took_input = std::any_of(in.events.begin(), in.events.end(), [](const ui::InputEvent& e) {
        using K = ui::InputEvent::Kind;
        return e.kind == K::PointerButton || e.kind == K::Key || e.kind == K::Text || e.kind == K::Activate;
    });
    // The carousel turns only while the menu itself is in front.
    const bool workspace = app.library_screen_open || (app.record_wiring && app.record_wiring->view.state) ||
                           opening_tree_mode(app);
    if (w.home.screen != screens::Screen::Menu || workspace || intro_skippable(app.world)) reset_carousel(w.home);
    const Instant ui_start = Clock::now();
    const double model_before_ui = app.perf_log.model_ms;
    const double update_ms = std::max(ms_between(start, ui_start) - model_before_ui, 0.0);
    refresh_lesson_workspace(app);
    if (w.ui_shell) send_lesson_player_view(app, *w.ui_shell);
    const screens::HomeView view = home_view(app, w);
    const RootInputs root_in = root_inputs(app, view, dt * 1000.0, in.screen_size.x);
    RootOutputs root_out;
    lesson_player_render_embedded(app);
    ui::FullOutput out = w.ui.run(std::move(in), [&](ui::Context& c) {
        ui::load_theme_atlases(w.home.textures, c);
        c.central_panel([&](ui::Ui& ui) { ui_root(ui, app, w.home, root_in, root_out); });
        lesson_player_paint_embedded(app, c);
    });
    scale_draw_opacity(out, root_out.root_opacity);
    const double ui_model_ms = app.perf_log.model_ms - model_before_ui;  // view builds inside the pass
    const double ui_build_ms = std::max(ms_between(ui_start, Clock::now()) - ui_model_ms, 0.0);
    // What the interface asked for changes the screen only after this frame was drawn.
    const bool acted = has_requests(root_out);
    {
        const ModelTimer model(app.perf_log.model_ms);
        carry_out_root_outputs(app, root_out, carry_out_ui_actions);
        if (w.ui_shell) {
            sync_lesson_player(app, *w.ui_shell);
            open_shelf_review(app, *w.ui_shell);
            sync_library_boards(app, *w.ui_shell);
        }
    }
    const Instant scene_start = Clock::now();

    // The scene: the screen's board rectangle, else the whole window with the camera
    // shifted away from the side panel (eased in at the end of the intro).
    {
        const float scale = std::max(w.pixels_per_point, 0.1f);
        const float lw = px[0] / scale, lh = px[1] / scale;
        const auto screen = std::uint8_t(w.home.screen);
        std::optional<scene::BoardViewport> vp;
        if (!app.library_screen_open && !app.world.result_cine) vp = ui::play_board_viewport(screen, lw, lh);
        if (auto record = record_board_viewport(app)) vp = record;
        if (auto opening = opening_board_viewport(app)) vp = opening;
        if (auto shelf = shelf_board_viewport(app, lw, lh)) vp = shelf;
        if (auto review = review_board_viewport(app)) vp = review;
        // The manager page's board shows through the hole it left: the previewed game.
        const bool through_hole = !vp && library_preview_only_in_viewport(app, lw);
        if (!vp) vp = library_preview_viewport(app, lw);
        if (rs.scene_surface.scene) {
            ui::set_board_viewport(rs, vp ? vp : std::optional(scene::BoardViewport{0, 0, 1, 1}));
            rs.scene_surface.scene->seen_only_in_viewport = through_hole;
            scene::CameraState& cam = rs.scene_surface.scene->camera;
            cam.logical_width = lw;
            // The trays beside the board hold the pieces still to be placed: all must be in view.
            cam.fit_setup_trays = open_setup_board(app) != nullptr;
            cam.left_inset.reset();
            if (!vp && !app.library_screen_open) {
                if (auto f = ui::side_panel_width_fraction(screen, lw)) {
                    const double b = app.world.launch_cine ? intro_offset_blend(app.world.launch_cine->clock) : 1.0;
                    cam.left_inset = std::clamp(float(*f * b), -0.9f, 0.9f);
                }
            }
        } else {
            ui::set_board_viewport(rs, std::nullopt);
        }
    }
    const world::SetupBoard* setup = open_setup_board(app);
    world::PieceScene pieces = setup                     ? world::build_setup_piece_scene(*setup)
                               : app.settings.animations ? world::build_piece_scene(app.world)
                                                         : world::build_piece_scene_at_rest(app.world);
    // Without animations the board still rests, but is seen from the user's side.
    if (!setup && !app.settings.animations) pieces.view_side = std::uint8_t(app.world.human_side);
    // The review screen shows the review's own board.
    if (auto review = review_scene(app)) pieces = std::move(*review);
    scene::SceneFrameInput scene_in = scene::borrow_scene_frame_input(pieces);
    const std::vector<scene::SceneArrow> arrows = frame_board_arrows(app);
    scene_in.arrows = arrows;
    // A forced tier holds every frame, whatever moved it since.
    w.forced_tier = perf_level_tier(env_bytes("TARSU_PERF_LEVEL"));
    if (w.forced_tier) ui::set_quality_tier(rs, *w.forced_tier);
    if (capture.shot) rs.capture_path = *capture.shot;
    const double scene_input_ms = ms_between(scene_start, Clock::now());
    // Nothing the window draws samples the blurred backdrop (the glass panels read the
    // published one, which the shell does not publish), so the blur chain would be drawn for
    // nobody every frame.
    rs.glass_chain = false;
    // Behind the manager page and the shelf the board mostly rests while the interface moves.
    rs.keep_still_scene = true;
    // And so do the backdrop and panels a page paints under everything (Background layers).
    rs.keep_still_background = true;
    // A frame that would paint what the window shows (a wait for input, a pointer over
    // nothing that answers) is not painted again.
    rs.repeat_unchanged = true;
    rs.finish_stages = app.perf_log.file != nullptr;
    const ui::FrameStatus status = ui::render_surface_frame(rs, out, scene_in, w.pixels_per_point);
    const bool rendered = status == ui::FrameStatus::Presented;
    ui::collect_gpu_timings(rs);
    const bool measured = rs.gpu_samples > 0;

    take_render_errors(app, *w.render_errors);
    capture_after_render(app, w, rendered);

    // Pacing.
    w.continuous_redraw = !rendered || lecture_moves || app.capture.capture_dir.has_value() || world_is_animating(app.world) ||
                          w.home.switching() || acted || took_input || landed || (out.repaint_after && *out.repaint_after <= 0.0) ||
                          (rs.scene_surface.scene && scene::camera_effects_running(rs.scene_surface.scene->camera)) ||
                          (steps && (!steps->pending_steps.empty() || steps->pending_world)) ||
                          (setup && (world::setup_dragging(*setup) || !setup->animations.empty() ||
                                     (setup->tray_physics && !setup->tray_physics->finished))) ||
                          (app.root && app.root->kifu_test);  // the self-test counts frames
    std::optional<nanoseconds> requested;
    if (out.repaint_after) requested = duration_cast<nanoseconds>(duration<double>(std::max(*out.repaint_after, 0.0)));
    const bool clock_running = game_clock_runs(app);
    // 30 frames a second only while the board is the home pages' backdrop, after the intro.
    const auto home_page = [](std::uint8_t s) {
        return s == std::uint8_t(screens::Screen::Menu) || s == std::uint8_t(screens::Screen::Setup);
    };
    const bool board_in_view = !workspace && !(w.ui_shell && w.ui_shell->review_view_open) && !w.home.instant_switch &&
                               (home_page(std::uint8_t(w.home.screen)) || home_page(w.home.pending_screen));
    const bool slow = board_in_view && !intro_skippable(app.world);
    std::optional<nanoseconds> wait = redraw_wait(w.continuous_redraw, slow, requested, clock_running,
                                                  frame_jobs_running(app));
    // A running clock redraws as its shown second changes, and when its flag falls.
    if (clock_running) {
        const record::Session& s = app.game.session;
        const std::size_t side = app.world.side_to_move == core::Side::Red ? 0 : 1;
        const auto tick = clock_tick_wait(double(s.settings.clock_minutes) * 60.0 - s.clock_spent_s[side]);
        wait = wait ? std::min(*wait, tick) : tick;
    }
    if (const auto life = notice_life(app.held_notice.has_value(), notice_in_dialog(app)); w.notice_since && life) {
        const auto left = std::max(nanoseconds(0), duration_cast<nanoseconds>(*w.notice_since + *life - start));
        wait = wait ? std::min(*wait, left) : left;
    }
    const bool drawing = w.window_focused || draws_without_focus(app);
    app.repaint_time = drawing && wait ? std::optional(start + *wait) : std::nullopt;
    give_back_memory_at_rest(app, w, start);

    // The frame-timing log.
    if (app.perf_log.file) {
        ui::FrameTimingLog log;
        log.writer.reset(app.perf_log.file.release());
        log.frame = app.perf_log.frames;
        log.start = app.perf_log.started;
        base::JsonObject o;
        o.emplace("screen",
                  base::Json(app.library_screen_open ? "library" : std::string(frame_screen_name(w.home.screen))));
        o.emplace("backend", base::Json(w.adapter));
        o.emplace("surface_px", base::Json(base::JsonArray{base::Json(double(px[0])), base::Json(double(px[1]))}));
        o.emplace("scale", number_or_null(w.pixels_per_point));
        o.emplace("quality", base::Json(double(rs.scene_surface.quality_tier)));
        o.emplace("interval_ms", number_or_null(interval_ms));
        const double active = duration<double, std::milli>(Clock::now() - start).count() - rs.acquire_ms -
                              rs.present_ms;
        o.emplace("cpu_active_ms", number_or_null(std::max(active, 0.0)));
        o.emplace("render_cpu_ms", number_or_null(rs.cpu_encode_ms));
        o.emplace("gpu_ms", measured ? number_or_null(rs.gpu_ms) : base::Json(nullptr));
        o.emplace("acquire_ms", number_or_null(rs.acquire_ms));
        o.emplace("present_ms", number_or_null(rs.present_ms));
        o.emplace("governor_source", base::Json(governor_source(rs, measured)));
        o.emplace("engine_busy", base::Json(app.engine && app.engine->busy));
        o.emplace("rendered", base::Json(rendered));
        o.emplace("continuous", base::Json(w.continuous_redraw));
        o.emplace("next_delay_ms",
                  wait ? number_or_null(duration<double, std::milli>(*wait).count()) : base::Json(nullptr));
        // Where the frame's time went: the phases add up to frame_ms ("wait" is the swap and
        // whatever drawing a software renderer left for it).
        const double frame_ms = ms_between(start, Clock::now());
        const std::pair<const char*, double> phases[] = {
            {"update", update_ms},
            {"model", app.perf_log.model_ms},
            {"ui_build", ui_build_ms},
            {"scene", scene_input_ms + rs.scene_ms},
            {"textures", rs.textures_ms},
            {"glass", rs.glass_ms},
            {"ui_draw", rs.ui_draw_ms},
            {"readback", rs.readback_ms},
            {"wait", double(rs.acquire_ms) + rs.present_ms},
        };
        base::JsonObject split;
        double named = 0;
        for (const auto& [key, ms] : phases) {
            split.emplace(key, number_or_null(ms));
            named += ms;
        }
        split.emplace("other", number_or_null(std::max(frame_ms - named, 0.0)));
        o.emplace("frame_ms", number_or_null(frame_ms));
        o.emplace("phases_ms", base::Json(std::move(split)));
        ui::write_frame_timing_line(log, base::Json(std::move(o)));
        if (!app.repaint_time) ui::flush_frame_timing_log(log);
        app.perf_log.frames = log.frame;
        app.perf_log.file.reset(log.writer.release());
    }

    // The governor moves at most levers 0 and 1.
    float work = rs.cpu_encode_ms;
    if (rendered && (measured || !rs.timestamps_available)) {
        work = measured ? std::max(rs.cpu_encode_ms, rs.gpu_ms)
                        : rs.cpu_encode_ms + std::max(rs.acquire_ms + rs.present_ms - app.frame_budget_ms, 0.0f);
        app.frame_times.push(work);
        if (w.governor.active) {
            const ui::GovernorDecision d = ui::record_frame_time_sample(w.governor, work);
            if (!d.none()) {
                if (d.lever == 0) ui::set_quality_tier(rs, d.level);
                if (d.lever == 1) scene::resize_governed_shadow_map(rs.scene_surface, d.level);
                app.log_lines.push_back(fmt::format("governor: lever {} → {}", d.lever + 1u, unsigned(d.level)));
                std::printf("[governor] %s %s → bậc %u (p95=%.2fms)\n",
                            std::string(ui::governor_lever_name(d.lever)).c_str(), d.direction == 0 ? "Down" : "Up",
                            unsigned(d.level), double(w.governor.last_p95_ms));
            }
        }
    }
    if (++w.frame_counter % 120 == 0) {
        std::string levels = "[";
        for (std::size_t i = 0; i < w.governor.levels.size(); ++i)
            levels += fmt::format("{}{}", i ? ", " : "", unsigned(w.governor.levels[i]));
        levels += "]";
        std::printf("%s\n",
                    fmt::format("[perf] frame#{} work_p95={:.2f}ms cpu_encode={:.2f}ms gpu={}ms acquire={:.2f}ms "
                                "present={:.2f}ms interval={:.2f}ms source={} levels={}",
                                w.frame_counter, w.governor.last_p95_ms, rs.cpu_encode_ms,
                                measured ? fmt::format("Some({})", rs.gpu_ms) : std::string("None"), rs.acquire_ms,
                                rs.present_ms, interval_ms, governor_source(rs, measured), levels)
                        .c_str());
        std::fflush(stdout);
    }
}

}  // namespace velqa::shell
