// A spoken scene lesson through the real scene session in the window: the workspace opens
// on it, the 3D board follows the narration, and the playback bar pauses, changes the speed
// and seeks. The audio device is the test's own, so the scene clock moves by what it takes.
#include <cmath>
#include <functional>
#include <cstdlib>

#include "folder_prepare.hpp"
#include "pulled_scene_device.hpp"
#include "release_gen.hpp"
#include "velqa-account-host/scene/scene_session.hpp"
#include "velqa-shell-desktop/platform/audio_out.hpp"
#include "velqa-shell-desktop/platform/output_mix.hpp"
#include "velqa-shell-desktop/platform/sound_assets.hpp"
#include "velqa-content/stored_object.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-shell-desktop/lesson/scene_pictures.hpp"
#include "velqa-ui/theme_textures.hpp"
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
        testing::pull_scene_until(*device, *ns, [this] { return session(); }, ms, [this] { frames(1); });
    }
    std::optional<std::string> board_node() {
        if (!app_->lesson.board) return std::nullopt;
        return app_->lesson.board->view.node_id;
    }
    // Four moves over a tone, with one layer of `kind`; the scene clock on the test's time.
    lesson_gen::SceneGenOptions toned_scene(const char* kind) {
        app_->host.scene.clock_ns = [n = ns] { return n->load(); };
        lesson_gen::SceneGenOptions o;
        o.seed = 11;
        o.moves = {"h2e2", "h9g7", "h0g2", "i9h9"};
        o.narration = lesson_gen::Narration::Tone;
        o.layer_kinds = {kind};
        return o;
    }
    // A generated release written as a folder, and its start request.
    SceneStartRequest write_release(const lesson_gen::SceneGenOptions& o, const std::string& name) {
        auto release = lesson_gen::generate_scene_release(o);
        if (!release) return {};
        release_objects_ = release->objects;
        const std::filesystem::path folder = dir_.path() / name;
        std::filesystem::create_directories(folder / "objects");
        for (const auto& [file, bytes] : release->files)
            testing::write_text(folder / file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        app_->host.scene.prepare = std::make_shared<scene_prepare::FolderScenePrepare>(folder);
        SceneStartRequest request;
        request.lesson_key = name;
        request.item_id = name;
        request.release_sha256 = scene_prepare::folder_release_sha256(folder);
        return request;
    }
    std::map<std::uint32_t, std::vector<std::uint8_t>> release_objects_;  // stored, by number

    void open_lesson(const SceneStartRequest& request) {
        request_scene_lesson(app_->host, request);
        for (int i = 0; i < 2000 && !(app_->lesson.board && app_->lesson.lesson_active); ++i) {
            frames(1);
            if (!app_->lesson.board) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

// A scene with a picture: the narration asks for the device only once the workspace has taken
// the picture, which then shows over the board where its layer puts it.
TEST_F(LessonSceneGui, APicturesLayerShowsOverTheBoardBeforeTheNarrationStarts) {
    auto settings = file_default_settings();
    start(settings, true);
    ASSERT_FALSE(HasFatalFailure());
    app_->host.scene.device = device;
    lesson_gen::SceneGenOptions o = toned_scene("image");
    o.images = 1;  // a PNG: its pixels are exact
    const SceneStartRequest request = write_release(o, "picture");
    ASSERT_FALSE(request.item_id.empty()) << "no release";
    request_scene_lesson(app_->host, request);
    for (int i = 0; i < 3000 && !device->callback; ++i) {
        frames(1);
        if (!device->callback) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(session());
    EXPECT_FALSE(session()->board_only);
    ASSERT_TRUE(device->callback) << "the narration never started";
    EXPECT_TRUE(session()->displayed_images) << "the narration started before the picture was taken";
    play_until(1'000);  // past the layer's half-second fade
    frames(3);
    shoot("lesson-scene-picture");

    const ScenePictures& pictures = app_->lesson.pictures;
    ASSERT_EQ(pictures.layers.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<ScenePictureLayer>(pictures.layers[0]));
    const ScenePictureLayer& layer = std::get<ScenePictureLayer>(pictures.layers[0]);
    EXPECT_NEAR(layer.alpha, 1.0, 1e-9);
    const auto stored = release_objects_.find(layer.object);
    ASSERT_NE(stored, release_objects_.end());
    const auto inner = content::decode_opaque_v2(stored->second);
    ASSERT_TRUE(inner);
    const std::optional<ui::ImageRgba> picture = ui::decode_theme_image(*inner);
    ASSERT_TRUE(picture);
    ASSERT_TRUE(app_->root->record->workspace->board_area);
    const auto quad = scene_picture_quad(layer, pictures.board, *app_->root->record->workspace->board_area,
                                         picture->width, picture->height);
    ASSERT_TRUE(quad);
    const std::string png = testing::read_text(dir_.path() / "lesson-scene-picture.png");
    const std::optional<ui::ImageRgba> shot =
        ui::decode_theme_image(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
    ASSERT_TRUE(shot);
    const float scale = float(shot->width) / app_->win->ui.screen_size().x;
    // Points a third of the way from the centre to each corner, and the centre: the picture's
    // own colour there, within what the texture filtering may change.
    for (const float f : {0.0f, 0.33f}) {
        for (std::size_t corner = 0; corner < 4; ++corner) {
            ui::Vec2 centre{0, 0}, uv_centre{0, 0};
            for (std::size_t i = 0; i < 4; ++i) {
                centre = centre + quad->pos[i] * 0.25f;
                uv_centre = uv_centre + quad->uv[i] * 0.25f;
            }
            const ui::Vec2 at = centre + (quad->pos[corner] - centre) * f;
            const ui::Vec2 uv = uv_centre + (quad->uv[corner] - uv_centre) * f;
            const auto px = [](const ui::ImageRgba& img, float x, float y, int c) {
                const auto xi = std::clamp<long>(std::lround(x), 0, long(img.width) - 1);
                const auto yi = std::clamp<long>(std::lround(y), 0, long(img.height) - 1);
                return int(img.rgba[(std::size_t(yi) * img.width + std::size_t(xi)) * 4 + std::size_t(c)]);
            };
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(px(*shot, at.x * scale, at.y * scale, c),
                            px(*picture, uv.x * picture->width - 0.5f, uv.y * picture->height - 0.5f, c), 24)
                    << "channel " << c << " at " << at.x << "," << at.y;
        }
    }
}

// A panel and a shared image over the board, each in a lesson of its own, as the window shows
// them once their fade is done: the panel's dark box, the seal's red.
TEST_F(LessonSceneGui, APanelAndASharedImageShowOverTheBoard) {
    auto settings = file_default_settings();
    start(settings, true);
    ASSERT_FALSE(HasFatalFailure());
    app_->host.scene.device = device;
    struct Case {
        const char* kind;
        lesson::Rect rect;                       // where the generator puts it
        std::vector<std::array<float, 2>> at;    // points inside it, as shares of its size
        std::function<bool(int r, int g, int b)> shows;
    };
    const std::vector<Case> cases = {
        {"panel", {2500, 6900, 5000, 2300}, {{0.92f, 0.85f}, {0.95f, 0.1f}},
         [](int r, int g, int b) { return r < 90 && g < 90 && b < 100; }},
        {"shared_image", {4000, 1200, 2000, 3200}, {{0.3f, 0.35f}, {0.7f, 0.4f}, {0.35f, 0.62f}, {0.68f, 0.6f}},
         [](int r, int g, int b) { return r > 120 && g < 90 && b < 90; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const SceneStartRequest request = write_release(toned_scene(c.kind), c.kind);
        ASSERT_FALSE(request.item_id.empty()) << "no release";
        open_lesson(request);
        ASSERT_TRUE(session());
        play_until(1'000);  // past the layer's half-second fade
        frames(3);
        shoot(std::string("lesson-scene-") + c.kind);
        const ScenePictures& p = app_->lesson.pictures;
        ASSERT_EQ(p.layers.size(), 1u);
        ASSERT_TRUE(app_->root->record->workspace->board_area);
        const ui::Rect area = *app_->root->record->workspace->board_area;
        const std::string png = testing::read_text(dir_.path() / (std::string("lesson-scene-") + c.kind + ".png"));
        const std::optional<ui::ImageRgba> shot =
            ui::decode_theme_image(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
        ASSERT_TRUE(shot);
        const float scale = float(shot->width) / app_->win->ui.screen_size().x;
        const double sx = area.width() / double(p.board.width), sy = area.height() / double(p.board.height);
        int shown = 0;
        for (const auto [fx, fy] : c.at) {
            const double x = area.min.x + (c.rect.x + fx * c.rect.width - p.board.x) * sx;
            const double y = area.min.y + (c.rect.y + fy * c.rect.height - p.board.y) * sy;
            const auto xi = std::clamp<long>(std::lround(x * scale), 0, long(shot->width) - 1);
            const auto yi = std::clamp<long>(std::lround(y * scale), 0, long(shot->height) - 1);
            const std::uint8_t* px = &shot->rgba[(std::size_t(yi) * shot->width + std::size_t(xi)) * 4];
            shown += c.shows(px[0], px[1], px[2]);
        }
        EXPECT_GE(shown * 4, int(c.at.size()) * 3) << shown << " of " << c.at.size();
        ASSERT_TRUE(click_widget("Quay lại"));
        frames(3);
    }
}

// No sound at all: the lesson still opens on its board, paused, and says why; its practice and
// its moves sheet work, and leaving it adds no notice.
TEST_F(LessonSceneGui, WithoutSoundTheLessonOpensOnItsBoardAndSaysWhy) {
    auto settings = file_default_settings();
    start(settings, true);
    ASSERT_FALSE(HasFatalFailure());
    device->refuse = true;
    app_->host.scene.device = device;
    lesson_gen::SceneGenOptions o = toned_scene("panel");
    const SceneStartRequest request = write_release(o, "no-sound");
    ASSERT_FALSE(request.item_id.empty()) << "no release";
    std::vector<std::string> notices;
    request_scene_lesson(app_->host, request);
    for (int i = 0; i < 2000 && !(app_->lesson.board && app_->lesson.lesson_active); ++i) {
        frames(1);
        if (app_->notice && (notices.empty() || notices.back() != *app_->notice)) notices.push_back(*app_->notice);
        if (!app_->lesson.board) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    frames(3);
    if (app_->notice && (notices.empty() || notices.back() != *app_->notice)) notices.push_back(*app_->notice);
    ASSERT_TRUE(app_->lesson.board) << ::testing::PrintToString(notices);
    ASSERT_TRUE(session());
    EXPECT_EQ(session()->failure, std::uint8_t(ScenePlaybackError::Output));
    EXPECT_EQ(notices, std::vector<std::string>{std::string(kSceneOutputNotice)});
    EXPECT_FALSE(app_->root->record->lesson_view.playing);
    EXPECT_TRUE(shows_text("Các phần trong bài", 30));
    shoot("lesson-scene-no-sound");

    ASSERT_TRUE(click_widget("Đóng"));  // the notice's dialog
    frames(3);
    EXPECT_FALSE(app_->notice);
    // Play pressed without a device: the learner is told again, and the bar stays on play.
    ASSERT_TRUE(click_widget("Phát"));
    frames(3);
    EXPECT_EQ(app_->notice, std::optional<std::string>(kSceneOutputNotice));
    EXPECT_FALSE(app_->root->record->lesson_view.playing);
    ASSERT_TRUE(click_widget("Đóng"));
    frames(3);
    EXPECT_FALSE(app_->notice);
    // So does a seek: the stopped clock stays where it is.
    ASSERT_TRUE(click_widget("Tới 10 giây"));
    frames(3);
    EXPECT_EQ(app_->notice, std::optional<std::string>(kSceneOutputNotice));
    EXPECT_EQ(app_->lesson.board->time_ms, 0u);
    ASSERT_TRUE(click_widget("Đóng"));
    frames(3);
    EXPECT_FALSE(app_->notice);
    ASSERT_TRUE(click_widget("Nước đi"));
    frames(3);
    EXPECT_TRUE(app_->root->record->workspace->moves_sheet_open);
    app_->root->record->workspace->moves_sheet_open = false;
    frames(2);
    ASSERT_TRUE(click_widget("Thực hành tại đây"));
    frames(3);
    EXPECT_EQ(app_->root->record->workspace->tab, screens::WorkspaceTab::Practice);
    EXPECT_TRUE(shows_text("Bàn cờ tương tác", 30));

    ASSERT_TRUE(click_widget("Quay lại"));
    frames(5);
    EXPECT_FALSE(session());
    EXPECT_FALSE(app_->notice) << *app_->notice;
}

// The program's own output on a device that takes one stream, as SDL's dummy driver does: the
// system refuses every other device (SDL_AUDIODRIVER names no driver), so the scene plays only
// if its stream is mixed into the program's. The test pulls that device by hand.
TEST_F(LessonSceneGui, TheSceneAndTheBoardsSoundsShareTheProgramsOneDevice) {
    struct Env {
        Env() { ::setenv("SDL_AUDIODRIVER", "tarsu-no-such-driver", 1); }
        ~Env() { ::unsetenv("SDL_AUDIODRIVER"); }
    } env;
    OutputMix* mix = nullptr;
    int opened = 0;
    open_audio_ = [&](SamplePack& pack) {
        return open_audio_out(pack, embedded_ambient_track(), [&](OutputMix& m) -> std::optional<OpenedDevice> {
            if (++opened > 1) return std::nullopt;
            mix = &m;
            return OpenedDevice{"one-stream device", [] {}};
        });
    };
    auto settings = file_default_settings();
    settings.music = false;
    start(settings, true);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(mix);
    ASSERT_FALSE(app_->audio_silent);
    lesson_gen::SceneGenOptions o = toned_scene("panel");
    const SceneStartRequest request = write_release(o, "one-device");
    ASSERT_FALSE(request.item_id.empty()) << "no release";
    open_lesson(request);
    ASSERT_TRUE(app_->lesson.board) << (app_->notice ? *app_->notice : std::string("no notice"));
    ASSERT_TRUE(session());
    frames(2);
    ASSERT_EQ(session()->failure, kSceneNoError) << "the scene's stream was refused";

    std::vector<float> out(1024 * kOutputChannels);
    const auto pull = [&] {
        mix->pull(out, ns->load());
        ns->fetch_add(1024ull * 1'000'000'000 / kOutputRate);
    };
    const auto record_plies = [&] {
        return record::node_path_uci_moves(app_->record_wiring->view.state->session.record,
                                           app_->record_wiring->view.state->session.current)
            .size();
    };
    float loudest = 0;
    for (int i = 0; i < 20'000 && session() && position_ms() < 1'200; ++i) {
        frames(1);  // the session's tick opens the output
        const auto before = position_ms();
        pull();
        for (float v : out) loudest = std::max(loudest, std::fabs(v));
        if (position_ms() == before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(session());
    EXPECT_EQ(session()->failure, kSceneNoError);
    EXPECT_GE(position_ms(), 1'200u);
    EXPECT_GT(loudest, 0.05f) << "the narration is heard on the device";
    frames(3);
    EXPECT_EQ(board_node(), app::lesson_board_view_at(*app_->lesson.board, position_ms()).node_id);
    const std::size_t plies_early = record_plies();
    const std::uint64_t length = scene_clock_snapshot(*session()->audio.clock).length / 48;
    for (int i = 0; i < 40'000 && session() && position_ms() + 300 < length; ++i) {
        frames(1);
        const auto before = position_ms();
        pull();
        if (position_ms() == before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    frames(3);
    EXPECT_GT(record_plies(), plies_early) << "the board follows the narration";
    EXPECT_EQ(opened, 1);

    // Paused, the scene adds silence; a piece's knock then reaches the same device.
    ASSERT_EQ(scene_set_playing(*session(), false), kSceneNoError);
    const auto loudness = [&](int buffers) {
        float peak = 0;
        for (int i = 0; i < buffers; ++i) {
            pull();
            for (float v : out) peak = std::max(peak, std::fabs(v));
        }
        return peak;
    };
    app_->audio->set_music(false);
    app_->audio->stop_all();
    (void)loudness(4);  // what the converter still held
    EXPECT_LT(loudness(4), 1e-3f);
    app_->audio->set_enabled(true);
    app_->audio->play(world::impact_sound_recipe());
    EXPECT_GT(loudness(8), 0.01f);
}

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
