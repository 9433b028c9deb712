// The program's own event loop under Xvfb, fed with SDL events pushed into its queue as the
// display sends them: dialogs that must answer, text fields that must edit, keys that belong to
// the board, clocks that must follow the real time.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "scratch_dir.hpp"
#include "velqa-base/atomic_file.hpp"
#include "velqa-shell-desktop/platform/event_loop.hpp"
#include "velqa-shell-desktop/platform/window.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-shell-desktop/library/library_host.hpp"
#include "velqa-shell-desktop/record/record_wiring.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/startup/settings_file.hpp"
#include "velqa-world/launch_cinematic.hpp"
#include "velqa-world/world_commands.hpp"
#include "velqa-record/move_tree.hpp"
#include "velqa-screens/library/library_narrow.hpp"
#include "velqa-screens/library/library_view.hpp"
#include "velqa-shell-desktop/record/close_guard.hpp"
#include "velqa-shell-desktop/record/record_edit.hpp"
#include "velqa-tsb/query.hpp"
#include "velqa-tsb/library2.hpp"
#include "foreign_window.hpp"
#include "window_events.hpp"
#include "window_test_support.hpp"

namespace velqa::shell {
namespace {

using namespace std::chrono_literals;

class LoopInputGui : public ::testing::Test {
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
        loop_.reset();
    }

    // The program on a data directory of its own, with a fake engine; without animations
    // unless asked (software rendering on a loaded machine then needs few frames).
    void start(record::SessionSettings settings = file_default_settings(), bool animations = false,
               std::optional<bool> intro = std::nullopt) {
        settings.launch_intro = intro.value_or(animations);
        settings.animations = animations;
        testing::write_text(dir_.path() / "settings.json", settings_json_bytes(settings));
        StartupServices sv;
        sv.data_env = {dir_.path().string(), {}, {}, {}};
        sv.capture_env = {};
        sv.tarsu_api = std::nullopt;
        sv.arguments = arguments_;
        sv.system = engine::SystemInfo{4, std::nullopt, std::nullopt, 8ull << 30};
        sv.start_engine = [this]() -> std::expected<EngineStart, std::string> {
            EngineStart s;
            s.client.emplace(engine::new_engine_client(fake_.commands, fake_.replies, fake_.generation, fake_.waker));
            return s;
        };
        sv.assets_dir = std::string(VELQA_BINARY_DIR) + "/assets";
        app_ = app_new(std::move(sv));
        install_repaint_callback(*app_, loop_->make_repaint_callback());
        open_window_ready(*app_, *loop_);
        ASSERT_TRUE(app_->win);
        // What the display queued as the window opened is not the test's.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        // The first page has faded in. Frames of a second each (a sanitizer build, a loaded
        // machine) would run the launch intro out meanwhile: it is held in its first second,
        // and the tests that watch it take it from there.
        settle(20s, [this] {
            if (app_->world.launch_cine) app_->world.launch_cine->clock = std::min(app_->world.launch_cine->clock, 1.0);
        });
    }

    // The real loop over the program's handler until `done`, or until the program would sleep
    // until the next event (nothing more happens without one), or `guard` passes. With `wake`,
    // the program is woken at once whenever it would sleep (as a worker's repaint request
    // does), so frames come as fast as it draws them. Window events of the display (focus)
    // are left out unless `display_window_events_`: the test's own close is let through.
    struct Run {
        std::uint64_t frames = 0;
        bool done = false;
    };
    Run run(const std::function<bool()>& done, std::chrono::milliseconds guard = 20s, bool wake = false) {
        struct Handler : LoopHandler {
            AppHandler program;
            const std::function<bool()>& done;
            Instant end;
            bool wake;
            RepaintCallback repaint;
            bool finished = false;
            bool display_events = false;
            Handler(App& app, const std::function<bool()>& d, Instant e, bool w, RepaintCallback r)
                : program(app), done(d), end(e), wake(w), repaint(std::move(r)) {}
            void resumed(EventLoop&) override {}
            void window_event(EventLoop& loop, const SDL_Event& e) override {
                if (e.type == SDL_WINDOWEVENT && e.window.event != SDL_WINDOWEVENT_CLOSE && !display_events) return;
                program.window_event(loop, e);
            }
            void user_event(EventLoop& loop) override { program.user_event(loop); }
            ControlFlow about_to_wait(EventLoop& loop) override {
                ControlFlow flow = program.about_to_wait(loop);
                finished = done && done();
                if (finished || Clock::now() >= end) return {ControlFlow::Kind::Exit, {}};
                if (flow.kind == ControlFlow::Kind::Wait && !wake) return {ControlFlow::Kind::Exit, {}};
                if (wake && flow.kind != ControlFlow::Kind::Poll) (*repaint)();
                if (flow.kind == ControlFlow::Kind::Wait || (flow.kind == ControlFlow::Kind::WaitUntil && flow.until > end))
                    flow = {ControlFlow::Kind::WaitUntil, end};
                return flow;
            }
            void loop_exiting(EventLoop&) override {}
        } handler(*app_, done, Clock::now() + guard, wake, loop_->make_repaint_callback());
        handler.display_events = display_window_events_;
        const std::uint64_t before = app_->win->frame_counter;
        loop_->run(handler);
        return {app_->win->frame_counter - before, handler.finished};
    }
    // Until the events sent were answered and the program draws no next frame at once (a
    // caret's blink may still wake it later) or drew a few, or `guard`. A program already
    // still, whose timers wake it without anything to draw, has answered after a second.
    void settle(std::chrono::milliseconds guard = 20s, const std::function<void()>& each = {}) {
        const std::uint64_t from = app_->win->frame_counter;
        const Instant began = Clock::now();
        (void)run(
            [&] {
                if (each) each();
                SDL_PumpEvents();
                if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 0) return false;
                // Something on the board may move for long (a selected piece's ring): a few
                // frames answer what was sent.
                const std::uint64_t drawn = app_->win->frame_counter - from;
                return (drawn > 0 && !app_->win->continuous_redraw) || drawn >= 4 ||
                       (drawn == 0 && Clock::now() - began >= 1s);
            },
            guard);
    }
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds guard = 20s) {
        return run(done, guard).done;
    }

    static void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); }
    static void push_key(SDL_Keycode sym, bool down, std::uint16_t mod = KMOD_NONE, bool repeat = false) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
        e.key.keysym.mod = mod;
        push(e);
    }
    // A key pressed and let go, and the frames that answer it.
    void key(SDL_Keycode sym, std::uint16_t mod = KMOD_NONE) {
        push_key(sym, true, mod);
        push_key(sym, false, mod);
        settle();
    }
    void type(std::string_view text) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        std::snprintf(e.text.text, sizeof e.text.text, "%.*s", int(text.size()), text.data());
        push(e);
        settle();
    }
    static void push_mouse(std::uint32_t type, std::array<int, 2> at) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = at[0];
            e.motion.y = at[1];
        } else {
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.clicks = 1;
            e.button.x = at[0];
            e.button.y = at[1];
        }
        push(e);
    }
    // The window point (logical pixels) at the centre of the last frame's widget `label`, of
    // the role asked when one is; of several, the one furthest right with `rightmost`, the one
    // drawn last with `last`.
    std::optional<std::array<int, 2>> widget_point(std::string_view label,
                                                   std::optional<ui::WidgetRole> role = std::nullopt,
                                                   bool rightmost = false, bool last = false) {
        std::optional<ui::Rect> found;
        for (const auto& w : app_->win->ui.last_widgets()) {
            if (w.label != label || !w.enabled || (role && w.role != *role)) continue;
            if (!found || last || (rightmost && w.rect.min.x > found->min.x)) found = w.rect;
            if (!rightmost && !last) break;
        }
        if (!found) return std::nullopt;
        int ww = 0, wh = 0, pw = 0, ph = 0;
        SDL_GetWindowSize(app_->window, &ww, &wh);
        SDL_GL_GetDrawableSize(app_->window, &pw, &ph);
        const float scale = pw > 0 ? app_->win->pixels_per_point * float(ww) / float(pw) : 1.0f;
        return std::array{int(std::lround((found->min.x + found->max.x) * 0.5f * scale)),
                          int(std::lround((found->min.y + found->max.y) * 0.5f * scale))};
    }
    bool shows(std::string_view label) { return widget_point(label).has_value(); }
    // The pointer moves over the widget, presses and lets go; then the frames that answer.
    [[nodiscard]] bool click(std::string_view label, std::optional<ui::WidgetRole> role = std::nullopt,
                             bool rightmost = false, bool last = false) {
        const auto find = [&] { return widget_point(label, role, rightmost, last); };
        // A widget still fading in takes no click: wait for it to show.
        if (!find() && !run_until([&] { return find().has_value(); }, 10s)) {
            std::string seen;
            for (const auto& w : app_->win->ui.last_widgets()) seen += w.label + " | ";
            ADD_FAILURE() << "no widget \"" << label << "\" among: " << seen;
            return false;
        }
        const auto at = *find();
        push_mouse(SDL_MOUSEMOTION, at);
        settle();  // hovered first, as a person's pointer is
        push_mouse(SDL_MOUSEBUTTONDOWN, at);
        push_mouse(SDL_MOUSEBUTTONUP, at);
        settle();
        return true;
    }
    // The record editor open from the rail, on its "Thông tin ván" tab.
    RecordScreenState* open_editor_info() {
        if (!click("Soạn phổ")) return nullptr;
        if (!run_until([&] { return app_->record_wiring && app_->record_wiring->view.state; })) return nullptr;
        settle();
        if (!click("Thông tin ván")) return nullptr;
        return app_->record_wiring->view.state.get();
    }
    bool editor_open() const { return app_->record_wiring && app_->record_wiring->view.state; }
    // A letter typed at the end of the editor's "Tên ván".
    void edit_title() {
        ASSERT_TRUE(click("Tên ván", ui::WidgetRole::TextInput));
        key(SDLK_END);
        type("x");
    }
    // The editor's back button (right of the rail's entry of the same name), answered by the
    // leave dialog: "Trang chủ" for an editor composed from the menu, "Thư viện" over the library.
    void ask_to_leave(std::string_view back = "Trang chủ") {
        ASSERT_TRUE(click(back, ui::WidgetRole::Button, true));
        ASSERT_TRUE(run_until([&] { return shows("Tiếp tục soạn"); }, 10s)) << "no leave dialog";
    }
    // The menu's "Thư viện kỳ phổ": the library's shelf.
    void open_library() {
        ASSERT_TRUE(click("Thư viện kỳ phổ"));
        ASSERT_TRUE(run_until([&] { return app_->library_screen_open; }, 10s));
    }
    // The shelf header's "Quản lý kho" menu, then its entry of that name (drawn after it).
    void open_manager() {
        ASSERT_TRUE(click("Quản lý kho"));
        ASSERT_TRUE(click("Quản lý kho", std::nullopt, false, true));
        ASSERT_TRUE(run_until([&] { return root_of(*app_).library_manager; }, 10s));
    }
    // A press and release on the board square (the board world's numbering).
    void click_square(int file, int rank) {
        const auto at = testing::square_point(*app_, file, rank);
        ASSERT_TRUE(at) << file << "," << rank;
        push_mouse(SDL_MOUSEMOTION, *at);
        push_mouse(SDL_MOUSEBUTTONDOWN, *at);
        push_mouse(SDL_MOUSEBUTTONUP, *at);
        settle();
    }
    bool display_window_events_ = false;
    std::uint64_t library_games() { return tsb::count_library_records(app_->library.active, tsb::Query{}); }

    testing::ScratchDir dir_;
    std::vector<std::string> arguments_{"tarsu"};
    FakeEngine fake_;
    std::unique_ptr<EventLoop> loop_;
    std::unique_ptr<App> app_;
};

// "Rời trình soạn?" answers each of its buttons and Escape, with the pointer as a person moves
// it; a close of the window with edits asks first (the display sends a window close and a
// quit for one click on the window's close button).
TEST_F(LoopInputGui, TheEditorsLeaveDialogAnswersItsButtonsEscapeAndTheWindowsClose) {
    start();
    const std::uint64_t games = library_games();
    RecordScreenState* editor = open_editor_info();
    ASSERT_TRUE(editor);
    edit_title();
    ask_to_leave();
    ASSERT_TRUE(click("Tiếp tục soạn"));
    EXPECT_TRUE(editor_open());
    EXPECT_FALSE(shows("Tiếp tục soạn")) << "the dialog stayed up after its cancel";

    ask_to_leave();
    key(SDLK_ESCAPE);
    EXPECT_TRUE(editor_open());
    EXPECT_FALSE(shows("Tiếp tục soạn")) << "Escape did not answer as the cancel";

    // The window's close button: the close and the quit SDL sends for it.
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    push(close);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    push(quit);
    settle();
    EXPECT_FALSE(loop_->exit_requested()) << "one close lost the edits without a warning";
    ASSERT_TRUE(editor_open());
    EXPECT_EQ(app_->record_wiring->view.state->notice, std::optional<std::string>(std::string(kUnsavedOnClose)));
    // The window's notice says why it stayed open; its "Đóng" puts it away.
    ASSERT_TRUE(click("Đóng"));
    EXPECT_TRUE(run_until([&] { return !app_->notice; }, 10s)) << "the notice stayed up";

    ask_to_leave();
    ASSERT_TRUE(click("Không lưu"));
    EXPECT_TRUE(run_until([&] { return !editor_open(); }, 10s)) << "\"Không lưu\" left nothing";
    EXPECT_EQ(library_games(), games);

    editor = open_editor_info();
    ASSERT_TRUE(editor);
    edit_title();
    ask_to_leave();
    ASSERT_TRUE(click("Lưu và rời đi"));
    EXPECT_TRUE(run_until([&] { return !editor_open(); }, 10s)) << "\"Lưu và rời đi\" left nothing";
    EXPECT_EQ(library_games(), games + 1);
    EXPECT_EQ(app_->win->home.screen, screens::Screen::Menu) << "its \"Trang chủ\" led elsewhere";
}

// The editor opened from the library's rail goes back to the library by its "Thư viện",
// whether it is left unchanged, its edits dropped or saved.
TEST_F(LoopInputGui, TheEditorOpenedFromTheLibraryGoesBackToIt) {
    start();
    open_library();
    for (const std::string_view answer : {"", "Không lưu", "Lưu và rời đi"}) {
        ASSERT_TRUE(open_editor_info()) << answer;
        if (answer.empty()) {
            ASSERT_TRUE(click("Thư viện", ui::WidgetRole::Button, true));
        } else {
            edit_title();
            ask_to_leave("Thư viện");
            ASSERT_TRUE(click(answer));
        }
        ASSERT_TRUE(run_until([&] { return !editor_open(); }, 10s)) << answer;
        EXPECT_TRUE(app_->library_screen_open) << "\"" << answer << "\" went back to the page before the library";
        ASSERT_TRUE(app_->library_screen_open);
    }
}

// The navigation answers over the library manager's wide page as over the shelf: its
// "Soạn phổ" opens the editor, its "Trang chủ" the menu.
TEST_F(LoopInputGui, TheRailAnswersOverTheLibraryManager) {
    start();
    open_library();
    open_manager();
    ASSERT_TRUE(click("Soạn phổ"));
    EXPECT_TRUE(run_until([&] { return editor_open(); }, 5s)) << "the rail's \"Soạn phổ\" did nothing";
    ASSERT_TRUE(editor_open());
    ASSERT_TRUE(click("Thư viện", ui::WidgetRole::Button, true));
    ASSERT_TRUE(run_until([&] { return !editor_open() && app_->library_screen_open; }, 10s));
    open_manager();
    ASSERT_TRUE(click("Trang chủ", std::nullopt, false, true));  // the rail's, drawn after the page's trail
    EXPECT_TRUE(run_until([&] { return !app_->library_screen_open; }, 5s)) << "the rail's \"Trang chủ\" did nothing";
    EXPECT_EQ(app_->win->home.screen, screens::Screen::Menu);
}

// Editing keys reach the text field with the keyboard: a typo goes with BackSpace (a held one
// repeats), the caret moves with Left, Right, Home and End, Delete takes the letter after it,
// and Ctrl+A then BackSpace clears the field.
TEST_F(LoopInputGui, TextFieldsTakeTheEditingKeys) {
    start();
    RecordScreenState* editor = open_editor_info();
    ASSERT_TRUE(editor);
    std::string& title = editor->ui.title_edit;
    ASSERT_TRUE(click("Tên ván", ui::WidgetRole::TextInput));
    key(SDLK_a, KMOD_CTRL);
    key(SDLK_BACKSPACE);
    ASSERT_EQ(title, "") << "Ctrl+A, BackSpace left the text";
    type("Vasn");
    key(SDLK_BACKSPACE);
    key(SDLK_BACKSPACE);
    EXPECT_EQ(title, "Va") << "BackSpace did not take the typo";
    type("n");
    key(SDLK_LEFT);
    key(SDLK_LEFT);
    type("x");
    key(SDLK_DELETE);
    EXPECT_EQ(title, "Vxn");
    key(SDLK_HOME);
    type("<");
    key(SDLK_END);
    type(">");
    key(SDLK_LEFT);
    key(SDLK_RIGHT);
    type("!");
    EXPECT_EQ(title, "<Vxn>!");
    // BackSpace held for most of a second (SDL's repeated presses wake the loop meanwhile).
    push_key(SDLK_BACKSPACE, true);
    (void)run({}, 800ms, true);
    push_key(SDLK_BACKSPACE, false);
    settle();
    EXPECT_LT(title.size(), std::string("<Vxn>!").size() - 1) << "a held BackSpace took one letter: " << title;
}

// On the record screen → and ← step through the moves, and Enter then presses nothing: the
// arrows never walk the focus ring onto a button.
TEST_F(LoopInputGui, ArrowsStepTheRecordAndLeaveTheFocusRingAlone) {
    start();
    ASSERT_TRUE(click("Soạn phổ"));
    ASSERT_TRUE(run_until([&] { return editor_open(); }));
    settle();
    RecordScreenState& record = *app_->record_wiring->view.state;
    ASSERT_TRUE(record.compose);
    // Each move lands before the next is played.
    const auto play = [&](int f0, int r0, int f1, int r1) {
        click_square(f0, r0);
        click_square(f1, r1);
        run_until([&] { return !app_->world.motion && app_->record_wiring->view.steps.pending_steps.empty(); });
        settle();
    };
    play(7, 7, 4, 7);
    play(7, 2, 6, 2);
    const std::vector<std::string> line = record::node_path_uci_moves(record.session.record, record.session.current);
    ASSERT_EQ(line.size(), 2u);
    key(SDLK_HOME);
    EXPECT_EQ(record.session.current, record.session.record.root.id);
    for (int i = 0; i < 3; ++i) {
        key(SDLK_RIGHT);
        key(SDLK_LEFT);
        key(SDLK_RIGHT);
    }
    EXPECT_EQ(record::node_path_uci_moves(record.session.record, record.session.current).size(), 2u);
    const bool dirty = record.dirty;
    key(SDLK_RETURN);
    EXPECT_TRUE(editor_open()) << "Enter pressed a button";
    EXPECT_EQ(record::node_path_uci_moves(record.session.record, record.session.current).size(), 2u);
    EXPECT_EQ(record.dirty, dirty);
    EXPECT_FALSE(shows("Tiếp tục soạn"));
    key(SDLK_LEFT);
    EXPECT_EQ(record::node_path_uci_moves(record.session.record, record.session.current).size(), 1u);
}

// The game clock counts the monotonic time, whatever the frame rate: frames of a still play
// screen (each an idle frame) add up to the real time between them.
TEST_F(LoopInputGui, TheGameClockFollowsRealTimeOnAStillScreen) {
    record::SessionSettings settings = file_default_settings();
    settings.clock_minutes = 10;
    start(settings);
    // The menu, then the new-game page with its own start button.
    ASSERT_TRUE(click("Bắt đầu ván mới"));
    ASSERT_TRUE(run_until([&] { return app_->win->home.screen == screens::Screen::Setup; }));
    settle();
    ASSERT_TRUE(click("Bắt đầu ván mới"));
    ASSERT_TRUE(run_until([&] { return app_->win->home.screen == screens::Screen::Play; }));
    settle();
    ASSERT_EQ(app_->world.side_to_move, app_->world.human_side);
    record::Session& s = app_->game.session;
    const std::size_t side = app_->world.human_side == core::Side::Red ? 0 : 1;
    const double spent_before = s.clock_spent_s[side];
    const Instant from = Clock::now();
    const Run woken = run({}, 1500ms, true);
    const double real = std::chrono::duration<double>(Clock::now() - from).count();
    EXPECT_GE(woken.frames, 2u);
    EXPECT_NEAR(s.clock_spent_s[side] - spent_before, real, 0.3) << woken.frames << " frames";
    EXPECT_EQ(s.clock_spent_s[1 - side], 0.0);

    // Left alone, the screen wakes by itself to show each second and for the flag.
    s.clock_spent_s[side] = 600.0 - 0.4;
    const Instant flag_from = Clock::now();
    EXPECT_TRUE(run_until([&] { return app_->world.result != world::BoardResult::Ongoing; }, 5s))
        << "the flag did not fall";
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - flag_from).count(), 2.0);
    EXPECT_EQ(s.timeout_red, std::optional<bool>(side == 0));
    // The finished game is saved as the other side's win, and the manager lists it so.
    settle();
    ASSERT_EQ(library_games(), 1u);
    screens::LibraryViewState view;
    const screens::LibraryView listed = screens::library_view_build(view, app_->library);
    ASSERT_EQ(listed.rows.size(), 1u);
    EXPECT_EQ(screens::result_text(listed.rows[0].result), std::string_view(side == 0 ? "Đen thắng" : "Đỏ thắng"));
}

// Files named on the command line are imported with the notice of any import, though the
// import ends while the launch intro still covers the window: its time starts once in sight.
TEST_F(LoopInputGui, FilesOnTheCommandLineEndWithTheImportsNotice) {
    const std::filesystem::path pgn = dir_.path() / "hai ván.pgn";
    testing::write_text(pgn, "[Red \"Đỏ\"]\n[Black \"Đen\"]\n\n1. h2e2 h9g7 *\n\n"
                             "[Red \"Đỏ 2\"]\n[Black \"Đen 2\"]\n\n1. c3c4 *\n\n");
    arguments_ = {"tarsu", pgn.string()};
    start(file_default_settings(), true);
    ASSERT_TRUE(app_->world.launch_cine) << "no launch intro";
    // The intro is held in its first second while the import runs (as on a slow machine),
    // from now on: the start's own frames may have run most of it on a loaded machine.
    const auto hold_intro = [&] {
        if (app_->world.launch_cine) app_->world.launch_cine->clock = std::min(app_->world.launch_cine->clock, 1.0);
    };
    hold_intro();
    ASSERT_TRUE(run_until([&] { hold_intro();
                                return app_->notice && app_->notice->find("ván") != std::string::npos &&
                                       !app_->notice->starts_with("Đang nhập"); },
                          30s))
        << app_->notice.value_or("no notice");
    EXPECT_EQ(library_games(), 2u);
    const std::string notice = *app_->notice;
    // The intro goes on for seconds on a slow renderer: as if they passed, the notice stays.
    ASSERT_TRUE(app_->world.launch_cine);
    ASSERT_TRUE(app_->win->notice_since);
    *app_->win->notice_since -= std::chrono::seconds(6);
    settle(20s, hold_intro);  // frames of a second each on a loaded machine would end it
    EXPECT_EQ(app_->notice, std::optional<std::string>(notice)) << "the notice ran out under the intro";
    EXPECT_TRUE(shows("Đóng")) << "the import's notice is not in front of the library";
    // A key skips what is left of the intro: the notice stays, in front, its five seconds
    // counted from the first frame in sight, though the last covered one began long before
    // (seconds on a slow renderer).
    hold_intro();
    ASSERT_TRUE(intro_skippable(app_->world));
    *app_->win->notice_since -= std::chrono::seconds(6);
    key(SDLK_SPACE);
    EXPECT_FALSE(app_->world.launch_cine);
    EXPECT_TRUE(run_until([&] { return shows("Đóng"); }, 5s)) << "the import's notice went with the key";
    EXPECT_EQ(app_->notice, std::optional<std::string>(notice));
}

// The launch intro follows real time on a slow renderer: frames 0.4 s apart each move it by
// 0.4 s, so its five seconds end after about a dozen such frames, and the menu is in front.
TEST_F(LoopInputGui, TheIntroFollowsRealTimeOnASlowRenderer) {
    start(file_default_settings(), true);
    ASSERT_TRUE(app_->world.launch_cine) << "no launch intro";
    // From its start, whatever the loading card and the first frames ran of it.
    app_->world.launch_cine->clock = 0.0;
    const auto slow_frame = [&] {
        app_->win->previous_frame = Clock::now() - 400ms;
        run_frame(*app_, *loop_);
    };
    const double from = app_->world.launch_cine->clock;
    slow_frame();
    slow_frame();
    ASSERT_TRUE(app_->world.launch_cine);
    EXPECT_GT(app_->world.launch_cine->clock - from, 0.7) << "two frames of 0.4 s ran the intro slow";
    int frames = 2;
    while (app_->world.launch_cine && frames < 40) {
        slow_frame();
        ++frames;
    }
    EXPECT_LE(frames, 14) << "the intro took " << frames << " frames of 0.4 s";
    EXPECT_TRUE(run_until([&] { return shows("Bắt đầu ván mới"); }, 10s)) << "no menu after the intro";
}

// After the engine's move lands its glow stays lit on a still board: frames that come then (the
// clock's, a woken loop's) keep the drawn scene instead of drawing it again.
TEST_F(LoopInputGui, AStillPlayScreenAfterAnEngineMoveDrawsItsSceneOnce) {
    record::SessionSettings settings = file_default_settings();
    settings.vs_ai = true;
    settings.human_red = false;  // the engine opens
    start(settings, true, false);
    ASSERT_TRUE(click("Bắt đầu ván mới"));
    ASSERT_TRUE(run_until([&] { return app_->win->home.screen == screens::Screen::Setup; }));
    settle();
    ASSERT_TRUE(click("Bắt đầu ván mới"));
    ASSERT_TRUE(run_until([&] { return app_->win->home.screen == screens::Screen::Play; }));
    // The engine is asked for the first move once the pieces have landed: it answers h2e2.
    std::optional<engine::EngineRequest> asked;
    ASSERT_TRUE(run_until(
        [&] {
            while (auto cmd = fake_.commands->try_receive())
                if (auto* search = std::get_if<engine::CmdSearch>(&*cmd)) asked = search->request;
            // The request that stands: a new game's start may have dropped an earlier one.
            return asked && asked->generation == fake_.generation->load() && !app_->world.new_game_drop;
        },
        20s))
        << "the engine was never asked";
    engine::ReplyFinished done;
    done.bestmove = "h2e2";
    done.lines = {engine::PvLine{"h2e2", {"h2e2"}, 30, std::nullopt, 12}};
    done.generation = asked->generation;
    fake_.replies->send(engine::EngineReply{std::move(done)});
    (*loop_->make_repaint_callback())();
    ASSERT_TRUE(run_until([&] { return app_->world.last_move && !app_->world.motion &&
                                       !world_is_animating(app_->world) && !app_->win->continuous_redraw; },
                          20s))
        << "the engine's move did not land: last move " << app_->world.last_move.has_value() << ", motion "
        << app_->world.motion.has_value() << ", animating " << world_is_animating(app_->world) << ", continuous "
        << app_->win->continuous_redraw << ", plies " << app_->world.moves_played.size() << ", notice " << app_->notice.value_or("-")
        << ", pending " << int(app_->engine->pending_kind) << ", generation " << asked->generation << "/"
        << fake_.generation->load() << ", purpose " << int(asked->purpose);
    ASSERT_EQ(app_->world.side_to_move, core::Side::Black);
    settle();
    const std::uint64_t draws = app_->win->surface->scene_draws;
    const Run woken = run({}, 1500ms, true);
    EXPECT_GE(woken.frames, 3u);
    EXPECT_LE(app_->win->surface->scene_draws - draws, 1u)
        << "the still board was drawn again in " << woken.frames << " frames";
}

// What a click changes inside a frame shows at once, with no further event: the shelf once the
// folder import's confirmation was answered "Nhập", the record screen's tab, the screen after
// its export's save dialog closed.
TEST_F(LoopInputGui, AClickShowsItsChangeWithoutThePointerMoving) {
    start();
    // The library's shelf, with a folder chosen for import and its confirmation up.
    ASSERT_TRUE(click("Thư viện"));
    settle();
    const std::filesystem::path folder = dir_.path() / "ván mới";
    std::filesystem::create_directories(folder);
    testing::write_text(folder / "một.pgn", "[Red \"A\"]\n[Black \"B\"]\n\n1. h2e2 h9g7 *\n\n");
    root_of(*app_).library.shelf_host.pending_import = PendingImport{{folder}, "Thư viện kỳ phổ", 0, true, 0};
    schedule_next_redraw(*app_);
    settle();
    ASSERT_TRUE(click("Nhập", ui::WidgetRole::Button, true));
    EXPECT_FALSE(shows("Đổi tệp…")) << "the confirmation stayed up after \"Nhập\"";
    EXPECT_TRUE(run_until([&] { return library_games() == 1; }, 20s));
    // Its report, then closed.
    ASSERT_TRUE(run_until([&] { return shows("Đóng"); }, 20s));
    ASSERT_TRUE(click("Đóng"));

    ASSERT_TRUE(click("Soạn phổ"));
    ASSERT_TRUE(run_until([&] { return editor_open(); }));
    settle();
    ASSERT_FALSE(shows("Tên ván"));
    ASSERT_TRUE(click("Thông tin ván"));
    EXPECT_TRUE(shows("Tên ván")) << "the old tab is still shown after the click";
    ASSERT_TRUE(click("Cây nước đi"));
    EXPECT_FALSE(shows("Tên ván")) << "the information tab is still shown after the click on the tree's";

    std::vector<FileDialogRequest> asked;
    const std::filesystem::path out = dir_.path() / "xuất.pgn";
    app_->record_wiring->file_dialog = [&](const FileDialogRequest& r) {
        asked.push_back(r);
        return std::vector<std::filesystem::path>{out};
    };
    ASSERT_TRUE(click("Xuất kỳ phổ"));
    ASSERT_TRUE(click(".pgn"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(out));
    EXPECT_FALSE(shows(".pgn")) << "the export menu is still up after the save dialog closed";
}

// After a file dialog (another program's window) closes, the window has the focus again and
// draws by itself: what the dialog's answer changed, and what follows, is not left half-drawn
// until the pointer moves.
TEST_F(LoopInputGui, TheWindowHasItsFocusBackAfterAFileDialog) {
    start();
    display_window_events_ = true;
    // The window has the display's focus, as it has when a person works in it.
    SDL_SetWindowInputFocus(app_->window);
    ASSERT_TRUE(run_until([&] { return SDL_GetKeyboardFocus() == app_->window; }, 10s));
    ASSERT_TRUE(click("Soạn phổ"));
    ASSERT_TRUE(run_until([&] { return editor_open(); }));
    settle();
    const std::filesystem::path out = dir_.path() / "xuất.pgn";
    app_->record_wiring->file_dialog = [&](const FileDialogRequest&) {
        EXPECT_TRUE(testing::foreign_window_takes_focus_and_closes());
        return std::vector<std::filesystem::path>{out};
    };
    ASSERT_TRUE(click("Xuất kỳ phổ"));
    ASSERT_TRUE(click(".pgn"));
    EXPECT_TRUE(std::filesystem::exists(out));
    EXPECT_TRUE(run_until([&] { return SDL_GetKeyboardFocus() == app_->window && app_->win->window_focused; }, 10s))
        << "the window was left without the focus";
    settle();
    EXPECT_TRUE(window_draws(*app_)) << "the window draws only when an event comes";
    // A change of screen runs to its end with no further event.
    ASSERT_TRUE(click("Trang chủ"));
    EXPECT_TRUE(run_until([&] { return !app_->win->home.switching() && !app_->win->continuous_redraw; }, 20s));
}

}  // namespace
}  // namespace velqa::shell
