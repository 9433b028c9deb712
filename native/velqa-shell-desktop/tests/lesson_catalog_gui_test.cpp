// A sample video lesson from the catalog in the window: the development service serves the
// sample content, the learner (a guest, who watches through the service) goes to a course and presses "Xem bài"; the workspace opens with the video embedded over its
// lecture area and the lesson board following the video, its arrow and ring drawn; the bar's
// back 10 s, pause and 1.5× reach the player; a notice hides the video and pauses it, but
// the opening of a downloaded copy is only a toast.
#include <fstream>
#include <iterator>

#include "bundle_gen.hpp"
#include "dev_service.hpp"
#include "velqa-account-host/lesson/lesson_open.hpp"
#include "velqa-base/json.hpp"
#include "velqa-player/player.hpp"
#include "velqa-shell-desktop/hosts/board_arrows.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-shell-desktop/learn/lesson_window_player.hpp"
#include "velqa-shell-desktop/lesson/lesson_host.hpp"
#include "velqa-shell-desktop/record/record_wiring.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "window_fixture.hpp"

namespace velqa::shell {
namespace {

namespace fs = std::filesystem;

// A course of the sample catalog whose lessons are all videos, and its first lesson's title.
struct SampleCourse {
    std::string title, lesson;
};

std::optional<SampleCourse> video_course(const fs::path& content) {
    std::ifstream f(content / "catalog.json");
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const auto doc = base::parse_json(text);
    if (!doc || !doc->if_object() || !doc->if_object()->contains("items")) return std::nullopt;
    const auto& items = *doc->if_object()->at("items").if_array();
    const auto field = [](const base::Json& item, const char* name) {
        const auto& o = *item.if_object();
        const auto it = o.find(name);
        return it != o.end() && it->second.if_string() ? *it->second.if_string() : std::string();
    };
    for (const base::Json& course : items) {
        if (field(course, "kind") != "course") continue;
        std::optional<std::string> first;
        bool all_video = true;
        for (const base::Json& item : items) {
            if (field(item, "parent_id") != field(course, "item_id")) continue;
            const auto& assets = *item.if_object()->at("assets").if_array();
            const bool video = std::ranges::any_of(assets, [&](const base::Json& a) { return field(a, "kind") == "hls"; });
            all_video = all_video && video;
            if (!first) first = field(item, "title");
        }
        if (all_video && first) return SampleCourse{field(course, "title"), *first};
    }
    return std::nullopt;
}

class LessonCatalogGui : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (IsSkipped()) return;
        content_ = fs::path(VELQA_BINARY_DIR) / "sample-content";
        course_ = video_course(content_);
        if (!course_) GTEST_SKIP() << "no sample content with a video course in " << content_;
        devservice::Options o;
        o.content_dir = content_;
        auto started = devservice::DevService::start(std::move(o));
        ASSERT_TRUE(started) << started.error();
        service_ = std::move(*started);
    }
    void TearDown() override {
        // The player draws with the window's GL context: it goes first.
        if (app_) drop_lesson_player(*app_);
        WindowTest::TearDown();
        service_.reset();
    }

    player::MpvLessonPlayer* player() { return dynamic_cast<player::MpvLessonPlayer*>(app_->host.player.get()); }
    bool embedded() { return player() && player()->form() == player::PlayerForm::Embedded; }

    // Frames with the loop's player pass (its wake-ups taken), until `done`, for at most
    // `seconds` of the clock: the video plays in real time.
    bool frames_until(const std::function<bool()>& done, double seconds = 20.0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            SDL_Event e;
            while (SDL_PollEvent(&e)) (void)lesson_player_event(*app_, e);
            lesson_player_pass(*app_);
            frames(1);
            if (done()) return true;
        }
        return false;
    }
    void wheel_down(int ticks) {
        testing::send_motion(*app_, *loop_, 750, 600);
        for (int i = 0; i < ticks; ++i) {
            SDL_Event e{};
            e.type = SDL_MOUSEWHEEL;
            e.wheel.y = -1;
            e.wheel.preciseY = -1.0f;
            handle_window_event(*app_, *loop_, e);
            frames(2);
        }
    }
    // The widget with `label` inside the window, scrolling the page down for it.
    bool click_scrolled(std::string_view label) {
        for (int i = 0; i < 12; ++i) {
            if (const auto p = widget_point(label, 5); p && (*p)[1] > 0 && (*p)[1] < 780) {
                click_at(*p);
                return true;
            }
            wheel_down(2);
        }
        return false;
    }
    std::size_t lesson_marks(scene::SceneArrowKind kind) {
        std::size_t n = 0;
        for (const scene::SceneArrow& a : frame_board_arrows(*app_)) n += a.kind == kind;
        return n;
    }

    fs::path content_;
    std::optional<SampleCourse> course_;
    std::unique_ptr<devservice::DevService> service_;
};

TEST_F(LessonCatalogGui, XemBaiOpensTheVideoBesideTheBoardAndTheBarDrivesIt) {
    record::SessionSettings settings = file_default_settings();
    settings.launch_intro = false;
    settings.animations = false;
    testing::write_text(dir_.path() / "settings.json", settings_json_bytes(settings));
    StartupServices sv = services();
    sv.tarsu_api = service_->address();
    launch(std::move(sv));
    install_lesson_player(*app_);

    // The learning home, the courses, the course, its first lesson.
    // (The menu takes clicks once its opening has settled.)
    bool hub = false;
    for (int i = 0; i < 10 && !hub; ++i) {
        ASSERT_TRUE(click_widget("Zuze zuv ed", 600)) << "no learning entry";
        hub = widget_point("Khóa học", 30).has_value();
    }
    ASSERT_TRUE(hub) << "the learning home does not open";
    ASSERT_TRUE(click_widget("Khóa học", 600)) << "no courses tab";
    ASSERT_TRUE(click_widget(course_->title, 600)) << course_->title;
    ASSERT_TRUE(shows_text(course_->lesson, 300)) << course_->lesson;
    ASSERT_TRUE(click_scrolled("Xem bài"));

    // The workspace with the video embedded over its lecture area, playing.
    ASSERT_TRUE(frames_until([&] { return embedded() && player()->rate() > 0 && player()->time_s() > 0.3; }))
        << "the lesson video does not play embedded: player " << (player() ? int(player()->form()) : -1) << ", board "
        << app_->lesson.board.has_value() << ", notice " << app_->notice.value_or("-") << ", lesson notice "
        << app_->lesson.notice.value_or("-");
    ASSERT_TRUE(app_->lesson.board && app_->lesson.lesson_active);
    ASSERT_TRUE(app_->root->record && app_->root->record->workspace && app_->root->record->workspace->video_area);
    EXPECT_TRUE(app_->lesson.embedded_frame);
    EXPECT_TRUE(painted("Bài giảng"));
    // A guest: the metadata and the mirrors answered without a token, no object cache made.
    std::size_t media_requests = 0;
    for (const auto& r : service_->requests())
        if (r.target.starts_with("/v1/media/")) {
            ++media_requests;
            EXPECT_FALSE(r.authorization_sha256) << r.target;
        }
    EXPECT_GT(media_requests, 2u);
    EXPECT_FALSE(fs::exists(app_->host.store_dir / "media-cache"));

    // The board follows the lecture: its first move comes, and with the lecture's marks the
    // record screen's board carries the arrow and the ring.
    const app::LessonBoard& board = *app_->lesson.board;
    const auto start_node = board.view.node_id;
    ASSERT_TRUE(frames_until([&] { return app_->lesson.board->view.node_id != start_node; }))
        << "the board stays at its first position";
    ASSERT_TRUE(frames_until([&] {
        return lesson_marks(scene::SceneArrowKind::FlatArrow) > 0 && lesson_marks(scene::SceneArrowKind::Ring) > 0;
    })) << "no arrow and ring over the lecture";
    const record::Session& shown = app_->record_wiring->view.state->session;
    ASSERT_TRUE(app_->lesson.board->shown);
    EXPECT_EQ(shown.current, app_->lesson.board->shown->current);

    // On a loaded machine (a second a frame) the waits above can take the whole sample video,
    // and one a few frames from its end may end between the last look and the jump. So near
    // its end the video is left to end, which pauses it: back 10 s from there goes back and
    // stays paused, and "Phát" plays on from the start.
    ASSERT_TRUE(frames_until([&] { return player()->time_s() > 3.0; })) << player()->time_s();
    for (int round = 0; round < 3 && (player()->ended() || player()->time_s() > player()->duration_s() - 4.0);
         ++round) {
        ASSERT_TRUE(frames_until([&] { return player()->ended() && player()->rate() == 0.0; }))
            << "the video does not stop at its end: " << player()->time_s() << ", rate " << player()->rate();
        const double end = player()->time_s();
        ASSERT_TRUE(click_widget("Lùi 10 giây"));
        ASSERT_TRUE(frames_until([&] { return player()->time_s() < end - 0.5; }))
            << "back 10 s from the end stays at " << player()->time_s();
        frames_until([] { return false; }, 0.5);
        EXPECT_EQ(player()->rate(), 0.0) << "back 10 s from the end plays";
        ASSERT_TRUE(click_widget("Phát"));
        ASSERT_TRUE(frames_until([&] { return player()->rate() > 0 && player()->time_s() > 3.0; }))
            << "\"Phát\" after the jump from the end: " << player()->time_s() << ", rate " << player()->rate();
    }
    // Back 10 s: the video goes back to the start and plays on. Pressed a few seconds in, so a
    // slow frame cannot hide the jump back.
    const double before = player()->time_s();
    ASSERT_TRUE(click_widget("Lùi 10 giây"));
    ASSERT_TRUE(frames_until([&] { return player()->time_s() < before - 0.5; })) << player()->time_s();
    const double back = player()->time_s();
    EXPECT_TRUE(frames_until([&] { return player()->rate() > 0 && player()->time_s() > back + 0.5; }))
        << "stopped at " << player()->time_s() << ", rate " << player()->rate();
    // Pause, then 1.5× while paused, then play at 1.5×.
    ASSERT_TRUE(click_widget("Tạm dừng"));
    ASSERT_TRUE(frames_until([&] { return player()->rate() == 0.0; }));
    ASSERT_TRUE(click_widget("Tốc độ phát"));
    frames(3);
    EXPECT_EQ(player()->rate(), 0.0) << "the speed does not start a paused video";
    ASSERT_TRUE(click_widget("Phát"));
    ASSERT_TRUE(frames_until([&] { return player()->rate() == 1.5; })) << player()->rate();
    EXPECT_TRUE(painted("1.5×"));

    // A notice hides the video and pauses it; it comes back at the area once the notice is gone.
    app_->lesson.notice = "Thông báo thử";
    ASSERT_TRUE(frames_until([&] { return !app_->lesson.embedded_frame && player()->rate() == 0.0; }));
    EXPECT_EQ(app_->notice, "Thông báo thử");
    app_->notice.reset();
    ASSERT_TRUE(frames_until([&] { return app_->lesson.embedded_frame.has_value(); }));
    EXPECT_TRUE(embedded());
    // So does the window's own notice, which lies under the video: its "Đóng" takes the click.
    app_->notice = "Đã lưu ván";
    ASSERT_TRUE(frames_until([&] { return !app_->lesson.embedded_frame; })) << "the video covers the notice";
    ASSERT_TRUE(click_widget("Đóng"));
    ASSERT_TRUE(frames_until([&] { return !app_->notice && app_->lesson.embedded_frame.has_value(); }))
        << app_->notice.value_or("-");
    // Opening the downloaded copy is told without a dialog: a toast, and the video plays on.
    app_->host.notices.emplace_back(accounthost::kOpeningDownloadedCopy);
    run_host_pass(*app_);
    frames(3);
    EXPECT_TRUE(painted(accounthost::kOpeningDownloadedCopy));
    EXPECT_FALSE(widget_point("Đóng", 1)) << "the opening's notice is a dialog";
    EXPECT_TRUE(app_->lesson.embedded_frame.has_value()) << "the opening's notice hides the video";
    shoot("lesson-catalog-workspace");
}

// A practice opened from a catalog lesson, its window hidden when the lesson's session ends:
// the wake that shows the window again finds the end, and the wakes after it leave the
// practice board for the learning page the window shows.
class LessonPracticeGui : public WindowTest {};

TEST_F(LessonPracticeGui, APracticeWhoseSessionEndedWhileHiddenLeavesTheBoardOnTheRestoringWake) {
    start(file_default_settings(), true);
    ASSERT_FALSE(HasFatalFailure());
    auto bundle = lesson::parse_lesson_bundle(lesson_gen::generate_bundle_text({.seed = 3, .nodes = 30}));
    ASSERT_TRUE(bundle);
    auto board = app::open_lesson_board(std::move(*bundle));
    ASSERT_TRUE(board) << board.error();
    // The catalog lesson on the record screen, its player as good as open (no player here).
    const content::SessionGuard guard = content::new_session_guard();
    install_video_lesson(*app_, *app_->win->ui_shell, std::move(*board), LessonVideoTicket{"item", "Bài", true, guard});
    app_->lesson.embedded_player_open = true;
    frames(3);
    ASSERT_TRUE(app_->record_wiring->view.state);
    // "Tự luyện từ đây", as the record screen hands it on.
    app_->root->handlers.handle_kifu_action(*app_, screens::KifuAction{screens::KifuKind::Practice, {}});
    for (int i = 0; i < 60 && app_->win->home.screen != screens::Screen::Play; ++i) frames(1);
    ASSERT_EQ(app_->win->home.screen, screens::Screen::Play);
    ASSERT_TRUE(app_->lesson.practice);
    const record::NodeId practice_root = app_->game.session.record.root.id;

    AppHandler handler(*app_);
    auto window_event = [&](std::uint8_t what) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = what;
        handler.window_event(*loop_, e);
    };
    window_event(SDL_WINDOWEVENT_HIDDEN);
    handler.about_to_wait(*loop_);
    guard.generation->fetch_add(1);  // another process signed out
    window_event(SDL_WINDOWEVENT_SHOWN);
    for (int i = 0; i < 3; ++i) {
        app_->repaint_time = std::chrono::steady_clock::now();
        handler.about_to_wait(*loop_);
    }
    frames(30);
    EXPECT_FALSE(app_->lesson.practice);
    EXPECT_FALSE(app_->close_practice_board);
    EXPECT_EQ(app_->win->home.screen, screens::Screen::Learn) << "the practice board stays";
    EXPECT_NE(app_->game.session.record.root.id, practice_root) << "the practice game stays";
}

}  // namespace
}  // namespace velqa::shell
