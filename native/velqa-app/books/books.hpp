// Private opening books: ".tbk" book containers the user installed into the data directory's
// "private-books" folder, and those that come with the program in the assets' "books" folder.
// They are opened read-only (nothing here writes into a book) and kept open in the library
// state until the next reload. Main thread only: reload and install change the list, which
// the book-move lookup reads.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "velqa-tsb/book.hpp"

namespace velqa::app {

struct PrivateBook {
    std::string name;      // the file name without its last extension, invalid UTF-8 replaced
    tsb::BookHandle book;  // closing the book closes the file
};

// Where the private books are found: data_dir/private-books, then the assets' folder.
struct PrivateBookFolders {
    std::filesystem::path data_dir;
    std::optional<std::filesystem::path> assets_books_dir;
};

// The next entry of the listing that is a private book: extension "tbk" in any case, name not
// beginning with "."; entries that cannot be read are passed over.
std::optional<std::filesystem::path> next_private_book_path(std::filesystem::directory_iterator& listing);
// The old folder's loose game records: extension exactly "tsm".
std::optional<std::filesystem::path> next_tsm_file_path(std::filesystem::directory_iterator& listing);

// Closes every book and opens them again in path order; a name already open hides later
// files (installed books hide asset books). A book that does not open sets `notice` to
// "Không mở được book riêng “{}”: {}"; `notice` is otherwise untouched.
void reload_private_books(const PrivateBookFolders& folders, std::vector<PrivateBook>& books,
                          std::optional<std::string>& notice);

// Copies the chosen file in as private-books/NAME.tbk (through a hidden ".NAME.tbk.part"),
// checks it opens as a book, then reloads. Success: "Đã cài book riêng “{}”: {} thế cờ".
std::expected<std::string, std::string> install_private_book(const PrivateBookFolders& folders,
                                                             std::vector<PrivateBook>& books,
                                                             std::optional<std::string>& notice,
                                                             const std::filesystem::path& chosen);

struct LibraryState;
// The same over the application's library state: the data directory is the libraries
// folder's parent; a failure goes to `private_books_error`.
void reload_private_books(LibraryState& state, const std::optional<std::filesystem::path>& assets_books_dir);
std::expected<std::string, std::string> install_private_book(
    LibraryState& state, const std::optional<std::filesystem::path>& assets_books_dir,
    const std::filesystem::path& chosen);

// Opens one book file read-only.
tsb::TsbResult<tsb::BookHandle> open_private_book_file(const std::filesystem::path& path);

}  // namespace velqa::app
