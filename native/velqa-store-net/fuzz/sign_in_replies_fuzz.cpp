// libFuzzer target: the sign-in's readers of outside bytes. The callback query (with the
// state it must carry), the percent decoder, the begin and complete replies of the service.
// A decoded text is UTF-8 without controls; a code is 1-4,096 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velqa-base/utf8.hpp"
#include "velqa-store-net/sign_in/google.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa::storenet;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto outcome = parse_google_callback_query(text, "state-of-the-fuzzer");
    if (outcome.kind == CallbackOutcome::Kind::Code && (outcome.code.empty() || outcome.code.size() > kMaxCodeBytes))
        std::abort();
    if (const auto decoded = percent_decode_component(text); decoded && !velqa::base::is_valid_utf8(*decoded))
        std::abort();
    (void)parse_oidc_challenge(text);
    (void)parse_oidc_completion(text);
    (void)deserialize_user(text);
    return 0;
}
