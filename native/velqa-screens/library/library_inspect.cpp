// Source inspection: a kept book's rows, an imported game's evidence and raw source bytes,
// a window of at most 100 entries (256 bytes) at a time. A failing inspection keeps the
// document that was open.
#include "velqa-screens/library/library_arms.hpp"

#include "velqa-app/repair/repair_report.hpp"
#include "velqa-app/repair/repair_run.hpp"
#include "velqa-app/repair/source_evidence.hpp"
#include "velqa-base/utf8.hpp"
#include "velqa-books/bookinfo.hpp"
#include "velqa-books/hash_book.hpp"
#include "velqa-books/lib.hpp"
#include "velqa-books/sql_book.hpp"
#include "velqa-books/sqlite_rows.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/sources.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace velqa::screens {
namespace {

// Entries per window for book rows and for a game's inventory alike. The "after" cursors of the
// numbered listings advance by this step.
constexpr std::uint64_t kWindow = 100;
constexpr std::uint64_t kRawBytes = 256;


// A view over the same memory, with no copy and no check that the bytes are valid text. The bytes
// must outlive it, and nothing guarantees a terminating zero.
std::string_view text_of(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Writes each byte as a JSON number, the form that byte_list in the inspection readers turns back
// into bytes.
base::Json byte_array(std::span<const std::uint8_t> bytes) {
    base::JsonArray a;
    a.reserve(bytes.size());
    for (std::uint8_t b : bytes) a.emplace_back(b);
    return base::Json(std::move(a));
}
// Gives numeric cursors the same shape as the raw keys of SQL books, so all book cursors travel as
// byte arrays. 100 becomes [49, 48, 48], the codes of its digits, and digits_value reads it back.
base::Json digits_cursor(std::uint64_t n) { return byte_array(bytes_of(std::to_string(n))); }

// A cursor of ASCII decimal digits; 0 when absent or not such a number.
std::uint64_t digits_value(const std::optional<std::vector<std::uint8_t>>& cursor) {
    if (!cursor) return 0;
    auto v = app::parse_unsigned_decimal(text_of(*cursor));
    // A leading plus is refused here although offset_value accepts one. A refused cursor is not an
    // error: it restarts the listing at the first row.
    return cursor->empty() || !v || cursor->front() == '+' ? 0 : *v;
}

// Bytes per entry, and bytes to skip before the first entry.
struct FixedLayout {
    std::uint64_t size = 0;
    std::uint64_t header = 0;
};
// Book kinds whose files are plain arrays of equal entries, which fixed_rows can page by
// arithmetic alone. An empty result sends inspect_book on to its next case.
std::optional<FixedLayout> fixed_layout(std::string_view kind) {
    if (kind == "dat") return FixedLayout{8, 0};
    if (kind == "intella-bin") return FixedLayout{28, 0};
    if (kind == "bitstronger-bin") return FixedLayout{13, 0};
    if (kind == "xob") return FixedLayout{10, 128};
    return std::nullopt;
}

// Pages by key rather than by row number: the cursor is the last key of the window before, passed
// on as it came. One row that cannot be read fails the whole window.
std::expected<base::Json, std::string> sql_rows(tsb::TsbLibrary& lib, const app::BookSource& book,
                                                const std::optional<std::vector<std::uint8_t>>& cursor) {
    std::vector<std::uint8_t> prefix(book.id.begin(), book.id.end());
    // The zero byte closes the id, so a scan for book "ab" does not also pick up the rows of
    // "abc".
    prefix.push_back(0);
    std::optional<tsb::Key> after;
    if (cursor) after = tsb::Key(cursor->begin(), cursor->end());
    auto page = tsb::paged_tree_scan_named(lib.container, app::kBookRowsTree, prefix, after, kWindow);
    if (!page) return fail(tsb::format_tsb_error_code(page.error()));
    base::JsonArray rows;
    for (const auto& [k, v] : *page) {
        auto row = books::deserialize_book_row(text_of(v));
        if (!row) return fail(row.error());
        rows.push_back(books::decode_sql_book_row(*row, book.family));
    }
    base::JsonObject doc;
    doc["rows"] = base::Json(std::move(rows));
    // Set even when the window came back short, so a caller learns that it has reached the end
    // from an empty window with a null cursor.
    doc["after"] = page->empty() ? base::Json() : byte_array(page->back().first);
    return base::Json(std::move(doc));
}

std::expected<base::Json, std::string> fixed_rows(tsb::TsbLibrary& lib, const app::BookSource& book,
                                                  const FixedLayout& layout, std::uint64_t cursor) {
    auto info = tsb::get_source_info(lib.container, book.source);
    if (!info) return fail(tsb::format_tsb_error_code(info.error()));
    if (!*info) return fail("Source missing");
    const auto length = tsb::parse_source_length((*info)->length);
    if (!length) return fail("Source length");
    // A source shorter than its header counts as empty, which also keeps the unsigned subtraction
    // from wrapping. An incomplete entry at the end is not counted: 20 bytes of 8-byte entries
    // give 2 rows.
    const std::uint64_t total = *length < layout.header ? 0 : (*length - layout.header) / layout.size;
    // A cursor equal to total passes and yields an empty window. The bound must come before the
    // offset is computed, since it keeps cursor * size within the source and the sums below from
    // overflowing.
    if (cursor > total) return fail("Inspection cursor out of bounds");
    const std::uint64_t end = std::min(total, cursor + kWindow);
    // For "xob", row 100 starts at 128 + 100 * 10 = 1128.
    const std::uint64_t offset = layout.header + cursor * layout.size;
    tsb::Bytes window;
    if (end > cursor) {
        auto read = tsb::read_source_bytes(lib.container, book.source, offset, layout.size * (end - cursor));
        if (!read) return fail(tsb::format_tsb_error_code(read.error()));
        window = std::move(*read);
    }
    base::JsonObject doc;
    doc["rows"] = books::rows_to_indexed_json(window, layout.size, cursor, offset);
    // With 250 rows the windows start at 0, 100 and 200, and the last one returns null because 300
    // is not below 250.
    doc["after"] = cursor + kWindow < total ? digits_cursor(end) : base::Json();
    return base::Json(std::move(doc));
}

// The whole game list is decoded on every call and the window is then cut from it in memory. A
// cursor beyond the last game gives no rows and a null cursor, where fixed_rows would fail.
std::expected<base::Json, std::string> bookinfo_rows(tsb::TsbLibrary& lib, const app::BookSource& book,
                                                     std::uint64_t cursor) {
    auto stored = tsb::paged_tree_get_named(lib.container, app::kBookinfoTree, bytes_of(book.id));
    if (!stored) return fail(tsb::format_tsb_error_code(stored.error()));
    if (!*stored) return fail("bookinfo missing");
    auto games = books::deserialize_bookinfo_game(text_of(**stored));
    if (!games) return fail(games.error());
    base::JsonArray rows;
    const std::uint64_t count = games->size();
    for (std::uint64_t i = cursor; i < std::min(count, cursor + kWindow); ++i)
        rows.push_back(books::bookinfo_game_to_json((*games)[i]));
    base::JsonObject doc;
    doc["rows"] = base::Json(std::move(rows));
    doc["after"] = cursor + kWindow < count ? digits_cursor(cursor + kWindow) : base::Json();
    return base::Json(std::move(doc));
}

// An optional leading "+", then decimal digits within 64 bits.
std::optional<std::uint64_t> offset_value(std::string_view text) {
    if (!text.empty() && text.front() == '-') return std::nullopt;
    return app::parse_unsigned_decimal(text);
}

}  // namespace

// Finds the book, lets the reader for its kind produce "rows" and "after", then adds the fields
// common to all kinds. The open document is replaced only in the last steps, after everything that
// can fail.
LibraryResult inspect_book(LibraryViewState& state, app::LibraryState& library,
                           const LibraryCommand::InspectBook& command) {
    tsb::TsbLibrary& lib = library.active;
    auto listed = app::list_book_sources(lib);
    if (!listed) return fail(listed.error());
    auto it = std::find_if(listed->begin(), listed->end(), [&](const auto& b) { return b.id == command.book; });
    if (it == listed->end()) return fail("Book không tồn tại");
    const std::string_view kind = books::book_kind_name(it->family);
    std::expected<base::Json, std::string> part;
    // These kinds take the cursor as raw key bytes. The others read it as decimal digits, so a
    // cursor is only meaningful for the book that issued it.
    if (kind == "xqb" || kind == "obk")
        part = sql_rows(lib, *it, command.cursor);
    else if (auto layout = fixed_layout(kind))
        part = fixed_rows(lib, *it, *layout, digits_value(command.cursor));
    else if (kind == "bookinfo")
        part = bookinfo_rows(lib, *it, digits_value(command.cursor));
    else
        return fail("Unsupported inspection");
    if (!part) return fail(part.error());
    // All three readers return a JSON object on success, which is what allows if_object() to be
    // dereferenced without a test.
    base::JsonObject doc = std::move(*part->if_object());
    // inspection_controls recognises a book document by "book" and reads "sha" for the source, so
    // these names are shared with it.
    doc["book"] = base::Json(it->id);
    doc["sha"] = base::Json(it->source);
    doc["family"] = base::Json(kind);
    base::JsonArray diagnostics;
    for (const auto& d : it->diagnostics) diagnostics.emplace_back(d);
    doc["diagnostics"] = base::Json(std::move(diagnostics));
    state.inspector = base::Json(std::move(doc));
    state.inspector_note.reset();
    return LibraryOutcome::Done{};
}

LibraryResult inspect_game_source(LibraryViewState& state, app::LibraryState& library,
                                  const LibraryCommand::InspectGameSource& command) {
    tsb::TsbLibrary& lib = library.active;
    auto ids = game_keys_to_ids({command.key});
    if (!ids) return fail("UUID");
    auto stored = tsb::resolve_stored_record(lib, tsb::uuid_to_text(ids->front()));
    if (!stored) return fail(tsb::format_tsb_error_code(stored.error()));
    if (!*stored) return fail("Ván thiếu");
    const tsb::StoredRecord& rec = **stored;
    // Points into the stored record, which stays alive until the function returns.
    const std::string* sha = nullptr;
    // The extra fields are asked first. If the entry is absent or is not a string, sha stays null
    // and the source metadata is tried.
    if (auto m = rec.meta.extra.find("source.sha256"); m != rec.meta.extra.end()) sha = m->second.if_string();
    if (!sha) {
        if (auto m = rec.meta.source_metadata.find("source.sha256"); m != rec.meta.source_metadata.end())
            sha = &m->second;
    }
    // Imports keep no link to their file, so most games end here; say so plainly.
    if (!sha) return fail(fmt::format("Chưa có file nguồn. {}", app::kNoKeptSourceReason));
    auto evidence = app::load_source_evidence(lib, *sha);
    if (!evidence) return fail(evidence.error());
    // Gives JSON null when there is no evidence, when it is not an object or when the name is
    // absent, so a game with a source hash but no evidence still gets a document.
    auto member = [&](std::string_view name) -> base::Json {
        if (!*evidence) return base::Json();
        const base::JsonObject* o = (*evidence)->if_object();
        if (!o) return base::Json();
        auto it = o->find(name);
        return it == o->end() ? base::Json() : it->second;
    };
    base::JsonObject doc;
    doc["game_id"] = base::Json(command.key);
    doc["sha"] = base::Json(*sha);
    auto expanded = tsb::paged_tree_get_named(lib.container, "source_expansions", bytes_of(*sha));
    // The expansion is optional information: a failed lookup, a missing entry and bytes that are
    // not UTF-8 all become null instead of failing the inspection.
    doc["expanded_sha"] = expanded && *expanded && base::is_valid_utf8(text_of(**expanded))
                              ? base::Json(std::string(text_of(**expanded)))
                              : base::Json();
    doc["library"] = member("library");
    doc["options"] = member("options");
    doc["diagnostics"] = member("diagnostics");
    doc["record_extra"] = rec.record_extra ? base::Json(*rec.record_extra) : base::Json();
    base::JsonArray window;
    base::Json after;
    // Held in a named variable because the array pointer below refers into it.
    const base::Json inventory = member("inventory");
    if (const base::JsonArray* all = inventory.if_array()) {
        const std::uint64_t len = all->size();
        for (std::uint64_t i = command.cursor; i < std::min(len, command.cursor + kWindow); ++i)
            window.push_back((*all)[i]);
        // The cursor here is a plain number, not a byte array: with 250 entries and cursor 100, it
        // is 200. It stays null on the last window, so no further page is offered.
        if (command.cursor + kWindow < len) after = base::Json(std::min(len, command.cursor + kWindow));
    }
    doc["inventory"] = base::Json(std::move(window));
    doc["after"] = std::move(after);
    state.inspector = base::Json(std::move(doc));
    state.inspector_note.reset();
    return LibraryOutcome::Done{};
}

// Adds a slice of the source to the document already open instead of replacing it, so the rows or
// evidence around it stay in view.
LibraryResult inspect_source_bytes(LibraryViewState& state, app::LibraryState& library,
                                   const LibraryCommand::InspectSourceBytes& command) {
    tsb::TsbLibrary& lib = library.active;
    const auto offset = offset_value(command.offset);
    if (!offset) return fail("Offset phải là số thập phân");
    auto info = tsb::get_source_info(lib.container, command.source);
    if (!info) return fail(tsb::format_tsb_error_code(info.error()));
    if (!*info) return fail("Nguồn thiếu");
    const auto length = tsb::parse_source_length((*info)->length);
    if (!length) return fail("Độ dài nguồn");
    // An offset equal to the length passes and gives an empty slice without a read. The test must
    // precede the subtraction below, which is unsigned.
    if (*offset > *length) return fail("Offset vượt nguồn");
    // For a source of 1000 bytes, offset 900 gives the last 100 and offset 0 gives 256.
    const std::uint64_t n = std::min(*length - *offset, kRawBytes);
    tsb::Bytes bytes;
    if (n > 0) {
        auto read = tsb::read_source_bytes(lib.container, command.source, *offset, n);
        if (!read) return fail(tsb::format_tsb_error_code(read.error()));
        bytes = std::move(*read);
    }
    // The bytes need an open document to hang on. With none the command still ends as done and the
    // state is unchanged.
    if (state.inspector)
        if (base::JsonObject* doc = state.inspector->if_object()) {
            std::string hex;
            for (std::uint8_t b : bytes) hex += fmt::format("{:02x}", b);
            base::JsonObject raw;
            raw["sha"] = base::Json(command.source);
            // Written from the parsed number, so "+12" comes back as "12".
            raw["offset"] = base::Json(std::to_string(*offset));
            raw["hex"] = base::Json(std::move(hex));
            (*doc)["raw"] = base::Json(std::move(raw));
        }
    return LibraryOutcome::Done{};
}

}  // namespace velqa::screens
