// The drill part of a review pass over 10,000 cards (aim: 10 ms), and a lesson of 2,000
// timeline positions indexed as the lesson poll does it (aim: 100 ms).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>

#include "bundle_gen.hpp"
#include "velqa-app/learn/learn_index.hpp"
#include "velqa-lesson/bundle.hpp"
#include "velqa-shell-desktop/study/review_queue.hpp"
#include "velqa-shell-desktop/study/study_events.hpp"

namespace {

using namespace velqa;
namespace fs = std::filesystem;

constexpr std::int64_t kNow = 1'700'000'000;

// 10,000 cards: 6,000 scheduled and due at scattered times (equal times with different
// mistake counts among them), 2,000 scheduled later, 1,600 new, 400 retired; one in five a
// lesson's card, half of those of lessons still in the catalog.
struct Schedule10k {
    app::SrsStore srs;
    app::DrillDeck deck;
    app::StoreView catalog;
    Schedule10k() {
        for (std::uint32_t i = 0; i < 10'000; ++i) {
            const std::uint32_t lesson = i % 5 == 0 ? i / 5 % 40 : 0;
            const std::string id = lesson ? fmt::format("lesson:item{:02}:r:{:05}", lesson, i)
                                          : fmt::format("game:{:016x}:{}", std::uint64_t(i) * 2654435761u, i % 90);
            app::Card c{id, std::nullopt, false, i % 4};
            if (i % 10 < 6)
                c.schedule = app::Schedule{1, 5, 0, kNow - std::int64_t(i * 7919 % 500'000) / 10 * 10, 1, 0};
            else if (i % 10 < 8)
                c.schedule = app::Schedule{1, 5, 0, kNow + 1 + i, 1, 0};
            else if (i % 25 == 9)
                c.retired = true;
            srs.cards[id] = c;
            app::DrillCard d;
            d.id = id;
            d.root_fen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";
            deck.cards[id] = std::move(d);
        }
        for (std::uint32_t l = 1; l < 40; l += 2) {
            store::CatalogItem item;
            item.item_id = fmt::format("item{:02}", l);
            catalog.items[item.item_id] = item;
        }
    }
};

void BM_ReviewQueue10000Cards(benchmark::State& state) {
    const Schedule10k s;
    std::size_t taken = 0;
    for (auto _ : state) {
        auto queue = shell::review_queue_cards(s.srs, s.deck, s.catalog, kNow);
        taken = queue.size();
        benchmark::DoNotOptimize(queue);
    }
    state.counters["cards"] = double(taken);
}
BENCHMARK(BM_ReviewQueue10000Cards)->Unit(benchmark::kMillisecond);

// A generated lesson with at least `want` timeline positions.
lesson::LessonBundle lesson_with_positions(std::size_t want) {
    for (std::size_t nodes = want;; nodes += want / 4) {
        auto b = lesson::parse_lesson_bundle(
            lesson_gen::generate_bundle_text({.seed = 11, .nodes = nodes, .events = nodes * 2}));
        if (!b) return {};
        if (lesson::collect_timeline_positions(*b).size() >= want) return std::move(*b);
    }
}

void BM_IndexLesson2000Positions(benchmark::State& state) {
    const lesson::LessonBundle bundle = lesson_with_positions(2'000);
    const std::size_t positions = lesson::collect_timeline_positions(bundle).size();
    if (positions == 0) return state.SkipWithError("no lesson");
    const fs::path dir = fs::path(VELQA_BENCH_DIR) / "lesson-index";
    fs::remove_all(dir);
    fs::create_directories(dir);
    app::LearnContext learn;
    const app::LearnLibraries libs{dir, nullptr, {}};
    app::StoreView view;
    store::CatalogItem item;
    item.item_id = "01HZY3K4ZQ7M8N9P0R1S2T3V4B";
    item.title = "Bài 1";
    item.parent_id = "01HZY3K4ZQ7M8N9P0R1S2T3V4A";
    view.items[item.item_id] = item;
    for (auto _ : state) {
        state.PauseTiming();
        app::LessonBoardReady ready;
        ready.item_id = item.item_id;
        ready.title = item.title;
        ready.board.bundle = bundle;
        view.boards_ready.push_back(std::move(ready));
        state.ResumeTiming();
        // The second run on replaces the notes the first wrote.
        if (shell::index_ready_lesson_boards(learn, libs, view) != 1) return state.SkipWithError("not taken");
        if (!learn.index) return state.SkipWithError(learn.open_error.value_or("index").c_str());
    }
    state.counters["positions"] = double(positions);
}
BENCHMARK(BM_IndexLesson2000Positions)->Unit(benchmark::kMillisecond);

// The positions alone, the part of the indexing that walks the timeline.
void BM_TimelinePositions2000(benchmark::State& state) {
    const lesson::LessonBundle bundle = lesson_with_positions(2'000);
    for (auto _ : state) benchmark::DoNotOptimize(lesson::collect_timeline_positions(bundle));
    state.counters["events"] = double(bundle.events.size());
}
BENCHMARK(BM_TimelinePositions2000)->Unit(benchmark::kMillisecond);

}  // namespace
