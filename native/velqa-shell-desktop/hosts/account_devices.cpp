/*
 * Carries device data between the account host and the account section, in both directions.
 * fill_device_view copies the host's device and link state into the view, with registration times
 * as text. run_device_action takes the section's tagged actions back: the link tags go directly to
 * the host, the others are first translated by device_action_of.
 */
#include "velqa-shell-desktop/hosts/account_devices.hpp"

#include <fmt/format.h>

#include <chrono>

#include "velqa-account-host/account/device_link.hpp"

namespace velqa::shell {

std::string device_registered_text(std::int64_t registered_ms) {
    if (registered_ms <= 0) return {};
    // On the learner's clock of UTC+7, as the study days are.
    const std::int64_t s = registered_ms / 1000 + 25'200;
    // With registered_ms 1,000, s is 25,201: day 0 and 25,201 seconds into it, shown as 01/01/1970
    // 07:00. The early return keeps s positive, so plain division and remainder suffice.
    const std::int64_t days = s / 86'400, in_day = s % 86'400;
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days}}};
    return fmt::format("đăng ký {:02}/{:02}/{} {:02}:{:02}", unsigned(date.day()), unsigned(date.month()),
                       int(date.year()), in_day / 3600, in_day / 60 % 60);
}

// The two flags are written on every call, but the device and link fields keep their earlier
// values while the host has no such state. The rows are cleared first so that repeated calls do
// not pile them up.
void fill_device_view(const accounthost::AccountHost& h, ui::AccountView& v) {
    v.devices_enabled = accounthost::devices_offered(h);
    v.link_enabled = accounthost::link_offered(h);
    if (h.devices) {
        const accounthost::DeviceState& d = *h.devices;
        v.device_rows.clear();
        for (const accounthost::DeviceRow& r : d.rows)
            v.device_rows.push_back(
                {r.label, std::uint64_t(r.epoch), r.is_this_device, r.slot, device_registered_text(r.registered_ms)});
        v.device_list_version = d.list_revision;
        v.device_list_state = d.list_state;
        v.this_device_registered = d.this_device_listed;
        v.device_message = d.error_text;
        ui::ApprovalView& a = v.approval;
        a.code = d.code_text;
        a.machine_label = d.device_label;
        a.machine_detail = d.platform_name;
        a.message = d.approval_message;
        a.request = d.form_revision;
        a.age_s = d.request_age_s;
        a.remaining_s = d.time_left_s;
        a.state = d.approval_state;
    }
    if (h.link) {
        const accounthost::DeviceLinkState& l = *h.link;
        v.link.user_code = l.code_text;
        v.link.qr_text = l.qr_text;
        v.link.devices_in_use = l.device_labels;
        v.link.message = l.text;
        v.link.remaining_s = l.seconds_left;
        v.link.state = l.phase;
    }
}

std::optional<accounthost::DeviceAction> device_action_of(const ui::AccountAction& a) {
    accounthost::DeviceAction out;
    out.code = a.code;
    switch (a.code) {
        case 9:
        case 15:
        case 19: return out;
        case 10:
        case 17:
        case 18: out.revision = a.numbers[0]; return out;
        // The meaning of numbers shifts here: the epoch comes first and the revision second, while
        // tags 10, 17 and 18 carry the revision first.
        case 11:
        case 12:
            out.slot = a.slot;
            out.epoch = std::int64_t(a.numbers[0]);
            out.revision = a.numbers[1];
            return out;
        case 16: out.text = a.text; return out;
        default: return std::nullopt;
    }
}

bool run_device_action(accounthost::AccountHost& h, const ui::AccountAction& a) {
    // These two must be caught before device_action_of, which has no action for them and would
    // make them count as unhandled. True means that the tag was recognised, not that the host
    // succeeded.
    if (a.code == 13 || a.code == 14) {
        accounthost::device_link_action(h, a.code);
        return true;
    }
    const auto action = device_action_of(a);
    if (!action) return false;
    accounthost::device_action(h, *action);
    return true;
}

}  // namespace velqa::shell
