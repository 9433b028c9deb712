/*
 * Registers opening-book files in a library and answers position lookups from them. Import stores
 * the file's bytes as a kept source, extracts what its family needs (rows, a game list or a record
 * count) and then writes a JSON entry and commits. A lookup takes one of two paths: SQL books scan
 * the rows stored under the position's key, while binary books are read back whole and probed in
 * memory through a process-wide cache. Listing decodes the stored entries and sorts them, and
 * update builds on that listing to move, toggle and renumber them. Row keys written at import and
 * prefixes built at lookup must agree byte for byte, so both go through the same helpers.
 */
#include "velqa-app/books/book_sources.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <list>
#include <memory>
#include <mutex>

#include "velqa-base/json_reader.hpp"
#include "velqa-base/json_writer.hpp"
#include "velqa-books/bookinfo.hpp"
#include "velqa-books/hash_adapters.hpp"
#include "velqa-books/sql_book.hpp"
#include "velqa-record/json_struct.hpp"
#include "velqa-tsb/entropy.hpp"
#include "velqa-tsb/key_order.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/sources.hpp"

namespace velqa::app {
namespace {

using books::BookKind;
using tsb::Bytes;

// Indexed by the numeric value of BookKind, so the order must follow the enum. These texts become
// part of stored ids; with one changed, importing the same bytes again would no longer match the
// entry registered earlier.
constexpr std::array<std::string_view, books::kBookKinds> kVariants = {"Dat", "IntellaBin", "BitstrongerBin", "Xob",
                                                                       "Xqb", "Obk",        "Bookinfo"};
// The position of a name is the case number in read_entry, and index 6 is the one optional member.
// Adding or moving a name means changing both there, and the names written by book_source_to_json.
constexpr std::array<std::string_view, 10> kEntryKeys = {
    "id", "source", "name", "family", "enabled", "order", "intella_flipped", "row_count", "diagnostics", "supported"};

std::string code(const tsb::TsbError& e) { return tsb::format_tsb_error_code(e); }

// Binary books read from kept sources and opened. A source key is the SHA-256 of the kept
// bytes, so within one library file it always names the same book: the whole file is read
// and its keys checked once, later probes only confirm the source is still kept.
struct OpenedBook {
    // Shared ownership lets a copy handed out by the cache stay usable after the cache has evicted
    // its own.
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    books::HashBook book;  // views `bytes`
};

// A least-recently-used cache bounded by the total size of the book bytes, not by the number of
// books. `bytes_` equals the sum of the sizes in `items_`, so both change together under the lock.
class OpenedBooks {
public:
    static constexpr std::uint64_t kMaxBytes = 67'108'864;

    // Returns a copy taken under the lock, so the caller never holds a reference into the list
    // while another thread evicts.
    std::optional<OpenedBook> find(const std::string& key) {
        std::lock_guard lock(mutex_);
        const auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& i) { return i.first == key; });
        if (it == items_.end()) return std::nullopt;
        // Moves the node to the front without copying it; list iterators survive a splice, so `it`
        // is still valid on the next line.
        items_.splice(items_.begin(), items_, it);
        return it->second;
    }
    void keep(std::string key, const OpenedBook& book) {
        const std::uint64_t size = book.bytes->size();
        // A book above the limit is not cached at all, as it could not fit even after evicting
        // everything else. It is read again on each probe.
        if (size > kMaxBytes) return;
        std::lock_guard lock(mutex_);
        // Evicts from the least recently used end until the new book fits. With 40 MiB held in one
        // book and 30 MiB arriving, the sum of 70 passes 64 MiB and the old book goes.
        while (!items_.empty() && bytes_ + size > kMaxBytes) {
            bytes_ -= items_.back().second.bytes->size();
            items_.pop_back();
        }
        items_.emplace_front(std::move(key), book);
        bytes_ += size;
    }

private:
    std::mutex mutex_;
    std::list<std::pair<std::string, OpenedBook>> items_;  // most recently used first
    std::uint64_t bytes_ = 0;
};

// One cache for the process, created on first use. Books of different libraries meet here, which
// is why the lookup key starts with the library's file id.
OpenedBooks& opened_books() {
    static OpenedBooks books;
    return books;
}

// Gives the opened form of a kept binary book, from the cache when possible. The source info is
// read before the cache is asked, so a source that is gone yields an error even if its bytes are
// still cached.
std::expected<OpenedBook, std::string> open_kept_hash_book(tsb::TsbLibrary& lib, const BookEntry& source) {
    auto info = tsb::get_source_info(lib.container, source.source);
    if (!info) return std::unexpected(code(info.error()));
    if (!*info) return std::unexpected(std::string("Nguồn book bị thiếu"));
    // The family is part of the key because the same bytes can be registered under two kinds and
    // would open differently. The Intella orientation is not, so callers must set it on their own
    // copy.
    std::string key = fmt::format("{}\n{}\n{}\n{}", tsb::uuid_to_text(lib.container.header.file_id), source.source,
                                  static_cast<int>(source.family), (*info)->length);
    if (auto hit = opened_books().find(key)) return std::move(*hit);
    auto bytes = read_book_source(lib, source.source);
    if (!bytes) return std::unexpected(bytes.error());
    OpenedBook opened;
    // The bytes move to their final place on the heap before the book is opened, since the book
    // views them. Opening first and moving the vector afterwards would tie the view to a local
    // that is about to go.
    opened.bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
    auto book = books::open_hash_book(source.family, *opened.bytes);
    if (!book) return std::unexpected(book.error());
    opened.book = *book;
    opened_books().keep(std::move(key), opened);
    return opened;
}

// Folds only A to Z, independent of the locale: "ID" matches "id", while letters outside ASCII
// must match byte for byte.
bool source_name_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string_view variant_name(BookKind kind) { return kVariants[static_cast<std::size_t>(kind)]; }

// Decodes one stored entry. Each index handed to the callback is a position in kEntryKeys, and the
// first member that fails to read ends the whole entry with its error.
std::expected<BookEntry, base::JsonError> read_entry(base::JsonReader& r) {
    BookEntry e;
    // Marks the members that must be present: all but index 6, whose absence leaves
    // `intella_flipped` at none.
    std::bitset<record::kMaxStructMembers> required;
    for (std::size_t i = 0; i < kEntryKeys.size(); ++i)
        if (i != 6) required.set(i);
    auto ok = record::read_struct(
        r, "struct BookSource", kEntryKeys, kEntryKeys.size(), required, [&](std::size_t i) -> record::StructRead {
            switch (i) {
                case 0: return record::assign(r.read_string(), e.id);
                case 1: return record::assign(r.read_string(), e.source);
                case 2: return record::assign(r.read_string(), e.name);
                case 3: {
                    auto text = r.read_string();
                    if (!text) return std::unexpected(text.error());
                    auto kind = books::parse_book_kind(*text);
                    // An unknown family name is reported through the reader, so the message
                    // carries the place in the text like other JSON errors.
                    if (!kind) return std::unexpected(r.error(kind.error()));
                    e.family = *kind;
                    return std::monostate{};
                }
                case 4: return record::assign(r.read_bool(), e.enabled);
                case 5: return record::assign(r.read_string(), e.order);
                case 6: {
                    // Null is tried before the boolean because both are valid here: null means no
                    // orientation was chosen, which differs from false.
                    auto null = r.take_null();
                    if (!null) return std::unexpected(null.error());
                    if (*null) {
                        e.intella_flipped.reset();
                        return std::monostate{};
                    }
                    auto b = r.read_bool();
                    if (!b) return std::unexpected(b.error());
                    e.intella_flipped = *b;
                    return std::monostate{};
                }
                case 7: return record::assign(r.read_string(), e.row_count);
                case 8:
                    return record::assign(
                        record::read_sequence(r, [](base::JsonReader& rr) { return rr.read_string(); }), e.diagnostics);
                default: return record::assign(r.read_bool(), e.supported);
            }
        });
    if (!ok) return std::unexpected(ok.error());
    return e;
}

// Big-endian bytes, so comparing two results of equal width bytewise compares the numbers. be(258,
// 8) gives six zero bytes, then 01 02.
std::vector<std::uint8_t> be(std::uint64_t v, int width) {
    std::vector<std::uint8_t> out;
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return out;
}

// One SQL book's rows on their way into "book_rows". Full batches are held by the writer
// and reach the tree in key order once the walk ends: the keys fall at random, and batch
// by batch every page of a large book would be rewritten again and again.
struct RowSink {
    // The reference members point at the caller's objects, so a sink must not outlive the import
    // call that built it.
    tsb::TsbLibrary& lib;
    BookKind kind;
    const std::string& id;
    std::vector<std::string>& diagnostics;
    tsb::KeyOrderWriter& writer;
    // Counts the rows stored so far from 0. It closes each row's key and names the row in
    // diagnostics, so the order of store calls decides both.
    std::uint64_t row_number = 0;
    std::vector<tsb::KeyValue> batch;

    // Hands the batch to the writer; an empty batch succeeds without marking the library changed.
    books::SqlResult<void> flush() {
        if (batch.empty()) return {};
        // Set before the writer runs, so a failing add still leaves the library marked as changed.
        lib.changed = true;
        auto put = writer.add(std::move(batch));
        // A moved-from vector holds an unspecified state; clearing it makes the next store start
        // from an empty batch.
        batch.clear();
        if (!put) return std::unexpected(code(put.error()));
        return {};
    }

    // The batches kept so far into the tree; `walked` is the walk's outcome, returned when
    // the writing succeeds.
    books::SqlResult<void> finish(books::SqlResult<void> walked) {
        // Runs even after a failed walk, and an error here takes precedence over the walk's own.
        if (auto w = writer.finish(); !w) return std::unexpected(code(w.error()));
        return walked;
    }

    // The row's key: the position key, or "unsupported" (with a diagnostic) when it cannot be read.
    books::SqlResult<void> store(const books::BookRow& row) {
        // Starts as an error, so a kind without a branch below would store its rows under the
        // "unsupported" key.
        books::SqlResult<std::vector<std::uint8_t>> key = std::unexpected(std::string("not a SQL book"));
        if (kind == BookKind::Xqb) {
            auto cell = books::book_row_column(row, "key");
            if (!cell)
                key = std::unexpected(cell.error());
            else if (auto* blob = std::get_if<books::CellBlob>(&*cell))
                key = blob->bytes;
            else
                key = std::unexpected(std::string("XQB key must be BLOB"));
        } else if (kind == BookKind::Obk) {
            auto cell = books::book_row_column(row, "vkey");
            if (!cell)
                key = std::unexpected(cell.error());
            else if (auto k = books::sql_key_to_u64(*cell); !k)
                key = std::unexpected(k.error());
            else
                key = be(*k, 8);
        }
        std::vector<std::uint8_t> part;
        if (key) {
            part = std::move(*key);
        } else {
            // An unreadable key costs one diagnostic, not the import: the row is still stored and
            // counted. The number is zero-based, so the first row is "row 0".
            diagnostics.push_back(fmt::format("row {}: {}", row_number, key.error()));
            part.assign({'u', 'n', 's', 'u', 'p', 'p', 'o', 'r', 't', 'e', 'd'});
        }
        Bytes k = book_row_prefix(id, part);
        // The row number makes the key unique: two rows for the same position share the prefix and
        // differ only in these last eight bytes, so neither overwrites the other.
        auto number = be(row_number, 8);
        k.insert(k.end(), number.begin(), number.end());
        const std::string text = books::book_row_text(row);
        batch.emplace_back(std::move(k), Bytes(text.begin(), text.end()));
        ++row_number;
        if (batch.size() == kBookRowBatch) return flush();
        return {};
    }
};

// Copies the book table's rows into "book_rows" and returns how many were stored. The checks on
// magic, schema, table and id column come before the writer exists, so failing one of them writes
// no row.
books::SqlResult<std::uint64_t> import_sql_rows(tsb::TsbLibrary& lib, BookKind kind, const std::string& id,
                                                std::span<const std::uint8_t> bytes,
                                                std::vector<std::string>& diagnostics) {
    static constexpr std::uint8_t kMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                                'o', 'r', 'm', 'a', 't', ' ', '3', 0};
    // The length test must come first, as the comparison reads 16 bytes without looking at the end
    // of the input.
    if (bytes.size() < 16 || !std::equal(kMagic, kMagic + 16, bytes.begin()))
        return std::unexpected(std::string("Not a SQLite book"));
    auto file = books::open_sqlite_file(bytes);
    if (!file) return std::unexpected(file.error());
    auto tables = books::read_sqlite_schema(*file);
    if (!tables) return std::unexpected(tables.error());
    auto table = books::select_sql_book_table(kind, *file, *tables);
    if (!table) return std::unexpected(table.error());
    // Built once and passed to each row, as the column list is the same for the whole table.
    const books::Cell source_columns = books::CellText{books::column_names_json(table->columns)};
    // The id column fixes the order in which rows are numbered, so a table without one is refused.
    const auto id_column = std::find_if(table->columns.begin(), table->columns.end(),
                                        [](const books::SqliteColumn& c) { return source_name_iequal(c.name, "id"); });
    if (id_column == table->columns.end()) return std::unexpected(std::string("Book table has no id column"));

    tsb::KeyOrderWriter writer(lib.container, std::string(kBookRowsTree), kBookRowBatch);
    RowSink sink{lib, kind, id, diagnostics, writer, 0, {}};
    books::SqlResult<void> stored;
    // In SQLite an INTEGER PRIMARY KEY column is the rowid itself, so walking the table already
    // yields id order. Otherwise the rows are collected in memory and sorted by the id column
    // first, because row numbers are given out in the order of storing.
    if (id_column->integer_primary_key) {
        // Rowid order is the id order: stream the rows.
        stored = books::walk_table_rows(
            *file, table->root_page,
            [&](std::int64_t rowid, std::vector<books::Cell> values) -> books::SqlResult<void> {
                return sink.store(books::build_book_row(table->columns, rowid, std::move(values), source_columns));
            });
    } else {
        std::vector<std::pair<std::int64_t, books::BookRow>> rows;
        auto walked = books::walk_table_rows(
            *file, table->root_page,
            [&](std::int64_t rowid, std::vector<books::Cell> values) -> books::SqlResult<void> {
                rows.emplace_back(rowid,
                                  books::build_book_row(table->columns, rowid, std::move(values), source_columns));
                return {};
            });
        // Nothing has been passed to the sink yet in this branch, so a failed walk leaves no rows
        // behind. The streaming branch can leave full batches.
        if (!walked) return std::unexpected(walked.error());
        books::sort_rows_by_column(rows, id_column->name);
        // Stops at the first row that cannot be stored and leaves its error in `stored`. An empty
        // table skips the loop, keeps the initial success and ends with a count of 0.
        for (const auto& [rowid, row] : rows)
            if (stored = sink.store(row); !stored) break;
    }
    // A walk cut short keeps its full batches and drops the partial one.
    if (stored) stored = sink.flush();
    // The last partial batch has to be flushed before this point. For 2500 rows, two batches of
    // 1024 were added on the way and the remaining 452 by that final flush.
    if (auto s = sink.finish(std::move(stored)); !s) return std::unexpected(s.error());
    return sink.row_number;
}

// Checks that a binary book opens and answers the start position, filling the two output arguments
// on the way. `row_count` is set before the later checks, so a book that fails them keeps its
// count.
books::SqlResult<void> import_hash_book(BookKind kind, std::span<const std::uint8_t> bytes,
                                        std::optional<bool>& intella_flipped, std::string& row_count) {
    auto book = books::open_hash_book(kind, bytes);
    if (!book) return std::unexpected(book.error());
    std::uint64_t count = 0;
    // The count comes from the file size alone, with integer division dropping any remainder. A
    // Dat of 24 bytes counts 3; in the default case 148 bytes count (148 - 128) / 10 = 2, and the
    // size test keeps the unsigned subtraction from wrapping.
    switch (kind) {
        case BookKind::Dat: count = bytes.size() / 8; break;
        case BookKind::IntellaBin: count = bytes.size() / 28; break;
        case BookKind::BitstrongerBin: count = bytes.size() / 13; break;
        default: count = bytes.size() >= 128 ? (bytes.size() - 128) / 10 : 0; break;
    }
    row_count = std::to_string(count);
    if (kind == BookKind::IntellaBin) {
        if (intella_flipped)
            book->intella_orientation = *intella_flipped ? books::IntellaOrientation::Flipped
                                                         : books::IntellaOrientation::Primary;
        // Detection runs on the book with the caller's choice already applied, if there was one.
        // Its result is what gets stored in `intella_flipped`, so a successful import of an
        // Intella book always ends with a definite value.
        auto orientation = books::detect_intella_orientation(*book);
        if (!orientation) return std::unexpected(orientation.error());
        book->intella_orientation = *orientation;
        intella_flipped = *orientation == books::IntellaOrientation::Flipped;
    }
    // Only success matters here; the candidates found are dropped.
    auto probe = books::probe_hash_book(*book, books::kStartFen);
    if (!probe) return std::unexpected(probe.error());
    return {};
}

}  // namespace

// Appends to `out` without clearing it, so several entries can be written into one larger text.
void book_source_to_json(const BookEntry& e, std::string& out) {
    base::JsonWriter w;
    w.begin_object();
    w.key("id");
    w.string(e.id);
    w.key("source");
    w.string(e.source);
    w.key("name");
    w.string(e.name);
    w.key("family");
    w.string(books::book_kind_name(e.family));
    w.key("enabled");
    w.boolean(e.enabled);
    w.key("order");
    w.string(e.order);
    w.key("intella_flipped");
    // None is written as null rather than left out, and read_entry turns null back into none.
    if (e.intella_flipped)
        w.boolean(*e.intella_flipped);
    else
        w.null();
    w.key("row_count");
    w.string(e.row_count);
    w.key("diagnostics");
    w.begin_array();
    for (const auto& d : e.diagnostics) w.string(d);
    w.end_array();
    w.key("supported");
    w.boolean(e.supported);
    w.end_object();
    out += w.str();
}

std::string book_source_json_text(const BookEntry& entry) {
    std::string out;
    book_source_to_json(entry, out);
    return out;
}

std::expected<BookEntry, std::string> parse_book_source_json(std::string_view text) {
    base::JsonReader r(text);
    auto e = read_entry(r);
    if (!e) return std::unexpected(e.error().text());
    // Reading the entry is not enough: the reader must also finish cleanly before the text counts
    // as an entry.
    if (auto done = r.finish(); !done) return std::unexpected(done.error().text());
    return std::move(*e);
}

std::int64_t book_order_key(const BookEntry& entry) { return books::parse_decimal_i64(entry.order).value_or(0); }

// Reads the whole "books" tree in pages. An entry that does not parse is set aside with its key
// and message, so one damaged entry cannot hide the others; a failed scan fails the call.
std::expected<BookSourceListing, std::string> list_book_sources_checked(tsb::TsbLibrary& lib) {
    BookSourceListing out;
    std::optional<tsb::Key> after;
    for (;;) {
        auto page = tsb::paged_tree_scan_named(lib.container, kBooksTree, {}, after, 100);
        if (!page) return std::unexpected(code(page.error()));
        // Only an empty page ends the loop. With 250 entries the scans return 100, 100, 50 and
        // then nothing.
        if (page->empty()) break;
        for (const auto& [k, v] : *page) {
            const std::string_view text(reinterpret_cast<const char*>(v.data()), v.size());
            auto e = parse_book_source_json(text);
            if (e)
                out.entries.push_back(std::move(*e));
            else
                out.unreadable.push_back({std::string(k.begin(), k.end()), e.error()});
        }
        // The next scan continues after the last key seen. Without this the same page would come
        // back forever.
        after = page->back().first;
    }
    // Order values can repeat, since any text that is not a decimal counts as 0. The id breaks
    // such ties and keeps the listing the same from call to call.
    std::stable_sort(out.entries.begin(), out.entries.end(), [](const BookEntry& a, const BookEntry& b) {
        const auto ka = book_order_key(a), kb = book_order_key(b);
        if (ka != kb) return ka < kb;
        return a.id < b.id;
    });
    return out;
}

std::expected<std::vector<BookEntry>, std::string> list_book_sources(tsb::TsbLibrary& lib) {
    auto listing = list_book_sources_checked(lib);
    if (!listing) return std::unexpected(listing.error());
    return std::move(listing->entries);
}

// Works on the sorted listing in memory and writes only after all checks have passed, so a refused
// update leaves the stored entries as they were.
std::expected<void, std::string> update_book_source(tsb::TsbLibrary& lib, std::string_view id, bool enabled,
                                                    std::int64_t position, std::optional<bool> intella_choice) {
    auto listed = list_book_sources(lib);
    if (!listed) return std::unexpected(listed.error());
    auto& entries = *listed;
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const BookEntry& e) { return e.id == id; });
    if (it == entries.end()) return std::unexpected(std::string("Book không tồn tại"));
    BookEntry entry = std::move(*it);
    // The entry is taken out before the insertion point is worked out, so `position` is an index
    // in the list without it. In A B C D, moving A to position 2 gives B C A D.
    entries.erase(it);

    if (intella_choice) {
        // Stored for a book of any family, but only an Intella book is probed again with it.
        entry.intella_flipped = *intella_choice;
        if (entry.family == BookKind::IntellaBin) {
            auto bytes = read_book_source(lib, entry.source);
            if (!bytes) return std::unexpected(bytes.error());
            auto book = books::open_hash_book(BookKind::IntellaBin, *bytes);
            if (!book) return std::unexpected(book.error());
            book->intella_orientation = *intella_choice ? books::IntellaOrientation::Flipped
                                                        : books::IntellaOrientation::Primary;
            // A failed probe is not an error of the call: the entry becomes unsupported with the
            // message as its diagnostic. Failing to read or open the kept bytes, in contrast, ends
            // the update.
            auto probe = books::probe_hash_book(*book, books::kStartFen);
            if (probe) {
                entry.supported = true;
                entry.diagnostics = probe->notes;
            } else {
                entry.supported = false;
                entry.diagnostics = {probe.error()};
            }
        }
    }
    // Uses the support state just recomputed above, so choosing an orientation that fails while
    // asking for `enabled` is refused before anything is written. Disabling is accepted for any
    // entry.
    if (enabled && (!entry.supported || entry.family == BookKind::Bookinfo))
        return std::unexpected(std::string("Profile book chưa được hỗ trợ; nguồn gốc vẫn được giữ"));
    entry.enabled = enabled;
    const auto n = static_cast<std::int64_t>(entries.size());
    // A negative position means the front and one past the end means the back, which also keeps
    // the iterator arithmetic below in range.
    const auto at = std::clamp<std::int64_t>(position, 0, n);
    entries.insert(entries.begin() + at, std::move(entry));

    // One move shifts its neighbours, so all readable entries are written again with their index
    // as order. The single commit comes after the loop, and a put that fails returns before it.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].order = std::to_string(i);
        const std::string text = book_source_json_text(entries[i]);
        lib.changed = true;
        if (auto put = tsb::paged_tree_put(lib.container, kBooksTree, tsb::view_of(entries[i].id), tsb::view_of(text));
            !put)
            return std::unexpected(code(put.error()));
    }
    if (auto c = tsb::commit_tsb_library(lib); !c) return std::unexpected(code(c.error()));
    return {};
}

std::expected<std::vector<std::uint8_t>, std::string> read_book_source(tsb::TsbLibrary& lib,
                                                                       std::string_view source_key) {
    auto info = tsb::get_source_info(lib.container, source_key);
    if (!info) return std::unexpected(code(info.error()));
    if (!*info) return std::unexpected(std::string("Nguồn book bị thiếu"));
    // The reader captures local references and the caller's key view; that holds because the piece
    // loop finishes before this call returns.
    return read_book_source_pieces((*info)->length, [&](std::uint64_t offset, std::uint64_t size) {
        return tsb::read_source_bytes(lib.container, source_key, offset, size);
    });
}

std::expected<std::vector<std::uint8_t>, std::string> read_book_source_pieces(std::string_view length_text,
                                                                              const SourcePieceReader& read) {
    const auto length = books::parse_decimal_u64(length_text);
    // A leading minus is refused separately, whatever the parser makes of it.
    if (!length || length_text.starts_with('-')) return std::unexpected(std::string("Độ dài nguồn book"));
    std::vector<std::uint8_t> out;
    if (*length == 0) return out;
    // Reserved up to 64 MiB ahead: a damaged length must not allocate before a piece is read.
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*length, 64u << 20)));
    while (out.size() < *length) {
        // The last piece is only what remains: 2,500,000 bytes are read as 1,048,576, 1,048,576
        // and 402,848. As a piece of any other size is refused, `out` never grows past the length
        // and the subtraction cannot wrap.
        const std::uint64_t want = std::min<std::uint64_t>(*length - out.size(), kBookSourcePiece);
        auto piece = read(out.size(), want);
        if (!piece) return std::unexpected(code(piece.error()));
        // A piece shorter than asked would never reach the length: the kept source is cut short.
        if (piece->size() != want) return std::unexpected(std::string("Độ dài nguồn book"));
        out.insert(out.end(), piece->begin(), piece->end());
    }
    return out;
}

// Shared by import and lookup. For id "Xqb/ab" and key 01 02 it gives the id's bytes, 00, 00 02,
// 01 02. The length in front keeps a short key from matching as the beginning of a longer one.
std::vector<std::uint8_t> book_row_prefix(std::string_view book_id, std::span<const std::uint8_t> key) {
    std::vector<std::uint8_t> out(book_id.begin(), book_id.end());
    out.push_back(0);
    out.push_back(static_cast<std::uint8_t>(key.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(key.size()));
    out.insert(out.end(), key.begin(), key.end());
    return out;
}

std::expected<books::BookProbe, std::string> probe_book_source(tsb::TsbLibrary& lib, const BookEntry& source,
                                                               std::string_view fen) {
    if (!source.supported) return std::unexpected(std::string("Profile book chưa được hỗ trợ"));
    switch (source.family) {
        case BookKind::Xqb:
        case BookKind::Obk: {
            auto board = books::parse_hash_board(fen);
            if (!board) return std::unexpected(board.error());
            // Must produce the same bytes RowSink::store took from the file: the key blob for Xqb,
            // eight big-endian bytes for Obk.
            std::vector<std::uint8_t> key = source.family == BookKind::Xqb ? books::xqb_position_key(*board).bytes
                                                                           : be(books::obk_position_key(*board), 8);
            const auto prefix = book_row_prefix(source.id, key);
            std::vector<books::BookRow> rows;
            std::optional<tsb::Key> after;
            // Collects the rows under the prefix in pages of up to 1000 until an empty page comes
            // back. A row that cannot be deserialized fails the probe instead of being skipped.
            for (;;) {
                auto page = tsb::paged_tree_scan_named(lib.container, kBookRowsTree, prefix, after, 1000);
                if (!page) return std::unexpected(code(page.error()));
                if (page->empty()) break;
                for (const auto& [k, v] : *page) {
                    auto row = books::deserialize_book_row(
                        std::string_view(reinterpret_cast<const char*>(v.data()), v.size()));
                    if (!row) return std::unexpected(row.error());
                    rows.push_back(std::move(*row));
                }
                after = page->back().first;
            }
            // A position without rows arrives here as an empty list, not as an error of this
            // function.
            return books::probe_sql_rows(source.family, rows, fen);
        }
        case BookKind::Bookinfo:
            return std::unexpected(std::string("Bookinfo cần FEN gốc rõ ràng, không phải hash book"));
        default: {
            auto opened = open_kept_hash_book(lib, source);
            if (!opened) return std::unexpected(opened.error());
            // Works on a copy, so setting the orientation does not reach the cached book. `opened`
            // must stay alive until the probe returns, because it holds the bytes the copy views.
            books::HashBook book = opened->book;
            // With no choice stored, the orientation stays as open_hash_book left it.
            if (source.intella_flipped)
                book.intella_orientation = *source.intella_flipped ? books::IntellaOrientation::Flipped
                                                                   : books::IntellaOrientation::Primary;
            return books::probe_hash_book(book, fen);
        }
    }
}

// Stores the bytes first, since their hash forms the id that tells a new book from a known one.
// Content problems end in `disable` and the entry is still registered; library errors return
// early, before the final commit.
std::expected<BookEntry, std::string> import_book_file(tsb::TsbLibrary& lib, std::string_view name,
                                                       std::span<const std::uint8_t> bytes, BookKind kind,
                                                       std::optional<bool> intella_choice) {
    if (lib.container.read_only) return std::unexpected(code(tsb::TsbError::of(tsb::TsbErrorKind::ReadOnly)));
    auto kept = tsb::store_kept_source(lib, name, fmt::format("book:{}", variant_name(kind)), bytes);
    if (!kept) return std::unexpected(code(kept.error()));
    lib.changed = true;
    // The variant is part of the id, so the same file imported under two kinds gives two entries
    // over the same source key.
    const std::string id = fmt::format("{}/{}", variant_name(kind), kept->sha256);
    auto listed = list_book_sources(lib);
    if (!listed) return std::unexpected(listed.error());
    const auto existing = std::find_if(listed->begin(), listed->end(), [&](const BookEntry& e) { return e.id == id; });
    if (existing != listed->end()) {
        // A known book comes back as registered, and the new `name` is ignored. Only an Intella
        // book with an explicit choice goes on to be updated.
        if (kind != BookKind::IntellaBin || !intella_choice) return *existing;
        // Passes false for `enabled`, so changing the orientation this way leaves the book
        // switched off, and an orientation that fails its probe does not run into the refusal to
        // enable unsupported books.
        if (auto u = update_book_source(lib, id, false, book_order_key(*existing), intella_choice); !u)
            return std::unexpected(u.error());
        // The update rewrote the entries, so the earlier listing is out of date and the result is
        // read afresh.
        auto again = list_book_sources(lib);
        if (!again) return std::unexpected(again.error());
        for (auto& e : *again)
            if (e.id == id) return std::move(e);
        return std::unexpected(std::string("Book disappeared"));
    }

    BookEntry entry;
    entry.id = id;
    entry.source = kept->sha256;
    entry.name = std::string(name);
    entry.family = kind;
    // Places the new book after the listed ones: with three readable entries numbered 0 to 2 it
    // gets "3".
    entry.order = std::to_string(listed->size());
    entry.intella_flipped = intella_choice;
    // Adds to the diagnostics instead of replacing them, so messages about single rows collected
    // during a SQL import are kept.
    auto disable = [&](std::string message) {
        entry.diagnostics.push_back(std::move(message));
        entry.enabled = false;
        entry.supported = false;
    };
    switch (kind) {
        case BookKind::Obk:
        case BookKind::Xqb: {
            // On failure `row_count` stays "0", although full batches may already be in the tree.
            // They are not served, since probe_book_source refuses an unsupported entry.
            auto rows = import_sql_rows(lib, kind, id, bytes, entry.diagnostics);
            if (rows)
                entry.row_count = std::to_string(*rows);
            else
                disable(rows.error());
            break;
        }
        // Ends disabled in every case: a list that parses is stored and counted, but has no
        // starting position to look up from, which the diagnostic tells the user.
        case BookKind::Bookinfo: {
            auto games = books::parse_bookinfo_games(bytes, std::nullopt);
            if (!games) {
                disable(games.error());
                break;
            }
            entry.row_count = std::to_string(games->size());
            const std::string text = base::write_json(books::bookinfo_games_to_json(*games));
            if (auto put = tsb::paged_tree_put(lib.container, kBookinfoTree, tsb::view_of(id), tsb::view_of(text));
                !put) {
                disable(code(put.error()));
                break;
            }
            disable("Chưa có FEN gốc: chỉ giữ dữ liệu phụ trợ, không tự gán thế xuất phát");
            break;
        }
        default: {
            if (auto ok = import_hash_book(kind, bytes, entry.intella_flipped, entry.row_count); !ok)
                disable(ok.error());
            break;
        }
    }
    // Serialized only now, after the switch has settled the count, diagnostics and support flags.
    // The entry goes in after the book's data, and the commit follows both.
    const std::string text = book_source_json_text(entry);
    if (auto put = tsb::paged_tree_put(lib.container, kBooksTree, tsb::view_of(id), tsb::view_of(text)); !put)
        return std::unexpected(code(put.error()));
    if (auto c = tsb::commit_tsb_library(lib); !c) return std::unexpected(code(c.error()));
    return entry;
}

}  // namespace velqa::app
