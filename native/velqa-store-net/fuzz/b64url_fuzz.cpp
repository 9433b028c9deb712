// libFuzzer target: the fixed-length base64url decoders. Whatever one accepts re-encodes to
// exactly its input; whatever it refuses leaves its output all zero.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velqa-content/id.hpp"

namespace {

template <std::size_t N>
void b64url_fuzz_one(std::string_view text) {
    std::array<std::uint8_t, N> out;
    out.fill(0xA5);
    if (velqa::content::decode_b64url_into(text, out)) {
        if (velqa::content::encode_b64url(out) != text) std::abort();
    } else if (std::any_of(out.begin(), out.end(), [](std::uint8_t b) { return b != 0; })) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    b64url_fuzz_one<16>(text);
    b64url_fuzz_one<32>(text);
    b64url_fuzz_one<65>(text);
    b64url_fuzz_one<208>(text);
    return 0;
}
