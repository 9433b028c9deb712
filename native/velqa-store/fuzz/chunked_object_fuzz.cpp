// libFuzzer target: chunked object assembly. The input is cut into chunks at points its
// first bytes choose; a map made from the chunks always joins them back, and the same map
// with one length or the digest changed never does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "velqa-store/chunked_object.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa;
    if (size < 2) return 0;
    const std::size_t cuts = data[0] % 8;
    const std::uint8_t flip = data[1];
    const std::span<const std::uint8_t> rest(data + 2, size - 2);
    std::vector<std::span<const std::uint8_t>> chunks;
    std::size_t at = 0;
    for (std::size_t i = 0; i < cuts && at < rest.size(); ++i) {
        const std::size_t len = rest[at] % 64;
        const std::size_t take = std::min(len, rest.size() - at);
        chunks.push_back(rest.subspan(at, take));
        at += take;
    }
    chunks.push_back(rest.subspan(at));
    store::ChunkMap map;
    map.entries = chunks.size();
    for (const auto& c : chunks) map.lengths.push_back(std::uint32_t(c.size()));
    map.total = rest.size();
    map.sha256 = content::sha256_digest(rest);
    constexpr std::string_view id = "01HZ0000000000000000000001";
    const auto joined = store::assemble_chunked_object(id, map, chunks);
    if (!joined || !std::equal(joined->bytes().begin(), joined->bytes().end(), rest.begin(), rest.end())) std::abort();
    store::ChunkMap bad = map;
    if (flip % 2 == 0) {
        bad.sha256.bytes[flip % 32] ^= 1;
    } else {
        bad.lengths[flip % bad.lengths.size()] += 1;
    }
    if (store::assemble_chunked_object(id, bad, chunks)) std::abort();
    return 0;
}
