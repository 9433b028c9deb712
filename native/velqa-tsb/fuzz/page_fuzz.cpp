// libFuzzer target: page payloads in both forms and the hex codec; a decoded binary page
// must encode and decode to itself.
#include "velqa-tsb/page.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa::tsb;
    const ByteView in(data, size);
    Bytes binary{3};
    binary.insert(binary.end(), in.begin(), in.end());
    for (ByteView b : {in, ByteView(binary)}) {
        auto p = decode_page(b);
        if (p && !b.empty() && b[0] == 3) {
            auto again = decode_page(encode_page(*p));
            if (!again || *again != *p) std::abort();
        }
    }
    (void)hex_decode(text_of(in));
    return 0;
}
