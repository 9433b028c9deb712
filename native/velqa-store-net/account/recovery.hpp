// What store state belongs in memory, worked out from the disk at start and whenever the
// account host reloads the account: the account file and the sign-out and deletion markers
// name the owner; the owner's profile, the "recovered" copies, the shared snapshot of older
// versions and the progress made while signed out give the state. Never deletes a file and
// never rewrites a profile: the only writes are "prior" copies (when the merged state differs
// from the profile) and the signed-out progress file.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "velqa-store/account.hpp"
#include "velqa-store/store_snapshot.hpp"

namespace velqa::storenet {

inline constexpr std::string_view kSignedOutProgressName = "signed-out-progress-v1.json";
inline constexpr std::uint8_t kAccountPhaseSignedOut = 5;

// Under the identity lock. Any file that should have read and did not sets `damaged`; the
// result is built from what could be read.
store::AccountProfiles recover_account_profiles(const std::filesystem::path& root);

// The owner becomes none, the state its catalog part with the signed-out progress merged in
// (profiles/signed-out-progress-v1.json); a read failure sets `damaged`.
void apply_signed_out_progress(store::AccountProfiles& profiles, const std::filesystem::path& root);

// What the service client holds when progress is to be kept for nobody.
struct SignedOutScope {
    std::filesystem::path state_root;
    bool account_selected = false;
    std::uint64_t deletion_running = 0;  // the deletion's running slot
    std::uint8_t account_phase = 0;
};

// Under the lock, and only while signed out (no account, no deletion running, phase 5, the
// marker present): "anonymous playback scope is not selected" otherwise, "account state lock
// unavailable", "account metadata unavailable".
std::expected<void, std::string> save_signed_out_progress(const SignedOutScope& scope,
                                                          const store::StoreSnapshot& snapshot);
// The catalog part and progress of `snapshot`, with newer entries on disk kept. The caller
// holds the lock.
std::expected<void, std::string> write_signed_out_progress(const std::filesystem::path& root,
                                                           const store::StoreSnapshot& snapshot);

}  // namespace velqa::storenet
