// lesson-player DIR [--embedded] [--light] [--data DIR] [--account ULID] [--legacy N]
//               [--corner C] [--title TEXT]
// Serves an HLS folder through the local media server and plays it in the lesson player:
// by default the player window with its notes column; with --embedded inside a main window
// standing in for the lesson workspace, with the lesson chrome switched on (pause to see it).
// The watermark is "Học viên Minh · 7K3QXD", moving every 30 s. Notes are kept in
// DIR/lesson-notes.json of --data (a temporary folder by default).
#include "hls_folder.hpp"
#include "velqa-store-net/media/loopback.hpp"
#include "velqa-gpu/gl_context.hpp"
#include "velqa-gpu/gl_device.hpp"
#include "velqa-player/notes.hpp"
#include "velqa-player/player.hpp"
#include "velqa-ui/controls.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/renderer.hpp"
#include "velqa-ui/sdl_input.hpp"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>
#include <string>

namespace {

// The same id goes to the notes context and to the PlayerOpen, so the notes and the opened lesson
// refer to one item.
constexpr const char* kItem = "01HZX3K8Q4M5N6P7R8S9T0VWXY";
constexpr const char* kServiceId = "tarsu-dev";

int usage() {
    std::fprintf(stderr,
                 "usage: lesson-player DIR [--embedded] [--light] [--data DIR] [--account ULID] [--legacy N] "
                 "[--corner C] [--title TEXT]\n");
    return 2;
}

}  // namespace

// Setup runs in dependency order: arguments, data folder, media session, server, main window, then
// the player. A bad option exits with 2, a setup step that fails with 1, and a normal end with 0.
int main(int argc, char** argv) {
    using namespace velqa;
    if (argc < 2) return usage();
    std::filesystem::path folder = argv[1];
    bool embedded = false, light = false;
    std::filesystem::path data;
    std::optional<std::string> account;
    std::uint32_t legacy = 0;
    int corner = 2;
    std::string title = "Khai cuộc Pháo đầu — Bài 1";
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves i onto the value it returns, so the loop does not read that word again as an
        // option. After the last word it returns null and leaves i alone.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--embedded") {
            embedded = true;
        } else if (a == "--light") {
            light = true;
        } else if (a == "--data" || a == "--account" || a == "--legacy" || a == "--corner" || a == "--title") {
            const char* v = value();
            if (!v) return usage();
            if (a == "--data") data = v;
            if (a == "--account") account = v;
            // Text that does not start with a number gives 0, the same as leaving --legacy out.
            if (a == "--legacy") legacy = std::uint32_t(std::strtoul(v, nullptr, 10));
            if (a == "--corner") corner = std::atoi(v);
            if (a == "--title") title = v;
        } else {
            return usage();
        }
    }
    if (data.empty()) {
        // mkdtemp writes the chosen name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/lesson-player-XXXXXX";
        if (!mkdtemp(tmpl)) return 1;
        data = tmpl;
    }
    // Indexed before any window exists, so a bad folder ends the run with just its message.
    auto media = lessonplayer::index_hls_folder(folder);
    if (!media) {
        std::fprintf(stderr, "[lesson-player] %s\n", media.error().c_str());
        return 1;
    }
    auto server = storenet::start_media_loopback_server(*media);
    if (!server) {
        std::fprintf(stderr, "[lesson-player] máy chủ không chạy: %s\n", server.error().c_str());
        return 1;
    }

    // The main window: the lesson workspace's stand-in for the embedded form; hidden otherwise.
    gpu::GlContextOptions o;
    o.title = "Tarsu";
    o.width = 1280;
    o.height = 800;
    // The window and its GL context are created in both forms, because the device and renderer
    // below are built either way; without --embedded the window stays hidden.
    o.hidden = !embedded;
    auto main_gl = gpu::create_gl_context(o);
    if (!main_gl) {
        std::fprintf(stderr, "[lesson-player] %s\n", main_gl.error().c_str());
        return 1;
    }
    auto device = gpu::create_gl_device({gpu::TextureFormat::Rgba8Unorm, 1280, 800});
    if (!device) return 1;
    auto renderer = ui::UiRenderer::create(**device, gpu::TextureFormat::Rgba8Unorm);
    if (!renderer) return 1;
    ui::Context ctx;
    player::install_player_fonts(ctx);
    ui::set_ui_theme(light ? 1 : 0);

    const std::uint32_t wake_event = SDL_RegisterEvents(1);
    auto slot = std::make_shared<app::PlayerSessionSlot>();
    player::PlayerEnvironment env;
    env.slot = slot;
    env.notes_file = data / "lesson-notes.json";
    // SDL_PushEvent may be called from any thread. The pushed event ends SDL_WaitEventTimeout
    // early, so a wake does not have to sit out the rest of the timeout.
    env.wake = [wake_event] {
        SDL_Event e{};
        e.type = wake_event;
        SDL_PushEvent(&e);
    };
    env.open_link = [](const std::string& link) { std::printf("[lesson-player] mở %s\n", link.c_str()); };
    player::MpvLessonPlayer lesson(env);
    // The callback makes the main window's GL context current again, for use after another context
    // has been current on this thread.
    player::EmbeddedHost host{device->get(), &*renderer, [&] { main_gl->make_current(); }};
    lesson.set_embedded_host(&host);

    // The notes context takes two owners, the one without an account and the one for --account.
    // Without --account both calls get the same arguments.
    const auto anonymous = player::lesson_notes_owner_id(kServiceId, std::nullopt);
    const auto owner = player::lesson_notes_owner_id(kServiceId, account);
    // One ticket number serves both the notes context and open.session; the two must carry the
    // same value to belong to the same opening.
    const std::uint64_t session = *slot->begin_job_ticket();
    if (owner && anonymous) lesson.set_notes_context(std::int64_t(session), *owner, *anonymous, kItem);
    accounthost::PlayerOpen open;
    open.title = title;
    open.item_id = kItem;
    open.media_url = (*server)->url();
    open.legacy_lesson = legacy;
    open.light_appearance = light;
    open.session = session;
    open.watermark = {"Học viên Minh · 7K3QXD", 0.18f, 13.0f, 0.08f, 0.08f, 0.06f, 0.10f, corner, 10000, 30000};
    // Leaves room for the host's own text: read as x, y, width and height, the frame spans y 120
    // to 552, between the title at 60 and the command line at 580, and shares their left edge at
    // 128. 768 by 432 is 16:9.
    const accounthost::PlayerFrame frame{128, 120, 768, 432};
    const int opened = embedded ? lesson.open_embedded_url(open, frame) : lesson.open_url(open);
    if (opened != 1) {
        std::fprintf(stderr, "[lesson-player] trình phát từ chối mở bài\n");
        return 1;
    }
    if (embedded) lesson.set_chrome(true);

    std::string last_command;
    bool running = true;
    double time = 0.0;
    std::vector<ui::InputEvent> host_input;
    while (running) {
        SDL_Event e;
        const auto wait = lesson.next_wake_in();
        // The wait is in seconds and the timeout in milliseconds, held to 1..16: 0.005 gives 5,
        // 0.5 gives 16, and 0 or a negative wait gives 1. With no wait asked for, the loop still
        // turns about every 16 ms.
        const int timeout = wait ? int(std::clamp(*wait * 1000.0, 1.0, 16.0)) : 16;
        if (SDL_WaitEventTimeout(&e, timeout)) {
            // Handles the event that ended the wait, then empties the queue, so one frame sees all
            // the input that has arrived.
            do {
                // Tested before the lesson sees the event, so a quit ends the loop even when
                // handle_event takes it.
                if (e.type == SDL_QUIT) running = false;
                // In a do-while, continue jumps to the SDL_PollEvent condition, so this moves on
                // to the next event. An event the lesson takes reaches neither the close test nor
                // the host's input.
                if (lesson.handle_event(e)) continue;
                if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) running = false;
                ui::append_sdl_event(e, host_input);
            } while (SDL_PollEvent(&e));
        }
        // Runs on every turn, with or without events.
        lesson.frame();
        // Only the last command drained is kept; it stays on screen until another one replaces it.
        for (std::uint32_t c : slot->drain().commands) last_command = fmt::format("Lệnh trình phát: {}", c);
        if (!embedded) {
            // The form becomes None once the lesson is closed, which is how closing the player
            // ends the program.
            if (lesson.form() == player::PlayerForm::None) running = false;
            continue;
        }
        if (lesson.form() == player::PlayerForm::None) running = false;
        // The drawing below belongs to the main window, so its context is made current whatever
        // context was left by the calls above.
        main_gl->make_current();
        lesson.render_embedded_video();
        ui::RawInput in;
        in.screen_size = {1280, 800};
        // UI time is counted, not measured: each painted pass adds 1/60 s, so 60 passes make one
        // second however long they took.
        in.time = (time += 1.0 / 60.0);
        in.events = std::move(host_input);
        // A moved-from vector has unspecified contents; clear() makes it certainly empty before
        // the next events are appended.
        host_input.clear();
        ui::FullOutput out = ctx.run(in, [&](ui::Context& c) {
            c.central_panel([&](ui::Ui& ui) {
                ui::Painter p = ui.painter();
                p.rect_filled(ui::Rect{{0, 0}, {1280, 800}}, {}, light ? ui::opaque(236, 240, 233) : ui::opaque(12, 24, 20));
                const ui::Color32 ink = light ? ui::opaque(24, 61, 52) : ui::opaque(239, 230, 207);
                p.text({128, 60}, ui::Align2::left_top(), title, {26.0f, ui::FontFamily::proportional()}, ink);
                p.text({128, 580}, ui::Align2::left_top(), last_command, {16.0f, ui::FontFamily::proportional()}, ink);
            });
            // Called after the panel has filled the whole window, so that the background does not
            // cover what the lesson paints.
            lesson.paint_embedded(c);
        });
        // A pass whose painting fails is neither presented nor swapped.
        if (renderer->paint(out, (*device)->surface_view(), 1280, 800, std::array<double, 4>{0, 0, 0, 1})) {
            (*device)->present();
            main_gl->swap();
        }
    }
    // The player is closed before the server handle is dropped, so the address it plays from does
    // not vanish under it.
    lesson.close();
    server->reset();
    return 0;
}
