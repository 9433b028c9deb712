// Book kinds and the move candidates every book family yields for a position.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-base/json.hpp"
#include "velqa-books/sqlite_file.hpp"

namespace velqa::books {

enum class BookKind : std::uint8_t { Dat, IntellaBin, BitstrongerBin, Xob, Xqb, Obk, Bookinfo };
inline constexpr std::size_t kBookKinds = 7;

// The stored names: "dat", "intella-bin", "bitstronger-bin", "xob", "xqb", "obk", "bookinfo"
// (case-sensitive); anything else gives the unknown-variant message listing them.
SqlResult<BookKind> parse_book_kind(std::string_view text);
std::string_view book_kind_name(BookKind kind);
// The label shown to the user, e.g. "DAT (ElephantEye)", "OBK".
std::string_view book_kind_label(BookKind kind);

// One move candidate of one book source for one asked position.
struct BookCandidate {
    std::string index;
    std::string offset;
    std::string key;        // lower-case hex
    std::string transform;  // "identity", "canonical-horizontal", "horizontal", "rotation", "mirror-rotation"
    std::optional<std::string> uci;
    std::optional<std::int64_t> score;
    std::optional<std::uint16_t> weight;
    std::optional<std::string> error;
    bool legal = false;  // exactly when `error` is absent
    base::Json raw;
    friend bool operator==(const BookCandidate&, const BookCandidate&) = default;
};

struct BookProbe {
    std::vector<BookCandidate> accepted;
    std::vector<BookCandidate> native;
    std::vector<std::string> notes;
    std::vector<BookCandidate> rejected;
    std::vector<BookCandidate> shadowed;
    BookKind kind = BookKind::Dat;
    friend bool operator==(const BookProbe&, const BookProbe&) = default;
};

}  // namespace velqa::books
