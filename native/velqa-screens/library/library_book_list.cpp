// The opening books outside the wide book page: the compact list of the narrow book page,
// the list of kinds to import as, and the toolbar's "Book khai cuộc" menu.
#include "velqa-screens/library/library_narrow.hpp"

#include "velqa-books/lib.hpp"
#include "velqa-screens/common/learn_widgets.hpp"
#include "velqa-screens/library/library_widgets.hpp"
#include "velqa-ui/controls.hpp"
#include "velqa-ui/form_controls.hpp"

#include <fmt/format.h>

namespace velqa::screens {

using ui::check_box;
using ui::close_menus;
using ui::FontId;
using ui::kSecondary;
using ui::menu_item;
using ui::submenu;
using ui::theme_text_muted;
using ui::themed_button;
using ui::Ui;

namespace {

// These bytes travel in SetBookFlipped, where intella_choice reads 0 as false and 1 as true. They
// must stay in step with that function, since any other byte reads as no choice.
constexpr std::uint8_t kPrimaryReading = 0;
constexpr std::uint8_t kFlippedReading = 1;

// The new place is the current order key plus `by`, with no lower bound here: a book at key 0
// moved by -1 sends -1, which update_book raises to 0. `enabled` is passed apart from the book
// because the switch on the same row may just have changed it.
LibraryCommand moved(const app::BookSource& book, std::int64_t by, bool enabled) {
    return LibraryCommand::UpdateBook{book.id, app::book_order_key(book) + by, enabled};
}

// The book's switch: usable only for a book the program can read; true when it changed.
bool book_switch(Ui& ui, const app::BookSource& book, bool& enabled, Commands& commands) {
    bool changed = false;
    ui.add_enabled_ui(book.supported, [&](Ui& u) {
        // By the Dear ImGui convention, text after "##" is part of the widget's identity but is
        // not shown, so two books with the same name keep separate switches.
        if (check_box(u, enabled, fmt::format("{}##book-{}", book.name, book.id))) {
            // The order key goes back unchanged, because UpdateBook carries place and mark
            // together and a toggle must not move the book.
            commands.push_back(LibraryCommand::UpdateBook{book.id, app::book_order_key(book), enabled});
            changed = true;
        }
    });
    return changed;
}

}  // namespace

std::string book_kind_rows_text(const app::BookSource& book) {
    return fmt::format("{} · {} dòng", books::book_kind_label(book.family), book.row_count);
}

// `enabled` is the switch's value after this frame's input, not `book.enabled`, so a move sent
// from here repeats the mark the user now sees.
void book_row_actions(Ui& ui, const app::BookSource& book, bool enabled, Commands& commands) {
    ui.horizontal([&](Ui& row) {
        if (themed_button(row, "Ưu tiên hơn", kSecondary, true, false)) commands.push_back(moved(book, -1, enabled));
        if (themed_button(row, "Ưu tiên sau", kSecondary, true, false)) commands.push_back(moved(book, 1, enabled));
        if (themed_button(row, "Thông tin", kSecondary, true, false))
            commands.push_back(LibraryCommand::InspectBook{book.id, std::nullopt});
    });
}

void intella_orientation_choice(Ui& ui, const app::BookSource& book, Commands& commands) {
    // A book with no stored reading is shown as Primary.
    const bool flipped = book.intella_flipped.value_or(false);
    ui.horizontal([&](Ui& row) {
        // A click on the current choice is sent too: the book is checked again with it.
        if (row.selectable_label(!flipped, "Primary").clicked)
            commands.push_back(LibraryCommand::SetBookFlipped{book.id, kPrimaryReading});
        if (row.selectable_label(flipped, "Flipped").clicked)
            commands.push_back(LibraryCommand::SetBookFlipped{book.id, kFlippedReading});
    });
}

void compact_book_list(LibraryScreenState&, Ui& ui, const LibraryView& view, Commands& commands) {
    if (view.books.empty()) {
        small_label(ui, "Chưa nhập book nào.");
        return;
    }
    // Every book repeats the same button captions, so the rows are drawn under the book's id to
    // keep their widgets apart.
    for (const app::BookSource& book : view.books)
        ui.with_id(book.id, [&](Ui& u) {
            library_separator(u);
            // The view is const, so the check box edits this local copy; the change leaves as a
            // command, and the next frame starts again from the view's value.
            bool enabled = book.enabled;
            (void)book_switch(u, book, enabled, commands);
            small_label(u, book_kind_rows_text(book));
            for (const std::string& line : book.diagnostics) u.label(line, FontId{15.0f}, theme_text_muted.pick());
            book_row_actions(u, book, enabled, commands);
            if (book.family == books::BookKind::IntellaBin) intella_orientation_choice(u, book, commands);
        });
}

void book_kind_menu(Ui& ui, Commands& commands) {
    for (std::uint8_t k = 0; k < books::kBookKinds; ++k)
        if (menu_item(ui, books::book_kind_label(books::BookKind(k))))
            commands.push_back(LibraryCommand::ImportBook{k});
}

void book_menu_row(Ui& ui, const app::BookSource& book, Commands& commands) {
    ui.horizontal([&](Ui& row) {
        bool enabled = book.enabled;
        (void)book_switch(row, book, enabled, commands);
        if (learn_chip_label(row, "↑").clicked) commands.push_back(moved(book, -1, enabled));
        if (learn_chip_label(row, "↓").clicked) commands.push_back(moved(book, 1, enabled));
    });
}

// Unlike intella_orientation_choice, these chips do not show which reading is current; both send
// their choice on a click.
void book_menu_orientation(Ui& ui, const app::BookSource& book, Commands& commands) {
    ui.horizontal([&](Ui& row) {
        if (learn_chip_label(row, "Primary").clicked) commands.push_back(LibraryCommand::SetBookFlipped{book.id, kPrimaryReading});
        if (learn_chip_label(row, "Flipped").clicked) commands.push_back(LibraryCommand::SetBookFlipped{book.id, kFlippedReading});
    });
}

void book_toolbar_menu(Ui& ui, const LibraryView& view, Commands& commands) {
    // Automatic detection is the kind left out (the shell's reading of 255).
    if (menu_item(ui, "Nhập book (tự nhận diện)")) commands.push_back(LibraryCommand::ImportBook{std::nullopt});
    submenu(ui, "Nhập theo loại chỉ định", [&](Ui& kinds) { book_kind_menu(kinds, commands); });
    library_separator(ui);
    for (const app::BookSource& book : view.books)
        ui.with_id(book.id, [&](Ui& u) {
            book_menu_row(u, book, commands);
            if (book.family == books::BookKind::IntellaBin) book_menu_orientation(u, book, commands);
            // This is the one chip here that closes the menus itself. The switch, the arrows and
            // the reading chips make no such call.
            if (learn_chip_label(u, "Xem dữ liệu nguồn").clicked) {
                commands.push_back(LibraryCommand::InspectBook{book.id, std::nullopt});
                close_menus(u);
            }
            for (const std::string& line : book.diagnostics) small_label(u, line);
        });
}

}  // namespace velqa::screens
