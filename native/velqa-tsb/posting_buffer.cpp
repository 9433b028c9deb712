/*
 * Collects keys and values in memory and gives them back in key order, the newest value winning. A
 * put lands in recent_; once full, that list is sorted into a run at the end of runs_, and runs
 * too close in size are merged. find and with_prefix read the lists as they are, while front and
 * drop_front first merge everything into one run. front_ counts the entries already taken from the
 * first run, so readers of that run must start there. To drain the buffer, call front, store what
 * it gave, then call drop_front.
 */
#include "velqa-tsb/posting_buffer.hpp"

#include <algorithm>

namespace velqa::tsb {

namespace {

template <class E>
bool key_less(const E& a, const E& b) {
    return a.key < b.key;
}

// a and b sorted with unique keys; b's entry wins where both hold a key.
template <class E>
std::vector<E> merged(const std::vector<E>& a, std::size_t a_from, const std::vector<E>& b) {
    std::vector<E> out;
    out.reserve(a.size() - a_from + b.size());
    auto i = a.begin() + static_cast<std::ptrdiff_t>(a_from);
    auto j = b.begin();
    while (i != a.end() && j != b.end()) {
        if (i->key < j->key) {
            out.push_back(*i++);
        } else {
            // Neither key is smaller here when they are equal, so a's older entry is stepped over
            // and b's is taken.
            if (!(j->key < i->key)) ++i;
            out.push_back(*j++);
        }
    }
    out.insert(out.end(), i, a.end());
    out.insert(out.end(), j, b.end());
    return out;
}

}  // namespace

bool PostingBuffer::put(ByteView key, ByteView value) {
    if (key.size() != kKeyBytes || value.size() > kMaxValueBytes) return false;
    Entry e{};
    std::copy(key.begin(), key.end(), e.key.begin());
    e.value.len = static_cast<std::uint8_t>(value.size());
    std::copy(value.begin(), value.end(), e.value.bytes.begin());
    recent_.push_back(e);
    if (recent_.size() >= kRecent) seal_recent();
    return true;
}

void PostingBuffer::seal_recent() {
    if (recent_.empty()) return;
    // Sorted keeping the order of puts under one key, then the last of each kept.
    std::stable_sort(recent_.begin(), recent_.end(), key_less<Entry>);
    std::vector<Entry> run;
    run.reserve(recent_.size());
    // The newest put of a key comes last among its equals, so overwriting the back of the run
    // keeps it and leaves the keys unique.
    for (const Entry& e : recent_) {
        if (!run.empty() && run.back().key == e.key)
            run.back() = e;
        else
            run.push_back(e);
    }
    recent_.clear();
    runs_.push_back(std::move(run));
    // Each run at least twice the size of the next: a few dozen runs at most.
    while (runs_.size() >= 2 && runs_[runs_.size() - 2].size() - (runs_.size() == 2 ? front_ : 0) <
                                    2 * runs_.back().size()) {
        // Untaken sizes decide: 512 before 256 stays as it is, 500 before 256 is merged because
        // 500 is below 512. Only with two runs left is the first run the left side of the merge,
        // so only then does front_ apply.
        const std::size_t from = runs_.size() == 2 ? front_ : 0;
        std::vector<Entry> m = merged(runs_[runs_.size() - 2], from, runs_.back());
        runs_.pop_back();
        runs_.back() = std::move(m);
        // merged has dropped the taken entries, so the offset must go back to 0 or live postings
        // would be hidden.
        if (runs_.size() == 1) front_ = 0;
    }
}

void PostingBuffer::merge_all() {
    seal_recent();
    // Merging from the newest end keeps the newer run on the right, where it wins on equal keys.
    while (runs_.size() >= 2) {
        const std::size_t from = runs_.size() == 2 ? front_ : 0;
        std::vector<Entry> m = merged(runs_[runs_.size() - 2], from, runs_.back());
        runs_.pop_back();
        runs_.back() = std::move(m);
        if (runs_.size() == 1) front_ = 0;
    }
}

const PostingBuffer::Entry* PostingBuffer::find_in(const std::vector<Entry>& run, std::size_t from,
                                                   const KeyBytes& key) {
    auto it = std::lower_bound(run.begin() + static_cast<std::ptrdiff_t>(from), run.end(), key,
                               [](const Entry& e, const KeyBytes& k) { return e.key < k; });
    return it != run.end() && it->key == key ? &*it : nullptr;
}

std::size_t PostingBuffer::size() const {
    std::size_t n = recent_.size();
    for (const auto& run : runs_) n += run.size();
    return n - front_;
}

std::optional<Bytes> PostingBuffer::find(ByteView key) const {
    if (key.size() != kKeyBytes) return std::nullopt;
    KeyBytes k{};
    std::copy(key.begin(), key.end(), k.begin());
    auto bytes = [](const Value& v) { return Bytes(v.bytes.begin(), v.bytes.begin() + v.len); };
    // Newest first: recent_ backwards, then the runs from last to first, so the first hit is the
    // current value.
    for (auto it = recent_.rbegin(); it != recent_.rend(); ++it)
        if (it->key == k) return bytes(it->value);
    for (std::size_t r = runs_.size(); r-- > 0;)
        if (const Entry* e = find_in(runs_[r], r == 0 ? front_ : 0, k)) return bytes(e->value);
    return std::nullopt;
}

std::vector<std::pair<Bytes, Bytes>> PostingBuffer::with_prefix(ByteView prefix) const {
    auto starts = [&](const KeyBytes& k) {
        return prefix.size() <= k.size() && std::equal(prefix.begin(), prefix.end(), k.begin());
    };
    // The prefix padded with zeros is the smallest key that can start with it, so the search lands
    // on the first match in each run. A prefix longer than 28 bytes is cut here, but starts then
    // accepts nothing.
    KeyBytes low{};
    std::copy_n(prefix.begin(), std::min(prefix.size(), kKeyBytes), low.begin());
    // (entry, age): the newest put under a key is the one kept.
    std::vector<std::pair<Entry, std::size_t>> found;
    std::size_t age = 0;
    for (std::size_t r = 0; r < runs_.size(); ++r, ++age) {
        auto it = std::lower_bound(runs_[r].begin() + static_cast<std::ptrdiff_t>(r == 0 ? front_ : 0),
                                   runs_[r].end(), low, [](const Entry& e, const KeyBytes& k) { return e.key < k; });
        for (; it != runs_[r].end() && starts(it->key); ++it) found.emplace_back(*it, age);
    }
    for (const Entry& e : recent_) {
        if (starts(e.key)) found.emplace_back(e, age);
        ++age;
    }
    // With a key at age 0 and again at age 3, the age 3 entry sorts first and the loop below skips
    // the other.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first.key < b.first.key || (a.first.key == b.first.key && a.second > b.second);
    });
    std::vector<std::pair<Bytes, Bytes>> out;
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (i != 0 && found[i].first.key == found[i - 1].first.key) continue;
        const Entry& e = found[i].first;
        out.emplace_back(Bytes(e.key.begin(), e.key.end()), Bytes(e.value.bytes.begin(), e.value.bytes.begin() + e.value.len));
    }
    return out;
}

std::vector<std::pair<Bytes, Bytes>> PostingBuffer::front(std::size_t n) {
    merge_all();
    std::vector<std::pair<Bytes, Bytes>> out;
    if (runs_.empty()) return out;
    const std::vector<Entry>& run = runs_.front();
    const std::size_t end = std::min(run.size(), front_ + n);
    out.reserve(end - front_);
    for (std::size_t i = front_; i < end; ++i)
        out.emplace_back(Bytes(run[i].key.begin(), run[i].key.end()),
                         Bytes(run[i].value.bytes.begin(), run[i].value.bytes.begin() + run[i].value.len));
    return out;
}

// Counts from the smallest key held now. A put between front and this call can bring in a smaller
// key, which would then be among those dropped.
void PostingBuffer::drop_front(std::size_t n) {
    merge_all();
    if (runs_.empty()) return;
    front_ = std::min(runs_.front().size(), front_ + n);
    if (front_ == runs_.front().size()) clear();
}

void PostingBuffer::clear() {
    runs_.clear();
    runs_.shrink_to_fit();
    front_ = 0;
    recent_.clear();
}

}  // namespace velqa::tsb
