// Position postings written and not yet put into "positions". A sorted run of fixed-size
// entries (40 bytes a posting) and a small ordered tail of the latest writes, merged into
// the run when the tail grows: an import can hold millions of postings and put them in one
// pass in key order, where a map would spend several times the memory.
//
// Keys are the 28-byte posting keys, values at most 11 bytes (is_var and a LEB128 number).
// A later put under a key replaces the earlier value. One owner, no locks.
#pragma once

#include "velqa-tsb/storage.hpp"

#include <array>
#include <cstdint>
#include <map>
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
        if (!tail_.empty()) merge_tail();
        for (std::size_t i = front_; i < run_.size(); ++i)
            if (!each(ByteView(run_[i].key), ByteView(run_[i].value.bytes.data(), run_[i].value.len))) return false;
        return true;
    }

    bool empty() const { return tail_.empty() && front_ == run_.size(); }
    std::size_t size() const { return run_.size() - front_ + tail_.size(); }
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
    static constexpr std::size_t kTailMerge = 65'536;

    void merge_tail();
    const Entry* find_in_run(const KeyBytes& key) const;

    std::vector<Entry> run_;  // sorted, unique keys; entries before front_ were taken
    std::size_t front_ = 0;
    std::map<KeyBytes, Value> tail_;  // keys not in the run; merged at a quarter of its size
};

}  // namespace velqa::tsb
