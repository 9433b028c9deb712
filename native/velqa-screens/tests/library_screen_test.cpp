// The library screen's frame on synthetic input: widgets are found and pressed by label
// through the labelled-widget list, the commands of each frame are checked.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>

#include "ui_test_support.hpp"
#include "velqa-screens/common/learn_widgets.hpp"
#include "velqa-screens/library/library_panels.hpp"
#include "velqa-screens/library/library_screen.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::screens {

using ui::Context;
using ui::dialog_window_rect;
using ui::FontId;
using ui::InputEvent;
using ui::LabelledWidget;
using ui::modal_dialog;
using ui::PointerButton;
using ui::set_ui_theme;
using ui::set_wide_layout;
using ui::theme_text;
using ui::Ui;
using ui::ui_theme;
using ui::Vec2;

namespace {

using Cmd = LibraryCommand;
using D = LibraryDialog;

// Sets the theme for a scope and puts the earlier one back at its end, so that a test's choice
// doesn't reach the tests after it. The wide-layout flag is set here but not restored: it stays
// true once one of these has been made.
struct LibraryTheme {
    // Read by the member initializer, which runs before the constructor body. Reading it after
    // set_ui_theme would save the new theme instead of the one to restore.
    std::uint8_t saved = ui_theme();
    explicit LibraryTheme(std::uint8_t t) {
        set_ui_theme(t);
        set_wide_layout(true);
    }
    ~LibraryTheme() { set_ui_theme(saved); }
};

// Runs the whole screen over many frames with the same state, as the program would. Tests change
// `view` and `applied` between frames to play the part of the library's answers, and `state` to
// stand for what was typed or opened earlier. `theme` is declared first, so it is set before the
// frames are built and restored after they are destroyed.
struct LibraryFrames {
    LibraryTheme theme{1};
    ui::testing::Frames f;
    LibraryScreenState state;
    LibraryView view;
    LibraryFilter applied;

    // 760 is below the 900 at which the wide layout starts, so tests get the narrow screen unless
    // they set another width.
    LibraryFrames() { f.screen = {760.0f, 900.0f}; }
    // Draws one frame and returns what that frame sent. Nothing is carried over: a command sent in
    // an earlier frame has to be read from that frame's own result.
    std::vector<Cmd> frame(std::vector<InputEvent> events = {}) {
        std::vector<Cmd> out;
        f.frame([&](Ui& ui) { out = library_screen(state, ui, view, applied); }, std::move(events));
        return out;
    }
    // One frame to lay out, then the press of `label`; the commands of the press.
    std::vector<Cmd> press(std::string_view label) {
        // What this first frame sends is dropped, so a command due from a changed filter would be
        // lost here. It also makes a dialog or view that the test has just assigned appear before
        // the press looks for its label.
        frame();
        return frame({InputEvent::activate(std::string(label))});
    }
    const LabelledWidget* widget(std::string_view label) const { return f.ctx.find_widget(label); }
    bool shown(std::string_view label) const { return widget(label) != nullptr; }
    // False for a disabled widget and for a missing one alike. A test that needs the widget to be
    // present but disabled has to check `shown` as well.
    bool usable(std::string_view label) const {
        const LabelledWidget* w = widget(label);
        return w && w->enabled;
    }
};

// The frame's one command when it is a T (a copy: the list is often a temporary).
template <class T>
std::optional<T> only_command(const std::vector<Cmd>& commands) {
    // No command, two commands or one of another type all give nullopt, so a has_value() check
    // also proves that the frame sent nothing else.
    if (commands.size() != 1) return std::nullopt;
    if (const T* c = std::get_if<T>(&commands.front().value)) return *c;
    return std::nullopt;
}

// ---- frame ----

TEST(LibraryScreenFrame, LockedShowsThePromptAloneAndSendsTheTypedPassword) {
    LibraryFrames s;
    // The notice, the open dialog and the differing filter would each show or send something on an
    // unlocked screen. They are set up together so that the prompt has something to hold back.
    s.view.locked = true;
    s.view.notice = LibraryNotice{"Đã nhập 3 ván", {}};
    s.state.dialog = D::EmptyTrash{};
    s.state.unlock_password = "bí mật";
    s.applied.text = "khác";  // no filter handling either
    s.state.edited_filter = LibraryFilter{};
    s.frame();
    EXPECT_TRUE(s.shown("Thư viện có mật khẩu"));
    EXPECT_TRUE(s.shown("Mở khóa"));
    EXPECT_FALSE(s.shown("Tìm trong mọi thư viện"));
    EXPECT_FALSE(s.shown("Dọn sạch"));
    EXPECT_FALSE(dialog_window_rect(s.f.ctx, "lib").has_value());
    const auto commands = s.press("Mở khóa");
    // The password goes into the command and the field is emptied in the same frame, which is why
    // the second press below sends "" and not the old text.
    const auto unlock = only_command<Cmd::UnlockLibrary>(commands);
    ASSERT_TRUE(unlock.has_value());
    EXPECT_EQ(unlock->password, "bí mật");
    EXPECT_TRUE(s.state.unlock_password.empty());
    // An empty field is sent too.
    const auto again = only_command<Cmd::UnlockLibrary>(s.press("Mở khóa"));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->password, "");
}

TEST(LibraryScreenFrame, WidthDecidesWideOrNarrowAndBookPagesKeepTheirFlag) {
    LibraryFrames s;
    s.applied.text = "Hồ";
    // The two widths sit on either side of the limit: 899 gives the narrow screen with its search
    // button, and exactly 900 is already wide, without it.
    for (float width : {899.0f, 900.0f}) {
        s.f.screen.x = width;
        s.frame();
        EXPECT_EQ(s.shown("Tìm trong mọi thư viện"), width < 900.0f) << width;
    }
    s.state.book_page_open = true;
    s.f.screen.x = 899.0f;
    s.frame();
    EXPECT_TRUE(s.shown("Nhập book · Tự nhận diện"));
    // This label leaves the recognition of the book to the import, so the command carries no kind.
    const auto import = only_command<Cmd::ImportBook>(s.press("Nhập book · Tự nhận diện"));
    ASSERT_TRUE(import.has_value());
    EXPECT_FALSE(import->kind.has_value());
    // Going back is a matter of the screen's own state: the flag is cleared and no command is
    // sent.
    EXPECT_TRUE(s.press("‹ Thư viện").empty());
    EXPECT_FALSE(s.state.book_page_open);
}

TEST(LibraryScreenFrame, FilterChangesAreSentAtTheEndOfTheFrame) {
    LibraryFrames s;
    // Scope and page start away from zero so that copying the applied filter can be told from
    // building a default one.
    s.applied.scope = {4, 7};
    s.applied.page = 3;
    // First frame: the working filter is the applied one; nothing differs, nothing is sent.
    EXPECT_TRUE(s.frame().empty());
    ASSERT_TRUE(s.state.edited_filter.has_value());
    EXPECT_EQ(*s.state.edited_filter, s.applied);
    // A scope change made by a command shows at once: scope and page come from the applied filter.
    s.applied.scope = {3, 0};
    s.applied.page = 1;
    EXPECT_TRUE(s.frame().empty());
    EXPECT_EQ(s.state.edited_filter->scope, (ListScope{3, 0}));
    EXPECT_EQ(s.state.edited_filter->page, 1u);
    // A held search is sent 0.2 s after the last edit, with the page back at 0.
    s.state.edited_filter->text = "Liễu";
    s.state.search_edited_at = s.f.time;
    // Scope {3, 0} is the trash, whose dialog would otherwise open over the list during the wait.
    s.state.trash_dismissed = true;
    int held = 0;
    std::vector<Cmd> sent;
    // Counts the frames that send nothing. At 60 frames a second 0.2 s is 12 frames; the range 10
    // to 13 leaves room for rounding at the ends. The limit of 30 stops the loop if nothing is
    // ever sent, and the checks below then fail.
    while (sent.empty() && held < 30) {
        sent = s.frame();
        if (sent.empty()) ++held;
    }
    EXPECT_GE(held, 10);  // 0.2 s of 60 frames a second
    EXPECT_LE(held, 13);
    const auto set = only_command<Cmd::SetFilter>(sent);
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(set->filter.text, "Liễu");
    // The working page was 1, taken from the applied filter above. A new search starts on page 0,
    // since the old page belongs to another result list.
    EXPECT_EQ(set->filter.page, 0u);
    EXPECT_FALSE(s.state.search_edited_at.has_value());
}

TEST(LibraryScreenFrame, TrashDialogClosesForTheScopeAndReArmsOnLeaving) {
    LibraryFrames s;
    s.applied.scope = {3, 0};
    // One row has a date and one has none: the first is labelled "Ván A   (1999)", the second with
    // its bare title, without empty brackets.
    s.view.rows = {GameRow{.key = "b", .title = "Ván B"}, GameRow{.key = "a", .title = "Ván A", .date = "1999"}};
    s.frame();  // the edited filter now holds the trash scope
    s.frame();
    EXPECT_TRUE(dialog_window_rect(s.f.ctx, "lib-trash").has_value());
    EXPECT_TRUE(s.shown("Ván A   (1999)"));
    EXPECT_TRUE(s.shown("Ván B"));
    EXPECT_FALSE(s.usable("Khôi phục"));
    // Closing sends nothing. It sets `trash_dismissed`, which keeps the dialog away although the
    // scope is still the trash.
    EXPECT_TRUE(s.press("Đóng").empty());
    EXPECT_TRUE(s.state.trash_dismissed);
    s.frame();
    EXPECT_FALSE(s.shown("Dọn sạch Thùng rác"));
    // Leaving the trash clears the flag. Without that, the return to {3, 0} below would find the
    // dialog still dismissed and show only the list.
    s.applied.scope = {0, 0};
    s.frame();
    s.frame();
    EXPECT_FALSE(s.state.trash_dismissed);
    s.applied.scope = {3, 0};
    s.frame();
    s.frame();
    EXPECT_TRUE(s.shown("Dọn sạch Thùng rác"));
}

TEST(LibraryScreenFrame, TrashRestoresTheTickedKeysInOrderAndClearsTheSelection) {
    LibraryFrames s;
    s.applied.scope = {3, 0};
    // Rows and presses both run b, then a, while the restored keys come out as a, b. The order of
    // the command therefore follows neither the rows nor the ticks.
    s.view.rows = {GameRow{.key = "b", .title = "Ván B"}, GameRow{.key = "a", .title = "Ván A"}};
    s.view.trash_keys = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"a", "b"});
    s.frame();
    s.press("Ván B");
    s.press("Ván A");
    EXPECT_EQ(s.state.selected, (std::set<std::string>{"a", "b"}));
    // Sending the restore also empties the selection, so the "Xóa vĩnh viễn" press that follows
    // starts with nothing ticked.
    const auto restore = only_command<Cmd::RestoreGames>(s.press("Khôi phục"));
    ASSERT_TRUE(restore.has_value());
    EXPECT_EQ(restore->keys, (GameKeys{"a", "b"}));
    EXPECT_TRUE(s.state.selected.empty());
    // Delete for good with nothing ticked does nothing; with one key it asks first.
    EXPECT_TRUE(s.press("Xóa vĩnh viễn").empty());
    EXPECT_FALSE(s.state.dialog.has_value());
    s.press("Ván A");
    EXPECT_TRUE(s.press("Xóa vĩnh viễn").empty());
    ASSERT_TRUE(s.state.dialog.has_value());
    ASSERT_TRUE(std::holds_alternative<D::PurgeGames>(s.state.dialog->value));
    s.frame();
    EXPECT_TRUE(s.shown("Xóa vĩnh viễn 1 ván. Thao tác này không thể hoàn tác."));
    // The trash waits while a library dialog is open (the list's own rows stay).
    EXPECT_FALSE(s.shown("Các ván đã xóa sẽ lưu tại đây trong thời gian chờ xử lý."));
}

TEST(LibraryScreenFrame, EmptyTrashStillAsksToEmptyIt) {
    LibraryFrames s;
    s.applied.scope = {3, 0};
    s.frame();
    s.frame();
    EXPECT_TRUE(s.shown("Thùng rác trống."));
    // Two steps with similar labels: "Dọn sạch Thùng rác" in the trash opens the question and
    // sends nothing, then "Dọn sạch" in the question sends the command and closes it. The question
    // is asked even when the count is 0.
    EXPECT_TRUE(s.press("Dọn sạch Thùng rác").empty());
    s.frame();
    EXPECT_TRUE(s.shown("Xóa hẳn 0 ván trong Thùng rác? Không khôi phục được."));
    EXPECT_TRUE(only_command<Cmd::EmptyTrash>(s.press("Dọn sạch")).has_value());
    EXPECT_FALSE(s.state.dialog.has_value());
}

TEST(LibraryScreenFrame, TrashActsOnTheSelectedGamesOfTheTrash) {
    // A game ticked on another page of the trash counts; a live game still selected from
    // another list does not, and the purge's confirmation names only the trash's games.
    LibraryFrames s;
    s.f.screen = {1280.0f, 800.0f};  // the wide manager: no selection bar beside the dialog
    s.applied.scope = {3, 0};
    s.frame();
    s.frame();
    EXPECT_TRUE(s.shown("Thùng rác trống."));
    // Not marked in_trash, so the focused game's own "Khôi phục" (its key alone) stays away.
    s.view.rows = {GameRow{.key = "t", .title = "Ván T"}};
    // "t-page-1" has no row in the view and is known to be in the trash through this list alone.
    // That is how a game ticked on another page can still be acted on.
    s.view.trash_keys = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"t", "t-page-1"});
    // Two selections that hold no game of the trash: an empty one, and one with live games only.
    // Both must leave the buttons without effect, so a non-empty selection is not enough to enable
    // them.
    for (const std::set<std::string>& live : {std::set<std::string>{}, std::set<std::string>{"live", "live-2"}}) {
        s.state.selected = live;
        s.frame();
        for (const char* label : {"Xóa vĩnh viễn", "Khôi phục"}) {
            EXPECT_FALSE(s.usable(label)) << label << " " << live.size();
            EXPECT_TRUE(s.press(label).empty()) << label;
            EXPECT_FALSE(s.state.dialog.has_value()) << label;
        }
    }
    const GameKeys both{"t", "t-page-1"};
    // One live game and two from the trash. What is sent is the overlap with `trash_keys`, so
    // "live" drops out and t, t-page-1 remain in key order.
    s.state.selected = {"live", "t-page-1", "t"};
    s.frame();
    const auto restore = only_command<Cmd::RestoreGames>(s.press("Khôi phục"));
    ASSERT_TRUE(restore.has_value());
    EXPECT_EQ(restore->keys, both);
    // Set again so that the purge starts from the same mixed selection as the restore, which has
    // used up the first one.
    s.state.selected = {"live", "t-page-1", "t"};
    EXPECT_TRUE(s.press("Xóa vĩnh viễn").empty());
    ASSERT_TRUE(s.state.dialog.has_value());
    // This points into the open dialog, so it is read before the confirming press below closes
    // that dialog.
    const auto* purge = std::get_if<D::PurgeGames>(&s.state.dialog->value);
    ASSERT_NE(purge, nullptr);
    EXPECT_EQ(purge->keys, both);
    s.frame();
    EXPECT_TRUE(s.shown("Xóa vĩnh viễn 2 ván. Thao tác này không thể hoàn tác."));
    // The question's button has the same label as the trash's own. The trash is not drawn while
    // the question is open, so the press reaches the question.
    const auto purged = only_command<Cmd::PurgeGames>(s.press("Xóa vĩnh viễn"));
    ASSERT_TRUE(purged.has_value());
    EXPECT_EQ(purged->keys, both);
}

// ---- inspection section ----

base::Json json_doc(std::string_view text) {
    // A text that doesn't parse is recorded as a failure and the test goes on with an empty
    // document. ASSERT can't be used here, as it needs a function that returns void.
    auto j = base::parse_json(text);
    EXPECT_TRUE(j.has_value()) << text;
    return j ? *j : base::Json();
}

TEST(LibraryScreenInspection, DocumentMembersShowTheirControls) {
    LibraryView view;
    app::BookSource bookinfo;
    // The view lists this one book as a Bookinfo. Of the documents below, the one naming
    // "bookinfo/abc" is expected to show the bookinfo control, and those naming "dat/x" are not.
    bookinfo.id = "bookinfo/abc";
    bookinfo.family = books::BookKind::Bookinfo;
    view.books = {bookinfo};
    struct Case {
        std::string_view doc;
        bool next_book, bookinfo;
        std::vector<std::string> conflicts;
        // The position the next page starts from. No value means that the control is expected to
        // be absent.
        std::optional<std::uint64_t> next_candidates, next_contents;
        bool sha;
    };
    // "after" is read by its neighbour: a byte array beside "book", a decimal string beside
    // "candidate_id", a number beside "game_id". Bytes stop at 255, so 256 and -1 drop the whole
    // cursor. The string may start with a plus ("+42" gives 42) and reaches 18446744073709551615,
    // the largest 64-bit value; one more gives no control. Conflicts b, a, b, 3 and {"x":1} become
    // a, b: sorted, without repeats, and without the entries that have no game_id. A document that
    // isn't an object shows nothing.
    const Case cases[] = {
        {R"({"book":"dat/x","after":[0,255,7]})", true, false, {}, {}, {}, false},
        {R"({"book":"dat/x","after":[0,256]})", false, false, {}, {}, {}, false},
        {R"({"book":"dat/x","after":null})", false, false, {}, {}, {}, false},
        {R"({"book":"dat/x","after":[-1]})", false, false, {}, {}, {}, false},
        {R"({"book":"bookinfo/abc"})", false, true, {}, {}, {}, false},
        {R"({"conflicts":[{"game_id":"b"},{"game_id":"a"},{"game_id":"b"},3,{"x":1}]})", false, false, {"a", "b"}, {}, {}, false},
        {R"({"candidate_id":"c","after":"+42"})", false, false, {}, 42, {}, false},
        {R"({"candidate_id":"c","after":""})", false, false, {}, {}, {}, false},
        {R"({"candidate_id":"c","after":"18446744073709551616"})", false, false, {}, {}, {}, false},
        {R"({"candidate_id":"c","after":"18446744073709551615"})", false, false, {}, 18446744073709551615u, {}, false},
        {R"({"game_id":"g","after":5})", false, false, {}, {}, 5, false},
        {R"({"game_id":"g","after":-5})", false, false, {}, {}, {}, false},
        {R"({"sha":"ab"})", false, false, {}, {}, {}, true},
        {R"([1,2])", false, false, {}, {}, {}, false},
    };
    for (const Case& c : cases) {
        const InspectionControls got = inspection_controls(json_doc(c.doc), view);
        EXPECT_EQ(got.book_next.has_value(), c.next_book) << c.doc;
        EXPECT_EQ(got.bookinfo, c.bookinfo) << c.doc;
        EXPECT_EQ(got.conflicts, c.conflicts) << c.doc;
        // Compares presence and position in one step: an absent control becomes nullopt, a present
        // one its position. The first half of the pair isn't checked here.
        EXPECT_EQ(got.next_candidates ? std::optional(got.next_candidates->second) : std::nullopt, c.next_candidates)
            << c.doc;
        EXPECT_EQ(got.next_contents ? std::optional(got.next_contents->second) : std::nullopt, c.next_contents)
            << c.doc;
        EXPECT_EQ(got.sha.has_value(), c.sha) << c.doc;
    }
}

// A repair's report reads as a sentence; its data and the conflicts' candidates are one
// click away.
TEST(LibraryScreenInspection, ARepairReportIsASentenceWithItsDataOneClickAway) {
    const std::string tail = " Báo cáo được lưu trong kho; mở lại bằng \"Xem báo cáo sửa\" trong \"Thông tin thư viện\".";
    // The total is repaired plus skipped: "2" and "3" give 5, and an empty string counts as 0.
    // Conflicts are counted by game, so g1, g1, g2 make 2, while an entry without a game_id still
    // counts as 1. A game that merely has no original file is named in brackets beside the kept
    // ones and is no conflict. An unfinished repair gives no total. Documents without a report's
    // shape give nullopt, even when they list conflicts.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {R"({"revision":"formats-v2.1","repaired":"2","skipped":"3","conflicts":[{"game_id":"g1","path":"a"},
            {"game_id":"g1","path":"b"},{"game_id":"g2"}],"books":[],"completed":true})",
         "Đã kiểm tra 5 ván: đọc lại 2 ván từ file gốc, giữ nguyên 3 ván, 2 ván có xung đột cần xem lại." + tail},
        {R"({"revision":"formats-v2.1","repaired":"0","skipped":"0","conflicts":[],"books":[],"completed":true})",
         "Đã kiểm tra 0 ván: đọc lại 0 ván từ file gốc, giữ nguyên 0 ván, không có xung đột." + tail},
        {R"({"revision":"formats-v2.1","repaired":"1","skipped":"","conflicts":[{"reason":"x"}],"books":[],
            "completed":false})",
         "Lần sửa chưa xong: đã đọc lại 1 ván từ file gốc, giữ nguyên 0 ván, 1 ván có xung đột cần xem lại." + tail},
        // A sound library: one game saved from the board (nothing to read again), one imported.
        {R"({"revision":"formats-v2.1","repaired":"1","skipped":"1","conflicts":[{"game_id":"own",
            "reason":"Ván nhập không kèm file gốc — muốn đọc lại thì nhập lại từ file gốc"}],"books":[],
            "completed":true})",
         "Đã kiểm tra 2 ván: đọc lại 1 ván từ file gốc, giữ nguyên 1 ván (1 ván không có file gốc để đọc lại), "
         "không có xung đột." +
             tail},
        {R"({"book":"dat/x","conflicts":[{"game_id":"g1"}]})", std::nullopt},
        {R"([1,2])", std::nullopt},
    };
    for (const auto& [doc, want] : cases) EXPECT_EQ(repair_report_sentence(json_doc(doc)), want) << doc;

    LibraryFrames s;
    s.state.trash_dismissed = true;
    // The report with g1 and g2 in conflict, so that there are candidate buttons to hide behind
    // the details.
    s.view.inspector = json_doc(std::get<0>(cases[0]));
    s.view.inspector_note = "Đã sửa 2 ván; 3 mục cần đối chiếu. File gốc: /kho.tsb";  // what became of the store
    s.frame();
    EXPECT_TRUE(s.shown(*std::get<1>(cases[0])));
    EXPECT_TRUE(s.shown(*s.view.inspector_note));
    EXPECT_FALSE(s.shown("Xem bản đề xuất g1"));
    s.press("Xem chi tiết");
    // The press changes the state, and the frame after it draws the result: the candidates appear
    // and the button's label turns into "Ẩn chi tiết".
    EXPECT_TRUE(s.state.report_details);
    s.frame();
    EXPECT_TRUE(s.shown("Xem bản đề xuất g1"));
    EXPECT_TRUE(s.shown("Ẩn chi tiết"));
}

TEST(LibraryScreenInspection, NarrowSectionSendsItsCommands) {
    LibraryFrames s;
    s.state.trash_dismissed = true;
    // One document with the members of several controls at once. "after" is an array, so it serves
    // the book's cursor although a game_id is present too.
    s.view.inspector = json_doc(R"({"book":"dat/x","after":[1,2],"conflicts":[{"game_id":"g1"}],"sha":"s1",
                             "expanded_sha":"e1","game_id":"g2","after2":0})");
    s.frame();
    EXPECT_TRUE(s.shown("Dữ liệu nguồn / báo cáo sửa"));
    const auto book = only_command<Cmd::InspectBook>(s.press("Trang tiếp"));
    ASSERT_TRUE(book.has_value());
    EXPECT_EQ(book->cursor, (std::vector<std::uint8_t>{1, 2}));
    const auto candidates = only_command<Cmd::ShowRepairCandidates>(s.press("Xem bản đề xuất g1"));
    ASSERT_TRUE(candidates.has_value());
    EXPECT_EQ(candidates->page, 0u);
    // An empty offset reads from 0; the ticked box reads the expanded payload.
    const auto bytes = only_command<Cmd::InspectSourceBytes>(s.press("Đọc 256 byte"));
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->source, "s1");
    EXPECT_EQ(bytes->offset, "0");
    // The tick stays in the screen's state, so the next read takes "e1" from "expanded_sha" in
    // place of "s1".
    s.press("Payload giải nén");
    EXPECT_TRUE(s.state.inspect_expanded);
    const auto expanded = only_command<Cmd::InspectSourceBytes>(s.press("Đọc 256 byte"));
    ASSERT_TRUE(expanded.has_value());
    EXPECT_EQ(expanded->source, "e1");
    // Without "expanded_sha" the box is gone and the sha is read whatever its value.
    s.view.inspector = json_doc(R"({"sha":"s2"})");
    s.state.inspect_offset = "12";
    s.frame();
    EXPECT_FALSE(s.shown("Payload giải nén"));
    const auto plain = only_command<Cmd::InspectSourceBytes>(s.press("Đọc 256 byte"));
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->source, "s2");
    EXPECT_EQ(plain->offset, "12");
    EXPECT_TRUE(only_command<Cmd::CloseInspector>(s.press("Đóng dữ liệu nguồn")).has_value());
}

// Seeded mutations of inspection documents: no crash, and every control is both shown and
// hidden over the run (the count of each is printed).
TEST(LibraryScreenInspection, MutatedDocumentsShowAndHideEveryControl) {
    const std::string seeds[] = {
        R"({"book":"bookinfo/1","after":[0,1,255]})",
        R"({"conflicts":[{"game_id":"b"},{"game_id":"a"}],"candidate_id":"c","after":"+17"})",
        R"({"sha":"ab12","expanded_sha":"cd34","game_id":"g","after":4})",
    };
    // The marks, digits and signs of JSON plus the letters of "true". Drawing from these keeps
    // many mutated texts parseable while still changing their structure and numbers.
    const std::string alphabet = "{}[]\":,0123456789+-. abtrue";
    LibraryView view;
    app::BookSource bookinfo;
    bookinfo.id = "bookinfo/1";
    bookinfo.family = books::BookKind::Bookinfo;
    view.books = {bookinfo};
    // A fixed seed: std::mt19937_64 gives the same sequence on each run, so a failure can be
    // repeated.
    std::mt19937_64 rng(105);
    // The second index is the bool itself, false as 0 for hidden and true as 1 for shown.
    std::array<std::array<int, 2>, 6> tally{};  // [control][hidden, shown]
    LibraryFrames s;
    s.state.trash_dismissed = true;
    int parsed = 0;
    for (int run = 0; run < 4000; ++run) {
        std::string text = seeds[rng() % std::size(seeds)];
        // Starts at 0 to 3 and runs down through 0, so a text gets one to four changes and is not
        // used untouched by count alone.
        for (int m = int(rng() % 4); m >= 0; --m) {
            // The position may equal the length. That is a valid place to insert, while erasing
            // and replacing skip it because there is no character there.
            const std::size_t at = rng() % (text.size() + 1);
            const char c = alphabet[rng() % alphabet.size()];
            switch (rng() % 3) {
                case 0: text.insert(text.begin() + std::ptrdiff_t(at), c); break;
                case 1: if (at < text.size()) text.erase(at, 1); break;
                default: if (at < text.size()) text[at] = c; break;
            }
        }
        auto document = base::parse_json(text);
        // Broken texts are dropped before they are counted; the check on `parsed` after the loop
        // makes sure that enough were left for the tally to mean something.
        if (!document) continue;
        ++parsed;
        const InspectionControls c = inspection_controls(*document, view);
        // The order here has to match `names` below, since both are read with the same index.
        const bool shown[6] = {c.book_next.has_value(), c.bookinfo, !c.conflicts.empty(), c.next_candidates.has_value(),
                               c.sha.has_value(), c.next_contents.has_value()};
        for (std::size_t i = 0; i < 6; ++i) ++tally[i][shown[i]];
        // Drawing a frame is limited to one parsed document in 50. With more than 500 parsed, that
        // still compares at least ten frames with the computed controls.
        if (parsed % 50 == 0) {
            s.view.inspector = *document;
            s.frame();
            EXPECT_EQ(s.shown("Trang tiếp"), shown[0]) << text;
            EXPECT_EQ(s.shown("Đọc 256 byte"), shown[4]) << text;
        }
    }
    EXPECT_GT(parsed, 500);
    const char* names[] = {"book next", "bookinfo", "conflicts", "next candidates", "source bytes", "contents"};
    for (std::size_t i = 0; i < 6; ++i) {
        std::printf("[library] %s: shown %d, hidden %d\n", names[i], tally[i][1], tally[i][0]);
        EXPECT_GT(tally[i][1], 0) << names[i];
        EXPECT_GT(tally[i][0], 0) << names[i];
    }
}

// ---- dialog host ----

TEST(LibraryDialogHost, CardsAndTheFullWidthDelete) {
    // On the narrow screen the card leaves 32 free in all, 400 - 32 = 368; on the wide one it
    // stays at 560 instead of growing with the screen.
    for (auto [width, expected] : {std::pair{400.0f, 368.0f}, std::pair{1600.0f, 560.0f}}) {
        LibraryFrames s;
        s.f.screen.x = width;
        s.state.dialog = D::NewFolder{};
        s.frame();
        s.frame();
        const auto rect = dialog_window_rect(s.f.ctx, "lib");
        ASSERT_TRUE(rect.has_value());
        EXPECT_FLOAT_EQ(rect->width(), expected) << width;
    }
    LibraryFrames s;
    // Deleting a folder doesn't follow the card widths above: it takes the whole 760 of the
    // default screen.
    s.state.dialog = D::DeleteFolder{"Khai cuộc", 5};
    s.frame();
    s.frame();
    const auto rect = dialog_window_rect(s.f.ctx, "lib");
    ASSERT_TRUE(rect.has_value());
    EXPECT_FLOAT_EQ(rect->width(), 760.0f);
    EXPECT_TRUE(s.shown("Xóa \"Khai cuộc\" và mọi thư mục con. Còn các ván trong đó thì sao?"));
}

TEST(LibraryDialogHost, ClickOutsideKeepsItAndTheInformationTurnsIntoThePasswordDialog) {
    LibraryFrames s;
    s.state.dialog = D::LibraryInformation{};
    s.frame();
    // A point near the screen's edge, outside the card. The move, press and release make a full
    // click there, and the dialog has to survive it.
    const Vec2 corner{4.0f, 4.0f};
    s.frame({InputEvent::pointer_moved(corner), InputEvent::pointer_button(corner, PointerButton::Primary, true),
             InputEvent::pointer_button(corner, PointerButton::Primary, false)});
    s.frame();
    ASSERT_TRUE(s.state.dialog.has_value());
    EXPECT_TRUE(std::holds_alternative<D::LibraryInformation>(s.state.dialog->value));
    // The dialog replaces itself: the state now holds SetPassword, no command is sent, and the new
    // fields appear with the next frame.
    EXPECT_TRUE(s.press("Đặt mật khẩu…").empty());
    ASSERT_TRUE(s.state.dialog.has_value());
    EXPECT_TRUE(std::holds_alternative<D::SetPassword>(s.state.dialog->value));
    s.frame();
    EXPECT_TRUE(s.shown("Mật khẩu thư viện"));
    EXPECT_TRUE(s.shown("Nhập lại"));
    // A protected library offers change and removal instead.
    s.view.password_protected = true;
    s.state.dialog = D::LibraryInformation{};
    s.frame();
    EXPECT_FALSE(s.shown("Đặt mật khẩu…"));
    // The label with the ellipsis opens the question, and the one without it, pressed below,
    // confirms. Mixing them up would press a widget that isn't on the screen.
    s.press("Gỡ mật khẩu…");
    ASSERT_TRUE(s.state.dialog.has_value());
    EXPECT_TRUE(std::holds_alternative<D::RemovePassword>(s.state.dialog->value));
    const auto removal = only_command<Cmd::SetPassword>(s.press("Gỡ mật khẩu"));
    ASSERT_TRUE(removal.has_value());
    // Removal has no command of its own. It is a SetPassword without a value, which is different
    // from one with an empty string.
    EXPECT_FALSE(removal->password.has_value());
    EXPECT_FALSE(s.state.dialog.has_value());
}

// ---- dialog bodies ----

TEST(LibraryDialogs, ConfirmRules) {
    struct Case {
        std::string_view name;
        LibraryDialog dialog;
        std::string_view confirm;
        bool usable;
        std::optional<std::string_view> warning;
    };
    // Names made of spaces or tabs count as blank, while " a " is accepted. The export asks for a
    // password only when its box is ticked, so the same empty fields pass unticked and fail
    // ticked. Password pairs are compared exactly: "abcd " and "abcd" don't match. An empty repeat
    // blocks the button without the warning, because nothing has been typed there yet to disagree
    // with.
    const Case cases[] = {
        {"folder of spaces", D::NewFolder{"   ", std::nullopt}, "Tạo", false, {}},
        {"folder", D::NewFolder{" a ", 2u}, "Tạo", true, {}},
        {"rename empty", D::RenameFolder{"", 3}, "Đổi tên", false, {}},
        {"smart", D::SaveSmartFolder{"x"}, "Lưu", true, {}},
        {"tag blank", D::TagGames{{"k"}, " \t"}, "Gắn", false, {}},
        {"export unticked", D::ExportStore{"", "", false}, "Xuất", true, {}},
        {"export ticked empty", D::ExportStore{"", "", true}, "Xuất", false, {}},
        {"export ticked pair", D::ExportStore{"pw", "pw", true}, "Xuất", true, {}},
        {"last character", D::SetPassword{"abcd", "abce"}, "Áp dụng", false, "Hai mật khẩu chưa khớp"},
        {"empty repeat", D::SetPassword{"abcd", ""}, "Áp dụng", false, {}},
        {"trailing space", D::SetPassword{"abcd ", "abcd"}, "Áp dụng", false, "Hai mật khẩu chưa khớp"},
        {"pair", D::SetPassword{"abcd", "abcd"}, "Áp dụng", true, {}},
    };
    for (const Case& c : cases) {
        // A new screen for each case, so that no typed text or dialog is left from the one before.
        LibraryFrames s;
        s.state.book_page_open = true;  // a page without a toolbar: the labels are the dialog's
        s.state.dialog = c.dialog;
        s.frame();
        s.frame();
        EXPECT_EQ(s.usable(c.confirm), c.usable) << c.name;
        EXPECT_TRUE(s.shown("Hủy")) << c.name;
        EXPECT_EQ(s.shown("Hai mật khẩu chưa khớp"), c.warning.has_value()) << c.name;
    }
}

TEST(LibraryDialogs, ConfirmationsSendWhatWasTyped) {
    LibraryFrames s;
    s.state.book_page_open = true;  // the toolbar's "Xuất" would take the dialog's press
    s.state.dialog = D::NewFolder{" a ", 2u};
    const auto folder = only_command<Cmd::CreateFolder>(s.press("Tạo"));
    ASSERT_TRUE(folder.has_value());
    // Spaces are ignored when the name is checked for being blank, but it is sent as typed.
    // Trimming, if wanted, is left to the receiver.
    EXPECT_EQ(folder->name, " a ");
    EXPECT_EQ(folder->parent, std::optional<std::uint32_t>(2));
    EXPECT_FALSE(s.state.dialog.has_value());
    // One command only, even when the button is pressed again in the next frame.
    EXPECT_TRUE(s.frame({InputEvent::activate("Tạo")}).empty());

    for (auto [label, orphans] : {std::pair{"Chỉ gỡ ván khỏi thư mục", false},
                                  std::pair{"Đưa ván không còn thư mục nào vào Thùng rác", true}}) {
        // Set again on each pass, because both answers close the dialog. They send the same
        // command for folder 9 and differ in `trash_orphans` alone.
        s.state.dialog = D::DeleteFolder{"F", 9};
        const auto del = only_command<Cmd::DeleteFolder>(s.press(label));
        ASSERT_TRUE(del.has_value()) << label;
        EXPECT_EQ(del->folder, 9u);
        EXPECT_EQ(del->trash_orphans, orphans);
    }
    s.state.dialog = D::DeleteFolder{"F", 9};
    EXPECT_TRUE(s.press("Hủy").empty());
    EXPECT_FALSE(s.state.dialog.has_value());

    s.state.dialog = D::PurgeGames{{"k1", "k2", "k3"}};
    s.frame();
    EXPECT_TRUE(s.shown("Xóa vĩnh viễn 3 ván. Thao tác này không thể hoàn tác."));
    const auto purge = only_command<Cmd::PurgeGames>(s.press("Xóa vĩnh viễn"));
    ASSERT_TRUE(purge.has_value());
    EXPECT_EQ(purge->keys.size(), 3u);

    s.state.dialog = D::ExportStore{"", "", false};
    // With the box unticked the command has no password at all, rather than an empty one; the
    // ticked pair below sends "pw".
    const auto plain = only_command<Cmd::ExportStore>(s.press("Xuất"));
    ASSERT_TRUE(plain.has_value());
    EXPECT_FALSE(plain->password.has_value());
    s.state.dialog = D::ExportStore{"pw", "pw", true};
    const auto locked = only_command<Cmd::ExportStore>(s.press("Xuất"));
    ASSERT_TRUE(locked.has_value());
    EXPECT_EQ(locked->password, std::optional<std::string>("pw"));
    s.state.dialog = D::TagGames{{"k"}, " mới "};
    const auto tag = only_command<Cmd::AddTag>(s.press("Gắn"));
    ASSERT_TRUE(tag.has_value());
    EXPECT_EQ(tag->tag, " mới ");
}

TEST(LibraryDialogs, PasswordDialogsGoWithTheScreen) {
    LibraryFrames s;
    s.state.repair_password = "sửa";
    s.state.dialog = D::SetPassword{"abc", "abc"};
    // Leaving the screen drops the text of the repair field and the whole password dialog, so
    // neither is there when the screen is opened again.
    library_screen_left(s.state);
    EXPECT_TRUE(s.state.repair_password.empty());
    EXPECT_FALSE(s.state.dialog.has_value());
    // Other dialogs stay: they hold nothing secret.
    s.state.dialog = D::NewFolder{"x", std::nullopt};
    library_screen_left(s.state);
    EXPECT_TRUE(s.state.dialog.has_value());
}

// ---- library information ----

TEST(LibraryInformation, FactsOfTheLibrary) {
    struct Case {
        std::uint64_t bytes;
        std::string_view size;
    };
    // The unit is chosen from the exact byte count and the number is rounded afterwards. 1048575
    // is one byte short of a MiB, so it stays in KiB and rounds up to 1024. 1600 / 1024 is about
    // 1.56 and shows as 2.
    for (const Case& c : {Case{1'048'575, "1024 KiB"}, Case{1'048'576, "1.0 MiB"}, Case{1600, "2 KiB"}}) {
        LibraryFrames s;
        s.view.file_size = c.bytes;
        s.view.count_all = 2000;
        s.view.garbage_ratio = 0.1234f;
        s.view.protection = "Không mã hóa";
        s.state.dialog = D::LibraryInformation{};
        s.frame();
        s.frame();
        EXPECT_TRUE(s.shown(c.size)) << c.bytes;
        // The trash count was not set, and the text still names it as +0 instead of leaving it
        // out.
        EXPECT_TRUE(s.shown("2000 (+0 trong Thùng rác)"));
        EXPECT_TRUE(s.shown("12%"));
        EXPECT_TRUE(s.shown("Không mã hóa"));
        EXPECT_TRUE(s.shown("TSB v3"));
    }
    EXPECT_EQ(garbage_text(0.0f), "0%");
}

TEST(LibraryInformation, RepairPasswordIsTakenOnlyByARepairThatNeedsIt) {
    LibraryFrames s;
    // Three kinds of entry: u0 has the role "default" and gets no button for repairing a copy, u1
    // needs a password, and u2 opens without one. u1 alone is enough for the password field to be
    // shown.
    s.view.catalog_libraries = {app::CatalogEntry{.uuid = "u0", .name = "Kho cá nhân", .role = "default", .open_with = "app"},
                                app::CatalogEntry{.uuid = "u1", .name = "Kho khóa", .role = "user", .open_with = "password"},
                                app::CatalogEntry{.uuid = "u2", .name = "Kho mở", .role = "official", .open_with = "app"}};
    s.state.dialog = D::LibraryInformation{};
    s.frame();
    s.frame();
    EXPECT_TRUE(s.shown("Mật khẩu kho để mở lại bản sửa"));
    EXPECT_FALSE(s.shown("Sửa bản sao: Kho cá nhân"));
    s.state.repair_password = "mk";
    // The active library has no password: its repair sends none and leaves the text.
    const auto start = only_command<Cmd::StartRepair>(s.press("Sửa kho trên bản sao"));
    ASSERT_TRUE(start.has_value());
    EXPECT_FALSE(start->password.has_value());
    EXPECT_EQ(s.state.repair_password, "mk");
    EXPECT_FALSE(s.state.dialog.has_value());
    // The text survives closing and reopening, until a repair that needs it takes it.
    s.state.dialog = D::LibraryInformation{};
    const auto open = only_command<Cmd::RepairLibrary>(s.press("Sửa bản sao: Kho mở"));
    ASSERT_TRUE(open.has_value());
    EXPECT_FALSE(open->password.has_value());
    EXPECT_EQ(s.state.repair_password, "mk");
    s.state.dialog = D::LibraryInformation{};
    const auto locked = only_command<Cmd::RepairLibrary>(s.press("Sửa bản sao: Kho khóa"));
    ASSERT_TRUE(locked.has_value());
    EXPECT_EQ(locked->catalog_id, "u1");
    EXPECT_EQ(locked->password, std::optional<std::string>("mk"));
    EXPECT_TRUE(s.state.repair_password.empty());
    // A protected active library: the start of a repair takes it.
    s.view.password_protected = true;
    s.state.repair_password = "kho";
    s.state.dialog = D::LibraryInformation{};
    const auto taken = only_command<Cmd::StartRepair>(s.press("Sửa kho trên bản sao"));
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->password, std::optional<std::string>("kho"));
    EXPECT_TRUE(s.state.repair_password.empty());
}

TEST(LibraryInformation, NoPasswordAnywhereNoField) {
    LibraryFrames s;
    // Neither the active library nor this entry needs a password, so there is nothing the field
    // could be used for.
    s.view.catalog_libraries = {app::CatalogEntry{.uuid = "u2", .name = "Kho mở", .role = "user", .open_with = "app"}};
    s.state.dialog = D::LibraryInformation{};
    s.frame();
    s.frame();
    EXPECT_FALSE(s.shown("Mật khẩu kho để mở lại bản sửa"));
    EXPECT_TRUE(only_command<Cmd::ShowRepairReport>(s.press("Xem báo cáo sửa")).has_value());
    s.state.dialog = D::LibraryInformation{};
    EXPECT_TRUE(only_command<Cmd::OptimizeLibrary>(s.press("Tối ưu thư viện")).has_value());
    s.state.dialog = D::LibraryInformation{};
    EXPECT_TRUE(s.press("Đóng").empty());
    EXPECT_FALSE(s.state.dialog.has_value());
}

// ---- import notice and cross-library search ----

TEST(LibraryNotice, NarrowPanelCountsAndScrollsTheLines) {
    LibraryFrames s;
    s.state.trash_dismissed = true;
    // A notice without lines shows its title alone; a heading that counts 0 errors is left out.
    s.view.notice = LibraryNotice{"Đã nhập 0 ván", {}};
    s.frame();
    EXPECT_TRUE(s.shown("Nhập: Đã nhập 0 ván"));
    EXPECT_FALSE(s.shown("0 lỗi"));
    EXPECT_TRUE(only_command<Cmd::DismissNotice>(s.press("Đóng")).has_value());
    for (int i = 0; i < 200; ++i) s.view.notice->lines.push_back("Lỗi dòng " + std::to_string(i));
    s.frame();
    EXPECT_TRUE(s.shown("200 lỗi"));
    EXPECT_FALSE(s.shown("Lỗi dòng 0"));  // closed at first
    s.press("200 lỗi");
    s.frame();
    s.frame();
    const LabelledWidget* area = s.widget("library-notice-lines");
    ASSERT_NE(area, nullptr);
    // 200 lines would be far taller than this. The upper limit shows that the area scrolls, and
    // the lower one that it has really opened instead of collapsing to a few lines.
    EXPECT_LE(area->rect.height(), 140.0f);
    EXPECT_GT(area->rect.height(), 100.0f);
}

TEST(LibraryNotice, WideBodyScrollsInside180) {
    LibraryTheme theme{0};
    ui::testing::Frames f;
    LibraryNotice notice{"Đã nhập 5 ván", {}};
    for (int i = 0; i < 200; ++i) notice.lines.push_back("dòng " + std::to_string(i));
    bool close = false;
    // Draws the notice's body in a dialog of its own, without the library screen. The time moves
    // on by 0.02 s with each call, and `close` is shared with the body, which reports the press
    // through it.
    auto draw = [&] {
        f.ctx.run({f.screen, 1.0f, f.time += 0.02, true, {}}, [&](Context& ctx) {
            modal_dialog(ctx, "Kết quả nhập", "lib-report", false,
                         [&](Ui& ui) { import_notice_dialog_body(ui, "Kết quả nhập", notice, close); });
        });
    };
    draw();
    draw();
    const LabelledWidget* area = f.ctx.find_widget("library-report-lines");
    ASSERT_NE(area, nullptr);
    EXPECT_LE(area->rect.height(), 180.0f);
    EXPECT_NE(f.ctx.find_widget("200 lỗi"), nullptr);
    // The same dialog under the same id "lib-report", this time with a press among the events. The
    // body sends no command for it; setting `close` leaves the closing to the caller.
    f.ctx.run({f.screen, 1.0f, f.time += 0.02, true, {InputEvent::activate("Đóng")}}, [&](Context& ctx) {
        modal_dialog(ctx, "Kết quả nhập", "lib-report", false,
                     [&](Ui& ui) { import_notice_dialog_body(ui, "Kết quả nhập", notice, close); });
    });
    EXPECT_TRUE(close);
}

TEST(LibraryNotice, SearchAllNeedsTextAndSendsItUntrimmed) {
    LibraryFrames s;
    s.state.trash_dismissed = true;
    // Text made of spaces alone counts as no text, although a real query keeps its spaces when it
    // is sent.
    s.applied.text = "   ";
    s.frame();
    EXPECT_FALSE(s.usable("Tìm trong mọi thư viện"));
    s.applied.text = " Hồ Vinh ";
    // The working filter still holds the spaces from the first frame. Emptying it makes the next
    // frame take the new text from the applied filter.
    s.state.edited_filter.reset();
    const auto commands = s.press("Tìm trong mọi thư viện");
    const auto search = only_command<Cmd::SearchAllLibraries>(commands);
    ASSERT_TRUE(search.has_value());
    EXPECT_EQ(search->query, " Hồ Vinh ");
    // The first hit names a game and the second a folder. The second is the one opened below, to
    // check that the folder's id, 4, comes back with the command.
    s.view.catalog_hits = {app::CatalogSearchHit{"lib1", "Kho A", "Ván 1", "g1", std::nullopt},
                           app::CatalogSearchHit{"lib2", "Kho B", "Thư mục", std::nullopt, 4u}};
    s.frame();
    EXPECT_TRUE(s.shown("Kết quả xuyên thư viện (2)"));
    s.press("Kết quả xuyên thư viện (2)");
    const auto hit = only_command<Cmd::OpenSearchHit>(s.press("Kho B · Thư mục"));
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->hit.folder_id, std::optional<std::uint32_t>(4));
}

// ---- export dialog ----

TEST(LibraryExport, ContinueDependsOnTheFormatAndTheSelection) {
    // Formats: 0 .tsb, 1 .tsm, 2 .pgn, 3 .xqf, 4 .cbl.
    const bool expected[3][5] = {{true, false, false, false, false},
                                 {true, true, true, true, true},
                                 {true, false, true, false, true}};
    // Has to stay in the order of the rows of `expected`, because both are read with `c`.
    const std::size_t counts[3] = {0, 1, 3};
    for (int c = 0; c < 3; ++c)
        for (std::uint8_t format = 0; format < 5; ++format)
            EXPECT_EQ(export_continue_enabled(format, counts[c]), expected[c][format]) << counts[c] << " " << int(format);
}

// Drives the export dialog's body alone, so its commands and its wish to close can be read
// directly.
struct ExportFrames {
    LibraryTheme theme{1};
    ui::testing::Frames f;
    LibraryScreenState state;
    GameKeys keys;
    std::vector<Cmd> commands;
    bool close = false;
    void frame(std::vector<InputEvent> events = {}) {
        // The commands are emptied before each frame, but `close` is not: once set it stays true
        // until the test resets it.
        commands.clear();
        f.frame([&](Ui& ui) { export_dialog_body(ui, "Xuất kỳ phổ", state, keys, commands, close); },
                std::move(events));
    }
    bool usable(std::string_view label) const {
        const LabelledWidget* w = f.ctx.find_widget(label);
        return w && w->enabled;
    }
};

TEST(LibraryExport, ThreeGamesGoAsPgnAndTsbOpensTheStoreDialog) {
    ExportFrames e;
    e.keys = {"a", "b", "c"};
    e.frame();
    EXPECT_TRUE(e.f.ctx.find_widget("Xuất toàn bộ kho .tsb (chọn nơi lưu bằng hộp thoại hệ thống).") != nullptr);
    e.frame({InputEvent::activate(".xqf")});
    // The press changes the chosen format; this further frame draws the dialog with it, so that
    // the hint and the button are checked for .xqf.
    e.frame();
    EXPECT_EQ(e.state.export_format, 3);
    // .xqf is refused because of the three games, not because of the format: a single game could
    // go to it.
    EXPECT_FALSE(e.usable("Tiếp tục xuất"));
    EXPECT_NE(e.f.ctx.find_widget("Định dạng này có thể không giữ đầy đủ chú thích hoặc biến thể."), nullptr);
    EXPECT_NE(e.f.ctx.find_widget("Đang chọn 3 ván. Chọn nơi lưu bằng hộp thoại hệ thống."), nullptr);
    e.frame({InputEvent::activate(".pgn")});
    e.frame();
    EXPECT_EQ(e.f.ctx.find_widget("Định dạng này có thể không giữ đầy đủ chú thích hoặc biến thể."), nullptr);
    e.frame({InputEvent::activate("Tiếp tục xuất")});
    const auto exported = only_command<Cmd::ExportGames>(e.commands);
    ASSERT_TRUE(exported.has_value());
    EXPECT_EQ(exported->keys, e.keys);
    // The screen's list has .pgn at 2, after .tsb and .tsm, while the command carries 1. The two
    // numberings differ, so the chosen index can't be passed on unchanged.
    EXPECT_EQ(exported->format, 1);  // ".pgn"
    EXPECT_TRUE(e.close);
    e.close = false;
    // A dialog already in the state, so that the check below shows it being replaced. For .tsb
    // nothing is sent: the store dialog takes over, as it is the one that asks about a password.
    e.state.dialog = D::TagGames{};
    e.frame({InputEvent::activate(".tsb")});
    e.frame({InputEvent::activate("Tiếp tục xuất")});
    EXPECT_TRUE(e.commands.empty());
    ASSERT_TRUE(e.state.dialog.has_value());
    EXPECT_TRUE(std::holds_alternative<D::ExportStore>(e.state.dialog->value));
    EXPECT_TRUE(e.close);
}

TEST(LibraryExport, InspectorTextIsIndentedJson) {
    // Two spaces for each level and no line break at the end.
    EXPECT_EQ(inspector_text(json_doc(R"({"a":[1]})")), "{\n  \"a\": [\n    1\n  ]\n}");
}

// ---- shared learning widgets ----

TEST(LearnWidgets, SectionOpensOnPressAndIsRememberedPerIdentity) {
    LibraryTheme theme{1};
    ui::testing::Frames f;
    // Counts how often the first section's body is drawn, which tells a closed section from an
    // open one without looking at its content.
    int bodies = 0;
    auto draw = [&](Ui& ui) {
        learn_section_heading(ui, "Phần", [&](Ui& b) {
            ++bodies;
            b.label("bên trong", FontId{14.0f}, theme_text.pick());
        });
        // The same title as the first section but another identity, "khác". The open state belongs
        // to the identity, so equal titles can stand on one page.
        learn_section_heading(ui, "Phần", [&](Ui&) {}, "khác");
    };
    f.frame(draw);
    EXPECT_EQ(bodies, 0);
    f.frame(draw, {InputEvent::activate("Phần")});
    f.frame(draw);
    // At least one and not an exact number, as the body may be drawn in the frame of the press as
    // well as in the one after it.
    EXPECT_GE(bodies, 1);
    EXPECT_NE(f.ctx.find_widget("bên trong"), nullptr);
    bool clicked = false;
    // A real click at the label's place, unlike the activation by name above. The drawing function
    // returns whether the chip was clicked, and click_label passes the outcome on.
    EXPECT_TRUE(f.click_label(
        [&](Ui& ui) {
            clicked = learn_chip_label(ui, "Đóng").clicked;
            return clicked;
        },
        "Đóng"));
}

}  // namespace
}  // namespace velqa::screens
