// The lesson player on a real stream: a 6 s clip (red, green, blue, 2 s each, silent sound) made by ffmpeg
// at test time, served as HLS by the local media server, played under Xvfb with Mesa's
// software OpenGL. One process walks the user's steps: the window form with its notes, then a
// second opening embedded in a host window with the lesson chrome, then a stopped server.
#include <gtest/gtest.h>

#include "hls_folder.hpp"
#include "velqa-store-net/media/loopback.hpp"
#include "velqa-base/json.hpp"
#include "velqa-gpu/gl_context.hpp"
#include "velqa-gpu/gl_device.hpp"
#include "velqa-player/player.hpp"
#include "velqa-ui/renderer.hpp"

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace velqa::player {
namespace {

namespace fs = std::filesystem;

constexpr const char* kGuiItem = "01HZX3K8Q4M5N6P7R8S9T0VWXY";
constexpr double kFrame = 0.05;  // the clip's frames, 20 a second
constexpr Uint32 kScriptedMouse = 0x7E57;  // the mouse of the test's own events

struct GuiHost {
    gpu::GlContext gl;
    std::unique_ptr<gpu::Device> device;
    std::optional<ui::UiRenderer> renderer;
    gpu::Texture target;
    gpu::TextureView view;
    ui::Context ctx;
    EmbeddedHost host;
    std::vector<ui::InputEvent> input;
    double time = 0;
};

class LessonPlayerGui : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/player-gui-XXXXXX";
        dir_ = mkdtemp(tmpl);
        const std::string script = std::string(VELQA_SOURCE_DIR) + "/tools/lesson-player/make_clip.sh";
        if (std::system(("command -v ffmpeg >/dev/null && sh " + script + " " + (dir_ / "hls").string()).c_str()) != 0)
            GTEST_SKIP() << "ffmpeg did not make the clip";
        auto gl = gpu::create_gl_context({"player-host", 1280, 800});
        if (!gl) GTEST_SKIP() << "no display: " << gl.error();
        host_.gl = std::move(*gl);
        auto dev = gpu::create_gl_device({gpu::TextureFormat::Rgba8Unorm, 1280, 800});
        ASSERT_TRUE(dev) << dev.error().message;
        host_.device = std::move(*dev);
        auto r = ui::UiRenderer::create(*host_.device, gpu::TextureFormat::Rgba8Unorm);
        ASSERT_TRUE(r);
        host_.renderer.emplace(std::move(*r));
        host_.target = host_.device->create_texture({"host", 1280, 800, 1, 1, gpu::TextureFormat::Rgba8Unorm,
                                                     gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
        host_.view = host_.device->create_view(host_.target);
        host_.host = {host_.device.get(), &*host_.renderer, [this] { host_.gl.make_current(); }};
    }
    void TearDown() override {
        player_.reset();
        host_.renderer.reset();
        host_.view = {};
        host_.target = {};
        host_.device.reset();
        fs::remove_all(dir_);
    }

    void make_player() {
        PlayerEnvironment env;
        env.slot = slot_;
        env.notes_file = dir_ / "lesson-notes.json";
        env.uptime = [this] { return uptime_; };
        env.video.audio_output = "null";
        player_ = std::make_unique<MpvLessonPlayer>(env);
        player_->set_embedded_host(&host_.host);
    }

    // One pass of the loop: the player's window events and frame, then the host's frame. The
    // display's own pointer is left out: other tests' windows coming and going over the player's
    // window on the shared display move it into the player's window between our events.
    void pass() {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            Uint32 mouse = kScriptedMouse;
            if (e.type == SDL_MOUSEMOTION) mouse = e.motion.which;
            if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) mouse = e.button.which;
            if (e.type == SDL_MOUSEWHEEL) mouse = e.wheel.which;
            if (mouse != kScriptedMouse) continue;
            player_->handle_event(e);
        }
        player_->frame();
        host_.gl.make_current();
        player_->render_embedded_video();
        ui::RawInput in;
        in.screen_size = {1280, 800};
        in.time = (host_.time += 1.0 / 60.0);
        in.events = std::move(host_.input);
        host_.input.clear();
        ui::FullOutput out = host_.ctx.run(in, [&](ui::Context& c) { player_->paint_embedded(c); });
        ASSERT_TRUE(host_.renderer->paint(out, host_.view, 1280, 800, std::array<double, 4>{0, 0, 0, 1}));
    }

    // Passes until `done` holds; false after `seconds` of waiting.
    bool until(const std::function<bool()>& done, double seconds = 30.0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            pass();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // A click of the mouse on the player window's widget with this label.
    void click_in_window(std::string_view label) {
        ui::Context* ctx = player_->window_ui();
        ASSERT_NE(ctx, nullptr);
        const ui::LabelledWidget* w = ctx->find_widget(label);
        ASSERT_NE(w, nullptr) << label;
        const int x = int(w->rect.center().x), y = int(w->rect.center().y);
        SDL_Event m{};
        m.type = SDL_MOUSEMOTION;
        m.motion.which = kScriptedMouse;
        m.motion.windowID = player_->window_id();
        m.motion.x = x, m.motion.y = y;
        SDL_PushEvent(&m);
        SDL_Event b{};
        b.type = SDL_MOUSEBUTTONDOWN;
        b.button.which = kScriptedMouse;
        b.button.windowID = player_->window_id();
        b.button.button = SDL_BUTTON_LEFT;
        b.button.state = SDL_PRESSED;
        b.button.clicks = 1;
        b.button.x = x, b.button.y = y;
        SDL_PushEvent(&b);
        pass();
        b.type = SDL_MOUSEBUTTONUP;
        b.button.state = SDL_RELEASED;
        SDL_PushEvent(&b);
        pass();
        pass();
    }

    // A click on the host window's widget with this label.
    void click_in_host(std::string_view label) {
        const ui::LabelledWidget* w = host_.ctx.find_widget(label);
        ASSERT_NE(w, nullptr) << label;
        host_.input.push_back(ui::InputEvent::pointer_moved(w->rect.center()));
        host_.input.push_back(ui::InputEvent::pointer_button(w->rect.center(), ui::PointerButton::Primary, true));
        pass();
        host_.input.push_back(ui::InputEvent::pointer_button(w->rect.center(), ui::PointerButton::Primary, false));
        pass();
        pass();
    }

    // The picture's colour: 'r', 'g', 'b', or '?' for none of them.
    char picture_colour() {
        const auto px = player_->video_pixel(0.5f, 0.5f);
        if (!px) return '?';
        const auto [r, g, b, a] = *px;
        if (r > 200 && g < 70 && b < 70) return 'r';
        if (g > 200 && r < 70 && b < 70) return 'g';
        if (b > 200 && r < 70 && g < 70) return 'b';
        return '?';
    }

    // The player stands on the frame at or after `ms`.
    bool landed_at(std::uint32_t ms) const {
        const double t = player_->time_s(), at = ms / 1000.0;
        return t >= at - 1e-6 && t < at + kFrame;
    }

    std::vector<app::PlayerStateReport> reports_of_state(std::uint32_t state) {
        std::vector<app::PlayerStateReport> out;
        for (const auto& r : drained_.state_reports)
            if (r.kind == state) out.push_back(r);
        return out;
    }
    void drain() {
        auto d = slot_->drain();
        drained_.state_reports.insert(drained_.state_reports.end(), d.state_reports.begin(), d.state_reports.end());
        drained_.commands.insert(drained_.commands.end(), d.commands.begin(), d.commands.end());
        if (d.time) drained_.time = d.time;
    }

    fs::path dir_;
    GuiHost host_;
    std::shared_ptr<app::PlayerSessionSlot> slot_ = std::make_shared<app::PlayerSessionSlot>();
    std::unique_ptr<MpvLessonPlayer> player_;
    double uptime_ = 1000.0;
    app::PlayerSessionSlot::Drained drained_;
};

accounthost::PlayerOpen lesson_open(const std::string& url, std::uint64_t session) {
    accounthost::PlayerOpen o;
    o.title = "Khai cuộc Pháo đầu";
    o.item_id = kGuiItem;
    o.media_url = url;
    o.session = session;
    o.watermark = {"Học viên Minh · 7K3QXD", 0.18f, 13.0f, 0.08f, 0.08f, 0.06f, 0.10f, 2, 10000, 30000};
    return o;
}

TEST_F(LessonPlayerGui, WindowThenEmbeddedThenAStoppedServer) {
    auto media = lessonplayer::index_hls_folder(dir_ / "hls");
    ASSERT_TRUE(media) << media.error();
    auto server = storenet::start_media_loopback_server(*media);
    ASSERT_TRUE(server) << server.error();
    make_player();
    const std::uint64_t s1 = *slot_->begin_job_ticket();
    // Signed in: the notes written before signing in are offered for import.
    const auto owner = lesson_notes_owner_id("tarsu-dev", "01J0ABCDEFGHJKMNPQRSTVWXYZ");
    const auto anonymous = lesson_notes_owner_id("tarsu-dev", std::nullopt);
    NotesStore store(dir_ / "lesson-notes.json");
    ASSERT_TRUE(store.put(current_notes_key(*anonymous, kGuiItem),
                          *base::parse_json(R"({"schema":2,"notes":[{"time":1,"text":"trước khi đăng nhập"}]})")));
    ASSERT_TRUE(player_->set_notes_context(std::int64_t(s1), *owner, *anonymous, kGuiItem));

    // Refused openings leave nothing open.
    accounthost::PlayerOpen bad = lesson_open((*server)->url() + "/", s1);
    EXPECT_EQ(player_->open_url(bad), 0);
    bad = lesson_open((*server)->url(), s1);
    bad.watermark.text = "minh@mail · 7K3QXD";
    EXPECT_EQ(player_->open_url(bad), 0);
    EXPECT_EQ(player_->form(), PlayerForm::None);

    // The window: it plays, reports state 0 and board times.
    ASSERT_EQ(player_->open_url(lesson_open((*server)->url(), s1)), 1);
    EXPECT_EQ(player_->form(), PlayerForm::Window);
    ASSERT_TRUE(until([&] { return player_->rate() > 0 && player_->time_s() > 0.3; })) << "the video does not play";
    // A refused opening keeps the open player as it was.
    const std::string token_url = (*server)->url();
    for (const std::string& url : {token_url + "?q=1", "http://localhost" + token_url.substr(16),
                                   "http://127.0.0.1:0" + token_url.substr(token_url.find('/', 17))}) {
        EXPECT_EQ(player_->open_url(lesson_open(url, s1 + 5)), 0) << url;
        EXPECT_EQ(player_->open_embedded_url(lesson_open(url, s1 + 5), {0, 0, 100, 100}), 0) << url;
    }
    EXPECT_EQ(player_->form(), PlayerForm::Window);
    EXPECT_EQ(player_->session(), std::int64_t(s1));
    EXPECT_GT(player_->rate(), 0.0);
    drain();
    EXPECT_FALSE(reports_of_state(0).empty());
    EXPECT_TRUE(drained_.time.has_value());
    player_->pause();
    ASSERT_TRUE(until([&] { return player_->rate() == 0.0; }));
    pass();
    drain();
    EXPECT_EQ(reports_of_state(1).size(), 1u);

    // Exact seeks land on the first frame at or after their time and read back the colour of
    // their second.
    for (const auto& [ms, colour] : {std::pair{4500u, 'b'}, std::pair{500u, 'r'}, std::pair{2500u, 'g'}}) {
        player_->seek(ms);
        EXPECT_TRUE(until([&] { return landed_at(ms) && picture_colour() == colour; }))
            << ms << " ms shows " << picture_colour() << " at " << player_->time_s();
    }
    // The watermark sits in the picture, bottom-left at the start of its clock.
    ASSERT_TRUE(player_->watermark() && player_->watermark()->shown && player_->video_picture());
    const ui::Rect pic = *player_->video_picture();
    EXPECT_LT(player_->watermark()->label.x, pic.center().x);
    EXPECT_GT(player_->watermark()->label.y, pic.center().y);

    // The notes column: hide and show, then a note saved at the player's time.
    click_in_window("Ẩn ghi chú");
    EXPECT_TRUE(player_->notes_hidden());
    ASSERT_NE(player_->window_ui()->find_widget("Hiện ghi chú"), nullptr);
    EXPECT_EQ(player_->window_ui()->find_widget("Lưu ghi chú tại mốc này"), nullptr);
    click_in_window("Hiện ghi chú");
    EXPECT_FALSE(player_->notes_hidden());
    ASSERT_NE(player_->notes(), nullptr);
    player_->notes()->draft = "Pháo đầu đối Bình phong mã";
    click_in_window("Lưu ghi chú tại mốc này");
    const auto saved = read_lesson_notes(&store, current_notes_key(*owner, kGuiItem), false);
    ASSERT_TRUE(saved && saved->size() == 1);
    EXPECT_NEAR((*saved)[0].time, 2.5, kFrame);
    EXPECT_EQ(player_->notes()->history(), "00:02  Pháo đầu đối Bình phong mã\n\n");
    // Importing asks first; "Hủy" adds nothing, the second button merges.
    click_in_window("Nhập ghi chú cũ trên máy…");
    ASSERT_NE(player_->window_ui()->find_widget("Đây là ghi chú của tôi — nhập"), nullptr);
    click_in_window("Hủy");
    EXPECT_EQ(player_->window_ui()->find_widget("Hủy"), nullptr);
    EXPECT_EQ(read_lesson_notes(&store, current_notes_key(*owner, kGuiItem), false)->size(), 1u);
    click_in_window("Nhập ghi chú cũ trên máy…");
    click_in_window("Đây là ghi chú của tôi — nhập");
    EXPECT_EQ(player_->notes()->history(), "00:02  Pháo đầu đối Bình phong mã\n\n00:01  trước khi đăng nhập\n\n");

    // A second opening, embedded, closes the window: state 2 once for the first session.
    drain();
    drained_ = {};
    uptime_ = 2000.0;
    accounthost::PlayerOpen second = lesson_open((*server)->url(), s1 + 1);
    EXPECT_EQ(player_->open_embedded_url(second, {0, 0, 0, 0}), 0) << "a watermark needs a frame with a size";
    ASSERT_EQ(player_->open_embedded_url(second, {128, 120, 768, 432}), 1);
    drain();
    EXPECT_EQ(reports_of_state(2).size(), 1u);
    const std::uint64_t s2 = *slot_->begin_job_ticket();
    ASSERT_EQ(s2, s1 + 1);
    EXPECT_EQ(player_->form(), PlayerForm::Embedded);
    EXPECT_EQ(player_->window_id(), 0u);
    drained_ = {};

    // Playing: no chrome. Paused with the chrome on: both buttons, commands 1 and 2.
    player_->set_chrome(true);
    ASSERT_TRUE(until([&] { return player_->rate() > 0 && picture_colour() != '?'; }));
    EXPECT_FALSE(player_->chrome_visible());
    EXPECT_EQ(host_.ctx.find_widget("‹ Bài học"), nullptr);
    player_->set_playback(true, 4.0);
    ASSERT_TRUE(until([&] { return player_->rate() == 2.0; }));
    player_->set_playback(true, 0.1);
    ASSERT_TRUE(until([&] { return player_->rate() == 0.5; }));
    player_->set_playback(false, 1.0);
    ASSERT_TRUE(until([&] { return player_->rate() == 0.0 && host_.ctx.find_widget("‹ Bài học"); }));
    click_in_host("‹ Bài học");
    click_in_host("Thu nhỏ video");
    drain();
    EXPECT_EQ(drained_.commands, (std::vector<std::uint32_t>{1, 2}));
    player_->set_chrome(false);
    pass();
    EXPECT_EQ(host_.ctx.find_widget("‹ Bài học"), nullptr);

    // The watermark's clock: bottom-left at 0 s, bottom-right at 10 s, top-left at 40 s.
    ASSERT_TRUE(player_->video_picture());
    const ui::Rect epic = *player_->video_picture();
    struct Corner {
        double at;
        bool left, top;
    };
    EXPECT_NEAR(player_->next_wake_in().value_or(-1), 10.0, 1e-6);
    for (const Corner c : {Corner{0, true, false}, Corner{10, false, false}, Corner{40, true, true}}) {
        uptime_ = 2000.0 + c.at;
        pass();
        pass();
        const auto w = player_->watermark();
        ASSERT_TRUE(w && w->shown) << c.at;
        EXPECT_EQ(w->label.x < epic.center().x, c.left) << c.at;
        EXPECT_EQ(w->label.y < epic.center().y, c.top) << c.at;
        EXPECT_LE(w->font_pt, 13.0f);
    }
    // Hidden: paused, and no timer pending.
    player_->set_playback(true, 1.0);
    ASSERT_TRUE(until([&] { return player_->rate() > 0; }));
    player_->set_embedded_frame(false, {});
    pass();
    EXPECT_EQ(player_->rate(), 0.0);
    EXPECT_FALSE(player_->watermark_timer_pending());
    player_->set_embedded_frame(true, {128, 120, 768, 432});

    // The clip ends between two looks (a slow frame on a loaded machine), and mpv pauses at
    // its end by itself. The learner, who last saw it playing, jumps back: to the start (a
    // reopened stream) and to a later second (a seek), it plays on from there.
    for (const std::uint32_t back : {0u, 1000u}) {
        player_->seek(5500);
        player_->set_playback(true, 1.0);
        ASSERT_TRUE(until([&] { return player_->rate() > 0 && player_->time_s() > 5.6; })) << player_->time_s();
        std::this_thread::sleep_for(std::chrono::seconds(2));  // no look while the last 0.4 s play
        player_->seek(back);
        // Until the jump is taken, mpv still reports the end's time: only a time well before
        // the end shows the jump.
        EXPECT_TRUE(until([&] {
            return player_->rate() > 0 && player_->time_s() > back / 1000.0 + 0.25 && player_->time_s() < 5.0;
        })) << "back to " << back << " ms it stands at " << player_->time_s() << ", rate " << player_->rate();
        EXPECT_FALSE(player_->ended()) << back << " ms, at " << player_->time_s();
    }

    // The clip ends between two looks; the learner jumps back and presses play at once, before
    // the jump is taken: it plays on from the jump, not from the start.
    player_->seek(5500);
    player_->set_playback(true, 1.0);
    ASSERT_TRUE(until([&] { return player_->rate() > 0 && player_->time_s() > 5.6; })) << player_->time_s();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    player_->seek(3000);
    player_->set_playback(true, 1.0);
    double earliest = 10.0;
    EXPECT_TRUE(until([&] {
        if (std::isfinite(player_->time_s())) earliest = std::min(earliest, player_->time_s());
        return player_->rate() > 0 && player_->time_s() > 3.25 && player_->time_s() < 5.0;
    })) << "it stands at " << player_->time_s() << ", rate " << player_->rate();
    EXPECT_GE(earliest, 3.0 - 1e-6) << "it played from the start";

    // Played to its end, then play: the video plays again from its start.
    player_->seek(5500);
    player_->set_playback(true, 1.0);
    ASSERT_TRUE(until([&] { return player_->ended() && player_->rate() == 0.0; })) << "at " << player_->time_s();
    player_->set_playback(true, 1.0);
    EXPECT_TRUE(until([&] { return player_->rate() > 0 && !player_->ended() && player_->time_s() < 5.0; }))
        << "play at the end stands at " << player_->time_s() << ", rate " << player_->rate();
    EXPECT_TRUE(until([&] { return player_->rate() > 0 && player_->time_s() > 0.25 && player_->time_s() < 5.0; }))
        << "play at the end does not play on: at " << player_->time_s() << ", rate " << player_->rate();

    // Played to its end, then back and play: the video plays again from there.
    player_->seek(5500);
    player_->set_playback(true, 1.0);
    // At its end the video stands paused, as the learner sees it.
    ASSERT_TRUE(until([&] { return player_->ended() && player_->rate() == 0.0; })) << "at " << player_->time_s();
    // Time 0 is the sound's first packet; the first picture comes a little later, and the
    // stream refuses a seek before it.
    player_->seek(0);
    EXPECT_TRUE(until([&] { return landed_at(0) && picture_colour() == 'r'; }))
        << player_->time_s() << " shows " << picture_colour();
    player_->set_playback(true, 1.0);
    EXPECT_TRUE(until([&] { return player_->rate() > 0 && player_->time_s() > 0.25 && !player_->ended(); }))
        << "after the end the video does not play again: at " << player_->time_s();

    // The server stops mid-play: playback ends, nothing crashes, the close still reports once.
    player_->set_playback(true, 1.0);
    ASSERT_TRUE(until([&] { return player_->rate() > 0; }));
    server->reset();
    player_->seek(0);
    // Well inside the 6 s the clip alone would play from 0 s, with room for a loaded machine.
    EXPECT_TRUE(until([&] { return player_->ended(); }, 5.0)) << "from 0 s the clip alone would play 6 s";
    drain();
    drained_ = {};
    player_->close();
    drain();
    EXPECT_EQ(reports_of_state(2).size(), 1u);
    EXPECT_EQ(player_->form(), PlayerForm::None);
    player_->close();  // nothing open: nothing happens
    player_->seek(10);
    drain();
    EXPECT_EQ(reports_of_state(2).size(), 1u);
}

}  // namespace
}  // namespace velqa::player
