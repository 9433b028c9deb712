#pragma once

#include <filesystem>
#include <string_view>

namespace velqa::storeprobe {

// store-probe devices DIR: the devices of DIR's device-bound account, one line each in slot
// order (slot, label, epoch, id; this machine marked), through the program's device list.
int probe_devices(const std::filesystem::path& root);
// store-probe revoke DIR ID: removes the account's device ID (base64url), never this one.
int probe_revoke(const std::filesystem::path& root, std::string_view device_id);

}  // namespace velqa::storeprobe
