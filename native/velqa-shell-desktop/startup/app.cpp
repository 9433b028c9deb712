#include "velqa-shell-desktop/startup/app.hpp"

#include <sys/stat.h>
#include <cmath>
#include <cstdio>

#include <SDL.h>
#include <fmt/format.h>

#include "velqa-account-host/account/sign_in.hpp"
#include "velqa-account-host/lesson/lesson_open.hpp"
#include "velqa-account-host/scene/scene_prepare_net.hpp"
#include "velqa-account-host/store_steps.hpp"
#include "velqa-account-host/study/study_host.hpp"
#include "velqa-app/books/book_lookup.hpp"
#include "velqa-app/books/books.hpp"
#include "velqa-app/study/drill.hpp"
#include "velqa-base/free_memory.hpp"
#include "velqa-base/atomic_file.hpp"
#include "velqa-base/json_reader.hpp"
#include "velqa-core/fen.hpp"
#include "velqa-record/move_tree.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-shell-desktop/platform/audio_samples.hpp"
#include "velqa-shell-desktop/learn/account_media.hpp"
#include "velqa-shell-desktop/learn/lesson_window_player.hpp"
#include "velqa-shell-desktop/lesson/lesson_player_facts.hpp"
#include "velqa-shell-desktop/startup/entry.hpp"
#include "velqa-shell-desktop/startup/guarded_json.hpp"
#include "velqa-shell-desktop/library/import_paths.hpp"
#include "velqa-shell-desktop/library/library_calls.hpp"
#include "velqa-shell-desktop/platform/links.hpp"
#include "velqa-shell-desktop/platform/opened_files.hpp"
#include "velqa-shell-desktop/hosts/home_view.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-account-host/scene/scene_board.hpp"
#include "velqa-account-host/scene/scene_session.hpp"
#include "velqa-shell-desktop/hosts/ui_actions.hpp"
#include "velqa-shell-desktop/lesson/lesson_host.hpp"
#include "velqa-shell-desktop/platform/window.hpp"
#include "velqa-shell-desktop/record/record_wiring.hpp"
#include "velqa-shell-desktop/platform/window_rules.hpp"
#include "velqa-shell-desktop/study/study_events.hpp"
#include "velqa-world/session_board.hpp"
#include "velqa-store-net/service/environment.hpp"
#include "velqa-store-net/service/endpoint.hpp"
#include "velqa-store/scene_reference.hpp"

namespace velqa::shell {
namespace {

thread_local bool t_nav_rail_layout = false;
thread_local bool t_shelf_palette = false;

bool exists_no_follow(const std::filesystem::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

std::string path_text(const std::filesystem::path& p) { return p.string(); }

bool game_settings_in_range(const record::Session& s) {
    const auto& st = s.settings;
    if (st.level < 1 || st.level > 20) return false;
    if (st.clock_minutes != 0 && st.clock_minutes != 10 && st.clock_minutes != 20 && st.clock_minutes != 30)
        return false;
    if (st.volume > 100) return false;
    if (!std::isfinite(s.elapsed_s) || s.elapsed_s < 0) return false;
    for (double c : s.clock_spent_s) {
        if (!std::isfinite(c) || c < 0) return false;
    }
    return true;
}

// The checks of a saved game after it was read: whether its game is over (on the board or on
// time), or the failure's text.
std::expected<bool, std::string> check_saved_game(record::Session& s) {
    if (auto ok = core::parse_fen_one_general_each(s.record.start_fen); !ok) return std::unexpected(ok.error());
    std::size_t counter = 0;
    if (auto ok = record::normalize_tree_moves(s.record.root, s.record.start_fen, 0, counter); !ok) {
        return std::unexpected(ok.error().message);
    }
    if (record::find_node_by_id_mut(s.record.root, s.current) == nullptr) {
        return std::unexpected(std::string("Saved current node missing"));
    }
    if (!game_settings_in_range(s)) return std::unexpected(std::string("Invalid session settings"));
    auto world = world::world_from_session_replay(s);
    if (!world) return std::unexpected(world.error());
    return world->result != world::BoardResult::Ongoing || s.timeout_red.has_value();
}

// Parses a study file's text as one JSON value with only white space after it.
std::expected<base::Json, std::string> parse_study_text(std::string_view text) {
    auto v = base::parse_json(text);
    if (!v) return std::unexpected(v.error().text());
    return std::move(*v);
}

}  // namespace

bool nav_rail_layout() { return t_nav_rail_layout; }
bool shelf_palette() { return t_shelf_palette; }

// --- interface preferences ---

UiPrefsRead read_ui_preferences(const std::filesystem::path& data_dir) {
    UiPrefsRead out;
    const auto file = data_dir / kUiPrefsFile;
    auto bytes = read_file_bytes(file);
    if (!bytes) {
        if (exists_no_follow(file)) out.message = fmt::format("Không đọc được {}: {}", path_text(file), bytes.error());
        return out;
    }
    auto value = base::parse_json(*bytes);
    if (!value || value->if_object() == nullptr) {
        out.message = fmt::format("{} bị hỏng; dùng Sáng · Liquid Glass và giữ nguyên tệp cho tới khi bạn chọn lại.",
                                  path_text(file));
        return out;
    }
    base::JsonObject members = std::move(*value->if_object());
    if (auto it = members.find("theme"); it != members.end()) {
        const std::string* theme = it->second.if_string();
        if (theme && *theme == "jade-dark") {
            out.prefs.theme = "jade-dark";
        } else if (!(theme && *theme == "liquid-light")) {
            out.message = "Theme trong ui-preferences.json không nhận diện được; dùng Sáng · Liquid Glass.";
        }
        members.erase(it);
    }
    members.erase("schema");
    out.prefs.rest = std::move(members);
    return out;
}

std::uint8_t ui_theme_byte(const UiPrefs& prefs) { return prefs.theme == "jade-dark" ? 0 : 1; }

// --- the saved game ---

SavedGameRead read_saved_game(const std::filesystem::path& data_dir) {
    SavedGameRead out;
    const auto file = data_dir / kSessionFileName;
    if (!exists_no_follow(file)) return out;
    auto read = read_json_guarded(
        file, record::kSessionFileMaxBytes, "Save too large",
        [](std::string_view text,
           std::optional<std::size_t> depth) -> std::expected<record::Session, record::TsmError> {
            auto s = record::read_session(text, depth);
            if (!s) return std::unexpected(record::TsmError{record::TsmError::Kind::InvalidJson, s.error().text()});
            return std::move(*s);
        });
    std::expected<bool, std::string> checked = read ? check_saved_game(*read) : std::unexpected(read.error());
    if (checked) {
        // A finished game has nothing to continue (it is in the library when finished games
        // are saved): it is not offered, and the file stays until the next game replaces it.
        if (!*checked) out.session = std::move(*read);
        return out;
    }
    out.message = "Ván đã lưu không đọc được: " + checked.error();
    std::filesystem::path aside = file;
    aside += ".corrupt";
    std::error_code ec;
    std::filesystem::rename(file, aside, ec);
    if (!ec) out.moved_aside = std::move(aside);
    return out;
}

// --- study files ---

StudyStore read_study_store(const std::filesystem::path& file, std::string_view label) {
    StudyStore out;
    auto bytes = read_file_bytes(file);
    if (!bytes) {
        if (!exists_no_follow(file)) return out;
        out.status = StudyFileStatus::Unreadable;
        out.message = fmt::format(
            "Không đọc được {}: {}. {} tạm trống trong phiên này; tệp cũ được giữ nguyên, không ghi đè.",
            path_text(file), bytes.error(), label);
        out.guard = base::StateUnreadable{bytes.error()};
        return out;
    }
    auto value = parse_study_text(*bytes);
    if (!value) {
        out.status = StudyFileStatus::Restarted;
        out.message = fmt::format("{} không đọc được ({}); {} bắt đầu lại, bản cũ được giữ nguyên thành tệp .corrupt.",
                                  path_text(file), value.error(), label);
        out.guard = base::StateCorrupt{std::move(*bytes)};
        return out;
    }
    out.value = std::move(*value);
    return out;
}

TrainingProgress read_opening_training(const std::filesystem::path& file) {
    TrainingProgress out;
    auto bytes = read_file_bytes(file);
    if (!bytes) {
        if (exists_no_follow(file)) out.message = fmt::format("Không đọc được {}: {}", path_text(file), bytes.error());
        return out;
    }
    auto value = parse_study_text(*bytes);
    if (!value) {
        out.message = fmt::format("{} không đọc được ({}); tiến độ luyện tập bắt đầu lại, tệp cũ được giữ nguyên.",
                                  path_text(file), value.error());
        return out;
    }
    out.value = std::move(*value);
    return out;
}

// --- opening trees ---

OpeningStore read_opening_trees(const std::filesystem::path& data_dir) {
    return app::load_opening_store(data_dir / "opening-trees.json");
}

// --- libraries ---

app::LibraryState open_libraries_at_start(const std::filesystem::path& data_dir,
                                          const std::filesystem::path& assets_dir) {
    app::LibraryState state = app::open_library_workspace(data_dir);
    app::reload_private_books(state, assets_dir / "books");
    return state;
}

std::optional<std::string> flush_library_at_exit(app::LibraryState& state) {
    tsb::TsbLibrary& lib = state.active;
    if (!state.active_path || !(lib.changed || lib.info_dirty || lib.folders_dirty)) return std::nullopt;
    if (auto c = tsb::commit_tsb_library(lib); !c)
        return "Không lưu được kho kỳ phổ khi thoát: " + tsb::format_tsb_error_code(c.error());
    return std::nullopt;
}

std::optional<std::string> library_startup_message(const app::LibraryState& state) {
    return state.open_error ? state.open_error : state.notice;
}

// --- engine ---

std::expected<EngineStart, std::string> start_engine_thread() {
    auto worker = engine::start_engine_worker(engine::EngineWorkerConfig{});
    if (!worker) return std::unexpected(worker.error());
    EngineStart out;
    out.worker = std::make_unique<engine::EngineWorkerHandle>(std::move(*worker));
    out.client.emplace(engine::new_engine_client(*out.worker));
    return out;
}

std::optional<std::string> choose_startup_notice(const std::optional<std::string>& library,
                                                 const std::optional<std::string>& settings,
                                                 const std::optional<std::string>& saved_game,
                                                 const std::optional<std::string>& prefs,
                                                 const std::optional<std::string>& study) {
    if (library) return library;
    if (saved_game) return saved_game;
    if (settings) return settings;
    if (prefs) return prefs;
    return study;
}

// --- App ---

App::App() : writer(std::make_unique<base::FsWriter>()) {}

App::~App() = default;

std::unique_ptr<App> app_new(StartupServices sv) {
    auto app = std::make_unique<App>();
    App& a = *app;
    // The window's images and the engine's tables come and go in large blocks.
    base::return_large_blocks_on_free();
    // 1. Per-thread interface switches.
    t_nav_rail_layout = true;
    t_shelf_palette = true;
    // 2. Data directory.
    a.data_dir = resolve_data_dir(sv.data_env);
    a.system = sv.system;
    // 3. Interface preferences and the theme.
    auto prefs = read_ui_preferences(a.data_dir);
    a.ui_prefs = std::move(prefs.prefs);
    ui::set_ui_theme(ui_theme_byte(a.ui_prefs));
    // 4. The engine thread.
    auto started = sv.start_engine();
    if (!started) fatal_start(started.error());
    a.engine_worker = std::move(started->worker);
    a.engine.emplace(std::move(*started->client));
    // 5. The outside network, sent before the settings are read.
    a.external_engine = engine::read_external_engine(a.data_dir);
    send_start_network(*a.engine, a.external_engine);
    // 6. Settings.
    auto loaded = load_settings_file(a.data_dir);
    a.settings = loaded.settings;
    a.settings_save = loaded.save;
    // 7. The saved game.
    auto saved = read_saved_game(a.data_dir);
    a.game.saved_session = std::move(saved.session);
    a.game.data_dir = a.data_dir;
    // 8. A fresh game, whatever was restored.
    a.game.session = record::new_session(a.settings);
    // 9. Level, search settings and threads.
    apply_start_settings(*a.engine, a.settings, sv.system);
    // 10. Opening trees.
    a.opening_store = read_opening_trees(a.data_dir);
    // 11. Libraries.
    const auto assets = sv.assets_dir.empty() ? find_assets_dir() : sv.assets_dir;
    a.library = open_libraries_at_start(a.data_dir, assets);
    a.library_cell = std::make_shared<app::LibraryReadCell>();
    a.library_cell->scope = [&lib = a.library] { return app::book_lookup_scope(lib); };
    a.opening_store.book_cache.clear();
    a.opening_store.book_source = app::book_move_source(a.library_cell);
    // 12. Record files named on the command line.
    if (auto paths = command_line_record_paths(sv.arguments, 1); !paths.empty()) {
        start_or_queue_import(a, std::move(paths));
    }
    // 13. Opening training and the review schedule.
    a.training = read_opening_training(a.data_dir / "opening-training.json");
    a.srs = read_study_store(a.data_dir / "learn-srs.json", "lịch ôn");
    a.srs.value.reset();  // the schedule below is the copy that is kept
    a.schedule = std::make_shared<app::LoadedSrsStore>(app::load_srs_store(a.data_dir));
    // 14. Capture settings.
    a.capture = read_capture_settings(sv.capture_env);
    // 15. The board world of the start position.
    a.world = world::board_world_new(core::initial_position_pieces(), core::Side::Red, true);
    a.repaint_time = Clock::now();
    // 16. The start-up notice.
    a.notice = choose_startup_notice(library_startup_message(a.library), loaded.notice, saved.message, prefs.message,
                                     a.training.message ? a.training.message
                                     : a.srs.message ? a.srs.message
                                                     : a.schedule->notice);
    // 17. The frame-timing log and the frame-time ring.
    a.perf_log = open_perf_log(sv.capture_env.perf_log);
    a.frame_budget_ms = kFrameBudgetMs;
    // 18. Sample decoding and the sound output.
    a.samples = std::make_unique<SamplePack>();
    try {
        a.audio_decode = start_audio_decode(*a.samples);
    } catch (const std::system_error&) {
        // Optional: samples are then decoded when first played.
    }
    OpenedAudioOut opened = sv.open_audio ? sv.open_audio(*a.samples)
                                          : OpenedAudioOut{std::make_unique<SilentSink>(), true, {}};
    a.audio = std::move(opened.out);
    a.audio_silent = opened.silent;
    if (!a.audio_silent) {
        const char* driver = SDL_GetCurrentAudioDriver();
        std::printf("[shell] audio: recorded pack + Lotus Pond (SDL %s)\n", driver ? driver : "?");
        std::printf("[shell] audio device: %s, 48000 Hz float stereo, scene lessons mixed in\n", opened.device.c_str());
    } else {
        std::printf("%s\n", std::string(kSilentSinkLine).c_str());
    }
    std::fflush(stdout);
    // 19. The content service and the cover worker.
    a.host.store_dir = a.data_dir / "store";
    a.host.service_address = choose_service_address(sv.tarsu_api, a.data_dir, developer_switches());
    // The endpoint's service id: the study session scopes a learner's review by it.
    if (const auto id = storenet::service_id_for_base_url(a.host.service_address)) a.host.service_id = std::string(*id);
    {
        ServiceClient client = sv.start_service(a.host.service_address, a.host.store_dir, a.host.keys_in_keychain);
        a.host.service = std::move(client.link);
        a.host.service_values = std::move(client.shared);
        a.service_client = std::move(client.client);
    }
    store_service_start_values(*a.host.service_values);
    accounthost::continue_from_recovery(a.host, sv.recover_profiles(a.host.store_dir));
    a.host.steps.scene_step = accounthost::scene_step;
    // Scene lessons play through the device opened above; without one they ask for their own.
    if (opened.scene) a.host.scene.device = opened.scene;
    // The account facts, the catalog's intake and core, and the snapshot saves.
    accounthost::install_store_steps(a.host);
    // Record packs fetched for the collection viewer hear their asset and file events.
    a.pack_downloads.store_dir = a.host.store_dir;
    a.pack_downloads.sources = storenet::store_download_sources(a.host.service_address);
    a.host.steps.dispatch = [inner = std::move(a.host.steps.dispatch), &a](accounthost::AccountHost& h,
                                                                          const accounthost::HostEvent& e) {
        if (inner) inner(h, e);
        if (const auto* event = std::get_if<store::AccountEventKind>(&e))
            if (take_pack_event(a.pack_session, a.pack_downloads, h.account_requests, *event)) h.view_dirty = true;
    };
    // Google sign-in and the account section's actions.
    accounthost::install_sign_in_steps(a.host);
    accounthost::take_start_owner(a.host);
    // The catalog rows read the offline view the client published at start.
    if (a.service_client)
        a.host.store_view.offline_copy_state = [view = a.service_client->offline_view()](std::string_view asset_id,
                                                                                        std::uint32_t rev) {
            return storenet::offline_copy_state(*storenet::current_offline_view(*view), asset_id, rev);
        };
    // ...and the one of the account signed in later.
    if (a.service_client) follow_account_offline_view(a.host, a.service_client->offline_view());
    // Scene lessons: their rows, and their releases fetched and verified from the service.
    a.host.store_view.scene_reference = [](const store::CatalogItem& lesson, std::string_view parent_id) {
        return lesson.parent_id == parent_id && store::read_scene_reference(lesson).has_value();
    };
    a.host.scene.prepare = std::make_shared<accounthost::NetScenePrepare>(a.host);
    auto covers = start_cover_worker(a.host.store_dir / "covers", cover_from_cache(a.host.service_address));
    if (!covers) fatal_start(covers.error());
    a.host.covers.emplace(std::move(*covers));
    // The lesson review: its worker and receipts under the state root.
    accounthost::install_study_session(a.host);
    // Video lessons: their opening, the player's services and the downloads.
    install_lesson_services(a);
    if (a.service_client) follow_offline_view_changes(a.host, a.service_client->offline_view());
    // 20. Drill decks and the weakness profile.
    a.drills = read_study_store(a.data_dir / "learn-drills.json", "thẻ ôn thế cờ");
    a.profile = read_study_store(a.data_dir / "learn-profile.json", "hồ sơ điểm yếu");
    if (a.profile.value)
        if (auto profile = app::read_profile_json(base::write_json(*a.profile.value)))
            a.weakness_lines = profile_lines(*profile);
    return app;
}

world::BoardWorld swap_world(App& app, world::BoardWorld next) {
    next = world::board_world_inherit_shard_specs(std::move(next), app.world);
    return std::exchange(app.world, std::move(next));
}

void install_repaint_callback(App& app, const RepaintCallback& wake) {
    if (app.engine && app.engine->waker) {
        std::lock_guard lock(app.engine->waker->mutex);
        app.engine->waker->wake = wake;
    }
    install_opened_files_waker(wake);
    // The account worker, the catalog threads and a lesson's ended viewing session wake it too.
    app.host.service.repaint->install(wake);
    app.host.session_notifier = wake;
    app.host.scene.repaint = wake;
}

void propagate_activity(App& app, bool active) {
    app.app_active = active;
    accounthost::AccountHost& h = app.host;
    // Kept without marking the host's view: nothing it shows follows the flag, and a wake-up
    // would draw a window that lost the focus for nothing.
    h.app_active = active;
    if (h.service.catalog_events) store::set_catalog_events_active(*h.service.catalog_events, active);
    // A scene lesson plays only in front: hidden or behind another application it pauses.
    if (accounthost::SceneSession* scene = accounthost::running_scene_session(h))
        accounthost::scene_session_set_running(*scene, active && h.scene.window_visible);
}

void run_wake_results(App& app) {
    // 4. The account host's pending events.
    run_host_pass(app);
    UiShell* shell = app.win ? app.win->ui_shell.get() : nullptr;
    // 5. A practice board that shell code asked to close.
    if (std::exchange(app.close_practice_board, false) && shell)
        on_window_pages(app, [&] { close_practice_board(app, *shell); });
    // 6. Bringing the window to the front when asked.
    if (app.bring_window_to_front) {
        app.bring_window_to_front = false;
        if (app.window) bring_window_to_front(app.window);
    }
    // 7. The learning side's pending results: boards that became ready, the lecture's time.
    if (app.win) app.win->lecture_moves = shell && handle_learn_event(app, *shell);
}

void on_window_pages(App& app, const std::function<void()>& run) {
    if (app.record_wiring && app.record_wiring->around_pages)
        app.record_wiring->around_pages(run);
    else
        run();
}

void run_host_pass(App& app) {
    const bool learn_hub = app.win && app.win->home.screen == screens::Screen::Learn;
    std::vector<std::string> texts = accounthost::handle_host_event(app.host, learn_hub);
    for (std::string& text : texts) app.notice = std::move(text);  // the last one stays visible
    // The downloaded copy's opening asks nothing of the person: it must not hide the lesson.
    if (!texts.empty() && app.notice == accounthost::kOpeningDownloadedCopy) app.passing_notice = app.notice;
    if (app.host.recovery_notices_taken != app.recovery_notices_seen) {
        app.recovery_notices_seen = app.host.recovery_notices_taken;
        app.save_progress_offer = true;
    }
    if (app.host.view_dirty) {
        app.host.view_dirty = false;
        ++app.host.store_view_generation;
    } else if (texts.empty()) {
        return;
    }
    // A window in the background shows it when it draws again.
    if (app.win && !window_draws(app)) return;
    schedule_repaint(app.repaint_time, app.last_frame, Clock::now());
}

void save_account_progress_action(App& app) {
    accounthost::reload_account_state(app.host);
    app.save_progress_offer = false;
}

namespace {

// How long a quit waits for the service to confirm the positions it sends.
constexpr auto kExitProgressWait = std::chrono::seconds(3);

// An instant of CLOCK_MONOTONIC, which the loop's steady clock also reads.
std::optional<Instant> host_instant_on_loop_clock(std::optional<content::Instant> at) {
    if (!at) return std::nullopt;
    return Instant(std::chrono::seconds(at->seconds) + std::chrono::nanoseconds(at->nanoseconds));
}

}  // namespace

// --- the application event handler ---

void AppHandler::resumed(EventLoop& loop) {
    if (loop.has_video()) open_window(app_, loop);
    install_lesson_player(app_);
}

void AppHandler::window_event(EventLoop& loop, const SDL_Event& event) {
    if (lesson_player_event(app_, event)) return;
    handle_window_event(app_, loop, event);
}

void AppHandler::user_event(EventLoop&) {
    // A worker woke the loop: the about-to-wait that follows takes its result, and the frame
    // comes within 1/60 s.
    schedule_repaint(app_.repaint_time, app_.last_frame, Clock::now());
}

ControlFlow AppHandler::about_to_wait(EventLoop& loop) {
    App& a = app_;
    const auto now = Clock::now();
    // 1. Settings changed at least 300 ms ago.
    if (auto saved = save_settings(a.settings, a.settings_save, now, false, a.data_dir, *a.writer); saved.notice) {
        a.notice = saved.notice;
    }
    // 2. A background write error, once.
    notice_writer_error(a.notice, a.writer->take_last_error());
    // 3-7 run with the window hidden or gone too: results wait for no frame.
    // 3. Whether we are the active application, to everything that follows it.
    propagate_activity(a, is_app_active(a.window));
    run_wake_results(a);
    // 11. Lessons that left the saved catalog leave the learning index; the window shows it.
    if (prune_left_lesson_segments(a.learn, a.host.lesson_segments_prune, a.host.store_view) && a.win)
        a.repaint_time = Clock::now();
    // 8-12. The next wake-up; the only deadline offered is the background step below.
    bool visible = false;
    if (a.window) visible = (SDL_GetWindowFlags(a.window) & SDL_WINDOW_SHOWN) != 0;
    WakeInputs in{now, std::nullopt, accounthost::account_work_in_flight(a.host), visible, a.screen};
    const bool drawable = a.win && (!a.win->window_occluded || a.capture.capture_dir);
    if (drawable && a.repaint_time && *a.repaint_time <= Clock::now()) run_frame(a, loop);
    // A hidden window draws nothing: what asked for a frame meanwhile waits for it to show
    // again (which redraws it) instead of keeping the loop awake.
    if (!drawable) a.repaint_time.reset();
    // In the background no frame comes by itself, so the loop advances the frames' work
    // without drawing: every kJobStep while some runs, else at whatever wakes it.
    if (a.win && !window_draws(a)) {
        if (!a.background_step || *a.background_step <= Clock::now()) {
            advance_without_frames(a);
            a.background_step.reset();
            if (frame_jobs_running(a)) a.background_step = Clock::now() + kJobStep;
        }
    } else {
        a.background_step.reset();
    }
    lesson_player_pass(a);
    // The heartbeat counts from the end of this wake's work, which may have been long.
    in.now = Clock::now();
    std::optional<Instant> cue;
    if (a.win && a.win->ui_shell) cue = lesson_cue_deadline(a, *a.win->ui_shell);
    in.deadline = earliest({a.background_step, host_instant_on_loop_clock(accounthost::host_wake_deadline(a.host)),
                            lesson_player_deadline(a), cue});
    const WakePlan plan = plan_next_wake(a.repaint_time, in, Clock::now());
    // A wake-up already due draws only a window that draws by itself.
    if (plan.request_redraw && window_draws(a)) a.repaint_time = Clock::now();
    return control_flow_of(plan);
}

void AppHandler::loop_exiting(EventLoop&) {
    App& a = app_;
    drop_lesson_player(a);
    // The lesson's last position, and any other not yet on the service, go up now; one the
    // service has not confirmed within the wait stays unsaved and goes up at the next start.
    accounthost::send_progress_at_exit(a.host, std::chrono::steady_clock::now() + kExitProgressWait);
    close_window(a);
    // A bookmark made less than a second ago, or after a failed save, is written now, and a
    // note still being typed is saved.
    flush_shelf_on_exit(a);
    // Grades handed in but not yet confirmed go to the study journal now.
    accounthost::host_finish_study_at_exit(a.host);
    if (auto err = flush_library_at_exit(a.library)) std::fprintf(stderr, "[shell] %s\n", err->c_str());
    // The header cache follows the last commit, so the next opening reads no headers.
    if (app::HeaderCacheMark* cache = app::header_cache_of(a.library))
        if (auto kept = app::refresh_header_cache(a.library.active, *cache); !kept)
            std::fprintf(stderr, "[library] %s\n", kept.error().c_str());
    if (auto saved = save_settings(a.settings, a.settings_save, Clock::now(), true, a.data_dir, *a.writer);
        saved.notice) {
        std::fprintf(stderr, "[shell] %s\n", saved.notice->c_str());
    }
    a.writer->wait_idle();
    if (auto err = a.writer->take_last_error()) {
        std::fprintf(stderr, "%s%s\n", std::string(kWriterErrorAtExit).c_str(), err->c_str());
    }
}

}  // namespace velqa::shell
