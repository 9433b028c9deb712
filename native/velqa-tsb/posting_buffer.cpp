#include "velqa-tsb/posting_buffer.hpp"

#include <algorithm>

namespace velqa::tsb {

bool PostingBuffer::put(ByteView key, ByteView value) {
    if (key.size() != kKeyBytes || value.size() > kMaxValueBytes) return false;
    KeyBytes k{};
    std::copy(key.begin(), key.end(), k.begin());
    Value v;
    v.len = static_cast<std::uint8_t>(value.size());
    std::copy(value.begin(), value.end(), v.bytes.begin());
    if (auto* at = const_cast<Entry*>(find_in_run(k))) {
        at->value = v;
        return true;
    }
    tail_.insert_or_assign(k, v);
    // The tail grows with the run, so each posting is copied a bounded number of times.
    if (tail_.size() >= std::max(kTailMerge, (run_.size() - front_) / 4)) merge_tail();
    return true;
}

const PostingBuffer::Entry* PostingBuffer::find_in_run(const KeyBytes& key) const {
    const auto first = run_.begin() + static_cast<std::ptrdiff_t>(front_);
    auto it = std::lower_bound(first, run_.end(), key, [](const Entry& e, const KeyBytes& k) { return e.key < k; });
    return it != run_.end() && it->key == key ? &*it : nullptr;
}

std::optional<Bytes> PostingBuffer::find(ByteView key) const {
    if (key.size() != kKeyBytes) return std::nullopt;
    KeyBytes k{};
    std::copy(key.begin(), key.end(), k.begin());
    auto bytes = [](const Value& v) { return Bytes(v.bytes.begin(), v.bytes.begin() + v.len); };
    if (const Entry* e = find_in_run(k)) return bytes(e->value);
    if (auto it = tail_.find(k); it != tail_.end()) return bytes(it->second);
    return std::nullopt;
}

void PostingBuffer::merge_tail() {
    std::vector<Entry> merged;
    merged.reserve(run_.size() - front_ + tail_.size());
    auto a = run_.begin() + static_cast<std::ptrdiff_t>(front_);
    for (const auto& [k, v] : tail_) {
        for (; a != run_.end() && a->key < k; ++a) merged.push_back(*a);
        merged.push_back(Entry{k, v});
    }
    merged.insert(merged.end(), a, run_.end());
    run_ = std::move(merged);
    front_ = 0;
    tail_.clear();
}

std::vector<std::pair<Bytes, Bytes>> PostingBuffer::with_prefix(ByteView prefix) const {
    std::vector<std::pair<Bytes, Bytes>> out;
    auto starts = [&](const KeyBytes& k) {
        return prefix.size() <= k.size() && std::equal(prefix.begin(), prefix.end(), k.begin());
    };
    auto pair_of = [](const KeyBytes& k, const Value& v) {
        return std::pair<Bytes, Bytes>(Bytes(k.begin(), k.end()), Bytes(v.bytes.begin(), v.bytes.begin() + v.len));
    };
    KeyBytes low{};
    std::copy_n(prefix.begin(), std::min(prefix.size(), kKeyBytes), low.begin());
    auto r = std::lower_bound(run_.begin() + static_cast<std::ptrdiff_t>(front_), run_.end(), low,
                              [](const Entry& e, const KeyBytes& k) { return e.key < k; });
    auto t = tail_.lower_bound(low);
    // Both parts in key order, merged; their keys never coincide.
    for (;;) {
        const bool rok = r != run_.end() && starts(r->key);
        const bool tok = t != tail_.end() && starts(t->first);
        if (!rok && !tok) break;
        if (rok && (!tok || r->key < t->first)) {
            out.push_back(pair_of(r->key, r->value));
            ++r;
        } else {
            out.push_back(pair_of(t->first, t->second));
            ++t;
        }
    }
    return out;
}

std::vector<std::pair<Bytes, Bytes>> PostingBuffer::front(std::size_t n) {
    if (!tail_.empty()) merge_tail();
    std::vector<std::pair<Bytes, Bytes>> out;
    const std::size_t end = std::min(run_.size(), front_ + n);
    out.reserve(end - front_);
    for (std::size_t i = front_; i < end; ++i)
        out.emplace_back(Bytes(run_[i].key.begin(), run_[i].key.end()),
                         Bytes(run_[i].value.bytes.begin(), run_[i].value.bytes.begin() + run_[i].value.len));
    return out;
}

void PostingBuffer::drop_front(std::size_t n) {
    if (!tail_.empty()) merge_tail();
    front_ = std::min(run_.size(), front_ + n);
    if (front_ == run_.size()) clear();
}

void PostingBuffer::clear() {
    run_.clear();
    run_.shrink_to_fit();
    front_ = 0;
    tail_.clear();
}

}  // namespace velqa::tsb
