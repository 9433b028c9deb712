// Opening-book files kept in a library: the registered entry of each book (tree "books"), the
// rows of its SQL table by position key (tree "book_rows"), the games of a Bookinfo list (tree
// "bookinfo"), reading a kept book's bytes back and looking one position up in one book.
//
// Every call works on the caller's open library on the caller's thread (the library is not
// shared). Import and update write and commit; listing, reading and probing only read.
// Library errors reach the user as their code text ("TSB-E19" for a read-only library).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-books/lib.hpp"
#include "velqa-tsb/library_info.hpp"

namespace velqa::app {

inline constexpr std::string_view kBooksTree = "books";
inline constexpr std::string_view kBookRowsTree = "book_rows";
inline constexpr std::string_view kBookinfoTree = "bookinfo";
inline constexpr std::size_t kBookRowBatch = 1024;
inline constexpr std::uint64_t kBookSourcePiece = 1'048'576;

// One registered book of a library, stored under `id` in "books". `order` and `row_count`
// are decimal texts so they survive JSON unchanged.
struct BookEntry {
    std::string id;      // "{family variant}/{source}"
    std::string source;  // key of the kept bytes
    std::string name;
    books::BookKind family = books::BookKind::Obk;
    bool enabled = true;
    std::string order = "0";
    std::optional<bool> intella_flipped;  // none: never chosen; true: flipped
    std::string row_count = "0";
    std::vector<std::string> diagnostics;
    bool supported = true;
    friend bool operator==(const BookEntry&, const BookEntry&) = default;
};
using BookSource = BookEntry;

// The compact JSON form, members in field order, every member written.
std::string book_source_json_text(const BookEntry& entry);
void book_source_to_json(const BookEntry& entry, std::string& out);
// The stored form read back: members in any order (or the ten values as an array), unknown
// ones skipped, `intella_flipped` absent or null for none. Errors "{} at line {} column {}".
std::expected<BookEntry, std::string> parse_book_source_json(std::string_view text);

// `order` as a signed decimal; anything else counts as 0.
std::int64_t book_order_key(const BookEntry& entry);

// A stored entry that does not read. It stays out of every listing and is never rewritten;
// the library screen shows its message.
struct UnreadableBookEntry {
    std::string key;
    std::string message;
    friend bool operator==(const UnreadableBookEntry&, const UnreadableBookEntry&) = default;
};
struct BookSourceListing {
    std::vector<BookEntry> entries;  // by order key, then id bytewise
    std::vector<UnreadableBookEntry> unreadable;
};
std::expected<BookSourceListing, std::string> list_book_sources_checked(tsb::TsbLibrary& lib);
// The readable entries only; fails only when the library cannot be scanned.
std::expected<std::vector<BookEntry>, std::string> list_book_sources(tsb::TsbLibrary& lib);

// Moves the entry to `position` (clamped to the list) with `enabled`, renumbers every readable
// entry 0, 1, 2, ... and commits. `intella_choice` (none: leave it) stores the orientation and,
// for an Intella book, checks the start position in it again.
// Errors: "Book không tồn tại", "Profile book chưa được hỗ trợ; nguồn gốc vẫn được giữ",
// the kept bytes' and the book reader's messages, library codes.
std::expected<void, std::string> update_book_source(tsb::TsbLibrary& lib, std::string_view id, bool enabled,
                                                    std::int64_t position, std::optional<bool> intella_choice);
// The other callers' name for the same operation.
inline std::expected<void, std::string> revalidate_book_source(tsb::TsbLibrary& lib, std::string_view id, bool enabled,
                                                               std::int64_t position,
                                                               std::optional<bool> intella_choice) {
    return update_book_source(lib, id, enabled, position, intella_choice);
}

// The kept bytes of a book: "Nguồn book bị thiếu", "Độ dài nguồn book" (a length that does not
// read, or a kept source shorter than its length), or the library's read error.
std::expected<std::vector<std::uint8_t>, std::string> read_book_source(tsb::TsbLibrary& lib,
                                                                       std::string_view source_key);

// The piece loop of read_book_source over any reader of (offset, size): pieces of at most
// 1 MiB until the length is reached; a piece shorter than asked fails.
using SourcePieceReader = std::function<tsb::TsbResult<std::vector<std::uint8_t>>(std::uint64_t, std::uint64_t)>;
std::expected<std::vector<std::uint8_t>, std::string> read_book_source_pieces(std::string_view length_text,
                                                                              const SourcePieceReader& read);

// The candidates one registered book gives for the position. Refuses unsupported books
// ("Profile book chưa được hỗ trợ") and Bookinfo lists; SQL books read only the rows stored
// under the position's key, binary books their kept bytes.
std::expected<books::BookProbe, std::string> probe_book_source(tsb::TsbLibrary& lib, const BookEntry& source,
                                                               std::string_view fen);

// The prefix of a position's rows in "book_rows": id, 0x00, key length (2 bytes big-endian), key.
std::vector<std::uint8_t> book_row_prefix(std::string_view book_id, std::span<const std::uint8_t> key);

// Keeps the file in the library as a book of `kind` and registers it (or returns the entry
// already registered for the same bytes and kind). Content errors only disable the entry and
// go into its diagnostics; library errors fail the call with their code.
std::expected<BookEntry, std::string> import_book_file(tsb::TsbLibrary& lib, std::string_view name,
                                                       std::span<const std::uint8_t> bytes, books::BookKind kind,
                                                       std::optional<bool> intella_choice);

}  // namespace velqa::app
