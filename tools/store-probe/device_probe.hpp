#pragma once

#include <filesystem>

namespace velqa::storeprobe {

// store-probe enroll DIR: DIR's plain account (a guest) renews its access token, creates this
// machine's device keys, enrolls them and becomes device-bound: its refresh token moves into
// the key store and account.json takes the device session. Prints the slot and epoch.
int probe_enroll(const std::filesystem::path& root);
// store-probe refresh DIR: one device-bound refresh of DIR's account; prints the outcome and
// the stored credential's digest before and after (never the credential).
int probe_device_refresh(const std::filesystem::path& root);

}  // namespace velqa::storeprobe
