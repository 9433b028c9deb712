// The account section's device part, between the host and the section: the view fields of
// the learning devices, the approval of a new machine and this machine's link, and the
// section's device actions turned into the host's. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "velqa-account-host/account/devices.hpp"
#include "velqa-ui/account_view.hpp"

namespace velqa::shell {

void fill_device_view(const accounthost::AccountHost& host, ui::AccountView& view);
// When the service enrolled a device, for its row: "đăng ký 30/12/2026 19:40" on UTC+7;
// empty when the service gave no time.
std::string device_registered_text(std::int64_t registered_ms);
// Tags 9 to 12 and 15 to 19 as the host's device action; none for any other tag.
std::optional<accounthost::DeviceAction> device_action_of(const ui::AccountAction& action);
// Carries out tags 9 to 19; false for any other tag.
bool run_device_action(accounthost::AccountHost& host, const ui::AccountAction& action);

}  // namespace velqa::shell
