/*
 * Runs appearance and settings actions through handle_ui_action on an App built without a window,
 * then checks what each one leaves behind: settings, notice text, log lines and files. A setting
 * change has to reach app.settings, the running game's session and, for search limits, the engine
 * client, so the tests compare those copies. Settings are written after a delay measured on the
 * fixture's own clock, which moves only when a test advances it. Theme changes are written through
 * a separate preferences file, and the active theme lives outside the App, so the fixture puts it
 * back afterwards.
 */
#include "velqa-shell-desktop/hosts/appearance_actions.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "velqa-base/atomic_file.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-shell-desktop/tests/test_dir.hpp"
#include "velqa-shell-desktop/hosts/home_view.hpp"
#include "velqa-shell-desktop/hosts/ui_actions.hpp"
#include "velqa-shell-desktop/platform/window.hpp"
#include "velqa-world/session_board.hpp"

namespace velqa::shell {
namespace {

using screens::SettingChange;
using screens::UiAction;
using screens::UiKind;

// Members are destroyed in reverse order, so dir, declared first, outlives app and the writer that
// app holds. The log and clock callbacks capture this and read the members directly, which ties
// them to the fixture's lifetime.
struct Appearance : ::testing::Test {
    TestDir dir;
    App app;
    UiShell shell;
    std::vector<std::string> logs;
    SettingsClock::time_point now = SettingsClock::time_point{} + std::chrono::hours(1);

    Appearance() {
        app.data_dir = dir.path;
        app.settings = file_default_settings();
        // Nothing in the fixture answers on these channels. The tests therefore look at what the
        // client itself recorded, such as threads_sent and clock_ms, and not at replies.
        app.engine.emplace(engine::new_engine_client(
            std::make_shared<engine::CommandChannel>(), std::make_shared<engine::ReplyChannel>(),
            std::make_shared<std::atomic<std::uint64_t>>(0), std::make_shared<engine::WakerCell>()));
        shell.services.log = [this](std::string_view line) { logs.emplace_back(line); };
        shell.services.now = [this] { return now; };
        // A fixed processor count keeps the expected thread numbers the same on every machine.
        shell.system.online_processors = 8;
        // The session has to exist before the world, which is replayed from it on the next line.
        app.game.session = record::new_session(app.settings, 7);
        app.world = *world::world_from_session_replay(app.game.session);
    }
    // The theme is process-wide state, so a test that switched it would otherwise decide what the
    // next test starts with.
    ~Appearance() override { ui::set_ui_theme(1); }
    void run(const UiAction& a) { handle_ui_action(app, shell, a); }
    void change(SettingChange c) { run(UiAction::change_setting(c)); }
    // Waits for the writer first, since a file read while a write is still queued would show old
    // contents. A missing file reads as an empty string, which the delayed-save test relies on.
    std::string read_file(std::string_view name) {
        app.writer->wait_idle();
        std::ifstream in(dir.path / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(Appearance, BoardStylesByIndexAndPriority) {
    // Three flags at once show that choosing a style clears every other flag. Style 1 has no flag
    // of its own: it is the state in which all six are false.
    app.settings.classic_board = app.settings.wood_board = app.settings.dark_board = true;
    run(UiAction::index(UiKind::SetBoardStyle, 1));
    const auto& s = app.settings;
    EXPECT_FALSE(s.classic_board || s.dark_board || s.wood_board || s.cream_board || s.moss_board || s.imperial_board);
    EXPECT_EQ(app.notice, "Bàn cờ: Đá sáng");

    app.settings.wood_board = true;
    // Only indices 0 to 6 name a board. An index of 9 leaves the wood board in place, and the
    // notice names the style still in use.
    run(UiAction::index(UiKind::SetBoardStyle, 9));
    EXPECT_TRUE(app.settings.wood_board);
    EXPECT_EQ(app.notice, "Bàn cờ: Gỗ chạm");

    // Two flags from an edited file: the priority order picks moss, and Next moves on to imperial.
    app.settings.wood_board = false;
    app.settings.classic_board = app.settings.moss_board = true;
    EXPECT_EQ(board_style_index(app.settings), 5u);
    run(UiAction::plain(UiKind::NextBoardStyle));
    EXPECT_TRUE(app.settings.imperial_board);
    EXPECT_FALSE(app.settings.moss_board || app.settings.classic_board);
    EXPECT_EQ(app.notice, "Bàn cờ: Hoàng gia · Tử đàn");
    // The change only schedules a save; the due time is what a later save call checks.
    EXPECT_TRUE(app.settings_save.due.has_value());
}

TEST_F(Appearance, NextStyleFromEachFlag) {
    using S = record::SessionSettings;
    // The flag is a pointer to the one member to switch on; nullptr leaves all flags off, which is
    // style 1, so its successor is 2.
    struct Row {
        bool S::*flag;
        std::uint32_t next;
    };
    const Row boards[] = {{&S::imperial_board, 0}, {&S::moss_board, 6}, {&S::cream_board, 5}, {&S::classic_board, 1},
                          {&S::wood_board, 4},     {&S::dark_board, 3}, {nullptr, 2}};
    for (const Row& r : boards) {
        S s{};
        if (r.flag) s.*r.flag = true;
        // The wrap shows in the imperial board: index 6 gives (6 + 1) % 7 = 0, the classic one.
        // Pieces have one style more and wrap at 8.
        EXPECT_EQ((board_style_index(s) + 1) % 7, r.next);
    }
    const Row pieces[] = {
        {&S::boxwood_pieces, 6}, {&S::moss_pieces, 7}, {&S::imperial_pieces, 0}, {&S::cream_pieces, 5},
        {&S::classic_pieces, 1}, {&S::wood_pieces, 4}, {&S::jade_pieces, 3},     {nullptr, 2}};
    for (const Row& r : pieces) {
        S s{};
        if (r.flag) s.*r.flag = true;
        EXPECT_EQ((piece_style_index(s) + 1) % 8, r.next);
    }
    // Starts from the last piece style, 7, so that the action itself has to wrap to 0.
    set_piece_style(app.settings, 7);
    run(UiAction::plain(UiKind::NextPieceStyle));
    EXPECT_TRUE(app.settings.classic_pieces);
    EXPECT_FALSE(app.settings.imperial_pieces);
    EXPECT_EQ(app.notice, "Quân cờ: Cổ điển");
    run(UiAction::index(UiKind::SetPieceStyle, 1));
    EXPECT_EQ(piece_style_index(app.settings), 1u);
    EXPECT_EQ(app.notice, "Quân cờ: Ngọc sáng");
}

TEST_F(Appearance, ViewPresetsNeedTheScene) {
    run(UiAction::plain(UiKind::CycleViewPreset));
    EXPECT_TRUE(logs.empty());  // no scene: nothing to move

    app.win = std::make_unique<WindowState>();
    app.win->surface = std::make_unique<ui::RenderSurface>();
    auto& scene = app.win->surface->scene_surface.scene;
    scene = std::make_unique<scene::Scene3d>();
    // Both camera fields are filled in beforehand so the checks below can show that a preset
    // change drops a running transition and an override.
    scene->camera.camera_transition = scene::CameraTransition{};
    scene->camera.override_camera = scene::SceneCamera{};
    EXPECT_EQ(build_home_view(app).view_preset_name, std::optional<std::string>("Overview"));
    for (const char* name : {"Topview", "Closeup", "Overview"}) {
        run(UiAction::plain(UiKind::CycleViewPreset));
        EXPECT_EQ(build_home_view(app).view_preset_name, std::optional<std::string>(name));  // the play view's text
    }
    // Three steps through three presets end where they began, at 0.
    EXPECT_EQ(scene->camera.view_preset, 0);
    EXPECT_FALSE(scene->camera.camera_transition.has_value());
    EXPECT_FALSE(scene->camera.override_camera.has_value());
    EXPECT_EQ(logs, (std::vector<std::string>{"[shell] view preset → Topview\n", "[shell] view preset → Closeup\n",
                                              "[shell] view preset → Overview\n"}));
    // A byte beyond the presets is not ignored: 7 lands on Closeup.
    run(UiAction::byte(UiKind::SetViewPreset, 7));
    EXPECT_EQ(scene->camera.view_preset, std::uint8_t(scene::ViewPreset::Closeup));
    run(UiAction::byte(UiKind::SetViewPreset, 1));
    EXPECT_EQ(scene->camera.view_preset, std::uint8_t(scene::ViewPreset::Topview));
    // Still the three lines from cycling; setting a preset directly logs nothing.
    EXPECT_EQ(logs.size(), 3u);
    // scene is a reference into the window's surface, so it has to be reset before the window
    // goes.
    scene.reset();
    app.win.reset();
}

TEST_F(Appearance, SettingChangesAreCappedAndReachTheGameTheEngineAndTheFile) {
    change({SettingChange::Kind::Volume, false, 150});
    EXPECT_EQ(app.settings.volume, 100);
    EXPECT_EQ(app.game.session.settings.volume, 100);

    SettingChange limits{SettingChange::Kind::SearchLimits};
    // Each number lies above its cap, so the stored values are the caps themselves: 64 threads,
    // 1024 MB, 3600 s and depth 127.
    limits.limits = {true, 4096, 9999, 200, 255};
    // Given a value so the check below can show that new limits clear it.
    app.engine->clock_ms = 1234;
    change(limits);
    const auto& s = app.settings;
    EXPECT_TRUE(s.search_custom);
    EXPECT_EQ(s.search_threads, 64);
    EXPECT_EQ(s.search_hash_mb, 1024);
    EXPECT_EQ(s.search_time_s, 3600);
    EXPECT_EQ(s.search_depth, 127);
    EXPECT_EQ(app.game.session.settings.search_threads, 64);
    EXPECT_FALSE(app.engine->clock_ms.has_value());
    EXPECT_EQ(app.engine->search_settings, (engine::CustomSearch{1024, 3600, 64, 127, true}));
    EXPECT_EQ(app.engine->threads_sent, 8);  // the processors bound the custom count

    // A thread count of 0 leaves custom search, and the engine goes back to its default count.
    change({SettingChange::Kind::SearchThreads, false, 0});
    EXPECT_FALSE(app.settings.search_custom);
    EXPECT_EQ(app.engine->threads_sent, engine::engine_default_threads(shell.system));

    change({SettingChange::Kind::Animations, false});
    EXPECT_FALSE(app.game.session.settings.animations);

    // The debounced writer: nothing before 300 ms, the whole settings after.
    save_app_settings(app, shell, false);
    EXPECT_EQ(read_file(kSettingsFileName), "");
    // The clock has stood still since the changes, so this lands exactly on the 300 ms limit,
    // which already counts as due.
    now += std::chrono::milliseconds(300);
    save_app_settings(app, shell, false);
    EXPECT_EQ(read_file(kSettingsFileName), settings_json_bytes(app.settings));
    auto back = read_session_settings(read_file(kSettingsFileName));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->volume, 100);
    EXPECT_FALSE(back->animations);
}

TEST_F(Appearance, ThemeFileKeepsUnknownMembersInKeyOrder) {
    // The members are out of order and the schema number differs, so the expected text shows
    // sorting, a schema rewritten to 1, and unknown members carried over.
    ASSERT_TRUE(base::write_file_atomic(
        dir.path / kUiPrefsFile, R"({"zeta": [1, 2], "schema": 9, "alpha": {"b": true}, "theme": "liquid-light"})"));
    app.ui_prefs = read_ui_preferences(dir.path).prefs;
    run(UiAction::flag(UiKind::SetTheme, false));
    const std::string golden =
        "{\n  \"alpha\": {\n    \"b\": true\n  },\n  \"schema\": 1,\n  \"theme\": \"jade-dark\",\n  \"zeta\": [\n    "
        "1,\n"
        "    2\n  ]\n}";
    EXPECT_EQ(read_file(kUiPrefsFile), golden);
    EXPECT_EQ(app.ui_prefs.theme_changes, 1u);
    EXPECT_EQ(app.notice, "Giao diện: Tối · Ngọc & Thạch");
    EXPECT_FALSE(ui::is_liquid_light());

    // The same theme again: written again, counted once.
    std::filesystem::remove(dir.path / kUiPrefsFile);
    // With the file gone, matching the same text proves that the unknown members come from
    // app.ui_prefs in memory and that an unchanged theme does not skip the write.
    run(UiAction::flag(UiKind::SetTheme, false));
    EXPECT_EQ(read_file(kUiPrefsFile), golden);
    EXPECT_EQ(app.ui_prefs.theme_changes, 1u);

    run(UiAction::flag(UiKind::SetTheme, true));
    EXPECT_EQ(app.ui_prefs.theme_changes, 2u);
    EXPECT_EQ(app.notice, "Giao diện: Sáng · Liquid Glass");
    EXPECT_TRUE(ui::is_liquid_light());
    EXPECT_EQ(read_ui_preferences(dir.path).prefs.theme, "liquid-light");
}

TEST_F(Appearance, RefusedThemeWriteKeepsTheThemeForTheRun) {
    ASSERT_TRUE(base::write_file_atomic(dir.path / "plain-file", "x"));
    app.data_dir = dir.path / "plain-file";  // no folder can be made under a file
    run(UiAction::flag(UiKind::SetTheme, false));
    // The theme is applied even though saving it failed.
    EXPECT_FALSE(ui::is_liquid_light());
    EXPECT_EQ(app.ui_prefs.theme, "jade-dark");
    ASSERT_TRUE(app.notice.has_value());
    // Only the fixed start and end of the notice are compared; the text between the brackets is
    // left open.
    EXPECT_TRUE(app.notice->starts_with("Không lưu được lựa chọn giao diện (")) << *app.notice;
    EXPECT_TRUE(app.notice->ends_with("). Vẫn dùng trong phiên này.")) << *app.notice;
    EXPECT_EQ(app.ui_prefs.message, app.notice);

    app.data_dir = dir.path;
    run(UiAction::flag(UiKind::SetTheme, true));
    // A write that succeeds clears the message left by the failed one.
    EXPECT_FALSE(app.ui_prefs.message.has_value());
}

}  // namespace
}  // namespace velqa::shell
