// The record screen through the interface root: opened by the dispatcher, drawn by the
// root's record host, its actions carried out by the root's handler.
#include "velqa-shell-desktop/record/record_wiring.hpp"

#include <gtest/gtest.h>

#include "velqa-ui/tests/ui_test_support.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-shell-desktop/tests/fake_record_library.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-world/session_board.hpp"

namespace velqa::shell {
namespace {

using screens::UiAction;
using screens::UiKind;
using ui::InputEvent;

struct Wired : ::testing::Test {
    std::uint8_t saved_theme = ui::ui_theme();
    ui::testing::Frames f;
    App app;
    UiShell shell;
    screens::HomeView status;
    RootInputs in;
    testing::FakeRecordLibrary library;
    std::shared_ptr<RecordWiring> wiring;
    Instant clock{};

    Wired() {
        ui::set_ui_theme(0);
        f.screen = {1600.0f, 1100.0f};
        in.status = &status;
        shell.home.instant_switch = true;
        shell.services.log = [](std::string_view) {};
        shell.services.shard_specs = [] { return std::optional<std::vector<world::ShardSpec>>(); };
        app.game.session = record::new_session(record::SessionSettings{}, 7);
        app.world = *world::world_from_session_replay(app.game.session);
        wiring = install_record_screen(app, shell, &library);
        wiring->services.log = [](const std::string&) {};
    }
    ~Wired() override { ui::set_ui_theme(saved_theme); }
    // One frame of the root, then its outputs carried out, as the window's frame does.
    void frame(std::vector<InputEvent> events = {}) {
        clock += std::chrono::milliseconds(16);
        app.last_frame = clock;
        RootOutputs out;
        f.frame([&](ui::Ui& ui) { ui_root(ui, app, shell.home, in, out); }, std::move(events));
        carry_out_root_outputs(app, out, [&](App& a, const std::vector<UiAction>& actions) {
            for (const UiAction& x : actions) handle_ui_action(a, shell, x);
        });
    }
    void press(std::string label) {
        frame();
        frame();
        frame({InputEvent::activate(std::move(label))});
    }
    bool shown(std::string_view label) { return f.ctx.find_widget(label) != nullptr; }
    // The record screen's back button "Trang chủ", right of the breadcrumb's, clicked.
    void click_back() {
        frame();
        frame();
        const ui::LabelledWidget* back = nullptr;
        for (const ui::LabelledWidget& w : f.ctx.last_widgets())
            if (w.label == "Trang chủ" && w.role == ui::WidgetRole::Button && (!back || w.rect.min.x > back->rect.min.x))
                back = &w;
        ASSERT_NE(back, nullptr);
        const ui::Vec2 c = back->rect.center();
        frame({InputEvent::pointer_moved(c)});
        frame({InputEvent::pointer_button(c, ui::PointerButton::Primary, true)});
        frame({InputEvent::pointer_button(c, ui::PointerButton::Primary, false)});
    }
};

TEST_F(Wired, ComposeRecordOpensTheScreenAndItsActionsReachTheRecord) {
    handle_ui_action(app, shell, UiAction::plain(UiKind::ComposeRecord));
    ASSERT_TRUE(wiring->view.state);
    ASSERT_TRUE(root_of(app).record);
    EXPECT_EQ(root_route(app), RootRoute::Record);
    frame();
    frame();
    EXPECT_TRUE(shown("Soạn kỳ phổ"));
    EXPECT_TRUE(shown("Nước 0 / 0"));
    ASSERT_TRUE(wiring->view.state->ui.board_viewport);
    // An edit through the information dialog reaches the record and marks it unsaved.
    wiring->view.state->ui.info_dialog = screens::Info{"Đỏ"};
    press("Áp dụng");
    EXPECT_EQ(wiring->view.state->session.record.meta.red, "Đỏ");
    EXPECT_TRUE(wiring->view.state->dirty);
    frame();
    EXPECT_TRUE(shown("Chưa lưu"));
    // Saved, then the back button leaves and the personal world comes back. Composed from the
    // navigation, not over the library, it leads home and says so.
    press("Lưu vào thư viện");
    EXPECT_FALSE(wiring->view.state->dirty);
    EXPECT_EQ(library.games.size(), 1u);
    EXPECT_FALSE(shown("Thư viện"));
    press("Đóng");  // the saved notice's dialog, over the screen
    click_back();
    EXPECT_FALSE(wiring->view.state);
    EXPECT_FALSE(root_of(app).record);
    EXPECT_FALSE(app.stashed_world);
}

TEST_F(Wired, AFailedSaveKeepsTheScreenOpenAfterSaveAndLeave) {
    handle_ui_action(app, shell, UiAction::plain(UiKind::ComposeRecord));
    RecordScreenState& st = *wiring->view.state;
    st.dirty = true;
    st.back_armed = true;
    st.ui.title_edit = st.session.record.meta.title;
    st.ui.confirm_leave = true;
    library.fail_save = std::string(kLibraryNotOpen);
    press("Lưu và rời đi");
    ASSERT_TRUE(wiring->view.state);
    EXPECT_TRUE(wiring->view.state->dirty);
    frame();  // the next frame's actions run again
    wiring->view.state->ui.confirm_leave = true;
    library.fail_save.reset();
    press("Lưu và rời đi");
    EXPECT_FALSE(wiring->view.state);
}

TEST_F(Wired, SetupPositionOpensTheSetUpBoard) {
    record::SessionSettings s;
    s.level = 3;
    handle_ui_action(app, shell, UiAction::setup_position(s));
    ASSERT_TRUE(wiring->view.state);
    frame();
    frame();
    EXPECT_TRUE(shown("Xếp thế để chơi"));
    EXPECT_TRUE(shown("Quân trên bàn: 32 / 32"));
    press("Hủy");
    EXPECT_FALSE(wiring->view.state);
    EXPECT_EQ(shell.home.screen, screens::Screen::Setup);
    ASSERT_TRUE(shell.home.setup_settings);
    EXPECT_EQ(shell.home.setup_settings->level, 3);
}

}  // namespace
}  // namespace velqa::shell
