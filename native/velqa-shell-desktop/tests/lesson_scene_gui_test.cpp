// A spoken scene lesson through the real scene session in the window: the workspace opens
// on it, the 3D board follows the narration, and the playback bar pauses, changes the speed
// and seeks. The audio device is the test's own, so the scene clock moves by what it takes.
#include "folder_prepare.hpp"
#include "pulled_scene_device.hpp"
#include "release_gen.hpp"
#include "velqa-account-host/scene/scene_session.hpp"
#include "velqa-shell-desktop/lesson/lesson_host.hpp"
#include "velqa-shell-desktop/record/record_wiring.hpp"
#include "window_fixture.hpp"

namespace velqa::shell {
namespace {

using namespace accounthost;

class LessonSceneGui : public WindowTest {
protected:
    std::shared_ptr<testing::PulledDevice> device = std::make_shared<testing::PulledDevice>();
    std::shared_ptr<std::atomic<std::uint64_t>> ns = std::make_shared<std::atomic<std::uint64_t>>(1'000'000'000);

    SceneSession* session() { return running_scene_session(app_->host); }
    std::uint64_t position_ms() { return scene_clock_snapshot(*session()->audio.clock).position / 48; }

    void play_until(std::uint64_t ms) {
        testing::pull_scene_until(*device, *ns, [this] { return session(); }, ms);
    }
    std::optional<std::string> board_node() {
        if (!app_->lesson.board) return std::nullopt;
        return app_->lesson.board->view.node_id;
    }
};

TEST_F(LessonSceneGui, ASpokenSceneLessonMovesTheBoardWithTheNarrationAndItsBarActs) {
    lesson_gen::SceneGenOptions o;
    o.seed = 11;
    o.moves = {"h2e2", "h9g7", "h0g2", "i9h9"};
    o.narration = lesson_gen::Narration::Speech;
    o.say = {"Pháo hai bình năm.", "Mã tám tiến bảy.", "Mã hai tiến ba.", "Xe chín bình tám."};
    auto release = lesson_gen::generate_scene_release(o);
    if (!release) GTEST_SKIP() << "no spoken release: " << release.error();
    const std::filesystem::path folder = dir_.path() / "scene-release";
    std::filesystem::create_directories(folder / "objects");
    for (const auto& [name, bytes] : release->files) testing::write_text(folder / name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));

    auto settings = file_default_settings();
    start(settings, true);
    ASSERT_FALSE(HasFatalFailure());
    app_->host.scene.prepare = std::make_shared<scene_prepare::FolderScenePrepare>(folder);
    app_->host.scene.device = device;
    app_->host.scene.clock_ns = [n = ns] { return n->load(); };
    SceneStartRequest request;
    request.lesson_key = "bai-canh";
    request.item_id = "scene-gui";
    request.release_sha256 = scene_prepare::folder_release_sha256(folder);
    request_scene_lesson(app_->host, request);
    for (int i = 0; i < 2000 && !(app_->lesson.board && app_->lesson.lesson_active); ++i) {
        frames(1);
        if (!app_->lesson.board) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(app_->lesson.board) << (app_->notice ? *app_->notice : std::string("no notice"));
    ASSERT_TRUE(session());
    ASSERT_TRUE(app_->record_wiring->view.state);
    EXPECT_TRUE(shows_text("Các phần trong bài", 30));
    const std::uint64_t length = scene_clock_snapshot(*session()->audio.clock).length / 48;
    ASSERT_GT(length, 4000u);

    // Three times of the narration: the board's node and the 3D board's move count follow.
    std::vector<std::optional<std::string>> nodes;
    std::vector<std::size_t> plies;
    for (const std::uint64_t at : {std::uint64_t{200}, length / 2, length - 300}) {
        play_until(at);
        frames(3);
        nodes.push_back(board_node());
        plies.push_back(record::node_path_uci_moves(app_->record_wiring->view.state->session.record,
                                                    app_->record_wiring->view.state->session.current)
                            .size());
        shoot("lesson-scene-" + std::to_string(nodes.size()));
    }
    EXPECT_NE(nodes[0], nodes[1]);
    EXPECT_NE(nodes[1], nodes[2]);
    EXPECT_LT(plies[0], plies[1]);
    EXPECT_LT(plies[1], plies[2]);

    // Pause, then the speed to 1.5×, then back 10 s: the session follows the bar.
    ASSERT_TRUE(click_widget("Tạm dừng"));
    frames(2);
    EXPECT_FALSE(session()->play_wanted);
    ASSERT_TRUE(click_widget("Tốc độ phát"));
    frames(2);
    EXPECT_EQ(scene_clock_snapshot(*session()->audio.clock).rate, 1500);
    EXPECT_FALSE(session()->play_wanted);  // the speed changed, still paused
    const std::uint64_t before_back = position_ms();
    ASSERT_TRUE(click_widget("Lùi 10 giây"));
    frames(3);
    EXPECT_EQ(position_ms(), before_back > 10'000 ? before_back - 10'000 : 0);
    EXPECT_EQ(board_node(), app::lesson_board_view_at(*app_->lesson.board, position_ms()).node_id)
        << "the board goes back with the lecture";
    EXPECT_NE(board_node(), nodes[2]);
    ASSERT_TRUE(click_widget("Phát"));
    frames(2);
    EXPECT_TRUE(session()->play_wanted);
    shoot("lesson-scene-back");

    // Back leaves the lesson: the scene ends and the record screen closes.
    ASSERT_TRUE(click_widget("Quay lại"));
    frames(3);
    EXPECT_FALSE(session());
    EXPECT_FALSE(app_->record_wiring->view.state);
    EXPECT_FALSE(app_->lesson.board);

    // Opened again: the practice view's "Tự luyện từ đây" plays on from the viewed position,
    // the lesson's line in the game once.
    request_scene_lesson(app_->host, request);
    for (int i = 0; i < 2000 && !(app_->lesson.board && app_->lesson.lesson_active); ++i) {
        frames(1);
        if (!app_->lesson.board) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(app_->lesson.board);
    play_until(length / 2);
    frames(3);
    const record::Session& viewed = app_->record_wiring->view.state->session;
    const std::vector<std::string> line = record::node_path_uci_moves(viewed.record, viewed.current);
    ASSERT_FALSE(line.empty());
    ASSERT_TRUE(click_widget("Thực hành tại đây"));
    ASSERT_TRUE(click_widget("Tự luyện từ đây"));
    for (int i = 0; i < 120 && app_->win->home.screen != screens::Screen::Play; ++i) frames(1);
    EXPECT_EQ(app_->win->home.screen, screens::Screen::Play);
    frames(5);
    EXPECT_FALSE(session());
    EXPECT_EQ(record::node_path_uci_moves(app_->game.session.record, app_->game.session.current), line);
    EXPECT_TRUE(app_->game.session.settings.vs_ai);
    shoot("lesson-scene-practice");
}

}  // namespace
}  // namespace velqa::shell
