// The book moves of a position from the user's material, first source that answers alone:
// the active library's registered books in the user's order, then the private books, then
// the games of the active library and of the other open libraries the catalog marks for
// suggestions. Never fails: a source that cannot answer is passed over.
//
// Main thread only. The lookup only reads the library state; nothing may hold it for writing
// while a lookup runs (checked in debug builds through LibraryReadCell).
#pragma once

#include <cassert>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "velqa-app/books/books.hpp"
#include "velqa-app/study/opening.hpp"
#include "velqa-tsb/library_info.hpp"
#include "velqa-tsb/pos.hpp"

namespace velqa::app {

// What the lookup reads of the library state. The libraries are used, not owned.
struct BookLookupScope {
    tsb::TsbLibrary* active = nullptr;
    std::vector<tsb::TsbLibrary*> others;               // the other open libraries, in their order
    std::filesystem::path libraries_dir;                // holds catalog.json
    std::vector<const tsb::BookHandle*> private_books;  // in their order
};
std::vector<const tsb::BookHandle*> private_book_handles(const std::vector<PrivateBook>& books);

struct LibraryState;
// The view of the application's library state: its active library, its catalog libraries,
// its libraries folder and its private books.
BookLookupScope book_lookup_scope(LibraryState& state);

std::vector<BookMove> lookup_book_moves(const BookLookupScope& scope, std::string_view fen);

// The games of all consulted libraries that go on from the position with one move.
struct GameMoveGroup {
    std::string uci;
    std::uint32_t games = 0;            // distinct main-line games
    std::uint32_t variation_games = 0;  // distinct games that reach it only in a variation
    std::uint32_t red_wins = 0, black_wins = 0, draws = 0, unknown_results = 0;
    friend bool operator==(const GameMoveGroup&, const GameMoveGroup&) = default;
};
// Lists in library order (active first); side 0 Red, 1 Black to move. A game counts once per
// move, as a main-line game when any library has it so. Most games first, then the mover's
// win rate, then the move text.
std::vector<GameMoveGroup> group_position_games(const std::vector<std::vector<tsb::MoveGames>>& lists,
                                                std::uint8_t side);

// The shared cell the shell keeps the library state in: the application writes through it,
// the book-move source reads through it. A writer marks itself for the time it holds the
// state; a lookup asserts that no writer does.
struct LibraryReadCell {
    std::function<BookLookupScope()> scope;  // the state's view at the moment of the call
    int writers = 0;
};
class LibraryWriteHold {
public:
    explicit LibraryWriteHold(LibraryReadCell& cell) : cell_(cell) { ++cell_.writers; }
    ~LibraryWriteHold() { --cell_.writers; }
    LibraryWriteHold(const LibraryWriteHold&) = delete;
    LibraryWriteHold& operator=(const LibraryWriteHold&) = delete;

private:
    LibraryReadCell& cell_;
};

// The opening workspace's book-move source: holds a second handle on the cell and answers
// each FEN with lookup_book_moves over the state of that moment. A lookup while a writer holds
// the state is a programming error and aborts.
BookMoveSource book_move_source(std::shared_ptr<LibraryReadCell> cell);

}  // namespace velqa::app
