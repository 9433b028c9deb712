// The account worker's device commands and what they answer: the device jobs of a signed-in
// account (list, enroll, replace, revoke), a new device's link (start and polls), and the
// link requests of an approving device (lookup, approve, deny). Each carries the generation it
// was made in and a reply channel of its own with room for one answer; an answer nobody reads
// is dropped with the channel. Plain values: the service client fills them.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "velqa-base/channel.hpp"
#include "velqa-base/wipe.hpp"

namespace velqa::store {

using DeviceId = std::array<std::uint8_t, 16>;

// The error of every link operation; its index is what the account host passes on.
enum class LinkErrorKind : std::uint8_t {
    Unsupported = 0,
    Unavailable = 1,
    CodeNotFound = 2,
    Expired = 3,
    Denied = 4,
    Locked = 5,
    Consumed = 6,
    AlreadyApproved = 7,
    DeviceProofInvalid = 8,
    CodeMismatch = 9,
    IdentityRequired = 10,
    ReauthRequired = 11,
    DeviceLimit = 12,
    RateLimited = 13,
    HttpStatus = 14,
    Transport = 15,
    InvalidCode = 16,
    InvalidReply = 17,
    Mismatch = 18,
    Identity = 19,
    IdentityCheck = 20,
    Superseded = 21,
    WorkerUnavailable = 22,
};
inline constexpr std::size_t kLinkErrorKinds = 23;

// One device of an account that is full.
struct LimitedDevice {
    DeviceId device_id{};
    std::string label;
    std::int64_t registered_ms = 0;
    std::int64_t epoch = 0;
    std::uint8_t slot = 0;
    friend bool operator==(const LimitedDevice&, const LimitedDevice&) = default;
};

// `devices` and `max_devices` for DeviceLimit, `retry_after_s` for RateLimited, `status` for
// HttpStatus, `detail` the request error kind of Transport or the code of Identity and
// IdentityCheck.
struct LinkError {
    LinkErrorKind kind = LinkErrorKind::Transport;
    std::uint32_t detail = 0;
    std::uint16_t status = 0;
    std::optional<std::uint64_t> retry_after_s;
    std::vector<LimitedDevice> devices;
    std::uint8_t max_devices = 0;
    friend bool operator==(const LinkError&, const LinkError&) = default;
};

// A verified link start, kept by the new device for its polls; the proofs are wiped with it.
struct LinkStart {
    std::string user_code;  // "ABCD-EFGH"
    std::string qr;
    std::string signature;       // base64url of 64 bytes
    std::string wrapping_proof;  // base64url of 32 bytes
    std::chrono::steady_clock::time_point deadline;
    DeviceId link_id{};
    std::uint64_t poll_ms = 0;
    LinkStart() = default;
    LinkStart(const LinkStart&) = default;
    LinkStart& operator=(const LinkStart&) = default;
    LinkStart(LinkStart&&) noexcept = default;
    LinkStart& operator=(LinkStart&&) noexcept = default;
    ~LinkStart() {
        base::secure_wipe(signature);
        base::secure_wipe(wrapping_proof);
    }
};

// The lookup of another device's code.
struct LinkLookup {
    DeviceId link_id{};
    std::string label;
    std::uint8_t platform = 4;  // "ios", "android", "macos", "windows", "linux"
    std::int64_t created_ms = 0;
    std::int64_t expires_ms = 0;
    std::int64_t server_ms = 0;
};

// One device of the account's list, checked.
struct DeviceEntry {
    DeviceId device_id{};
    std::string label;
    std::int64_t registered_ms = 0;
    std::int64_t updated_ms = 0;
    std::int64_t epoch = 0;
    std::uint8_t slot = 0;
    std::array<std::uint8_t, 32> signing_fingerprint{};
    std::array<std::uint8_t, 32> wrapping_fingerprint{};
    friend bool operator==(const DeviceEntry&, const DeviceEntry&) = default;
};

// The failure of a device job: 11 no device session or token, 12 account changed, 13 no fresh
// token, 14 this device's own id, 15 a registration not allowed, 16 the call (detail its
// kind, `status` the HTTP status of kind 14), 17 a local identity, key or label failure
// (detail its kind).
struct DeviceJobError {
    std::uint8_t kind = 0;
    std::uint32_t detail = 0;
    std::uint16_t status = 0;
    friend bool operator==(const DeviceJobError&, const DeviceJobError&) = default;
};

struct ListDevices {};
struct RegisterDevice {};
struct ReplaceDevice {
    DeviceId old_device_id{};
    std::int64_t old_epoch = 0;
};
struct RevokeDevice {
    DeviceId device_id{};
    std::int64_t epoch = 0;
};
using DeviceJobKind = std::variant<ListDevices, RegisterDevice, ReplaceDevice, RevokeDevice>;

struct DevicesListed {
    std::vector<DeviceEntry> devices;  // in slot order
    DeviceId this_device{};
    bool registered = false;
};
struct DeviceEnrolled {
    DeviceId device_id{};
    std::int64_t epoch = 0;
    std::uint8_t slot = 0;
};
struct DeviceRevoked {
    DeviceId device_id{};
    std::int64_t epoch = 0;
};
using DeviceJobReply = std::variant<DevicesListed, DeviceEnrolled, DeviceRevoked, DeviceJobError>;

struct DeviceJob {
    std::shared_ptr<base::Channel<DeviceJobReply>> reply;
    DeviceJobKind job;
    std::string user_id;
    std::uint64_t generation = 0;
};

using LinkStartReply = std::expected<LinkStart, LinkError>;
struct StartDeviceLink {
    std::shared_ptr<base::Channel<LinkStartReply>> reply;
    std::uint64_t generation = 0;
};

// A poll's answers: pending with the link back and the next interval; linked (the device-bound
// refresh after the commit: 0xFFFFFFFF completed, else 4 and its failure kind); an error that
// allows another poll, with the link back; or the error that ends the link.
inline constexpr std::uint32_t kLinkRefreshCompleted = 0xFFFFFFFF;
struct LinkPending {
    LinkStart link;
    std::uint64_t poll_ms = 1000;
};
struct LinkLinked {
    std::string user_id;
    std::string display_name;
    std::uint32_t stage = kLinkRefreshCompleted;
    std::uint32_t detail = 0;
};
struct LinkRetry {
    LinkError error;
    LinkStart link;
};
using LinkPollReply = std::variant<LinkPending, LinkLinked, LinkRetry, LinkError>;

struct PollDeviceLink {
    std::shared_ptr<base::Channel<LinkPollReply>> reply;
    LinkStart link;
    std::uint64_t generation = 0;
};

enum class LinkRequestKind : std::uint8_t { Lookup, Approve, Deny };
struct CodeApproved {};
struct CodeDenied {};
struct CodeLookup {
    LinkLookup lookup;
};
using LinkRequestReply = std::variant<CodeApproved, CodeDenied, CodeLookup, LinkError>;

struct LinkRequest {
    std::shared_ptr<base::Channel<LinkRequestReply>> reply;
    LinkRequestKind request = LinkRequestKind::Lookup;
    DeviceId link_id{};      // approval and denial
    std::string user_code;   // as typed
    std::string user_id;     // the account the request was made for
    std::uint64_t generation = 0;
};

}  // namespace velqa::store
