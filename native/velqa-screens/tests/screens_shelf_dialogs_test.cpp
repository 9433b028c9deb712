// The shelf's dialogs clicked by label over a real library; what their commands did is read
// back after reopening the library from disk.
#include <gtest/gtest.h>

#include "shelf_fixture.hpp"
#include "ui_test_support.hpp"
#include "velqa-screens/shelf/shelf_dialogs.hpp"
#include "velqa-tsb/folder_pages.hpp"

namespace velqa::screens {

using ui::InputEvent;
using ui::Key;
using ui::LabelledWidget;
using ui::PointerButton;
using ui::Ui;
using ui::Vec2;

namespace {

using shelf_testing::ShelfFixture;
using DialogKind = ShelfDialog::Kind;

// Also builds the expected value in equality checks, so whatever the fields not set here hold by
// default is part of what those checks expect. The meaning of text depends on the kind: the typed
// name for NewFolder, the old name for Rename, the menu's key for Actions.
ShelfDialog dialog(DialogKind kind, std::string text = {}, std::uint32_t folder = 0) {
    ShelfDialog d;
    d.kind = kind;
    d.text = std::move(text);
    d.folder = folder;
    return d;
}

// The shell's part around a dialog body: the working copy, then the next value or closing.
struct DialogRig {
    // Declared before lib, because lib is initialised from fx.context() and members are built in
    // declaration order; the reverse order of destruction then drops lib while the fixture still
    // exists.
    ShelfFixture fx;
    ShelfLibrary lib = fx.context();
    ui::testing::Frames frames;
    ShelfState state;
    std::vector<ShelfCommand> commands;

    DialogRig() { frames.screen = {1000.0f, 800.0f}; }

    void frame(std::vector<InputEvent> events = {}) {
        frames.frame(
            [&](Ui& ui) {
                if (!state.dialog) return;
                // The body gets a copy, and nothing here writes that copy back. An edit therefore
                // reaches state.dialog only through next, or through the state reference the body
                // also receives.
                ShelfDialog copy = *state.dialog;
                bool close = false;
                std::optional<ShelfDialog> next;
                ShelfDialogContext cx{copy, close, commands, lib, state, next};
                shelf_dialog_body(cx, ui);
                // A next value wins over close: when a body asks for both, the dialog is replaced
                // and stays open.
                if (next)
                    state.dialog = std::move(next);
                else if (close)
                    state.dialog.reset();
            },
            std::move(events));
    }
    // Draws a frame before looking, so the answer reflects what a test has just put into state.
    // Null means that no widget with this label was found.
    const LabelledWidget* widget(std::string_view label) {
        frame();
        return frames.ctx.find_widget(label);
    }
    // False covers both a disabled widget and one that is not drawn; widget() tells the two apart.
    bool enabled(std::string_view label) {
        const LabelledWidget* w = widget(label);
        return w && w->enabled;
    }
    // A dx of zero clicks the centre. Any other value is an offset from the widget's left edge at
    // mid height, which lets a test choose between zones of one row. The ASSERT leaves only this
    // helper, so the calling test carries on after a missing label.
    void click(std::string_view label, float dx = 0.0f) {
        const LabelledWidget* w = widget(label);
        ASSERT_TRUE(w) << label;
        // The position is taken before any further frame runs, so the widget pointer is not needed
        // once the dialog is redrawn.
        const Vec2 c = dx == 0.0f ? w->rect.center() : Vec2{w->rect.min.x + dx, w->rect.center().y};
        // Press and release go into separate frames, both at the same point. The last frame moves
        // the pointer to a corner so that it does not rest on the widget during later checks.
        frame({InputEvent::pointer_moved(c), InputEvent::pointer_button(c, PointerButton::Primary, true)});
        frame({InputEvent::pointer_button(c, PointerButton::Primary, false)});
        frame({InputEvent::pointer_moved({1.0f, 1.0f})});
    }
    void type(std::string text) {
        // An empty frame first, so that a dialog just placed in state has been drawn once, and its
        // field can hold the focus, before the text arrives.
        frame();
        frame({InputEvent::typed(std::move(text))});
    }
    void press(Key k) { frame({InputEvent::key_event(k, true), InputEvent::key_event(k, false)}); }
    // Applies the frame's commands the way the shell does, then reads the library again.
    void apply_and_reopen() {
        for (ShelfCommand& c : commands) {
            const ShelfOutcome o = apply_shelf_command(state, fx.library(), std::move(c));
            // The std::get after the check would throw on any other outcome, but gtest evaluates
            // the streamed message only when the expectation fails, which is when a Failed is
            // held.
            EXPECT_FALSE(std::holds_alternative<shelf_outcome::Failed>(o))
                << std::get<shelf_outcome::Failed>(o).message;
        }
        // The commands were moved from in the loop, so a test must inspect them before calling
        // this.
        commands.clear();
        fx.reopen();
        // The cached collections were filled from the library as it was before reopening, so they
        // are dropped together with it.
        state.collection_cache = {};
    }
    // Gives the first folder with that name, or null, so a test needs distinct names. The pointer
    // leads into the folder cache, which is why the tests look a folder up again after each
    // apply_and_reopen.
    const tsb::Folder* named(std::string_view name) {
        for (const auto& [id, f] : tsb::folder_cache(fx.lib()).folders)
            if (f.name == name) return &f;
        return nullptr;
    }
};

TEST(ShelfDialogs, NewFolderTrimsTheNameAndEnterCreatesIt) {
    DialogRig r;
    r.state.dialog = dialog(DialogKind::NewFolder);
    EXPECT_TRUE(r.widget("Trong:  Của tôi"));
    r.type("   ");
    EXPECT_FALSE(r.enabled("Tạo"));
    // Enter has to obey the same rule as the disabled button: a name of blanks only makes no
    // command and leaves the dialog open.
    r.press(Key::Enter);
    EXPECT_TRUE(r.commands.empty());
    ASSERT_TRUE(r.state.dialog);
    EXPECT_EQ(r.state.dialog->text, "   ");  // what was typed survives the frames

    r.click("Tên");
    r.type("Khai cuộc  ");
    // The dialog keeps the raw text, including the three blanks typed earlier. Trimming happens
    // only when the command is made, so "   Khai cuộc  " becomes "Khai cuộc" there.
    EXPECT_EQ(r.state.dialog->text, "   Khai cuộc  ");
    EXPECT_TRUE(r.enabled("Tạo"));
    r.press(Key::Enter);
    EXPECT_FALSE(r.state.dialog);
    ASSERT_EQ(r.commands.size(), 1u);
    EXPECT_EQ(std::get<CreateFolder>(r.commands[0]), (CreateFolder{0, "Khai cuộc"}));
    r.apply_and_reopen();
    const tsb::Folder* made = r.named("Khai cuộc");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->parent, 0u);

    // Inside a folder the caption names it and the new folder goes there.
    r.state.folder = made->id;
    r.state.dialog = dialog(DialogKind::NewFolder);
    EXPECT_TRUE(r.widget("Trong:  Khai cuộc"));
    r.type("Pháo");
    r.click("Tạo");
    r.apply_and_reopen();
    ASSERT_TRUE(r.named("Pháo"));
    EXPECT_EQ(r.named("Pháo")->parent, r.named("Khai cuộc")->id);

    r.state.dialog = dialog(DialogKind::NewFolder);
    r.type("Bỏ");
    r.click("Hủy");
    EXPECT_FALSE(r.state.dialog);
    EXPECT_TRUE(r.commands.empty());
}

TEST(ShelfDialogs, RenameFromTheFolderMenu) {
    DialogRig r;
    const std::uint32_t f = r.fx.folder(0, "Cũ");
    r.fx.commit();
    // The number in this key has a plus sign in front, and the caption check shows that it still
    // resolves to folder f.
    r.state.dialog = dialog(DialogKind::Actions, fmt::format("d:+{}", f));
    EXPECT_TRUE(r.widget("Cũ"));  // the caption
    r.click("Đổi tên");
    ASSERT_TRUE(r.state.dialog);
    // The menu hands over the folder's number and its present name, which becomes the starting
    // text of the field.
    EXPECT_EQ(*r.state.dialog, dialog(DialogKind::Rename, "Cũ", f));
    EXPECT_TRUE(r.widget("Tên tập"));
    r.type(" Mới ");  // the focused field starts with the old name selected
    EXPECT_EQ(r.state.dialog->text, " Mới ");
    // The menu row and the confirming button share this label. The click reaches the button
    // because the rename dialog has already replaced the menu.
    r.click("Đổi tên");
    EXPECT_FALSE(r.state.dialog);
    r.apply_and_reopen();
    EXPECT_TRUE(r.named("Mới"));
    EXPECT_FALSE(r.named("Cũ"));
}

TEST(ShelfDialogs, MoveOffersNeitherTheFolderNorItsSubtreeAndRemembersTheChoice) {
    DialogRig r;
    const std::uint32_t a = r.fx.folder(0, "A"), a1 = r.fx.folder(a, "A1"), a11 = r.fx.folder(a1, "A11");
    const std::uint32_t b = r.fx.folder(0, "B"), b1 = r.fx.folder(b, "B1");
    r.fx.commit();
    // Each target is depth, folder number and name, listed parent first. Of root, A, A1, A11, B
    // and B1, moving A1 removes A1 and A11, since a folder placed inside its own subtree would
    // form a cycle.
    EXPECT_EQ(move_targets(r.fx.lib(), a1),
              (std::vector<MoveTarget>{{0, 0, "Thư viện (gốc)"}, {1, a, "A"}, {1, b, "B"}, {2, b1, "B1"}}));
    // The root and the five folders make six.
    EXPECT_EQ(move_targets(r.fx.lib(), 999).size(), 6u);  // nothing excluded
    (void)a11;

    r.state.dialog = dialog(DialogKind::Move, {}, a1);
    EXPECT_TRUE(r.widget("▤ A1"));
    EXPECT_TRUE(r.widget("Thư viện (gốc)"));
    EXPECT_FALSE(r.widget("A11"));
    EXPECT_FALSE(r.enabled("Di chuyển"));

    // The chevron zone of "B" folds B1 away; a click on the name chooses B.
    const float indent = 1 * 18.0f;
    // B has depth 1, so its indent is 18. An offset of 30 from the row's left edge lands on the
    // chevron and 78 lands on the name. Folding must not count as choosing, hence the button stays
    // disabled.
    r.click("B", indent + 12.0f);
    EXPECT_FALSE(r.widget("B1"));
    EXPECT_FALSE(r.enabled("Di chuyển"));
    r.click("B", indent + 12.0f);
    EXPECT_TRUE(r.widget("B1"));
    r.click("B", indent + 60.0f);
    EXPECT_TRUE(r.enabled("Di chuyển"));

    // Closed and opened again for the same folder: the choice is still there.
    r.click("Hủy");
    EXPECT_FALSE(r.state.dialog);
    // This new dialog value carries no target, so the remembered choice has to live outside the
    // dialog, kept by the folder being moved.
    r.state.dialog = dialog(DialogKind::Move, {}, a1);
    EXPECT_TRUE(r.enabled("Di chuyển"));
    r.state.dialog = dialog(DialogKind::Move, {}, b1);
    EXPECT_FALSE(r.enabled("Di chuyển"));  // another folder has its own memory
    r.state.dialog = dialog(DialogKind::Move, {}, a1);
    r.click("Di chuyển");
    ASSERT_EQ(r.commands.size(), 1u);
    EXPECT_EQ(std::get<MoveFolder>(r.commands[0]), (MoveFolder{a1, b}));
    r.apply_and_reopen();
    EXPECT_EQ(r.named("A1")->parent, b);
    // Only A1 gets a new parent; A11 still points at A1 and so travels along with it.
    EXPECT_EQ(r.named("A11")->parent, a1);

    // The root is a valid target.
    r.state.dialog = dialog(DialogKind::Move, {}, a11);
    // The root row has depth 0 and no indent, so 60 is the same distance into the row as the click
    // on B's name above.
    r.click("Thư viện (gốc)", 60.0f);
    r.click("Di chuyển");
    r.apply_and_reopen();
    EXPECT_EQ(r.named("A11")->parent, 0u);
}

TEST(ShelfDialogs, FoldingHidesDeeperRowsUpToTheNextOfTheSameDepth) {
    const std::vector<MoveTarget> rows{{0, 0, "root"}, {1, 1, "a"}, {2, 2, "a1"}, {3, 3, "a11"},
                                       {2, 4, "a2"},   {1, 5, "b"}, {2, 6, "b1"}};
    using V = std::vector<std::size_t>;
    // The second argument holds folder numbers while the result holds row positions; in this table
    // the two happen to be equal.
    EXPECT_EQ(unfolded_move_rows(rows, {}), (V{0, 1, 2, 3, 4, 5, 6}));
    // Folding folder 1 at depth 1 skips rows 2, 3 and 4, which are deeper, and shows again from
    // row 5, the next one at depth 1.
    EXPECT_EQ(unfolded_move_rows(rows, {1}), (V{0, 1, 5, 6}));
    EXPECT_EQ(unfolded_move_rows(rows, {2}), (V{0, 1, 2, 4, 5, 6}));
    // Two folds act independently: folder 2 hides only row 3, because row 4 has the same depth,
    // and folder 5 hides row 6.
    EXPECT_EQ(unfolded_move_rows(rows, {2, 5}), (V{0, 1, 2, 4, 5}));
    EXPECT_EQ(unfolded_move_rows(rows, {0}), (V{0}));
}

TEST(ShelfDialogs, TopicsAreSplitAndTrimmed) {
    using V = std::vector<std::string>;
    // Blank pieces are dropped, but duplicates and their order are kept, so "Pháo đầu" comes out
    // twice.
    EXPECT_EQ(split_topics(" Pháo đầu ,, , Tàn cuộc,Pháo đầu ,"), (V{"Pháo đầu", "Tàn cuộc", "Pháo đầu"}));
    EXPECT_EQ(split_topics(""), V{});
    EXPECT_EQ(split_topics(" , "), V{});

    DialogRig r;
    const std::uint32_t set = r.fx.collection(0, "Tập");
    r.fx.game({.n = 1, .folders = {set}});
    r.fx.commit();
    r.state.dialog = dialog(DialogKind::Actions, fmt::format("f:{}", set));
    r.click("Gắn thẻ");
    ASSERT_TRUE(r.state.dialog);
    EXPECT_EQ(r.state.dialog->kind, DialogKind::Tag);
    // Written straight into state instead of typed, so the test does not depend on focus or on the
    // caret.
    r.state.dialog->text = " Trung pháo , ,Khai cuộc ";
    r.click("Lưu");
    ASSERT_EQ(r.commands.size(), 1u);
    EXPECT_EQ(std::get<SetTopics>(r.commands[0]), (SetTopics{set, {"Trung pháo", "Khai cuộc"}}));
    r.apply_and_reopen();
    r.state.dialog = dialog(DialogKind::Actions, fmt::format("f:{}", set));
    r.click("Gắn thẻ");
    EXPECT_EQ(r.state.dialog->text, "Trung pháo, Khai cuộc");  // the stored topics, joined
}

TEST(ShelfDialogs, DeleteByEachPolicy) {
    for (const bool trash : {false, true}) {
        SCOPED_TRACE(trash);
        // A new rig for each pass, so a policy remembered in the first cannot decide the second.
        DialogRig r;
        const std::uint32_t set = r.fx.collection(0, "Xóa tôi");
        const std::string game = r.fx.game({.n = 2, .folders = {set}});
        r.fx.commit();
        r.state.dialog = dialog(DialogKind::Actions, fmt::format("f:{}", set));
        r.click("Xóa tập");
        ASSERT_TRUE(r.state.dialog);
        EXPECT_EQ(*r.state.dialog, dialog(DialogKind::Delete, "Xóa tôi", set));
        EXPECT_TRUE(r.widget("Xóa \"Xóa tôi\" — chọn cách xử lý các ván trong tập."));
        // Nothing is clicked in the other pass: removing the games from the collection while
        // keeping them is the policy already selected when the dialog opens.
        if (trash) r.click("Đưa ván vào Thùng rác");
        const LabelledWidget* chosen = r.widget(trash ? "Đưa ván vào Thùng rác" : "Chỉ gỡ ván khỏi tập");
        ASSERT_TRUE(chosen);
        EXPECT_TRUE(chosen->selected);
        r.click("Xóa tập");
        ASSERT_EQ(r.commands.size(), 1u);
        EXPECT_EQ(std::get<DeleteFolder>(r.commands[0]), (DeleteFolder{set, trash}));
        r.apply_and_reopen();
        EXPECT_FALSE(r.named("Xóa tôi"));
        // The game's record must still be found under either policy. Deleting the collection never
        // erases the game here; the policy decides only whether it is marked as trashed.
        auto summary = tsb::library_record_summary(r.fx.lib(), game);
        ASSERT_TRUE(summary);
        EXPECT_EQ(summary->trashed, trash);

        // The policy is remembered for the folder.
        r.state.dialog = dialog(DialogKind::Delete, "Xóa tôi", set);
        EXPECT_TRUE(r.widget(trash ? "Đưa ván vào Thùng rác" : "Chỉ gỡ ván khỏi tập")->selected);
    }
}

TEST(ShelfDialogs, MenusEnableWhatTheirKeyAllows) {
    DialogRig r;
    const std::uint32_t set = r.fx.collection(0, "Tập");
    r.fx.game({.n = 3, .folders = {set}});
    const std::uint32_t plain = r.fx.folder(0, "Thư mục");
    r.fx.game({.n = 4, .folders = {plain}});
    r.fx.commit();
    const char* folder_only[] = {
        "Đổi tên", "Di chuyển", "Gắn thẻ", "Thêm ván vào tập (nhập file)", "Chia sẻ (xuất file .tsb)", "Xóa tập"};
    // A "loose:" key leaves the three entries below usable, while everything that would change or
    // share the folder itself is disabled.
    r.state.dialog = dialog(DialogKind::Actions, fmt::format("loose:{}", plain));
    EXPECT_TRUE(r.enabled("Mở"));
    EXPECT_TRUE(r.enabled("Mục lục"));
    EXPECT_TRUE(r.enabled("Đóng"));
    for (const char* label : folder_only) EXPECT_FALSE(r.enabled(label)) << label;
    r.state.dialog = dialog(DialogKind::Actions, fmt::format("f:{}", set));
    for (const char* label : folder_only) EXPECT_TRUE(r.enabled(label)) << label;
    r.click("Chia sẻ (xuất file .tsb)");
    EXPECT_EQ(std::get<ShareCollection>(r.commands.at(0)).key, fmt::format("f:{}", set));
    // Dropped without being applied, so that the next at(0) reads the command of the next click.
    r.commands.clear();

    // "Mở" opens the collection; a key that names nothing shows only "Đóng".
    r.state.dialog = dialog(DialogKind::Actions, fmt::format("f:{}", set));
    r.click("Mở");
    // No command has been applied at this point, so opening happens during the frame itself,
    // directly on the state.
    EXPECT_TRUE(r.state.open_game);
    EXPECT_FALSE(r.state.dialog);
    r.state.open_game.reset();
    // What follows the prefix is not a number, so the menu has nothing to act on. Compare "f:999"
    // below, which is well formed: there the entry is offered and the failure shows only on the
    // click.
    r.state.dialog = dialog(DialogKind::Actions, "d:x");
    EXPECT_FALSE(r.widget("Mở"));
    r.click("Đóng");
    EXPECT_FALSE(r.state.dialog);
    // A collection that is gone: its notice replaces the menu.
    r.state.dialog = dialog(DialogKind::Actions, "f:999");
    r.click("Mở");
    ASSERT_TRUE(r.state.dialog);
    EXPECT_EQ(*r.state.dialog, shelf_notice("Tập này không còn trong thư viện."));

    // The add menu: no new folder inside a collection, no import while one runs.
    r.state.dialog = dialog(DialogKind::AddToLibrary);
    EXPECT_TRUE(r.enabled("Thư mục mới"));
    // The menu stays open while the current folder changes under it, so its entries have to be
    // worked out anew in each frame.
    r.state.folder = set;
    EXPECT_FALSE(r.enabled("Thư mục mới"));
    r.state.import_started = true;
    EXPECT_FALSE(r.enabled("Đang nhập…"));
    r.state.import_started = false;
    r.click("Nhập tập kỳ phổ");
    // Being inside a collection blocks only the new folder; an import is still allowed and goes
    // into that collection.
    EXPECT_EQ(std::get<ImportFilesInto>(r.commands.at(0)).folder, set);
    r.commands.clear();

    // The folder menu.
    r.state.folder = 0;
    r.state.dialog = dialog(DialogKind::Actions, fmt::format("d:{}", plain));
    r.click("Nhập tập kỳ phổ vào thư mục này");
    // The current folder is 0 here, so the target can only have come from the menu's key.
    EXPECT_EQ(std::get<ImportFilesInto>(r.commands.at(0)).folder, plain);
    r.state.dialog = dialog(DialogKind::Actions, fmt::format("d:{}", plain));
    r.click("Mở");
    EXPECT_EQ(r.state.folder, plain);
    EXPECT_FALSE(r.state.dialog);
}

TEST(ShelfDialogs, NamingOldGamesEndsInItsNotice) {
    DialogRig r;
    for (int i = 0; i < 2; ++i)
        r.fx.game({.n = 10 + i,
                   .red = "Bạn",
                   .black = "Tarsu",
                   .title = "Ván của tôi",
                   .tags = {"Của tôi"},
                   .modified = 1'704'411'000'000});
    r.fx.commit();
    r.state.dialog = dialog(DialogKind::LibraryMenu);
    // The row's label contains the number of games still bearing the default title, so finding it
    // also checks the count.
    r.click("Đặt tên cho 2 ván \"Ván của tôi\"");
    ASSERT_TRUE(r.state.dialog);
    EXPECT_EQ(r.state.dialog->kind, DialogKind::NameOldGames);
    EXPECT_EQ(r.state.dialog->count, 2u);
    r.click("Đặt tên");
    ASSERT_EQ(r.commands.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<NameMyGames>(r.commands[0]));
    // Applied by hand instead of through apply_and_reopen, because the outcome and the notice that
    // the command leaves in state.dialog are both checked before the library is reopened.
    EXPECT_EQ(apply_shelf_command(r.state, r.fx.library(), r.commands[0]), ShelfOutcome{shelf_outcome::Done{}});
    ASSERT_TRUE(r.state.dialog);
    EXPECT_EQ(r.state.dialog->text, "Đã đặt tên cho 2 ván. Nước đi, ghi chú và thẻ giữ nguyên.");
    r.click("Đóng");
    EXPECT_FALSE(r.state.dialog);
    // Cleared first, so that apply_and_reopen only reopens and does not run the naming a second
    // time.
    r.commands.clear();
    r.apply_and_reopen();
    // Named by the day in Vietnam: 23:30 UTC on 4 January is the fifth.
    r.state.dialog = dialog(DialogKind::LibraryMenu);
    EXPECT_FALSE(r.widget("Đặt tên cho 2 ván \"Ván của tôi\""));
    EXPECT_EQ(app::collect_my_game_keys(r.fx.library().game_list).size(), 0u);
    // Vietnam is seven hours ahead of UTC, so 23:30 becomes 06:30 on the next day. The title takes
    // the opponent from the black side and the colour from "Bạn" playing red.
    EXPECT_EQ(r.fx.library().game_list.at(0).summary.title, "Đấu Tarsu · cầm Đỏ · 05/01/2024");
}

TEST(ShelfDialogs, LibraryMenuRows) {
    DialogRig r;
    // No folder 7 is created: the commands are only inspected and never applied, so the number
    // just has to arrive in them unchanged.
    r.state.folder = 7;
    r.state.dialog = dialog(DialogKind::LibraryMenu);
    // With no game to name, the row is left out entirely, not shown with a zero.
    EXPECT_FALSE(r.widget("Đặt tên cho 0 ván \"Ván của tôi\""));
    r.click("Soạn kỳ phổ mới tại đây");
    r.state.dialog = dialog(DialogKind::LibraryMenu);
    r.click("Quản lý kho");
    r.state.dialog = dialog(DialogKind::LibraryMenu);
    r.click("Nhập cả thư mục kỳ phổ");
    // One command for each click, in click order, which the indexes below rely on.
    ASSERT_EQ(r.commands.size(), 3u);
    EXPECT_EQ(std::get<ComposeRecordIn>(r.commands[0]).folder, 7u);
    EXPECT_TRUE(std::holds_alternative<OpenLibraryManager>(r.commands[1]));
    EXPECT_EQ(std::get<ImportFolderInto>(r.commands[2]).folder, 7u);
    r.state.dialog = dialog(DialogKind::LibraryMenu);
    r.click("Tạo sổ tay mới (tập của tôi)");
    ASSERT_TRUE(r.state.dialog);
    EXPECT_EQ(r.state.dialog->kind, DialogKind::NewNotebook);
    // A new notebook has no name yet, so its dialog opens with the create button disabled.
    EXPECT_FALSE(r.enabled("Tạo"));
}

}  // namespace
}  // namespace velqa::screens
