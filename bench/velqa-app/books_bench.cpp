// Opening books at scale, warm: importing a 1,000,000-row OBK made by sqlite3 into a file
// library, and book-move lookups answered by it, by a kept 16 MiB DAT book and by the games
// of library-gen's library (a position some 1,000 games reach, and the start position).
// The books and the OBK library are made once into the build tree and reused; the games
// library is library-gen's (TSB_BENCH_GAMES games, 100,000 by default), made when missing.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "library_gen.hpp"
#include "velqa-app/books/book_lookup.hpp"
#include "velqa-app/books/book_sources.hpp"
#include "velqa-books/hash_book.hpp"
#include "velqa-books/sql_book.hpp"
#include "velqa-core/fen.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-core/rules.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/storage.hpp"

namespace {

using namespace velqa;
namespace fs = std::filesystem;

// Builds large opening books and a games library under kDir, then times one book import and
// repeated move lookups. Libraries are made under a .part name and renamed once complete, so a
// later run can reuse whatever carries the final name. The lookup benchmarks share one routine
// that opens the library once and times only the queries. BM_ImportMillionRowObk leaves behind the
// obk.tsb that BM_LookupObk reads, so it has to have run first.
constexpr const char* kStart = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";
const fs::path kDir = VELQA_BENCH_DIR;

// A file already at p is opened as it stands, so a caller who wants an empty library must remove
// it first. New libraries get no key slot, and reopening passes empty credentials.
tsb::TsbResult<tsb::TsbLibrary> open_or_create(const fs::path& p) {
    const bool exists = fs::exists(p);
    auto s = tsb::open_file_storage(p, !exists);
    if (!s) return std::unexpected(s.error());
    if (!exists)
        return tsb::create_tsb_library(std::move(*s), tsb::library_info_new("bench"), tsb::KeySlotSpec::none());
    return tsb::open_tsb_library(std::move(*s), tsb::OpenCredentials(), tsb::OpenMode::Write, false);
}

std::vector<std::uint8_t> read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// 1,000,000 rows: 100 for the start position, the rest spread over random keys.
fs::path million_row_obk() {
    const fs::path db = kDir / "million.obk";
    if (fs::exists(db)) return db;
    // SQLite integers are signed 64-bit, so the key is stored by its bit pattern: one with the top
    // bit set appears in the SQL as a negative number.
    const auto key = static_cast<std::int64_t>(books::obk_position_key(*books::parse_hash_board(kStart)));
    // Squares lie on a 16-wide grid with a border of 3: h2 is (3 + 7) * 16 + 3 + 7 = 170 and e2 is
    // 167, so h2e2 packs to 170 * 256 + 167 = 43687, from-square in the high byte.
    auto sq = [](char f, char r) { return (3 + (9 - (r - '0'))) * 16 + 3 + (f - 'a'); };
    const int h2e2 = sq('h', '2') * 256 + sq('e', '2');
    const std::string sql = fmt::format(
        "CREATE TABLE bhobk(id INTEGER PRIMARY KEY, vkey INTEGER, vmove INTEGER, vscore INTEGER, vwin INTEGER,"
        " vdraw INTEGER, vlost INTEGER, vvalid INTEGER, vmemo TEXT);"
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<1000000) "
        "INSERT INTO bhobk SELECT NULL, CASE WHEN x <= 100 THEN {} ELSE random() END, {}, x % 97, 1, 1, 1, 1, NULL "
        "FROM c;",
        key, h2e2);
    std::ofstream(kDir / "million.sql") << sql;
    // mv runs only if sqlite3 succeeds, so a broken run leaves no million.obk for the exists check
    // above to accept.
    std::system(fmt::format("sqlite3 '{}.part' < '{}' && mv '{}.part' '{}'", db.string(),
                            (kDir / "million.sql").string(), db.string(), db.string())
                    .c_str());
    return db;
}

void BM_ImportMillionRowObk(benchmark::State& state) {
    const auto db = million_row_obk();
    const auto bytes = read_all(db);
    for (auto _ : state) {
        const fs::path lib_path = kDir / "obk-import.tsb.part";
        // A leftover from an interrupted run would be opened instead of created, and the import
        // would go into a library already in use.
        fs::remove(lib_path);
        auto lib = open_or_create(lib_path);
        if (!lib) return state.SkipWithError("library");
        auto e = app::import_book_file(*lib, "million.obk", bytes, books::BookKind::Obk, std::nullopt);
        if (!e || e->row_count != "1000000") return state.SkipWithError("import");
    }
    // Reached only after a good import, since the skips above return. lib is closed at the end of
    // the iteration, before the file takes its final name.
    fs::rename(kDir / "obk-import.tsb.part", kDir / "obk.tsb");
}
BENCHMARK(BM_ImportMillionRowObk)->Iterations(1)->Unit(benchmark::kSecond);

void lookups(benchmark::State& state, const fs::path& lib_path, const std::string& fen) {
    auto lib = open_or_create(lib_path);
    if (!lib) return state.SkipWithError("library");
    app::BookLookupScope scope;
    scope.active = &*lib;
    std::size_t n = 0;
    for (auto _ : state) {
        auto moves = app::lookup_book_moves(scope, fen);
        n = moves.size();
        benchmark::DoNotOptimize(moves);
    }
    state.counters["moves"] = static_cast<double>(n);
}

void BM_LookupObk(benchmark::State& state) {
    // Without this test open_or_create would make an empty obk.tsb, and the lookup would time a
    // library with no book.
    if (!fs::exists(kDir / "obk.tsb")) return state.SkipWithError("run BM_ImportMillionRowObk first");
    lookups(state, kDir / "obk.tsb", kStart);
}
BENCHMARK(BM_LookupObk)->Unit(benchmark::kMillisecond);

void BM_LookupDat16MiB(benchmark::State& state) {
    const fs::path p = kDir / "dat.tsb";
    if (!fs::exists(p)) {
        // 2,097,152 records of 8 bytes, keys ascending, the start position among them.
        const std::uint32_t start = books::dat_position_key(*books::parse_hash_board(kStart));
        // 2,097,152 * 8 bytes = 16 MiB. The fixed seed gives the same keys on each run, and the
        // start key replaces one of them before the sort so that it lands in its ordered place.
        std::vector<std::uint32_t> keys(2'097'152);
        std::mt19937 rng(5);
        for (auto& k : keys) k = rng();
        keys[0] = start;
        std::sort(keys.begin(), keys.end());
        std::vector<std::uint8_t> bytes;
        auto sq = [](char f, char r) { return (3 + (9 - (r - '0'))) * 16 + 3 + (f - 'a'); };
        const std::uint16_t move = static_cast<std::uint16_t>(sq('h', '2') | (sq('e', '2') << 8));
        // Both halves of a record are written low byte first, whatever the machine's byte order.
        // The move is 170 | 167 << 8 = 42922, so the second half is 65536 + 42922, giving the
        // bytes AA A7 01 00.
        for (auto k : keys)
            for (std::uint64_t v : {std::uint64_t(k), std::uint64_t(move) | (std::uint64_t(1) << 16)})
                for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        auto lib = open_or_create(kDir / "dat.tsb.part");
        if (!lib) return state.SkipWithError("library");
        auto e = app::import_book_file(*lib, "big.dat", bytes, books::BookKind::Dat, std::nullopt);
        if (!e || !e->supported) return state.SkipWithError("import");
        fs::rename(kDir / "dat.tsb.part", p);
    }
    lookups(state, p, kStart);
}
BENCHMARK(BM_LookupDat16MiB)->Unit(benchmark::kMillisecond);

fs::path games_library() {
    const char* env = std::getenv("TSB_BENCH_GAMES");
    const std::uint64_t games = env ? std::strtoull(env, nullptr, 10) : 100'000;
    const fs::path p = kDir / fmt::format("library-gen-{}.tsb", games);
    if (!fs::exists(p)) {
        const auto part = p.string() + ".part";
        fs::remove(part);
        if (librarygen::generate_library_file(part, 1, games, 1000)) fs::rename(part, p);
    }
    return p;
}

// The position after two plies whose game count is nearest 1,000.
std::string position_of_about_1000_games(tsb::TsbLibrary& lib) {
    std::string best = kStart;
    // Starts at the maximum so that the first usable candidate wins; with no candidate the start
    // position is returned.
    std::uint64_t best_gap = UINT64_MAX;
    auto after = [](const std::string& fen, const std::string& move) -> std::optional<std::string> {
        auto p = core::parse_fen_position(fen);
        if (!p) return std::nullopt;
        auto mv = core::parse_uci_move(p->pieces, p->side_to_move, move);
        if (!mv) return std::nullopt;
        core::apply_move_in_place(p->pieces, *mv);
        return core::write_fen(p->pieces, core::opponent(p->side_to_move));
    };
    auto first = tsb::search_games_by_position(lib, kStart, {});
    if (!first) return best;
    for (const auto& m1 : *first) {
        auto fen1 = after(kStart, m1.move_uci);
        if (!fen1) continue;
        auto second = tsb::search_games_by_position(lib, *fen1, {});
        if (!second) continue;
        for (const auto& m2 : *second) {
            const std::uint64_t total = m2.games.size();
            // The counts are unsigned, so the smaller is taken from the larger: 1,200 games give
            // 200 and 700 give 300. Equal gaps keep the earlier position.
            const std::uint64_t gap = total > 1000 ? total - 1000 : 1000 - total;
            if (gap >= best_gap) continue;
            // Gap and position change together, and only once the new FEN exists, so a failed move
            // cannot block a later candidate.
            if (auto fen2 = after(*fen1, m2.move_uci)) best_gap = gap, best = *fen2;
        }
    }
    return best;
}

void BM_LookupGamesNear1000(benchmark::State& state) {
    const auto p = games_library();
    auto lib = open_or_create(p);
    if (!lib) return state.SkipWithError("library");
    const std::string fen = position_of_about_1000_games(*lib);
    // lookups opens the same path again, so this handle is let go first.
    lib = std::unexpected(tsb::TsbError::of(tsb::TsbErrorKind::NotFound));  // closes the file
    state.SetLabel(fen);
    lookups(state, p, fen);
}
BENCHMARK(BM_LookupGamesNear1000)->Unit(benchmark::kMillisecond);

void BM_LookupGamesStart(benchmark::State& state) { lookups(state, games_library(), kStart); }
BENCHMARK(BM_LookupGamesStart)->Unit(benchmark::kMillisecond);

}  // namespace
