// What kind of opening book a file is, decided from its content (the file name's extension
// only picks among kinds the content allows), and the import of a picked or dropped book
// file with its one-line Vietnamese status. Detection is pure; the import runs on the
// caller's open library.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velqa-app/books/book_sources.hpp"

namespace velqa::app {

struct BookDetection {
    std::vector<books::BookKind> candidates;  // the chosen kind alone, the kinds to pick from, or none
    std::vector<std::string> notes;           // one sentence per test, in order
    std::uint8_t confidence = 3;              // 0 by content, 1 probable, 2 ambiguous, 3 unrecognised
    std::optional<books::BookKind> chosen;    // confidence 0 and 1
    friend bool operator==(const BookDetection&, const BookDetection&) = default;
};

// The kinds the file name's 3-letter extension suggests (lower-cased; "bin" names holding
// "bookinfo" suggest Bookinfo, other "bin" names both BIN kinds).
std::vector<books::BookKind> book_extension_hint(std::string_view file_name);
// "Đuôi tệp gợi ý {} nhưng nội dung là {}; tin nội dung." when the hint leaves `kind` out.
void extension_mismatch_note(const std::vector<books::BookKind>& hint, books::BookKind kind,
                             std::vector<std::string>& notes);

// Tests the bytes in memory; keeps nothing.
BookDetection detect_book_file(std::string_view file_name, std::span<const std::uint8_t> bytes);

struct BookImported {
    BookEntry source;
    BookDetection detection;
};
struct BookAmbiguous {
    BookDetection detection;
};
using BookDetectOutcome = std::variant<BookImported, BookAmbiguous>;
// Detection, then the import of the chosen kind. An unrecognised file fails with
// "Không nhận ra định dạng book “{}”. {}" and its last note.
std::expected<BookDetectOutcome, std::string> detect_book_kind(tsb::TsbLibrary& lib, std::string_view file_name,
                                                               std::span<const std::uint8_t> bytes);

// The import of a file the user picked: with an explicit kind no detection is made.
std::expected<std::string, std::string> import_book_with_report(tsb::TsbLibrary& lib, std::string_view file_name,
                                                                std::span<const std::uint8_t> bytes,
                                                                std::optional<books::BookKind> kind);

}  // namespace velqa::app
