// Pages of the paged trees: references to them, what a page holds, its binary form (the
// only one written) and the older JSON form of version-2 containers (read only).
// Keys compare bytewise as unsigned bytes, a prefix before its extensions (what
// std::vector<std::uint8_t>'s operator< does).
#pragma once

#include "velqa-tsb/segentry.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velqa::tsb {

using Key = Bytes;

struct PageRef {
    enum class Kind : std::uint8_t { Stored, Dirty, Empty };
    Kind kind = Kind::Empty;
    SegEntry stored;             // Stored
    std::uint64_t dirty_id = 0;  // Dirty

    static PageRef of_stored(const SegEntry& e) { return PageRef{Kind::Stored, e, 0}; }
    static PageRef of_dirty(std::uint64_t id) { return PageRef{Kind::Dirty, {}, id}; }
    static PageRef empty() { return PageRef{}; }
    bool is_stored() const { return kind == Kind::Stored; }
    bool operator==(const PageRef&) const = default;
};

struct PageValue {
    enum class Kind : std::uint8_t { Inline, Large };
    Kind kind = Kind::Inline;
    Bytes bytes;                   // Inline
    bool holds_refs = false;       // Inline: written with value tag 1
    std::uint64_t length = 0;      // Large
    std::vector<SegEntry> chunks;  // Large: VALUE_CHUNK frames in value order

    static PageValue of_inline(Bytes b) { return PageValue{Kind::Inline, std::move(b), false, 0, {}}; }
    static PageValue of_large(std::uint64_t len, std::vector<SegEntry> c) {
        return PageValue{Kind::Large, {}, false, len, std::move(c)};
    }
    bool operator==(const PageValue&) const = default;
};

struct PageEntry {
    Key key;
    PageValue value;
    bool operator==(const PageEntry&) const = default;
};

struct PageChild {
    Key key;  // the greatest key below the child
    PageRef ref;
    bool operator==(const PageChild&) const = default;
};

// A leaf has entries, an internal page children; a valid page has exactly one list non-empty.
struct Page {
    std::vector<PageEntry> entries;
    std::vector<PageChild> children;
    bool is_leaf() const { return children.empty(); }
    bool operator==(const Page&) const = default;
};

using SharedPage = std::shared_ptr<const Page>;

// Changed pages not yet written, by id. Pages stay here until written or until the change
// that replaces them is in place (`retired`), and a failed change drops only the pages it
// made (`fresh`), so an I/O error never loses what was changed before it.
// Pages are held mutable so that an edit can move a page out instead of copying it.
struct DirtyPageTable {
    std::unordered_map<std::uint64_t, std::shared_ptr<Page>> pages;
    std::uint64_t next_id = 1;
    std::uint64_t bytes = 0;  // sum of the page size estimates held
    std::vector<std::uint64_t> fresh;
    std::vector<std::uint64_t> retired;
};

// Decoded pages read from frames, least recently used first; at most 128 pages and 16 MiB
// of estimates. Cached pages are never changed: a write works on a copy.
struct PageCache {
    static constexpr std::size_t kMaxPages = 128;
    static constexpr std::uint64_t kMaxBytes = 16'777'216;
    struct Item {
        std::uint64_t offset = 0;
        std::uint64_t estimate = 0;
        SharedPage page;
    };
    std::vector<Item> items;
    std::uint64_t bytes = 0;
};

// Either form, with the checks every page passes before use.
TsbResult<Page> decode_page(ByteView bytes);
// The binary form; every child must already be Stored (not checked here).
Bytes encode_page(const Page& page);
std::optional<Key> page_last_key(const Page& page);
// The memory a page is accounted for in the cache and the dirty-page table.
std::uint64_t page_size_estimate(const Page& page);

// Lower-case hex only ("hex length", "hex").
TsbResult<Bytes> hex_decode(std::string_view text);
std::string hex_encode_lower(ByteView bytes);

inline Key key_of(std::string_view s) { return Key(s.begin(), s.end()); }
inline std::string_view text_of(ByteView b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

}  // namespace velqa::tsb
