// Writing records into a paged library: 120-ply games, every fourth move with a two-move
// side line, comments on every move; ids by source key and index (no content digest) and by
// content digest; a commit after every 1,000 records. Reports records written per second.
#include "velqa-tsb/commit.hpp"
#include "velqa-tsb/container.hpp"
#include "velqa-tsb/write_record.hpp"

#include "velqa-record/flat.hpp"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <string>

namespace {

using namespace velqa;
using namespace velqa::tsb;

// Builds game n as a tree and flattens it. The title and the comments contain n, so the games
// differ in content although their moves are the same.
record::FlatRecord game(std::uint64_t n) {
    record::CanonicalRecord r;
    r.meta.title = fmt::format("Ván {}", n);
    r.meta.red = "Đỏ";
    r.meta.black = "Đen";
    r.meta.event = "Giải thử";
    r.meta.date = "2024-05-01";
    r.start_fen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";
    // Each game gets a block of 1000 ids. It uses 181 of them (the root, 120 main moves and 30
    // side lines of two), so game 0 takes 0 to 180, game 1 starts at 1000 and no id is shared.
    std::uint64_t id = n * 1000;
    auto node = [&](const char* uci) {
        record::RecordNode x;
        x.id = record::node_id_from_number(id++);
        x.move_uci = uci;
        return x;
    };
    r.root = node("");
    record::RecordNode* at = &r.root;
    for (int ply = 0; ply < 120; ++ply) {
        record::RecordNode main = node(ply % 2 == 0 ? "h2e2" : "h9g7");
        main.comment_mine = fmt::format("Nước {} của ván {}", ply, n);
        // The main move goes in first, which makes it the front child that the next ply continues
        // from.
        at->children.push_back(std::move(main));
        if (ply % 4 == 0) {
            record::RecordNode side = node("b0c2");
            side.children.push_back(node("b9c7"));
            at->children.push_back(std::move(side));
        }
        // Taken only after both children are in place, because adding a child may move the ones
        // already stored and leave the pointer dangling.
        at = &at->children.front();
    }
    return record::flatten_record_tree(std::move(r));
}

void BM_WriteRecords(benchmark::State& state) {
    const bool by_source = state.range(0) == 1;
    const std::string source(64, 'e');
    std::vector<record::FlatRecord> games;
    // The games are built before the loop, so only writing and committing are timed.
    for (std::uint64_t i = 0; i < 1000; ++i) games.push_back(game(i));
    auto c = create_container(std::make_unique<MemoryStorage>(), KeySlotSpec::none());
    std::uint64_t index = 0;
    for (auto _ : state) {
        for (const auto& g : games) {
            // With a source, a record is identified by source and index. The index runs on through
            // all iterations, so writing the same 1000 games again uses pairs that have not been
            // used before.
            auto w = by_source ? write_record_v3(*c, g, source, index) : write_record_v3(*c, g, std::nullopt, index);
            if (!w || !w->written) state.SkipWithError("write failed");
            ++index;
        }
        if (!commit_v3(*c)) state.SkipWithError("commit failed");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(index));
    // Total records divided by the measured time: 5 iterations in 2 s are 5000 records, or 2500
    // per second.
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(index), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriteRecords)->Arg(1)->Arg(0)->ArgName("by_source")->Unit(benchmark::kMillisecond);

}  // namespace
