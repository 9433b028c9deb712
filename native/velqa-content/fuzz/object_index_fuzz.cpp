// libFuzzer target: "TOI1" object indexes. The input is an index; its descriptor is made to
// follow it (length, digest, count and total from the header and entries as they stand), so
// mutations reach the header and entry checks instead of stopping at the digest. What
// passes is ascending by id, adds up, and accepts each listed object's own bytes only.
#include "velqa-content/media_metadata.hpp"
#include "velqa-content/object_index_format.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa::content;
    const std::span<const std::uint8_t> index(data, size);
    ReleaseAsset a;
    a.item_id = format_ulid(ulid_from_halves(1, 1));
    a.asset_class = 1;
    a.duration_ms = 1;
    a.payload_sha256 = a.source_sha256 = std::string(64, '1');
    a.object_index.name = format_ulid(ulid_from_halves(2, 2), true);
    a.object_index.sha256 = format_sha256_hex(sha256_digest(index));
    a.object_index.bytes = static_cast<std::uint32_t>(size);
    Ulid asset_id = ulid_from_halves(3, 3);
    std::uint64_t total = 0;
    if (size >= kObjectIndexHeader) {
        std::copy_n(data + kObjectIndexAssetAt, 16, asset_id.bytes.begin());
        a.asset_rev = std::uint32_t{data[20]} << 24 | std::uint32_t{data[21]} << 16 | std::uint32_t{data[22]} << 8 | data[23];
        for (std::size_t at = kObjectIndexHeader; at + kObjectIndexEntry <= size; at += kObjectIndexEntry)
            total += std::uint32_t{data[at + 16]} << 24 | std::uint32_t{data[at + 17]} << 16 |
                     std::uint32_t{data[at + 18]} << 8 | data[at + 19];
    }
    a.asset_id = format_ulid(asset_id);
    a.object_index.objects = size >= kObjectIndexHeader ? static_cast<std::uint32_t>((size - kObjectIndexHeader) / kObjectIndexEntry) : 0;
    a.object_index.cipher_bytes = total;
    const auto list = verify_object_index(a, index);
    if (!list) return 0;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < list->size(); ++i) {
        if (i > 0 && !((*list)[i - 1].id < (*list)[i].id)) std::abort();
        sum += (*list)[i].size;
        if (verify_indexed_object(*list, (*list)[i].id, {}).has_value()) std::abort();  // empty bytes never match
    }
    if (sum != total || list->size() != a.object_index.objects) std::abort();
    return 0;
}
