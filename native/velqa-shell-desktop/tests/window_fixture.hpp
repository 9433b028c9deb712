// The window tests' fixture: the real program on a scratch data directory, its window open
// under the test's display, driven by window events and looked at through the widget list and
// the painted text.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "scratch_dir.hpp"
#include "velqa-base/atomic_file.hpp"
#include "velqa-shell-desktop/learn/lesson_window_player.hpp"
#include "velqa-shell-desktop/platform/event_loop.hpp"
#include "velqa-shell-desktop/platform/window.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/startup/settings_file.hpp"
#include "window_events.hpp"
#include "window_test_support.hpp"

namespace velqa::shell {

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TARSU_ASSETS_DIR", (std::string(VELQA_BINARY_DIR) + "/assets").c_str(), 1);
        ::unsetenv("VELQA_TEST");
        auto created = EventLoop::create();
        ASSERT_TRUE(created) << created.error();
        loop_ = std::move(*created);
        if (!loop_->has_video()) GTEST_SKIP() << "no display";
    }
    void TearDown() override {
        stop();
        loop_.reset();
    }
    void stop() {
        if (app_) {
            if (app_->writer) app_->writer->wait_idle();
            // As the program's loop does at its end: the lesson player is one a process, and a
            // test's player left behind would stand in for the next test's.
            drop_lesson_player(*app_);
            close_window(*app_);
        }
        app_.reset();
    }

    // The program's start-up on the scratch data directory: no capture, no service.
    StartupServices services() const {
        StartupServices sv;
        sv.data_env = {dir_.path().string(), {}, {}, {}};
        sv.capture_env = {};
        sv.tarsu_api = std::nullopt;
        sv.arguments = {"tarsu"};
        sv.assets_dir = std::string(VELQA_BINARY_DIR) + "/assets";
        sv.open_audio = open_audio_;
        return sv;
    }
    // The window open with its fonts in, recording what it paints.
    void launch(StartupServices sv) {
        app_ = app_new(std::move(sv));
        open_window_ready(*app_, *loop_);
        ASSERT_TRUE(app_->win);
        app_->win->ui.set_recording(true);
    }
    // `settings` written to the data directory without the intro and animations, so software
    // rendering needs few frames. The real engine thread unless `fake` (then the engine is only
    // channels and the test answers its commands itself).
    void start(record::SessionSettings settings, bool fake = false,
               std::optional<engine::SystemInfo> system = std::nullopt) {
        settings.launch_intro = false;
        settings.animations = false;
        testing::write_text(dir_.path() / "settings.json", settings_json_bytes(settings));
        StartupServices sv = services();
        if (system) sv.system = *system;
        if (fake) {
            fake_ = FakeEngine{};
            sv.start_engine = [this]() -> std::expected<EngineStart, std::string> {
                EngineStart s;
                s.client.emplace(
                    engine::new_engine_client(fake_.commands, fake_.replies, fake_.generation, fake_.waker));
                return s;
            };
        }
        launch(std::move(sv));
    }

    void frames(int n) {
        for (int i = 0; i < n; ++i) paced_frame(*app_, *loop_);
    }
    void click_at(std::array<int, 2> p) {
        testing::send_motion(*app_, *loop_, p[0], p[1]);
        frames(1);
        testing::send_button(*app_, *loop_, true, p[0], p[1]);
        frames(1);
        testing::send_button(*app_, *loop_, false, p[0], p[1]);
        frames(1);
    }
    // The window point at the centre of the widget carrying `label`, after up to `wait` frames.
    std::optional<std::array<int, 2>> widget_point(std::string_view label, int wait = 120) {
        for (int i = 0; i < wait; ++i) {
            if (auto p = testing::widget_centre(*app_, label)) return p;
            frames(1);
        }
        return std::nullopt;
    }
    bool click_widget(std::string_view label, int wait = 120) {
        const auto p = widget_point(label, wait);
        if (!p) return false;
        click_at(*p);
        return true;
    }
    // Some text row painted in the last frame holds `text`.
    bool painted(std::string_view text) const {
        for (const auto& [layer, s] : app_->win->ui.recorded_shapes())
            if (auto* t = std::get_if<ui::TextShape>(&s))
                for (const auto& row : t->galley.rows)
                    if (row.text.find(text) != std::string::npos) return true;
        return false;
    }
    bool shows_text(std::string_view text, int wait) {
        for (int i = 0; i < wait; ++i) {
            frames(1);
            if (painted(text)) return true;
        }
        return false;
    }
    // Squares as the board world numbers them: rank 0 is Black's back rank. While the new
    // game's pieces still land, a click selects nothing: try again a few frames later.
    bool move_by_clicks(int ff, int fr, int tf, int tr) {
        const auto from = testing::square_point(*app_, ff, fr), to = testing::square_point(*app_, tf, tr);
        if (!from || !to) return false;
        for (int i = 0; i < 60 && !app_->world.selected; ++i) {
            click_at(*from);
            if (!app_->world.selected) frames(5);
        }
        if (!app_->world.selected) return false;
        click_at(*to);
        return true;
    }
    // Menu, then the new-game page, then the board with Red to move.
    void start_game_from_menu() {
        ASSERT_TRUE(widget_point("Bắt đầu ván mới")) << "no menu";
        ASSERT_TRUE(click_widget("Bắt đầu ván mới"));
        for (int i = 0; i < 120 && app_->win->home.screen != screens::Screen::Setup; ++i) frames(1);
        ASSERT_EQ(app_->win->home.screen, screens::Screen::Setup);
        frames(2);  // the page's own button replaces the menu's in the widget list
        ASSERT_TRUE(click_widget("Bắt đầu ván mới")) << "no new-game page";
        for (int i = 0; i < 120 && app_->win->home.screen != screens::Screen::Play; ++i) frames(1);
        ASSERT_EQ(app_->win->home.screen, screens::Screen::Play);
    }
    // The window as drawn by the next frame, as a PNG in the scratch folder (and in
    // VELQA_TEST_SHOTS when set, to be looked at).
    void shoot(const std::string& name) {
        const std::filesystem::path png = dir_.path() / (name + ".png");
        app_->win->surface->capture_path = png.string();
        frames(2);
        EXPECT_TRUE(std::filesystem::exists(png)) << png;
        if (const char* out = std::getenv("VELQA_TEST_SHOTS"))
            std::filesystem::copy_file(png, std::filesystem::path(out) / (name + ".png"),
                                       std::filesystem::copy_options::overwrite_existing);
    }

    testing::ScratchDir dir_;
    FakeEngine fake_;
    std::function<OpenedAudioOut(SamplePack&)> open_audio_;  // none: SilentSink
    std::unique_ptr<EventLoop> loop_;
    std::unique_ptr<App> app_;
};

}  // namespace velqa::shell
