// The wide opening-book page: import buttons and the kind list, the searchable book table
// with its switches and priority buttons, and the information panel with a preview of the
// book's first rows. The rules it shows by are plain functions, tested without a toolkit.
#pragma once

#include "velqa-base/json.hpp"
#include "velqa-screens/library/library_screen.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::screens {

// The kind's label cut at the first " (" ("DAT" for "DAT (ElephantEye)").
std::string_view book_kind_chip(books::BookKind kind);

// The books whose name, lower-cased, contains the trimmed, lower-cased query (all for an
// empty one), in the view's order.
std::vector<const app::BookSource*> filtered_books(const std::vector<app::BookSource>& books, std::string_view query);
// The selection follows the whole list: absent or gone becomes the first book's id, and no
// books leave none.
void keep_book_selection(std::optional<std::string>& selected, const std::vector<app::BookSource>& books);
// The tile's mark: the upper-cased text after the last "." (the whole name without one),
// "BOOK" when that is 5 bytes or longer.
std::string book_type_mark(std::string_view name);
// The "Nội dung" of one preview row (see the decoded error, decoded key, move, uci, fen and
// key members, else the row as compact JSON).
std::string book_preview_text(const base::Json& row);
// The preview rows when the inspector document belongs to `book` and holds some; else null.
const base::JsonArray* book_preview_rows(const std::optional<base::Json>& inspector, std::string_view book);

std::vector<LibraryCommand> book_manager_page(LibraryScreenState& state, ui::Ui& ui, const LibraryView& view);

}  // namespace velqa::screens
