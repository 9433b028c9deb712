// Signed releases and cached objects at their largest: a 1 MiB release descriptor verified
// (target: under 10 ms), a 32 MiB object joined from 64 chunks (under 50 ms), and a 32 MiB
// object put into the cache (flushed to disk; no target, it is the disk's).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>

#include "velqa-base/ed25519.hpp"
#include "velqa-content/release_body.hpp"
#include "velqa-store-net/release/cache_objects.hpp"
#include "velqa-store-net/service/endpoint.hpp"
#include "velqa-store-net/release/signed_release.hpp"
#include "velqa-store/chunked_object.hpp"

namespace {

using namespace velqa;

// Builds large inputs in memory, then times the step that accepts each: checking a signed
// descriptor, joining chunks into one object and putting an object into a cache folder. bench_id
// turns small numbers into distinct id texts for the descriptor. The descriptor is signed and
// checked with keys from one fixed seed, and the chunk map carries the digest of the joined bytes,
// so both inputs are consistent and a refusal is an error of the run. The cache benchmark alone
// touches the disk, in a scratch folder.
std::string bench_id(std::uint64_t n) { return content::format_ulid(content::ulid_from_halves(0x0100000000000000ull, n)); }

void BM_VerifyReleaseDescriptor1MiB(benchmark::State& state) {
    content::ReleaseDocument d;
    d.version = d.policy_version = 1;
    d.product_id = bench_id(1);
    d.service_hash = content::format_sha256_hex(storenet::service_id_digest(storenet::kLocalServiceId));
    d.revision = 1;
    d.created_ms = 1'700'000'000'000;
    // The 1,024 assets belong to one item; their ids come from 1000 to 2023 and their object index
    // ids from a separate range, so no asset or index id repeats.
    for (std::uint64_t i = 0; i < 1024; ++i) {
        content::ReleaseAsset a;
        a.item_id = bench_id(100);
        a.asset_id = bench_id(1000 + i);
        a.asset_class = 3;
        a.payload_sha256 = std::string(64, 'a');
        a.source_sha256 = std::string(64, 'b');
        a.asset_rev = 1;
        a.object_index = {content::format_ulid(content::ulid_from_halves(9, i + 1), true), std::string(64, 'c'), 80, 1, 4096};
        d.assets.push_back(a);
    }
    std::string body = content::write_release_body(d);
    // Spaces fill the body up to the limit. This comes before signing, because the signature
    // covers the body as it stands then; padding added later would make verification fail.
    body.resize(storenet::kMaxReleaseDescriptorBody, ' ');
    std::array<std::uint8_t, 32> seed{};
    seed.fill(5);
    const auto blob = *storenet::sign_release_envelope(storenet::kReleaseDescriptorMagic,
                                                       storenet::kReleaseDescriptorLabel, 1, body, seed);
    // The public key has to come from the signing seed, or the descriptor is refused.
    const storenet::EnvironmentKeys keys = {{1, *base::ed25519_public_key(seed)}};
    const auto service = storenet::service_id_digest(storenet::kLocalServiceId);
    for (auto _ : state) {
        auto got = storenet::verify_release_descriptor(blob, keys, service, 1);
        if (!got) state.SkipWithError("refused");
        benchmark::DoNotOptimize(got);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(blob.size()));
}
BENCHMARK(BM_VerifyReleaseDescriptor1MiB)->Unit(benchmark::kMillisecond);

void BM_Assemble32MiBFrom64Chunks(benchmark::State& state) {
    constexpr std::size_t kChunk = 512 * 1024;
    std::vector<std::vector<std::uint8_t>> chunks(64, std::vector<std::uint8_t>(kChunk));
    std::vector<std::uint8_t> whole;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        // Chunk i begins with i * 31 modulo 256, chunk 9 with 279 - 256 = 23. The 64 first bytes
        // all differ, so joining the chunks in a wrong order would change the digest.
        for (std::size_t j = 0; j < kChunk; ++j) chunks[i][j] = std::uint8_t(i * 31 + j);
        whole.insert(whole.end(), chunks[i].begin(), chunks[i].end());
    }
    store::ChunkMap map{64, std::vector<std::uint32_t>(64, kChunk), whole.size(), content::sha256_digest(whole)};
    // The views borrow from chunks, which has to stay alive and unchanged through the loop.
    const std::vector<std::span<const std::uint8_t>> views(chunks.begin(), chunks.end());
    for (auto _ : state) {
        auto got = store::assemble_chunked_object("01HZ0000000000000000000001", map, views);
        if (!got) state.SkipWithError("refused");
        benchmark::DoNotOptimize(got);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(whole.size()));
}
BENCHMARK(BM_Assemble32MiBFrom64Chunks)->Unit(benchmark::kMillisecond);

void BM_PutCacheObject32MiB(benchmark::State& state) {
    std::string dir = (std::filesystem::temp_directory_path() / "release-bench-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) return state.SkipWithError("no scratch folder");
    const std::filesystem::path root = std::filesystem::path(dir) / "cache" / "acct";
    if (!storenet::ensure_cache_dirs(dir, root)) return state.SkipWithError("no cache");
    // Zeros apart from the first eight bytes, which take the round number low byte first: round
    // 258 would give 2, 1 and six zeros.
    std::vector<std::uint8_t> object(32 * 1024 * 1024);
    std::uint64_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new object each round, so that every put writes.
        for (std::size_t i = 0; i < 8; ++i) object[i] = std::uint8_t(round >> (8 * i));
        ++round;
        state.ResumeTiming();
        auto got = storenet::put_cache_object(root, object, object.size());
        if (!got) {
            state.SkipWithError("put failed");
            break;
        }
        state.PauseTiming();
        // Removing the object outside the timed part keeps at most one 32 MiB object on disk.
        std::filesystem::remove(storenet::cache_object_path(root, *got));
        state.ResumeTiming();
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(object.size()));
}
// A fixed count limits the object data written in a run to 4 * 32 = 128 MiB.
BENCHMARK(BM_PutCacheObject32MiB)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace
