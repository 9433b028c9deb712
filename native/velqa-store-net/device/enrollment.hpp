// Device enrollment: registers this machine's key pair with the signed-in account (or
// replaces an earlier pair's registration). A begin/complete exchange under the account's
// access token: the device rebuilds the service's 208-byte transcript, requires it equal,
// signs it and proves its wrapping key's agreement with the service's ephemeral key. The
// service answers with the registration's epoch and slot. Runs on the account worker.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "velqa-content/device_link.hpp"
#include "velqa-base/json.hpp"
#include "velqa-store-net/account/worker.hpp"
#include "velqa-store-net/identity/device_keys.hpp"
#include "velqa-store-net/disk/held_lock.hpp"
#include "velqa-store-net/service/endpoint.hpp"
#include "velqa-store-net/identity/checks.hpp"

namespace velqa::storenet {

// The one device label, for enrollment, sign-in and linking alike.
inline constexpr std::string_view kDeviceLabel = "Linux";
inline constexpr content::DevicePlatform kDevicePlatform = content::DevicePlatform::Linux;
inline constexpr std::size_t kMaxProofRequestBody = 20'480;

// `kind` 0 carries `service`; 1 a device key failure in `key`; 11 another service; 12 the
// keys or label; 15 a transcript or completion breaking its rules, or a text that does not
// decode; 16 a time rule or a late answer; 17 a transcript other than the device's.
struct EnrollmentFailure {
    std::uint8_t kind = 0;
    ServiceCallError service;
    DeviceKeyError key;
    std::string reason;
};

struct PreviousRegistration {
    Id16 device_id{};
    std::uint64_t epoch = 0;
};

struct EnrollmentChallenge {
    std::string challenge_id;
    std::string ephemeral_public_key;
    std::int64_t expires_ms = 0;
    std::string service_id;
    std::string transcript_b64url;
    std::optional<std::int64_t> server_ms;
};

struct EnrollmentCompletion {
    std::int64_t epoch = 0;
    std::string device_id;
    std::uint8_t slot = 0;
};

struct EnrolledDevice {
    Id16 device_id{};
    Registration registration;
};

// Shared by both proof exchanges: a JSON integer as i64 (none past its range or of another
// type), and one POST of a proof body (RequestRefused over 20,480 bytes, nothing sent; the
// reply wiped on every path but the one returned).
std::optional<std::int64_t> proof_json_i64(const base::Json& value);
std::expected<std::vector<std::uint8_t>, ServiceCallError> proof_post(const ServiceEndpoint& endpoint,
                                                                      std::string_view path,
                                                                      std::optional<std::string_view> bearer,
                                                                      std::string_view body, std::uint64_t limit);

// The device object in sorted-key JSON.
std::string enrollment_device_json(const content::DeviceEnrollmentRequest& request);

std::optional<EnrollmentChallenge> parse_enrollment_challenge(std::string_view text);
std::optional<EnrollmentCompletion> parse_enrollment_completion(std::string_view text);

std::expected<EnrollmentChallenge, ServiceCallError> begin_device_enrollment(const ServiceEndpoint& endpoint,
                                                                             std::string_view access_token,
                                                                             std::string_view body);
std::expected<EnrollmentCompletion, ServiceCallError> complete_device_enrollment(const ServiceEndpoint& endpoint,
                                                                                 std::string_view access_token,
                                                                                 std::string_view body);

// The transcript the device signs, after the service id, the time rules and the decoding.
std::expected<content::DeviceProofTranscript, EnrollmentFailure> check_enrollment_challenge(
    const EnrollmentChallenge& challenge, const content::DeviceEnrollmentRequest& request, const Id16& user_id,
    std::string_view service_id, std::uint64_t now_ms);

std::expected<EnrolledDevice, EnrollmentFailure> enroll_device(const ServiceEndpoint& endpoint,
                                                               std::string_view access_token,
                                                               const DeviceKeyHandle& handle,
                                                               const std::optional<PreviousRegistration>& previous,
                                                               const WorkerClock& clock);

// identity/account.lock, held while the generation still has its value and the identity
// files still have the expected digests (13 and 12 otherwise).
std::expected<HeldLock, AccountError> lock_identity_digests(const std::filesystem::path& state_root,
                                                            const std::atomic<std::uint64_t>& generation,
                                                            std::uint64_t expected_generation,
                                                            const IdentityDigests& expected);

}  // namespace velqa::storenet
