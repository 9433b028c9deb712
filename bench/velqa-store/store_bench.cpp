// A 5,000-item catalog reply read (target: under 30 ms), and a 10,000-item store snapshot
// written and read (50 ms each), with items as the generator makes them.
#include <benchmark/benchmark.h>

#include "catalog_gen.hpp"
#include "velqa-store/catalog_json.hpp"
#include "velqa-store/store_snapshot.hpp"

namespace {

using namespace velqa;

// Times the store's two text forms, reading a catalog reply and both writing and reading a
// snapshot, over generated items. generated_items cuts a seeded catalog to n items, and
// snapshot_of turns them into a snapshot with progress for the lessons. The read benchmarks parse
// text that the matching writer made beforehand and compare the item count, so a catalog that came
// out short shows as a failed read.
std::vector<store::CatalogItem> generated_items(std::size_t n) {
    catalog_gen::CatalogGenOptions options;
    options.seed = 3;
    // One course more than n / 5 gives enough lessons: 5,000 items ask for 1,001 courses and so
    // 5,005 lessons.
    options.courses = n / 5 + 1;
    options.lessons_per_course = 5;
    std::vector<store::CatalogItem> items;
    for (auto& [id, item] : catalog_gen::generate_catalog_view(options).items) {
        if (items.size() == n) break;
        items.push_back(item);
    }
    return items;
}

void BM_ReadCatalogReply5000(benchmark::State& state) {
    store::CatalogResponse reply;
    reply.rev = 9;
    reply.store_enabled = true;
    reply.items = generated_items(5000);
    const std::string text = store::write_catalog_response(reply).value();
    for (auto _ : state) {
        auto r = store::read_catalog_response(text);
        if (!r || r->items.size() != 5000) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(r);
    }
    state.counters["bytes"] = double(text.size());
}
BENCHMARK(BM_ReadCatalogReply5000)->Unit(benchmark::kMillisecond);

store::StoreSnapshot snapshot_of(std::size_t n) {
    store::StoreSnapshot s;
    s.rev = 9;
    s.store_enabled = true;
    s.refresh_minutes = 15;
    std::uint64_t t = 1'700'000'000'000;
    for (store::CatalogItem& item : generated_items(n)) {
        // The progress entry is made first, because the next line moves the item away and its
        // fields can no longer be relied on.
        if (item.kind == "lesson") s.progress[item.item_id] = {1500, 60000, false, t++, true, 0};
        s.items[item.item_id] = std::move(item);
    }
    return s;
}

void BM_WriteSnapshot10000(benchmark::State& state) {
    const store::StoreSnapshot s = snapshot_of(10000);
    std::size_t size = 0;
    for (auto _ : state) {
        auto bytes = store::serialize_store_state(s);
        size = bytes ? bytes->size() : 0;
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_WriteSnapshot10000)->Unit(benchmark::kMillisecond);

void BM_ReadSnapshot10000(benchmark::State& state) {
    const std::string bytes = store::serialize_store_state(snapshot_of(10000)).value();
    for (auto _ : state) {
        auto s = store::parse_store_snapshot(bytes);
        if (!s || s->items.size() != 10000) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(s);
        // Dropping the state is timed in the run above; this one leaves it out.
        if (state.range(0) == 0) {
            state.PauseTiming();
            // Storing an error destroys the snapshot while the clock is paused, so the end of the
            // loop body has no items left to free.
            s = std::unexpected(base::JsonError{});
            state.ResumeTiming();
        }
    }
}
// Argument 1 times parsing plus destruction, argument 0 parsing without it; the difference is the
// cost of freeing 10,000 items and their progress.
BENCHMARK(BM_ReadSnapshot10000)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
