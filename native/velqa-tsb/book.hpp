// Private opening books: read-only containers mapping position keys to scored moves,
// looked up from several threads on shared handles.
#pragma once

#include "velqa-tsb/container.hpp"
#include "velqa-tsb/error.hpp"
#include "velqa-tsb/segentry.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velqa::tsb {

struct BookDirEntry {
    std::uint64_t first_key = 0;  // smallest key of the block
    std::uint64_t block = 0;      // seg_id of its BOOK_BLOCK frame
    std::uint64_t third = 0;      // kept, not used
    bool operator==(const BookDirEntry&) const = default;
};

struct BookDirectory {
    std::vector<std::pair<std::string, std::string>> metadata;  // in file order
    std::vector<BookDirEntry> entries;                          // first_key strictly increasing
};

TsbResult<BookDirectory> decode_book_dir(ByteView payload);

struct BookRecord {
    std::uint64_t key = 0;
    std::vector<std::pair<std::uint16_t, std::int32_t>> moves;  // stored move, score; best first
};

// Scans a block from its start for `key`: the record, none when a greater key comes first
// or the block ends, or the decode failure that stopped the scan.
TsbResult<std::optional<BookRecord>> find_book_record(ByteView block, std::uint64_t key);

struct PrivateBookMove {
    std::string uci;
    std::int32_t score = 0;
    std::uint8_t flags = 0;  // the two flag bits of the stored move
    bool operator==(const PrivateBookMove&) const = default;
};

// Recently used block payloads of one book, at most 16, least recently used evicted. The
// mutex is held only to stamp, evict and insert; payloads are shared so an evicted block
// stays valid for a lookup still scanning it.
class BookBlockCache {
public:
    std::shared_ptr<const Bytes> find(std::uint64_t block);
    void insert(std::uint64_t block, std::shared_ptr<const Bytes> bytes);
    bool contains(std::uint64_t block) const;
    std::size_t size() const;

private:
    struct Entry {
        std::uint64_t stamp = 0;
        std::shared_ptr<const Bytes> bytes;
    };
    mutable std::mutex mu_;
    std::uint64_t counter_ = 0;
    std::map<std::uint64_t, Entry> blocks_;
};

// One open book file. After the open only the block cache changes.
struct BookHandle {
    TsbContainer container;  // opened read only
    BookDirectory directory;
    std::map<std::uint64_t, SegEntry> blocks;  // BOOK_BLOCK frames by seg_id
    std::unique_ptr<BookBlockCache> cache = std::make_unique<BookBlockCache>();
};

TsbResult<BookHandle> open_book_container(std::unique_ptr<ContainerStorage> storage, const OpenCredentials& creds,
                                          std::unique_ptr<EntropySource> entropy = nullptr);

// The legal book moves of the position from the first book that has any; none when no book
// does or the FEN does not read. Never fails; safe from several threads on shared handles.
std::optional<std::vector<PrivateBookMove>> book_lookup_moves(std::span<const BookHandle* const> books,
                                                              std::string_view fen);

}  // namespace velqa::tsb
