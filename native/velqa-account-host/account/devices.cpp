#include "velqa-account-host/account/devices.hpp"

#include <fmt/format.h>

#include <limits>

#include "velqa-account-host/account/device_link.hpp"
#include "velqa-account-host/account/sign_in.hpp"
#include "velqa-content/link_code.hpp"
#include "velqa-store-net/device/link_protocol.hpp"

namespace velqa::accounthost {

namespace {

using store::LinkErrorKind;
using store::LinkRequestKind;

std::uint64_t dv_load(const std::atomic<std::uint64_t>& a) { return a.load(std::memory_order_acquire); }

std::uint8_t dv_phase(const AccountHost& h) { return h.service.account_phase->load(std::memory_order_acquire); }

std::uint32_t dv_seconds(std::int64_t from_ms, std::int64_t to_ms) {
    if (to_ms <= from_ms) return 0;
    const std::uint64_t s = (std::uint64_t(to_ms) - std::uint64_t(from_ms)) / 1000;
    return s > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : std::uint32_t(s);
}

void dv_clear_form(DeviceState& d) {
    d.code_text.clear();
    d.device_label.clear();
    d.platform_name.clear();
    d.request_age_s = 0;
    d.time_left_s = 0;
}

// A code problem: the request is gone, so the learner types a code again.
bool dv_code_problem(LinkErrorKind k) {
    return k == LinkErrorKind::CodeNotFound || k == LinkErrorKind::Expired || k == LinkErrorKind::Denied ||
           k == LinkErrorKind::Locked || k == LinkErrorKind::Consumed || k == LinkErrorKind::AlreadyApproved;
}

std::optional<std::string> dv_text(std::string_view t) {
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

const store::DeviceEntry* dv_entry(const DeviceState& d, std::uint8_t slot, std::int64_t epoch) {
    if (!d.devices) return nullptr;
    for (const store::DeviceEntry& e : *d.devices)
        if (e.slot == slot && e.epoch == epoch) return &e;
    return nullptr;
}

bool dv_row_is_this_device(const DeviceState& d, std::uint8_t slot, std::int64_t epoch) {
    for (const DeviceRow& r : d.rows)
        if (r.slot == slot && r.epoch == epoch) return r.is_this_device;
    return false;
}

// Step 2 of the device step: the approval job's result.
void dv_take_action_job(AccountHost& h, DeviceState& d) {
    if (!d.action_job || d.action_job->done) return;
    store::LinkRequestReply result = storenet::link_error(LinkErrorKind::Superseded);
    if (dv_load(*d.action_job->generation) == d.action_job->captured) {
        const auto got = d.action_job->reply->try_receive(result);
        if (got == base::ReceiveStatus::Empty) return;
        if (got == base::ReceiveStatus::Disconnected) result = storenet::link_error(LinkErrorKind::WorkerUnavailable);
    }
    d.action_job.reset();
    std::optional<ApprovalRequest> request = std::exchange(d.pending_action, std::nullopt);
    if (!request) return;
    if (approval_result(h, *request, result)) sign_in_after_device_action(h);
}

// Step 3: the list job's result.
void dv_take_list_job(AccountHost& h, DeviceState& d) {
    if (!d.list_job || d.list_job->done) return;
    store::DeviceJobReply result = store::DeviceJobError{12, 0, 0};
    if (dv_load(*d.list_job->generation) == d.list_job->snapshot) {
        const auto got = d.list_job->reply->try_receive(result);
        if (got == base::ReceiveStatus::Empty) return;
        if (got == base::ReceiveStatus::Disconnected) result = store::DeviceJobError{11, 0, 0};
    }
    d.list_job.reset();
    d.list_changed = true;
    std::optional<store::DeviceJobKind> taken = std::exchange(d.follow_up, std::nullopt);
    if (const auto* e = std::get_if<store::DeviceJobError>(&result)) {
        if (e->kind == 13) {
            if (taken) d.retry_request = std::move(taken);
            d.list_state = 3;
            if (d.retry_request) sign_in_after_device_action(h);
            return;
        }
        d.retry_request.reset();
        set_device_error(d, *e);
        return;
    }
    d.retry_request.reset();
    if (auto* listed = std::get_if<store::DevicesListed>(&result)) {
        std::vector<DeviceRow> rows;
        bool listed_here = false;
        for (const store::DeviceEntry& e : listed->devices) {
            const bool here = e.device_id == listed->this_device;
            listed_here = listed_here || here;
            rows.push_back(
                {e.label, std::uint64_t(std::max<std::int64_t>(e.updated_ms, 0)), here, e.slot, e.epoch, e.registered_ms});
        }
        d.rows = std::move(rows);
        d.this_device_listed = listed->registered && listed_here;
        d.list_state = 2;
        ++d.list_revision;
        d.devices = std::move(listed->devices);
        return;
    }
    // Registered, replaced or removed: the list is asked for again.
    submit_follow_up(h, store::ListDevices{});
}

}  // namespace

bool account_held_by_operation(const AccountHost& h) {
    return dv_load((*h.service.running)[store::kRunningDeletion]) != 0 || dv_load(*h.service.blocking_work) != 0;
}

DeviceState& device_state(AccountHost& h) {
    if (!h.devices) h.devices = std::make_shared<DeviceState>();
    return *h.devices;
}

std::string_view device_platform_label(std::uint8_t platform) {
    switch (platform) {
        case 0: return "iPhone / iPad";
        case 1: return "Android";
        case 2: return "Mac";
        case 3: return "Windows";
        case 4: return "Linux";
        default: return "Thiết bị khác";
    }
}

bool devices_usable(const AccountHost& h) {
    const std::uint8_t phase = dv_phase(h);
    return !account_held_by_operation(h) && (phase == 0 || phase == 1 || phase > 6) && h.owner_known &&
           h.device_registered->load(std::memory_order_acquire) && h.owner_id.has_value();
}

bool devices_offered(const AccountHost& h) { return devices_usable(h) && google_sign_in_available(h); }

void reset_device_state(DeviceState& d) {
    const std::uint64_t revision = d.list_revision, form = d.form_revision;
    d = DeviceState{};
    // Revisions only grow, so an action echoing an old one never matches again.
    d.list_revision = revision + 1;
    d.form_revision = form + 1;
}

void check_device_account(AccountHost& h) {
    DeviceState& d = device_state(h);
    const bool usable = devices_usable(h);
    if (usable && d.owner != h.owner_id) {
        reset_device_state(d);
        d.owner = h.owner_id;
        d.list_changed = true;
        return;
    }
    if (!usable && d.owner) {
        reset_device_state(d);
        d.list_changed = true;
        return;
    }
    if (d.flow_guard && !content::session_guard_current(*d.flow_guard)) end_device_flow(h);
}

void set_device_error(DeviceState& d, const store::DeviceJobError& e) {
    d.list_changed = true;
    d.list_state = d.devices ? 2 : 0;
    switch (e.kind) {
        case 12: d.error_text.reset(); return;
        case 13: d.error_text = std::string(kDevicesReauthText); return;
        case 14: d.error_text = std::string(kOwnDeviceText); return;
        case 15: d.error_text = std::string(kAlreadyRegisteredText); return;
        case 17: d.error_text = std::string(kDeviceKeysLockedText); return;
        case 16:
            if (e.status == 429) {
                d.error_text = std::string(kBusyText);
                return;
            }
            if (e.status == 409) {
                d.error_text = std::string(kListChangedText);
                return;
            }
            break;
        default: break;
    }
    d.error_text = std::string(kDevicesUncheckedText);
}

void submit_device_request(AccountHost& h, store::DeviceJobKind request) {
    DeviceState& d = device_state(h);
    auto job = storenet::submit_account_job(h.service, h.owner_id, std::move(request));
    if (!job) {
        d.retry_request.reset();
        set_device_error(d, store::DeviceJobError{job.error(), 0, 0});
        return;
    }
    d.list_job = std::move(*job);
}

void submit_follow_up(AccountHost& h, store::DeviceJobKind request) {
    DeviceState& d = device_state(h);
    d.list_changed = true;
    d.list_state = std::holds_alternative<store::ListDevices>(request) ? 1 : 3;
    d.error_text.reset();
    d.follow_up = request;
    auto job = storenet::submit_account_job(h.service, h.owner_id, std::move(request));
    if (!job) {
        d.follow_up.reset();
        set_device_error(d, store::DeviceJobError{job.error(), 0, 0});
        return;
    }
    d.list_job = std::move(*job);
}

void submit_approval(AccountHost& h, ApprovalRequest request) {
    DeviceState& d = device_state(h);
    d.list_changed = true;
    d.approval_message.reset();
    d.approval_state = request.kind == LinkRequestKind::Lookup ? 2 : 4;
    if (h.device_registered->load(std::memory_order_acquire) && dv_phase(h) == 0 && !account_held_by_operation(h) &&
        dv_load(*h.account_busy) == 0 && h.owner_id) {
        auto channel = std::make_shared<base::Channel<store::LinkRequestReply>>(std::size_t{1});
        const std::uint64_t g = dv_load(*h.service.generation);
        store::LinkRequest command{channel, request.kind, {}, request.code, *h.owner_id, g};
        if (request.lookup) command.link_id = request.lookup->link_id;
        if (h.service.commands->send(std::move(command))) {
            d.action_job = ApprovalJob{std::move(channel), h.service.generation, g, false};
            d.pending_action = std::move(request);
            return;
        }
    }
    (void)approval_result(h, request, storenet::link_error(LinkErrorKind::WorkerUnavailable));
}

bool approval_result(AccountHost& h, const ApprovalRequest& request, const store::LinkRequestReply& reply) {
    DeviceState& d = device_state(h);
    d.list_changed = true;
    const bool lookup = request.kind == LinkRequestKind::Lookup;
    if (const auto* found = std::get_if<store::CodeLookup>(&reply); found && lookup) {
        const store::LinkLookup& l = found->lookup;
        d.code_text = content::format_link_user_code(request.code).value_or(request.code);
        d.device_label = l.label;
        d.platform_name = std::string(device_platform_label(l.platform));
        d.request_age_s = dv_seconds(l.created_ms, l.server_ms);
        d.time_left_s = dv_seconds(l.server_ms, l.expires_ms);
        ++d.form_revision;
        d.approval_state = 3;
        d.approval_message.reset();
        d.lookup = ApprovalRequest{LinkRequestKind::Lookup, request.code, l};
        return false;
    }
    const auto ended = [&](std::uint8_t state, std::string_view text) {
        dv_clear_form(d);
        ++d.form_revision;
        d.approval_state = state;
        d.approval_message = std::string(text);
        d.lookup.reset();
        return false;
    };
    if (std::holds_alternative<store::CodeApproved>(reply) && request.kind == LinkRequestKind::Approve)
        return ended(5, kApprovedText);
    if (std::holds_alternative<store::CodeDenied>(reply) && request.kind == LinkRequestKind::Deny)
        return ended(6, kDeniedText);
    const auto* error = std::get_if<store::LinkError>(&reply);
    // An answer of the wrong kind for the request counts as one that does not verify.
    const store::LinkError e = error ? *error : storenet::link_error(LinkErrorKind::InvalidReply);
    if (!lookup) {
        if (e.kind == LinkErrorKind::ReauthRequired && request.kind == LinkRequestKind::Approve) {
            d.approval_state = 4;
            d.flow_action = request;
            return true;
        }
        if (e.kind == LinkErrorKind::DeviceLimit && !e.devices.empty() && request.kind == LinkRequestKind::Approve) {
            std::vector<std::string> labels;
            for (const store::LimitedDevice& l : e.devices) labels.push_back(l.label);
            d.approval_state = 3;
            d.approval_message = fmt::format(
                "Tài khoản đã đủ {} thiết bị ({}). Gỡ một máy cũ trong danh sách thiết bị bên dưới rồi bấm Cho phép lại.",
                unsigned(e.max_devices), fmt::join(labels, ", "));
            return false;
        }
        if (e.kind == LinkErrorKind::InvalidReply || e.kind == LinkErrorKind::Mismatch) {
            d.approval_state = 1;
            d.approval_message = std::string(kUnverifiedText);
            return false;
        }
    }
    d.approval_message = dv_text(storenet::link_error_text(e.kind));
    if (lookup) {
        d.approval_state = 1;
    } else if (dv_code_problem(e.kind)) {
        d.approval_state = 1;
        d.lookup.reset();
    } else {
        d.approval_state = 3;
    }
    return false;
}

void end_device_flow(AccountHost& h) {
    if (!h.devices) return;
    DeviceState& d = *h.devices;
    d.flow_guard.reset();
    if (d.follow_up) {
        d.follow_up.reset();
        set_device_error(d, store::DeviceJobError{12, 0, 0});
    }
    if (d.flow_action) {
        d.flow_action.reset();
        d.approval_state = 3;
        d.approval_message.reset();
        d.list_changed = true;
    }
    // A request waiting for the sign-in that ended: the list is shown again, with the reason.
    if (d.retry_request && d.list_state == 3 && !d.list_job) {
        d.retry_request.reset();
        set_device_error(d, store::DeviceJobError{13, 0, 0});
    }
}

void device_action(AccountHost& h, const DeviceAction& a) {
    if (sign_in_state(h) != 0 || !google_sign_in_available(h)) return;
    h.account_notice.reset();
    check_device_account(h);
    h.view_dirty = true;
    DeviceState& d = device_state(h);
    if (!d.owner || d.list_job || d.action_job || d.follow_up || d.flow_action) return;
    const auto refused_row = [&] {
        if (!d.devices || d.list_state != 2 || a.revision != d.list_revision) return true;
        const store::DeviceEntry* e = dv_entry(d, a.slot, a.epoch);
        return !e || dv_row_is_this_device(d, a.slot, a.epoch);
    };
    switch (a.code) {
        case 9:
            d.list_state = 1;
            d.error_text.reset();
            d.retry_request = store::ListDevices{};
            submit_device_request(h, store::ListDevices{});
            break;
        case 10:
            if (a.revision != d.list_revision || d.list_state != 2 || d.this_device_listed) return;
            d.list_state = 3;
            d.error_text.reset();
            d.retry_request = store::RegisterDevice{};
            submit_device_request(h, store::RegisterDevice{});
            break;
        case 11:
        case 12: {
            if (refused_row() || (a.code == 12 && d.this_device_listed)) return;
            const store::DeviceEntry& e = *dv_entry(d, a.slot, a.epoch);
            store::DeviceJobKind request = store::RevokeDevice{e.device_id, e.epoch};
            if (a.code == 12) request = store::ReplaceDevice{e.device_id, e.epoch};
            d.list_state = 3;
            d.error_text.reset();
            // Kept so that a refusal for want of a fresh sign-in is retried after one.
            d.retry_request = request;
            submit_device_request(h, std::move(request));
            break;
        }
        case 15:
            if (d.approval_state == 2 || d.approval_state == 4) return;
            dv_clear_form(d);
            d.approval_message.reset();
            d.approval_state = 1;
            d.lookup.reset();
            d.list_changed = true;
            break;
        case 16: {
            if (d.approval_state != 1 && d.approval_state != 5 && d.approval_state != 6) return;
            const auto code = content::normalize_link_user_code(a.text);
            if (!code) {
                d.approval_state = 1;
                d.approval_message = std::string(kBadCodeText);
                d.list_changed = true;
                return;
            }
            submit_approval(h, ApprovalRequest{LinkRequestKind::Lookup, *code, std::nullopt});
            break;
        }
        case 17:
        case 18: {
            if (d.approval_state != 3 || !d.lookup || a.revision != d.form_revision) return;
            ApprovalRequest request = *d.lookup;
            request.kind = a.code == 17 ? LinkRequestKind::Approve : LinkRequestKind::Deny;
            submit_approval(h, std::move(request));
            break;
        }
        case 19:
            if (d.approval_state == 2 || d.approval_state == 4) return;
            dv_clear_form(d);
            d.approval_message.reset();
            ++d.form_revision;
            d.approval_state = 0;
            d.lookup.reset();
            d.list_changed = true;
            break;
        default: break;
    }
}

bool poll_devices(AccountHost& h) {
    check_device_account(h);
    DeviceState& d = device_state(h);
    dv_take_action_job(h, d);
    dv_take_list_job(h, d);
    bool changed = std::exchange(d.list_changed, false);
    if (link_runner_step(h)) changed = true;
    return changed;
}

}  // namespace velqa::accounthost
