// libFuzzer target: the media metadata reply. What the strict reader accepts writes back to
// a text that reads the same, and every index it names is found by its own id, in any case.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velqa-store-net/media/metadata.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa::storenet;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto doc = read_signed_document(text);
    if (!doc) return 0;
    const auto again = read_signed_document(write_signed_document(*doc));
    if (!again || again->indexes != doc->indexes || again->item_id != doc->item_id || again->video_id != doc->video_id ||
        again->release_b64 != doc->release_b64 || again->version != doc->version)
        std::abort();
    for (const auto& x : doc->indexes) {
        const auto id = velqa::content::parse_canonical_ulid(x.asset_id);
        if (!id) continue;
        const auto bytes = velqa::content::base64_decode_std(x.index_b64);
        const auto got = decode_asset_index(doc->indexes, x.asset_id);
        // The first entry of that id decides; a later duplicate never does.
        bool first = true;
        for (const auto& y : doc->indexes) {
            if (&y == &x) break;
            if (y.asset_id == x.asset_id) first = false;
        }
        if (first && bytes.has_value() != got.has_value()) std::abort();
        if (first && bytes && *bytes != *got) std::abort();
    }
    return 0;
}
