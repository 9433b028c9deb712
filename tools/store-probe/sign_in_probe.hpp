#pragma once

#include <filesystem>

namespace velqa::storeprobe {

// store-probe sign-in DIR: Google sign-in against TARSU_API through the program's own code:
// the begin call, the browser (xdg-open) and the loopback redirect, then the completion that
// makes DIR's account device-bound. Prints the account (never a token).
int probe_sign_in(const std::filesystem::path& root);

}  // namespace velqa::storeprobe
