// A learner's whole lesson path in the window, against the development service on loopback
// with the build's sample content, found by the labels the learner reads: the learning home
// with the catalog, Google sign-in through the service's own provider, a course, its video
// lesson downloaded and opened, its scene lesson played with its narration (a pulled audio
// device on a fake clock), left half-way and resumed there.
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "dev_service.hpp"
#include "pulled_scene_device.hpp"
#include "velqa-account-host/account/sign_in.hpp"
#include "velqa-account-host/scene/scene_session.hpp"
#include "velqa-shell-desktop/learn/lesson_window_player.hpp"
#include "velqa-store/catalog_json.hpp"
#include "window_fixture.hpp"

extern char** environ;

namespace velqa::shell {
namespace {

namespace fs = std::filesystem;

// The browser as a person's would be: it follows the provider's redirects to the program's
// loopback listener, on its own, while the opener returns.
int open_with_curl(const std::string& url) {
    std::thread([url] {
        std::string program = "curl", silent = "-sL", out = "-o", sink = "/dev/null";
        char* argv[] = {program.data(), silent.data(), out.data(), sink.data(), const_cast<char*>(url.c_str()), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv, environ) != 0) return;
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return 0;
}

class WholePathGui : public WindowTest {
protected:
    std::unique_ptr<devservice::DevService> service_;
    std::shared_ptr<testing::PulledDevice> device_ = std::make_shared<testing::PulledDevice>();
    std::shared_ptr<std::atomic<std::uint64_t>> ns_ = std::make_shared<std::atomic<std::uint64_t>>(1'000'000'000);
    std::vector<store::CatalogItem> items_;

    void SetUp() override {
        WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const fs::path content = fs::path(VELQA_BINARY_DIR) / "sample-content";
        std::ifstream f(content / "catalog.json");
        if (!f) GTEST_SKIP() << "no sample content in the build";
        std::stringstream text;
        text << f.rdbuf();
        auto catalog = store::read_catalog_response(text.str());
        ASSERT_TRUE(catalog);
        items_ = std::move(catalog->items);
        devservice::Options o;
        o.content_dir = content;
        o.auto_sign_in = 1;
        auto s = devservice::DevService::start(std::move(o));
        ASSERT_TRUE(s) << s.error();
        service_ = std::move(*s);
    }
    void TearDown() override {
        WindowTest::TearDown();
        service_.reset();
    }

    const store::CatalogItem* item(std::function<bool(const store::CatalogItem&)> pred) const {
        for (const auto& i : items_)
            if (pred(i)) return &i;
        return nullptr;
    }
    std::size_t requests_to(std::string_view method, std::string_view part) const {
        std::size_t n = 0;
        for (const auto& r : service_->requests()) n += r.method == method && r.target.find(part) != std::string::npos;
        return n;
    }
    accounthost::SceneSession* session() { return accounthost::running_scene_session(app_->host); }
    std::optional<std::string> board_node() const {
        return app_->lesson.board ? app_->lesson.board->view.node_id : std::nullopt;
    }

    // Frames until `done`, for at most `seconds`, giving the service's and the program's
    // threads time.
    template <class F>
    bool frames_until(F done, int seconds = 15) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    // The widget carrying `label` scrolled into the window.
    bool scroll_to(std::string_view label) {
        int w = 0, h = 0;
        SDL_GetWindowSize(app_->window, &w, &h);
        for (int i = 0; i < 80; ++i) {
            auto p = testing::widget_centre(*app_, label);
            if (p && (*p)[1] > 40 && (*p)[1] < h - 40) return true;
            testing::send_motion(*app_, *loop_, w / 2 + 100, h / 2);
            SDL_Event e{};
            e.type = SDL_MOUSEWHEEL;
            e.wheel.y = -2;
            e.wheel.preciseY = -2.0f;
            handle_window_event(*app_, *loop_, e);
            frames(2);
        }
        return false;
    }
    // The `label` button of the row whose painted text holds `row_text` (the nearest such
    // button to that text, in window points).
    bool click_in_row(std::string_view label, std::string_view row_text) {
        if (!scroll_to(label)) return false;
        std::optional<float> row_y;
        for (const auto& [layer, s] : app_->win->ui.recorded_shapes())
            if (auto* t = std::get_if<ui::TextShape>(&s))
                for (const auto& row : t->galley.rows)
                    if (row.text.find(row_text) != std::string::npos) row_y = t->pos.y + row.offset.y;
        if (!row_y) return false;
        const ui::LabelledWidget* best = nullptr;
        for (const auto& w : app_->win->ui.last_widgets())
            if (w.label == label && w.enabled && w.role != ui::WidgetRole::Label &&
                (!best || std::abs(w.rect.center().y - *row_y) < std::abs(best->rect.center().y - *row_y)))
                best = &w;
        if (!best) return false;
        // Points to window pixels, as the fixture's widget points are found.
        int ww = 0, wh = 0, pw = 0, ph = 0;
        SDL_GetWindowSize(app_->window, &ww, &wh);
        SDL_GL_GetDrawableSize(app_->window, &pw, &ph);
        const float scale = pw > 0 ? app_->win->pixels_per_point * float(ww) / float(pw) : 1.0f;
        click_at({int(std::lround(best->rect.center().x * scale)), int(std::lround(best->rect.center().y * scale))});
        return true;
    }
    std::string widget_labels() const {
        std::string out;
        for (const auto& w : app_->win->ui.last_widgets()) out += "[" + w.label + "] ";
        return out;
    }
    // Some text row painted in the last frame matches `pattern` somewhere.
    bool painted_matching(const std::regex& pattern) const {
        for (const auto& [layer, s] : app_->win->ui.recorded_shapes())
            if (auto* t = std::get_if<ui::TextShape>(&s))
                for (const auto& row : t->galley.rows)
                    if (std::regex_search(row.text, pattern)) return true;
        return false;
    }

    // The program on the service, its engine faked, the scene's audio pulled by the test and
    // the browser played by curl.
    void launch_on_service() {
        record::SessionSettings settings = file_default_settings();
        settings.launch_intro = false;
        settings.animations = false;
        testing::write_text(dir_.path() / "settings.json", settings_json_bytes(settings));
        StartupServices sv = services();
        sv.tarsu_api = service_->address();
        sv.start_engine = [this]() -> std::expected<EngineStart, std::string> {
            EngineStart s;
            s.client.emplace(engine::new_engine_client(fake_.commands, fake_.replies, fake_.generation, fake_.waker));
            return s;
        };
        launch(std::move(sv));
        ASSERT_FALSE(HasFatalFailure());
        app_->host.scene.device = device_;
        app_->host.scene.clock_ns = [n = ns_] { return n->load(); };
        accounthost::sign_in_slot(app_->host).opener = open_with_curl;
        install_lesson_player(*app_);  // as the program's start does once its window is open
    }
    // From the settings page: the Google button, through the service's provider.
    void sign_in_by_google() {
        ASSERT_TRUE(scroll_to("Đăng nhập bằng Google")) << widget_labels();
        ASSERT_TRUE(click_widget("Đăng nhập bằng Google"));
        ASSERT_TRUE(frames_until([&] { return app_->host.device_session.has_value(); }))
            << (app_->host.account_notice ? *app_->host.account_notice : "no notice");
        EXPECT_EQ(requests_to("POST", "/v1/auth/oidc/complete"), 1u);
    }
};

TEST_F(WholePathGui, SignedInALearnerDownloadsAndWatchesAVideoThenPlaysAndResumesTheSceneLesson) {
    const store::CatalogItem* scene_lesson = item([](const auto& i) { return i.scene.has_value(); });
    ASSERT_TRUE(scene_lesson && scene_lesson->parent_id);
    const store::CatalogItem* course = item([&](const auto& i) { return i.item_id == *scene_lesson->parent_id; });
    const store::CatalogItem* video_lesson = item([&](const auto& i) {
        return i.parent_id == course->item_id && std::ranges::any_of(i.assets, [](const auto& a) { return a.kind == "hls"; });
    });
    ASSERT_TRUE(course && video_lesson);

    launch_on_service();
    ASSERT_FALSE(HasFatalFailure());

    // The learning home with the sample catalog.
    ASSERT_TRUE(click_widget("Zuze zuv ed")) << widget_labels();
    // The catalog's courses are on the store's tab (the hub may reopen on it), whose tabs settle
    // over its first frames: a click may land before they do.
    const auto list_courses = [&] {
        if (widget_point("Cửa hàng", 10)) click_widget("Cửa hàng");
        for (int i = 0; i < 5; ++i) {
            if (!click_widget("Khóa học")) return false;
            if (frames_until([&] { return painted(course->title); }, 3)) return true;
        }
        return false;
    };
    ASSERT_TRUE(list_courses()) << "no course card: " << widget_labels();
    shoot("whole-path-1-catalog");

    // Signed in by the Google button, through the service's provider.
    ASSERT_TRUE(click_widget("Cài đặt"));
    sign_in_by_google();
    ASSERT_FALSE(HasFatalFailure());
    shoot("whole-path-2-signed-in");

    // The course, its video lesson downloaded for offline use.
    ASSERT_TRUE(click_widget("Zuze zuv ed"));
    ASSERT_TRUE(list_courses()) << widget_labels();
    ASSERT_TRUE(click_widget(course->title)) << widget_labels();
    ASSERT_TRUE(frames_until([&] { return painted(scene_lesson->title); })) << widget_labels();
    ASSERT_TRUE(click_in_row("Tải về để học offline", video_lesson->title)) << widget_labels();
    ASSERT_TRUE(frames_until([&] { return painted("Có bản offline"); }));
    shoot("whole-path-3-downloaded");

    // "Xem bài" opens it in the workspace, from the verified copy.
    ASSERT_TRUE(click_in_row("Xem bài", video_lesson->title)) << widget_labels();
    ASSERT_TRUE(frames_until([&] { return app_->lesson.lesson_active && app_->lesson.board && !session(); }))
        << (app_->notice ? *app_->notice : "no notice");
    EXPECT_TRUE(frames_until([&] { return painted(video_lesson->title); }));
    EXPECT_TRUE(frames_until([&] { return app_->host.player_item_id == video_lesson->item_id; }))
        << "embedded " << app_->lesson.embedded_player_open;
    shoot("whole-path-4-video");
    ASSERT_TRUE(click_widget("Quay lại"));
    ASSERT_TRUE(frames_until([&] { return !app_->lesson.lesson_active; }));

    // The scene lesson: its release from the service, the board following the narration.
    ASSERT_TRUE(click_in_row("Xem bài", scene_lesson->title)) << widget_labels();
    ASSERT_TRUE(frames_until([&] { return app_->lesson.board && app_->lesson.lesson_active && session(); }))
        << (app_->notice ? *app_->notice : "no notice");
    EXPECT_EQ(requests_to("GET", "/v1/scene/releases/" + scene_lesson->item_id + "/"), 1u);
    const std::uint64_t length = accounthost::scene_clock_snapshot(*session()->audio.clock).length / 48;
    ASSERT_GT(length, 4000u);
    const auto pull = [&](std::uint64_t ms) {
        testing::pull_scene_until(*device_, *ns_, [this] { return session(); }, ms, [this] { frames(1); });
        frames(3);
    };
    pull(300);
    const auto first_node = board_node();
    pull(length / 2);
    EXPECT_NE(board_node(), first_node) << "the board follows the narration";
    shoot("whole-path-5-scene");

    // Left half-way: the row shows the progress, the service has it, "Tiếp tục học" resumes there.
    const std::uint64_t left_at = testing::scene_position_ms(*session());
    ASSERT_TRUE(click_widget("Quay lại"));
    ASSERT_TRUE(frames_until([&] { return !session() && !app_->lesson.lesson_active; }));
    ASSERT_TRUE(frames_until([&] { return painted("Học tiếp"); }));
    ASSERT_TRUE(frames_until([&] { return requests_to("PUT", "/v1/store/progress/" + scene_lesson->item_id) >= 1; }));
    shoot("whole-path-6-progress");
    // The course is the learner's own now: its side panel is headed by the button's words.
    ASSERT_TRUE(click_in_row("Tiếp tục học", scene_lesson->title)) << widget_labels();
    ASSERT_TRUE(frames_until([&] { return app_->lesson.lesson_active && session(); }));
    const std::uint64_t resumed_at = testing::scene_position_ms(*session());
    EXPECT_GE(resumed_at + 1000, left_at) << "resumed at " << resumed_at << ", left at " << left_at;
    EXPECT_LT(resumed_at, length);
    shoot("whole-path-7-resumed");
}

TEST_F(WholePathGui, SignedInTheDeviceListNamesThisMachine) {
    launch_on_service();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(click_widget("Cài đặt"));
    sign_in_by_google();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(scroll_to("Xem thiết bị của tôi")) << widget_labels();
    ASSERT_TRUE(click_widget("Xem thiết bị của tôi"));
    // The row names when the service enrolled this machine, so two of one label differ.
    const std::regex this_machine("^1\\. Linux · đăng ký \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d · Máy này$");
    ASSERT_TRUE(frames_until([&] { return painted_matching(this_machine); })) << widget_labels();
    EXPECT_GE(requests_to("GET", "/v1/devices"), 1u);
    shoot("devices-2-this-machine");
}

TEST_F(WholePathGui, SignedOutTheMachineShowsALinkCodeAndItsTimeLeft) {
    launch_on_service();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(click_widget("Cài đặt"));
    ASSERT_TRUE(scroll_to("Đăng nhập bằng thiết bị khác")) << widget_labels();
    ASSERT_TRUE(click_widget("Đăng nhập bằng thiết bị khác"));
    const std::regex code("\\b[A-Z0-9]{4}-[A-Z0-9]{4}\\b");
    ASSERT_TRUE(frames_until([&] { return painted_matching(code) && painted("Mã hết hạn sau"); }))
        << (app_->host.account_notice ? *app_->host.account_notice : "no notice") << " " << widget_labels();
    ASSERT_TRUE(scroll_to("Hủy"));
    shoot("devices-1-link-code");
}

TEST_F(WholePathGui, GoogleSignInRightAfterCancellingALinkCodeSignsIn) {
    launch_on_service();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(click_widget("Cài đặt"));
    ASSERT_TRUE(scroll_to("Đăng nhập bằng thiết bị khác")) << widget_labels();
    ASSERT_TRUE(click_widget("Đăng nhập bằng thiết bị khác"));
    ASSERT_TRUE(frames_until([&] { return painted("Mã hết hạn sau"); }));
    ASSERT_TRUE(scroll_to("Hủy"));
    ASSERT_TRUE(click_widget("Hủy"));
    sign_in_by_google();
}

}  // namespace
}  // namespace velqa::shell
