#include "velqa-account-host/account/account_change.hpp"

#include "velqa-account-host/account/devices.hpp"
#include "velqa-account-host/account/sign_in.hpp"
#include "velqa-account-host/store_steps.hpp"
#include "velqa-account-host/study/study_host.hpp"
#include "velqa-store-net/profiles.hpp"
#include "velqa-store-net/recovery.hpp"

namespace velqa::accounthost {
namespace {

// The progress state already shows a notice, or is about to.
bool change_worth_notice(const AccountHost& h) {
    return h.recovery_pending || h.save_failed || store::has_unsaved_account_state(h.profiles) ||
           h.account_state_status != 2;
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
        save_outgoing_store_state(h);
        h.player_item_id.reset();
        h.player_status = {};
        continue_with_owner(h, user_id);
        h.save_failed = false;
    }
    h.store_user_id = user_id;
    store_core_account_changed(h);
    h.view_dirty = true;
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
