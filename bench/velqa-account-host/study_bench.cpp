// The study store on a real disk: one grade applied to a review state of 5,000 cards, both
// journal writes and the state write flushed (target 50 ms); and the applied check of a grade
// found only through 1,000 kept states (target 2 s).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iterator>

#include "bundle_gen.hpp"
#include "velqa-account-host/study/study_journal.hpp"
#include "velqa-base/sha256.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velqa;
using namespace velqa::accounthost;

struct StudyBenchStore {
    fs::path root = fs::temp_directory_path() / ("velqa-study-bench-" + std::to_string(::getpid()));
    StudyContext context;
    StudyContent content;
    app::ProtectedReviewStore store;
    app::PreparedRecipe prepared;
    std::uint64_t nonce_counter = 0;

    explicit StudyBenchStore(std::size_t min_cards) {
        fs::remove_all(root);
        context.scope = *app::protected_review_owner_id("tarsu-bench", "01HZY3K4ZQ7M8N9P0R1S2T3V4W");
        context.guard = content::new_session_guard();
        store = app::protected_review_empty_store(context.scope);
        // Lessons of their own editions until the store holds enough cards; the first is graded.
        for (std::uint64_t seed = 1; store.srs.cards.size() < min_cards; ++seed) {
            auto bundle = lesson::parse_lesson_bundle(lesson_gen::generate_bundle_text({.seed = seed, .nodes = 4000}));
            if (!bundle) std::abort();
            app::Edition e{"01HZY3K4ZQ7M8N9P0R1S2T3V4A", "01HZY3K4ZQ7M8N9P0R1S2T3V4B", std::uint32_t(seed),
                           std::string(64, 'c'), {"01HZY3K4ZQ7M8N9P0R1S2T3V4C", 1}, {"01HZY3K4ZQ7M8N9P0R1S2T3V4D", 2},
                           bundle->video_sha256};
            StudyClock clock(context, nullptr);
            auto added = app::protected_review_add_lesson(store, context.scope, {context.scope, e, clock.review_clock()},
                                                          *bundle, true);
            if (!added) std::abort();
            if (seed == 1) {
                content = {e, std::move(*bundle), std::nullopt};
                prepared = added->prepared;
            }
        }
        auto bytes = app::serialize_protected_review_store(store);
        auto locked = lock_study_scope(root, context);
        if (!bytes || !locked ||
            replace_study_file(context, locked->dir, "state.json", std::nullopt, *bytes, {}) != StudyCode::Ok)
            std::abort();
    }
    ~StudyBenchStore() { fs::remove_all(root); }
    fs::path dir() const { return root / "protected-review-v1" / context.scope; }

    // A new attempt at the first card, as the worker would present it.
    Journal next_entry(StudyClock& clock, std::uint8_t grade = 3) {
        auto loaded = load_review_state(dir(), context.scope);
        std::array<std::uint8_t, 16> nonce{};
        ++nonce_counter;  // an all-zero nonce is refused
        for (std::size_t i = 0; i < 8; ++i) nonce[i] = std::uint8_t(nonce_counter >> (8 * i));
        const app::ProtectedReviewContext review{context.scope, content.edition, clock.review_clock()};
        auto token = app::protected_review_attempt_id(prepared, loaded->store, context.scope, review,
                                                      prepared.cards.begin()->first, nonce);
        if (!token) {
            std::fprintf(stderr, "attempt refused: %s\n", std::string(app::protected_review_error_name(token.error())).c_str());
            std::abort();
        }
        return Journal{1, context.scope, RecipeInfo{prepared.recipe_id, content.edition, true, 0}, *token, grade, 20'000};
    }
};

void BM_StudyGradeOn5000Cards(benchmark::State& state) {
    StudyBenchStore s(5000);
    StudyClock clock(s.context, &s.content);
    state.counters["cards"] = double(s.store.srs.cards.size());
    for (auto _ : state) {
        state.PauseTiming();
        const Journal entry = s.next_entry(clock);
        state.ResumeTiming();
        auto applied = apply_pending_entry(s.context, s.root, s.content, clock, entry);
        if (!applied) state.SkipWithError("the grade was not applied");
    }
}
BENCHMARK(BM_StudyGradeOn5000Cards)->Unit(benchmark::kMillisecond);

void BM_StudyAppliedCheckThrough1000Kept(benchmark::State& state) {
    StudyBenchStore s(200);
    StudyClock clock(s.context, &s.content);
    const Journal first = s.next_entry(clock);
    if (!apply_pending_entry(s.context, s.root, s.content, clock, first)) std::abort();
    // 1,000 later grades of the card (again and easy by turns, so its schedule stays in range): the first one is now only in the oldest kept state.
    for (int i = 0; i < 1000; ++i)
        if (auto r = apply_pending_entry(s.context, s.root, s.content, clock, s.next_entry(clock, i % 2 ? 3 : 1)); !r) {
            std::fprintf(stderr, "grade %d refused: %u\n", i, unsigned(r.error()));
            std::abort();
        }
    // The first attempt with another grade is in no kept state: every file is read and checked,
    // the worst case of the look-up (the first grade itself is found wherever the listing puts it).
    Journal other = first;
    other.grade = 2;
    state.counters["kept"] = double(std::distance(fs::directory_iterator(s.dir() / "history"), fs::directory_iterator()));
    for (auto _ : state) {
        if (!find_applied_outcome(s.dir(), s.context.scope, first)) state.SkipWithError("the first grade was not found");
        auto found = find_applied_outcome(s.dir(), s.context.scope, other);
        if (found) state.SkipWithError("another grade was found");
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_StudyAppliedCheckThrough1000Kept)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
