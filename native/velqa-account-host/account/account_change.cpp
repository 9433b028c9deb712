#include "velqa-account-host/account/account_change.hpp"

#include "velqa-account-host/account/devices.hpp"
#include "velqa-account-host/account/sign_in.hpp"
#include "velqa-account-host/store_steps.hpp"
#include "velqa-account-host/study/study_host.hpp"
#include "velqa-store-net/identity/account_file.hpp"
#include "velqa-store-net/identity/store.hpp"
#include "velqa-store-net/account/profiles.hpp"
#include "velqa-store-net/account/recovery.hpp"

namespace velqa::accounthost {
namespace {

// The progress state already shows a notice, or is about to.
bool change_worth_notice(const AccountHost& h) {
    return h.recovery_pending || h.save_failed || store::has_unsaved_account_state(h.profiles) ||
           h.account_state_status != 2;
}

// An account that signed in with a provider on this machine keeps its device record in the
// identity folder; a guest never has one.
bool provider_account_on_machine(const AccountHost& h, std::string_view user_id) {
    const std::string tail = "-" + std::string(user_id) + ".json";
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(h.store_dir / std::string(storenet::kIdentityDirName), ec)) {
        const std::string name = f.path().filename().string();
        if (name.starts_with("device-") && name.ends_with(tail)) return true;
    }
    return false;
}

// The new owner signed in with a provider (its account file holds a device session): the
// local progress it lacks waits for the person's answer, with the account's name shown.
void offer_local_progress(AccountHost& h, const std::string& user_id,
                          std::map<std::string, store::StoreProgress, std::less<>> local) {
    if (!h.device_session) return;
    std::erase_if(local, [&](const auto& entry) {
        const auto it = h.store_view.progress.find(entry.first);
        return it != h.store_view.progress.end() && it->second.updated_ms >= entry.second.updated_ms;
    });
    if (local.empty()) return;
    std::string name;
    if (const auto account = storenet::read_account_json(h.store_dir); account && *account && (*account)->user_id == user_id)
        name = (*account)->display_name;
    h.progress_offer = ProgressOffer{name.empty() ? user_id : std::move(name), std::move(local)};
}

void change_reset_slots(AccountHost& h) {
    reset_sign_in_slot(h);
    if (h.devices) {
        reset_device_state(*h.devices);
        h.devices->list_changed = true;
    }
}

}  // namespace

void reset_learner_state(AccountHost& h) {
    h.account_reset = true;
    h.progress_offer.reset();
    // A snapshot queued before the change is the outgoing owner's state: it is kept for that
    // owner (save_outgoing_store_state), never saved as the next owner's profile.
    std::erase_if(h.account_requests, [](const AccountRequest& r) { return std::holds_alternative<SnapshotSave>(r); });
    reset_lesson_downloads(h.lessons.downloads);
    host_reset_study(h);
    h.study_events.clear();
    h.study_day_key.reset();
    h.expired_items.clear();
    close_active_lesson(h);
    h.view_dirty = true;
}

void save_outgoing_store_state(AccountHost& h) {
    const bool before = change_worth_notice(h);
    const store::StoreSnapshot s = current_store_snapshot(h);
    if (h.store_user_id)
        storenet::reconcile_account_state(h.profiles, h.store_dir, *h.store_user_id, s);
    else
        storenet::park_unowned_progress(h.profiles, h.store_dir, s);
    if (!before && change_worth_notice(h)) h.recovery_notice = true;
}

void continue_with_owner(AccountHost& h, const std::optional<std::string>& owner) {
    h.store_user_id = owner;
    rebuild_store_view(h);
}

void on_account_owner_changed(AccountHost& h, const std::string& user_id) {
    check_device_account(h);
    h.deletion_notice.reset();
    if (h.store_user_id != user_id) {
        reset_learner_state(h);
        // What this machine held apart from any provider account: nobody's, or a guest's.
        std::map<std::string, store::StoreProgress, std::less<>> local;
        if (!h.store_user_id || !provider_account_on_machine(h, *h.store_user_id)) local = h.store_view.progress;
        save_outgoing_store_state(h);
        h.player_item_id.reset();
        h.player_status = {};
        continue_with_owner(h, user_id);
        h.save_failed = false;
        offer_local_progress(h, user_id, std::move(local));
    }
    h.store_user_id = user_id;
    store_core_account_changed(h);
    h.view_dirty = true;
}

void answer_progress_offer(AccountHost& h, bool take) {
    if (!h.progress_offer) return;
    const ProgressOffer offer = std::move(*h.progress_offer);
    h.progress_offer.reset();
    h.view_dirty = true;
    // Declined, the progress stays where the change of owner put it (the guest's profile or
    // the signed-out copy), never in this account.
    if (take && h.owner_id && h.store_user_id == h.owner_id) store_core_take_progress(h, offer.progress);
}

void on_sign_out_finished(AccountHost& h, const store::SignOutFinished& finished) {
    h.view_dirty = true;
    if (finished.refused) {
        h.sign_out_requested = false;
        rebuild_store_view(h);
        h.account_notice = std::string(kSignOutFailedNotice);
        return;
    }
    reset_learner_state(h);
    if (!h.sign_out_requested) save_outgoing_store_state(h);
    h.sign_out_requested = false;
    h.store_user_id.reset();
    // The view keeps only what this machine holds for nobody: the signed-out learner's
    // progress never shows, nor goes into the next snapshot.
    rebuild_store_view(h);
    h.player_status = {};
    change_reset_slots(h);
    using Reason = store::SignOutReason;
    if (finished.reason != Reason::Asked) {
        // What was opened under the refused session stops counting as current.
        h.service.generation->fetch_add(1, std::memory_order_acq_rel);
        h.account_notice =
            std::string(finished.reason == Reason::DeviceRefused ? kDeviceRefusedNotice : kSessionRefusedNotice);
        return;
    }
    h.account_notice = std::string(finished.detail == 1 ? kSignedOutNotice : kSignOutKeptCredentialNotice);
}

void on_account_changed_on_machine(AccountHost& h) {
    reset_learner_state(h);
    if (!h.sign_out_requested) save_outgoing_store_state(h);
    h.sign_out_requested = false;
    continue_with_owner(h, std::nullopt);
    change_reset_slots(h);
    h.account_notice = std::string(kAccountChangedNotice);
}

void on_account_deletion_finished(AccountHost& h, const store::DeletionOutcome& outcome) {
    using Kind = store::DeletionOutcome::Kind;
    h.deletion_pending = false;
    h.view_dirty = true;
    switch (outcome.kind) {
        case Kind::Deleted: {
            reset_learner_state(h);
            save_outgoing_store_state(h);
            h.store_user_id.reset();
            h.sign_out_requested = false;
            change_reset_slots(h);
            // Only the catalog outlives the deleted learner.
            h.store_view.progress.clear();
            h.player_status = {};
            h.deletion_notice.reset();
            return;
        }
        case Kind::SessionEnded: h.deletion_notice.reset(); return;
        case Kind::DeletionPending: h.deletion_notice = std::string(kDeletionAcceptedNotice); return;
        case Kind::NothingToDelete: h.deletion_notice = std::string(kNothingToDeleteNotice); return;
        case Kind::Failed: h.deletion_notice = outcome.message; return;
    }
}

void handle_account_change(AccountHost& h, const HostEvent& event) {
    if (std::holds_alternative<AccountChangedOnMachine>(event)) return on_account_changed_on_machine(h);
    const auto* e = std::get_if<store::AccountEventKind>(&event);
    if (!e) return;
    if (const auto* r = std::get_if<store::AccountReady>(e)) return on_account_owner_changed(h, r->user_id);
    if (const auto* s = std::get_if<store::SignOutFinished>(e)) return on_sign_out_finished(h, *s);
    if (const auto* d = std::get_if<store::DeletionFinished>(e)) return on_account_deletion_finished(h, d->outcome);
}

}  // namespace velqa::accounthost
