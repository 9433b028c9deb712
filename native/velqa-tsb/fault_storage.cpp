/*
 * Keeps a container's bytes in memory next to a second copy that stands for what reached the disk
 * at the last sync. Reads and length queries look at the live bytes and go on working after a
 * fault, while the four mutating calls pass through one gate that counts them and fires the armed
 * plan. All state sits behind a shared pointer and one mutex, so copies of the object act as one
 * device. Each public method takes that mutex once and the gate relies on it being held.
 */
#include "velqa-tsb/fault_storage.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace velqa::tsb {

struct FaultStorage::State {
    mutable std::mutex mu;
    Bytes bytes;
    // Replaced by a copy of `bytes` at each sync that succeeds; a power cut puts it back into
    // `bytes`.
    Bytes synced;
    std::optional<FaultPlan> plan;
    std::uint64_t calls = 0;
    bool fired = false;
    bool dead = false;
    bool power_cut = false;
    bool exclusive = true;
};

namespace {

TsbError injected() { return TsbError::io("lỗi ghi giả lập"); }
TsbError device_dead() { return TsbError::io("thiết bị đã hỏng (giả lập)"); }

// Overwrites or extends, filling any gap with zeros: 2 bytes at offset 6 of a 4-byte store make it
// 8 long, with bytes 4 and 5 zero.
void write_into(Bytes& b, std::uint64_t offset, ByteView data) {
    const std::size_t end = static_cast<std::size_t>(offset) + data.size();
    if (end > b.size()) b.resize(end, 0);
    if (!data.empty()) std::memcpy(b.data() + offset, data.data(), data.size());
}

}  // namespace

FaultStorage::FaultStorage() : s_(std::make_shared<State>()) {}

FaultStorage::FaultStorage(Bytes initial) : s_(std::make_shared<State>()) {
    // The copy must come first, because the next line moves `initial` away.
    s_->bytes = initial;
    s_->synced = std::move(initial);
}

// Restarts the count, so `nth` is relative to this call, and lets a plan fire again. A dead device
// stays dead.
void FaultStorage::arm(FaultPlan plan) {
    std::lock_guard l(s_->mu);
    s_->plan = plan;
    s_->calls = 0;
    s_->fired = false;
}

void FaultStorage::disarm() {
    std::lock_guard l(s_->mu);
    s_->plan.reset();
}

void FaultStorage::set_exclusive(bool exclusive) {
    std::lock_guard l(s_->mu);
    s_->exclusive = exclusive;
}

std::uint64_t FaultStorage::calls() const {
    std::lock_guard l(s_->mu);
    return s_->calls;
}
bool FaultStorage::fired() const {
    std::lock_guard l(s_->mu);
    return s_->fired;
}
bool FaultStorage::dead() const {
    std::lock_guard l(s_->mu);
    return s_->dead;
}
Bytes FaultStorage::current() const {
    std::lock_guard l(s_->mu);
    return s_->bytes;
}
Bytes FaultStorage::durable() const {
    std::lock_guard l(s_->mu);
    return s_->synced;
}
Bytes FaultStorage::after_crash() const {
    std::lock_guard l(s_->mu);
    return s_->power_cut ? s_->synced : s_->bytes;
}

bool FaultStorage::is_exclusive() {
    std::lock_guard l(s_->mu);
    return s_->exclusive;
}

TsbResult<std::uint64_t> FaultStorage::len() {
    std::lock_guard l(s_->mu);
    return s_->bytes.size();
}

TsbStatus FaultStorage::read_at(std::uint64_t offset, std::span<std::uint8_t> buf) {
    std::lock_guard l(s_->mu);
    const std::uint64_t n = s_->bytes.size();
    // Testing the offset first keeps `n - offset` from wrapping below zero. An empty read exactly
    // at the end succeeds.
    if (offset > n || buf.size() > n - offset) return std::unexpected(TsbError::io("đọc quá cuối file"));
    if (!buf.empty()) std::memcpy(buf.data(), s_->bytes.data() + offset, buf.size());
    return {};
}

// One counted call: the plan's action when this is its N-th call, else `apply`.
// `tear` writes the first k bytes of the call's data.
template <class Apply, class Tear>
static TsbStatus counted(FaultStorage::State& s, FaultOp op, Apply apply, Tear tear) {
    // Calls on a dead device fail before they are counted.
    if (s.dead) return std::unexpected(device_dead());
    const bool counts = !s.plan || !s.plan->only || *s.plan->only == op;
    if (counts) ++s.calls;
    // `fired` makes a plan act once; after a Fail, later calls go through normally. An `nth` of 0
    // matches nothing, since the count is at least 1 here.
    if (s.plan && counts && !s.fired && s.calls == s.plan->nth) {
        s.fired = true;
        switch (s.plan->action) {
            case FaultAction::Fail: return std::unexpected(injected());
            case FaultAction::Tear:
                tear(s.plan->keep);
                s.dead = true;
                return std::unexpected(injected());
            case FaultAction::CutAt:
                // The call takes effect before the cut, so the cut can also remove bytes that this
                // same call wrote.
                apply();
                if (s.bytes.size() > s.plan->cut_at) s.bytes.resize(static_cast<std::size_t>(s.plan->cut_at));
                s.dead = true;
                return std::unexpected(injected());
            case FaultAction::PowerCut:
                s.bytes = s.synced;
                s.power_cut = true;
                s.dead = true;
                return std::unexpected(injected());
        }
    }
    apply();
    return {};
}

TsbResult<std::uint64_t> FaultStorage::append(ByteView bytes) {
    std::lock_guard l(s_->mu);
    State& s = *s_;
    // Read under the same lock as the write, so the returned offset is where these bytes start.
    const std::uint64_t at = s.bytes.size();
    auto r = counted(
        s, FaultOp::Append, [&] { write_into(s.bytes, at, bytes); },
        [&](std::uint64_t k) { write_into(s.bytes, at, bytes.first(std::min<std::uint64_t>(k, bytes.size()))); });
    if (!r) return std::unexpected(r.error());
    return at;
}

TsbStatus FaultStorage::write_at(std::uint64_t offset, ByteView bytes) {
    std::lock_guard l(s_->mu);
    State& s = *s_;
    return counted(
        s, FaultOp::WriteAt, [&] { write_into(s.bytes, offset, bytes); },
        [&](std::uint64_t k) { write_into(s.bytes, offset, bytes.first(std::min<std::uint64_t>(k, bytes.size()))); });
}

TsbStatus FaultStorage::set_len(std::uint64_t length) {
    std::lock_guard l(s_->mu);
    State& s = *s_;
    auto cut = [&] {
        // Shrinks only: a length at or past the end succeeds and leaves the bytes as they are.
        if (length < s.bytes.size()) s.bytes.resize(static_cast<std::size_t>(length));
    };
    // There is no data to write in part, so a Tear here changes no bytes but still kills the
    // device, as it does for sync.
    return counted(s, FaultOp::SetLen, cut, [&](std::uint64_t) {});
}

TsbStatus FaultStorage::sync() {
    std::lock_guard l(s_->mu);
    State& s = *s_;
    return counted(
        s, FaultOp::Sync, [&] { s.synced = s.bytes; }, [&](std::uint64_t) {});
}

}  // namespace velqa::tsb
