// The account host's link to the service client: the sending ends of the command channel
// and of the catalog request channel (room for one request), the receiving end of the event
// channel, and the members the client shares with its threads and the host. Everything is
// shared by reference count and lives as long as its last holder; the atomics are read with
// acquire and written with release (or sequentially consistent) ordering; the revision slot
// is the only lock, taken whole in one short section.
//
// `new_client_link` makes a link nobody serves: commands and catalog requests wait in their
// channels and no event arrives. The service client binds the other ends when it starts.
#pragma once

#include "velqa-base/channel.hpp"
#include "velqa-base/job.hpp"
#include "velqa-base/poison_mutex.hpp"
#include "velqa-base/wake_slot.hpp"
#include "velqa-store/account.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace velqa::store {

// The running slots: a sender stores the command's generation + 1 before sending, the worker
// gives the slot back to 0 with a compare-and-swap from that value.
inline constexpr std::size_t kRunningGuest = 0;  // also the account refresh the host asks for
inline constexpr std::size_t kRunningProgress = 2;
inline constexpr std::size_t kRunningDeletion = 3;
inline constexpr std::size_t kRunningCompletion = 4;  // sign-in completion and link poll
inline constexpr std::size_t kRunningSlots = 5;

// Shared by the client and its catalog event thread.
class CatalogEventsControl {
public:
    // Keeps the larger of the stored revision and this one and marks it pending.
    void announce(std::uint64_t revision);
    // The pending revision, clearing the mark; none when nothing is pending or the slot's
    // lock was poisoned.
    std::optional<std::uint64_t> take_pending();

    std::atomic<std::uint64_t> reconnect{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> enabled{true};

private:
    base::PoisonMutex mutex_;
    bool pending_ = false;           // guarded by mutex_
    std::uint64_t latest_revision_ = 0;  // guarded by mutex_
};

// The shell's activation: swaps `active` into `enabled` and, when that changed it, raises
// `reconnect` so an open stream closes. True when it changed.
bool set_catalog_events_active(CatalogEventsControl& control, bool active);

struct ClientLink {
    std::shared_ptr<base::Channel<AccountCommand>> commands;
    std::shared_ptr<base::Channel<StoreRequest>> catalog;
    std::shared_ptr<base::Channel<AccountEvent>> events;

    std::shared_ptr<std::atomic<std::uint64_t>> generation;
    std::shared_ptr<std::array<std::atomic<std::uint64_t>, kRunningSlots>> running;
    std::shared_ptr<std::atomic<std::uint64_t>> blocking_work;
    std::shared_ptr<std::atomic<std::uint8_t>> account_phase;
    std::shared_ptr<std::atomic<bool>> signed_in;
    std::shared_ptr<std::atomic<bool>> shutdown;
    std::shared_ptr<base::WakeSlot> repaint;
    std::shared_ptr<CatalogEventsControl> catalog_events;
};

// Fresh channels and members (generation 0, slots 0, phase 0, nothing signed in), unserved.
ClientLink new_client_link();

// A job token over the link's generation and shutdown flag.
base::JobToken new_job_token(const ClientLink& link);

// Stores `generation + 1` into a running slot.
void claim_running(const ClientLink& link, std::size_t slot, std::uint64_t generation);
// Gives the slot back to 0 only when it still holds `generation + 1`; true when it did.
bool give_back_running(const ClientLink& link, std::size_t slot, std::uint64_t generation);
// Some slot claimed, or blocking work under way.
bool account_operation_running(const ClientLink& link);

}  // namespace velqa::store
