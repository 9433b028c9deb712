// libFuzzer target: stored folder values and folder counters, as TBV blobs and as JSON text;
// what decodes encodes to a blob that decodes to the same folder.
#include "velqa-tsb/folders.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa::tsb;
    const ByteView in(data, size);
    Bytes blob{0xC5, 0x01};
    blob.insert(blob.end(), in.begin(), in.end());
    for (ByteView b : {in, ByteView(blob)}) {
        if (auto f = decode_folder_record(b)) {
            auto again = encode_folder_record(*f);
            if (!again) std::abort();
            auto back = decode_folder_record(*again);
            if (!back || *back != *f) std::abort();
        }
        if (auto s = decode_folder_state(b)) {
            auto again = encode_folder_state(s->next_id, s->count);
            if (!again || decode_folder_state(*again) != s) std::abort();
        }
    }
    return 0;
}
