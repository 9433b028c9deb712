/*
 * Runs one frame of the library screen and returns the commands the user's actions call for,
 * leaving it to the caller to carry them out. library_screen picks the page by lock state, open
 * book page and width, lets the page edit a working copy of the filter, then draws the dialogs and
 * turns filter changes into commands. LibraryScreenState carries the edited filter, the time of
 * the last search edit, the selection and the open dialog from frame to frame. Password texts held
 * in that state are wiped when the screen is left or destroyed.
 */
#include "velqa-screens/libraryui/library_screen.hpp"

#include "velqa-base/wipe.hpp"
#include "velqa-screens/learn_widgets.hpp"
#include "velqa-screens/library_unlock.hpp"
#include "velqa-screens/libraryui/library_panels.hpp"
#include "velqa-screens/widgets.hpp"
#include "velqa-ui/controls.hpp"
#include "velqa-ui/form_controls.hpp"
#include "velqa-ui/modal_dialog.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace velqa::render {
namespace {

// Indexed by the dialog's kind(), so the order must follow the alternatives of
// LibraryDialog::Variant. The assertion below compares only the counts and won't notice two titles
// swapped.
constexpr std::string_view kDialogTitles[] = {
    "Tạo thư mục",        "Đổi tên thư mục", "Xóa thư mục",      "Xóa vĩnh viễn?",    "Dọn sạch Thùng rác", "Thư mục thông minh",
    "Gắn tag",            "Xuất kho .tsb",   "Mật khẩu thư viện", "Gỡ mật khẩu",      "Thông tin thư viện",
};
static_assert(std::size(kDialogTitles) == std::variant_size_v<LibraryDialog::Variant>);

constexpr std::uint32_t kTrashScope = 3;
constexpr std::uint32_t kFolderScope = 4;

bool same_scope(const ListScope& a, const ListScope& b) {
    // The folder counts only for the folder kind; a leftover folder value in another kind of scope
    // doesn't make it different.
    return a.kind == b.kind && (a.kind != kFolderScope || a.folder == b.folder);
}

// Differs in anything but the scope, the page and the page size.
bool other_fields_differ(LibraryFilter a, LibraryFilter b) {
    // `a` is a copy, so its three exempt fields can be overwritten with those of `b` and the rest
    // left to the filter's own comparison.
    a.scope = b.scope;
    a.page = b.page;
    a.page_size = b.page_size;
    return !(a == b);
}

// One such command among a frame's commands is enough for library_screen to empty the selection.
bool clears_selection(const LibraryCommand& c) {
    return std::holds_alternative<LibraryCommand::TrashGames>(c.value) ||
           std::holds_alternative<LibraryCommand::RestoreGames>(c.value) ||
           std::holds_alternative<LibraryCommand::PurgeGames>(c.value) ||
           std::holds_alternative<LibraryCommand::MoveGamesToFolder>(c.value);
}

// A document that isn't an object and a missing key both give null. The pointer leads into `doc`
// and must not outlive it.
const base::Json* document_member(const base::Json& doc, std::string_view key) {
    const auto* o = doc.if_object();
    if (!o) return nullptr;
    auto it = o->find(key);
    return it == o->end() ? nullptr : &it->second;
}

const std::string* string_member(const base::Json& doc, std::string_view key) {
    const base::Json* m = document_member(doc, key);
    return m ? m->if_string() : nullptr;
}

// All or nothing: [1, 2, 256] gives no list at all, while an empty array gives an empty list,
// which is still a value. Both integer forms are tried because a number may be held as signed or
// unsigned.
std::optional<std::vector<std::uint8_t>> byte_list(const base::Json& value) {
    const auto* a = value.if_array();
    if (!a) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(a->size());
    for (const base::Json& e : *a) {
        if (const auto* u = e.if_uint(); u && *u <= 255) {
            out.push_back(std::uint8_t(*u));
        } else if (const auto* i = e.if_int(); i && *i >= 0 && *i <= 255) {
            out.push_back(std::uint8_t(*i));
        } else {
            return std::nullopt;
        }
    }
    return out;
}

std::optional<std::uint64_t> non_negative_integer(const base::Json& value) {
    if (const auto* u = value.if_uint()) return *u;
    if (const auto* i = value.if_int(); i && *i >= 0) return std::uint64_t(*i);
    return std::nullopt;
}

void narrow_book_page(LibraryScreenState& state, Ui& ui, const LibraryView& view, Commands& commands) {
    // Pressing back only clears the flag; the rest of this page is still drawn, and library_screen
    // takes the other path on the next frame.
    if (themed_button(ui, "‹ Thư viện", kSecondary, true, false)) state.book_page_open = false;
    themed_label(ui, "Book khai cuộc trên thiết bị");
    themed_label(ui, "Tự nhận diện định dạng; bật/tắt và thay đổi thứ tự book tại đây.");
    if (themed_button(ui, "Nhập book · Tự nhận diện", kPrimary, true, false))
        commands.push_back(LibraryCommand::ImportBook{std::nullopt});
    menu_button(ui, "Nhập theo loại chỉ định", [&](Ui& menu) { book_kind_menu(menu, commands); });
    const float height = std::max(120.0f, ui.available_rect().height());
    scroll_area(ui, "library-books", height, std::nullopt,
                [&](Ui& list) { compact_book_list(state, list, view, commands); });
}

void narrow_panel(Ui& ui, float margin, Color32 fill, const std::function<void(Ui&)>& add) {
    FrameStyle f;
    f.inner_margin = Margin::same(margin);
    f.fill = fill;
    f.corner_radius = CornerRadius::same(6);
    ui.frame(f, [&](Ui& inner) { inner.with_max_width(std::max(0.0f, ui.available_width() - 2.0f * margin), add); });
}

void narrow_arrangement(LibraryScreenState& state, Ui& ui, const LibraryView& view, LibraryFilter& working,
                        const LibraryFilter& before, Commands& commands) {
    library_toolbar(state, ui, view, working, commands);
    search_all_button(ui, working, commands);
    if (!view.catalog_hits.empty())
        learn_section_heading(
            ui, fmt::format("Kết quả xuyên thư viện ({})", view.catalog_hits.size()),
            [&](Ui& body) { search_hits_list(body, view, commands); }, "library-catalog-hits");
    // Each change of the text restarts the wait that synchronise_filter measures, so a search goes
    // out once typing pauses.
    if (working.text != before.text) state.search_edited_at = ui.ctx().time();
    if (view.notice)
        narrow_panel(ui, 8.0f, opaque(30, 57, 45), [&](Ui& p) { import_notice_panel(p, *view.notice, commands); });
    if (state.folders_visible)
        narrow_panel(ui, 8.0f, opaque(20, 42, 35), [&](Ui& p) { filter_sidebar(state, p, view, working, commands); });
    narrow_game_list(state, ui, view, working, commands);
    if (view.inspector) inspection_section(state, ui, view, *view.inspector, commands);
}

void trash_dialog(LibraryScreenState& state, Context& ctx, const LibraryView& view, Commands& commands) {
    // Reads the filter stored at the end of the previous frame, so the dialog follows a change of
    // scope one frame later. Leaving the trash resets the dismissal, and the next visit opens the
    // dialog again.
    const bool in_trash = state.edited_filter && state.edited_filter->scope.kind == kTrashScope;
    if (!in_trash) {
        state.trash_dismissed = false;
        return;
    }
    // An open library dialog takes precedence. Once its slot is empty, the trash dialog returns
    // unless it was dismissed.
    if (state.trash_dismissed || state.dialog) return;
    modal_dialog(ctx, "Thùng rác", "lib-trash", false, [&](Ui& body) {
        apply_dialog_content_style(body, DialogStyle::Full);
        dialog_header(body, "Thùng rác", wide_layout());
        trash_dialog_body(view, state.selected, state.dialog, state.trash_dismissed, commands, body);
    });
}

// Sends the working filter when it has to change the applied one. A text edit is held for
// kSearchHoldSeconds, and while it is pending other filter changes wait too, then leave with it in
// the same command. Without a pending search, a difference from `applied` is sent in the same
// frame.
void synchronise_filter(LibraryScreenState& state, Ui& ui, LibraryFilter& working, const LibraryFilter& before,
                        const LibraryFilter& applied, Commands& commands) {
    const double now = ui.ctx().time();
    const bool due = state.search_edited_at && now - *state.search_edited_at >= kSearchHoldSeconds;
    if (working.text != before.text || state.search_edited_at) {
        if (due) {
            state.search_edited_at.reset();
            // A page number belongs to the old results, so a new search starts at the first page.
            working.page = 0;
            commands.push_back(LibraryCommand::SetFilter{working});
        } else {
            // Asks for another frame so that the hold can run out even if no further input
            // arrives.
            ui.ctx().request_repaint_after(0.21);
        }
    } else if (!(working == applied)) {
        // Going from page 3 to 4 is sent as it stands, and so is a new page size. A change of
        // scope or of another field, made on page 3, is sent with page 0.
        if (!same_scope(working.scope, applied.scope) || other_fields_differ(working, applied)) working.page = 0;
        commands.push_back(LibraryCommand::SetFilter{working});
    }
}

}  // namespace

LibraryDialog::~LibraryDialog() {
    // Only these two alternatives are wiped here, so a new dialog with a secret text needs its own
    // branch.
    if (auto* e = std::get_if<ExportStore>(&value)) {
        base::secure_wipe(e->password);
        base::secure_wipe(e->repeat);
    } else if (auto* s = std::get_if<SetPassword>(&value)) {
        base::secure_wipe(s->password);
        base::secure_wipe(s->repeat);
    }
}

// Runs the same cleanup as leaving the screen, so the passwords are wiped even if
// library_screen_left was not called before.
LibraryScreenState::~LibraryScreenState() { library_screen_left(*this); }

std::string_view library_dialog_title(const LibraryDialog& dialog) { return kDialogTitles[dialog.kind()]; }

bool library_dialog_full_width(const LibraryDialog& dialog) {
    return std::holds_alternative<LibraryDialog::DeleteFolder>(dialog.value);
}

float library_dialog_width(const LibraryDialog& dialog, float screen_width) {
    // Only the width of the result is used, so the height is given as 0.
    return library_dialog_full_width(dialog) ? screen_width : dialog_geometry({screen_width, 0.0f}, false).width;
}

void library_screen_left(LibraryScreenState& state) {
    // The wipe has to precede clear(), which merely sets the length to zero and may leave the
    // characters in the buffer.
    base::secure_wipe(state.repair_password);
    state.repair_password.clear();
    base::secure_wipe(state.unlock_password);
    state.unlock_password.clear();
    // An open password dialog goes with the screen (its destructor wipes the texts).
    if (state.dialog && (std::holds_alternative<LibraryDialog::ExportStore>(state.dialog->value) ||
                         std::holds_alternative<LibraryDialog::SetPassword>(state.dialog->value)))
        state.dialog.reset();
}

// Accepts one optional leading plus and then digits only: "+7" gives 7, while "", "+", "-1" and "
// 7" give nothing.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t d = std::uint64_t(c - '0');
        // Tests before multiplying, since unsigned overflow would wrap silently. With v =
        // 1844674407370955161, a digit of 5 reaches exactly the 64-bit maximum and passes; a 6
        // lowers the limit to 1844674407370955160 and is refused.
        if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// Derives from the inspected document which buttons inspection_section may offer. The member
// "after" marks where the next page starts, and its form depends on what is shown: a list of bytes
// for a book, a decimal string for repair candidates, a non-negative integer for a game's
// contents. A member of the wrong form leaves its control unset, so that button doesn't appear.
InspectionControls inspection_controls(const base::Json& doc, const LibraryView& view) {
    InspectionControls c;
    if (!doc.if_object()) return c;
    const base::Json* after = document_member(doc, "after");
    if (const std::string* book = string_member(doc, "book")) {
        c.book = *book;
        if (after) c.book_next = byte_list(*after);
        // The document names only the book's id; its family comes from the view's list, so a book
        // no longer listed there doesn't count as bookinfo.
        c.bookinfo = std::any_of(view.books.begin(), view.books.end(), [&](const app::BookSource& b) {
            return b.id == *book && b.family == books::BookKind::Bookinfo;
        });
    }
    if (const base::Json* conflicts = document_member(doc, "conflicts"); conflicts && conflicts->if_array()) {
        for (const base::Json& e : *conflicts->if_array())
            if (const std::string* id = string_member(e, "game_id")) c.conflicts.push_back(*id);
        // std::unique drops only neighbouring repeats, so the sort must come first: b, a, b
        // becomes a, b and yields one button per game.
        std::sort(c.conflicts.begin(), c.conflicts.end());
        c.conflicts.erase(std::unique(c.conflicts.begin(), c.conflicts.end()), c.conflicts.end());
    }
    if (const std::string* candidate = string_member(doc, "candidate_id"); candidate && after && after->if_string())
        if (auto n = parse_unsigned_decimal(*after->if_string())) c.next_candidates = std::pair{*candidate, *n};
    if (const std::string* sha = string_member(doc, "sha")) c.sha = *sha;
    if (const std::string* game = string_member(doc, "game_id"); game && after)
        if (auto n = non_negative_integer(*after)) c.next_contents = std::pair{*game, *n};
    return c;
}

void inspection_section(LibraryScreenState& state, Ui& ui, const LibraryView& view, const base::Json& document,
                        Commands& commands) {
    themed_label(ui, "Dữ liệu nguồn / báo cáo sửa");
    scroll_area(ui, "library-inspector", 360.0f, std::nullopt, [&](Ui& s) { inspector_json_view(s, document); });
    const InspectionControls c = inspection_controls(document, view);
    if (c.book && c.book_next && themed_button(ui, "Trang tiếp", kSecondary, true, false))
        commands.push_back(LibraryCommand::InspectBook{*c.book, *c.book_next});
    if (c.book && c.bookinfo) {
        themed_label(ui, "bookinfo: chỉ tạo phổ khi cung cấp FEN gốc");
        ui.with_id("bookinfo-fen", [&](Ui& u) { (void)themed_text_field(u, state.bookinfo_fen, ""); });
        (void)number_field(ui, "bookinfo-index", state.bookinfo_index, 0, std::numeric_limits<std::uint64_t>::max());
        if (themed_button(ui, "Tạo phổ bookinfo từ FEN", kPrimary, true, false))
            commands.push_back(LibraryCommand::ImportBookinfoGame{*c.book, state.bookinfo_fen, state.bookinfo_index});
    }
    // Starts the candidates at 0; later pages use the number that inspection_controls parsed from
    // "after".
    for (const std::string& id : c.conflicts)
        if (themed_button(ui, fmt::format("Xem bản đề xuất {}", id), kSecondary, true, false))
            commands.push_back(LibraryCommand::ShowRepairCandidates{id, 0});
    if (c.next_candidates && themed_button(ui, "Trang đề xuất tiếp", kSecondary, true, false))
        commands.push_back(LibraryCommand::ShowRepairCandidates{c.next_candidates->first, c.next_candidates->second});
    if (c.sha) source_bytes_controls(state.inspect_offset, state.inspect_expanded, document, *c.sha, commands, ui);
    if (c.next_contents && themed_button(ui, "Mục lục · trang tiếp", kSecondary, true, false))
        commands.push_back(LibraryCommand::InspectGameSource{c.next_contents->first, c.next_contents->second});
    if (themed_button(ui, "Đóng dữ liệu nguồn", kSecondary, true, false))
        commands.push_back(LibraryCommand::CloseInspector{});
}

void library_dialog_host(LibraryScreenState& state, Context& ctx, const LibraryView& view, Commands& commands) {
    if (!state.dialog) return;
    // The dialog is taken out of its slot for the duration of the call, and the assignment at the
    // end is what keeps it open. A return added in between would close it and lose the edits.
    LibraryDialog dialog = std::move(*state.dialog);
    state.dialog.reset();
    bool keep_open = true;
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
    // While locked, only the unlock prompt is drawn, and the stored filter, selection and dialog
    // stay untouched.
    if (view.locked) {
        if (auto password = library_unlock_prompt(ui, state.unlock_password))
            commands.push_back(LibraryCommand::UnlockLibrary{std::move(*password)});
        return commands;
    }
    const bool wide = ui.available_width() >= kLibraryWideWidth;
    if (state.book_page_open) {
        if (wide)
            wide_book_page(state, ui, view, commands);
        else
            narrow_book_page(state, ui, view, commands);
        // The book page still hosts dialogs but skips the filter steps, so a pending search waits
        // in the state until the page closes.
        library_dialog_host(state, ui.ctx(), view, commands);
        return commands;
    }
    LibraryFilter working = state.edited_filter ? *state.edited_filter : applied;
    // Scope and page follow the applied filter, so a change the caller made there is adopted.
    // During a pending search the edited values are kept instead, as they haven't been sent yet.
    if (!state.edited_filter || !state.search_edited_at) {
        working.scope = applied.scope;
        working.page = applied.page;
    }
    // Copied after the adoption above, so a difference from `before` is an edit made in this
    // frame.
    const LibraryFilter before = working;
    if (wide)
        library_manager_page(state, ui, view, working, commands);
    else
        narrow_arrangement(state, ui, view, working, before, commands);
    trash_dialog(state, ui.ctx(), view, commands);
    library_dialog_host(state, ui.ctx(), view, commands);
    // Comes after the drawing that edits `working` and before it is stored, because it may set the
    // page back to 0.
    synchronise_filter(state, ui, working, before, applied, commands);
    state.edited_filter = working;
    if (std::any_of(commands.begin(), commands.end(), clears_selection)) state.selected.clear();
    return commands;
}

}  // namespace velqa::render
