/*
 * Clears the slot and the device flow guard first, then settles at most one waiting device action:
 * a held approval goes before a held retry, and a retry left behind by an approval stays held. The
 * error's group decides whether the action is submitted again or ends in an error.
 */
#include "velqa-account-host/account/sign_in_failed.hpp"

#include "velqa-account-host/account/devices.hpp"
#include "velqa-account-host/store_core.hpp"

namespace velqa::accounthost {

bool sign_in_group_continues(std::uint32_t group) { return group == 3 || group == kNoSignInError; }

void on_sign_in_failed(AccountHost& h, const SignInError& error) {
    reset_sign_in_slot(h);
    store_core_account_changed(h);
    check_device_account(h);
    DeviceState& d = device_state(h);
    d.flow_guard.reset();
    const bool continues = sign_in_group_continues(error.group);
    if (d.flow_action) {
        // Moved out and cleared before submitting, so the request is no longer held while
        // submit_approval runs.
        ApprovalRequest request = std::move(*d.flow_action);
        d.flow_action.reset();
        if (continues) {
            submit_approval(h, std::move(request));
        } else {
            d.approval_state = 3;
            d.approval_message = sign_in_error_notice(error);
            d.list_changed = true;
        }
    } else if (d.retry_request) {
        store::DeviceJobKind request = std::move(*d.retry_request);
        d.retry_request.reset();
        if (continues) {
            submit_follow_up(h, std::move(request));
        } else {
            set_device_error(d, store::DeviceJobError{11, 0, 0});
        }
    }
    h.account_notice = sign_in_error_notice(error);
    h.view_dirty = true;
}

}  // namespace velqa::accounthost
