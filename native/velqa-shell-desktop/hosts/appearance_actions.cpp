/*
 * Carries out the actions that change the look and the settings, and spreads each change to the
 * parts that hold their own copy. Styles are kept as flags in the settings; the index functions
 * read them by priority, the set functions write them, and apply_scene_styles hands them to the 3D
 * scene. A style or settings change marks the settings as changed, while a theme change writes its
 * own file at once. handle_appearance_action is the entry and reports whether the action belonged
 * here.
 */
#include "velqa-shell-desktop/hosts/appearance_actions.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <cstdio>

#include "velqa-base/atomic_file.hpp"
#include "velqa-screens/settings/appearance_picker.hpp"
#include "velqa-shell-desktop/hosts/ui_actions.hpp"
#include "velqa-shell-desktop/platform/window.hpp"
#include "velqa-shell-desktop/startup/startup.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::shell {
namespace {

using record::SessionSettings;
using screens::UiAction;
using screens::UiKind;

// Null when the window, its surface or the scene does not exist; callers then skip their scene
// part.
scene::Scene3d* scene_of(App& app) {
    if (!app.win || !app.win->surface) return nullptr;
    return app.win->surface->scene_surface.scene.get();
}

void log_line(UiShell& shell, std::string_view line) {
    if (shell.services.log)
        shell.services.log(line);
    else
        std::fputs(std::string(line).c_str(), stdout);
}

// With a value the preset is set silently; without one it moves to the next and logs the name.
void view_preset(App& app, UiShell& shell, std::optional<std::uint8_t> set_to) {
    scene::Scene3d* scene = scene_of(app);
    if (!scene) return;
    // The preset shows only once no transition, fit view or fitted override stands before it.
    scene::CameraState& c = scene->camera;
    c.camera_transition.reset();
    c.fit_view.reset();
    c.override_camera.reset();
    if (set_to) {
        c.view_preset = std::uint8_t(screens::view_preset_from_byte(*set_to));
        return;
    }
    // Goes 0, 1, 2 and back to 0. The clamp comes first, so a stored byte of 7 counts as 2 and
    // also leads to 0.
    const auto next = scene::ViewPreset((std::min<std::uint8_t>(c.view_preset, 2) + 1) % 3);
    c.view_preset = std::uint8_t(next);
    log_line(shell, fmt::format("[shell] view preset → {}\n", preset_name(next)));
}

}  // namespace

std::string_view preset_name(scene::ViewPreset p) {
    switch (p) {
        case scene::ViewPreset::Overview: return "Overview";
        case scene::ViewPreset::Topview: return "Topview";
        default: return "Closeup";
    }
}

// The scene follows the settings' style flags; its asset sets load on first use.
void apply_scene_styles(App& app) {
    if (scene::Scene3d* scene = scene_of(app)) apply_scene_styles(*scene, app.settings);
}

// Nine flags are stored as requests before the load call, which takes the other four as arguments.
void apply_scene_styles(scene::Scene3d& scene, const SessionSettings& s) {
    scene::RequestedStyles& r = scene.sets.requested;
    r.classic_board = s.classic_board;
    r.classic_pieces = s.classic_pieces;
    r.cream_board = s.cream_board;
    r.cream_pieces = s.cream_pieces;
    r.moss_board = s.moss_board;
    r.moss_pieces = s.moss_pieces;
    r.imperial_board = s.imperial_board;
    r.imperial_pieces = s.imperial_pieces;
    r.boxwood_pieces = s.boxwood_pieces;
    scene::load_scene_asset_set(scene, s.dark_board, s.jade_pieces, s.wood_board, s.wood_pieces);
}

namespace {

// The name is looked up from the flags after the change, so the notice names the style in force
// even when an index past the table was ignored.
void style_changed(App& app, UiShell& shell, bool board) {
    apply_scene_styles(app);
    mark_app_settings_changed(app, shell);
    if (board)
        app.notice = fmt::format("Bàn cờ: {}", screens::kBoardStyles[board_style_index(app.settings)].name);
    else
        app.notice = fmt::format("Quân cờ: {}", screens::kPieceStyles[piece_style_index(app.settings)].name);
}

void set_theme(App& app, bool light) {
    UiPrefs& prefs = app.ui_prefs;
    const bool was_dark = prefs.theme == "jade-dark";
    // True just when the theme flips: dark now and light wanted, or not dark now and dark wanted.
    // Choosing the current theme again does not count.
    if (was_dark == light) ++prefs.theme_changes;
    prefs.theme = light ? "liquid-light" : "jade-dark";
    // A failed write does not stop the change: the theme is still applied below, and the error
    // text is kept in the preferences and shown as the notice.
    auto written = base::write_file_atomic(app.data_dir / kUiPrefsFile, ui_preferences_bytes(prefs, light));
    if (written)
        prefs.message.reset();
    else
        prefs.message = fmt::format(fmt::runtime(kPrefsWriteFailed), written.error());

    ui::set_ui_theme(light ? 1 : 0);
    if (app.win && app.win->surface) app.win->surface->scene_surface.light_theme = light;
    if (scene::Scene3d* scene = scene_of(app)) scene->light_theme = light;
    app.notice = written ? fmt::format("Giao diện: {}", light ? "Sáng · Liquid Glass" : "Tối · Ngọc & Thạch")
                         : *prefs.message;
}

void apply_setting_change(SessionSettings& s, const screens::SettingChange& c) {
    using K = screens::SettingChange::Kind;
    switch (c.kind) {
        case K::Animations: s.animations = c.flag; break;
        case K::LaunchIntro: s.launch_intro = c.flag; break;
        case K::AutoQuality: s.auto_quality = c.flag; break;
        case K::Sound: s.sound = c.flag; break;
        case K::Music: s.music = c.flag; break;
        case K::Volume: s.volume = std::min<std::uint8_t>(c.value, 100); break;
        case K::AutoSaveFinished: s.auto_save_finished = c.flag; break;
        case K::SearchThreads:
            // A thread count of 0 turns the custom search off and any other value turns it on. The
            // value is stored as given; the cap of 64 is applied where change_setting passes it
            // on.
            s.search_threads = c.value;
            s.search_custom = c.value != 0;
            break;
        case K::SearchLimits:
            s.search_custom = c.limits.custom;
            s.search_threads = std::min<std::uint8_t>(c.limits.threads, 64);
            s.search_time_s = std::min<std::uint16_t>(c.limits.time_s, 3600);
            s.search_hash_mb = std::min<std::uint16_t>(c.limits.hash_mb, 1024);
            s.search_depth = std::min<std::uint8_t>(c.limits.depth, 127);
            break;
    }
}

// app.settings is changed first, and everything after it is derived from there: the game session's
// copy, the engine, the sound, the window's governor and the intro. All of these are refreshed on
// any change, so a new volume also sets the engine's search settings again.
void change_setting(App& app, UiShell& shell, const screens::SettingChange& change) {
    SessionSettings& s = app.settings;
    apply_setting_change(s, change);

    SessionSettings& g = app.game.session.settings;
    g.sound = s.sound;
    g.volume = s.volume;
    g.music = s.music;
    g.animations = s.animations;
    g.auto_quality = s.auto_quality;
    g.auto_save_finished = s.auto_save_finished;
    g.search_custom = s.search_custom;
    g.launch_intro = s.launch_intro;
    // Capped again, since app.settings may hold a larger number: a stored 200 threads reaches the
    // session as 64.
    g.search_threads = std::min<std::uint8_t>(s.search_threads, 64);
    g.search_hash_mb = std::min<std::uint16_t>(s.search_hash_mb, 1024);
    g.search_time_s = std::min<std::uint16_t>(s.search_time_s, 3600);
    g.search_depth = std::min<std::uint8_t>(s.search_depth, 127);

    if (app.engine) {
        engine::EngineClient& e = *app.engine;
        e.clock_ms.reset();
        e.search_settings = engine::CustomSearch{
            std::min<std::uint16_t>(s.search_hash_mb, 1024), std::min<std::uint16_t>(s.search_time_s, 3600),
            std::min<std::uint8_t>(s.search_threads, 64), std::min<std::uint8_t>(s.search_depth, 127), s.search_custom};
        engine::engine_set_threads(e, start_thread_count(s, shell.system));
    }

    if (app.audio) {
        // Without a window the program counts as focused, so music is not held back.
        const bool focused = !app.win || (app.win->window_focused && !app.win->window_occluded);
        app.audio->set_volume(float(s.volume) / 100.0f);
        // An open lesson view silences both sound and music. Losing focus or being covered stops
        // the music alone.
        app.audio->set_enabled(s.sound && !shell.lesson_view_open);
        app.audio->set_music(s.music && focused && !shell.lesson_view_open);
    }
    // A forced tier keeps the governor off whatever the setting says.
    if (app.win) app.win->governor.active = s.auto_quality && !app.win->forced_tier;
    if (!s.animations) app.world.launch_cine.reset();
    mark_app_settings_changed(app, shell);
}

}  // namespace

// The order of the tests is the priority when several flags are set: imperial and wood together
// give 6. Style 1 has no flag of its own and is what remains when none is set.
std::uint32_t board_style_index(const SessionSettings& s) {
    if (s.imperial_board) return 6;
    if (s.moss_board) return 5;
    if (s.cream_board) return 4;
    if (s.classic_board) return 0;
    if (s.wood_board) return 3;
    if (s.dark_board) return 2;
    return 1;
}

// The priority does not follow the numbers: boxwood (5) wins over moss (6) and imperial (7).
std::uint32_t piece_style_index(const SessionSettings& s) {
    if (s.boxwood_pieces) return 5;
    if (s.moss_pieces) return 6;
    if (s.imperial_pieces) return 7;
    if (s.cream_pieces) return 4;
    if (s.classic_pieces) return 0;
    if (s.wood_pieces) return 3;
    if (s.jade_pieces) return 2;
    return 1;
}

// At most one of these flags is left set. Style 1 matches none of the comparisons and so clears
// them all.
void set_board_style(SessionSettings& s, std::uint32_t n) {
    if (n >= screens::kBoardStyles.size()) return;
    s.classic_board = n == 0;
    s.dark_board = n == 2;
    s.wood_board = n == 3;
    s.cream_board = n == 4;
    s.moss_board = n == 5;
    s.imperial_board = n == 6;
}

void set_piece_style(SessionSettings& s, std::uint32_t n) {
    if (n >= screens::kPieceStyles.size()) return;
    s.classic_pieces = n == 0;
    s.jade_pieces = n == 2;
    s.wood_pieces = n == 3;
    s.cream_pieces = n == 4;
    s.boxwood_pieces = n == 5;
    s.moss_pieces = n == 6;
    s.imperial_pieces = n == 7;
}

std::string ui_preferences_bytes(const UiPrefs& prefs, bool light) {
    // Starts from a copy of the kept members, so entries this program does not use survive a
    // rewrite; "schema" and "theme" replace members of the same name. The theme follows the light
    // argument, not prefs.theme.
    base::JsonObject members = prefs.rest;
    members["schema"] = base::Json(std::uint64_t{prefs.schema});
    members["theme"] = base::Json(std::string(light ? "liquid-light" : "jade-dark"));
    std::string out;
    out.reserve(128);
    out += base::write_json(base::Json(std::move(members)), base::JsonStyle::Pretty);
    return out;
}

bool handle_appearance_action(App& app, UiShell& shell, const UiAction& action) {
    auto index = [&]() -> std::uint32_t {
        if (auto* i = std::get_if<std::uint32_t>(&action.payload)) return *i;
        // An action without an index gets one past any table, which the set functions ignore.
        return UINT32_MAX;
    };
    switch (action.kind) {
        case UiKind::SetViewPreset: {
            const auto* b = std::get_if<std::uint8_t>(&action.payload);
            view_preset(app, shell, b ? *b : std::uint8_t{0});
            return true;
        }
        case UiKind::CycleViewPreset: view_preset(app, shell, std::nullopt); return true;
        case UiKind::NextBoardStyle:
            // The divisor must match the number of styles that board_style_index can return, 0 to
            // 6, so that 6 wraps to 0; the pieces use 8 in the same way.
            set_board_style(app.settings, (board_style_index(app.settings) + 1) % 7);
            style_changed(app, shell, true);
            return true;
        case UiKind::NextPieceStyle:
            set_piece_style(app.settings, (piece_style_index(app.settings) + 1) % 8);
            style_changed(app, shell, false);
            return true;
        case UiKind::SetBoardStyle:
            set_board_style(app.settings, index());
            style_changed(app, shell, true);
            return true;
        case UiKind::SetPieceStyle:
            set_piece_style(app.settings, index());
            style_changed(app, shell, false);
            return true;
        case UiKind::SetTheme: {
            const auto* light = std::get_if<bool>(&action.payload);
            set_theme(app, light ? *light : true);
            return true;
        }
        case UiKind::ChangeSetting:
            // The action counts as handled even when it carries no change, so the dispatcher does
            // not offer it elsewhere.
            if (const auto* c = std::get_if<screens::SettingChange>(&action.payload)) change_setting(app, shell, *c);
            return true;
        default: return false;
    }
}

}  // namespace velqa::shell
