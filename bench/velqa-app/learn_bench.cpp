// The learning listing of a catalog of 5,000 items, and a catalog search over 2,000 entries;
// each is meant to stay under 10 ms, being rebuilt or rerun as the learner types.
#include <benchmark/benchmark.h>

#include "catalog_gen.hpp"
#include "velqa-app/learn/learn_search.hpp"

namespace {

using namespace velqa::app;

void BM_LearnListing5000Items(benchmark::State& state) {
    // 480 courses and 40 video books of 8 lessons each, 160 record packs and 160 free videos.
    StoreView view = catalog_gen::generate_catalog_view(
        {.seed = 5, .courses = 480, .lessons_per_course = 8, .video_books = 40, .record_packs = 160, .free_videos = 160});
    view.offline_copy_state = [](std::string_view, std::uint32_t rev) -> std::optional<std::uint8_t> {
        return rev == 2 ? std::optional<std::uint8_t>(3) : std::nullopt;
    };
    for (auto _ : state) {
        CatalogListing listing = build_catalog_listing(view);
        benchmark::DoNotOptimize(listing.courses.data());
    }
    state.counters["items"] = static_cast<double>(view.items.size());
}
BENCHMARK(BM_LearnListing5000Items)->Unit(benchmark::kMillisecond);

// The yardstick for the listing's figure on a given machine: one copy of the saved items,
// which the listing, copying most of their texts, cannot beat by much.
void BM_LearnCatalogCopyBaseline(benchmark::State& state) {
    const StoreView view = catalog_gen::generate_catalog_view(
        {.seed = 5, .courses = 480, .lessons_per_course = 8, .video_books = 40, .record_packs = 160, .free_videos = 160});
    for (auto _ : state) {
        auto copy = view.items;
        benchmark::DoNotOptimize(&copy);
    }
}
BENCHMARK(BM_LearnCatalogCopyBaseline)->Unit(benchmark::kMillisecond);

void BM_LearnSearch2000Entries(benchmark::State& state) {
    const StoreView view = catalog_gen::generate_catalog_view(
        {.seed = 6, .courses = 1400, .lessons_per_course = 0, .video_books = 300, .record_packs = 300, .free_videos = 0});
    const CatalogListing listing = build_catalog_listing(view);
    std::vector<CatalogEntryRef> entries;
    for (const auto& c : listing.courses) entries.emplace_back(&c);
    for (const auto& c : listing.video_books) entries.emplace_back(&c);
    for (const auto& p : listing.record_packs) entries.emplace_back(&p);
    // A query that most entries fail only at the last step: every word searched everywhere.
    const char* queries[] = {"khai cuoc", "phao dau vinh hoa", "CƠ BẢN!", "zzz"};
    const char* query = queries[state.range(0)];
    const CatalogFacetFilter filter = state.range(1) ? CatalogFacetFilter{{0, {"opening", "endgame"}}} : CatalogFacetFilter{};
    std::size_t hits = 0;
    for (auto _ : state) {
        auto found = search_catalog_entries(listing, entries, query, filter, CatalogSortOrder::Relevance);
        hits = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["entries"] = static_cast<double>(entries.size());
    state.counters["hits"] = static_cast<double>(hits);
    state.SetLabel(query);
}
BENCHMARK(BM_LearnSearch2000Entries)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace
