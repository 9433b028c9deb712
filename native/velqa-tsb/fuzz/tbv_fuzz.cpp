// libFuzzer target: TBV blobs and stored values; what decodes must encode back to a blob
// that decodes to the same value.
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/tbv.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa::tsb;
    const ByteView in(data, size);
    // The TBV prefix in front of the input, so random bytes reach the value decoder.
    Bytes blob{0xC5, 0x01};
    blob.insert(blob.end(), in.begin(), in.end());
    for (ByteView b : {in, ByteView(blob)}) {
        auto v = tbv_decode(b);
        if (v) {
            auto again = tbv_encode_blob(*v);
            if (!again || *tbv_decode(*again) != *v) std::abort();
        }
        (void)decode_stored_value(b);
        (void)collect_value_refs(b);
    }
    return 0;
}
