// store-probe guest|delete|sign-out DIR: a service client on the state root DIR against
// TARSU_API, sending the account command as the account host would.
#pragma once

#include <filesystem>

namespace velqa::storeprobe {

// Prints the guest account's id: the one DIR already holds, else a new one the worker asked
// the service for. 0 with an account, 1 without one, 2 without TARSU_API or an absolute DIR.
int probe_guest(const std::filesystem::path& root);
// DeleteAccount or SignOut for the account selected at start; prints the outcome (and its
// message). 0 when it went through, 1 when it was refused or failed, 2 as above.
int probe_delete(const std::filesystem::path& root);
int probe_sign_out(const std::filesystem::path& root);

}  // namespace velqa::storeprobe
