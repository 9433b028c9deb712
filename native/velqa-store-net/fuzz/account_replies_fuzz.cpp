// libFuzzer target: the account worker's readers of the service's account replies. The guest
// reply, the token refresh's reply and the deletion's reply: whatever the bytes, each keeps
// only what its rules allow (a canonical user id, non-empty tokens, tokens under the bearer
// rule).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velqa-content/id.hpp"
#include "velqa-store-net/account/commands.hpp"
#include "velqa-store-net/sign_in/guest.hpp"
#include "velqa-store-net/service/call.hpp"
#include "velqa-store-net/device/token_refresh.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa::storenet;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto guest = parse_guest_reply(text)) {
        if (!velqa::content::parse_canonical_ulid(guest->user_id) || guest->refresh_token.empty()) std::abort();
        if (guest->access_token && !bearer_token_ok(*guest->access_token)) std::abort();
    }
    const RefreshReply refresh = parse_refresh_reply(text);
    if (refresh.access_token && !bearer_token_ok(*refresh.access_token)) std::abort();
    if (refresh.refresh_token && refresh.refresh_token->empty()) std::abort();
    (void)parse_deletion_reply(text);
    return 0;
}
