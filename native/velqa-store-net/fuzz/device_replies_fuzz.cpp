// libFuzzer target: the replies of the two device exchanges and the receipt text. Every
// reader answers without fault; an access token or receipt that is taken keeps its rule.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "velqa-store-net/device/enrollment.hpp"
#include "velqa-store-net/device/refresh.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa::storenet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)parse_enrollment_challenge(text);
    (void)parse_enrollment_completion(text);
    (void)parse_refresh_begin(text);
    if (const auto done = parse_refresh_completed(text)) {
        if (bound_access_token_ok(done->access_token) && !done->access_token.starts_with("v1.")) std::abort();
    }
    if (decode_receipt_b64url(text) && text.size() != 648) std::abort();
    return 0;
}
