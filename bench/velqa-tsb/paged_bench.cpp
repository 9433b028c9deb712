// Paged trees: puts (one at a time and batched; 16-byte keys, 100-byte values), gets on a
// committed tree of a million keys (our page cache emptied before each get, or warm over a
// hot range), and the open of a 1 GiB file, intact and with 256 MiB of uncommitted frames
// behind its last trailer, and its compaction. Files live under $TMPDIR and are removed at exit.
#include "velqa-tsb/commit.hpp"
#include "velqa-tsb/compaction.hpp"
#include "velqa-tsb/container.hpp"
#include "velqa-tsb/frame.hpp"
#include "velqa-tsb/paged.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

namespace {

using namespace velqa::tsb;
namespace fs = std::filesystem;

// The first 8 bytes are i times an odd constant modulo 2^64, most significant byte first, so
// neighbouring i land far apart in the tree. Key 1 starts with 9E 37 and key 2, after the product
// wraps, with 3C 6E, so key 2 sorts before key 1. The last 8 bytes are i itself.
Key key16(std::uint64_t i) {
    Key k(16);
    const std::uint64_t mixed = i * 0x9E3779B97F4A7C15ull;
    for (int b = 0; b < 8; ++b) k[b] = static_cast<std::uint8_t>(mixed >> (56 - 8 * b));
    for (int b = 0; b < 8; ++b) k[8 + b] = static_cast<std::uint8_t>(i >> (56 - 8 * b));
    return k;
}

// Byte b is i * 7 + b * 13 modulo 256, so value 1 begins 7, 20, 33. The contents repeat every 256
// values; the keys tell the records apart.
Bytes value100(std::uint64_t i) {
    Bytes v(100);
    for (std::size_t b = 0; b < v.size(); ++b) v[b] = static_cast<std::uint8_t>(i * 7 + b * 13);
    return v;
}

// Storage in memory keeps the disk out of the put benchmarks.
TsbContainer memory_container() {
    auto c = create_container(std::make_unique<MemoryStorage>(), KeySlotSpec::none());
    return std::move(*c);
}

// Nothing is committed here, so the figure is the cost of uncommitted puts, with building the key
// and value included. The fixed iteration count means each run ends with a tree of the same
// 200,000 keys.
void BM_PutSingle(benchmark::State& state) {
    TsbContainer c = memory_container();
    std::uint64_t i = 0;
    for (auto _ : state) {
        auto r = paged_tree_put(c, "records", key16(i), value100(i));
        if (!r) state.SkipWithError("put failed");
        ++i;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(i));
}
BENCHMARK(BM_PutSingle)->Iterations(200'000);

void BM_PutBatch1000(benchmark::State& state) {
    TsbContainer c = memory_container();
    std::uint64_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The batch is moved into the put, so a new one is needed each time, built with the clock
        // stopped. Its keys are not sorted, because key16 scatters consecutive numbers.
        std::vector<KeyValue> batch;
        batch.reserve(1000);
        for (int k = 0; k < 1000; ++k, ++i) batch.emplace_back(key16(i), value100(i));
        state.ResumeTiming();
        auto r = paged_tree_put_batch(c, "records", std::move(batch));
        if (!r) state.SkipWithError("batch failed");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(i));
}
BENCHMARK(BM_PutBatch1000)->Iterations(500);

void BM_PutAndCommitEvery1000(benchmark::State& state) {
    TsbContainer c = memory_container();
    std::uint64_t i = 0;
    for (auto _ : state) {
        if (!paged_tree_put(c, "records", key16(i), value100(i))) state.SkipWithError("put failed");
        // The counter is raised before the test, so the first commit follows put number 1000, and
        // 100,000 iterations make 100 commits. The && keeps commit_v3 from running on the other
        // puts.
        if (++i % 1000 == 0 && !commit_v3(c)) state.SkipWithError("commit failed");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(i));
}
BENCHMARK(BM_PutAndCommitEvery1000)->Iterations(100'000);

// Deletes its path at both ends of its life: the first removal clears what a killed run left
// behind. Pass it by reference, as a copy's destructor would delete the file while the original
// still names it.
struct TempFile {
    fs::path path;
    explicit TempFile(const char* name) : path(fs::temp_directory_path() / name) { fs::remove(path); }
    ~TempFile() { fs::remove(path); }
};

constexpr std::uint64_t kMillion = 1'000'000;

// A committed file with one tree of a million keys, built once.
const TempFile& million_file() {
    static TempFile f("velqa-tsb-bench-million.tsb");
    // The initializer of a static runs once, so the benchmarks that use this file share one build,
    // made by whichever asks first.
    static bool built = [] {
        auto c = create_container(*open_file_storage(f.path, true), KeySlotSpec::none());
        std::vector<Key> keys;
        keys.reserve(kMillion);
        for (std::uint64_t i = 0; i < kMillion; ++i) keys.push_back(key16(i));
        std::vector<std::uint64_t> order(kMillion);
        for (std::uint64_t i = 0; i < kMillion; ++i) order[i] = i;
        // The tree builder gets its keys in ascending order, which key16 does not produce. Sorting
        // the numbers instead of the keys keeps each i at hand for its value.
        std::sort(order.begin(), order.end(), [&](auto a, auto b) { return keys[a] < keys[b]; });
        BulkTreeBuilder b;
        for (std::uint64_t i : order)
            if (!bulk_tree_push(b, *c, keys[i], value100(i))) return false;
        auto root = bulk_tree_finish(b, *c);
        // The finished tree is entered under its name before the commit, so that the commit
        // includes it.
        c->roots["records"] = PageRef::of_stored(**root);
        return commit_v3(*c).has_value();
    }();
    if (!built) std::fputs("[bench] building the million-key file failed\n", stderr);
    return f;
}

TsbContainer open_path(const fs::path& p) {
    auto c = open_container(*open_file_storage(p, false), {}, OpenMode::Read);
    (void)load_roots_v2(*c);
    return std::move(*c);
}

void BM_GetMillionCold(benchmark::State& state) {
    TsbContainer c = open_path(million_file().path);
    std::mt19937_64 rng(1);
    std::int64_t n = 0;
    for (auto _ : state) {
        // Emptied inside the timed part before each get, so no page read by an earlier get is
        // reused from this cache. The operating system may still hold the file's pages.
        c.page_cache = {};
        const std::uint64_t i = rng() % kMillion;
        // i is below kMillion, so the key exists, and an empty result counts as a failure just
        // like an error.
        auto v = paged_tree_get_named(c, "records", key16(i));
        if (!v || !*v) state.SkipWithError("get failed");
        ++n;
    }
    state.SetItemsProcessed(n);
}
BENCHMARK(BM_GetMillionCold)->Iterations(20'000);

void BM_GetMillionWarm(benchmark::State& state) {
    TsbContainer c = open_path(million_file().path);
    // A hot set: the keys of about 60 neighbouring leaves, which the cache holds.
    std::vector<Key> keys;
    std::optional<Key> after;
    // Reads 1000 keys at a time and continues after the last key seen, so four scans give the 4000
    // keys. They are neighbours in key order, not in the numbering of key16.
    while (keys.size() < 4000) {
        auto s = paged_tree_scan_named(c, "records", {}, after, 1000);
        for (auto& [k, v] : *s) keys.push_back(k);
        after = keys.back();
    }
    std::mt19937_64 rng(2);
    std::int64_t n = 0;
    for (auto _ : state) {
        auto v = paged_tree_get_named(c, "records", keys[rng() % keys.size()]);
        if (!v || !*v) state.SkipWithError("get failed");
        ++n;
    }
    state.SetItemsProcessed(n);
}
BENCHMARK(BM_GetMillionWarm)->Iterations(500'000);

// 1 GiB of committed data in 1 MiB values (incompressible, so the file really is that
// large), optionally followed by 256 MiB of frames no commit names.
const TempFile& gib_file(bool uncommitted_tail) {
    // Both files are made on the first call, whichever one is asked for.
    static TempFile intact("velqa-tsb-bench-gib.tsb");
    static TempFile tail("velqa-tsb-bench-gib-tail.tsb");
    static const bool built = [] {
        auto c = create_container(*open_file_storage(intact.path, true), KeySlotSpec::none());
        std::mt19937_64 rng(3);
        Bytes v(kValueChunkBytes);
        BulkTreeBuilder b;
        for (int i = 0; i < 1024; ++i) {
            // Writes 8 random bytes per step, which requires the chunk size to be a multiple of 8.
            for (std::size_t k = 0; k < v.size(); k += 8) {
                const std::uint64_t w = rng();
                std::memcpy(&v[k], &w, 8);
            }
            Key k(8);
            // Most significant byte first, so the loop already runs in key order: 255 ends in 00
            // FF and 256 in 01 00. With the bytes reversed, 256 would sort before 255.
            for (int j = 0; j < 8; ++j) k[j] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(i) >> (56 - 8 * j));
            if (!bulk_tree_push(b, *c, k, v)) return false;
        }
        auto root = bulk_tree_finish(b, *c);
        c->roots["sources"] = PageRef::of_stored(**root);
        if (!commit_v3(*c)) return false;
        (void)TsbContainer(std::move(*c));  // closed before the copy
        fs::copy_file(intact.path, tail.path, fs::copy_options::overwrite_existing);
        auto t = open_container(*open_file_storage(tail.path, false), {}, OpenMode::Write);
        // These frames are appended and synced but never committed, so the last trailer stays in
        // front of them and an open has to deal with what follows it.
        for (int i = 0; i < 256; ++i) {
            for (std::size_t k = 0; k < v.size(); k += 8) {
                const std::uint64_t w = rng();
                std::memcpy(&v[k], &w, 8);
            }
            (void)append_frame(*t, static_cast<std::uint8_t>(FrameKind::ValueChunk), v);
        }
        (void)t->storage->sync();
        return true;
    }();
    if (!built) std::fputs("[bench] building the 1 GiB file failed\n", stderr);
    return uncommitted_tail ? tail : intact;
}

// Argument 0 opens the intact file and 1 the one with the tail; file_MiB shows the difference in
// size next to the times.
void BM_OpenGiB(benchmark::State& state) {
    const fs::path p = gib_file(state.range(0) != 0).path;
    state.counters["file_MiB"] = static_cast<double>(fs::file_size(p)) / 1048576.0;
    for (auto _ : state) {
        auto c = open_container(*open_file_storage(p, false), {}, OpenMode::Read);
        if (!c || !load_roots_v2(*c)) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_OpenGiB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// Compaction of the 1 GiB file into a new file, synced; bytes are those of the source.
void BM_Compact1GiB(benchmark::State& state) {
    const fs::path p = gib_file(false).path;
    TempFile out("velqa-tsb-bench-compacted.tsb");
    TsbContainer c = open_path(p);
    for (auto _ : state) {
        state.PauseTiming();
        // The output is deleted and created again with the clock stopped, so each compaction
        // writes to a new file.
        fs::remove(out.path);
        auto target = open_file_storage(out.path, true);
        state.ResumeTiming();
        auto copy = compact_container_into(c, std::move(*target), {});
        if (!copy) state.SkipWithError("compaction failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(p)));
}
BENCHMARK(BM_Compact1GiB)->Unit(benchmark::kSecond)->Iterations(2);

}  // namespace
