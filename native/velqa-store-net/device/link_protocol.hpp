// Linking a new machine to an account by an 8-character code: the five POST calls of the
// link API with their HTTP rules, the error every link operation ends in (23 kinds, each with
// the text the person sees), the readers of the replies, the probe that tells whether the
// service offers linking, the record of a link device, and the check of a start reply with
// the two proofs every later poll carries. Stateless and synchronous: each runs on its
// caller's thread (the account worker, or the probe thread). Bodies, tokens and proofs are
// wiped before release.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-content/device_link.hpp"
#include "velqa-store-net/account/worker.hpp"
#include "velqa-store-net/identity/device_keys.hpp"
#include "velqa-store-net/service/endpoint.hpp"
#include "velqa-store-net/identity/records.hpp"
#include "velqa-store/device_commands.hpp"

namespace velqa::storenet {

using store::kLinkErrorKinds;
using store::LimitedDevice;
using store::LinkError;
using store::LinkErrorKind;
using store::LinkLookup;
using store::LinkStart;

LinkError link_error(LinkErrorKind kind, std::uint32_t detail = 0);

// What the person sees for a kind; empty for Superseded, whose result is dropped.
std::string_view link_error_text(LinkErrorKind kind);

inline constexpr std::string_view kLinkStartPath = "/v1/link/start";
inline constexpr std::string_view kLinkPollPath = "/v1/link/poll";
inline constexpr std::string_view kLinkLookupPath = "/v1/link/lookup";
inline constexpr std::string_view kLinkApprovePath = "/v1/link/approve";
inline constexpr std::string_view kLinkDenyPath = "/v1/link/deny";
inline constexpr std::string_view kLinkQrPrefix = "tarsu://link?code=";
inline constexpr std::string_view kDefaultAccountName = "Tài khoản Tarsu";
inline constexpr std::size_t kMaxLinkRequestBody = 4096;
inline constexpr std::uint64_t kLinkOkReplyLimit = 8192;
inline constexpr std::uint64_t kLinkErrorReplyLimit = 4096;
inline constexpr std::uint64_t kMaxRetryAfterS = 3600;
inline constexpr std::int64_t kMaxLinkLifetimeMs = 300'000;

struct LinkResponse {
    std::uint16_t status = 0;
    std::optional<std::uint64_t> retry_after_s;
    std::vector<std::uint8_t> body;
    LinkResponse() = default;
    LinkResponse(LinkResponse&&) noexcept = default;
    LinkResponse& operator=(LinkResponse&&) noexcept = default;
    ~LinkResponse();
};

// One link POST: RequestRefused (nothing sent) for another path, a token breaking the bearer
// rule or a body over 4,096 bytes; Transport without a reply or when the body breaks off;
// HttpStatus with the status for a redirect (never followed); BadResponse past 8,192 bytes
// (2xx) or 4,096 (any other status), announced or read. Any other status is a response.
// A set `stop` cuts the request off (Transport).
std::expected<LinkResponse, ServiceCallError> post_link_json(const ServiceEndpoint& endpoint, std::string_view path,
                                                             std::optional<std::string_view> bearer,
                                                             std::string_view body,
                                                             const std::atomic<bool>* stop = nullptr);
// The poll: {"link_id","signature","wrapping_proof"}, no token.
std::expected<LinkResponse, ServiceCallError> post_link_poll(const ServiceEndpoint& endpoint,
                                                             std::string_view link_id_b64url,
                                                             std::string_view signature,
                                                             std::string_view wrapping_proof);

// Transport (with the request error kind as detail) for a failed POST; the body of a 2xx
// reply (the caller wipes it once read); parse_link_error for any other status.
std::expected<std::vector<std::uint8_t>, LinkError> device_link_request(const ServiceEndpoint& endpoint,
                                                                        std::string_view path,
                                                                        std::optional<std::string_view> bearer,
                                                                        std::string_view body);
std::expected<std::vector<std::uint8_t>, LinkError> device_link_poll_request(const ServiceEndpoint& endpoint,
                                                                             std::string_view link_id_b64url,
                                                                             std::string_view signature,
                                                                             std::string_view wrapping_proof);
// A failed request as the link error it becomes.
LinkError link_request_error(const ServiceCallError& error);

// The error of a non-2xx reply; a body that is missing or not JSON still maps by status.
LinkError parse_link_error(std::uint16_t status, std::string_view body, std::optional<std::uint64_t> retry_after_s);

struct LinkCompletion {
    std::string display_name;
    std::string access_token;
    std::string refresh_token;
    std::chrono::steady_clock::time_point access_deadline;
    content::Ulid user_id;
    std::int64_t access_expires_ms = 0;
    std::int64_t epoch = 0;
    bool existing = false;
    std::uint8_t slot = 0;
    LinkCompletion() = default;
    LinkCompletion(LinkCompletion&&) noexcept = default;
    LinkCompletion& operator=(LinkCompletion&&) noexcept = default;
    ~LinkCompletion();
};

struct LinkPending {
    std::uint64_t poll_ms = 1000;
};
struct LinkPoll {
    std::optional<LinkPending> pending;
    std::optional<LinkCompletion> approved;  // exactly one of the two
};

// A 2xx poll reply read at `now_ms` for a poll sent at `sent`.
std::expected<LinkPoll, LinkError> parse_link_poll_reply(std::string_view body, std::uint64_t now_ms,
                                                         std::chrono::steady_clock::time_point sent,
                                                         std::chrono::steady_clock::time_point now);

// The approve and deny replies: `status` equal to `expected_status`, `link_id` the one sent.
std::expected<void, LinkError> parse_link_status(std::string_view body, std::string_view expected_status,
                                                 const Id16& link_id);

std::expected<LinkLookup, LinkError> parse_link_lookup(std::string_view body);

// Whether linking is offered: a 400 to an empty poll is yes, Unsupported or Unavailable no.
std::expected<bool, LinkError> probe_device_link(std::string_view base_url, const std::atomic<bool>* stop = nullptr);

// 1 to 256 bytes, no control character; else the default account name.
std::string sanitize_display_name(std::string_view name);

// identity/link-device-<d>.json.
struct LinkDevice {
    std::uint8_t version = 1;
    std::string service;
    Id16 owner{};
    Id16 device{};
    friend bool operator==(const LinkDevice&, const LinkDevice&) = default;
};
std::string serialize_link_device(const LinkDevice& record);
// None for another version or service, or an owner or device that is not 16 bytes.
std::optional<LinkDevice> parse_link_device(std::string_view text, std::string_view service_id);

// The start request: {"device":{device_id,label,signing_public_key,wrapping_public_key},
// "platform"}.
std::string link_start_body(const content::DeviceLinkRequest& target);

// Checks a 2xx start reply against the target, the service and the keys, then signs the
// rebuilt transcript and derives the wrapping proof. Nothing is signed and no key agreed for
// a reply that fails its rules (InvalidReply), names another service or carries another
// transcript (Mismatch), or for keys other than the target's (Identity, detail 8).
std::expected<LinkStart, LinkError> start_device_link(std::string_view service_id,
                                                      const content::DeviceLinkRequest& target,
                                                      std::string_view body, const DeviceKeyHandle& handle,
                                                      const DevicePublicKeys& expected_keys,
                                                      std::chrono::steady_clock::time_point started,
                                                      const WorkerClock& clock);

}  // namespace velqa::storenet
