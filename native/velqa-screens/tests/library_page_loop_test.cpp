// The library screen driven the way the shell drives it, over the fixture library: each
// frame's commands go to the handler in order, the view is built again, and the next frame
// draws from it. The library read back from its file holds what was done.
#include "library_fixture.hpp"

#include "ui_test_support.hpp"
#include "velqa-app/books/book_sources.hpp"
#include "velqa-screens/library/library_screen.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace velqa::screens::testing {

using ui::InputEvent;
using ui::LabelledWidget;
using ui::PointerButton;
using ui::set_ui_theme;
using ui::set_wide_layout;
using ui::Ui;
using ui::ui_theme;
using ui::Vec2;
using ui::testing::Frames;

namespace {

using Cmd = LibraryCommand;

// One session of the screen: `fx` owns the library that commands change, `state` is what the
// screen keeps between frames, and `view` is what the next frame draws. The theme is global, so
// the destructor puts back the one it found.
struct ScreenLoop {
    // Initialised before the constructor body runs, so it holds the theme from before the switch
    // to 1.
    std::uint8_t saved_theme = ui_theme();
    FixtureLibrary fx;
    Frames f;
    LibraryScreenState state;
    LibraryView view;
    std::vector<std::string> failures;

    explicit ScreenLoop(Vec2 screen) {
        set_ui_theme(1);
        set_wide_layout(true);
        f.screen = screen;
        // The first frame draws before any command has run, so it needs a view built here.
        view = fx.build();
    }
    ~ScreenLoop() { set_ui_theme(saved_theme); }

    // One frame, then its commands through the handler and a fresh view.
    void frame(std::vector<InputEvent> events = {}) {
        std::vector<Cmd> commands;
        f.frame([&](Ui& ui) { commands = library_screen(state, ui, view, fx.view.filter); }, std::move(events));
        // Commands run once the draw has returned, so the whole frame is drawn from one view. A
        // refused command is noted in `failures` and the rest still run; the tests look at that
        // list after their last press.
        for (Cmd& c : commands) {
            const LibraryResult r = fx.run(std::move(c));
            if (!r) failures.push_back(r.error());
        }
        view = fx.build();
    }
    // Relies on press() ending with a plain frame: that frame draws what the opener opened, and
    // the second press looks for its entry there.
    void choose(std::string_view opener, std::string_view entry) {
        press(opener);
        press(entry);
    }
    // Takes three frames: one draws the current state so the label can be looked up, one carries
    // the activation and runs its commands, and one draws the rebuilt view. A label that is not
    // found ends this helper only, not the test that called it.
    void press(std::string_view label) {
        frame();
        ASSERT_NE(f.ctx.find_widget(label), nullptr) << label;
        frame({InputEvent::activate(std::string(label))});
        frame();
    }
    void type_into(std::string_view label, std::string text) {
        frame();
        const LabelledWidget* w = f.ctx.find_widget(label);
        ASSERT_NE(w, nullptr) << label;
        // The centre is copied out, so `w` is not used after the next frame has drawn the widgets
        // again.
        const Vec2 c = w->rect.center();
        frame({InputEvent::pointer_moved(c), InputEvent::pointer_button(c, PointerButton::Primary, true),
               InputEvent::pointer_button(c, PointerButton::Primary, false)});
        frame({InputEvent::typed(std::move(text))});
        // The narrow search is held 0.2 s after the last key.
        for (int i = 0; i < 20; ++i) frame();
    }
    // Sorted, so a comparison says which games are listed and does not depend on the row order.
    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        for (const GameRow& r : view.rows) out.push_back(r.key);
        std::sort(out.begin(), out.end());
        return out;
    }
};

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(LibraryPageLoop, WidePageSearchesTagsTrashesRestoresAndSwitchesBooks) {
    ScreenLoop s({1280.0f, 800.0f});
    const std::string a = s.fx.game["own-1"], b = s.fx.game["own-2"], c = s.fx.game["own-3"];

    // Search a player: the two games of "Lê Văn A".
    s.type_into("Tìm ván, kỳ thủ, tag…", "Lê Văn A");
    EXPECT_EQ(s.keys(), sorted({a, b}));
    EXPECT_EQ(s.fx.view.filter.text, "Lê Văn A");

    // Select both through the header check box.
    s.press("Chọn cả trang");
    EXPECT_EQ(s.state.selected, (std::set<std::string>{a, b}));

    // Tag the focused game.
    ASSERT_TRUE(s.state.focused_game.has_value());
    // Kept as a copy because the key is needed after the game has left the list: to focus it again
    // in the trash and to look it up in the reopened file.
    const std::string focused = *s.state.focused_game;
    s.press("Gắn thẻ");
    ASSERT_TRUE(s.state.dialog.has_value());
    // The tag is put straight into the dialog's state instead of being typed. std::get throws if
    // another kind of dialog is open, so this also checks what the button opened.
    std::get<LibraryDialog::TagGames>(s.state.dialog->value).tag = "giải-99";
    s.press("Gắn");
    EXPECT_FALSE(s.state.dialog.has_value());

    // Trash it, find it in the trash and restore it.
    s.press("Đưa vào Thùng rác");
    const std::vector<std::string> left = s.keys();
    EXPECT_EQ(std::count(left.begin(), left.end(), focused), 0);
    s.type_into("Tìm ván, kỳ thủ, tag…", "");
    s.press("Thùng rác");
    EXPECT_EQ(s.fx.view.filter.scope.kind, 3u);
    s.state.trash_dismissed = true;
    // The focus is set by hand and a frame is drawn before the check, so the restore button is
    // pressed with a focus that has outlived a draw.
    s.state.focused_game = focused;
    s.frame();
    ASSERT_EQ(s.state.focused_game, focused);
    s.press("Khôi phục");

    // The first book off, the second one up.
    s.press("Book khai cuộc");
    ASSERT_TRUE(s.state.book_page_open);
    // Gives the position of a book in the list, or the list's size when the name is absent.
    const auto place = [](const std::vector<app::BookSource>& list, std::string_view name) {
        return std::find_if(list.begin(), list.end(), [&](const auto& x) { return x.name == name; }) - list.begin();
    };
    const auto van_before = place(s.view.books, "van.bookinfo");
    // The book must not be first already, or it could not move up: from position 1 it has to end
    // at 0.
    ASSERT_GT(van_before, 0);
    s.press("Bật/Tắt sach.dat");
    s.press("∧ van.bookinfo");
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(s.failures.empty()) << s.failures.front();

    app::LibraryState back = s.fx.reopen();
    ASSERT_FALSE(back.open_error.has_value()) << *back.open_error;
    // From here on the answers come from the reopened file and not from the session's view, so a
    // change that was only shown on screen would fail.
    const auto summary = tsb::library_record_summary(back.active, focused);
    ASSERT_TRUE(summary.has_value());
    EXPECT_NE(std::find(summary->tags.begin(), summary->tags.end(), "giải-99"), summary->tags.end());
    EXPECT_FALSE(summary->trashed);
    auto books = app::list_book_sources(back.active);
    ASSERT_TRUE(books.has_value());
    EXPECT_EQ(place(*books, "van.bookinfo"), van_before - 1);
    const auto dat = std::find_if(books->begin(), books->end(), [](const auto& x) { return x.name == "sach.dat"; });
    // Must stop the test here, since the next check reads through the iterator.
    ASSERT_NE(dat, books->end());
    EXPECT_FALSE(dat->enabled);
    (void)c;
}


TEST(LibraryPageLoop, NarrowListSearchesSortsTagsRatesAndFiles) {
    // The constructor asks for the wide layout here too; only the screen size differs from the
    // test above.
    ScreenLoop s({760.0f, 900.0f});
    const std::string a = s.fx.game["own-1"], b = s.fx.game["own-2"];
    // Typed without diacritics, yet it has to find the same two games that "Lê Văn A" finds on the
    // wide page.
    s.type_into("Tìm (không cần dấu)…", "Le Van A");
    EXPECT_EQ(s.keys(), sorted({a, b}));
    s.choose("Thứ tự sắp xếp", "Sao");
    EXPECT_EQ(s.fx.view.filter.sort_key, 8u);
    s.press("Chọn cả trang");
    EXPECT_EQ(s.state.selected, (std::set<std::string>{a, b}));
    s.press("Gắn tag");
    ASSERT_TRUE(s.state.dialog.has_value());
    std::get<LibraryDialog::TagGames>(s.state.dialog->value).tag = "hẹp";
    s.press("Gắn");
    EXPECT_EQ(s.state.selected.size(), 2u);  // tagging keeps the selection
    // Needs the selection that tagging left in place: both games must get the stars and then the
    // folder.
    s.press("4 sao");
    s.choose("Chuyển vào thư mục", "Tàn cuộc");
    EXPECT_TRUE(s.state.selected.empty());  // filing clears it
    EXPECT_TRUE(s.failures.empty()) << s.failures.front();

    app::LibraryState back = s.fx.reopen();
    ASSERT_FALSE(back.open_error.has_value()) << *back.open_error;
    const std::uint32_t endgames = s.fx.folder["Tàn cuộc"];
    // Tag, stars and folder were applied to a selection of two, so each is looked up on both
    // games.
    for (const std::string& key : {a, b}) {
        const auto summary = tsb::library_record_summary(back.active, key);
        ASSERT_TRUE(summary.has_value()) << key;
        EXPECT_NE(std::find(summary->tags.begin(), summary->tags.end(), "hẹp"), summary->tags.end()) << key;
        EXPECT_EQ(summary->user_stars, 4) << key;
        EXPECT_NE(std::find(summary->folders.begin(), summary->folders.end(), endgames), summary->folders.end()) << key;
    }
}

}  // namespace
}  // namespace velqa::screens::testing
