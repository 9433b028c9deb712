// A memory store that fails on purpose, for crash and error tests of everything that
// writes containers. Mutating calls (append, write_at, set_len, sync) are counted from 1;
// an armed plan acts at the N-th counted call. Copies share the same bytes and plan, so a
// test keeps one copy while a container owns another.
#pragma once

#include "velqa-tsb/storage.hpp"

#include <memory>
#include <optional>

namespace velqa::tsb {

enum class FaultOp : std::uint8_t { Append, WriteAt, SetLen, Sync };

enum class FaultAction : std::uint8_t {
    Fail,      // the call fails with Io and changes nothing; later calls work (a passing error)
    Tear,      // the call writes only its first `keep` bytes, then fails; the device is dead
    CutAt,     // the store is cut to `cut_at` bytes and the call fails; the device is dead
    PowerCut,  // the call fails and every byte not yet synced is lost; the device is dead
};

struct FaultPlan {
    std::optional<FaultOp> only;  // count only this kind of call; none counts all four
    std::uint64_t nth = 1;
    FaultAction action = FaultAction::Fail;
    std::uint64_t keep = 0;    // Tear
    std::uint64_t cut_at = 0;  // CutAt
};

class FaultStorage final : public ContainerStorage {
public:
    FaultStorage();
    explicit FaultStorage(Bytes initial);  // the initial bytes count as synced

    void arm(FaultPlan plan);
    void disarm();
    void set_exclusive(bool exclusive);

    // Counted calls so far (those the plan counts, or all when disarmed).
    std::uint64_t calls() const;
    bool fired() const;
    bool dead() const;
    Bytes current() const;
    Bytes durable() const;
    // What a reopen after the fault sees: the synced bytes after a power cut, else the bytes as they are.
    Bytes after_crash() const;

    TsbResult<std::uint64_t> len() override;
    TsbStatus read_at(std::uint64_t offset, std::span<std::uint8_t> buf) override;
    TsbResult<std::uint64_t> append(ByteView bytes) override;
    TsbStatus write_at(std::uint64_t offset, ByteView bytes) override;
    TsbStatus set_len(std::uint64_t length) override;
    TsbStatus sync() override;
    bool is_exclusive() override;

    struct State;  // opaque, shared by the copies

private:
    std::shared_ptr<State> s_;
};

}  // namespace velqa::tsb
