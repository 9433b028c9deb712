// The import entry over a PGN corpus: 100 files of 1,000 games each (100,000 games), written
// by the bench from a seeded generator of legal games, read one file at a time with only
// one artifact alive. Counters: games/s, MB/s and the peak resident size.
#include "velqa-core/notation.hpp"
#include "velqa-core/rules.hpp"
#include "velqa-formats/artifact.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace velqa;

// Random legal games from the start position: a seeded walk, 20 to 120 plies, stopping
// early when a side has no move.
std::vector<std::string> movetexts(std::size_t count, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<std::string> out;
    out.reserve(count);
    for (std::size_t g = 0; g < count; ++g) {
        auto pieces = core::initial_position_pieces();
        core::Side side = core::Side::Red;
        const int plies = 20 + static_cast<int>(rng() % 101);
        std::string text;
        for (int p = 0; p < plies; ++p) {
            const auto moves = core::legal_moves(pieces, side);
            if (moves.empty()) break;
            const auto& m = moves[rng() % moves.size()];
            if (p % 2 == 0) text += fmt::format("{}. ", p / 2 + 1);
            text += core::format_move_uci(pieces, m);
            text += ' ';
            core::apply_move_in_place(pieces, m);
            side = core::opponent(side);
        }
        out.push_back(std::move(text));
    }
    return out;
}

const std::vector<std::string>& corpus() {
    static const std::vector<std::string> files = [] {
        // 2,000 distinct games, each used 50 times under other headers.
        const auto games = movetexts(2000, 20261216);
        std::vector<std::string> out;
        std::size_t n = 0;
        for (int f = 0; f < 100; ++f) {
            std::string file;
            for (int g = 0; g < 1000; ++g, ++n) {
                file += fmt::format(
                    "[Event \"Giải {}\"]\n[Red \"Đỏ {}\"]\n[Black \"Đen {}\"]\n[Date \"2020-{}-{}\"]\n\n", f, n, n,
                    1 + n % 12, 1 + n % 28);
                file += games[n % games.size()];
                file += n % 3 == 0 ? "1-0\n\n" : n % 3 == 1 ? "0-1\n\n" : "1/2-1/2\n\n";
            }
            out.push_back(std::move(file));
        }
        return out;
    }();
    return files;
}

void BM_ImportPgnCorpus(benchmark::State& state) {
    const auto& files = corpus();
    std::size_t bytes = 0, games = 0;
    for (auto _ : state) {
        bytes = games = 0;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const auto a = formats::import_artifact(fmt::format("corpus-{}.pgn", i), files[i], {});
            games += a.records.size();
            bytes += files[i].size();
            benchmark::DoNotOptimize(a);
        }
    }
    if (games != 100'000) state.SkipWithError("corpus did not read as 100,000 games");
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    state.counters["games_per_s"] = benchmark::Counter(static_cast<double>(games),
                                                       benchmark::Counter::kIsIterationInvariantRate);
    state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6,
                                                    benchmark::Counter::kIsIterationInvariantRate);
    state.counters["corpus_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["peak_rss_MiB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_ImportPgnCorpus)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
