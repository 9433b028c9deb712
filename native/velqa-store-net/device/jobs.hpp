// The account worker's device commands: the device jobs of the signed-in account, the new
// device's link (its start with the link identity, its polls, and the crash-safe commit of
// the session a link gives), and the lookup, approval and denial of another device's code.
// All run on the worker thread; the identity lock is taken in the checks and the commit
// only, never across a call.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>

#include "velqa-store-net/account/worker.hpp"
#include "velqa-store-net/device/list.hpp"
#include "velqa-store-net/device/link_protocol.hpp"
#include "velqa-store/device_commands.hpp"

namespace velqa::storenet {

void run_device_job(AccountWorker& worker, const store::DeviceJob& job);
store::LinkStartReply start_device_link_job(AccountWorker& worker, const store::StartDeviceLink& command);
store::LinkPollReply poll_device_link(AccountWorker& worker, const store::PollDeviceLink& command);
store::LinkRequestReply run_link_request(AccountWorker& worker, const store::LinkRequest& request);

// The generation and the identity files' digests, read under the identity lock before a
// link's network part and compared again at its commit.
struct IdentitySnapshot {
    std::uint64_t generation = 0;
    IdentityDigests digests;
};
std::expected<IdentitySnapshot, AccountError> read_identity_digests_locked(
    const std::filesystem::path& state_root, const std::atomic<std::uint64_t>& generation);

// What a committed link leaves: the account (its credential in the key store) and its token.
struct LinkedSession {
    Account account;
    std::string access_token;
    std::chrono::steady_clock::time_point access_deadline;
    std::int64_t access_expires_ms = 0;
    LinkedSession() = default;
    LinkedSession(LinkedSession&&) noexcept = default;
    LinkedSession& operator=(LinkedSession&&) noexcept = default;
    ~LinkedSession();
};

// Kinds: 8 keys or credential not the record's, 10 a lock, file or flush, 11 an invalid
// record, 12 the identity files changed, 13 the deadline passed or the generation moved.
std::expected<LinkedSession, AccountError> commit_linked_session(
    const CredentialContext& credentials, const LinkCompletion& completion, const LinkDevice& record,
    const IdentitySnapshot& snapshot, const std::atomic<std::uint64_t>& generation, const WorkerClock& clock);

}  // namespace velqa::storenet
