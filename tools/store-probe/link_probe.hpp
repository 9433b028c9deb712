#pragma once

#include <filesystem>
#include <string_view>

namespace velqa::storeprobe {

// store-probe link DIR: this machine (DIR without an account) starts a link through the
// account worker, prints its code and QR text, then polls at the service's pace until the
// link ends: "Linked" with the account's user, or the error's kind and text.
int probe_link(const std::filesystem::path& root);
// store-probe approve DIR CODE: DIR's device-bound account looks the code up and approves it.
int probe_approve(const std::filesystem::path& root, std::string_view code);

}  // namespace velqa::storeprobe
