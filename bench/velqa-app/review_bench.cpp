// The lesson review store: reading and writing a state.json of 10,000 cards (each meant to
// stay under 100 ms, being done around every grade), and the prepared recipe of a 500-move
// lesson (built once per review session).
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "velqa-app/learn/protected_review.hpp"
#include "velqa-base/sha256.hpp"

namespace {

using namespace velqa;
using namespace velqa::app;

// Times saving, loading and preparing review data for a synthetic 500-move lesson. One setup
// object supplies the scope, lesson, edition and clock that must agree with each other, and a
// filled store is derived from it by adding the lesson again under many revisions. Both store
// benchmarks use that store, the reading one by serializing it first. The board field carries no
// side to move, which is appended for each node.
constexpr std::string_view kBoard = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR";

// A main line of `plies` moves from the start, each shown once on the timeline.
lesson::LessonBundle long_lesson(std::size_t plies) {
    lesson::LessonBundle b;
    b.lesson_key = "bai-dai";
    b.revision = 1;
    b.video_sha256 = base::sha256_hex("video");
    b.duration_ms = plies * 2000 + 1000;
    b.initial_node_id = "n0";
    // The loop includes both ends: 500 plies give 501 nodes and 500 events, as n0 has neither
    // parent nor move.
    for (std::size_t i = 0; i <= plies; ++i) {
        lesson::LessonTreeNode n;
        n.node_id = fmt::format("n{}", i);
        n.fen = fmt::format("{} {}", kBoard, i % 2 ? "b" : "w");
        if (i > 0) {
            n.parent_id = fmt::format("n{}", i - 1);
            // The move is the one leading into this node. Node 1 holds h2e2 and has black to move
            // in its FEN.
            n.uci = i % 2 ? "h2e2" : "h9g7";
            lesson::TimelineEvent e;
            e.event_id = fmt::format("e{}", i);
            e.seq = i;
            // Events start two seconds apart and last 1.5, so they do not overlap: event 3 covers
            // 6000 to 7500 and event 4 starts at 8000.
            e.t_start_ms = i * 2000;
            e.t_end_ms = i * 2000 + 1500;
            e.from_node_id = n.parent_id;
            e.node_id = n.node_id;
            e.uci = *n.uci;
            b.events.push_back(std::move(e));
        }
        // The size before the push is the index the node is about to get. This must come first,
        // because the next line moves the node away.
        b.node_index[n.node_id] = b.nodes.size();
        b.nodes.push_back(std::move(n));
    }
    return b;
}

struct Setup {
    std::string scope = std::string(64, '5');
    lesson::LessonBundle bundle = long_lesson(500);
    Edition edition;
    // A constant time keeps the generated cards independent of the day the benchmark runs.
    ReviewClock clock = []() -> std::expected<std::int64_t, ProtectedReviewError> { return 1'700'000'000'000; };
    Setup() {
        edition.product_id = "01HZY3K4ZQ7M8N9P0R1S2T3V4A";
        edition.item_id = "01HZY3K4ZQ7M8N9P0R1S2T3V4B";
        edition.publication_revision = 1;
        edition.release_sha256 = std::string(64, 'c');
        edition.video = {"01HZY3K4ZQ7M8N9P0R1S2T3V4C", 1};
        edition.bundle = {"01HZY3K4ZQ7M8N9P0R1S2T3V4D", 1};
        // Members are initialized before this body runs, so the bundle already exists and the
        // edition can take over its video hash.
        edition.video_sha256 = bundle.video_sha256;
    }
};

// 20 editions of the lesson for both sides, 250 cards each; every other card graded once.
ProtectedReviewStore store_of_10000_cards(Setup& s) {
    ProtectedReviewStore store = protected_review_empty_store(s.scope);
    for (std::uint32_t rev = 1; rev <= 20; ++rev) {
        // A new revision makes a distinct edition, so the same lesson can be added again: 20
        // revisions, 2 sides and 250 cards give 10,000. The caller's setup is left at revision 20.
        s.edition.publication_revision = rev;
        for (const bool red : {true, false})
            if (!protected_review_add_lesson(store, s.scope, {s.scope, s.edition, s.clock}, s.bundle, red)) std::abort();
    }
    std::size_t i = 0;
    for (auto& [key, card] : store.srs.cards)
        if (i++ % 2 == 0) {
            card.schedule = Schedule{3.1732, 5.28, 1'700'000'000, 1'700'274'000, 1, 0};
            // A graded card gets its schedule and an applied entry under the same key; 5,000 cards
            // end up with both.
            store.applied[key] = Applied{base::sha256_hex(key), 3, 0};
        }
    return store;
}

void BM_ReviewStoreWrite10000Cards(benchmark::State& state) {
    Setup s;
    const ProtectedReviewStore store = store_of_10000_cards(s);
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto out = serialize_protected_review_store(store);
        bytes = out->size();
        benchmark::DoNotOptimize(out->data());
    }
    state.counters["cards"] = static_cast<double>(store.srs.cards.size());
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ReviewStoreWrite10000Cards)->Unit(benchmark::kMillisecond);

void BM_ReviewStoreRead10000Cards(benchmark::State& state) {
    Setup s;
    // The input comes from the current writer, so a format change needs no stored sample. The
    // scope passed for reading must be the one the store was made with.
    const std::string bytes = *serialize_protected_review_store(store_of_10000_cards(s));
    for (auto _ : state) {
        auto store = deserialize_protected_review_store(bytes, s.scope);
        if (!store) std::abort();
        benchmark::DoNotOptimize(&*store);
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_ReviewStoreRead10000Cards)->Unit(benchmark::kMillisecond);

void BM_ReviewPreparedRecipe500Moves(benchmark::State& state) {
    Setup s;
    // The fingerprint is taken from the same bundle that is passed to the build below, and is
    // computed once outside the timing.
    const Recipe recipe{s.edition, true, protected_review_bundle_fingerprint(s.bundle)};
    std::size_t cards = 0;
    for (auto _ : state) {
        auto prepared = build_recipe_cards(s.scope, recipe, {s.scope, s.edition, s.clock}, s.bundle);
        cards = prepared->cards.size();
        benchmark::DoNotOptimize(&*prepared);
    }
    state.counters["cards"] = static_cast<double>(cards);
}
BENCHMARK(BM_ReviewPreparedRecipe500Moves)->Unit(benchmark::kMillisecond);

}  // namespace
