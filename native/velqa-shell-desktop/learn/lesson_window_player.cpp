/*
 * Owns the program's single lesson player and connects it to the account host, the SDL event loop
 * and the main window's drawing. install_lesson_services fills in the lesson callbacks and needs
 * no window; install_lesson_player needs one and puts the player into a static holder that the
 * event, drawing and deadline functions consult. While that holder is empty those functions do
 * nothing, so the loop may call them at any time. drop_lesson_player empties it again.
 */
#include "velqa-shell-desktop/learn/lesson_window_player.hpp"

#include <SDL.h>

#include <memory>

#include "velqa-player/notes.hpp"
#include "velqa-player/player.hpp"
#include "velqa-shell-desktop/learn/account_media.hpp"
#include "velqa-shell-desktop/platform/links.hpp"
#include "velqa-shell-desktop/platform/window.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::shell {
namespace {

// One program window, so one player.
struct WindowPlayer {
    std::shared_ptr<player::MpvLessonPlayer> player;
    player::EmbeddedHost host;
    std::uint32_t wake_event = 0;
};
std::unique_ptr<WindowPlayer>& window_player() {
    static std::unique_ptr<WindowPlayer> p;
    return p;
}

}  // namespace

void install_lesson_services(App& app) {
    accounthost::LessonServices& s = app.host.lessons.services;
    s.notes_owner = [](std::string_view service, const std::optional<std::string>& account) {
        return player::lesson_notes_owner_id(service, account ? std::optional<std::string_view>(*account) : std::nullopt);
    };
    // Without a service client the preparer, storer and inspector are left as they were; the notes
    // owner and the lesson steps are installed either way.
    if (app.service_client) {
        const AccountMediaSource source{app.service_client->link(), app.service_client->offline_view(),
                                        app.service_client->credentials()};
        s.prepare = account_media_preparer(source);
        s.store = account_media_storer();
        s.inspect = account_download_inspect(source);
        // A catalog lesson's review content is prepared by the service client too.
        app.study_prepare = std::make_shared<StudyPrepareCell>();
        // The preparer and the app share one cell: publish_study_prepare_context writes the
        // account context into it and the preparation reads it from there.
        if (app.host.study) app.host.study->preparer = account_study_preparer(source, app.study_prepare);
    }
    accounthost::install_lesson_steps(app.host);
}

void publish_study_prepare_context(App& app) {
    if (app.study_prepare) shell::publish_study_prepare_context(app.study_prepare, accounthost::media_prepare_context(app.host));
}

std::function<void(const std::string&)> player_link_opener(std::optional<std::string>& notice, LinkOpener open) {
    // The notice is captured by reference, so it must outlive the returned function. A successful
    // opening leaves an earlier notice in place.
    return [&notice, open = std::move(open)](const std::string& link) {
        auto opened = open ? open(link) : open_outside_link(link);
        if (!opened) notice = std::move(opened.error());
    };
}

void install_lesson_player(App& app) {
    if (window_player() || !app.win) return;
    auto wp = std::make_unique<WindowPlayer>();
    wp->wake_event = SDL_RegisterEvents(1);
    // SDL returns this value when it has no event numbers left. The host then keeps the player it
    // already had.
    if (wp->wake_event == std::uint32_t(-1)) return;
    player::PlayerEnvironment env;
    env.slot = app.host.player_slot;
    env.notes_file = app.data_dir / "lesson-notes.json";
    // Only the event number is captured, by value, so a wake from one of mpv's threads touches
    // neither the app nor the player. SDL_PushEvent may be called from other threads.
    env.wake = [type = wp->wake_event] {
        SDL_Event e{};
        e.type = type;
        SDL_PushEvent(&e);
    };
    env.open_link = player_link_opener(app.notice);
    wp->player = std::make_shared<player::MpvLessonPlayer>(std::move(env));
    // The window is tested at each call because this callback can outlast it.
    wp->host.make_current = [&app] {
        if (app.win) app.win->gl.make_current();
    };
    // The embedded form paints with the main window's device and interface renderer.
    if (app.win->surface && app.win->surface->device && app.win->surface->ui_renderer) {
        // Both pointers are borrowed from the window's surface, which is why the player has to be
        // dropped before the window goes.
        wp->host.device = app.win->surface->device.get();
        wp->host.renderer = &*app.win->surface->ui_renderer;
    }
    // The player is handed the address of a member of the heap object. Moving the unique_ptr into
    // the holder below does not move that object, so the address stays valid.
    wp->player->set_embedded_host(&wp->host);
    app.host.player = wp->player;
    app.host.lessons.services.light_appearance = ui::ui_theme() != 0;
    window_player() = std::move(wp);
}

void drop_lesson_player(App& app) {
    if (!window_player()) return;
    // The order matters: the lesson is closed while the host still has the real player, then the
    // empty player replaces the host's share, and last the holder lets go of its own.
    accounthost::close_lesson_player(app.host);
    app.host.player = std::make_shared<accounthost::NoLessonPlayer>();
    window_player().reset();
}

bool lesson_player_event(App& app, const SDL_Event& event) {
    WindowPlayer* wp = window_player().get();
    if (!wp) return false;
    if (event.type == wp->wake_event) {
        lesson_player_pass(app);
        // mpv woke: a new picture or state. The embedded one is drawn in the main window's
        // frame; a paused video wakes nothing, so a still lesson draws no frames.
        if (wp->player->form() == player::PlayerForm::Embedded)
            schedule_repaint(app.repaint_time, app.last_frame, Clock::now());
        return true;
    }
    return wp->player->handle_event(event);
}

void lesson_player_pass(App&) {
    WindowPlayer* wp = window_player().get();
    if (!wp || wp->player->form() == player::PlayerForm::None) return;
    wp->player->frame();
}

void lesson_player_render_embedded(App&) {
    WindowPlayer* wp = window_player().get();
    if (wp && wp->player->form() == player::PlayerForm::Embedded) wp->player->render_embedded_video();
}

void lesson_player_paint_embedded(App&, ui::Context& ctx) {
    WindowPlayer* wp = window_player().get();
    if (wp && wp->player->form() == player::PlayerForm::Embedded) wp->player->paint_embedded(ctx);
}

std::optional<Instant> lesson_player_deadline(const App&) {
    WindowPlayer* wp = window_player().get();
    if (!wp || wp->player->form() == player::PlayerForm::None) return std::nullopt;
    const std::optional<double> wait = wp->player->next_wake_in();
    if (!wait) return std::nullopt;
    // The wait is in seconds, as a fraction: 0.25 gives a deadline 250 ms from now.
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*wait));
}

}  // namespace velqa::shell
