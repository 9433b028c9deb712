/*
 * Keeps the facts of the query headers in one checksummed file and turns that file back into rows.
 * read_header_table is the way in: it answers from the table held in the mark, then from the
 * mapped file, and last by walking the library, encoding what it saw and decoding that again. A
 * table is therefore filled by read_rows on each path, and its views point into bytes the table
 * itself holds or maps. After a commit, refresh_header_cache replays the record journal from the
 * position in the mark, so mark and file must move forward together.
 */
#include "velqa-app/library/header_cache.hpp"

#include "velqa-base/atomic_file.hpp"
#include "velqa-base/huge_pages.hpp"
#include "velqa-tsb/blake3_hash.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/manifest.hpp"
#include "velqa-tsb/query_eval.hpp"
#include "velqa-tsb/query_pages.hpp"
#include "velqa-tsb/text.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <thread>
#include <unordered_set>

namespace velqa::app {
namespace {

// 2: the index generation and the record hash mark joined the facts (a file of 1 is refused and
// made again).
constexpr std::string_view kMagic = "tarsu-header-cache 2\n";
constexpr std::uint64_t kRootFrameMax = 64ull << 20;

std::string digest_hex(const tsb::Blake3Digest& d) {
    std::string out;
    out.reserve(d.size() * 2);
    for (std::uint8_t b : d) out += fmt::format("{:02x}", b);
    return out;
}

// Appends the file's primitives to one string. ViewReader takes them apart again, so a change on
// either side needs the other changed and a new kMagic.
class CacheWriter {
public:
    void u64(std::uint64_t v) {
        // Seven bits a byte, lowest first, the top bit set while more follow: 300 is 0x12C, so
        // 0xAC goes out, v becomes 2 and 0x02 ends the number. Zero takes one byte.
        while (v >= 0x80) {
            out.push_back(static_cast<char>((v & 0x7F) | 0x80));
            v >>= 7;
        }
        out.push_back(static_cast<char>(v));
    }
    void text(std::string_view s) {
        u64(s.size());
        out += s;
    }
    void texts(const std::vector<std::string>& list) {
        u64(list.size());
        for (const auto& s : list) text(s);
    }
    std::string out;
};

// The whole file in one read into a buffer of its size (a growing string would copy a large
// cache several times over); none when it is absent or unreadable.
std::optional<std::string> read_cache_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // Sized without being zeroed first: the read writes every byte that is kept.
        const auto size = static_cast<std::size_t>(st.st_size);
        std::string bytes;
        std::size_t got = 0;
        bytes.resize_and_overwrite(size, [&](char* p, std::size_t n) {
            while (got < n) {
                const ssize_t r = ::read(fd, p + got, n - got);
                if (r < 0 && errno == EINTR) continue;
                // Zero means the file is shorter than fstat said; the size test below then gives
                // none rather than a cut text.
                if (r <= 0) break;
                got += static_cast<std::size_t>(r);
            }
            return got;
        });
        if (got == size) out = std::move(bytes);
    }
    ::close(fd);
    return out;
}

tsb::Blake3Digest cache_digest(std::string_view bytes) {
    tsb::Blake3 h;
    h.update(bytes);
    return h.finalize();
}

// True when the mark's journal is the very object the library has now and still covers the entries
// from journal_pos on. Comparing owners both ways tests for one shared control block, which a new
// journal at a reused address would not pass. With base 100 a position of 99 is refused, as it
// lies before the first entry held, while a position equal to the end is allowed and leaves
// nothing to replay.
bool cache_journal_follows(const HeaderCacheMark& mark, const std::shared_ptr<tsb::RecordJournal>& journal) {
    return journal && !mark.journal.expired() && !mark.journal.owner_before(journal) &&
           !journal.owner_before(mark.journal) && mark.journal_pos >= journal->base &&
           mark.journal_pos <= journal->end();
}

// Called only when the file and the library hold the same state: from then on the journal's end is
// where the next refresh starts. Without a journal the position is 0 and refresh finds nothing to
// follow.
void remember_cache_state(HeaderCacheMark& mark, tsb::TsbLibrary& lib, std::string key) {
    mark.key = std::move(key);
    mark.journal = lib.container.record_journal;
    mark.journal_pos = lib.container.record_journal ? lib.container.record_journal->end() : 0;
}

}  // namespace

// Builds the text that names one committed state, from the manifest and the stored root of the
// headers tree. Without a stored root there are no bytes to name, and an encrypted library is
// turned away before its storage is read.
std::optional<std::string> header_cache_key(tsb::TsbLibrary& lib) {
    tsb::TsbContainer& c = lib.container;
    if (!c.storage || c.encrypted() || c.header.encrypted() || c.last_trailer_offset == 0) return std::nullopt;
    const auto root = c.roots.find(std::string(tsb::kQueryHeadersTree));
    if (root == c.roots.end() || !root->second.is_stored()) return std::nullopt;
    const tsb::SegEntry& at = root->second.stored;
    // Checked before the buffer is made, since frame_len comes from the library and sets the size
    // of the allocation.
    if (at.frame_len == 0 || at.frame_len > kRootFrameMax) return std::nullopt;
    // The root's own bytes: a file rewritten under the same ids cannot pass for the old one.
    tsb::Bytes frame(static_cast<std::size_t>(at.frame_len));
    if (!c.storage->read_at(at.offset, frame)) return std::nullopt;
    const tsb::Bytes manifest = tsb::encode_manifest(c.manifest);
    const auto frame_digest = tsb::blake3_digest({frame});
    const auto manifest_digest = tsb::blake3_digest({manifest});
    return fmt::format("file {} generation {} trailer {} at {} manifest {} root {} {} {} {} {} {} frame {}",
                       tsb::uuid_to_text(c.header.file_id), c.manifest.generation, c.last_trailer_offset,
                       c.manifest.committed_at_ms, digest_hex(manifest_digest), at.seg_id, at.kind, at.offset,
                       at.frame_len, at.aux_a, at.aux_b, digest_hex(frame_digest));
}

// Named by the file id alone, so a later state of a library replaces the earlier one; the key
// inside tells which state the file holds.
std::filesystem::path header_cache_file(const std::filesystem::path& folder, const tsb::TsbLibrary& lib) {
    return folder / (tsb::uuid_to_text(lib.container.header.file_id) + ".facts");
}

// Layout: kMagic, the key, the row count, the rows, then the digest of all that. Rows must come in
// ascending key order with no key twice, or read_rows refuses the result.
std::string encode_header_cache(std::string_view key, const std::vector<CachedHeader>& rows) {
    CacheWriter w;
    w.out += kMagic;
    w.text(key);
    w.u64(rows.size());
    for (const CachedHeader& r : rows) {
        const tsb::HeaderFacts& f = r.facts;
        // read_rows takes the fields in this same order. The first four texts must stay first, as
        // HeaderRow finds them by counting from the row's start.
        w.text(std::string_view(reinterpret_cast<const char*>(r.key.data()), r.key.size()));
        w.text(f.game_id);
        w.text(f.ordinal);
        w.text(f.modified_at);
        w.u64(f.folders.size());
        for (std::uint32_t id : f.folders) w.u64(id);
        w.texts(f.tags);
        w.text(r.search_texts);
        w.out.push_back(static_cast<char>(f.result));
        w.out.push_back(static_cast<char>(f.user_stars));
        // One bit a flag: a trashed record with a record hash gives 1 + 16 = 17. The five bits
        // reach at most 31, the limit read_rows sets.
        w.out.push_back(static_cast<char>((f.trashed ? 1 : 0) | (f.purged ? 2 : 0) | (f.suspect ? 4 : 0) |
                                          (r.odd_texts ? 8 : 0) | (f.record_hash ? 16 : 0)));
        w.u64(f.index_gen);
    }
    const auto d = cache_digest(w.out);
    w.out.append(reinterpret_cast<const char*>(d.data()), d.size());
    return std::move(w.out);
}

namespace {

// Views into the bytes the reader walks.
class ViewReader {
public:
    explicit ViewReader(std::string_view b) : b_(b) {}
    // The inverse of CacheWriter::u64: 0xAC 0x02 gives 0x2C + (2 << 7) = 300. False when the bytes
    // run out or the tenth still says that more follow.
    bool u64(std::uint64_t& v) {
        v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (pos_ >= b_.size()) return false;
            const auto c = static_cast<std::uint8_t>(b_[pos_++]);
            v |= std::uint64_t(c & 0x7F) << shift;
            if ((c & 0x80) == 0) return true;
        }
        return false;
    }
    bool text(std::string_view& s) {
        std::uint64_t n = 0;
        // pos_ never passes the size, so the subtraction cannot wrap, whereas pos_ + n could for a
        // huge length.
        if (!u64(n) || n > b_.size() - pos_) return false;
        s = b_.substr(pos_, static_cast<std::size_t>(n));
        pos_ += static_cast<std::size_t>(n);
        return true;
    }
    bool byte(std::uint8_t& v) {
        if (pos_ >= b_.size()) return false;
        v = static_cast<std::uint8_t>(b_[pos_++]);
        return true;
    }
    bool at_end() const { return pos_ == b_.size(); }
    const char* here() const { return b_.data() + pos_; }
    std::size_t remaining() const { return b_.size() - pos_; }

private:
    std::string_view b_;
    std::size_t pos_ = 0;
};

}  // namespace

bool search_texts_hold(std::string_view texts, std::string_view needle) {
    if (needle.empty()) return true;
    return ::memmem(texts.data(), texts.size(), needle.data(), needle.size()) != nullptr;
}

namespace {

bool read_rows(HeaderTable& t, std::string_view body, std::string_view key);

// Files above this have their digest checked on a second thread while the rows are read.
constexpr std::size_t kDigestBesideRows = 1u << 20;

// The rows of a table whose bytes are set; false on any doubt.
bool decode_rows(HeaderTable& t, std::string_view key) {
    constexpr std::size_t kDigest = sizeof(tsb::Blake3Digest);
    if (t.bytes.size() < kMagic.size() + kDigest || !t.bytes.starts_with(kMagic)) return false;
    const std::string_view body = t.bytes.substr(0, t.bytes.size() - kDigest);
    const char* sealed = t.bytes.data() + body.size();
    auto digest_holds = [body, sealed] {
        const auto d = cache_digest(body);
        return std::memcmp(d.data(), sealed, kDigest) == 0;
    };
    if (body.size() < kDigestBesideRows) return digest_holds() && read_rows(t, body, key);
    // Rows read from bytes that fail the digest are dropped with the table.
    bool held = false;
    // Declared after what it refers to, so that it is joined before held and digest_holds go even
    // when read_rows throws. held is not read until the join.
    std::jthread check([&held, &digest_holds] { held = digest_holds(); });
    const bool rows = read_rows(t, body, key);
    check.join();
    return held && rows;
}

// Fills the table from the bytes between kMagic and the digest. It may run before the digest is
// known, so lengths and counts are checked against the bytes left. On false the table is half
// filled and must be dropped.
bool read_rows(HeaderTable& t, std::string_view body, std::string_view key) {
    ViewReader r(body.substr(kMagic.size()));
    std::string_view stored_key;
    std::uint64_t count = 0;
    // Each row takes more than a byte, so a count above the bytes left is false; the test also
    // bounds the reserve below.
    if (!r.text(stored_key) || stored_key != key || !r.u64(count) || count > r.remaining()) return false;
    t.key = std::string(key);
    // Rows made as they are read, in one pass over memory rather than a zeroing pass first.
    const auto rows = static_cast<std::size_t>(count);
    t.rows.reserve(rows);
    // Fresh memory of a large table is faulted in 2 MB pages: in a new process the faults of
    // 4 KB ones are much of a first look at a large library.
    base::advise_huge_pages(t.rows.data(), rows * sizeof(HeaderRow));
    // Where each row's lists start in the pools, their spans set once the pools stop growing.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> lists(rows);
    std::string_view last_key;
    t.folders.reserve(rows);
    t.tags.reserve(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        HeaderRow& row = t.rows.emplace_back();
        row.start = r.here();
        std::string_view row_key, game_id, ordinal_text, modified_at;
        if (!r.text(row_key) || !r.text(game_id) || !r.text(ordinal_text) || !r.text(modified_at)) return false;
        // The walk's order, each key once (compared as unsigned bytes).
        if (i > 0 && !(last_key < row_key)) return false;
        last_key = row_key;
        t.keys_16 = t.keys_16 && row_key.size() == 16;
        std::uint64_t n = 0;
        if (!r.u64(n) || n > r.remaining()) return false;
        lists[i].first = static_cast<std::uint32_t>(t.folders.size());
        for (std::uint64_t k = 0; k < n; ++k) {
            std::uint64_t v = 0;
            if (!r.u64(v) || v > UINT32_MAX) return false;
            t.folders.push_back(static_cast<std::uint32_t>(v));
        }
        if (!r.u64(n) || n > r.remaining()) return false;  // each tag takes a byte at least
        lists[i].second = static_cast<std::uint32_t>(t.tags.size());
        for (std::uint64_t k = 0; k < n; ++k) {
            std::string_view tag;
            if (!r.text(tag)) return false;
            t.tags.push_back(tag);
        }
        const auto ordinal = tsb::parse_node_count(ordinal_text);
        const auto id = tsb::uuid_from_text(game_id);
        // Both must read for the row to be listable: ordinal_number 0 on its own does not tell a
        // real zero from an unreadable text.
        row.listable = ordinal && id;
        row.ordinal_number = ordinal.value_or(0);
        if (id) row.id = *id;
        row.modified_number = tsb::parse_node_count(modified_at).value_or(0);
        std::uint8_t result = 0, stars = 0, flags = 0;
        if (!r.text(row.search_texts) || !r.byte(result) || !r.byte(stars) || !r.byte(flags) ||
            !r.u64(row.index_gen))
            return false;
        // The result is checked before the cast below, so that no value above Unknown enters the
        // enum; a flag bit beyond the five is refused too.
        if (result > static_cast<std::uint8_t>(record::GameResult::Unknown) || flags > 31) return false;
        row.record_hash = flags & 16;
        row.odd_texts = flags & 8;
        if (row.odd_texts) ++t.odd_rows;
        row.result = static_cast<record::GameResult>(result);
        row.user_stars = stars;
        row.trashed = flags & 1;
        row.purged = flags & 2;
        row.suspect = flags & 4;
    }
    if (!r.at_end()) return false;
    for (std::size_t i = 0; i < t.rows.size(); ++i) {
        // A row's list ends where the next one starts: folder starts 0, 2, 2 in a pool of 5 give
        // row 0 two ids, row 1 none and row 2 three.
        const std::size_t folders_end = i + 1 < lists.size() ? lists[i + 1].first : t.folders.size();
        const std::size_t tags_end = i + 1 < lists.size() ? lists[i + 1].second : t.tags.size();
        t.rows[i].folders = std::span<const std::uint32_t>(t.folders).subspan(lists[i].first, folders_end - lists[i].first);
        // Looks for neighbours with left >= right: 3, 7, 9 has none and is ascending, 3, 3 has
        // such a pair and is not. An empty or single list counts as ascending.
        t.rows[i].folders_ascending =
            std::adjacent_find(t.rows[i].folders.begin(), t.rows[i].folders.end(), std::greater_equal<>()) ==
            t.rows[i].folders.end();
        if (!t.rows[i].folders_ascending) t.unsorted_folders.push_back(i);
        t.rows[i].tags = std::span<const std::string_view>(t.tags).subspan(lists[i].second, tags_end - lists[i].second);
    }
    return true;
}

// The cache file mapped read only, the table's views pointing into the mapping: no buffer to
// fault in and fill. Its pages are asked for in one go without waiting for them, so a file
// out of memory is read from disk while its first rows are decoded and digested. The file is
// only ever replaced by a rename, never rewritten in place, so the mapping keeps the bytes it
// was opened on. None when the file is absent, empty or unreadable.
std::shared_ptr<HeaderTable> map_cache_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    void* at = MAP_FAILED;
    std::size_t size = 0;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        size = static_cast<std::size_t>(st.st_size);
        at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (at != MAP_FAILED) (void)::madvise(at, size, MADV_WILLNEED);
    }
    ::close(fd);
    if (at == MAP_FAILED) return nullptr;
    auto t = std::make_shared<HeaderTable>();
    // The mapping outlives the closed descriptor; the deleter carries the size because munmap
    // needs it.
    t->mapping = std::shared_ptr<const void>(at, [size](const void* p) { ::munmap(const_cast<void*>(p), size); });
    t->bytes = std::string_view(static_cast<const char*>(at), size);
    return t;
}

}  // namespace

std::shared_ptr<const HeaderTable> decode_header_table(std::string bytes, std::string_view key) {
    auto t = std::make_shared<HeaderTable>();
    // The view is taken after the move: a short string keeps its bytes inside the object, so a
    // view of the argument would point at the wrong place.
    t->made = std::move(bytes);
    t->bytes = t->made;
    if (!decode_rows(*t, key)) return nullptr;
    return t;
}

std::optional<std::vector<CachedHeader>> decode_header_cache(std::string_view bytes, std::string_view key) {
    const auto t = decode_header_table(std::string(bytes), key);
    if (!t) return std::nullopt;
    std::vector<CachedHeader> rows(t->rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const HeaderRow& from = t->rows[i];
        CachedHeader& row = rows[i];
        tsb::HeaderFacts& f = row.facts;
        const std::string_view key_bytes = from.key();
        row.key.assign(key_bytes.begin(), key_bytes.end());
        f.game_id = from.game_id();
        f.ordinal = from.ordinal();
        f.modified_at = from.modified_at();
        f.folders.assign(from.folders.begin(), from.folders.end());
        f.tags.assign(from.tags.begin(), from.tags.end());
        row.search_texts = from.search_texts;
        row.odd_texts = from.odd_texts;
        f.result = from.result;
        f.user_stars = from.user_stars;
        f.trashed = from.trashed;
        f.purged = from.purged;
        f.suspect = from.suspect;
        f.index_gen = from.index_gen;
        f.record_hash = from.record_hash;
    }
    return rows;
}

CachedHeader cached_header(const tsb::Key& key, tsb::HeaderFacts&& facts) {
    CachedHeader row;
    row.key = key;
    // The joined texts are made before the raw ones are cleared; the other way round a search
    // would have nothing to look in.
    row.search_texts = tsb::joined_search_texts(facts, row.odd_texts);
    facts.texts.clear();
    row.facts = std::move(facts);
    return row;
}

HeaderTableRead read_header_table(tsb::TsbLibrary& lib, HeaderCacheMark* mark) {
    const std::optional<std::string> key =
        mark && !mark->folder.empty() ? header_cache_key(lib) : std::optional<std::string>();
    if (key && mark->table && mark->table->key == *key) return {mark->table, {}};
    std::filesystem::path file;
    if (key) {
        file = header_cache_file(mark->folder, lib);
        if (auto table = map_cache_file(file); table && decode_rows(*table, *key)) {
            remember_cache_state(*mark, lib, *key);
            mark->table = table;
            return {std::move(table), {}};
        }
    }
    std::vector<CachedHeader> rows;
    // A walk that fails part way is returned but neither written nor kept, since a file lacking
    // headers would still carry a valid key.
    auto walked = tsb::for_each_header_facts(
        lib, true, [&](const tsb::Key& k, tsb::HeaderFacts&& f) { rows.push_back(cached_header(k, std::move(f))); });
    const std::string table_key = key ? *key : std::string();
    std::string bytes = encode_header_cache(table_key, rows);
    rows.clear();
    // A failed write leaves no cache; the headers are read again next time.
    const bool kept = key && walked && base::write_file_atomic(file, bytes);
    auto table = decode_header_table(std::move(bytes), table_key);
    if (!table) return {std::make_shared<const HeaderTable>(), walked};  // cannot happen: our own encoding
    if (kept) {
        remember_cache_state(*mark, lib, *key);
        mark->table = table;
    }
    return {std::move(table), walked};
}

// Works on the file, not on mark.table, whose old key simply stops matching. Each early return
// leaves file and mark as they were.
std::expected<void, std::string> refresh_header_cache(tsb::TsbLibrary& lib, HeaderCacheMark& mark) {
    if (mark.folder.empty() || mark.key.empty()) return {};
    const std::optional<std::string> key = header_cache_key(lib);
    if (!key || *key == mark.key) return {};
    const std::shared_ptr<tsb::RecordJournal>& journal = lib.container.record_journal;
    if (!cache_journal_follows(mark, journal)) return {};
    const std::filesystem::path file = header_cache_file(mark.folder, lib);
    const auto bytes = read_cache_file(file);
    if (!bytes) return {};
    auto old = decode_header_cache(*bytes, mark.key);
    if (!old) return {};
    std::map<tsb::Key, CachedHeader> rows;
    for (CachedHeader& r : *old) {
        tsb::Key k = r.key;
        rows.emplace(std::move(k), std::move(r));
    }
    old->clear();
    std::unordered_set<tsb::Uuid, tsb::UuidHash> seen;
    // Positions count on across the journal's life, its array from base: position 105 with base
    // 100 is ids[5].
    for (std::uint64_t p = mark.journal_pos; p < journal->end(); ++p) {
        const tsb::Uuid& id = journal->ids[std::size_t(p - journal->base)];
        // The library gives a record's facts as they stand now, so a second entry for the same id
        // would add nothing.
        if (!seen.insert(id).second) continue;
        auto facts = tsb::load_header_facts(lib, id, true);
        if (!facts) return {};  // unreadable now: the next opening reads every header
        tsb::Key k(id.begin(), id.end());
        if (*facts)
            rows.insert_or_assign(k, cached_header(k, std::move(**facts)));
        else
            rows.erase(k);
    }
    std::vector<CachedHeader> out;
    out.reserve(rows.size());
    for (auto& [k, r] : rows) out.push_back(std::move(r));
    if (auto written = base::write_file_atomic(file, encode_header_cache(*key, out)); !written)
        return std::unexpected(written.error());
    // Only after the write: a failed one leaves the mark at the old position, and the next refresh
    // replays the same entries over the old file.
    remember_cache_state(mark, lib, *key);
    return {};
}

}  // namespace velqa::app
