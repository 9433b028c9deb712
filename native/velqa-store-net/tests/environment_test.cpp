/*
 * Tests how a service address selects its verification keys, its Google sign-in settings and the
 * context for signed-in work. Small builders assemble a valid key registry as JSON, and the table
 * tests then damage one part at a time and compare the result or error. Other tests parse the
 * built-in registry and configuration, and the last one signs a message with the development
 * signer to show which environments' keys accept it.
 */
#include "velqa-store-net/service/environment.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "velqa-base/sha256.hpp"
#include "velqa-content/id.hpp"
#include "velqa-store-net/service/endpoint.hpp"

namespace velqa::storenet {
namespace {

const std::string kLocal = "http://127.0.0.1:8080";

// Fills the key with consecutive bytes, so key_of(1) holds 1 to 32 and key_of(100) holds 100 to
// 131. Different fill values always differ in the first byte, which makes the keys distinct.
PublicKey32 key_of(std::uint8_t fill) {
    PublicKey32 k{};
    for (std::size_t i = 0; i < k.size(); ++i) k[i] = std::uint8_t(fill + i);
    return k;
}

// The digest is computed from the same bytes as the base64 text, so the entry agrees with itself
// for any key, the all-zero one included. Doubled braces are how fmt writes a literal brace.
std::string key_json(std::uint32_t kid, const PublicKey32& k) {
    const std::string b64 = content::base64_encode_std(std::string_view(reinterpret_cast<const char*>(k.data()), 32));
    return fmt::format(R"({{"kid":{},"public_key_b64":"{}","sha256":"{}"}})", kid, b64,
                       base::sha256_hex(std::span<const unsigned char>(k.data(), 32)));
}

// `keys` is pasted between the brackets as it is: an empty string gives an empty list, and several
// entries must already be joined by commas.
std::string env_json(std::string_view service_id, const std::string& keys) {
    return fmt::format(R"({{"service_id":"{}","operator_secret_id":"ops/{}","keys":[{}]}})", service_id, service_id, keys);
}

std::string registry_json(const std::string& prod, const std::string& staging) {
    return fmt::format(R"({{"version":1,"owner":"tarsu-infra","operational_enabled":true,"environments":{{"prod":{},"staging":{}}}}})",
                       prod, staging);
}

// Production gets kid 7 and staging kid 9 with different bytes. The edits in DocumentRules search
// for this exact text, so a change to the builders' format or to these kids must be carried over
// there.
std::string good_registry() {
    return registry_json(env_json(kProductionServiceId, key_json(7, key_of(1))),
                         env_json(kStagingServiceId, key_json(9, key_of(100))));
}

// Replaces the first match only, which for "kid":7 is the production entry. The EXPECT catches a
// pattern that no longer occurs; without it a case would quietly test the unchanged document.
// ASSERT can't be used here because the function returns a value.
std::string replaced(std::string s, std::string_view from, std::string_view to) {
    const auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

// Each document is parsed for both the production and the staging address. A fault in one
// environment must therefore fail the lookup of the other as well, always with the error {4, 0}.
TEST(EnvironmentRegistry, DocumentRules) {
    const std::string good = good_registry();
    // The temporary key lives until the end of the full expression, long enough for the encoder to
    // read it. 32 bytes encode to 44 characters ending in one '=', which is the character the
    // "unpadded key" case cuts off.
    const std::string prod_b64 = content::base64_encode_std(std::string_view(reinterpret_cast<const char*>(key_of(1).data()), 32));
    std::string many_keys;
    // Gives kids 1 to 33 with fills 3, 6 and so on up to 99, so no kid and no key repeats within
    // the list. The comma is put before each entry but the first.
    for (std::uint32_t i = 1; i <= 33; ++i) many_keys += (i > 1 ? "," : "") + key_json(i, key_of(std::uint8_t(i * 3)));
    // Its digest still matches, so a wrong digest can't be what gets this key refused.
    const std::string zero_key = key_json(3, PublicKey32{});
    struct Case {
        const char* name;
        std::string document;
        bool valid;
    };
    // 4294967296 is 2^32 and would become 0 if cut to 32 bits. The operator secret is tried on
    // both sides of its limit, with 128 bytes accepted and 129 refused. White space after the
    // document is allowed, other text is not.
    const Case cases[] = {
        {"as built", good, true},
        {"trailing white space", good + " \n", true},
        {"staging repeats the production key", registry_json(env_json(kProductionServiceId, key_json(7, key_of(1))),
                                                             env_json(kStagingServiceId, key_json(9, key_of(1)))), false},
        {"kid 0", replaced(good, "\"kid\":7", "\"kid\":0"), false},
        {"kid past 32 bits", replaced(good, "\"kid\":7", "\"kid\":4294967296"), false},
        {"unpadded key", replaced(good, prod_b64, prod_b64.substr(0, prod_b64.size() - 1)), false},
        {"upper-case digest", replaced(good, base::sha256_hex(std::span<const unsigned char>(key_of(1).data(), 32)),
                                       [] { std::string h = base::sha256_hex(std::span<const unsigned char>(key_of(1).data(), 32));
                                            // Changes only the letters a to f, so the digest keeps
                                            // its value and differs just in case.
                                            for (auto& c : h) c = char(std::toupper(c));
                                            return h; }()), false},
        {"repeated kid", registry_json(env_json(kProductionServiceId, key_json(7, key_of(1)) + "," + key_json(7, key_of(50))),
                                       env_json(kStagingServiceId, key_json(9, key_of(100)))), false},
        {"two kids", registry_json(env_json(kProductionServiceId, key_json(7, key_of(1)) + "," + key_json(8, key_of(50))),
                                   env_json(kStagingServiceId, key_json(9, key_of(100)))), true},
        {"no keys", registry_json(env_json(kProductionServiceId, ""), env_json(kStagingServiceId, key_json(9, key_of(100)))), false},
        {"33 keys", registry_json(env_json(kProductionServiceId, many_keys), env_json(kStagingServiceId, key_json(9, key_of(200)))), false},
        {"zero key", registry_json(env_json(kProductionServiceId, zero_key), env_json(kStagingServiceId, key_json(9, key_of(100)))), false},
        {"version 2", replaced(good, "\"version\":1", "\"version\":2"), false},
        {"another owner", replaced(good, "tarsu-infra", "tarsu-other"), false},
        {"unknown member", replaced(good, "\"version\":1", "\"version\":1,\"extra\":0"), false},
        {"duplicate member", replaced(good, "\"version\":1", "\"version\":1,\"version\":1"), false},
        {"missing member", replaced(good, "\"operational_enabled\":true,", ""), false},
        {"trailing text", good + "x", false},
        {"service ids swapped", registry_json(env_json(kStagingServiceId, key_json(7, key_of(1))),
                                              env_json(kProductionServiceId, key_json(9, key_of(100)))), false},
        {"empty operator secret", replaced(good, "ops/tarsu-content-production-v1", ""), false},
        {"operator secret of 129 bytes", replaced(good, "ops/tarsu-content-production-v1", std::string(129, 's')), false},
        {"operator secret of 128 bytes", replaced(good, "ops/tarsu-content-production-v1", std::string(128, 's')), true},
        {"a third environment", replaced(good, "\"environments\":{", "\"environments\":{\"dev\":{},"), false},
    };
    for (const auto& c : cases) {
        for (std::string_view base : {production_service_address(), staging_service_address()}) {
            auto got = parse_environment_registry_document(c.document, base);
            EXPECT_EQ(got.has_value(), c.valid) << c.name << " for " << base;
            if (!got) {
                EXPECT_EQ(got.error(), (AccountError{4, 0})) << c.name;
            }
        }
    }
}

// One document gives different keys depending on the address. The error tells the causes apart: a
// refused address gives {8, 10}, where 10 is the endpoint's UntrustedApi code, while a bad
// document gives {4, 0} in the test above.
TEST(EnvironmentRegistry, PicksTheEnvironmentOfTheAddress) {
    const std::string good = good_registry();
    auto prod = parse_environment_registry_document(good, production_service_address());
    ASSERT_TRUE(prod);
    EXPECT_EQ(*prod, (EnvironmentKeys{{7, key_of(1)}}));
    auto staging = parse_environment_registry_document(good, staging_service_address());
    ASSERT_TRUE(staging);
    EXPECT_EQ(*staging, (EnvironmentKeys{{9, key_of(100)}}));
    // Local: no registry environment, the development key alone.
    auto local = parse_environment_registry_document(good, kLocal);
    ASSERT_TRUE(local);
    // Neither kid 7 nor kid 9 may appear in the local result.
    EXPECT_EQ(*local, (EnvironmentKeys{{development_key_id(), development_public_key()}}));
    // A broken registry fails local too.
    EXPECT_FALSE(parse_environment_registry_document(good + "x", kLocal));
    EXPECT_EQ(parse_environment_registry_document(good, "http://localhost:8080").error(), (AccountError{8, 10}));
    EXPECT_EQ(parse_environment_registry_document(good, std::string(production_service_address()) + "/").error(),
              (AccountError{8, 10}));
}

// Reads the registry the library carries itself instead of one built here. The size checks come
// before begin() is dereferenced, since an empty map would have no element to read.
TEST(EnvironmentRegistry, BuiltInDocumentHoldsThreeDistinctKeys) {
    auto prod = parse_environment_registry(production_service_address());
    auto staging = parse_environment_registry(staging_service_address());
    auto local = parse_environment_registry(kLocal);
    ASSERT_TRUE(prod);
    ASSERT_TRUE(staging);
    ASSERT_TRUE(local);
    ASSERT_EQ(prod->size(), 1u);
    ASSERT_EQ(staging->size(), 1u);
    EXPECT_NE(prod->begin()->second, staging->begin()->second);
    EXPECT_NE(prod->begin()->second, development_public_key());
    EXPECT_NE(staging->begin()->second, development_public_key());
    EXPECT_EQ(local->at(development_key_id()), development_public_key());
}

// A state that passes every check, so a test case needs to alter only the one condition it is
// about.
struct ContextSetup {
    ServiceClientState state = new_service_client_state("http://127.0.0.1:8080");
    ContextSetup() {
        state.account_loaded = true;
        state.signed_in->store(true);
        // 26 upper-case characters, the canonical form of a ULID.
        state.user_id = "01HZY3V9Q7M2K8T4X6R5N0P1AB";
    }
};

TEST(SignedInServiceContext, Checks) {
    struct Case {
        const char* name;
        std::function<void(ServiceClientState&)> change;
        std::optional<std::uint8_t> kind;  // none: a context
    };
    const Case cases[] = {
        {"idle and signed in", [](ServiceClientState&) {}, std::nullopt},
        {"deletion running", [](ServiceClientState& s) { (*s.running)[3].store(1); }, 1},
        {"sign-in completion running", [](ServiceClientState& s) { (*s.running)[4].store(5); }, 1},
        {"progress fetch running", [](ServiceClientState& s) { (*s.running)[2].store(1); }, std::nullopt},
        {"phase 2", [](ServiceClientState& s) { s.account_phase->store(2); }, 1},
        {"phase 6", [](ServiceClientState& s) { s.account_phase->store(6); }, 1},
        {"phase 7", [](ServiceClientState& s) { s.account_phase->store(7); }, std::nullopt},
        {"no account at start", [](ServiceClientState& s) { s.account_loaded = false; }, 1},
        {"guest", [](ServiceClientState& s) { s.signed_in->store(false); }, 1},
        {"blocking work", [](ServiceClientState& s) { s.blocking_work->store(1); }, 1},
        {"no user id", [](ServiceClientState& s) { s.user_id.reset(); }, 1},
        {"lower-case user id", [](ServiceClientState& s) { s.user_id = "01hzy3v9q7m2k8t4x6r5n0p1ab"; }, 1},
        {"user id with an I", [](ServiceClientState& s) { s.user_id = "01HZY3V9Q7M2K8T4X6R5N0P1AI"; }, 1},
        {"zero user id", [](ServiceClientState& s) { s.user_id = std::string(26, '0'); }, 1},
        {"refused base address", [](ServiceClientState& s) { s.base_url = "http://localhost:8080"; }, 0},
    };
    for (const auto& c : cases) {
        // Built anew for each case, so a stored flag or counter can't carry over into the next
        // one.
        ContextSetup setup;
        c.change(setup.state);
        auto got = signed_in_service_context(setup.state);
        if (!c.kind) {
            ASSERT_TRUE(got) << c.name << ": kind " << int(got.error().kind);
            EXPECT_TRUE(base::job_token_live(got->token)) << c.name;
        } else {
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(got.error().kind, *c.kind) << c.name;
        }
    }
}

// Only the production address is labelled "production"; staging and loopback share "sandbox", so
// the label alone can't tell those two apart. The service id does.
TEST(SignedInServiceContext, EnvironmentLabelsAndToken) {
    const std::pair<std::string, std::string_view> cases[] = {
        {std::string(production_service_address()), "production"},
        {std::string(staging_service_address()), "sandbox"},
        {"http://127.0.0.1:8080", "sandbox"},
    };
    for (const auto& [base, label] : cases) {
        ContextSetup setup;
        setup.state.base_url = base;
        // A value other than the usual start shows that the context and its token both take the
        // current generation: 41 is stored and 41 is expected in each.
        setup.state.generation->store(41);
        auto got = signed_in_service_context(setup.state);
        ASSERT_TRUE(got) << base;
        EXPECT_EQ(got->environment, label);
        EXPECT_EQ(got->service_id, service_id_for_base_url(base));
        EXPECT_EQ(got->user_id, "01HZY3V9Q7M2K8T4X6R5N0P1AB");
        EXPECT_EQ(got->generation, 41u);
        EXPECT_EQ(got->token.snapshot, 41u);
        // The token keeps its snapshot of 41 while the state moves on to 42. It must see the
        // state's own counter for this to end the job.
        setup.state.generation->store(42);
        EXPECT_FALSE(base::job_token_live(got->token)) << "a new generation supersedes the job";
    }
    // Shutdown has its own kind, 2, although the account here is signed in and idle.
    ContextSetup shutting;
    shutting.state.shutdown->store(true);
    auto got = signed_in_service_context(shutting.state);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, 2);
}

// Code 10 becomes kind 0, in line with the refused base address case above. Code 99 stands for a
// code without an entry of its own and also gives 0.
TEST(SignedInServiceContext, EndpointCodesMapToKinds) {
    const std::pair<std::uint8_t, std::uint8_t> table[] = {{10, 0}, {11, 6}, {12, 3}, {13, 0}, {14, 8}, {15, 4}, {99, 0}};
    for (auto [code, kind] : table) EXPECT_EQ(signed_in_kind_for_endpoint_code(code), kind) << int(code);
}

TEST(GoogleClientConfig, DocumentRules) {
    struct Case {
        const char* name;
        std::string document;
        // Empty means that the document must be refused.
        std::optional<std::pair<std::string, bool>> want;
    };
    const Case cases[] = {
        {"two members", R"({"desktop_client_id":"a.apps.test","production_login_enabled":true})", {{"a.apps.test", true}}},
        {"extra members skipped", R"({"project_id":"p","x":[1,{"y":null}],"desktop_client_id":"a","production_login_enabled":false})",
         {{"a", false}}},
        {"no client id", R"({"production_login_enabled":true})", std::nullopt},
        {"no flag", R"({"desktop_client_id":"a"})", std::nullopt},
        {"client id twice", R"({"desktop_client_id":"a","desktop_client_id":"b","production_login_enabled":true})", std::nullopt},
        {"flag twice", R"({"desktop_client_id":"a","production_login_enabled":true,"production_login_enabled":true})", std::nullopt},
        {"flag as text", R"({"desktop_client_id":"a","production_login_enabled":"true"})", std::nullopt},
        {"escaped id", R"({"desktop_client_id":"a\u002eb","production_login_enabled":true})", std::nullopt},
        {"trailing text", R"({"desktop_client_id":"a","production_login_enabled":true} x)", std::nullopt},
        {"trailing space", "{\"desktop_client_id\":\"a\",\"production_login_enabled\":true}\n ", {{"a", true}}},
        {"not an object", "[]", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = parse_google_client_document(c.document);
        // Must be fatal: below, `want` is dereferenced on the strength of `got` alone.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
        if (got) {
            EXPECT_EQ(got->desktop_client_id, c.want->first) << c.name;
            EXPECT_EQ(got->production_login_enabled, c.want->second) << c.name;
        }
    }
}

// The local environment authorizes at the loopback service itself, under the base address, and has
// production login on. Production and staging point at Google with it off, and an address that is
// no known service yields no configuration.
TEST(GoogleClientConfig, ByEnvironment) {
    auto local = parse_google_client_config(kLocal);
    ASSERT_TRUE(local);
    EXPECT_TRUE(local->production_login_enabled);
    EXPECT_TRUE(local->desktop_client_id.ends_with(".apps.googleusercontent.com")) << local->desktop_client_id;
    EXPECT_EQ(local->authorization_endpoint, kLocal + "/oidc/authorize");
    for (std::string_view base : {production_service_address(), staging_service_address()}) {
        auto google = parse_google_client_config(base);
        ASSERT_TRUE(google) << base;
        EXPECT_FALSE(google->production_login_enabled) << "Google's own sign-in stays off";
        EXPECT_TRUE(google->authorization_endpoint.starts_with("https://accounts.google.com/"));
    }
    EXPECT_FALSE(parse_google_client_config("http://localhost:8080"));
}

}  // namespace
}  // namespace velqa::storenet

// What the development service signs, the local environment's keys verify; the production
// and staging keys do not.
#include <openssl/evp.h>

#include "dev_signing.hpp"

namespace velqa::storenet {
namespace {

// Returns false for a bad signature and also when the key or context can't be set up, so a false
// result alone doesn't prove a mismatch. The unique_ptrs free both objects on every path.
bool ed25519_verifies(const PublicKey32& key, std::span<const std::uint8_t> message, const std::array<std::uint8_t, 64>& sig) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> k(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Order matters: both pointers are tested before use. Ed25519 takes no separate digest, hence
    // the null type, and the message is verified in one call. Comparing with 1 counts OpenSSL's
    // error results as failures too.
    return k && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, k.get()) == 1 &&
           EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), message.data(), message.size()) == 1;
}

// The local check comes first and shows that the signature and the helper work, which gives the
// later refusals their meaning.
TEST(EnvironmentRegistry, DevelopmentServiceSignsForLocalOnly) {
    auto signer = devservice::load_development_signer();
    ASSERT_TRUE(signer) << signer.error();
    const std::string text = "tarsu-release-v1";
    // Only a view, so `text` has to outlive it.
    const std::span<const std::uint8_t> message(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    const auto sig = signer->sign(message);
    auto local = parse_environment_registry("http://127.0.0.1:8080");
    ASSERT_TRUE(local);
    // Checked before at(), which would throw for a kid that isn't there.
    ASSERT_TRUE(local->contains(signer->kid()));
    EXPECT_TRUE(ed25519_verifies(local->at(signer->kid()), message, sig));
    for (std::string_view base : {production_service_address(), staging_service_address()}) {
        auto keys = parse_environment_registry(base);
        ASSERT_TRUE(keys);
        // Tries every key whatever its kid. An empty map would pass unnoticed here;
        // BuiltInDocumentHoldsThreeDistinctKeys asserts that each of these environments has one
        // key.
        for (const auto& [kid, key] : *keys) EXPECT_FALSE(ed25519_verifies(key, message, sig)) << base;
    }
}

}  // namespace
}  // namespace velqa::storenet
