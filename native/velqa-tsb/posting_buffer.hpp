// Position postings written and not yet put into "positions": sorted runs of fixed-size
// entries (40 bytes a posting), each about half the size of the one before it at most, and a
// short unsorted list of the latest writes. A put only appends; full lists become runs and
// runs of like size are merged, so each posting is copied a few times in long sequential
// passes instead of being looked up in a tree of millions: an import can hold millions of
// postings and put them in one pass in key order.
//
// Keys are the 28-byte posting keys, values at most 11 bytes (is_var and a LEB128 number).
// A later put under a key replaces the earlier value. One owner, no locks.
#pragma once

#include "velqa-tsb/storage.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace velqa::tsb {

class PostingBuffer {
public:
    static constexpr std::size_t kKeyBytes = 28;
    static constexpr std::size_t kMaxValueBytes = 11;

    // False (nothing kept) for a key of another length or a longer value.
    bool put(ByteView key, ByteView value);
    std::optional<Bytes> find(ByteView key) const;
    // The postings whose keys begin with `prefix`, in key order.
    std::vector<std::pair<Bytes, Bytes>> with_prefix(ByteView prefix) const;
    // Up to `n` postings from the smallest key; drop_front then forgets as many, so a failed
    // put of them keeps them held.
    std::vector<std::pair<Bytes, Bytes>> front(std::size_t n);
    void drop_front(std::size_t n);
    // Every posting in key order until `each` returns false; false then.
    template <class F>
    bool visit(F&& each) {
        merge_all();
        if (runs_.empty()) return true;
        const std::vector<Entry>& run = runs_.front();
        for (std::size_t i = front_; i < run.size(); ++i)
            if (!each(ByteView(run[i].key), ByteView(run[i].value.bytes.data(), run[i].value.len))) return false;
        return true;
    }

    bool empty() const { return size() == 0; }
    // Postings held; a key put again since the last merge of its runs counts twice.
    std::size_t size() const;
    void clear();

private:
    using KeyBytes = std::array<std::uint8_t, kKeyBytes>;
    struct Value {
        std::uint8_t len = 0;
        std::array<std::uint8_t, kMaxValueBytes> bytes{};
    };
    struct Entry {
        KeyBytes key;
        Value value;
    };
    static constexpr std::size_t kRecent = 256;

    void seal_recent();
    void merge_all();
    static const Entry* find_in(const std::vector<Entry>& run, std::size_t from, const KeyBytes& key);

    // Sorted runs with unique keys, oldest (largest) first; entries of the first before
    // front_ were taken. A key in a later run or in recent_ replaces it in earlier ones.
    std::vector<std::vector<Entry>> runs_;
    std::size_t front_ = 0;
    std::vector<Entry> recent_;  // in the order put
};

}  // namespace velqa::tsb
