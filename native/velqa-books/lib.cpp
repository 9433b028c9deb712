/*
 * Translates book kinds to and from their stored names and gives their display labels, using
 * arrays indexed by the enum value.
 */
#include "velqa-books/lib.hpp"

#include <array>

#include "velqa-record/record.hpp"

namespace velqa::books {
namespace {

// Both arrays must follow the order of BookKind, since parse_book_kind casts the index it finds
// and the two lookups index by the enum.
constexpr std::array<std::string_view, kBookKinds> kNames = {"dat", "intella-bin", "bitstronger-bin", "xob",
                                                             "xqb", "obk",         "bookinfo"};
constexpr std::array<std::string_view, kBookKinds> kLabels = {
    "DAT (ElephantEye)", "BIN Intella", "BIN BitStronger", "XOB MoonRiver", "XQB", "OBK", "bookinfo"};

}  // namespace

SqlResult<BookKind> parse_book_kind(std::string_view text) {
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == text) return static_cast<BookKind>(i);
    return std::unexpected(record::unknown_variant_message(text, kNames));
}

std::string_view book_kind_name(BookKind kind) { return kNames[static_cast<std::size_t>(kind)]; }

std::string_view book_kind_label(BookKind kind) { return kLabels[static_cast<std::size_t>(kind)]; }

}  // namespace velqa::books
