/*
 * Draws one frame of the library screen and turns the user's input into commands for the caller.
 * The unlock prompt and the book page return early; otherwise the panels edit a working copy of
 * the filter, the dialogs follow, and the copy is then compared with its earlier state and with
 * the applied filter to decide what to send. That comparison has to come after everything that may
 * edit the copy. What must last between frames, such as the selection, the edited filter and the
 * open dialog, lives in LibraryScreenState.
 */
#include "velqa-screens/library/library_screen.hpp"

#include "velqa-base/wipe.hpp"
#include "velqa-screens/common/learn_widgets.hpp"
#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/library/library_book_page.hpp"
#include "velqa-screens/library/library_narrow.hpp"
#include "velqa-screens/library/library_unlock.hpp"
#include "velqa-ui/controls.hpp"
#include "velqa-ui/form_controls.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace velqa::screens {

using ui::apply_dialog_content_style;
using ui::Color32;
using ui::Context;
using ui::CornerRadius;
using ui::dialog_header;
using ui::DialogStyle;
using ui::FrameStyle;
using ui::kPrimary;
using ui::kSecondary;
using ui::Margin;
using ui::menu_button;
using ui::modal_dialog;
using ui::number_field;
using ui::opaque;
using ui::scroll_area;
using ui::set_ui_theme;
using ui::themed_button;
using ui::ThemeKind;
using ui::Ui;
using ui::ui_theme;
using ui::wide_layout;

namespace {

// Indexed by LibraryDialog::kind(), so the order must follow the alternatives of Variant: kind 2
// is DeleteFolder and takes the third title.
constexpr std::string_view kDialogTitles[] = {
    "Tạo thư mục",        "Đổi tên thư mục", "Xóa thư mục",      "Xóa vĩnh viễn?",    "Dọn sạch Thùng rác", "Thư mục thông minh",
    "Gắn tag",            "Xuất kho .tsb",   "Mật khẩu thư viện", "Gỡ mật khẩu",      "Thông tin thư viện",
};
// Catches a missing or extra title, but not two in the wrong order; that would compile and show
// the wrong heading.
static_assert(std::size(kDialogTitles) == std::variant_size_v<LibraryDialog::Variant>);

// These numbers must match the scopes the folder sidebar puts into the filter, where the trash row
// has kind 3.
constexpr std::uint32_t kTrashScope = 3;
constexpr std::uint32_t kFolderScope = 4;

// The folder id counts only for folder scopes. Two scopes of kind 0 are the same even if one still
// carries an old folder id.
bool same_scope(const ListScope& a, const ListScope& b) {
    return a.kind == b.kind && (a.kind != kFolderScope || a.folder == b.folder);
}

// Differs in anything but the scope, the page and the page size.
bool other_fields_differ(LibraryFilter a, LibraryFilter b) {
    // The first filter is a copy, so its scope and paging can be overwritten with the other's; the
    // plain comparison then sees only the remaining fields.
    a.scope = b.scope;
    a.page = b.page;
    a.page_size = b.page_size;
    return !(a == b);
}

// Any of these commands empties the whole selection at the end of the frame, whichever panel sent
// it. Tagging, setting stars and taking games out of a folder are not listed, so the selection
// stays for a further action.
bool clears_selection(const LibraryCommand& c) {
    return std::holds_alternative<LibraryCommand::TrashGames>(c.value) ||
           std::holds_alternative<LibraryCommand::RestoreGames>(c.value) ||
           std::holds_alternative<LibraryCommand::PurgeGames>(c.value) ||
           std::holds_alternative<LibraryCommand::MoveGamesToFolder>(c.value);
}

void narrow_book_page(LibraryScreenState& state, Ui& ui, const LibraryView& view, Commands& commands) {
    // The branch for this frame is already chosen, so the rest of the book page is still drawn and
    // the manager appears on the next frame.
    if (themed_button(ui, "‹ Thư viện", kSecondary, true, false)) state.book_page_open = false;
    themed_label(ui, "Book khai cuộc trên thiết bị");
    themed_label(ui, "Tự nhận diện định dạng; bật/tắt và thay đổi thứ tự book tại đây.");
    if (themed_button(ui, "Nhập book · Tự nhận diện", kPrimary, true, false))
        commands.push_back(LibraryCommand::ImportBook{std::nullopt});
    menu_button(ui, "Nhập theo loại chỉ định", [&](Ui& menu) { book_kind_menu(menu, commands); });
    // The list gets at least 120 points: with 80 left it still takes 120 and runs past the
    // remaining room, where a smaller box would be hard to scroll.
    const float height = std::max(120.0f, ui.available_rect().height());
    scroll_area(ui, "library-books", height, std::nullopt,
                [&](Ui& list) { compact_book_list(state, list, view, commands); });
}

// The narrow panels are dark in both themes, so what they hold is drawn in the dark palette
// (dark text of the light theme would not read on them).
struct DarkPalette {
    // The member initialiser runs before the constructor's body, so it records the theme in force
    // before the dark one is set. The destructor puts that theme back however the scope is left;
    // copying is off because a second object would restore it once more.
    std::uint8_t saved = ui_theme();
    DarkPalette() { set_ui_theme(ThemeKind::JadeDark); }
    ~DarkPalette() { set_ui_theme(saved); }
    DarkPalette(const DarkPalette&) = delete;
    DarkPalette& operator=(const DarkPalette&) = delete;
};

}  // namespace

// The width is taken from the outer area less the margin on both sides: 400 points with a margin
// of 8 leave 384 for the content.
void narrow_panel(Ui& ui, float margin, Color32 fill, const std::function<void(Ui&)>& add) {
    FrameStyle f;
    f.inner_margin = Margin::same(margin);
    f.fill = fill;
    f.corner_radius = CornerRadius::same(6);
    ui.frame(f, [&](Ui& inner) {
        // Lives only as long as this callback, so the dark palette covers the panel's content and
        // nothing drawn after it.
        const DarkPalette dark;
        inner.with_max_width(std::max(0.0f, ui.available_width() - 2.0f * margin), add);
    });
}

float narrow_sidebar_height(float available, bool selection) {
    // The list header 36, the selection bar 72, four rows' worth 160 and the pager 48.
    const float list = 36.0f + (selection ? 72.0f : 0.0f) + 160.0f + 48.0f;
    // With a selection the list needs 316 points, so 700 available leave 384 for the sidebar;
    // without one it needs 244 and 456 remain. When little is left the sidebar still gets 100, at
    // the list's expense.
    return std::max(available - list, 100.0f);
}

namespace {

void narrow_arrangement(LibraryScreenState& state, Ui& ui, const LibraryView& view, LibraryFilter& working,
                        const LibraryFilter& before, Commands& commands) {
    // The way back to the shelf, as the wide page's "Về thư viện".
    ui.horizontal([&](Ui& row) {
        if (themed_button(row, "‹ Thư viện", kSecondary, true, false)) state.leave_requested = true;
        row.label("Quản lý kho", ui::FontId{22.0f}, ui::theme_text.pick());
    });
    library_toolbar(state, ui, view, working, commands);
    search_all_button(ui, working, commands);
    if (!view.catalog_hits.empty())
        learn_section_heading(
            ui, fmt::format("Kết quả xuyên thư viện ({})", view.catalog_hits.size()),
            [&](Ui& body) { search_hits_list(body, view, commands); }, "library-catalog-hits");
    // Each change of the text restarts the hold that synchronise_filter waits out, so a run of
    // quick keystrokes leads to one filter command.
    if (working.text != before.text) state.search_edited_at = ui.ctx().time();
    if (view.notice)
        narrow_panel(ui, 8.0f, opaque(30, 57, 45), [&](Ui& p) { import_notice_panel(p, *view.notice, commands); });
    if (state.folders_visible) {
        // Measured after the toolbar, search hits and notice are laid out, so whatever they take
        // comes off the sidebar and not off the room reserved for the list.
        const float room = narrow_sidebar_height(ui.available_rect().height(), !state.selected.empty());
        scroll_area(ui, "library-folder-sidebar", room, std::nullopt, [&](Ui& area) {
            narrow_panel(area, 8.0f, opaque(20, 42, 35),
                         [&](Ui& p) { folder_sidebar(state, p, view, working, commands); });
        });
    }
    // Above the rows, which take the rest of the window: below them it lay out of sight.
    if (view.inspector) inspection_section(state, ui, view, *view.inspector, commands);
    narrow_game_list(state, ui, view, working, commands);
}

// Reads the filter stored by the previous frame, because library_screen saves the new one only
// after this call. A click on the trash therefore opens the dialog one frame later.
void trash_dialog(LibraryScreenState& state, Context& ctx, const LibraryView& view, Commands& commands) {
    const bool in_trash = state.edited_filter && state.edited_filter->scope.kind == kTrashScope;
    if (!in_trash) {
        // Forgets the dismissal once the list shows another scope, so the next visit to the trash
        // opens the dialog again.
        state.trash_dismissed = false;
        return;
    }
    // An open dialog takes the place of this one. When that dialog closes, the trash dialog comes
    // back, since trash_dismissed is still false.
    if (state.trash_dismissed || state.dialog) return;
    modal_dialog(ctx, "Thùng rác", "lib-trash", false, [&](Ui& body) {
        apply_dialog_content_style(body, DialogStyle::Full);
        dialog_header(body, "Thùng rác", wide_layout());
        trash_dialog_body(view, state.selected, state.dialog, state.trash_dismissed, commands, body);
    });
}

// Sends at most one SetFilter a frame. While a search edit is pending, other changes wait and go
// out with the text; without one, any difference from the applied filter is sent at once. A text
// change with no time stamp is only held for this frame and goes out by the second branch on the
// next.
void synchronise_filter(LibraryScreenState& state, Ui& ui, LibraryFilter& working, const LibraryFilter& before,
                        const LibraryFilter& applied, Commands& commands) {
    const double now = ui.ctx().time();
    const bool due = state.search_edited_at && now - *state.search_edited_at >= kSearchHoldSeconds;
    if (working.text != before.text || state.search_edited_at) {
        if (due) {
            state.search_edited_at.reset();
            // The new text gives another result list, so it starts at the first page. The caller's
            // filter is edited too, and the reset is stored with it.
            working.page = 0;
            commands.push_back(LibraryCommand::SetFilter{working});
        } else {
            // Without input no further frame may come, so one is asked for. The delay is slightly
            // over the 0.2 s hold: an edit at 10.00 is due when the frame at 10.21 runs.
            ui.ctx().request_repaint_after(0.21);
        }
    } else if (!(working == applied)) {
        // A new scope or criterion returns to the first page. A change of page or page size alone
        // keeps the page, as otherwise paging could never leave the first.
        if (!same_scope(working.scope, applied.scope) || other_fields_differ(working, applied)) working.page = 0;
        commands.push_back(LibraryCommand::SetFilter{working});
    }
}

}  // namespace

// The body runs while the value is still alive, so the texts are wiped before their strings are
// destroyed. Another alternative that holds a password needs its own branch here.
LibraryDialog::~LibraryDialog() {
    if (auto* e = std::get_if<ExportStore>(&value)) {
        base::secure_wipe(e->password);
        base::secure_wipe(e->repeat);
    } else if (auto* s = std::get_if<SetPassword>(&value)) {
        base::secure_wipe(s->password);
        base::secure_wipe(s->repeat);
    }
}

// Goes through the same steps as leaving the screen, so a field added to library_screen_left is
// also covered when the state is destroyed.
LibraryScreenState::~LibraryScreenState() { library_screen_left(*this); }

std::string_view library_dialog_title(const LibraryDialog& dialog) { return kDialogTitles[dialog.kind()]; }

bool library_dialog_full_width(const LibraryDialog& dialog) {
    return std::holds_alternative<LibraryDialog::DeleteFolder>(dialog.value);
}

// Dialogs without passwords stay in the slot and show again if the same state is used for the
// screen later.
void library_screen_left(LibraryScreenState& state) {
    base::secure_wipe(state.repair_password);
    // Clearing alone would only set the length to zero and leave the characters in the buffer, so
    // the wipe has to come first.
    state.repair_password.clear();
    base::secure_wipe(state.unlock_password);
    state.unlock_password.clear();
    // An open password dialog goes with the screen (its destructor wipes the texts).
    if (state.dialog && (std::holds_alternative<LibraryDialog::ExportStore>(state.dialog->value) ||
                         std::holds_alternative<LibraryDialog::SetPassword>(state.dialog->value)))
        state.dialog.reset();
}

// Closes one layer per call. With a purge confirmation open over the trash, the first call drops
// the confirmation, the second dismisses the trash dialog and the third returns false.
bool library_screen_escape(LibraryScreenState& state) {
    if (state.dialog) {
        state.dialog.reset();
        return true;
    }
    if (std::exchange(state.export_open, false)) return true;
    const bool in_trash = state.edited_filter && state.edited_filter->scope.kind == kTrashScope;
    if (in_trash && !state.trash_dismissed) {
        // Only hides the dialog; the filter stays on the trash, whose list remains on screen.
        state.trash_dismissed = true;
        return true;
    }
    return false;
}

void inspection_section(LibraryScreenState& state, Ui& ui, const LibraryView& view, const base::Json& document,
                        Commands& commands) {
    // The way out first: a long document or its controls may run past the window's bottom.
    ui.horizontal([&](Ui& row) {
        themed_label(row, "Dữ liệu nguồn / báo cáo sửa");
        if (themed_button(row, "Đóng dữ liệu nguồn", kSecondary, true, false))
            commands.push_back(LibraryCommand::CloseInspector{});
    });
    const std::optional<std::string> sentence = repair_report_sentence(document);
    if (sentence) {
        themed_label(ui, *sentence);
        if (view.inspector_note) themed_label(ui, *view.inspector_note);
        if (themed_button(ui, state.report_details ? "Ẩn chi tiết" : "Xem chi tiết", kSecondary, true, false))
            state.report_details = !state.report_details;
    }
    // A document with no summary sentence is shown in full at once. With a sentence, the data
    // appears only after the details button is used, and that choice lasts in the state between
    // frames.
    if (!sentence || state.report_details)
        scroll_area(ui, "library-inspector", 360.0f, std::nullopt, [&](Ui& s) { inspector_json_view(s, document); });
    // Worked out from the document on each frame, so the buttons follow whichever document is
    // shown.
    const InspectionControls c = inspection_controls(document, view);
    if (c.book && c.book_next && themed_button(ui, "Trang tiếp", kSecondary, true, false))
        commands.push_back(LibraryCommand::InspectBook{*c.book, *c.book_next});
    if (c.book && c.bookinfo) {
        themed_label(ui, "bookinfo: chỉ tạo phổ khi cung cấp FEN gốc");
        ui.with_id("bookinfo-fen", [&](Ui& u) { (void)themed_text_field(u, state.bookinfo_fen, ""); });
        (void)number_field(ui, "bookinfo-index", state.bookinfo_index, 0, std::numeric_limits<std::uint64_t>::max());
        // The FEN goes out as typed; nothing in this section checks it.
        if (themed_button(ui, "Tạo phổ bookinfo từ FEN", kPrimary, true, false))
            commands.push_back(LibraryCommand::ImportBookinfoGame{*c.book, state.bookinfo_fen, state.bookinfo_index});
    }
    // Under a summary sentence these buttons are hidden together with the details. Each starts its
    // conflict's proposals at 0, and the button after the loop carries the position for going on.
    for (const std::string& id : c.conflicts)
        if ((!sentence || state.report_details) &&
            themed_button(ui, fmt::format("Xem bản đề xuất {}", id), kSecondary, true, false))
            commands.push_back(LibraryCommand::ShowRepairCandidates{id, 0});
    if (c.next_candidates && themed_button(ui, "Trang đề xuất tiếp", kSecondary, true, false))
        commands.push_back(LibraryCommand::ShowRepairCandidates{c.next_candidates->first, c.next_candidates->second});
    if (c.sha) source_bytes_controls(state.inspect_offset, state.inspect_expanded, document, *c.sha, commands, ui);
    if (c.next_contents && themed_button(ui, "Mục lục · trang tiếp", kSecondary, true, false))
        commands.push_back(LibraryCommand::InspectGameSource{c.next_contents->first, c.next_contents->second});
}

void library_dialog_host(LibraryScreenState& state, Context& ctx, const LibraryView& view, Commands& commands) {
    if (!state.dialog) return;
    LibraryDialog dialog = std::move(*state.dialog);
    // Moving out of an optional leaves it engaged with a moved-from value. Without this reset, a
    // dialog that closes would still count as open on the next frame.
    state.dialog.reset();
    bool keep_open = true;
    // Title and width are fixed before the body runs, so edits the body makes cannot change the
    // frame around it midway.
    const std::string title(library_dialog_title(dialog));
    modal_dialog(ctx, title, "lib", library_dialog_full_width(dialog), [&](Ui& body) {
        apply_dialog_content_style(body, DialogStyle::Full);
        dialog_header(body, title, wide_layout());
        library_dialog_body(keep_open, dialog, commands, view, state.repair_password, body);
    });
    // Open: the edited value goes back and whatever the body put in the slot is dropped.
    // Closed: the value goes and a follow-up the body put in the slot shows next frame.
    if (keep_open) state.dialog = std::move(dialog);
}

std::vector<LibraryCommand> library_screen(LibraryScreenState& state, Ui& ui, const LibraryView& view,
                                           const LibraryFilter& applied) {
    Commands commands;
    // While the library is locked nothing else is drawn and no filter is sent; an open dialog
    // stays in the state until the library is unlocked.
    if (view.locked) {
        if (auto password = library_unlock_prompt(ui, state.unlock_password))
            commands.push_back(LibraryCommand::UnlockLibrary{std::move(*password)});
        return commands;
    }
    // Measured anew on each frame, so resizing the window switches the layout: 900 points are
    // wide, 899 narrow.
    const bool wide = ui.available_width() >= kLibraryWideWidth;
    if (state.book_page_open) {
        if (wide) {
            // The wide page returns its own command list, which is moved to the end of this one;
            // the narrow page appends directly.
            std::vector<LibraryCommand> page = book_manager_page(state, ui, view);
            commands.insert(commands.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
        } else {
            narrow_book_page(state, ui, view, commands);
        }
        // The book page still hosts dialogs but returns before the trash dialog and filter
        // synchronisation, so a pending search waits until the manager is shown again.
        library_dialog_host(state, ui.ctx(), view, commands);
        return commands;
    }
    LibraryFilter working = state.edited_filter ? *state.edited_filter : applied;
    // Scope and page follow the applied filter, so the screen keeps up when the shell changes
    // them. During a pending search edit they stay as edited, because they have not been sent yet
    // and would be lost here.
    if (!state.edited_filter || !state.search_edited_at) {
        working.scope = applied.scope;
        working.page = applied.page;
    }
    // Must be taken after the scope and page are aligned and before any panel draws; otherwise
    // that alignment, or no edit at all, would be seen as the user's change.
    const LibraryFilter before = working;
    if (wide)
        library_manager_page(state, ui, view, working, commands);
    else
        narrow_arrangement(state, ui, view, working, before, commands);
    trash_dialog(state, ui.ctx(), view, commands);
    library_dialog_host(state, ui.ctx(), view, commands);
    synchronise_filter(state, ui, working, before, applied, commands);
    // Stored after synchronisation so that a page reset made there is kept for the next frame.
    state.edited_filter = working;
    // Checked once all panels and dialogs have run, so a command from any of them counts.
    if (std::any_of(commands.begin(), commands.end(), clears_selection)) state.selected.clear();
    return commands;
}

}  // namespace velqa::screens
