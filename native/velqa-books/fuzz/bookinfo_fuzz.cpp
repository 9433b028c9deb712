// libFuzzer target: a Bookinfo file parsed, written as JSON and read back equal; the same
// bytes as an XQB key of a stored row, inspected. Seeds: fuzz/seeds/*.
#include <cstdlib>

#include "velqa-base/json_writer.hpp"
#include "velqa-books/bookinfo.hpp"
#include "velqa-books/sql_book.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa::books;
    const ByteView in(data, size);
    if (auto games = parse_bookinfo_games(in, std::nullopt)) {
        auto back = deserialize_bookinfo_game(velqa::base::write_json(bookinfo_games_to_json(*games)));
        if (!back || *back != *games) std::abort();
    }
    BookRow row;
    row["key"] = CellBlob{std::vector<std::uint8_t>(in.begin(), in.end())};
    row["move"] = CellInteger{std::to_string(size > 1 ? data[0] * 256 + data[1] : 0)};
    row["vkey"] = CellText{std::string(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 24))};
    row["vmove"] = CellInteger{std::to_string(size)};
    (void)decode_sql_book_row(row, BookKind::Xqb);
    (void)decode_sql_book_row(row, BookKind::Obk);
    return 0;
}
