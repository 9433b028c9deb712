// A page of chained DhtmlXQ variations in the worst name order: each tag hangs on the line
// the next tag in name order makes, so a reader that rescans every waiting tag each pass
// would need one pass per tag.
#include "velqa-formats/other.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

namespace {

std::string chained_page(int n) {
    std::string page = "[DhtmlXQ][DhtmlXQ_movelist]7747[/DhtmlXQ_movelist]";
    // Tag k (from 1) hangs on (line of tag k-1, ply k) and makes line n-k at ply k+1; line
    // numbers fall as the chain goes on, so name order runs against it.
    for (int k = 1; k <= n; ++k) {
        const int parent = k == 1 ? 0 : n - k + 1;
        const std::string name = fmt::format("move_{:06}_{}_{:06}", parent, k + 1, n - k);
        page += fmt::format("[DhtmlXQ_{}]{}[/DhtmlXQ_{}]", name, k % 2 ? "7062" : "6270", name);
    }
    return page + "[/DhtmlXQ]";
}

void BM_DhtmlxqChainedPage(benchmark::State& state) {
    const std::string page = chained_page(static_cast<int>(state.range(0)));
    std::string outcome;
    for (auto _ : state) {
        auto r = velqa::formats::parse_dhtmlxq_record(page);
        outcome = r ? "record" : r.error();  // a chain this long is deeper than a record may be
        benchmark::DoNotOptimize(r);
    }
    state.SetLabel(outcome);
    state.counters["page_MB"] = static_cast<double>(page.size()) / 1e6;
}
BENCHMARK(BM_DhtmlxqChainedPage)->Arg(500)->Arg(99'000)->Unit(benchmark::kMillisecond);

}  // namespace
