// The checks at the sizes the formats allow: an index of 32,768 objects, a downloaded
// object looked up in it, and cache hits when 32 MiB of 4 KiB objects fill the cache
// (the cache is searched linearly: this is its worst case).
#include <benchmark/benchmark.h>

#include "release_gen.hpp"
#include "velqa-content/media_metadata.hpp"
#include "velqa-content/scene_release.hpp"

namespace {

using namespace velqa::content;

// Builds inputs at the upper size limits and times the checks on them: a full object index, one
// object against that index, and repeated requests to a full scene cache. The index fixture keeps
// the encoded bytes and the asset description that must match them, so the bytes are encoded first
// and their hash and size copied into the description. For the cache, an in-memory reader
// reproduces the exact bytes whose hashes the scene lists.
struct BigIndex {
    ReleaseAsset asset;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> object;
    Ulid object_id;
    BigIndex() {
        std::vector<IndexedObject> entries;
        object.assign(1 << 20, 7);
        for (std::uint32_t i = 0; i < kMaxIndexedObjects; ++i) {
            IndexedObject o;
            o.id = ulid_from_halves(1, i + 1);
            o.size = static_cast<std::uint32_t>(object.size());
            o.sha256 = sha256_digest(object);
            entries.push_back(o);
        }
        object_id = entries[12345].id;
        const Ulid asset_id = ulid_from_halves(2, 2);
        bytes = lesson_gen::encode_object_index(asset_id, 1, entries);
        asset.item_id = format_ulid(ulid_from_halves(3, 3));
        asset.asset_id = format_ulid(asset_id);
        asset.asset_class = 1;
        asset.duration_ms = 1000;
        asset.payload_sha256 = asset.source_sha256 = std::string(64, '1');
        asset.asset_rev = 1;
        asset.object_index = {format_ulid(ulid_from_halves(4, 4), true), format_sha256_hex(sha256_digest(bytes)),
                              static_cast<std::uint32_t>(bytes.size()), kMaxIndexedObjects,
                              std::uint64_t{kMaxIndexedObjects} * object.size()};
    }
};

void BM_VerifyLargestIndex(benchmark::State& state) {
    // Building this hashes one mebibyte per entry. Being static, it is not rebuilt when the
    // benchmark library calls the function again to settle the iteration count.
    static const BigIndex big;
    for (auto _ : state) benchmark::DoNotOptimize(verify_object_index(big.asset, big.bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * big.bytes.size()));
}
BENCHMARK(BM_VerifyLargestIndex)->Unit(benchmark::kMillisecond);

void BM_VerifyObjectOfOneMebibyte(benchmark::State& state) {
    static const BigIndex big;
    // The index is verified once up front, so the loop measures only the check of a single object.
    static const auto list = *verify_object_index(big.asset, big.bytes);
    for (auto _ : state) benchmark::DoNotOptimize(verify_indexed_object(list, big.object_id, big.object));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * big.object.size()));
}
BENCHMARK(BM_VerifyObjectOfOneMebibyte)->Unit(benchmark::kMicrosecond);

// Makes an object from its number alone: zeros, with the number in the first two bytes, high byte
// first. Number 300 starts with 01 2C. Sizes must be at least two bytes.
class MemoryReader final : public SceneObjectReader {
public:
    std::expected<std::vector<std::uint8_t>, std::uint8_t> read(const ObjectRequest& q) override {
        std::vector<std::uint8_t> b(q.stored_bytes, 0);
        b[0] = static_cast<std::uint8_t>(q.number >> 8), b[1] = static_cast<std::uint8_t>(q.number);
        return b;
    }
};

void BM_CacheHitInFullCache(benchmark::State& state) {
    constexpr std::uint32_t kCount = 8192;  // 8,192 × 4 KiB = the 32 MiB budget
    auto h = std::make_shared<VerifiedSceneRelease>();
    h->guard = new_session_guard();
    h->reader = std::make_shared<MemoryReader>();
    for (std::uint32_t n = 1; n <= kCount; ++n) {
        std::vector<std::uint8_t> b(4096, 0);
        // This pattern must stay the same as the reader's, since the hash below is compared with
        // what the reader delivers.
        b[0] = static_cast<std::uint8_t>(n >> 8), b[1] = static_cast<std::uint8_t>(n);
        velqa::lesson::SceneObject o;
        o.number = n;
        o.detail = velqa::lesson::SceneImage{};
        o.stored_bytes = 4096;
        o.sha256 = sha256_digest(b).bytes;
        h->scene.document.objects.push_back(o);
    }
    // The budget is set after all objects are listed and before the first request.
    set_scene_cache_budget(*h);
    // Requesting each object once in rising order fills the cache, which leaves number 8192 as the
    // newest.
    for (std::uint32_t n = 1; n <= kCount; ++n) (void)request_scene_object(*h, n);
    // The newest entry lies at the back of the queue, so each hit scans the whole cache.
    for (auto _ : state) benchmark::DoNotOptimize(request_scene_object(*h, kCount));
}
BENCHMARK(BM_CacheHitInFullCache)->Unit(benchmark::kMicrosecond);

}  // namespace
