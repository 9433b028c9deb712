// store-probe guest DIR: a service client on the state root DIR against TARSU_API.
#pragma once

#include <filesystem>

namespace velqa::storeprobe {

// Prints the guest account's id: the one DIR already holds, else a new one the worker asked
// the service for. 0 with an account, 1 without one, 2 without TARSU_API or an absolute DIR.
int probe_guest(const std::filesystem::path& root);

}  // namespace velqa::storeprobe
