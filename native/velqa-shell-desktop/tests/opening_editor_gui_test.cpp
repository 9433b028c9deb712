// The opening tree editor in the real window: "Binh pháp", a new tree, three moves added
// through "Thêm nhánh", "Lưu". The branch graph grows with each move, and the saved tree is in the
// store file that the next start reads.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "scratch_dir.hpp"
#include "velqa-app/study/opening.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-shell-desktop/platform/event_loop.hpp"
#include "velqa-shell-desktop/platform/window.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/startup/settings_file.hpp"
#include "window_events.hpp"
#include "window_test_support.hpp"

namespace velqa::shell {
namespace {

namespace fs = std::filesystem;

class OpeningEditorGui : public ::testing::Test {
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
        if (app_) {
            if (app_->writer) app_->writer->wait_idle();
            close_window(*app_);
        }
        app_.reset();
    }

    void start() {
        auto settings = file_default_settings();
        settings.launch_intro = false;
        settings.animations = false;
        testing::write_text(dir_.path() / "settings.json", settings_json_bytes(settings));
        StartupServices sv;
        sv.data_env = {dir_.path().string(), {}, {}, {}};
        sv.capture_env = {};
        sv.tarsu_api = std::nullopt;
        sv.arguments = {"tarsu"};
        sv.assets_dir = std::string(VELQA_BINARY_DIR) + "/assets";
        // The engine is only channels: nothing here asks it.
        sv.start_engine = [this]() -> std::expected<EngineStart, std::string> {
            EngineStart s;
            s.client.emplace(engine::new_engine_client(fake_.commands, fake_.replies, fake_.generation, fake_.waker));
            return s;
        };
        app_ = app_new(std::move(sv));
        open_window_ready(*app_, *loop_);
        ASSERT_TRUE(app_->win);
        app_->win->ui.set_recording(true);
    }

    void frames(int n) {
        for (int i = 0; i < n; ++i) run_frame(*app_, *loop_);
    }
    void click_at(std::array<int, 2> p) {
        testing::send_motion(*app_, *loop_, p[0], p[1]);
        frames(1);
        testing::send_button(*app_, *loop_, true, p[0], p[1]);
        frames(1);
        testing::send_button(*app_, *loop_, false, p[0], p[1]);
        frames(1);
    }
    bool click_widget(std::string_view label, int wait = 120) {
        for (int i = 0; i < wait; ++i) {
            if (auto p = testing::widget_centre(*app_, label)) {
                click_at(*p);
                return true;
            }
            frames(1);
        }
        return false;
    }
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
    // The window as drawn by the next frame, as a PNG in the scratch folder (and in
    // VELQA_TEST_SHOTS when set, to be looked at).
    void shoot(const std::string& name) {
        const fs::path png = dir_.path() / (name + ".png");
        app_->win->surface->capture_path = png.string();
        frames(2);
        EXPECT_TRUE(fs::exists(png)) << png;
        if (const char* out = std::getenv("VELQA_TEST_SHOTS"))
            fs::copy_file(png, fs::path(out) / (name + ".png"), fs::copy_options::overwrite_existing);
    }
    testing::ScratchDir dir_;
    FakeEngine fake_;
    std::unique_ptr<EventLoop> loop_;
    std::unique_ptr<App> app_;
};

TEST_F(OpeningEditorGui, NewTreeThreeMovesSavedAndReadAgain) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(click_widget("Binh pháp")) << "no rail or footer entry";
    frames(5);
    // The wide trees page's button, or the column page's.
    bool made = false;
    for (int i = 0; i < 120 && !made; ++i) {
        made = click_widget("+ Tạo cây binh pháp", 1) || click_widget("Tạo cây binh pháp", 1);
        if (!made) frames(1);
    }
    ASSERT_TRUE(made);
    for (int i = 0; i < 120 && !app_->opening_store.open; ++i) frames(1);
    ASSERT_TRUE(app_->opening_store.open);
    frames(10);
    const auto& graph = app_->root->opening.graph_nodes;
    EXPECT_EQ(graph.size(), 1u) << "the root alone";

    // h2e2, h9g7, h0g2 through "Thêm nhánh" (the text as typed into its field).
    const std::array<const char*, 3> moves{"h2e2", "h9g7", "h0g2"};
    for (std::size_t i = 0; i < moves.size(); ++i) {
        ASSERT_TRUE(click_widget("Thêm nhánh")) << "move " << i;
        frames(3);
        app_->root->opening.move_input = moves[i];
        frames(2);
        ASSERT_TRUE(click_widget("Thêm nước")) << "move " << i;
        for (int k = 0; k < 120 && graph.size() < i + 2; ++k) frames(1);
        EXPECT_EQ(graph.size(), i + 2) << "the graph grows with move " << i;
        app_->root->opening.add_dialog_open = false;
        frames(3);
    }
    ASSERT_EQ(graph.size(), 4u);
    EXPECT_EQ(graph[1].uci, "h2e2");
    EXPECT_EQ(graph[3].uci, "h0g2");
    EXPECT_TRUE(app_->opening_store.dirty);
    shoot("opening-editor-three-moves");

    ASSERT_TRUE(click_widget("Lưu"));
    frames(3);
    EXPECT_FALSE(app_->opening_store.dirty);
    ASSERT_EQ(app_->opening_store.catalog.trees.size(), 1u);

    // The next start reads the store file: the tree and its three moves are there.
    const app::OpeningWorkspace again = app::load_opening_store(dir_.path() / "opening-trees.json");
    EXPECT_FALSE(again.load_error) << *again.load_error;
    ASSERT_EQ(again.catalog.trees.size(), 1u);
    EXPECT_EQ(record::count_subtree_nodes(again.catalog.trees[0].record.root), 4u);
}

}  // namespace
}  // namespace velqa::shell
