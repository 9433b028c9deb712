// The account's devices as the account settings use them: the list (at most three, checked
// whole, never handed on in part), removing one, approving another machine's link code, and
// the precondition checks that guard these jobs on the account worker. The identity lock is
// held only around the checks, never across a call.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-store-net/account/worker.hpp"
#include "velqa-store-net/service/endpoint.hpp"
#include "velqa-store-net/device/link_protocol.hpp"

namespace velqa::storenet {

using store::DeviceEntry;
using store::DeviceJobError;

// The failure of a device job; `detail` a service call kind (16) or an account error kind (17).
inline constexpr std::uint8_t kDeviceJobNoSession = 11;
inline constexpr std::uint8_t kDeviceJobAccountChanged = 12;
inline constexpr std::uint8_t kDeviceJobNoFreshToken = 13;
inline constexpr std::uint8_t kDeviceJobOwnDevice = 14;
inline constexpr std::uint8_t kDeviceJobRegistration = 15;
inline constexpr std::uint8_t kDeviceJobService = 16;
inline constexpr std::uint8_t kDeviceJobLocalIdentity = 17;
// The account and generation a job or link request was made for.
struct JobSelection {
    std::string user_id;
    std::uint64_t generation = 0;
};

inline constexpr std::uint64_t kDeviceListReplyLimit = 8192;
inline constexpr std::uint64_t kRevokeReplyLimit = 1024;

// The reader of GET /v1/devices: BadResponse for anything but a whole valid list; the
// entries in slot order.
std::expected<std::vector<DeviceEntry>, ServiceCallError> parse_device_list(std::string_view body);

std::expected<void, DeviceJobError> check_selection_unchanged(const AccountWorker& worker, const JobSelection& job);
std::expected<void, LinkError> check_link_selection(const AccountWorker& worker, const JobSelection& request);

std::expected<std::vector<DeviceEntry>, ServiceCallError> list_devices(const ServiceEndpoint& endpoint,
                                                                       std::string_view access_token);
std::expected<void, ServiceCallError> revoke_device(const ServiceEndpoint& endpoint, const Id16& device_id,
                                                    std::int64_t epoch, std::string_view access_token);
// The code as typed; InvalidCode, nothing sent, when it does not normalise.
std::expected<void, LinkError> approve_device_link(const ServiceEndpoint& endpoint, std::string_view access_token,
                                                   const Id16& link_id, std::string_view user_code);

}  // namespace velqa::storenet
