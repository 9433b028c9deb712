// Start-position probes of large binary books built in memory: a million records of DAT,
// Intella and XOB, and 100,000 BitStronger rows (scanned whole on every probe).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "velqa-books/hash_adapters.hpp"
#include "velqa-books/hash_book.hpp"

namespace {

using namespace velqa::books;
using Bytes = std::vector<std::uint8_t>;

// Writes synthetic book files byte by byte, opens each through the common hash-book entry and
// times probes for the start position. Integers go out lowest byte first, so 0x7A4A in two bytes
// becomes 4A 7A. Three of the books take their records from one generator of sorted keys, while
// the fourth writes unsorted rows directly. Generating and opening happen before the timed loops.
void le(Bytes& out, std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

const std::string kFen(kStartFen);

// Sorted random keys with the start position's key among them (a few records of it).
std::vector<std::uint64_t> keys_with(std::uint64_t start, std::size_t n, bool wide, bool unique) {
    std::mt19937_64 rng(42);
    std::vector<std::uint64_t> keys(n);
    for (auto& k : keys) k = wide ? rng() : rng() & 0xFFFFFFFFu;
    // Without unique, the key goes to indexes 0, 1000, 2000 and 3000, so n must exceed 3000.
    // Sorting then brings the copies together.
    for (int i = 0; i < (unique ? 1 : 4); ++i) keys[static_cast<std::size_t>(i) * 1000] = start;
    std::sort(keys.begin(), keys.end());
    // std::unique drops only adjacent repeats, hence the sort first. The result may be shorter
    // than n.
    if (unique) keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

void BM_ProbeDat(benchmark::State& state) {
    const auto board = *parse_hash_board(kFen);
    Bytes b;
    for (auto k : keys_with(dat_position_key(board), 1'000'000, false, false)) {
        le(b, k, 4);
        le(b, 0x7A4A, 2);  // h2e2 as DAT stores it
        le(b, 1, 2);
    }
    auto book = open_hash_book(BookKind::Dat, b);
    for (auto _ : state) benchmark::DoNotOptimize(probe_hash_book(*book, kFen));
}

void BM_ProbeIntella(benchmark::State& state) {
    const auto board = *parse_hash_board(kFen);
    Bytes b;
    for (auto k : keys_with(intella_position_keys(board)->primary, 1'000'000, true, false)) {
        le(b, k, 8);
        le(b, 0x4A47, 2);
        // Zeros fill each record up to 28 bytes: 8 for the key, 2 for the move and 18 here.
        b.resize(b.size() + 18, 0);
    }
    auto book = open_hash_book(BookKind::IntellaBin, b);
    // The planted key is the primary one, so the book is set to the same orientation before it is
    // probed.
    book->intella_orientation = IntellaOrientation::Primary;
    for (auto _ : state) benchmark::DoNotOptimize(probe_hash_book(*book, kFen));
}

void BM_ProbeXob(benchmark::State& state) {
    const auto board = *parse_hash_board(kFen);
    // The planted key belongs to the position after h2e2, although the probe below asks about the
    // position before it.
    const auto after = xob_position_key(*parse_hash_board(*apply_uci_to_fen(kFen, "h2e2")));
    const auto keys = keys_with(after, 1'000'000, true, true);
    Bytes b;
    le(b, 13579, 2);
    b.resize(8, 0);
    le(b, 0, 8);
    // The count sits at offset 16 and uses the real size, as duplicates may have been dropped.
    // Records start at offset 128.
    le(b, keys.size(), 8);
    b.resize(128, 0);
    for (auto k : keys) {
        le(b, k, 8);
        le(b, 5, 2);
    }
    auto book = open_hash_book(BookKind::Xob, b);
    (void)board;
    for (auto _ : state) benchmark::DoNotOptimize(probe_hash_book(*book, kFen));
}

void BM_ProbeBitstronger(benchmark::State& state) {
    const auto board = *parse_hash_board(kFen);
    std::mt19937_64 rng(7);
    Bytes b;
    for (int i = 0; i < 100'000; ++i) {
        // Every thousandth row matches, 100 in all. A row takes 13 bytes.
        le(b, i % 1000 == 0 ? bitstronger_position_key(board) : rng(), 8);
        b.push_back(0);
        b.insert(b.end(), {'h', '2', 'e', '2'});
    }
    auto book = open_hash_book(BookKind::BitstrongerBin, b);
    for (auto _ : state) benchmark::DoNotOptimize(probe_hash_book(*book, kFen));
}

BENCHMARK(BM_ProbeDat)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProbeIntella)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProbeXob)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProbeBitstronger)->Unit(benchmark::kMicrosecond);

}  // namespace
