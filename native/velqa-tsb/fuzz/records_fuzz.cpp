// libFuzzer target: manifest, SegEntry (binary and JSON) and trailer decoders.
#include "velqa-tsb/manifest.hpp"
#include "velqa-tsb/segentry_json.hpp"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa::tsb;
    const ByteView in(data, size);
    (void)decode_manifest(in);
    // A fresh reader starts again at the first byte, so the same input is also tried as a bare
    // entry.
    ByteReader r(in);
    (void)decode_seg_entry(r);
    // The trailer decoder is run only on inputs of exactly 64 bytes.
    if (size == 64) (void)decode_commit_trailer(in);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)decode_seg_entry_json_text(text);
    (void)decode_roots_v2_json(text);
    return 0;
}
