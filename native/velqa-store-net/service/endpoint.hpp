// The program's one handle on the content service: the base address requests are made
// against, the service id of the environment that address names, and the shared HTTP agent
// with its fixed limits. Built only from the configured address; an address that names no
// environment never gets as far as a request. Immutable; copies share the agent.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velqa-store-net/service/http_agent.hpp"
#include "velqa-store-net/service/error.hpp"

namespace velqa::storenet {

inline constexpr std::string_view kProductionServiceId = "tarsu-content-production-v1";
inline constexpr std::string_view kStagingServiceId = "tarsu-content-staging-v1";
inline constexpr std::string_view kLocalServiceId = "tarsu-content-local-v1";

inline constexpr std::string_view kLocalAddressPrefix = "http://127.0.0.1:";

// Every endpoint's agent.
inline constexpr AgentLimits kEndpointLimits{std::chrono::seconds(10), std::chrono::seconds(15),
                                             std::chrono::seconds(10), std::chrono::seconds(30)};

// The two https addresses, settings of the build.
std::string_view production_service_address();
std::string_view staging_service_address();

// The service id of a base address compared byte for byte (nothing trimmed, lowered or
// parsed as a URL): exactly the staging or production address, or "http://127.0.0.1:" and a
// canonical port 1-65535. None for anything else.
std::optional<std::string_view> service_id_for_base_url(std::string_view base_url);

struct ServiceEndpoint {
    std::string base_url;  // unchanged; a request address is this followed by the path
    std::string_view service_id;
    std::shared_ptr<HttpAgent> agent;
};

// UntrustedApi (code 10) when the address names no environment.
std::expected<ServiceEndpoint, ServiceCallError> service_endpoint_for_base_url(std::string_view base_url);

}  // namespace velqa::storenet
