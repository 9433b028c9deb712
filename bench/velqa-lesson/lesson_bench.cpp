// A large lesson: a bundle of 100,000 tree nodes and 20,000 timeline events validated from
// its text (meant to stay under 1 s: the account host does it before the lesson opens), and
// a seek of its lesson board to the video's end, the longest walk over the events that a
// playback time report makes (moving there from the start also copies the other root's
// record into a new session).
#include <benchmark/benchmark.h>

#include "bundle_gen.hpp"
#include "velqa-app/learn/lesson_board.hpp"
#include "velqa-lesson/bundle.hpp"

namespace {

using namespace velqa;

const std::string& big_bundle_text() {
    static const std::string text = lesson_gen::generate_bundle_text({.seed = 11, .nodes = 100'000, .events = 20'000});
    return text;
}

void BM_ValidateBundle100000Nodes20000Events(benchmark::State& state) {
    const std::string& text = big_bundle_text();
    std::size_t nodes = 0, events = 0;
    for (auto _ : state) {
        auto bundle = lesson::parse_lesson_bundle(text);
        if (!bundle) {
            state.SkipWithError(bundle.error().text().c_str());
            return;
        }
        nodes = bundle->nodes.size();
        events = bundle->events.size();
        benchmark::DoNotOptimize(bundle->nodes.data());
    }
    state.counters["nodes"] = double(nodes);
    state.counters["events"] = double(events);
    state.counters["MB"] = double(text.size()) / 1e6;
}
BENCHMARK(BM_ValidateBundle100000Nodes20000Events)->Unit(benchmark::kMillisecond);

void BM_LessonBoardSeekToTheEnd(benchmark::State& state) {
    auto bundle = lesson::parse_lesson_bundle(big_bundle_text());
    if (!bundle) {
        state.SkipWithError(bundle.error().text().c_str());
        return;
    }
    const std::uint64_t end = bundle->duration_ms;
    auto board = app::open_lesson_board(std::move(*bundle));
    if (!board) {
        state.SkipWithError(board.error().c_str());
        return;
    }
    // Each timed seek moves the node from the start to the end (the seek back is not timed).
    for (auto _ : state) {
        state.PauseTiming();
        app::lesson_board_seek(*board, 0);
        state.ResumeTiming();
        benchmark::DoNotOptimize(app::lesson_board_seek(*board, end));
    }
    state.counters["events"] = double(board->bundle.events.size());
}
BENCHMARK(BM_LessonBoardSeekToTheEnd)->Unit(benchmark::kMicrosecond);

// A playback report at the end while the node stays: the walk over the events alone.
void BM_LessonBoardSeekAtTheEndAgain(benchmark::State& state) {
    auto bundle = lesson::parse_lesson_bundle(big_bundle_text());
    if (!bundle) {
        state.SkipWithError(bundle.error().text().c_str());
        return;
    }
    const std::uint64_t end = bundle->duration_ms;
    auto board = app::open_lesson_board(std::move(*bundle));
    if (!board) {
        state.SkipWithError(board.error().c_str());
        return;
    }
    app::lesson_board_seek(*board, end);
    for (auto _ : state) benchmark::DoNotOptimize(app::lesson_board_seek(*board, end));
}
BENCHMARK(BM_LessonBoardSeekAtTheEndAgain)->Unit(benchmark::kMicrosecond);

}  // namespace
