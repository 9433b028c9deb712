// The end of a sign-in the account worker took over: its failure, or the all-bits group of
// one that completed. The slot goes idle, and a device action that waited for the sign-in
// goes on (after a completion, or a registration that failed once signed in) or stops with
// the reason. Main thread only.
#pragma once

#include "velqa-account-host/account/sign_in.hpp"

namespace velqa::accounthost {

// Continuing groups: 3 (signed in, the device not registered) and all bits set.
bool sign_in_group_continues(std::uint32_t group);

void on_sign_in_failed(AccountHost& host, const SignInError& error);

}  // namespace velqa::accounthost
