/*
 * Builds the shared link and keeps its small protocols: the pending catalog revision, the
 * reconnect count and the running slots. A slot is claimed with a generation and given back with
 * the same one, and 0 means free.
 */
#include "velqa-store/client_link.hpp"

#include <algorithm>

namespace velqa::store {

void CatalogEventsControl::announce(std::uint64_t revision) {
    auto guard = mutex_.lock();
    // Announcing 9 and then 7 leaves one pending mark with revision 9.
    latest_revision_ = std::max(latest_revision_, revision);
    pending_ = true;
}

std::optional<std::uint64_t> CatalogEventsControl::take_pending() {
    if (mutex_.poisoned()) return std::nullopt;
    auto guard = mutex_.lock();
    if (!pending_) return std::nullopt;
    pending_ = false;
    // The revision is kept after it is taken, so a later, smaller announcement yields this larger
    // one again.
    return latest_revision_;
}

bool set_catalog_events_active(CatalogEventsControl& control, bool active) {
    // The exchange lets one caller see each change, so `reconnect` rises once per change.
    if (control.enabled.exchange(active) == active) return false;
    control.reconnect.fetch_add(1);
    return true;
}

ClientLink new_client_link() {
    ClientLink l;
    l.commands = std::make_shared<base::Channel<AccountCommand>>();
    l.catalog = std::make_shared<base::Channel<StoreRequest>>(std::size_t{1});
    l.events = std::make_shared<base::Channel<AccountEvent>>();
    l.generation = std::make_shared<std::atomic<std::uint64_t>>(0);
    l.running = std::make_shared<std::array<std::atomic<std::uint64_t>, kRunningSlots>>();
    for (auto& slot : *l.running) slot.store(0);
    l.blocking_work = std::make_shared<std::atomic<std::uint64_t>>(0);
    l.account_phase = std::make_shared<std::atomic<std::uint8_t>>(0);
    l.signed_in = std::make_shared<std::atomic<bool>>(false);
    l.shutdown = std::make_shared<std::atomic<bool>>(false);
    l.repaint = std::make_shared<base::WakeSlot>();
    l.catalog_events = std::make_shared<CatalogEventsControl>();
    return l;
}

base::JobToken new_job_token(const ClientLink& link) { return base::new_job_token(link.generation, link.shutdown); }

// The + 1 keeps generation 0 apart from a free slot.
void claim_running(const ClientLink& link, std::size_t slot, std::uint64_t generation) {
    (*link.running)[slot].store(generation + 1);
}

bool give_back_running(const ClientLink& link, std::size_t slot, std::uint64_t generation) {
    // If generation 4 claimed the slot (5) and generation 5 claimed it after (6), giving back 4
    // finds 6 and leaves the newer claim alone.
    std::uint64_t expected = generation + 1;
    return (*link.running)[slot].compare_exchange_strong(expected, 0);
}

// Slots are read one after another, so the answer is not a snapshot of a single moment.
bool account_operation_running(const ClientLink& link) {
    for (const auto& slot : *link.running)
        if (slot.load(std::memory_order_acquire) != 0) return true;
    return link.blocking_work->load(std::memory_order_acquire) != 0;
}

}  // namespace velqa::store
