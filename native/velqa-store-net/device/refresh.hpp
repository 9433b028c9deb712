// The device-bound refresh: a device-bound account renews its access token by proving both
// of its keys. Begin sends the stored refresh credential with the 122-byte device binding;
// the device rebuilds the service's transcript, signs it and proves its wrapping key's
// agreement; complete answers with the access token and a receipt that carries the next
// credential sealed to the wrapping key. The exchange touches no store; the commit stores
// the next credential under the refresh lock, and only over the old one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "velqa-content/bound_refresh.hpp"
#include "velqa-store-net/account/worker.hpp"
#include "velqa-store-net/identity/device_keys.hpp"
#include "velqa-store-net/service/endpoint.hpp"
#include "velqa-store-net/identity/store.hpp"

namespace velqa::storenet {

// Kinds: 0 the call (`service`), 1 a device key (`key`), 2 unusable local state, 3 a reply
// breaking a rule, 4 another service, 5 another device or user, 6 a transcript or receipt
// other than the one sent, 7 a time rule or the deadline, 8 a receipt that does not parse or
// open (`detail` its reason), 9 a lock, 10 superseded. `detail` also carries an account
// error's detail where one is passed on.
struct RefreshFailure {
    std::uint8_t kind = 0;
    std::uint32_t detail = 0;
    ServiceCallError service;
    DeviceKeyError key;
    std::string reason;
};

enum class RefreshAction : std::uint8_t { Rotate = 0, Recover = 1, Reauth = 2 };

struct RefreshBegin {
    std::string user_id;
    std::optional<std::string> candidate_sha256;
    std::string service_id;
    std::int64_t expires_ms = 0;
    std::string ephemeral_public_key;
    RefreshAction action = RefreshAction::Rotate;
    std::string challenge_id;
    std::int64_t server_ms = 0;
    std::string transcript_b64url;
};

struct RefreshCompleted {
    std::string user_id;
    std::string refresh_receipt;
    std::string service_id;
    std::int64_t refresh_expires_ms = 0;
    RefreshAction action = RefreshAction::Rotate;
    std::string access_token;
    std::int64_t server_ms = 0;
    std::int64_t access_expires_in = 0;
    RefreshCompleted() = default;
    RefreshCompleted(RefreshCompleted&&) noexcept = default;
    RefreshCompleted& operator=(RefreshCompleted&&) noexcept = default;
    ~RefreshCompleted();
};

// Readers of the two replies (unknown members ignored, repeats and wrong types refused).
std::optional<RefreshBegin> parse_refresh_begin(std::string_view text);
std::optional<RefreshCompleted> parse_refresh_completed(std::string_view text);

// "v1." and two more non-empty parts of [A-Za-z0-9_-], 3 to 8,192 bytes in all.
bool bound_access_token_ok(std::string_view token);
// Exactly the 648-character canonical text of 486 bytes.
std::optional<content::RefreshReceiptBytes> decode_receipt_b64url(std::string_view text);

std::expected<RefreshBegin, ServiceCallError> begin_device_refresh(const ServiceEndpoint& endpoint,
                                                                   std::string_view refresh_token,
                                                                   std::string_view binding);
std::expected<RefreshCompleted, ServiceCallError> complete_device_refresh(const ServiceEndpoint& endpoint,
                                                                          std::string_view body);

struct RefreshExpectation {
    Id16 device_id{};
    std::uint64_t epoch = 0;
    std::uint8_t slot = 0;
};

// What the exchange gives; secrets wiped when dropped.
struct BoundRefreshResult {
    std::string service_id;
    std::string label_prefix;
    std::string old_credential;
    std::string new_credential;
    std::string access_token;
    std::chrono::steady_clock::time_point access_deadline;
    Id16 user_id{};
    content::DeviceBindingFields binding;
    std::uint64_t access_end_ms = 0;
    std::uint64_t refresh_expires_ms = 0;
    std::uint64_t generation = 0;
    DevicePublicKeys keys;
    BoundRefreshResult() = default;
    BoundRefreshResult(BoundRefreshResult&&) noexcept = default;
    BoundRefreshResult& operator=(BoundRefreshResult&&) noexcept = default;
    ~BoundRefreshResult();
};

// Called between the two calls (tests raise the generation there); may be empty.
using RefreshHook = std::function<void()>;

std::expected<BoundRefreshResult, RefreshFailure> device_bound_refresh(
    const ServiceEndpoint& endpoint, const DeviceKeyHandle& handle, const RefreshExpectation& expected,
    const std::atomic<std::uint64_t>& generation, std::uint64_t generation_value, const WorkerClock& clock,
    const RefreshHook& before_complete = {});

enum class CommitOutcome : std::uint8_t { Committed, Stale, Superseded };

struct CommittedRefresh {
    CommitOutcome outcome = CommitOutcome::Stale;
    std::optional<BoundSession> session;  // when committed
};

// The commit of the next credential, under the refresh lock; `in_flight` runs just before
// the store (tests raise the generation there).
std::expected<CommittedRefresh, RefreshFailure> lock_refresh_for_session(
    BoundRefreshResult result, const DeviceKeyHandle& handle, const RefreshLockScope& scope,
    const std::atomic<std::uint64_t>& generation, const WorkerClock& clock, const RefreshHook& in_flight = {});

// account.json of the selected device-bound account, rewritten.
std::expected<void, AccountError> write_account_after_refresh(const std::filesystem::path& state_root,
                                                              const Account& account);

// The locks and checks around one refresh of the worker's device-bound account; the new
// session goes into the worker. 401 from either call comes back as kind 0 with HttpStatus 401.
std::expected<void, RefreshFailure> run_device_bound_refresh(AccountWorker& worker);

}  // namespace velqa::storenet
