/*
 * Decides which opening-book format a byte buffer holds and, on request, imports it into the
 * caller's library. The SQLite header, XOB and bookinfo are tested first, and a match on one of
 * them ends the search; three flat record layouts follow, which may fit the same bytes. The file
 * name is weighed only when those layouts leave the choice open. The tests fill one BookDetection,
 * whose chosen kind and confidence steer detect_book_kind and, through it,
 * import_book_with_report. Note order matters, because the last note becomes the error text when
 * nothing is recognised.
 */
#include "velqa-app/books/book_detect.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "velqa-books/bookinfo.hpp"
#include "velqa-books/hash_adapters.hpp"
#include "velqa-books/sql_book.hpp"

namespace velqa::app {
namespace {

using books::BookKind;

// Folds only A to Z, so the bytes of accented UTF-8 names pass through unchanged and the result
// does not depend on the locale.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool contains(const std::vector<BookKind>& kinds, BookKind k) {
    return std::find(kinds.begin(), kinds.end(), k) != kinds.end();
}

std::string labels(const std::vector<BookKind>& kinds, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        if (i) out += sep;
        out += books::book_kind_label(kinds[i]);
    }
    return out;
}

// Sets the three fields together, so a detection with a chosen kind has exactly that kind as its
// candidates. Paths that never get here keep the default confidence of 3, apart from the ambiguous
// one.
void recognised(BookDetection& d, BookKind kind, std::uint8_t confidence) {
    d.candidates = {kind};
    d.chosen = kind;
    d.confidence = confidence;
}

// Settles a file with the SQLite header by its tables alone. Returning without calling recognised
// leaves it unrecognised, and the caller does not go on to the flat layouts.
void detect_sqlite(BookDetection& d, const std::vector<BookKind>& hint, std::span<const std::uint8_t> bytes) {
    d.notes.push_back("Đầu tệp là “SQLite format 3”.");
    auto file = books::open_sqlite_file(bytes);
    // A failed open is passed on as the error of the schema read, so both failures end in the same
    // note below.
    books::SqlResult<std::vector<books::SqliteTable>> tables = file ? books::read_sqlite_schema(*file)
                                                                    : std::unexpected(file.error());
    if (!tables) {
        d.notes.push_back(fmt::format("Không đọc được cấu trúc SQLite: {}", tables.error()));
        return;
    }
    // Only the table's name is folded, so callers must pass a lower-case name. The pointer
    // returned refers into tables.
    auto find = [&](std::string_view name) -> const books::SqliteTable* {
        for (const auto& t : *tables)
            if (ascii_lower(t.name) == name) return &t;
        return nullptr;
    };
    if (const auto* bhobk = find("bhobk")) {
        // The column count is checked first, which also keeps columns[1] within bounds.
        if (bhobk->columns.size() >= 9 && ascii_lower(bhobk->columns[1].name) == "vkey") {
            d.notes.push_back("Có bảng bhobk với cột vkey: OBK.");
            extension_mismatch_note(hint, BookKind::Obk, d.notes);
            recognised(d, BookKind::Obk, 0);
        } else {
            d.notes.push_back("Bảng bhobk có lược đồ không hỗ trợ.");
        }
        // A bhobk table settles the matter either way: with an unsupported schema the file is not
        // tried as XQB.
        return;
    }
    if (find("book") && find("information")) {
        auto pairs = books::read_xqb_information(*file, *tables);
        // Having both tables is not enough: the information pairs must be readable and pass their
        // check. An error from either step lands in the same note.
        books::SqlResult<void> checked = pairs ? books::check_xqb_information(*pairs) : std::unexpected(pairs.error());
        if (!checked) {
            d.notes.push_back(fmt::format("Bảng information không hợp lệ: {}", checked.error()));
            return;
        }
        d.notes.push_back("Có bảng book + information (type=xiangqi, version=1): XQB.");
        extension_mismatch_note(hint, BookKind::Xqb, d.notes);
        recognised(d, BookKind::Xqb, 0);
        return;
    }
    // The table names go into the last note, so they show up in the message for the rejected file.
    std::string names;
    for (std::size_t i = 0; i < tables->size(); ++i) {
        if (i) names += ", ";
        names += (*tables)[i].name;
    }
    d.notes.push_back(
        fmt::format("SQLite nhưng không có lược đồ book (bhobk | book+information); bảng hiện có: {}.", names));
}

}  // namespace

std::vector<BookKind> book_extension_hint(std::string_view file_name) {
    // Folders are cut off at either kind of slash before the dot is sought, so "a.b/readme" yields
    // "readme" and no hint rather than an extension taken from the folder.
    const auto slash = file_name.find_last_of("/\\");
    const std::string name = ascii_lower(slash == std::string_view::npos ? file_name : file_name.substr(slash + 1));
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    const std::string ext = name.substr(dot + 1);
    if (ext.size() != 3) return {};
    if (ext == "dat") return {BookKind::Dat};
    if (ext == "xob") return {BookKind::Xob};
    if (ext == "xqb") return {BookKind::Xqb};
    if (ext == "obk") return {BookKind::Obk};
    if (ext == "bin") {
        // The search covers the name before its last dot, already lower-cased: "My.BookInfo.BIN"
        // becomes "my.bookinfo" plus "bin" and suggests Bookinfo alone.
        if (name.substr(0, dot).find("bookinfo") != std::string::npos) return {BookKind::Bookinfo};
        return {BookKind::IntellaBin, BookKind::BitstrongerBin};
    }
    return {};
}

void extension_mismatch_note(const std::vector<BookKind>& hint, BookKind kind, std::vector<std::string>& notes) {
    // An empty hint makes no claim that the content could contradict, so an unknown extension adds
    // no note.
    if (hint.empty() || contains(hint, kind)) return;
    notes.push_back(fmt::format("Đuôi tệp gợi ý {} nhưng nội dung là {}; tin nội dung.", labels(hint, " / "),
                                books::book_kind_label(kind)));
}

BookDetection detect_book_file(std::string_view file_name, std::span<const std::uint8_t> bytes) {
    BookDetection d;
    const auto hint = book_extension_hint(file_name);
    if (bytes.empty()) {
        d.notes.push_back("Tệp rỗng.");
        return d;
    }
    static constexpr std::uint8_t kMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                                'o', 'r', 'm', 'a', 't', ' ', '3', 0};
    // The size test comes first because std::equal reads 16 bytes from the buffer without checking
    // its end. The closing zero byte is part of the match.
    if (bytes.size() >= 16 && std::equal(kMagic, kMagic + 16, bytes.begin())) {
        detect_sqlite(d, hint, bytes);
        return d;
    }
    if (books::open_hash_book(BookKind::Xob, bytes)) {
        d.notes.push_back("Chữ ký 13579 ở đầu tệp, độ dài khớp số bản ghi khai báo: XOB.");
        extension_mismatch_note(hint, BookKind::Xob, d.notes);
        recognised(d, BookKind::Xob, 0);
        return d;
    }
    // A parse that succeeds with no games is not taken as proof, so such a file goes on to the
    // layout tests.
    if (auto games = books::parse_bookinfo_games(bytes, std::nullopt); games && !games->empty()) {
        d.notes.push_back("Đầu tệp khai báo đúng độ dài và số nước: bookinfo (danh sách ván).");
        extension_mismatch_note(hint, BookKind::Bookinfo, d.notes);
        recognised(d, BookKind::Bookinfo, 0);
        return d;
    }

    // fits holds the kinds whose layout opens, confirmed the subset that also passes a test on
    // content. A file can fit several layouts at once, so the choice waits until all three have
    // been tried.
    std::vector<BookKind> fits, confirmed;
    // The size is used only in the notes; whether the layout fits is decided by open_hash_book.
    for (const auto& [kind, size] :
         {std::pair{BookKind::Dat, 8}, std::pair{BookKind::IntellaBin, 28}, std::pair{BookKind::BitstrongerBin, 13}}) {
        const auto label = books::book_kind_label(kind);
        auto book = books::open_hash_book(kind, bytes);
        if (!book) {
            d.notes.push_back(fmt::format("{}: loại ({}).", label, book.error()));
            continue;
        }
        fits.push_back(kind);
        bool ok = false;
        // Intella is confirmed when an orientation can be detected, the other two when the start
        // position yields at least one legal move. A probe that returns only illegal moves leaves
        // the kind in fits alone.
        if (kind == BookKind::IntellaBin) {
            ok = books::detect_intella_orientation(*book).has_value();
        } else if (auto probe = books::probe_hash_book(*book, books::kStartFen)) {
            ok = std::any_of(probe->accepted.begin(), probe->accepted.end(),
                             [](const books::BookCandidate& c) { return c.legal; });
        }
        if (ok) {
            confirmed.push_back(kind);
            d.notes.push_back(
                fmt::format("{}: bố cục {} byte/bản ghi hợp lệ và thế khởi đầu tra ra nước đi hợp lệ.", label, size));
        } else {
            d.notes.push_back(
                fmt::format("{}: bố cục {} byte/bản ghi hợp lệ nhưng thế khởi đầu không có trong tệp.", label, size));
        }
    }
    if (fits.empty()) {
        d.notes.push_back("Không khớp DAT, BIN Intella, BIN BitStronger, XOB, XQB, OBK hay bookinfo.");
        return d;
    }
    // Exactly one confirmed kind wins on content, whatever the extension says; a disagreement only
    // adds a note.
    if (confirmed.size() == 1) {
        extension_mismatch_note(hint, confirmed[0], d.notes);
        recognised(d, confirmed[0], 0);
        return d;
    }
    // With two or more confirmed, the kinds that merely fit are dropped. With none confirmed, all
    // that fit stay in play, and h narrows them to those the extension suggests.
    const auto& c = confirmed.empty() ? fits : confirmed;
    std::vector<BookKind> h;
    for (BookKind k : c)
        if (contains(hint, k)) h.push_back(k);
    // For example, "x.bin" fitting DAT and Intella with neither confirmed: the hint names both BIN
    // kinds, h keeps only Intella, and it is chosen with confidence 1.
    if (h.size() == 1) {
        d.notes.push_back(fmt::format("Đuôi tệp chọn {} trong các loại còn khớp.", books::book_kind_label(h[0])));
        recognised(d, h[0], 1);
        return d;
    }
    // Here the extension backs none of the remaining kinds, but there is just one. A file "x.xob"
    // that fits only DAT becomes DAT with confidence 1 and a mismatch note.
    if (h.empty() && c.size() == 1) {
        extension_mismatch_note(hint, c[0], d.notes);
        recognised(d, c[0], 1);
        return d;
    }
    d.notes.push_back("Nhiều loại cùng khớp bố cục; cần người dùng chọn.");
    d.confidence = 2;
    // Suggested kinds narrow the list when there are several, as for a ".bin" fitting both BIN
    // layouts. Otherwise every remaining kind is offered. chosen stays empty, which keeps
    // detect_book_kind from importing.
    d.candidates = h.empty() ? c : h;
    return d;
}

// Imports only when a kind was chosen. An import error is returned as it is, without trying
// another kind, and an ambiguous file is a successful outcome that leaves the library untouched.
std::expected<BookDetectOutcome, std::string> detect_book_kind(tsb::TsbLibrary& lib, std::string_view file_name,
                                                               std::span<const std::uint8_t> bytes) {
    BookDetection d = detect_book_file(file_name, bytes);
    if (d.chosen) {
        auto entry = import_book_file(lib, file_name, bytes, *d.chosen, std::nullopt);
        if (!entry) return std::unexpected(entry.error());
        return BookImported{std::move(*entry), std::move(d)};
    }
    if (d.confidence == 2) return BookAmbiguous{std::move(d)};
    return std::unexpected(fmt::format("Không nhận ra định dạng book “{}”. {}", file_name,
                                       d.notes.empty() ? std::string() : d.notes.back()));
}

std::expected<std::string, std::string> import_book_with_report(tsb::TsbLibrary& lib, std::string_view file_name,
                                                                std::span<const std::uint8_t> bytes,
                                                                std::optional<BookKind> kind) {
    // An explicit kind goes straight to the import, which is how a user settles a file reported as
    // ambiguous.
    if (kind) {
        auto entry = import_book_file(lib, file_name, bytes, *kind, std::nullopt);
        if (!entry) return std::unexpected(entry.error());
        return fmt::format("Đã giữ nguồn book {} · {} hàng", entry->name, entry->row_count);
    }
    auto outcome = detect_book_kind(lib, file_name, bytes);
    if (!outcome) return std::unexpected(outcome.error());
    // Ambiguity is reported as a normal status string, not as an error, so callers cannot take a
    // returned value as proof that a book was imported.
    if (auto* a = std::get_if<BookAmbiguous>(&*outcome))
        return fmt::format("Tệp “{}” khớp nhiều loại book ({}); chưa nhập. Dùng “Nhập theo loại chỉ định” để chọn.",
                           file_name, labels(a->detection.candidates, ", "));
    // The variant has two alternatives and the ambiguous one has returned above, so this get
    // cannot throw.
    const auto& imported = std::get<BookImported>(*outcome);
    const auto& s = imported.source;
    return fmt::format(
        "Book {} {} {} · {} hàng{}", s.name,
        imported.detection.confidence == 0 ? "đã nhận diện" : "nhiều khả năng là (chưa xác nhận bằng thế khởi đầu)",
        books::book_kind_label(s.family), s.row_count, s.supported ? "" : " · chưa dùng được, xem chẩn đoán");
}

}  // namespace velqa::app
