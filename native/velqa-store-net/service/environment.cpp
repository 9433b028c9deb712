/*
 * Decides which keys, download sources and sign-in settings belong to the environment a base
 * address names. The key registry is read strictly from JSON into plain records, then both
 * environments are checked, and only then is one key map handed out. The Google client document is
 * read more loosely, with its authorization endpoint chosen by address. The file also sets up the
 * shared client state and takes from it a consistent snapshot for signed-in work, refusing while
 * account work is under way or the generation moves.
 */
#include "velqa-store-net/service/environment.hpp"

#include <set>
#include <vector>

#include "velqa-base/json_reader.hpp"
#include "velqa-base/sha256.hpp"
#include "velqa-content/id.hpp"
#include "velqa-store-net/builtin_service_keys.hpp"
#include "velqa-store-net/service/endpoint.hpp"

#ifndef VELQA_GOOGLE_AUTHORIZATION_ENDPOINT
#define VELQA_GOOGLE_AUTHORIZATION_ENDPOINT "https://accounts.google.com/o/oauth2/v2/auth"
#endif

#ifndef VELQA_PRODUCTION_DOWNLOADS
#define VELQA_PRODUCTION_DOWNLOADS "https://objects.tarsu.test/v1/objects/"
#endif
#ifndef VELQA_STAGING_DOWNLOADS
#define VELQA_STAGING_DOWNLOADS "https://objects.sandbox.tarsu.test/v1/objects/"
#endif

namespace velqa::storenet {

// An address that names no environment gets an empty list, so nothing may be downloaded for it.
std::vector<std::string> store_download_sources(std::string_view base_url) {
    const auto id = service_id_for_base_url(base_url);
    if (!id) return {};
    if (*id == kLocalServiceId) return {std::string(base_url) + "/v1/objects/"};
    if (*id == kStagingServiceId) return {VELQA_STAGING_DOWNLOADS};
    return {VELQA_PRODUCTION_DOWNLOADS};
}


namespace {

struct RegistryKey {
    std::uint32_t kid = 0;
    std::string public_key_b64;
    std::string sha256;
};
struct RegistryEnvironment {
    std::string service_id;
    std::string operator_secret_id;
    std::vector<RegistryKey> keys;
};

using Reader = base::JsonReader;
template <class T>
using Parsed = std::expected<T, bool>;  // false: the document breaks a rule

// Reads an object whose members are all required and none else allowed; `member` reads the
// value of one named member and says whether the name is known.
template <class F>
bool read_closed_object(Reader& r, std::initializer_list<std::string_view> names, F&& member) {
    // next_key() has two layers: an outer failure is broken input, an empty inner value is the end
    // of the object. The callback must consume exactly the value of the member it is given, or the
    // next key would be read from the wrong place.
    if (!r.begin_object("a map")) return false;
    std::set<std::string, std::less<>> seen;
    for (;;) {
        auto key = r.next_key();
        if (!key) return false;
        if (!*key) break;
        if (std::find(names.begin(), names.end(), **key) == names.end()) return false;
        if (!seen.insert(**key).second) return false;
        if (!member(**key)) return false;
    }
    // Each name in seen is known and was inserted once, so equal counts mean that no member is
    // missing. This relies on names holding no duplicates.
    return seen.size() == names.size();
}

bool read_key(Reader& r, RegistryKey& k) {
    return read_closed_object(r, {"kid", "public_key_b64", "sha256"}, [&](std::string_view name) {
        if (name == "kid") {
            auto v = r.read_uint(UINT32_MAX, "u32");
            if (!v) return false;
            k.kid = static_cast<std::uint32_t>(*v);
            return true;
        }
        // read_closed_object has already refused unknown names, so whatever is not "kid" is one of
        // the two string members.
        auto s = r.read_string();
        if (!s) return false;
        (name == "sha256" ? k.sha256 : k.public_key_b64) = std::move(*s);
        return true;
    });
}

bool read_environment(Reader& r, RegistryEnvironment& env) {
    return read_closed_object(r, {"service_id", "operator_secret_id", "keys"}, [&](std::string_view name) {
        if (name == "keys") {
            if (!r.begin_array("a sequence")) return false;
            for (;;) {
                auto more = r.next_element();
                if (!more) return false;
                if (!*more) return true;
                // Tested before another key is read, so a 33rd element ends the parse and the list
                // never grows past 32.
                if (env.keys.size() == 32) return false;
                RegistryKey k;
                if (!read_key(r, k)) return false;
                env.keys.push_back(std::move(k));
            }
        }
        auto s = r.read_string();
        if (!s) return false;
        (name == "service_id" ? env.service_id : env.operator_secret_id) = std::move(*s);
        return true;
    });
}

// Both environments in name order, or false.
Parsed<std::map<std::string, RegistryEnvironment>> read_registry(std::string_view document) {
    // The values are collected first and judged together at the end, so members may come in any
    // order.
    Reader r(document);
    std::uint64_t version = 0;
    std::string owner;
    std::map<std::string, RegistryEnvironment> envs;
    const bool ok = read_closed_object(
        r, {"version", "owner", "operational_enabled", "environments"}, [&](std::string_view name) {
            if (name == "version") {
                auto v = r.read_uint(UINT64_MAX, "u64");
                if (!v) return false;
                version = *v;
                return true;
            }
            if (name == "owner") {
                auto s = r.read_string();
                if (!s) return false;
                owner = std::move(*s);
                return true;
            }
            if (name == "operational_enabled") return r.read_bool().has_value();
            return read_closed_object(r, {"prod", "staging"}, [&](std::string_view env) {
                // operator[] creates the record on first use; a repeated environment name is
                // refused before this runs, so no record is filled twice.
                return read_environment(r, envs[std::string(env)]);
            });
        });
    // finish() must succeed as well as the object itself, so a good object alone is not enough for
    // the document to be accepted.
    if (!ok || !r.finish() || version != 1 || owner != kRegistryOwner || envs.size() != 2)
        return std::unexpected(false);
    return envs;
}

bool all_zero(const PublicKey32& k) {
    for (auto b : k)
        if (b != 0) return false;
    return true;
}

// The checks of one environment in the registry's order; its kid -> key map, or false.
Parsed<EnvironmentKeys> check_environment(std::string_view name, const RegistryEnvironment& env,
                                          std::set<PublicKey32>& registry_keys) {
    // Any name but "prod" is held to the staging id; read_registry lets only "prod" and "staging"
    // through.
    const std::string_view wanted = name == "prod" ? kProductionServiceId : kStagingServiceId;
    if (env.service_id != wanted) return std::unexpected(false);
    if (env.operator_secret_id.empty() || env.operator_secret_id.size() > 128) return std::unexpected(false);
    std::vector<PublicKey32> decoded;
    for (const auto& k : env.keys) {
        auto bytes = content::base64_decode_std(k.public_key_b64);
        if (!bytes || bytes->size() != 32) return std::unexpected(false);
        // Re-encoding must give back the same text, so each key has one accepted spelling even if
        // the decoder is more lenient.
        if (content::base64_encode_std(*bytes) != k.public_key_b64) return std::unexpected(false);
        // The digest covers the 32 decoded bytes, not the base64 text, and is compared as exact
        // hex text.
        if (base::sha256_hex(std::span<const unsigned char>(bytes->data(), bytes->size())) != k.sha256)
            return std::unexpected(false);
        PublicKey32 key{};
        std::copy(bytes->begin(), bytes->end(), key.begin());
        // The set is shared by both environments, so a key that appears twice is refused whether
        // the repeat is within one environment or across the two.
        if (!registry_keys.insert(key).second) return std::unexpected(false);
        decoded.push_back(key);
    }
    if (env.keys.empty() || env.keys.size() > 32) return std::unexpected(false);
    EnvironmentKeys out;
    // decoded runs parallel to env.keys: the loop above either pushed one entry for each key or
    // returned.
    for (std::size_t i = 0; i < env.keys.size(); ++i) {
        if (env.keys[i].kid == 0 || all_zero(decoded[i])) return std::unexpected(false);
        // emplace does not replace an existing entry, so a repeated kid is detected here and
        // refuses the registry instead of hiding one of its keys.
        if (!out.emplace(env.keys[i].kid, decoded[i]).second) return std::unexpected(false);
    }
    return out;
}

}  // namespace

std::uint32_t development_key_id() { return builtin::kDevelopmentKeyId; }
PublicKey32 development_public_key() { return builtin::kDevelopmentPublicKey; }

std::expected<EnvironmentKeys, AccountError> parse_environment_registry_document(std::string_view document,
                                                                                 std::string_view base_url) {
    // The address is settled before the document is read, so an unknown address reports
    // kEnvEndpointRefused even when the registry is broken too.
    const auto service_id = service_id_for_base_url(base_url);
    if (!service_id)
        return std::unexpected(AccountError{kEnvEndpointRefused, std::uint32_t(ServiceCallKind::UntrustedApi)});
    const auto invalid = std::unexpected(AccountError{kEnvKeysInvalid, 0});
    auto envs = read_registry(document);
    if (!envs) return invalid;
    std::set<PublicKey32> registry_keys;
    std::optional<EnvironmentKeys> chosen;
    // Both environments are checked whichever one is wanted: a bad staging key also refuses
    // production. Returning early on a match would skip that check and leave registry_keys
    // incomplete for the development key test below.
    for (const auto& [name, env] : *envs) {
        auto keys = check_environment(name, env, registry_keys);
        if (!keys) return invalid;
        if (env.service_id == *service_id) chosen = std::move(*keys);
    }
    // A local address gets the development key alone, never a registry key, yet the registry must
    // still have passed every check above.
    if (*service_id == kLocalServiceId) {
        const auto dev = development_public_key();
        // The development key must not double as a key of a real environment.
        if (registry_keys.contains(dev) || all_zero(dev)) return invalid;
        return EnvironmentKeys{{development_key_id(), dev}};
    }
    if (!chosen) return invalid;
    return std::move(*chosen);
}

std::expected<EnvironmentKeys, AccountError> parse_environment_registry(std::string_view base_url) {
    return parse_environment_registry_document(builtin::kEnvironmentRegistry, base_url);
}

// The counters and flags sit behind shared pointers, so copies of the state see the same values;
// base_url is a plain string that each copy holds for itself.
ServiceClientState new_service_client_state(std::string base_url) {
    ServiceClientState s;
    s.generation = std::make_shared<std::atomic<std::uint64_t>>(0);
    s.shutdown = std::make_shared<std::atomic<bool>>(false);
    s.running = std::make_shared<std::array<std::atomic<std::uint64_t>, 5>>();
    // Each slot is stored explicitly, so all five start at zero without relying on how the array
    // was constructed.
    for (auto& slot : *s.running) slot.store(0);
    s.blocking_work = std::make_shared<std::atomic<std::uint64_t>>(0);
    s.account_phase = std::make_shared<std::atomic<std::uint8_t>>(0);
    s.signed_in = std::make_shared<std::atomic<bool>>(false);
    s.base_url = std::move(base_url);
    return s;
}

// Translates endpoint error codes into account error kinds. Codes without a case, such as 10 for
// UntrustedApi, give 0, the same as code 13.
std::uint8_t signed_in_kind_for_endpoint_code(std::uint8_t code) {
    switch (code) {
        case 11: return 6;
        case 12: return 3;
        case 13: return 0;
        case 14: return 8;
        case 15: return 4;
        default: return 0;
    }
}

std::expected<SignedInServiceContext, AccountError> signed_in_service_context(const ServiceClientState& c) {
    const auto unavailable = std::unexpected(AccountError{1, 0});
    constexpr auto acq = std::memory_order_acquire;
    // Slots 3 and 4 must both be idle. This and the following checks of phase, sign-in, blocking
    // work and user id share one answer, AccountError{1, 0}, so a caller cannot tell which of them
    // failed.
    if ((*c.running)[3].load(acq) != 0 || (*c.running)[4].load(acq) != 0) return unavailable;
    const std::uint8_t phase = c.account_phase->load(acq);
    if (phase >= 2 && phase <= 6) return unavailable;
    if (!c.account_loaded || !c.signed_in->load(acq) || c.blocking_work->load(acq) != 0) return unavailable;
    // A user id must be present and a canonical ULID, so the dereference in the returned context
    // always has a value behind it.
    if (!c.user_id || !content::parse_canonical_ulid(*c.user_id)) return unavailable;

    const auto service_id = service_id_for_base_url(c.base_url);
    if (!service_id) {
        const auto code = std::uint8_t(ServiceCallKind::UntrustedApi);
        return std::unexpected(AccountError{signed_in_kind_for_endpoint_code(code), 0});
    }
    // Staging and local both count as "sandbox"; only the production id gives "production".
    const std::string_view environment = *service_id == kProductionServiceId ? "production" : "sandbox";

    // The generation is read on both sides of creating the token. If it is 7 before and something
    // raises it to 8 meanwhile, the comparison fails and the caller gets AccountError{2, 0}
    // instead of a context that mixes two generations.
    const std::uint64_t before = c.generation->load(acq);
    base::JobToken token = base::new_job_token(c.generation, c.shutdown);
    const std::uint64_t now = c.generation->load(acq);
    // Shutdown and the token's own cancel flag are read last, so a stop signalled while the token
    // was being made also refuses the context.
    if (token.snapshot != now || now != before || c.shutdown->load(acq) || token.cancel->load(acq))
        return std::unexpected(AccountError{2, 0});
    // service_id and environment refer to constants, so they do not depend on the client state
    // staying alive.
    return SignedInServiceContext{*c.user_id, *service_id, environment, std::move(token), before};
}

// Unlike the registry, this document may carry other members, which are skipped. The two known
// ones must each appear exactly once, and a repeat refuses the document.
std::optional<GoogleClientConfig> parse_google_client_document(std::string_view document) {
    Reader r(document);
    std::optional<std::string> id;
    std::optional<bool> enabled;
    if (!r.begin_object("a map")) return std::nullopt;
    for (;;) {
        auto key = r.next_key();
        if (!key) return std::nullopt;
        if (!*key) break;
        if (**key == "desktop_client_id") {
            if (id || r.peek() != Reader::Next::String) return std::nullopt;
            const std::size_t start = r.offset();
            auto s = r.read_string();
            // Taken as written: an escaped value would not be the id the provider knows.
            if (!s || r.offset() - start != s->size() + 2) return std::nullopt;
            id = std::move(*s);
        } else if (**key == "production_login_enabled") {
            if (enabled) return std::nullopt;
            auto b = r.read_bool();
            if (!b) return std::nullopt;
            enabled = *b;
        } else if (!r.skip_value()) {
            return std::nullopt;
        }
    }
    if (!r.finish() || !id || !enabled) return std::nullopt;
    // The authorization endpoint is not taken from the document; parse_google_client_config sets
    // it afterwards.
    return GoogleClientConfig{std::move(*id), *enabled, {}};
}

std::optional<GoogleClientConfig> parse_google_client_config(std::string_view base_url) {
    const auto service_id = service_id_for_base_url(base_url);
    if (!service_id) return std::nullopt;
    const bool local = *service_id == kLocalServiceId;
    // The address picks the document as well as the endpoint, so a local client id is never paired
    // with the Google endpoint.
    auto config = parse_google_client_document(local ? builtin::kLocalGoogleClientDocument
                                                     : builtin::kGoogleClientDocument);
    if (!config) return std::nullopt;
    config->authorization_endpoint =
        local ? std::string(base_url) + "/oidc/authorize" : std::string(VELQA_GOOGLE_AUTHORIZATION_ENDPOINT);
    return config;
}

}  // namespace velqa::storenet
