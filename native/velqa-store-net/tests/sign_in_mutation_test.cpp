// Seeded mutations of good sign-in inputs through the callback query parser and the service
// reply readers: no crash on any input, the rules of what is accepted kept, and both outcomes
// seen by each reader (else the loop is not testing what it claims). Run under ASan/UBSan too.
#include <gtest/gtest.h>

#include <random>

#include "velqa-base/utf8.hpp"
#include "velqa-store-net/sign_in/google.hpp"

namespace velqa::storenet {
namespace {

std::string sign_in_mutate(std::string s, std::mt19937_64& rng) {
    static constexpr std::string_view kBytes = "&=%+?#\"{}[],:0aZ\x01\x7f\xc2\x85\xff ";
    const int edits = 1 + int(rng() % 4);
    for (int i = 0; i < edits; ++i) {
        const std::size_t at = s.empty() ? 0 : rng() % s.size();
        switch (rng() % 4) {
            case 0: if (!s.empty()) s.erase(at, 1 + rng() % 3); break;
            case 1: s.insert(at, 1, kBytes[rng() % kBytes.size()]); break;
            case 2: if (!s.empty()) s[at] = kBytes[rng() % kBytes.size()]; break;
            default: s += s.substr(at, rng() % 8); break;
        }
    }
    return s;
}

TEST(SignInMutation, ReadersHoldTheirRules) {
    const std::string state = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_AbCdE";
    const std::string query = "state=" + state + "&code=4%2F0AeaYSH&scope=email+profile&authuser=0";
    const std::string challenge =
        R"({"server_ms":1000,"challenge_id":"AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_AbCdE","nonce":"x","expires_ms":601000})";
    const std::string completion =
        R"({"access_token":"at-1","access_expires_in":900,"refresh_token":"r","user":{"id":"01HZY3K6N8Q2W5T7V9X1B3D5F7","display_name":"Lan","linked":true}})";
    std::mt19937_64 rng(161);
    std::array<std::array<std::size_t, 2>, 3> seen{};
    for (int i = 0; i < 20'000; ++i) {
        const std::string q = sign_in_mutate(query, rng);
        const auto outcome = parse_google_callback_query(q, state);
        ++seen[0][outcome.kind == CallbackOutcome::Kind::Invalid];
        if (outcome.kind == CallbackOutcome::Kind::Code) {
            ASSERT_FALSE(outcome.code.empty());
            ASSERT_TRUE(base::is_valid_utf8(outcome.code));
        }
        ++seen[1][!parse_oidc_challenge(sign_in_mutate(challenge, rng))];
        ++seen[2][!parse_oidc_completion(sign_in_mutate(completion, rng))];
    }
    for (std::size_t r = 0; r < seen.size(); ++r) {
        EXPECT_GT(seen[r][0], 0u) << "reader " << r << " never accepted";
        EXPECT_GT(seen[r][1], 0u) << "reader " << r << " never refused";
    }
}

}  // namespace
}  // namespace velqa::storenet
