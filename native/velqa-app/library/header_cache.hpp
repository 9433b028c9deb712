// A derived copy of the few facts of every query header (the ones counts, shelves and text
// search read), kept in the data directory so that the first look at a large library after
// opening need not decode every header again.
//
// The file belongs to one committed state of one library: its key names the file id, the
// last commit (generation, trailer, time, the manifest's digest) and the stored root of the
// headers tree with the digest of that root's frame. Anything that does not match exactly,
// or a file whose checksum, layout or order is off, is refused and the headers are read from
// the library again; the cache never answers for a state it was not made from. Encrypted
// libraries get no cache: their contents would lie beside them in the clear.
#pragma once

#include "velqa-tsb/library_info.hpp"
#include "velqa-tsb/query_facts.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::app {

inline constexpr std::string_view kHeaderCacheFolderName = "library-cache";

// One header as the cache holds it: its facts without the raw texts, which are kept folded and
// joined as a text search reads them (folding is most of the cost of a first search).
struct CachedHeader {
    tsb::Key key;  // its key in "query_headers"
    tsb::HeaderFacts facts;  // `texts` left empty
    std::string search_texts;  // tsb::joined_search_texts of the facts with their texts
    bool odd_texts = false;
    bool operator==(const CachedHeader&) const = default;
};
CachedHeader cached_header(const tsb::Key& key, tsb::HeaderFacts&& facts_with_texts);

// One header as the table holds it: views into the table, the texts as stored.
struct HeaderRow {
    // Where the row starts in the table's bytes: its first four texts are read from there when
    // asked rather than kept as views, which would make every row of a large table 56 bytes
    // larger, and fresh pages to clear are much of a first look at one.
    const char* start = nullptr;
    std::string_view key() const { return text_at(0); }  // its key bytes in "query_headers"
    std::string_view game_id() const { return text_at(1); }
    std::string_view ordinal() const { return text_at(2); }
    std::string_view modified_at() const { return text_at(3); }
    std::span<const std::uint32_t> folders;  // as stored
    std::span<const std::string_view> tags;
    std::string_view search_texts;
    record::GameResult result = record::GameResult::Unknown;
    std::uint8_t user_stars = 0;
    std::uint64_t index_gen = 0;
    bool trashed = false, purged = false, suspect = false, odd_texts = false, record_hash = false;
    // Read with the row, while its bytes are at hand, for the counts and orders that take
    // every row: the game id, ordinal and time as numbers (0 when they do not read).
    tsb::Uuid id{};
    std::uint64_t ordinal_number = 0, modified_number = 0;
    bool listable = false;  // its ordinal and game id read
    bool folders_ascending = false;  // each folder once, ascending
    bool live() const { return !trashed && !purged; }

private:
    // The n-th length-prefixed text from the start, in bytes the decoder has checked.
    std::string_view text_at(int n) const {
        const char* p = start;
        for (;;) {
            std::size_t len = 0;
            for (int shift = 0;; shift += 7) {
                const auto c = static_cast<std::uint8_t>(*p++);
                len |= static_cast<std::size_t>(c & 0x7F) << shift;
                if ((c & 0x80) == 0) break;
            }
            if (n-- == 0) return {p, len};
            p += len;
        }
    }
};

// Whether joined search texts hold a folded needle (memmem: the texts are full of the
// needle's first letter, which a find by that letter restarts on).
bool search_texts_hold(std::string_view texts, std::string_view needle);

// Every header of one state of a library, decoded once from the cache file's bytes (which it
// keeps) and shared, read only, by the library view and the shelf: the first look at a large
// library then copies no text. Never copied or moved once made: the rows point into it.
struct HeaderTable {
    std::string key;         // the state it was made from; empty: one that has none
    std::string_view bytes;  // a cache file's bytes: the file mapped, or `made`
    std::string made;        // bytes encoded here rather than read from a file
    std::shared_ptr<const void> mapping;  // the mapped file, unmapped with the table
    std::vector<std::uint32_t> folders;
    std::vector<std::string_view> tags;
    std::vector<HeaderRow> rows;  // key order
    // Told while the rows are read, so that no later walk of them is needed: whether every key
    // is 16 bytes, how many rows have odd texts and which have folders out of order.
    bool keys_16 = true;
    std::size_t odd_rows = 0;
    std::vector<std::size_t> unsorted_folders;
    HeaderTable() = default;
    HeaderTable(const HeaderTable&) = delete;
    HeaderTable& operator=(const HeaderTable&) = delete;
};
// None on any doubt, as decode_header_cache.
std::shared_ptr<const HeaderTable> decode_header_table(std::string bytes, std::string_view key);

// Where a library's cache lives and which state the file was last known to hold, with the
// record journal's position at that moment (so that later writes can be laid over it).
struct HeaderCacheMark {
    std::filesystem::path folder;  // empty: no cache (the temporary store, tests)
    std::string key;
    std::weak_ptr<const tsb::RecordJournal> journal;
    std::uint64_t journal_pos = 0;
    std::shared_ptr<const HeaderTable> table;  // the last table read whole, for the next reader of that state
};

// The key of the library's headers as they stand; none when they hold uncommitted changes,
// the library is encrypted or has no stored headers tree.
std::optional<std::string> header_cache_key(tsb::TsbLibrary& lib);
std::filesystem::path header_cache_file(const std::filesystem::path& folder, const tsb::TsbLibrary& lib);

std::string encode_header_cache(std::string_view key, const std::vector<CachedHeader>& rows);
// None on any doubt: another key, a bad checksum or layout, keys out of order.
std::optional<std::vector<CachedHeader>> decode_header_cache(std::string_view bytes, std::string_view key);

// Every non-empty header, in key order, as for_each_header_facts gives it: the mark's table
// when it holds the library's current state, else the cache file's, else read from the
// library (and, when the whole walk succeeded, written to the cache and kept in the mark).
// Without a mark, or with an empty folder, the headers are read. After a failed walk the
// table holds the headers visited before the error, which `status` gives.
struct HeaderTableRead {
    std::shared_ptr<const HeaderTable> table;  // never null
    tsb::TsbStatus status;
};
HeaderTableRead read_header_table(tsb::TsbLibrary& lib, HeaderCacheMark* mark);

// Brings the cache to the library's current committed state by laying the records written
// since the file matched (the journal) over it; the library's headers must be committed.
// Nothing happens when the file is already current, cannot be followed, or is unreadable (the
// next opening reads the headers instead). The error text of a failed write.
std::expected<void, std::string> refresh_header_cache(tsb::TsbLibrary& lib, HeaderCacheMark& mark);

}  // namespace velqa::app
