/*
 * Maps a configured base address to its service id and builds the endpoint that requests go
 * through. The match is on exact text, so one address has one accepted spelling.
 */
#include "velqa-store-net/service/endpoint.hpp"

#include <cstdint>
#include <string>

#ifndef VELQA_SERVICE_ADDRESS
#define VELQA_SERVICE_ADDRESS "https://api.tarsu.test"
#endif
#ifndef VELQA_STAGING_ADDRESS
#define VELQA_STAGING_ADDRESS "https://sandbox.tarsu.test"
#endif

namespace velqa::storenet {

std::string_view production_service_address() { return VELQA_SERVICE_ADDRESS; }
std::string_view staging_service_address() { return VELQA_STAGING_ADDRESS; }

std::optional<std::string_view> service_id_for_base_url(std::string_view text) {
    // Tested first, so staging wins if a build gives both settings the same address.
    if (text == staging_service_address()) return kStagingServiceId;
    if (text == production_service_address()) return kProductionServiceId;
    if (text.size() < kLocalAddressPrefix.size() || !text.starts_with(kLocalAddressPrefix)) return std::nullopt;
    std::string_view rest = text.substr(kLocalAddressPrefix.size());
    if (rest.starts_with('+')) rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    std::uint32_t port = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + std::uint32_t(c - '0');
        // Checking after each digit keeps port from overflowing: it never exceeds 655359 before
        // the test.
        if (port > 65535) return std::nullopt;
    }
    // "08080" and "+8080" both read as 8080 here, but the text rebuilt from the number differs
    // from the input, so they are refused below.
    if (port == 0) return std::nullopt;
    // Only the canonical text: no sign, no leading zero, nothing after the port.
    if (text != std::string(kLocalAddressPrefix) + std::to_string(port)) return std::nullopt;
    return kLocalServiceId;
}

std::expected<ServiceEndpoint, ServiceCallError> service_endpoint_for_base_url(std::string_view base_url) {
    const auto id = service_id_for_base_url(base_url);
    if (!id) return std::unexpected(ServiceCallError{ServiceCallKind::UntrustedApi});
    // Each call creates a new agent; only copies of the returned endpoint share it.
    return ServiceEndpoint{std::string(base_url), *id, std::make_shared<HttpAgent>(kEndpointLimits)};
}

}  // namespace velqa::storenet
