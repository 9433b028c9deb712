// books: a developer probe for opening-book files.
//   books tables FILE           the tables of a SQLite book: name, root page, columns (* marks the rowid alias)
//   books rows FILE TABLE       one line per row: the rowid, then the row as the library stores it
//   books keys FEN              the position's key in every book family
//   books probe FILE FEN --kind K [--intella primary|flipped]
//                               every candidate list of the position with its fields, then the notes;
//                               K is dat, intella-bin, bitstronger-bin, xob, obk, xqb or tbk
//   books records FILE --kind K [FIRST [N]]
//                               the raw records of a binary book, N (default 20) from FIRST
//   books games FILE            the games of a Bookinfo list as JSON
//   books detect | lib | install  libraries and private books (library_commands.cpp)
#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "velqa-base/json_writer.hpp"
#include "velqa-books/bookinfo.hpp"
#include "velqa-books/hash_adapters.hpp"
#include "velqa-books/hash_book.hpp"
#include "velqa-books/sql_book.hpp"
#include "velqa-books/sqlite_file.hpp"
#include "velqa-books/sqlite_rows.hpp"
#include "velqa-tsb/book.hpp"
#include "velqa-tsb/storage.hpp"

using namespace velqa::books;

namespace {

// Returns 2 for a badly formed command line, while fail returns 1 for a command that ran and
// failed, so a script can tell them apart.
int usage() {
    std::fputs(
        "cách dùng: books tables FILE | rows FILE TABLE | keys FEN\n"
        "         | probe FILE FEN --kind K [--intella primary|flipped]\n"
        "         | records FILE --kind K [FIRST [N]] | games FILE\n"
        "         | detect FILE | install DATA FILE.tbk\n"
        "         | lib LIB import FILE [--kind K] | list | set ID on|off POS [--intella primary|flipped]\n"
        "         | lib LIB moves FEN [--data DIR]\n",
        stderr);
    return 2;
}

// The fixed text says that the book could not be read. A missing table or an unopenable file
// prints its own message instead, as this wording would not fit.
int fail(const std::string& message) {
    std::fprintf(stderr, "[books] lỗi: không đọc được sách: %s\n", message.c_str());
    return 1;
}

// Replaces what out held. An empty file counts as read and leaves out empty; false means the file
// did not open or the stream went bad.
bool read_file(const std::string& path, std::vector<std::uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

std::string opt(const std::optional<std::string>& s) { return s ? *s : "-"; }

// Each line begins with the name of its list, so the output can be filtered by its first word.
// Absent values print as "-" to keep the columns in place. The error comes last and only when
// there is one, since its text may hold spaces.
void print_candidates(const char* list, const std::vector<BookCandidate>& cs) {
    for (const auto& c : cs)
        fmt::print("{} index {} offset {} key {} transform {} uci {} score {} weight {} legal {}{}\n", list, c.index,
                   c.offset, c.key, c.transform, opt(c.uci), c.score ? std::to_string(*c.score) : "-",
                   c.weight ? std::to_string(*c.weight) : "-", c.legal ? "yes" : "no",
                   c.error ? " error " + *c.error : "");
}

void print_probe(const BookProbe& p) {
    print_candidates("accepted", p.accepted);
    print_candidates("native", p.native);
    print_candidates("rejected", p.rejected);
    print_candidates("shadowed", p.shadowed);
    for (const auto& n : p.notes) fmt::print("note {}\n", n);
}

// Serves two commands that share the opening and schema steps: a null table lists the tables,
// otherwise the rows of the named table are printed.
int cmd_tables_or_rows(const std::vector<std::uint8_t>& bytes, const char* table) {
    auto file = open_sqlite_file(bytes);
    if (!file) return fail(file.error());
    auto tables = read_sqlite_schema(*file);
    if (!tables) return fail(tables.error());
    if (!table) {
        for (const auto& t : *tables) {
            // Columns are joined with ", " and the rowid alias gets a star: id as the integer
            // primary key followed by key prints as "id*, key".
            std::string cols;
            for (const auto& c : t.columns)
                cols += (cols.empty() ? "" : ", ") + c.name + (c.integer_primary_key ? "*" : "");
            // An empty column list marks a table whose columns could not be read. It is still
            // listed here with its root page, while the rows command refuses it.
            fmt::print("{} root {} columns {}\n", t.name, t.root_page, t.columns.empty() ? "(không hỗ trợ)" : cols);
        }
        return 0;
    }
    for (const auto& t : *tables) {
        // Compares the text exactly, so the table name must be given in the same letter case as in
        // the schema.
        if (t.name != table) continue;
        if (t.columns.empty()) return fail("bảng " + t.name + " không có cột đọc được");
        // The column names are the same for the whole table, so their JSON is built once and
        // passed along with each row.
        const Cell source = CellText{column_names_json(t.columns)};
        // Rows are printed as the walk reaches them, not collected first. An error later in the
        // walk therefore leaves the earlier rows on stdout, and only the exit code and stderr show
        // that the output is incomplete.
        auto ok = walk_table_rows(*file, t.root_page, [&](std::int64_t id, std::vector<Cell> v) -> SqlResult<void> {
            fmt::print("{} {}\n", id, book_row_text(build_book_row(t.columns, id, std::move(v), source)));
            return {};
        });
        if (!ok) return fail(ok.error());
        return 0;
    }
    std::fprintf(stderr, "[books] lỗi: không có bảng %s\n", table);
    return 1;
}

// The board is parsed once and each family derives its own key from it. Only the intella keys can
// fail for a parsed board; their error is printed in their line and the remaining keys still
// follow.
int cmd_keys(const std::string& fen) {
    auto board = parse_hash_board(fen);
    if (!board) return fail(board.error());
    fmt::print("dat {}\n", hex64(dat_position_key(*board)));
    fmt::print("obk {}\n", hex64(obk_position_key(*board)));
    if (auto k = intella_position_keys(*board))
        fmt::print("intella primary {} mirrored {} plain {}\n", hex64(k->primary), hex64(k->mirrored), hex64(k->plain));
    else
        fmt::print("intella {}\n", k.error());
    fmt::print("bitstronger {}\n", hex64(bitstronger_position_key(*board)));
    fmt::print("xob {}\n", hex64(xob_position_key(*board)));
    // This key is a byte string and not a 64-bit number, hence the other hex function. The word
    // "mirrored" is added when the key was taken from the mirrored board.
    const auto xqb = xqb_position_key(*board);
    fmt::print("xqb {}{}\n", hex_lower(xqb.bytes), xqb.mirrored ? " mirrored" : "");
    return 0;
}

// Three routes lead to the output. A tbk book is opened again from path, so bytes is unused there;
// Obk and Xqb are read as SQLite tables; the remaining kinds go through open_hash_book. The
// intella argument is looked at only in that last route.
int cmd_probe(const std::string& path, const std::vector<std::uint8_t>& bytes, const std::string& fen,
              const std::string& kind, const std::string& intella) {
    if (kind == "tbk") {
        auto storage = velqa::tsb::open_file_storage(path, false);
        if (!storage) return fail(velqa::tsb::to_text(storage.error()));
        auto book = velqa::tsb::open_book_container(std::move(*storage), velqa::tsb::OpenCredentials());
        if (!book) return fail(velqa::tsb::to_text(book.error()));
        // The lookup takes a list of books, so a single one is wrapped in an array. It points into
        // book, which has to stay alive until the lookup is done.
        const velqa::tsb::BookHandle* list[] = {&*book};
        auto moves = velqa::tsb::book_lookup_moves(list, fen);
        // Having no moves for the position gives exit code 1 with its own message, because the
        // book itself was opened without trouble.
        if (!moves) {
            std::fputs("[books] thế này không có trong sách\n", stderr);
            return 1;
        }
        for (const auto& m : *moves) fmt::print("accepted uci {} score {} flags {}\n", m.uci, m.score, m.flags);
        return 0;
    }
    auto k = parse_book_kind(kind);
    if (!k) return fail(k.error());
    if (*k == BookKind::Obk || *k == BookKind::Xqb) {
        auto file = open_sqlite_file(bytes);
        if (!file) return fail(file.error());
        auto tables = read_sqlite_schema(*file);
        if (!tables) return fail(tables.error());
        auto table = select_sql_book_table(*k, *file, *tables);
        if (!table) return fail(table.error());
        // probe_sql_rows works on a list of rows, so the whole table is loaded first and a failed
        // walk ends the command before anything is probed.
        std::vector<BookRow> rows;
        const Cell source = CellText{column_names_json(table->columns)};
        auto ok = walk_table_rows(*file, table->root_page,
                                  [&](std::int64_t id, std::vector<Cell> v) -> SqlResult<void> {
                                      rows.push_back(build_book_row(table->columns, id, std::move(v), source));
                                      return {};
                                  });
        if (!ok) return fail(ok.error());
        auto probe = probe_sql_rows(*k, rows, fen);
        if (!probe) return fail(probe.error());
        print_probe(*probe);
        return 0;
    }
    auto book = open_hash_book(*k, bytes);
    if (!book) return fail(book.error());
    // An empty string, meaning that no option was given, keeps the orientation that open_hash_book
    // left in the book. A word other than the two known ones is a usage error.
    if (intella == "primary")
        book->intella_orientation = IntellaOrientation::Primary;
    else if (intella == "flipped")
        book->intella_orientation = IntellaOrientation::Flipped;
    else if (!intella.empty())
        return usage();
    auto probe = probe_hash_book(*book, fen);
    if (!probe) return fail(probe.error());
    print_probe(*probe);
    return 0;
}

// Prints a slice of the raw records without looking up a position. The book is opened first so
// that a file which is not of the given kind is refused before it is cut into records.
int cmd_records(const std::vector<std::uint8_t>& bytes, const std::string& kind, std::uint64_t first, std::uint64_t n) {
    auto k = parse_book_kind(kind);
    if (!k) return fail(k.error());
    auto book = open_hash_book(*k, bytes);
    if (!book) return fail(book.error());
    // Record length in bytes for each kind; 13 is the fallback for the one binary kind not named
    // here. A new binary kind needs its own case, or its records would be cut at the wrong places.
    const std::size_t size = *k == BookKind::Dat ? 8 : *k == BookKind::IntellaBin ? 28 : *k == BookKind::Xob ? 10 : 13;
    const std::uint64_t header = *k == BookKind::Xob ? 128 : 0;
    // Whole records after the header; the division drops an incomplete tail. An xob file of 1163
    // bytes gives (1163 - 128) / 10 = 103 records.
    const std::uint64_t count = (bytes.size() - header) / size;
    // Starting past the last record prints nothing and counts as success. The check also keeps
    // count - first above zero in the next line.
    if (first >= count) return 0;
    // Limited by what is left rather than by testing first + n, which could overflow for a huge N.
    // With 103 records, first 100 and n 20, three records remain.
    n = std::min(n, count - first);
    const ByteView window = ByteView(bytes).subspan(header + first * size, n * size);
    // first and header go along with the window because the cut-out bytes no longer tell where in
    // the file they began.
    const velqa::base::Json rows = rows_to_indexed_json(window, size, first, header);
    for (const auto& row : *rows.if_array()) fmt::print("{}\n", velqa::base::write_json(row));
    return 0;
}

int cmd_games(const std::vector<std::uint8_t>& bytes) {
    auto games = parse_bookinfo_games(bytes, std::nullopt);
    if (!games) return fail(games.error());
    fmt::print("{}\n", velqa::base::write_json(bookinfo_games_to_json(*games), velqa::base::JsonStyle::Pretty));
    return 0;
}

// The whole word must be a number: end == s catches text without leading digits, including an
// empty word, and *end catches a tail as in "20x".
std::optional<std::uint64_t> number(const char* s) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(s, &end, 10);
    if (end == s || *end) return std::nullopt;
    return v;
}

}  // namespace

// Defined in library_commands.cpp and declared here by hand, so a change to its signature has to
// be made in both places. It returns an exit code, or -1 when the command is not its own.
int run_library_command(int argc, char** argv);

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string cmd = argv[1];
    // Has to run before the file is read below: for "lib" argv[2] may be a library that does not
    // exist yet, and for "install" it is a directory.
    if (const int rc = run_library_command(argc, argv); rc >= 0) return rc;
    // Handled before the read as well, since its argument is a position and not a file name.
    if (cmd == "keys") return argc == 3 ? cmd_keys(argv[2]) : usage();
    std::vector<std::uint8_t> bytes;
    // The commands from here on take a file as their first argument, so it is read once for them.
    // An unknown command with an unreadable file thus reports the file and not the usage.
    if (!read_file(argv[2], bytes)) {
        std::fprintf(stderr, "[books] lỗi: không mở được tệp %s\n", argv[2]);
        return 1;
    }
    if (cmd == "tables" && argc == 3) return cmd_tables_or_rows(bytes, nullptr);
    if (cmd == "rows" && argc == 4) return cmd_tables_or_rows(bytes, argv[3]);
    if (cmd == "games" && argc == 3) return cmd_games(bytes);
    // The options have fixed places: --kind at argv[4] and, with eight arguments, --intella at
    // argv[6]. Seven arguments would mean an option without its value and fall through to the
    // usage text.
    if (cmd == "probe" && (argc == 6 || argc == 8) && std::string(argv[4]) == "--kind") {
        if (argc == 8 && std::string(argv[6]) != "--intella") return usage();
        return cmd_probe(argv[2], bytes, argv[3], argv[5], argc == 8 ? argv[7] : "");
    }
    if (cmd == "records" && argc >= 5 && argc <= 7 && std::string(argv[3]) == "--kind") {
        // The defaults are wrapped in optionals too, so that after this an empty value can only
        // mean a number that failed to parse.
        auto first = argc >= 6 ? number(argv[5]) : std::optional<std::uint64_t>(0);
        auto n = argc == 7 ? number(argv[6]) : std::optional<std::uint64_t>(20);
        if (!first || !n) return usage();
        return cmd_records(bytes, argv[4], *first, *n);
    }
    return usage();
}
