#include "velqa-tsb/key_order.hpp"

#include <algorithm>
#include <cerrno>
#include <queue>

#include <unistd.h>

namespace velqa::tsb {

namespace {

constexpr std::uint64_t kPairOverhead = 64;
constexpr std::size_t kReadChunk = 262'144;

bool by_key(const KeyValue& a, const KeyValue& b) { return a.first < b.first; }

void put_u32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t get_u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// One run of the temporary file read back in order, a chunk at a time.
class RunReader {
public:
    RunReader(int fd, long offset, std::uint64_t pairs) : fd_(fd), at_(offset), left_(pairs) {}

    // The next pair into `out`; false at the run's end.
    TsbResult<bool> next(KeyValue& out) {
        if (left_ == 0) return false;
        auto head = take(8);
        if (!head) return std::unexpected(head.error());
        const std::uint32_t klen = get_u32(*head), vlen = get_u32(*head + 4);
        auto key = take(klen);
        if (!key) return std::unexpected(key.error());
        out.first.assign(*key, *key + klen);
        auto value = take(vlen);
        if (!value) return std::unexpected(value.error());
        out.second.assign(*value, *value + vlen);
        --left_;
        return true;
    }

private:
    // The next n bytes, valid until the next call.
    TsbResult<const std::uint8_t*> take(std::size_t n) {
        if (buf_.size() - pos_ < n) {
            buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(pos_));
            pos_ = 0;
            const std::size_t have = buf_.size();
            buf_.resize(have + std::max(n - have, kReadChunk));
            std::size_t got = have;
            while (got < have + n) {
                const ssize_t r = ::pread(fd_, buf_.data() + got, buf_.size() - got, at_);
                if (r < 0 && errno == EINTR) continue;
                if (r < 0) return std::unexpected(tsb_error_from_io(errno));
                if (r == 0) return std::unexpected(TsbError::io("temporary run cut short"));
                got += static_cast<std::size_t>(r);
                at_ += r;
            }
            buf_.resize(got);
        }
        const std::uint8_t* p = buf_.data() + pos_;
        pos_ += n;
        return p;
    }

    int fd_;
    long at_;
    std::uint64_t left_;
    Bytes buf_;
    std::size_t pos_ = 0;
};

}  // namespace

KeyOrderWriter::KeyOrderWriter(TsbContainer& c, std::string tree, std::size_t batch_pairs, std::uint64_t run_bytes,
                               bool temporary_file)
    : c_(c),
      tree_(std::move(tree)),
      batch_pairs_(std::max<std::size_t>(batch_pairs, 1)),
      run_bytes_(run_bytes),
      temporary_file_(temporary_file),
      direct_(!temporary_file) {}

KeyOrderWriter::~KeyOrderWriter() {
    if (file_ != nullptr) std::fclose(file_);
}

TsbStatus KeyOrderWriter::add(std::vector<KeyValue> pairs) {
    for (auto& p : pairs) {
        held_bytes_ += p.first.size() + p.second.size() + kPairOverhead;
        held_.push_back(std::move(p));
    }
    if (held_bytes_ > run_bytes_) return spill();
    return {};
}

TsbStatus KeyOrderWriter::spill() {
    if (held_.empty()) return {};
    if (file_ == nullptr && !direct_) {
        file_ = std::tmpfile();
        direct_ = file_ == nullptr;
    }
    std::stable_sort(held_.begin(), held_.end(), by_key);
    if (direct_) {
        // No temporary file to be had: each run goes into the tree as it fills, slower
        // but the same in the end.
        std::vector<KeyValue> batch;
        for (auto& p : held_) {
            batch.push_back(std::move(p));
            if (batch.size() == batch_pairs_)
                if (auto r = put(batch); !r) return r;
        }
        held_.clear();
        held_bytes_ = 0;
        return put(batch);
    }
    if (std::fseek(file_, 0, SEEK_END) != 0) return std::unexpected(tsb_error_from_io(errno));
    const long offset = std::ftell(file_);
    if (offset < 0) return std::unexpected(tsb_error_from_io(errno));
    Bytes head;
    for (const auto& [key, value] : held_) {
        head.clear();
        put_u32(head, static_cast<std::uint32_t>(key.size()));
        put_u32(head, static_cast<std::uint32_t>(value.size()));
        if (std::fwrite(head.data(), 1, head.size(), file_) != head.size() ||
            std::fwrite(key.data(), 1, key.size(), file_) != key.size() ||
            std::fwrite(value.data(), 1, value.size(), file_) != value.size())
            return std::unexpected(tsb_error_from_io(errno));
    }
    runs_.push_back({offset, held_.size()});
    held_.clear();
    held_bytes_ = 0;
    return {};
}

TsbStatus KeyOrderWriter::put(std::vector<KeyValue>& batch) {
    if (batch.empty()) return {};
    auto r = paged_tree_put_batch(c_, tree_, std::move(batch));
    batch.clear();
    return r;
}

TsbStatus KeyOrderWriter::finish() {
    struct Reset {
        KeyOrderWriter& w;
        ~Reset() {
            w.held_.clear();
            w.held_bytes_ = 0;
            w.runs_.clear();
            w.direct_ = !w.temporary_file_;
            if (w.file_ != nullptr) std::fclose(w.file_);
            w.file_ = nullptr;
        }
    } reset{*this};

    std::vector<KeyValue> batch;
    if (runs_.empty()) {
        std::stable_sort(held_.begin(), held_.end(), by_key);
        for (auto& p : held_) {
            batch.push_back(std::move(p));
            if (batch.size() == batch_pairs_)
                if (auto r = put(batch); !r) return r;
        }
        return put(batch);
    }

    if (auto s = spill(); !s) return s;
    if (std::fflush(file_) != 0) return std::unexpected(tsb_error_from_io(errno));
    const int fd = ::fileno(file_);
    std::vector<RunReader> readers;
    std::vector<KeyValue> heads(runs_.size());
    for (const auto& run : runs_) readers.emplace_back(fd, run.offset, run.pairs);
    // Smallest key first; of equal keys the earlier run, so the later one is written after it.
    auto later = [&](std::size_t a, std::size_t b) {
        if (heads[a].first != heads[b].first) return heads[b].first < heads[a].first;
        return b < a;
    };
    std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> queue(later);
    for (std::size_t i = 0; i < readers.size(); ++i) {
        auto got = readers[i].next(heads[i]);
        if (!got) return std::unexpected(got.error());
        if (*got) queue.push(i);
    }
    while (!queue.empty()) {
        const std::size_t i = queue.top();
        queue.pop();
        batch.push_back(std::move(heads[i]));
        heads[i] = {};
        auto got = readers[i].next(heads[i]);
        if (!got) return std::unexpected(got.error());
        if (*got) queue.push(i);
        if (batch.size() == batch_pairs_)
            if (auto r = put(batch); !r) return r;
    }
    return put(batch);
}

}  // namespace velqa::tsb
