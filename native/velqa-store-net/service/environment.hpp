// The service environments: the registry of signing keys built into the program, the
// context a job of the signed-in account receives, and the Google client configuration.
// Pure functions of their inputs and the built-in documents; any thread.
//
// The registry names production ("prod") and staging only. The local environment's data is
// signed with the development key of the build (its private half stays in the build folder
// for the development service), which is trusted for the local service id and nowhere else.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-base/job.hpp"
#include "velqa-store-net/service/error.hpp"

namespace velqa::storenet {

// The fixed owner text of the registry (11 bytes).
inline constexpr std::string_view kRegistryOwner = "tarsu-infra";

using PublicKey32 = std::array<std::uint8_t, 32>;
// Key id -> Ed25519 public key, for one environment.
using EnvironmentKeys = std::map<std::uint32_t, PublicKey32>;

// Account error kinds of this file.
inline constexpr std::uint8_t kEnvKeysInvalid = 4;     // registry broken, or no keys for the environment
inline constexpr std::uint8_t kEnvEndpointRefused = 8;  // detail: the endpoint's code (10)

// The keys of the environment that `base_url` names, from the built-in registry.
std::expected<EnvironmentKeys, AccountError> parse_environment_registry(std::string_view base_url);
// The same over a given registry document (tests give broken ones).
std::expected<EnvironmentKeys, AccountError> parse_environment_registry_document(std::string_view document,
                                                                                 std::string_view base_url);

// The development key the local environment trusts.
// Where store files come from for the service at `base_url`, the download-source policy beside
// the trusted keys: the local service serves them itself under "/v1/objects/", production and
// staging from the build's setting; nothing for an address that names no environment.
std::vector<std::string> store_download_sources(std::string_view base_url);

std::uint32_t development_key_id();
PublicKey32 development_public_key();

// The members of the service client that a signed-in context is made from. The atomics are
// the client's shared ones (read with acquire ordering); the rest was fixed at start.
struct ServiceClientState {
    std::shared_ptr<std::atomic<std::uint64_t>> generation;
    std::shared_ptr<std::atomic<bool>> shutdown;
    std::shared_ptr<std::array<std::atomic<std::uint64_t>, 5>> running;
    std::shared_ptr<std::atomic<std::uint64_t>> blocking_work;
    std::shared_ptr<std::atomic<std::uint8_t>> account_phase;
    std::shared_ptr<std::atomic<bool>> signed_in;
    bool account_loaded = false;
    std::optional<std::string> user_id;
    std::string base_url;  // without trailing "/"
};

// Fresh shared members, as the client has them at start.
ServiceClientState new_service_client_state(std::string base_url);

struct SignedInServiceContext {
    std::string user_id;
    std::string_view service_id;
    std::string_view environment;  // "production" or "sandbox"
    base::JobToken token;
    std::uint64_t generation = 0;
};

// Kinds: 1 not available (busy, signed out, no canonical user id), 2 superseded while being
// built, else the endpoint's error mapped (a refused base address gives 0).
std::expected<SignedInServiceContext, AccountError> signed_in_service_context(const ServiceClientState& client);

// An endpoint error code as a signed-in context's kind.
std::uint8_t signed_in_kind_for_endpoint_code(std::uint8_t code);

struct GoogleClientConfig {
    std::string desktop_client_id;
    bool production_login_enabled = false;
    std::string authorization_endpoint;  // the local provider for the local environment, else Google's
};

// The configuration for the environment `base_url` names: local reads the development
// document (the loopback provider at base + "/oidc/authorize"), the others Google's. None
// when the address names no environment or the document is unusable.
std::optional<GoogleClientConfig> parse_google_client_config(std::string_view base_url);
// The two members of a document; the endpoint is left empty.
std::optional<GoogleClientConfig> parse_google_client_document(std::string_view document);

}  // namespace velqa::storenet
