// The lesson media cache: storing a 100 MB release (100 objects of 1 MB from the local store
// into the object cache, each flushed to disk and read back against its table; target 2 s),
// and the open at start over a stored revision of 10,000 objects (the snapshot read, every
// object's presence and size confirmed; target under 100 ms warm).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "velqa-store-net/media/metadata.hpp"
#include "velqa-store-net/media/offline_cache.hpp"

namespace {

using namespace velqa;
namespace fs = std::filesystem;

// Times both ends of the offline cache: filling it from a local store, and opening it when a
// revision is already recorded. Both benchmarks take a scratch folder and contexts from BenchScope
// and objects from bench_objects, whose ids, digests and sizes form the release table. The first
// lays the objects out as store files and lets store_release_objects bring them in. The second
// puts them directly at their cache paths, then records a document whose index lists them, since
// opening has to find the record and the files together.
const std::string kBenchItem = "01JAAAAAAAAAAAAAAAAAAAAAAA";
const std::string kBenchVideo = "01JBBBBBBBBBBBBBBBBBBBBBBB";

// Owns the scratch folder and removes it, with the caches inside, at scope exit. Its contexts
// share one generation and one shutdown flag, which nothing here changes from 0 and false.
struct BenchScope {
    fs::path dir;
    std::shared_ptr<std::atomic<std::uint64_t>> generation = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<std::atomic<bool>> shutdown = std::make_shared<std::atomic<bool>>(false);
    BenchScope() {
        std::string t = (fs::temp_directory_path() / "offline-bench-XXXXXX").string();
        if (mkdtemp(t.data())) dir = t;
    }
    ~BenchScope() {
        // The error code form keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    storenet::CacheContext context(const std::string& root) const {
        storenet::CacheContext c;
        c.base = dir;
        c.root = dir / root;
        c.token = base::new_job_token(generation, shutdown);
        c.pending_changes = std::make_shared<std::atomic<std::uint64_t>>(0);
        c.account = storenet::CacheAccount{dir, generation, 0, [] { return std::expected<void, storenet::IdentityError>(); }};
        c.view = std::make_shared<storenet::SharedOfflineView>();
        return c;
    }
};

// Makes n objects of the given size, which has to be at least 2, and their table entries. With a
// null bytes pointer only the table is kept.
std::vector<content::IndexedObject> bench_objects(std::size_t n, std::size_t size, std::vector<std::vector<std::uint8_t>>* bytes) {
    std::vector<content::IndexedObject> out;
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<std::uint8_t> b(size);
        for (std::size_t k = 0; k < size; ++k) b[k] = std::uint8_t((i * 131 + k * 2654435761u) >> 13);
        // The index in the first two bytes keeps up to 65,536 objects distinct, so they do not
        // share a digest and with it a cache path: object 300 begins with 44, 1.
        b[0] = std::uint8_t(i), b[1] = std::uint8_t(i >> 8);
        out.push_back({content::sha256_digest(b), content::ulid_from_halves(0x0191'0000'0000'0000ull, 1 + i), std::uint32_t(size)});
        if (bytes) bytes->push_back(std::move(b));
    }
    return out;
}

void bench_write(const fs::path& p, const std::vector<std::uint8_t>& b) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

void BM_StoreHundredMegabytes(benchmark::State& state) {
    BenchScope scope;
    std::vector<std::vector<std::uint8_t>> bytes;
    const auto table = bench_objects(100, 1 << 20, &bytes);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < table.size(); ++i) {
        names.push_back(storenet::object_name_of(table[i].id));
        bench_write(scope.dir / "store" / kBenchItem / "1" / names.back(), bytes[i]);
    }
    std::size_t round = 0;
    for (auto _ : state) {
        // A fresh root each round, or objects from an earlier round could already be there. The
        // request holds a pointer to c, which therefore has to outlive the call.
        const auto c = scope.context("cache-" + std::to_string(round++));
        storenet::StoreObjectsRequest q;
        q.context = &c;
        q.table = table;
        q.names = names;
        q.item_id = kBenchItem;
        q.asset_rev = 1;
        auto got = storenet::store_release_objects(q);
        // The expected total is 100 * 1,048,576 = 104,857,600 bytes, the sum of the object sizes
        // in the table.
        if (!got || *got != 100u << 20) {
            state.SkipWithError("storing failed");
            break;
        }
        state.PauseTiming();
        fs::remove_all(c.root);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * (100 << 20));
}
BENCHMARK(BM_StoreHundredMegabytes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_OpenOverTenThousandObjects(benchmark::State& state) {
    BenchScope scope;
    const auto c = scope.context("cache");
    if (!storenet::ensure_cache_dirs(c.base, c.root)) {
        state.SkipWithError("cache folders");
        return;
    }
    std::vector<std::vector<std::uint8_t>> bytes;
    const auto table = bench_objects(10'000, 64, &bytes);
    for (std::size_t i = 0; i < table.size(); ++i) bench_write(storenet::cache_object_path(c.root, table[i].sha256), bytes[i]);
    // The index as the release lists it: "TOI1", asset, revision, count, then the entries.
    std::vector<std::uint8_t> index = {'T', 'O', 'I', '1'};
    // The header takes 28 bytes, with the count big-endian in the last four: 10,000 is 0x2710, so
    // byte 26 is 0x27 and byte 27 is 0x10. Two bytes suffice up to 65,535 entries.
    index.resize(28, 0);
    index[27] = std::uint8_t(table.size()), index[26] = std::uint8_t(table.size() >> 8);
    for (const auto& o : table) {
        index.insert(index.end(), o.id.bytes.begin(), o.id.bytes.end());
        // The size goes out high byte first: 64 becomes 0, 0, 0, 64. With the 16-byte id and the
        // 32-byte digest an entry takes 52 bytes.
        for (int s = 24; s >= 0; s -= 8) index.push_back(std::uint8_t(o.size >> s));
        index.insert(index.end(), o.sha256.bytes.begin(), o.sha256.bytes.end());
    }
    storenet::SignedDocument doc{1, kBenchItem, kBenchVideo, "AAAA",
                                 {{kBenchVideo, content::base64_encode_std(std::span<const std::uint8_t>(index))}}};
    const std::string reply = storenet::write_signed_document(doc);
    storenet::OfflineRevision rev{kBenchItem, kBenchVideo, 1, 1, {}, 0};
    if (!storenet::record_offline_revision(c, std::span(reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size()), rev)) {
        state.SkipWithError("recording failed");
        return;
    }
    for (auto _ : state) {
        auto view = storenet::open_offline_cache(c);
        if (!view || (*view)->complete.size() != 1) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(view);
    }
}
BENCHMARK(BM_OpenOverTenThousandObjects)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
