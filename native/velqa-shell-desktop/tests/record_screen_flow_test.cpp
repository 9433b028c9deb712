// The record screen's frames and the shell's handling of their actions together.
#include <gtest/gtest.h>

#include "velqa-screens/record/record_screen.hpp"
#include "velqa-shell-desktop/record/record_board.hpp"
#include "velqa-shell-desktop/tests/fake_record_library.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/tests/ui_test_support.hpp"
#include "velqa-world/session_board.hpp"

namespace velqa::shell {
namespace {

using screens::KifuAction;
using ui::InputEvent;

struct Flow : ::testing::Test {
    std::uint8_t saved_theme = ui::ui_theme();
    App app;
    UiShell shell;
    RecordView view;
    testing::FakeRecordLibrary library;
    ui::testing::Frames frames;
    KifuServices services;

    Flow() {
        shell.services.log = [](std::string_view) {};
        shell.services.shard_specs = [] { return std::optional<std::vector<world::ShardSpec>>(); };
        app.game.session = record::new_session(record::SessionSettings{}, 7);
        app.world = *world::world_from_session_replay(app.game.session);
        ui::set_ui_theme(0);  // jade-dark: no rail inset, so this size has the hint line
        frames.screen = {1600, 1100};
        open_record_view(app, shell, view, library, "", true);
        EXPECT_TRUE(record::session_play_move(view.state->session, "h2e2", std::nullopt));
        services = record_view_services(app, shell, view);
        services.log = [](const std::string&) {};
    }
    ~Flow() override { ui::set_ui_theme(saved_theme); }
    // One frame of the screen, then the shell applies what it raised.
    std::vector<KifuAction> frame(std::vector<InputEvent> events = {}) {
        std::vector<KifuAction> raised;
        RecordScreenState& st = *view.state;
        const screens::OpenRecord open{st.session.record, st.session.current};
        frames.frame(
            [&](ui::Ui& ui) { raised = screens::record_screen(st.ui, ui, open, st.compose, st.dirty, st.notice); },
            std::move(events));
        apply_record_view_actions(app, shell, view, library, services, raised);
        return raised;
    }
};

TEST_F(Flow, InvalidStartFenChangesNothingAndTheHintLineShowsWhy) {
    const record::CanonicalRecord before = view.state->session.record;
    view.state->ui.start_fen_dialog = "rnbakabnr w";
    frame();
    frame();
    const auto raised = frame({InputEvent::activate("Dùng vị trí này")});
    ASSERT_EQ(raised, std::vector<KifuAction>{screens::kifu_text(screens::KifuTag::SetFen, "rnbakabnr w")});
    EXPECT_EQ(view.state->session.record, before);
    EXPECT_FALSE(view.state->ui.start_fen_dialog);
    ASSERT_TRUE(view.state->notice);
    frame();
    EXPECT_NE(frames.ctx.find_widget(*view.state->notice), nullptr);
}

TEST_F(Flow, SaveAndLeaveStaysWhenTheLibraryRefuses) {
    view.state->dirty = true;
    view.state->back_armed = true;  // warned once already
    // The edit buffers hold what the record holds: the raised edits change nothing.
    view.state->ui.title_edit = view.state->session.record.meta.title;
    view.state->ui.confirm_leave = true;
    library.fail_save = std::string(kLibraryNotOpen);
    frame();
    frame();
    frame({InputEvent::activate("Lưu và rời đi")});
    ASSERT_TRUE(view.state);  // still on the screen with the edits
    EXPECT_TRUE(view.state->dirty);
    EXPECT_EQ(view.state->notice, std::string(kLibraryNotOpen));
    library.fail_save.reset();
    view.state->ui.confirm_leave = true;
    frame({InputEvent::activate("Lưu và rời đi")});
    EXPECT_FALSE(view.state);
    EXPECT_EQ(library.games.size(), 1u);
    EXPECT_FALSE(app.stashed_world);
}

// The back button reads "Thư viện" over the library and "Trang chủ" otherwise: leaving goes
// where it says, also when the record was composed from another page's navigation.
TEST_F(Flow, BackGoesToTheLibraryItCameFromElseToTheMenu) {
    for (const bool from_library : {false, true}) {
        SCOPED_TRACE(from_library);
        if (!view.state) open_record_view(app, shell, view, library, "", true);
        view.from_library = from_library;
        app.library_screen_open = false;
        shell.home.instant_switch = true;
        screens::switch_screen(shell.home, screens::Screen::Learn);
        apply_record_view_actions(app, shell, view, library, services,
                                  {screens::kifu_flag(screens::KifuTag::Back, true)});
        EXPECT_FALSE(view.state);
        EXPECT_EQ(app.library_screen_open, from_library);
        EXPECT_EQ(shell.home.screen, from_library ? screens::Screen::Learn : screens::Screen::Menu);
    }
}

}  // namespace
}  // namespace velqa::shell
