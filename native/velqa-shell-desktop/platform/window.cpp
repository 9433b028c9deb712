#include "velqa-shell-desktop/platform/window.hpp"

#include <SDL.h>
#include <epoxy/gl.h>

#include <fmt/format.h>
#include <cstdio>

#include "velqa-account-host/account/account_change.hpp"
#include "velqa-account-host/account/sign_in.hpp"
#include "velqa-account-host/scene/scene_session.hpp"
#include "velqa-base/utf8.hpp"
#include "velqa-core/fen.hpp"
#include "velqa-engine/threads.hpp"
#include "velqa-scene/frame.hpp"
#include "velqa-screens/home/pages.hpp"
#include "velqa-screens/record/kifuui.hpp"
#include "velqa-shell-desktop/hosts/account_devices.hpp"
#include "velqa-shell-desktop/hosts/appearance_actions.hpp"
#include "velqa-shell-desktop/hosts/ui_actions.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-shell-desktop/learn/lesson_requests.hpp"
#include "velqa-shell-desktop/learn/store_dispatch.hpp"
#include "velqa-shell-desktop/library/import_paths.hpp"
#include "velqa-shell-desktop/library/shelf_view.hpp"
#include "velqa-shell-desktop/platform/board_pointer.hpp"
#include "velqa-shell-desktop/platform/event_loop.hpp"
#include "velqa-shell-desktop/platform/file_dialog.hpp"
#include "velqa-shell-desktop/platform/window_rules.hpp"
#include "velqa-shell-desktop/play/finished_game.hpp"
#include "velqa-shell-desktop/record/close_guard.hpp"
#include "velqa-shell-desktop/record/record_wiring.hpp"
#include "velqa-shell-desktop/lesson/lesson_host.hpp"
#include "velqa-shell-desktop/startup/entry.hpp"
#include "velqa-shell-desktop/startup/session_file.hpp"
#include "velqa-shell-desktop/study/review_host.hpp"
#include "velqa-shell-desktop/study/study_wiring.hpp"
#include "velqa-ui/context_queries.hpp"
#include "velqa-ui/fonts.hpp"
#include "velqa-ui/frame_present.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/sdl_input.hpp"
#include "velqa-ui/theme_textures.hpp"
#include "velqa-world/launch_cinematic.hpp"
#include "velqa-world/piece_scene.hpp"
#include "velqa-world/setup_board.hpp"
#include "velqa-world/world_commands.hpp"

namespace velqa::shell {
namespace {

using gpu::GlContextOptions;

void write_err(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void write_out(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::array<float, 2> physical_size(const WindowState& w) {
    int pw = 0, ph = 0;
    SDL_GL_GetDrawableSize(w.gl.window(), &pw, &ph);
    return {float(pw), float(ph)};
}

core::Piece piece(core::Side side, core::PieceKind kind, std::uint8_t id, std::uint8_t file, std::uint8_t rank) {
    return core::Piece{side, kind, id, file, rank};
}

}  // namespace

std::optional<world::BoardWorld> scene_test_world(std::string_view mode) {
    using core::PieceKind;
    using core::Side;
    if (mode == "smash") {
        auto w = world::board_world_new(
            {piece(Side::Red, PieceKind::General, 1, 3, 9), piece(Side::Black, PieceKind::General, 2, 5, 0),
             piece(Side::Red, PieceKind::Rook, 3, 4, 5), piece(Side::Black, PieceKind::Soldier, 4, 4, 6)},
            Side::Red, false);
        return w;
    }
    if (mode == "result_cine") {
        auto w = world::board_world_new(
            {piece(Side::Black, PieceKind::General, 1, 3, 0), piece(Side::Red, PieceKind::General, 2, 5, 9),
             piece(Side::Red, PieceKind::Rook, 3, 0, 1), piece(Side::Red, PieceKind::Rook, 4, 8, 5),
             piece(Side::Black, PieceKind::Soldier, 5, 0, 3), piece(Side::Red, PieceKind::Soldier, 6, 4, 4),
             piece(Side::Black, PieceKind::Elephant, 7, 2, 0), piece(Side::Red, PieceKind::Cannon, 8, 1, 7)},
            Side::Red, false);
        return w;
    }
    return std::nullopt;
}

namespace {

// The scene test modes: a line, the play screen at once, then the mode's act.
// True when a mode ran.
bool run_scene_test_mode(App& app, WindowState& w, const std::string& mode) {
    auto& scene = w.surface->scene_surface;
    std::optional<core::Move> move;
    if (mode == "start_tween") {
        write_out("[shell] VELQA_TEST=start_tween — khởi động tween máy quay");
        if (scene.scene) scene::scene_begin_camera_tween(scene);
    } else if (mode == "start_tween_slow") {
        write_out("[shell] VELQA_TEST=start_tween_slow — tween ×10 để chụp khung giữa");
        if (scene.scene) scene::scene_begin_camera_transition_slow(scene);
    } else if (mode == "new_game_spin_slow") {
        write_out("[shell] VELQA_TEST=new_game_spin_slow — spin tween ×10 để chụp khung giữa");
        if (scene.scene) {
            scene::scene_set_camera_ease(scene, false);
            scene::begin_slow_camera_tween(scene);
        }
    } else if (mode == "smash") {
        write_out("[shell] VELQA_TEST=smash — dựng thế ăn quân, kích hoạt vỡ ngọc (slow ×0.12)");
        app.world = *scene_test_world(mode);
        move = core::Move{4, 6, 3};
    } else if (mode == "result_cine") {
        write_out("[shell] VELQA_TEST=result_cine — mate in one, then the banner drop");
        app.world = *scene_test_world(mode);
        app.world.human_side = core::Side::Black;
        move = core::Move{8, 0, 4};
    } else {
        return false;
    }
    show_screen_now(w.home, screens::Screen::Play);
    if (move) {
        // The game record starts where the test world does, so the move it records (and the
        // finished game's save) replays.
        app.game.session = record::new_session(app.settings);
        (void)record::session_reset_to_fen(app.game.session, core::write_fen(app.world.pieces, app.world.side_to_move));
        world::board_world_set_shard_specs(app.world, w.shard_specs);
        world::board_world_apply(app.world, world::WorldCommand::move(*move));
        if (mode == "smash") app.world.time_scale = 0.12f;
    }
    return true;
}

}  // namespace

namespace {

// "Thử lại" after a failed 3D start: the assets and shard cells are read again and the scene
// is built again in place; the error text when it still fails.
std::optional<std::string> rebuild_scene(App& app, WindowState& w) {
    w.assets_dir = find_assets_dir();
    auto specs = world::load_shard_specs(w.assets_dir);
    w.shard_specs = specs ? std::move(*specs) : std::vector<world::ShardSpec>{};
    auto& scene = w.surface->scene_surface;
    scene::scene3d_new(scene, w.assets_dir, w.shard_specs);
    if (!scene.scene) return scene.last_scene_error.value_or("?");
    apply_scene_styles(*scene.scene, app.settings);
    return std::nullopt;
}

// The program's action dispatcher over the window's page state: the window
// draws the pages, the dispatcher changes them, so one HomeState is lent back
// and forth. After an action the frame's record of plies follows the world the
// action left (a new game, a resumed game, a take-back).
UiActionSink program_dispatcher(App& owner, WindowState& w, std::vector<world::ShardSpec> specs) {
    auto shell = std::make_shared<UiShell>();
    w.ui_shell = shell;
    shell->system = owner.system;
    shell->services.shard_specs = [specs = std::move(specs)]() -> std::optional<std::vector<world::ShardSpec>> {
        return specs;
    };
    // The record screen's handler runs after the frame, outside a dispatch: lend it the pages too.
    // A finished game's save and the record screen's opens go to the program's library.
    if (!owner.record_library) owner.record_library = std::make_unique<WorkspaceRecordLibrary>(owner.library);
    shell->services.save_game_to_library = save_current_game;
    // The account section's actions go to the account host.
    shell->services.account = [](App& app, const ui::AccountAction& a) {
        accounthost::AccountHost& h = app.host;
        switch (a.code) {
            case screens::kAccountRefreshView: save_account_progress_action(app); break;
            case screens::kAccountSignIn: accounthost::begin_account_sign_in(h, store::kPurposeSignIn); break;
            case screens::kAccountAddSignIn: accounthost::begin_account_sign_in(h, store::kPurposeUpgrade); break;
            case screens::kAccountCancelOperation: accounthost::cancel_sign_in(h); break;
            case screens::kAccountSignOut: accounthost::sign_out(h); break;
            case screens::kAccountDeleteAccount: accounthost::request_account_deletion(h); break;
            case screens::kAccountRecreateGuest: return accounthost::recreate_guest_account(h);
            case screens::kAccountTakeLocalProgress: accounthost::answer_progress_offer(h, true); break;
            case screens::kAccountKeepLocalProgressApart: accounthost::answer_progress_offer(h, false); break;
            default: (void)run_device_action(h, a); break;
        }
        return true;
    };
    // Every store action of the learning screens goes to its owner (store_dispatch.hpp).
    shell->services.store = [](App& app, UiShell& s, const screens::StoreAction& a) {
        return dispatch_store_action(store_owners(app, s), a);
    };
    shell->services.open_lesson_at_position = [](App& app, const std::string& item_id, std::uint32_t start) {
        open_catalog_lesson(app, item_id, start);
    };
    shell->services.retry_scene = [](App& a) -> std::optional<std::string> {
        if (!a.win || !a.win->surface) return std::nullopt;
        return rebuild_scene(a, *a.win);
    };
    auto record = install_record_screen(owner, *shell, owner.record_library.get());
    owner.record_wiring = record;
    install_lesson_controls(owner, *shell, *record);
    // The shell's own services hold the wiring: a strong hold back would keep both past the window.
    record->around_pages = [weak = std::weak_ptr<UiShell>(shell), &owner](const std::function<void()>& run) {
        const std::shared_ptr<UiShell> s = weak.lock();
        if (!s) return run();
        std::swap(s->home, owner.win->home);
        run();
        std::swap(s->home, owner.win->home);
    };
    // The outside network: the dialog's commands start its self-test, whose report the frame takes.
    auto net = std::make_unique<engine::OutsideNetworkState>();
    net->record = owner.external_engine;
    net->data_dir = owner.data_dir;
    net->open_file_dialog = engine_file_dialog();
    net->set_user_network = [&owner](std::optional<engine::UserNetworkChoice> choice) {
        if (!owner.engine) return;
        // A reply of the old network is stale: the generation moves on and nothing is thinking.
        engine::engine_cancel_pending(*owner.engine);
        if (choice)
            engine::engine_set_user_network(*owner.engine, choice->path, choice->sha256);
        else
            engine::engine_set_user_network(*owner.engine, std::nullopt, std::nullopt);
    };
    w.outside_network = std::move(net);
    shell->services.choose_external_network = [](App& a, std::uint8_t command) {
        if (!a.win || !a.win->outside_network || command > 3) return;
        engine::OutsideNetworkState& n = *a.win->outside_network;
        engine::choose_external_nnue(n, engine::OutsideNetworkAction(command));
        take_outside_network_news(a);
    };
    // The opening trees, the trainer and the one navigation guard.
    owner.study_wiring = install_study(owner, *shell, record->view);
    owner.study_wiring->shell_keep = shell;
    owner.study_wiring->around_pages = record->around_pages;
    return [shell, record](App& app, const screens::UiAction& action) {
        WindowState& w = *app.win;
        std::swap(shell->home, w.home);
        handle_ui_action(app, *shell, action);
        std::swap(shell->home, w.home);
        w.recorded_plies = app.world.moves_played.size();
        if (app.world.result == world::BoardResult::Ongoing) w.finished_saved = false;
    };
}

}  // namespace

void draw_loading_frame(WindowState& w, const world::BoardWorld& world) {
    const auto px = physical_size(w);
    ui::RawInput in;
    in.screen_size = {px[0] / w.pixels_per_point, px[1] / w.pixels_per_point};
    in.pixels_per_point = w.pixels_per_point;
    ui::FullOutput out = w.ui.run(in, [&](ui::Context& c) {
        ui::load_theme_atlases(w.home.textures, c);
        c.central_panel([&](ui::Ui& ui) {
            ui::Painter p = ui.painter();
            screens::loading_screen(w.home.textures, p, {{0.0f, 0.0f}, c.screen_size()});
        });
    });
    const world::PieceScene pieces = world::build_piece_scene(world);
    (void)ui::render_surface_frame(*w.surface, out, scene::borrow_scene_frame_input(pieces), w.pixels_per_point);
}

void open_window(App& app, EventLoop& loop) {
    if (app.win) return;
    const auto size = window_inner_size(app.capture);
    GlContextOptions options;
    options.title = std::string(kWindowTitle);
    options.width = size[0];
    options.height = size[1];
    options.hidden = false;
    options.resizable = true;
    options.high_dpi = true;
    options.vsync = true;
    auto gl = gpu::create_gl_context(options);
    if (!gl) {
        write_err("[shell] không tạo được cửa sổ: " + gl.error());
        loop.request_exit();
        return;
    }
    auto w = std::make_unique<WindowState>();
    w->gl = std::move(*gl);
    // A desktop window always takes the wide layout (the rail's inset, dialog headings).
    ui::set_wide_layout(true);
    SDL_Window* window = w->gl.window();
    SDL_SetWindowMinimumSize(window, int(kWindowMinSize[0]), int(kWindowMinSize[1]));
    // The window shows the backdrop's own colour at once, not black, while fonts and
    // pictures are read for the loading card.
    {
        const bool light = ui::is_liquid_light();
        const float c[3] = {light ? 245.0f : 11.0f, light ? 247.0f : 20.0f, light ? 244.0f : 17.0f};
        glClearColor(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        SDL_GL_SwapWindow(window);
    }
    // From here the window stands for the intro's hidden opening: the surface, the fonts and the
    // card's first draw count as loading as the card's own time does.
    w->loading_since = Clock::now();

    const auto fail_gpu = [&](const std::string& why) {
        write_err("[shell] init GPU thất bại: " + why + " — cần backend Metal/Vulkan tương thích?");
        loop.request_exit();
    };
    GLint max_texture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture);
    if (auto limit = device_texture_limit(std::uint32_t(std::max(max_texture, 0))); !limit)
        return fail_gpu(limit.error());
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    w->adapter = fmt::format("OpenGL/{}", renderer ? renderer : "?");
    auto ws = ui::create_gl_window_surface(window);
    if (!ws) return fail_gpu("create_surface: " + ws.error());
    ui::RenderSurfaceOptions rso;
    rso.vsync = true;
    rso.uncaptured_error = render_error_sink(w->render_errors);
    auto rs = ui::create_render_surface(std::move(*ws), rso);
    if (!rs) return fail_gpu(rs.error());
    w->surface = std::move(*rs);
    w->surface->device->set_lost_callback(
        [flag = w->surface->gpu_lost](gpu::DeviceLostReason reason, const std::string& message) {
            on_gpu_device_lost(flag, reason, message);
        });

    // Interface scale: the window's pixels per point.
    int lw = 0, lh = 0;
    SDL_GetWindowSize(window, &lw, &lh);
    const auto px = physical_size(*w);
    w->pixels_per_point = lw > 0 ? px[0] / float(lw) : 1.0f;
    w->surface->scale_factor = w->pixels_per_point;
    ui::discover_system_fonts(w->ui);
    // Test runs keep the full bake in the build tree: every window test bakes the same set.
    if (auto dir = env_bytes("TARSU_FONT_CACHE"); dir && !dir->empty()) w->ui.set_font_cache(*dir);
    // The full font set bakes while the scene builds; the loading card draws with a few.
    w->ui.bake_fonts_in_background(w->pixels_per_point);
    w->forced_tier = perf_level_tier(env_bytes("TARSU_PERF_LEVEL"));
    if (w->forced_tier) ui::set_quality_tier(*w->surface, *w->forced_tier);
    w->governor.active = app.settings.auto_quality && !w->forced_tier;
    w->governor.enabled = {true, true, false, false, false};

    // The loading card goes up before the slow part.
    draw_loading_frame(*w, app.world);

    w->assets_dir = find_assets_dir();
    if (auto specs = world::load_shard_specs(w->assets_dir)) {
        w->shard_specs = std::move(*specs);
    } else {
        write_err("[shell] không nạp được zi3z-shards.json: " + specs.error().text + " — tắt hiệu ứng vỡ ngọc");
    }
    world::board_world_set_shard_specs(app.world, w->shard_specs);
    auto& scene = w->surface->scene_surface;
    scene::scene3d_new(scene, w->assets_dir, w->shard_specs);
    if (scene.scene) apply_scene_styles(*scene.scene, app.settings);
    if (scene.last_scene_error) app.notice = "Scene 3D lỗi: " + *scene.last_scene_error;
    const std::string status = scene.scene ? fmt::format("OK (asset {})", w->assets_dir.string())
                                           : "LỖI: " + scene.last_scene_error.value_or("?");
    write_out(fmt::format("[shell] cửa sổ mở {}×{} — backend: {} — scene3d: {} — shard specs: {}", px[0], px[1],
                          w->adapter, status, w->shard_specs.size()));

    // Scene test modes, only for a value that is text.
    const auto test = env_bytes("VELQA_TEST");
    const bool test_text = test && base::is_valid_utf8(*test);
    if (test_text) (void)run_scene_test_mode(app, *w, *test);

    app.window = window;
    set_file_dialog_owner(window);
    app.last_frame = Clock::now();
    app.repaint_time = Clock::now();
    w->window_focused = true;  // until the window layer reports otherwise (no focus events without a manager)

    // Sound follows the settings; music only while the window is in front.
    app.audio->set_volume(float(app.settings.volume) / 100.0f);
    app.audio->set_enabled(app.settings.sound);
    app.audio->set_music(app.settings.music && w->window_focused && !w->window_occluded);

    // Camera and the launch intro.
    if (scene.scene) {
        if (w->home.instant_switch) {
            scene::scene_set_camera_ease(scene, false);
        } else if (w->home.screen == screens::Screen::Menu || w->home.screen == screens::Screen::Setup) {
            scene::scene_set_camera_ease(scene, true);
        }
    }
    if (!test_text && !app.capture.capture_dir && app.settings.launch_intro && app.settings.animations &&
        w->home.screen == screens::Screen::Menu)
        world::board_world_start_launch_cinematic(app.world);
    if (!w->ui_actions) w->ui_actions = program_dispatcher(app, *w, w->shard_specs);
    if (!w->save_finished) w->save_finished = finished_game_saver(app);
    if (!w->commit_shelf_on_close) w->commit_shelf_on_close = commit_pending_shelf_edits;
    // The capture's end ends the loop, so the program closes as after a quit and joins its threads.
    if (!w->exit_process) w->exit_process = [&loop](int) { loop.request_exit(); };
    app.win = std::move(w);
    if (app.schedule) (void)study_files(app, *app.win);  // the learning home's review card counts drill cards
}

void show_screen_now(screens::HomeState& home, screens::Screen screen) {
    home.instant_switch = true;
    screens::switch_screen(home, screen);
}

void close_window(App& app) {
    set_file_dialog_owner(nullptr);
    app.window = nullptr;
    app.win.reset();
}

bool draws_without_focus(const App& app) {
    return app.capture.capture_dir.has_value() || (app.root && app.root->kifu_test);
}

bool window_draws(const App& app) {
    if (!app.win) return false;
    const bool in_front = app.win->window_focused || draws_without_focus(app);
    return in_front && (!app.win->window_occluded || app.capture.capture_dir.has_value());
}

void reset_carousel(screens::HomeState& home) {
    home.carousel.index = 0;
    home.carousel.next_at.reset();
    home.carousel.swipe_start.reset();
}

void schedule_next_redraw(App& app) { schedule_repaint(app.repaint_time, app.last_frame, Clock::now()); }

// The same ray with its eye and target lowered by the height.
std::optional<std::array<float, 2>> cursor_point_at(App& app, double x, double y, float height) {
    if (!app.win || !app.win->surface) return std::nullopt;
    const auto px = physical_size(*app.win);
    if (px[0] <= 0 || px[1] <= 0) return std::nullopt;
    const float nx = float(x) / px[0] * 2.0f - 1.0f, ny = 1.0f - float(y) / px[1] * 2.0f;
    auto view = scene::screen_to_board_view(app.win->surface->scene_surface, nx, ny);
    if (!view) return std::nullopt;
    view->eye[1] -= height;
    view->target[1] -= height;
    return scene::ray_hit_board_plane(view->x, view->y, view->eye, view->target, view->up, view->aspect, view->shift);
}

std::optional<std::array<float, 2>> cursor_board_point(App& app, double x, double y) {
    return cursor_point_at(app, x, y, 0.0f);
}

std::optional<std::array<float, 2>> cursor_tray_point(App& app, double x, double y) {
    return cursor_point_at(app, x, y, tray_piece_top_height());
}

std::optional<std::array<int, 2>> cursor_board_square(App& app, double x, double y,
                                                      std::span<const core::Piece> pieces) {
    return pick_board_square(cursor_point_at(app, x, y, board_piece_top_height()), cursor_board_point(app, x, y),
                             pieces);
}

bool normal_play(const App& app) {
    if (!app.win || app.win->home.screen != screens::Screen::Play || app.library_screen_open) return false;
    if (app.record_wiring && app.record_wiring->view.state) return false;
    return !(app.win->ui_shell && app.win->ui_shell->opening_tree_mode);
}

bool engine_to_move(const world::BoardWorld& world) {
    return world.vs_engine && world.side_to_move != world.human_side && world.result == world::BoardResult::Ongoing &&
           !world.motion && !world.replay;
}

bool world_is_animating(const world::BoardWorld& world) { return world_needs_redraw(world); }

void start_or_queue_import(App& app, std::vector<std::filesystem::path> paths) {
    if (paths.empty()) return;
    app.library_screen_open = true;
    LibraryImportState& imports = root_of(app).library.files.import;
    // The import state's own queue holds paths dropped during a run.
    if (!imports.import_receiver) app.import_job = ImportJob{paths};
    start_library_import(imports, std::move(paths));
}

void take_outside_network_news(App& app) {
    if (!app.win || !app.win->outside_network) return;
    engine::OutsideNetworkState& n = *app.win->outside_network;
    app.external_engine = n.record;
    if (n.notice) app.notice = *std::exchange(n.notice, std::nullopt);
}

void update_audio_switches(App& app) {
    if (!app.win) return;
    const bool front = app.win->window_focused && !app.win->window_occluded;
    app.audio->set_enabled(app.settings.sound && front);
    app.audio->set_music(app.settings.music && front);
}

void poll_import(App& app) {
    drive_import_run(app);
    LibraryImportState& imports = root_of(app).library.files.import;
    if (!imports.import_receiver) {
        app.import_job.reset();
        return;
    }
    const std::uint64_t runs = imports.runs_started;
    const std::vector<std::filesystem::path> queued = imports.pending_import_paths;
    std::optional<ImportRunResult> done = poll_library_import(imports);
    if (imports.import_receiver && imports.runs_started == runs) {
        // A run the library screen started itself counts as the running job too.
        if (!app.import_job) app.import_job = ImportJob{};
        // A streamed run's walk as it starts: its games go in while it reads.
        if (done && app.root->handlers.import_finished) app.root->handlers.import_finished(app, *done);
        return;
    }
    // The run ended; the queued paths, if any, are the next one.
    app.import_job.reset();
    if (imports.import_receiver) app.import_job = ImportJob{queued};
    if (done && app.root->handlers.import_finished) app.root->handlers.import_finished(app, *done);
}

namespace {

// Pauses and writes the game when the play screen is left with moves on it.
void save_game_on_close(App& app, const WindowState& w) {
    if (w.home.screen != screens::Screen::Play || app.world.result != world::BoardResult::Ongoing) return;
    if (app.game.session.current == app.game.session.record.root.id) return;
    app.world.paused = true;
    app.game.session.paused = true;
    if (auto saved = save_game_session(app.game.session, app.game.save, 0, app.data_dir, *app.writer); !saved)
        app.notice = "Không lưu được ván: " + saved.error();
}

void handle_key(App& app, WindowState& w, const SDL_KeyboardEvent& key) {
    if (key.state != SDL_PRESSED) return;
    if (w.ui_shell && w.ui_shell->review_view_open) return;
    const SDL_Keycode k = key.keysym.sym;
    const bool escape = k == SDLK_ESCAPE && !w.ui.wants_keyboard_input() && w.surface;
    if (app.library_screen_open) {
        // An open collection takes Escape itself: the contents sheet, then back to the shelf.
        if (shelf_collection_shown(app)) return;
        // A menu or the manager's export choice open over the library takes Escape first:
        // it closes, the library stays.
        if (escape && close_library_menus(app, w.ui)) {
            w.ui.request_repaint();
            return;
        }
        if (escape) {
            app.library_screen_open = false;
            if (w.ui_shell) return_board_from_library(app, *w.ui_shell);
        }
        return;
    }
    if (app.record_wiring && app.record_wiring->view.state) {
        if (!escape) return;
        // A dialog or menu of the screen answers Escape itself (as its cancel).
        const screens::KifuScreenState& ui = app.record_wiring->view.state->ui;
        if (ui.export_menu_open || ui.confirm_delete_branch || ui.confirm_leave || ui.confirm_new_setup ||
            ui.info_dialog || ui.start_fen_dialog)
            return;
        if (world::SetupBoard* board = open_setup_board(app))
            world::setup_return_piece(*board);
        else if (app.root && app.root->handlers.handle_kifu_action)
            app.root->handlers.handle_kifu_action(app, screens::kifu_of(screens::KifuTag::Back));
        return;
    }
    if (opening_tree_mode(app) || (w.ui_shell && w.ui_shell->opening_tree_mode)) return;
    // Letters typed into a text field (a device code) are not shortcuts.
    if (w.ui.wants_keyboard_input()) return;
    auto send = [&](screens::UiAction a) { carry_out_ui_actions(app, {std::move(a)}); };
    if (k == SDLK_b) return send(screens::UiAction::plain(screens::UiKind::NextBoardStyle));
    if (k == SDLK_p) return send(screens::UiAction::plain(screens::UiKind::NextPieceStyle));
    if (k == SDLK_SPACE && w.home.screen == screens::Screen::Play && app.world.result == world::BoardResult::Ongoing &&
        !w.ui.keyboard_focus_shown())
        return send(screens::UiAction::plain(app.world.paused ? screens::UiKind::Resume : screens::UiKind::Pause));
    // Enter on a widget the Tab key reached activates that widget only.
    if ((k == SDLK_RETURN || k == SDLK_KP_ENTER) && w.home.screen == screens::Screen::Menu &&
        !w.ui.keyboard_focus_shown())
        screens::switch_screen(w.home, screens::Screen::Setup);
}

}  // namespace

void handle_window_event(App& app, EventLoop& loop, const SDL_Event& e) {
    const bool close = e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE);
    if (!app.win) {
        if (close) loop.request_exit();
        return;
    }
    WindowState& w = *app.win;
    // The time up to this event is the side's that was to move: a click may play its move.
    settle_game_clock(app, Clock::now());
    if (close) {
        // One press of the close button may come as a window close and the quit SDL sends after
        // it: the guard sees one close, not a second that would discard.
        const bool follows = e.type == SDL_QUIT && w.window_close_ticks &&
                             e.common.timestamp - *w.window_close_ticks < kOneCloseMs;
        w.window_close_ticks.reset();
        if (e.type == SDL_WINDOWEVENT) w.window_close_ticks = e.common.timestamp;
        if (follows) return;
        save_game_on_close(app, w);
        if (!record_close_allowed(app) || !tree_close_allowed(app) || !shelf_close_allowed(app)) return;
        loop.request_exit();
        return;
    }
    // A press of any kind skips the intro's first seconds and is used for nothing else, except
    // a pointer press once the home screen has begun to fade in: its buttons are in sight and
    // the click is meant for them.
    const bool pointer_press = e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_FINGERDOWN;
    const bool press = (e.type == SDL_KEYDOWN && !e.key.repeat) || pointer_press;
    if (press && intro_skippable(app.world)) {
        const bool home_in_sight = pointer_press && launch_fade(app.world.launch_cine->clock).value_or(0.0) > 0.0;
        app.world.launch_cine.reset();
        app.audio->stop_all();
        schedule_next_redraw(app);
        if (!home_in_sight) return;
    }
    ui::append_sdl_event(e, w.ui_input);
    // Raw axis motion only feeds the toolkit; the wheel and gestures are input like any other.
    if (e.type != SDL_JOYAXISMOTION && e.type != SDL_CONTROLLERAXISMOTION) schedule_next_redraw(app);

    switch (e.type) {
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_SIZE_CHANGED: {
                    const auto px = physical_size(w);
                    ui::resize_surface(*w.surface, std::uint32_t(px[0]), std::uint32_t(px[1]));
                    break;
                }
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                case SDL_WINDOWEVENT_FOCUS_LOST: {
                    w.window_focused = e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
                    if (!w.window_focused) reset_carousel(w.home);
                    propagate_activity(app, w.window_focused);
                    w.continuous_redraw = false;
                    update_audio_switches(app);
                    if (!w.window_focused && !draws_without_focus(app)) app.repaint_time.reset();
                    break;
                }
                case SDL_WINDOWEVENT_HIDDEN:
                case SDL_WINDOWEVENT_MINIMIZED:
                    w.window_occluded = true;
                    update_audio_switches(app);
                    accounthost::scene_window_visible(app.host, false);
                    if (!app.capture.capture_dir) app.repaint_time.reset();
                    break;
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_EXPOSED:
                    w.window_occluded = false;
                    // What the window showed may be gone: the next frame paints it whole.
                    if (w.surface) w.surface->present_again = true;
                    update_audio_switches(app);
                    accounthost::scene_window_visible(app.host, true);
                    break;
                default: break;
            }
            break;
        case SDL_DROPFILE: {
            const std::filesystem::path path = e.drop.file ? e.drop.file : "";
            if (is_importable_record_path(path))
                start_or_queue_import(app, {path});
            else
                app.notice = refused_drop_notice(path);
            break;
        }
        case SDL_MOUSEMOTION: {
            const float s = w.pixels_per_point;
            w.cursor = std::array<double, 2>{double(e.motion.x) * s, double(e.motion.y) * s};
            if (world::SetupBoard* board = open_setup_board(app))
                if (auto p = cursor_board_point(app, (*w.cursor)[0], (*w.cursor)[1]))
                    setup_drag_piece(*board, (*p)[0], (*p)[1]);
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const float s = w.pixels_per_point;
            w.cursor = std::array<double, 2>{double(e.button.x) * s, double(e.button.y) * s};
            const bool down = e.type == SDL_MOUSEBUTTONDOWN;
            if (world::SetupBoard* board = open_setup_board(app)) {
                if (e.button.button == SDL_BUTTON_RIGHT) world::setup_return_piece(*board);
                if (e.button.button == SDL_BUTTON_LEFT) down ? setup_board_press(app) : finish_setup_drag(app);
                break;
            }
            if (e.button.button != SDL_BUTTON_LEFT) break;
            if (down) {
                w.press_point = w.cursor;
            } else if (w.press_point) {
                const auto press_at = *w.press_point;
                w.press_point.reset();
                if (is_click(press_at, *w.cursor)) handle_board_click(app, (*w.cursor)[0], (*w.cursor)[1]);
            }
            break;
        }
        case SDL_KEYDOWN:
            if (!e.key.repeat) handle_key(app, w, e.key);
            break;
        default: break;
    }
}

}  // namespace velqa::shell
