/*
 * Saves the store state under the account state lock and reads it back into the view. Both saves
 * and store requests enter through apply_account_request: requests go out on the service channels
 * stamped with the current generation, while a snapshot goes to the signed-out progress, the
 * shared snapshot or the learner's profile. A busy lock keeps the snapshot for another try; other
 * failures hand it to the profiles, which are flushed after a later save succeeds. Reading back
 * either merges the disk into the view or rebuilds the view from the disk.
 */
#include "velqa-account-host/store_steps.hpp"

#include "velqa-base/json.hpp"
#include "velqa-store-net/identity/account_file.hpp"
#include "velqa-store-net/identity/store.hpp"
#include "velqa-store-net/account/profiles.hpp"
#include "velqa-store-net/account/recovery.hpp"

#include <cstdio>
#include <cstdlib>

namespace velqa::accounthost {
namespace {

namespace sn = storenet;
using Failure = std::unexpected<std::string>;

constexpr std::string_view kLockBusy = "account state lock unavailable";
constexpr std::uint8_t kStateLoaded = 2;

std::uint8_t state_phase(const AccountHost& h) { return h.service.account_phase->load(std::memory_order_acquire); }

std::expected<std::string, std::string> snapshot_bytes(const store::StoreSnapshot& s) {
    auto bytes = store::serialize_store_state(s);
    if (!bytes) return Failure(bytes.error());
    return std::move(*bytes);
}

// Progress kept for nobody while signed out, under the lock the caller holds.
bool anonymous_scope(const AccountHost& h) {
    // An account file that cannot be read gives false, just like one that names an account, so
    // progress is kept for nobody only when the read succeeded and found none.
    const auto account = sn::read_account_json(h.store_dir);
    return account && !*account && (*h.service.running)[store::kRunningDeletion].load(std::memory_order_acquire) == 0 &&
           state_phase(h) == sn::kAccountPhaseSignedOut && sn::signed_out_marker_exists(h.store_dir);
}

std::expected<void, std::string> save_anonymous_progress(AccountHost& h, const store::StoreSnapshot& s) {
    // The lock is held until return, so the scope check and the write it permits happen under the
    // same hold.
    auto lock = sn::try_account_state_lock(h.store_dir);
    if (!lock) return Failure(lock.error());
    if (!anonymous_scope(h)) return Failure("anonymous playback scope is not selected");
    return sn::write_signed_out_progress(h.store_dir, s);
}

// Picks the path from memory alone; save_anonymous_progress checks the scope again under the lock.
// A snapshot with no progress takes the ordinary path through persist_store_snapshot.
bool anonymous_progress_case(const AccountHost& h, const store::StoreSnapshot& s) {
    return !h.owner_id && !store::account_operation_running(h.service) &&
           state_phase(h) == sn::kAccountPhaseSignedOut && !s.progress.empty();
}

// Carries whole seconds out of the nanosecond sum: 10 s 900,000,000 ns plus 250 ms sums to
// 1,150,000,000 ns, which gives 11 s 150,000,000 ns.
content::Instant later_ms(content::Instant t, std::int64_t ms) {
    const std::int64_t ns = std::int64_t(t.nanoseconds) + (ms % 1000) * 1'000'000;
    return {t.seconds + ms / 1000 + ns / 1'000'000'000, std::uint32_t(ns % 1'000'000'000)};
}

// A busy lock is another writer's moment (the worker fetching a token, a lesson's offline
// copy storing an object): the snapshot is kept and tried again. False once the lock has
// stayed busy past the grace, which is a failure to report.
bool keep_for_retry(AccountHost& h, const store::StoreSnapshot& s) {
    const content::Instant now = h.clocks.monotonic();
    const std::uint64_t g = h.service.generation->load(std::memory_order_acquire);
    content::Instant since = now;
    // The busy time runs on from the earlier try only for the same generation and owner; after an
    // account change it starts again at zero.
    if (h.snapshot_retry && h.snapshot_retry->generation == g && h.snapshot_retry->owner_id == h.owner_id)
        since = h.snapshot_retry->busy_since;
    // The nanosecond difference is signed because it can be negative: from 10 s 900,000,000 ns to
    // 11 s 100,000,000 ns is 1000 - 800 = 200 ms.
    const std::int64_t busy_ms = (now.seconds - since.seconds) * 1000 +
                                 (std::int64_t(now.nanoseconds) - std::int64_t(since.nanoseconds)) / 1'000'000;
    const bool within = busy_ms < kSnapshotBusyGraceMs;
    // Past the grace the lock is someone's for longer: a try a second, not ten.
    h.snapshot_retry = SnapshotRetry{s, h.owner_id, g, since, later_ms(now, within ? kSnapshotRetryMs : 1000)};
    return within;
}

void snapshot_failed(AccountHost& h, const store::StoreSnapshot& s, const std::string& error) {
    if (std::getenv("TARSU_STORE_LOG"))
        std::fprintf(stderr, "[learn] store snapshot not saved: %s\n", error.c_str());
    // The notice is raised on the first failure of a run only: save_failed, set just below, holds
    // it back until a save succeeds and clears the flag.
    if (!h.recovery_pending && !h.save_failed && h.profiles.unmerged.empty() && h.account_state_status == kStateLoaded)
        h.recovery_notice = true;
    h.save_failed = true;
    // A busy lock belongs to another writer right now: the state stays in memory for the
    // next save rather than wait for it on this thread.
    if (error == kLockBusy) return;
    if (h.owner_id)
        sn::reconcile_account_state(h.profiles, h.store_dir, *h.owner_id, s);
    else
        sn::park_unowned_progress(h.profiles, h.store_dir, s);
}

// A catalog request that cannot be queued is reported at once as a failed fetch. A progress
// request is sent at most once per generation, and its mark is taken back if the queue refuses it,
// so a later call can try again.
void forward_store_request(AccountHost& h, store::StoreRequestKind request) {
    const std::uint64_t g = h.service.generation->load(std::memory_order_acquire);
    if (std::holds_alternative<store::FetchCatalog>(request)) {
        const auto sent = h.service.catalog->try_send(store::StoreRequest{h.owner_id, std::move(request), g});
        if (sent != base::SendStatus::Sent) store_core_fetch_failed(h);
        return;
    }
    if (std::holds_alternative<store::FetchProgress>(request)) {
        // Once a generation: the mark says this generation's request went out.
        if (g + 1 == 0) return;
        std::uint64_t mark = h.request_mark_2->load(std::memory_order_acquire);
        do {
            if (mark >= g + 1) return;
        } while (!h.request_mark_2->compare_exchange_weak(mark, g + 1, std::memory_order_acq_rel));
        store::claim_running(h.service, store::kRunningProgress, g);
        if (h.service.commands->try_send(store::StoreRequest{h.owner_id, std::move(request), g}) !=
            base::SendStatus::Sent) {
            // Cleared only if the mark is still this generation's, so a newer generation's mark
            // survives.
            std::uint64_t expected = g + 1;
            h.request_mark_2->compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
            store::give_back_running(h.service, store::kRunningProgress, g);
        }
        return;
    }
    (void)h.service.commands->try_send(store::StoreRequest{h.owner_id, std::move(request), g});
}

}  // namespace

void continue_from_recovery(AccountHost& h, store::AccountProfiles recovered) {
    if (recovered.damaged && !h.recovery_pending) h.recovery_notice = true;
    h.recovery_pending = recovered.damaged;
    if (recovered.snapshot) {
        const store::StoreSnapshot& s = *recovered.snapshot;
        h.store_view.rev = s.rev;
        h.store_view.store_enabled = s.store_enabled;
        h.store_view.items = s.items;
        h.store_view.progress = s.progress;
        // Zero means the snapshot carries no interval, so the current one stays.
        if (s.refresh_minutes != 0) h.store_core.refresh_minutes = s.refresh_minutes;
        h.view_dirty = true;
    }
    h.account_state_status = kStateLoaded;
    h.store_user_id = recovered.owner;
    // The move comes last, because s above refers into recovered and the owner is copied from it.
    h.recovered = std::move(recovered);
}

std::expected<void, std::string> persist_store_snapshot(AccountHost& h, const store::StoreSnapshot& s) {
    auto lock = sn::try_account_state_lock(h.store_dir);
    if (!lock) return Failure(lock.error());
    const std::uint8_t phase = state_phase(h);
    // Returning success without writing makes the caller treat the snapshot as saved: it drops the
    // retry and clears save_failed.
    if (phase == 5 || phase == 6 || sn::signed_out_marker_exists(h.store_dir)) return {};
    const bool shared_files = !h.device_registered->load(std::memory_order_acquire);
    const auto snapshot_path = h.store_dir / std::string(sn::kLegacySnapshotName);
    if (!h.owner_id) {
        auto bytes = snapshot_bytes(s);
        if (!bytes) return Failure(bytes.error());
        if (!shared_files) return {};
        auto owner = sn::read_snapshot_owner(h.store_dir);
        if (!owner) return Failure(owner.error());
        // A learner's stripped snapshot is never overwritten by nobody's state.
        if (*owner) return {};
        return sn::write_private_state_file(snapshot_path, *bytes);
    }
    // The account file is read again under the lock, so a snapshot taken for one learner is not
    // written after the selection or the session kind on disk has changed.
    const auto account = sn::read_account_json(h.store_dir);
    if (!account) return Failure("account metadata unavailable");
    if (!*account || (*account)->user_id != *h.owner_id || (*account)->secure != h.device_session)
        return Failure("account selection changed before persistence");
    // Serialized once before any file is touched, so a state that cannot be encoded leaves the
    // files as they were.
    if (auto bytes = snapshot_bytes(s); !bytes) return Failure(bytes.error());
    // The full state goes to the learner's profile first. The shared snapshot then gets the
    // catalog only, and the owner file written after it names the learner, which is what stops the
    // branch above from overwriting it when no owner is set.
    if (auto saved = sn::save_user_profile(h.store_dir, *h.owner_id, s); !saved) return saved;
    if (!shared_files) return {};
    auto stripped = snapshot_bytes(sn::catalog_only_snapshot(s));
    if (!stripped) return Failure(stripped.error());
    if (auto w = sn::write_private_state_file(snapshot_path, *stripped); !w) return w;
    return sn::write_private_state_file(h.store_dir / std::string(sn::kSnapshotOwnerName),
                                        base::write_json(base::Json(*h.owner_id)));
}

void apply_account_request(AccountHost& h, AccountRequest request) {
    if (auto* kind = std::get_if<store::StoreRequestKind>(&request)) {
        forward_store_request(h, std::move(*kind));
        return;
    }
    const store::StoreSnapshot& s = std::get<SnapshotSave>(request).snapshot;
    const auto saved = anonymous_progress_case(h, s) ? save_anonymous_progress(h, s) : persist_store_snapshot(h, s);
    if (!saved) {
        // Within the grace a busy lock ends here quietly. Past it, keep_for_retry still holds the
        // snapshot for another try but returns false, so the failure is reported as well.
        if (saved.error() != kLockBusy) h.snapshot_retry.reset();
        else if (keep_for_retry(h, s)) return;
        snapshot_failed(h, s, saved.error());
        return;
    }
    h.snapshot_retry.reset();
    h.save_failed = false;
    // What was held for the disk goes there now, and comes back into the view as recovery reads it.
    if (store::has_unsaved_account_state(h.profiles)) {
        sn::flush_pending_account_state(h.profiles, h.store_dir);
        merge_recovered_account_state(h);
    }
}

// Starts from the recovered snapshot's catalog fields and takes items and progress from the view,
// which is newer than what was read at recovery.
store::StoreSnapshot current_store_snapshot(const AccountHost& h) {
    const store::StoreSnapshot& view = h.recovered.snapshot ? *h.recovered.snapshot : store::StoreSnapshot{};
    store::StoreSnapshot s = sn::catalog_only_snapshot(view);
    s.items = h.store_view.items;
    s.progress = h.store_view.progress;
    return s;
}

namespace {

// What recovery reads back now, flagged as at start; stripped of progress, offline copies and
// pending replacements unless it is the host's learner's.
std::optional<store::StoreSnapshot> recovered_for_learner(AccountHost& h) {
    store::AccountProfiles r = sn::recover_account_profiles(h.store_dir);
    if (r.damaged && !h.recovery_pending) h.recovery_notice = true;
    h.recovery_pending = r.damaged;
    if (r.snapshot && r.owner != h.store_user_id) r.snapshot = sn::catalog_only_snapshot(*r.snapshot);
    return std::move(r.snapshot);
}

}  // namespace

// The view wins for items: with A in the view and A and B on disk, A stays as the view has it and
// only B is added. Nothing changes when recovery finds no snapshot.
void merge_recovered_account_state(AccountHost& h) {
    const auto recovered = recovered_for_learner(h);
    if (!recovered) return;
    store::StoreSnapshot s = current_store_snapshot(h);
    for (const auto& [id, item] : recovered->items) s.items.try_emplace(id, item);
    sn::merge_progress(s, *recovered);
    h.store_view.items = std::move(s.items);
    h.store_view.progress = std::move(s.progress);
    h.view_dirty = true;
}

void rebuild_store_view(AccountHost& h) {
    // Kept aside because continue_from_recovery sets store_user_id from the owner it is given, and
    // the learner must stay the same whoever the files name.
    const std::optional<std::string> learner = h.store_user_id;
    store::AccountProfiles r;
    r.snapshot = recovered_for_learner(h);
    // recovered_for_learner has already raised the notice and set this flag; passing it on keeps
    // the flag and does not raise the notice twice.
    r.damaged = h.recovery_pending;
    // Nothing restored: the catalog stays, no learner's progress does.
    if (!r.snapshot) h.store_view.progress.clear();
    r.owner = learner;
    continue_from_recovery(h, std::move(r));
    h.view_dirty = true;
}

bool save_account_progress(AccountHost& h) {
    const store::StoreSnapshot s = current_store_snapshot(h);
    if (h.owner_id) {
        {
            auto lock = sn::try_account_state_lock(h.store_dir);
            if (lock && sn::save_user_profile(h.store_dir, *h.owner_id, s)) return true;
        }
        // Reached when the lock is busy or the profile save fails. The inner block has ended, so
        // the lock is released before the recovered copy is written.
        return sn::save_recovered_copy(h.store_dir, *h.owner_id, s).has_value();
    }
    if (anonymous_progress_case(h, s)) return save_anonymous_progress(h, s).has_value();
    // Nothing to keep for a learner or for the signed-out scope counts as success.
    return true;
}

}  // namespace velqa::accounthost
