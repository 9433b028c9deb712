// The study worker's operations and loop, run on the test's thread over a real study root.
#include "velqa-account-host/study/study_worker.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <thread>

#include "study_fixtures.hpp"

namespace {

using namespace study_fixtures;
using C = StudyCode;

// Makes a 64-character id that ends in n, so hex64(12, 'c') is 62 times "c" followed by "12". With
// a fill from a to f the result is lower-case hex, and different fills keep two families of ids
// apart.
std::string hex64(std::size_t n, char fill) {
    std::string s(64, fill);
    const std::string digits = std::to_string(n);
    s.replace(64 - digits.size(), digits.size(), digits);
    return s;
}

TEST(StudyRecipes, TwentyFiveUnscheduledCardsInThreeRecipesCountTen) {
    const StudyContext ctx = fresh_context();
    app::ProtectedReviewStore store = app::protected_review_empty_store(ctx.scope);
    const std::vector<std::string> ids{hex64(1, 'a'), hex64(2, 'a'), hex64(3, 'a')};
    for (std::size_t r = 0; r < ids.size(); ++r) {
        app::Recipe recipe;
        recipe.edition = test_edition(std::string(64, 'a'), std::uint32_t(r + 1));
        store.recipes[ids[r]] = recipe;
    }
    // 12 cards in the first recipe, 8 in the second, 5 in the third; one due, one not yet due,
    // one retired besides.
    std::size_t n = 0;
    for (std::size_t r = 0; r < ids.size(); ++r)
        for (std::size_t i = 0; i < std::array{12u, 8u, 5u}[r]; ++i) {
            // n runs on across the recipes and the scheduled cards, so no two cards share a key; a
            // repeated key would overwrite a card and lower the counts.
            const std::string key = app::protected_review_card_key(ids[r], hex64(n++, 'c'));
            // An empty schedule marks a card that was not graded yet; these are the ones that
            // share the allowance of ten new cards.
            store.srs.cards[key] = app::Card{key, std::nullopt, false, 0};
        }
    auto scheduled = [&](const std::string& recipe, std::int64_t due, bool retired) {
        const std::string key = app::protected_review_card_key(recipe, hex64(n++, 'd'));
        store.srs.cards[key] = app::Card{key, app::Schedule{1, 5, 0, due, 1, 0}, retired, 0};
    };
    // The list is taken at 1'000: a card due at 100 counts, one due at 10'000 does not, and a
    // retired one does not although its time has passed. Ten new cards and one due card give 11,
    // with the first recipe's 12 new cards using up the ten.
    scheduled(ids[2], 100, false);
    scheduled(ids[2], 10'000, false);
    scheduled(ids[1], 100, true);
    auto listed = list_recipes(store, ctx, 1'000);
    ASSERT_TRUE(listed);
    std::map<std::string, std::uint64_t> due;
    std::uint64_t total = 0;
    for (const RecipeInfo& r : *listed) {
        due[r.id] = r.due_count;
        total += r.due_count;
    }
    EXPECT_EQ(total, 11u);  // ten new ones and the one due
    EXPECT_EQ(due[ids[0]], 10u);  // the first ten card keys are all the first recipe's
    EXPECT_EQ(due[ids[1]], 0u);
    EXPECT_EQ(due[ids[2]], 1u);
    EXPECT_EQ(list_recipes(store, fresh_context(std::string(64, 'e')), 1'000).error(), C::SessionChanged);
}

TEST(StudyRecipes, BlackBeforeRedThenNewerRevisionFirst) {
    const StudyContext ctx = fresh_context();
    app::ProtectedReviewStore store = app::protected_review_empty_store(ctx.scope);
    struct R {
        std::string id;
        bool red;
        std::uint32_t revision;
        std::string item;
    };
    // The ids run against the expected order, so sorting by id cannot pass. Item "A" comes first
    // although it is red and its revision is 9; within "B" black revision 2 goes before black
    // revision 1, and the red recipe comes last.
    const std::vector<R> recipes{{hex64(1, 'a'), true, 1, "B"}, {hex64(2, 'a'), false, 1, "B"},
                                 {hex64(3, 'a'), false, 2, "B"}, {hex64(4, 'a'), true, 9, "A"}};
    for (const R& r : recipes) {
        app::Recipe recipe;
        recipe.edition = test_edition(std::string(64, 'a'), r.revision);
        recipe.edition.item_id = r.item;
        recipe.learner_red = r.red;
        store.recipes[r.id] = recipe;
    }
    auto listed = list_recipes(store, ctx, 0);
    ASSERT_TRUE(listed);
    std::vector<std::string> order;
    for (const RecipeInfo& r : *listed) order.push_back(r.id);
    EXPECT_EQ(order, (std::vector<std::string>{hex64(4, 'a'), hex64(3, 'a'), hex64(2, 'a'), hex64(1, 'a')}));
}

TEST(StudyWorkerOps, AddOpenPresentGradeAndTheirRefusals) {
    WorkerRig rig;
    auto w = rig.worker(StudyRefresh{});
    ASSERT_EQ(w->start(), C::Ok);
    auto items = rig.drain();
    ASSERT_EQ(items.size(), 2u);  // the pending list and the recipes, both empty
    EXPECT_TRUE(std::get<StudyPendingList>(items[0]).entries.empty());
    EXPECT_TRUE(std::get<StudyRecipeList>(items[1]).recipes.empty());

    ASSERT_EQ(w->add_lesson({rig.lesson, true}), C::Ok);
    items = rig.drain();
    const auto added = WorkerRig::events_of<CardsAdded>(items);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].item_id, rig.edition.item_id);
    EXPECT_TRUE(added[0].has_cards);
    EXPECT_TRUE(added[0].learner_red);
    // The recipe list comes before CardsAdded in the queue, so a receiver already knows the recipe
    // that the event names.
    const auto recipes = std::get<StudyRecipeList>(items[0]).recipes;
    ASSERT_EQ(recipes.size(), 1u);
    EXPECT_EQ(recipes[0].id, added[0].recipe_id);
    EXPECT_GT(recipes[0].due_count, 0u);

    // Two refusals are told apart: an item id other than the lesson's is WrongState, while the
    // right item in a colour that has no recipe is NotFound.
    EXPECT_EQ(w->open({"01HZY3K4ZQ7M8N9P0R1S2T3V4X", true, std::nullopt}), C::WrongState);
    EXPECT_EQ(w->open({rig.edition.item_id, false, std::nullopt}), C::NotFound);  // no black recipe
    ASSERT_EQ(w->open({rig.edition.item_id, true, std::nullopt}), C::Ok);
    const auto shown = WorkerRig::events_of<CardPresented>(rig.drain());
    ASSERT_EQ(shown.size(), 1u);
    const app::ReviewToken token = shown[0].token;
    EXPECT_EQ(token.recipe, recipes[0].id);
    EXPECT_EQ(w->next_card(), C::Busy);  // the card on screen waits for its grade

    // A token of another attempt: Conflict, and the attempt on screen stays gradable.
    app::ReviewToken earlier = token;
    // Swaps the first character for another hex digit, so the token keeps its form and is refused
    // for being a different attempt.
    earlier.operation[0] = earlier.operation[0] == 'a' ? 'b' : 'a';
    EXPECT_EQ(w->grade({earlier, 3, 20'000}), C::Conflict);
    EXPECT_EQ(w->grade({token, 4, 20'000}), C::InvalidData);
    ASSERT_EQ(w->grade({token, 3, 20'000}), C::Ok);
    items = rig.drain();
    const auto applied = WorkerRig::events_of<GradeApplied>(items);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].token, token);
    EXPECT_EQ(applied[0].schedule.reps, 1u);
    EXPECT_EQ(rig.reps_of(token.card), 1u);
    EXPECT_EQ(rig.pending_count(), 0u);
    EXPECT_FALSE(w->grade_in_flight());

    // The rest of the queue, then the end of the recipe.
    std::size_t presented = 0;
    // next_card answers Ok at the end of the queue too and then sends SessionComplete instead of a
    // card, so the events and not the return code end the loop. The count stops a queue that keeps
    // refilling.
    for (;;) {
        ASSERT_EQ(w->next_card(), C::Ok);
        items = rig.drain();
        if (!WorkerRig::events_of<SessionComplete>(items).empty()) break;
        const auto next = WorkerRig::events_of<CardPresented>(items);
        ASSERT_EQ(next.size(), 1u);
        EXPECT_NE(next[0].token.operation, token.operation);
        ASSERT_EQ(w->grade({next[0].token, 2, 20'000}), C::Ok);
        rig.drain();
        ASSERT_LT(++presented, 100u);
    }
    EXPECT_EQ(w->next_card(), C::NotFound);  // no open recipe
    EXPECT_EQ(w->commit(), C::WrongState);  // nothing in flight
}

TEST(StudyWorkerOps, AChangedLessonIsRefusedWithNothingWritten) {
    WorkerRig rig;
    auto w = rig.worker(StudyRefresh{});
    lesson::LessonBundle changed = rig.lesson;
    ASSERT_FALSE(changed.events.empty());
    // One millisecond in one event is enough to be refused, so the check covers event times and
    // not the lesson's identity alone.
    changed.events.back().t_end_ms += 1;
    EXPECT_EQ(w->add_lesson({changed, true}), C::LessonMismatch);
    EXPECT_FALSE(fs::exists(rig.scope_dir() / "state.json"));
    EXPECT_TRUE(rig.drain().empty());
    auto bare = rig.worker(StudyRefresh{}, std::nullopt, true);
    EXPECT_EQ(bare->add_lesson({rig.lesson, true}), C::NoContext);
    EXPECT_EQ(bare->open({rig.edition.item_id, true, std::nullopt}), C::NoContext);
}

// An older grade of the recipe waits in pending.json and cannot be applied while another
// process holds the scope: Open still answers Ok, reports the grade (kind 4) and opens the
// recipe by itself once a Commit went through.
TEST(StudyWorkerOps, OpenOverAnUnappliablePendingGradeOpensAfterCommit) {
    WorkerRig rig;
    std::optional<app::ReviewToken> old_token;
    {
        auto first = rig.worker(StudyRefresh{});
        old_token = rig.present_first_card(*first);
        // Recorded but not applied, as after a crash between the two steps; the first worker is
        // gone before the second one starts.
        ASSERT_TRUE(record_pending_grade(rig.context, rig.root, rig.journal_of(*old_token)));
    }
    auto w = rig.worker(StudyRefresh{});
    int held = -1;
    {
        // Right after the pending grade was recorded again, another holder takes the lock.
        StudyFaults faults([&](std::string_view step) {
            // That a non-blocking flock succeeds at this step shows that the scope lock is let go
            // between recording and applying, and this is the gap the test uses. The check on held
            // takes the lock once even if the step is reached again.
            if (step == "apply:recorded" && held < 0) {
                held = ::open((rig.scope_dir() / ".lock").c_str(), O_RDWR | O_CLOEXEC);
                ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
            }
        });
        ASSERT_EQ(w->open({rig.edition.item_id, true, std::nullopt}), C::Ok);
    }
    auto items = rig.drain();
    const auto results = WorkerRig::events_of<StudyCommandResult>(items);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], (StudyCommandResult{true, 4, std::uint8_t(C::Busy)}));
    EXPECT_TRUE(WorkerRig::events_of<CardPresented>(items).empty());
    // Open gave Ok, but the old grade still stands before it, so both a next card and another open
    // are put off.
    EXPECT_TRUE(w->grade_in_flight());
    EXPECT_EQ(w->next_card(), C::Busy);
    EXPECT_EQ(w->open({rig.edition.item_id, true, std::nullopt}), C::Busy);
    EXPECT_EQ(w->commit(), C::Busy);  // still held
    ::close(held);
    // Closing the descriptor dropped the lock, so this commit applies the old grade and then
    // carries out the open that was waiting: GradeApplied for old_token and one presented card
    // come from a single call.
    ASSERT_EQ(w->commit(), C::Ok);
    items = rig.drain();
    const auto applied = WorkerRig::events_of<GradeApplied>(items);
    ASSERT_FALSE(applied.empty());
    EXPECT_EQ(applied[0].token, *old_token);
    const auto shown = WorkerRig::events_of<CardPresented>(items);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(w->grade_in_flight());
    EXPECT_EQ(rig.reps_of(old_token->card), 1u);
    EXPECT_EQ(rig.pending_count(), 0u);
}

TEST(StudyWorkerClock, NeverGoesBackAndEndsWithTheGuardOrTheBinding) {
    WorkerRig rig;
    auto state = std::make_shared<content::MediaSessionShared>();
    StudyContent content = rig.content();
    content.binding = content::MediaSessionSnapshot{state, content::Instant{2000, 0}};
    StudyClock clock(rig.context, &content, rig.clock.clocks());
    // The clock keeps the highest wall time it has seen: setting the wall back by 100'000'000'000
    // ms or to -5 changes nothing, while moving it 500 ms past the mark moves the result.
    EXPECT_EQ(*clock.now(), 1'700'000'000'000);
    *rig.clock.wall = 1'600'000'000'000;  // set back
    EXPECT_EQ(*clock.now(), 1'700'000'000'000);
    *rig.clock.wall = 1'700'000'000'500;
    EXPECT_EQ(*clock.now(), 1'700'000'000'500);
    *rig.clock.wall = -5;
    EXPECT_EQ(*clock.now(), 1'700'000'000'500);
    // The review store's view of a failed clock: the session is over.
    *rig.clock.mono = {2000, 0};
    // The deadline is 2000 and the monotonic clock now stands exactly there, so the deadline
    // itself already counts as over.
    EXPECT_EQ(clock.now().error(), C::SessionExpired);
    EXPECT_EQ(clock.review_clock()().error(), app::ProtectedReviewError::SessionInvalid);
    *rig.clock.mono = {1500, 0};
    // The monotonic time was put back to 1500, within the deadline, so this failure comes from the
    // inactive session alone. Setting it active again before closing the context likewise singles
    // out SessionChanged.
    state->active = false;
    EXPECT_EQ(clock.now().error(), C::SessionExpired);
    state->active = true;
    rig.context.closed->store(true);
    EXPECT_EQ(clock.now().error(), C::SessionChanged);
    EXPECT_EQ(clock.review_clock()().error(), app::ProtectedReviewError::SessionInvalid);
}

TEST(StudyWorkerLoop, EndingsOfTheLoop) {
    {  // A deadline already past: the first clock check ends the worker with 15.
        WorkerRig rig;
        StudyContent content = rig.content();
        content.binding = content::MediaSessionSnapshot{std::make_shared<content::MediaSessionShared>(),
                                                        content::Instant{999, 0}};
        auto w = rig.worker(StudyRefresh{}, content);
        w->run();
        const auto ended = WorkerRig::events_of<SessionEnded>(rig.drain());
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].code, 15);
    }
    {  // A failing start request: one CommandResult and nothing more.
        WorkerRig rig;
        // The start request runs without waiting for a command, and a failed one ends run()
        // without SessionEnded; kind 2 in the result is the open request.
        auto w = rig.worker(StudyOpen{"x", true, std::nullopt}, std::nullopt, true);
        w->run();
        auto items = rig.drain();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(std::get<StudyCommandResult>(std::get<StudyEvent>(items[0])),
                  (StudyCommandResult{false, 2, std::uint8_t(C::NoContext)}));
    }
    {  // Closing the command channel ends it without an event; Wake after the binding ended: 15.
        WorkerRig rig;
        auto state = std::make_shared<content::MediaSessionShared>();
        StudyContent content = rig.content();
        content.binding = content::MediaSessionSnapshot{state, std::nullopt};
        auto w = rig.worker(StudyRefresh{}, content);
        rig.commands->close();
        w->run();
        EXPECT_EQ(rig.drain().size(), 2u);  // the start's pending list and recipes only
        auto again = rig.worker(StudyRefresh{}, content);
        ASSERT_EQ(again->start(), C::Ok);
        rig.drain();
        // The snapshot shares this state with the worker, so the change reaches it after it was
        // built; the Wake that follows makes the worker look at it.
        state->active = false;
        again->handle(StudyWake{});
        EXPECT_TRUE(again->stopped());
        const auto ended = WorkerRig::events_of<SessionEnded>(rig.drain());
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].code, 15);
    }
    {  // On its own thread: Stop ends it, and the thread closes both channels.
        WorkerRig rig;
        StudyWorkerStart s{rig.context, rig.root, rig.content(), StudyRefresh{}, rig.commands, rig.events, nullptr,
                           rig.clock.clocks()};
        std::thread t(study_worker_main, std::move(s));
        // Commands are handled in the order sent: NextCard finds no open recipe and gives a result
        // of kind 3, then Stop ends the loop. Had Stop gone first, there would be no result to
        // read.
        ASSERT_EQ(rig.commands->try_send(StudyNextCard{}), base::SendStatus::Sent);
        ASSERT_EQ(rig.commands->try_send(StudyStop{}), base::SendStatus::Sent);
        t.join();
        // After the join the channel is closed, so receive() hands out what is left and then comes
        // back empty; with an open channel this loop would not end.
        std::vector<StudyWorkerItem> items;
        while (auto i = rig.events->receive()) items.push_back(std::move(*i));
        const auto results = WorkerRig::events_of<StudyCommandResult>(items);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0], (StudyCommandResult{false, 3, std::uint8_t(C::NotFound)}));
        EXPECT_TRUE(rig.events->is_closed());
    }
}

}  // namespace
