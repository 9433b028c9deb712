// The flat readers on large trees: time per node, and heap bytes a flat node holds (the
// figure behind kFlatRecordMaxNodes), reported as the counter "heap_bytes_per_node".
#include "velqa-formats/xqf.hpp"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

namespace {

// A version-10 XQF file whose root leads a single line of `n` moves, each with a short
// comment: the densest honest shape of a file (8 bytes of moves plus the comment per node).
std::string xqf_line(std::size_t n, std::size_t comment_bytes) {
    std::string f(1024, '\0');
    f[0] = 'X', f[1] = 'Q', f[2] = 10;
    for (int i = 0; i < 32; ++i) f[16 + i] = static_cast<char>(90);  // no pieces
    auto record = [&](std::uint8_t from, std::uint8_t to, bool child) {
        f.push_back(static_cast<char>(from + 24));
        f.push_back(static_cast<char>(to + 32));
        f.push_back(static_cast<char>(child ? 0xF0 : 0));
        f.push_back(0);
        const auto len = static_cast<std::uint32_t>(comment_bytes);
        for (int k = 0; k < 4; ++k) f.push_back(static_cast<char>((len >> (8 * k)) & 0xFF));
        f.append(comment_bytes, 'c');
    };
    record(0, 0, n > 0);
    for (std::size_t i = 0; i < n; ++i)
        record(static_cast<std::uint8_t>(i % 2 ? 42 : 72), static_cast<std::uint8_t>(i % 2 ? 72 : 42), i + 1 < n);
    return f;
}

void BM_XqfFlatNodes(benchmark::State& state) {
    const auto comment = static_cast<std::size_t>(state.range(0));
    const std::size_t n = 200'000;
    const std::string file = xqf_line(n, comment);
    double per_node = 0;
    for (auto _ : state) {
        const auto before = mallinfo2().uordblks;
        auto rec = velqa::formats::parse_xqf(file, velqa::formats::SourceTextEncoding::Gb18030);
        const auto after = mallinfo2().uordblks;
        if (!rec) state.SkipWithError(rec.error().c_str());
        per_node = static_cast<double>(after - before) / static_cast<double>(n + 1);
        benchmark::DoNotOptimize(rec);
    }
    state.counters["heap_bytes_per_node"] = per_node;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * (n + 1)));
}
BENCHMARK(BM_XqfFlatNodes)->Arg(0)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
