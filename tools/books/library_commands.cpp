// The commands of tools/books that work on libraries and the data directory:
//   books detect FILE                        the detection's kind, confidence and notes (nothing imported)
//   books lib LIB import FILE [--kind K]     keeps the file as a book of the library (made when missing)
//   books lib LIB list                       one line per registered book, then the unreadable ones
//   books lib LIB set ID on|off POS [--intella primary|flipped]
//   books lib LIB moves FEN [--data DIR]     the book moves of the position (private books and
//                                            catalog libraries from DIR)
//   books install DATA FILE.tbk              installs a private book into DATA/private-books
#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "velqa-app/books/book_detect.hpp"
#include "velqa-app/books/book_lookup.hpp"
#include "velqa-app/books/book_sources.hpp"
#include "velqa-app/books/books.hpp"
#include "velqa-books/lib.hpp"
#include "velqa-books/sqlite_rows.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/storage.hpp"

namespace {

using namespace velqa;
namespace fs = std::filesystem;

// Prints to stderr and returns 1, so a handler can end with "return fail(...)" while stdout
// carries only results. The 1 is not negative, so main takes it as the final exit code.
int fail(const std::string& message) {
    std::fprintf(stderr, "[books] lỗi: %s\n", message.c_str());
    return 1;
}

// An empty optional means the file did not open or the stream went bad while reading. An empty
// file is not a failure: it gives an empty vector, and the caller decides what to make of it.
std::optional<std::vector<std::uint8_t>> read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> out(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) return std::nullopt;
    return out;
}

// One existence test steers both steps: it tells open_file_storage whether to make the file, and
// it picks between creating a library and opening one, so the two cannot disagree. A missing path
// is therefore created whichever subcommand asked. The new library takes the file's stem as its
// name: "books/mine.tsb" gives "mine".
tsb::TsbResult<tsb::TsbLibrary> open_or_create(const fs::path& path) {
    std::error_code ec;
    const bool exists = fs::exists(path, ec);
    auto storage = tsb::open_file_storage(path, !exists);
    if (!storage) return std::unexpected(storage.error());
    if (!exists)
        return tsb::create_tsb_library(std::move(*storage), tsb::library_info_new(path.stem().string()),
                                       tsb::KeySlotSpec::none());
    return tsb::open_tsb_library(std::move(*storage), tsb::OpenCredentials(), tsb::OpenMode::Auto, false);
}

// Joins the names with commas and no spaces, as in "a,b", so the list stays one word of the output
// line. An empty list gives "-", which keeps the column present.
std::string kinds(const std::vector<books::BookKind>& ks) {
    std::string out;
    for (auto k : ks) out += (out.empty() ? "" : ",") + std::string(books::book_kind_name(k));
    return out.empty() ? "-" : out;
}

void print_detection(const app::BookDetection& d) {
    fmt::print("confidence {} candidates {} chosen {}\n", d.confidence, kinds(d.candidates),
               d.chosen ? std::string(books::book_kind_name(*d.chosen)) : "-");
    for (const auto& n : d.notes) fmt::print("note {}\n", n);
}

// The default branch covers private books and also a value added to the enum later, which would
// print as "private" until it gets its own case.
const char* origin_name(app::BookMoveOrigin o) {
    switch (o) {
        case app::BookMoveOrigin::FromOpeningTrees: return "trees";
        case app::BookMoveOrigin::FromLibraryBook: return "book";
        case app::BookMoveOrigin::FromLibraryGames: return "games";
        default: return "private";
    }
}

// Needs argc of at least 4, which run_library_command checks before calling. The library is opened
// first, because each subcommand works on it; a subcommand with the wrong number of arguments
// matches no branch and ends at the usage text.
int lib_command(int argc, char** argv) {
    const std::string sub = argv[3];
    auto lib = open_or_create(argv[2]);
    if (!lib) return fail(fmt::format("không mở được kho {}: {}", argv[2], tsb::format_tsb_error_code(lib.error())));
    if (sub == "import" && (argc == 5 || (argc == 7 && std::string(argv[5]) == "--kind"))) {
        // Stays empty without --kind, which hands the import no preset kind. A name that does not
        // parse stops here, before the file is read or the library is touched.
        std::optional<books::BookKind> kind;
        if (argc == 7) {
            auto k = books::parse_book_kind(argv[6]);
            if (!k) return fail(k.error());
            kind = *k;
        }
        auto bytes = read_all(argv[4]);
        if (!bytes) return fail(fmt::format("không mở được tệp {}", argv[4]));
        // The import gets the bare file name and not the path: "/tmp/in/a.obk" is passed as
        // "a.obk".
        auto report = app::import_book_with_report(*lib, fs::path(argv[4]).filename().string(), *bytes, kind);
        if (!report) return fail(report.error());
        fmt::print("{}\n", *report);
        return 0;
    }
    if (sub == "list" && argc == 4) {
        auto listing = app::list_book_sources_checked(*lib);
        if (!listing) return fail(listing.error());
        for (const auto& e : listing->entries) {
            // intella_flipped has three states: "-" when the entry holds no value, otherwise yes
            // or no. The name is printed last because it may contain spaces, which would shift
            // columns after it.
            fmt::print("{} order {} family {} enabled {} supported {} rows {} flipped {} name {}\n", e.id, e.order,
                       books::book_kind_name(e.family), e.enabled ? "yes" : "no", e.supported ? "yes" : "no",
                       e.row_count, e.intella_flipped ? (*e.intella_flipped ? "yes" : "no") : "-", e.name);
            for (const auto& d : e.diagnostics) fmt::print("  diagnostic {}\n", d);
        }
        // Unreadable books are reported on stdout after the readable ones and do not change the
        // exit code, which is still 0.
        for (const auto& u : listing->unreadable) fmt::print("unreadable {}: {}\n", u.key, u.message);
        return 0;
    }
    if (sub == "set" && (argc == 7 || (argc == 9 && std::string(argv[7]) == "--intella"))) {
        const std::string on = argv[5];
        auto position = books::parse_decimal_i64(argv[6]);
        // The word must be exactly "on" or "off". The update below only compares with "on", so
        // without this check a typo such as "On" would switch the book off.
        if ((on != "on" && on != "off") || !position) return fail("set ID on|off POS [--intella primary|flipped]");
        // Empty means that --intella was not given, which differs from false, the value for
        // "primary".
        std::optional<bool> flipped;
        if (argc == 9) {
            const std::string choice = argv[8];
            if (choice != "primary" && choice != "flipped") return fail("--intella primary|flipped");
            flipped = choice == "flipped";
        }
        if (auto u = app::update_book_source(*lib, argv[4], on == "on", *position, flipped); !u) return fail(u.error());
        fmt::print("ok\n");
        return 0;
    }
    if (sub == "moves" && (argc == 5 || (argc == 7 && std::string(argv[5]) == "--data"))) {
        std::vector<app::PrivateBook> private_books;
        // Owns the catalog libraries for the whole lookup, since scope.others holds only plain
        // pointers to them.
        std::vector<tsb::TsbLibrary> others;
        app::BookLookupScope scope;
        scope.active = &*lib;
        if (argc == 7) {
            const fs::path data = argv[6];
            std::optional<std::string> notice;
            app::reload_private_books({data, std::nullopt}, private_books, notice);
            // The notice is information, not a failure: it goes to stderr and the lookup goes on
            // with the private books that were loaded.
            if (notice) std::fprintf(stderr, "[books] %s\n", notice->c_str());
            scope.private_books = app::private_book_handles(private_books);
            scope.libraries_dir = data / "libraries";
            std::error_code ec;
            // With an error code the iterator does not throw on a missing directory but equals the
            // end, so the loop body never runs and the lookup continues without catalog libraries.
            for (const auto& entry : fs::directory_iterator(scope.libraries_dir, ec)) {
                // The active library may itself lie in this directory, and it is already in
                // scope.active. Comparing the files rather than the path texts finds it even when
                // LIB was given as a relative path.
                if (entry.path().extension() != ".tsb" || fs::equivalent(entry.path(), argv[2], ec)) continue;
                auto storage = tsb::open_file_storage(entry.path(), false);
                // A catalog library that does not open is passed over, here and below, so that it
                // cannot stop the lookup in the rest.
                if (!storage) continue;
                auto other = tsb::open_tsb_library(std::move(*storage), tsb::OpenCredentials(), tsb::OpenMode::Read,
                                                   false);
                if (other) others.push_back(std::move(*other));
            }
            // The pointers are taken only after the last push_back, because a growing vector moves
            // its elements and would leave earlier pointers dangling.
            for (auto& o : others) scope.others.push_back(&o);
        }
        for (const auto& m : app::lookup_book_moves(scope, argv[4]))
            fmt::print("{} {} weight {} score {} from {}\n", m.uci, m.notation, m.weight,
                       m.score ? std::to_string(*m.score) : "-", origin_name(m.origin));
        return 0;
    }
    return fail(
        "lib LIB import FILE [--kind K] | list | set ID on|off POS [--intella primary|flipped] | moves FEN [--data "
        "DIR]");
}

}  // namespace

// -1: not a library command.
int run_library_command(int argc, char** argv) {
    // argv[1] exists because main refuses fewer than three arguments before it calls this.
    const std::string cmd = argv[1];
    if (cmd == "detect" && argc == 3) {
        auto bytes = read_all(argv[2]);
        if (!bytes) return fail(fmt::format("không mở được tệp {}", argv[2]));
        print_detection(app::detect_book_file(fs::path(argv[2]).filename().string(), *bytes));
        return 0;
    }
    if (cmd == "lib" && argc >= 4) return lib_command(argc, argv);
    if (cmd == "install" && argc == 4) {
        std::vector<app::PrivateBook> books;
        std::optional<std::string> notice;
        auto done = app::install_private_book({argv[2], std::nullopt}, books, notice, argv[3]);
        if (!done) return fail(done.error());
        fmt::print("{}\n", *done);
        return 0;
    }
    // Also reached by a library command with the wrong number of arguments. main then tries its
    // own commands, matches none and ends in the usage text, or in a file error when argv[2]
    // cannot be read.
    return -1;
}
