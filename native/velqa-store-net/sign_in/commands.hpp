// The worker's two sign-in commands. BeginSignIn makes the PKCE pair, fetches an access
// token when the purpose concerns the current account, asks the service for a challenge and
// checks its times and ids, with the identity files checked unchanged before and after; it
// keeps nothing and answers on the command's own channel. CompleteSignIn makes the tokens
// of a finished browser sign-in a device-bound account on this machine (device record, keys,
// credential, identity files, under the identity and refresh locks, no network call held),
// announces it, then enrolls the device and refreshes with the binding; one SignInFinished
// says how far it got.
#pragma once

#include "velqa-store-net/account/worker.hpp"
#include "velqa-store-net/device/enrollment.hpp"
#include "velqa-store/account.hpp"

namespace velqa::storenet {

store::BeginSignInReply begin_sign_in(AccountWorker& worker, const store::BeginSignIn& command);
store::SignInFinished complete_sign_in(AccountWorker& worker, const store::CompleteSignIn& command);

// The service's registration of this device into the selected account and account.json,
// under the identity lock; memory follows only a successful write.
std::expected<void, AccountError> record_device_registration(AccountWorker& worker, const EnrolledDevice& enrolled);

// The begin reply's time rules: the challenge's window in ms, or none (code 3).
std::optional<std::uint64_t> challenge_window_ms(std::optional<std::int64_t> server_ms, std::int64_t expires_ms,
                                                 std::uint64_t started_ms, std::uint64_t now_ms);

}  // namespace velqa::storenet
