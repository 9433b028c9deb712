// The study session inside the account host, with real worker and flush threads over a real
// study root; a worker that never answers is a pair of channels nobody serves. Waiting is on
// the host's repaint slot (each worker and flush post wakes it), never on a clock.
#include "velqa-account-host/study/study_host.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "study_fixtures.hpp"

namespace {

using namespace study_fixtures;
using C = StudyCode;

constexpr const char* kOtherUser = "01HZY3K4ZQ7M8N9P0R1S2T3V4Y";

struct StudyHostRig {
    WorkerRig rig;  // its root is the host's state root, its scope the signed-in learner's
    AccountHost host;
    std::shared_ptr<std::mutex> m = std::make_shared<std::mutex>();
    std::shared_ptr<std::condition_variable> cv = std::make_shared<std::condition_variable>();
    std::shared_ptr<std::uint64_t> wakes = std::make_shared<std::uint64_t>(0);
    std::vector<StudyEvent> seen;
    std::shared_ptr<content::MediaSessionShared> media = std::make_shared<content::MediaSessionShared>();

    explicit StudyHostRig(bool with_media = false) {
        host.store_dir = rig.root;
        host.service_id = "tarsu-test";
        sign_in(kStudyUser);
        host.service.repaint->install(std::make_shared<const std::function<void()>>([m = m, cv = cv, w = wakes] {
            std::lock_guard lock(*m);
            ++*w;
            cv->notify_all();
        }));
        // The media preparation's double: the rig's lesson, served under `media` when asked.
        install_study_session(host, [edition = rig.edition, media = media, with_media](const StudyPrepareRequest& r,
                                                                                      const base::JobToken&)
                                        -> std::expected<PreparedStudyLesson, StudyPrepareError> {
            if (!(r.edition == edition)) return std::unexpected(StudyPrepareError{9, 3});
            PreparedStudyLesson p{edition, lesson_gen::generate_bundle_text({.seed = 5, .nodes = 40}), std::nullopt};
            if (with_media) p.session = content::MediaSessionSnapshot{media, std::nullopt};
            return p;
        });
        host.study->clocks = rig.clock.clocks();
    }
    ~StudyHostRig() { host.study.reset(); }
    void sign_in(const std::string& user) {
        host.owner_known = true;
        host.owner_id = user;
        host.service.signed_in->store(true);
    }
    StudySession& s() { return *host.study; }
    StudyClient client() const { return study_client_of(host); }

    // Polls (as the pass does) until `done` holds for everything seen so far.
    template <class P>
    void poll_until(P&& done) {
        for (int round = 0; round < 10'000; ++round) {
            std::uint64_t before;
            {
                std::lock_guard lock(*m);
                before = *wakes;
            }
            for (StudyEvent& e : host.steps.poll_study_session(host)) seen.push_back(std::move(e));
            if (done()) return;
            std::unique_lock lock(*m);
            // Generous only as a net for a lost wake-up; every post wakes the slot.
            if (!cv->wait_for(lock, std::chrono::seconds(30), [&] { return *wakes != before; })) break;
        }
        FAIL() << "the awaited study event never came";
    }
    template <class T>
    std::vector<T> seen_of() const {
        std::vector<T> out;
        for (const StudyEvent& e : seen)
            if (const auto* t = std::get_if<T>(&e)) out.push_back(*t);
        return out;
    }
    template <class T>
    bool saw() const {
        return !seen_of<T>().empty();
    }
    template <class T>
    void await() {
        poll_until([&] { return saw<T>(); });
    }
    // A running worker holding the lesson, its card presented.
    app::ReviewToken present_card() {
        EXPECT_EQ(host_refresh_study(host), C::Ok);
        await<StudyRecipes>();
        EXPECT_EQ(host_start_study_prepare(host, rig.edition, StudyAddLesson{rig.lesson, true}), C::Ok);
        EXPECT_TRUE(host.study_prepare_running);
        await<CardsAdded>();
        EXPECT_TRUE(host_study_worker_matches(host, rig.edition));
        app::Edition newer = rig.edition;
        newer.publication_revision += 1;
        EXPECT_FALSE(host_study_worker_matches(host, newer));
        EXPECT_EQ(host_open_study(host, rig.edition.item_id, true), C::Ok);
        await<CardPresented>();
        return seen_of<CardPresented>().back().token;
    }
    // A worker that never answers: channels nobody serves, a current context, the recipe known.
    std::shared_ptr<StudyCommandChannel> mute_worker(const app::ReviewToken& token) {
        auto ctx = prepare_study_context(s(), client(), rig.root);
        EXPECT_TRUE(ctx);
        s().commands = std::make_shared<StudyCommandChannel>(kStudyChannelCapacity);
        s().events = std::make_shared<StudyEventChannel>(kStudyChannelCapacity);
        s().context = *ctx;
        s().recipes = {RecipeInfo{token.recipe, rig.edition, true, 3}};
        return s().commands;
    }
};

// A token of a presented attempt, made by a worker of its own in the same scope.
app::ReviewToken token_in(WorkerRig& rig) {
    auto w = rig.worker(StudyRefresh{});
    const app::ReviewToken t = rig.present_first_card(*w);
    rig.drain();
    return t;
}

TEST(StudyCodes, BothTranslationTables) {
    using E = app::ProtectedReviewError;
    const std::vector<std::pair<E, C>> review{
        {E::InvalidRequest, C::InvalidEdition}, {E::Corrupt, C::InvalidData},          {E::Mismatch, C::SessionChanged},
        {E::EditionMismatch, C::EditionMismatch}, {E::BundleMismatch, C::LessonMismatch}, {E::ClockOutOfRange, C::ClockRejected},
        {E::SessionInvalid, C::SessionChanged},  {E::ClockUnavailable, C::ReviewClockUnavailable},
        {E::UnknownCard, C::UnknownCard},         {E::Stale, C::Conflict}};
    for (const auto& [from, to] : review) EXPECT_EQ(study_code_of(from), to) << int(from);
    struct P {
        std::uint8_t kind;
        std::uint32_t code;
        C want;
    };
    const std::vector<P> prepare{{0, 0, C::WrongState},  {1, 5, C::SignInRequired}, {3, 0, C::SessionChanged},
                                 {7, 16, C::ClockUnavailable}, {7, 17, C::ClockRejected}, {7, 18, C::SessionExpired},
                                 {7, 19, C::NotFound},   {9, 1, C::NotFound},       {9, 2, C::SessionChanged},
                                 {9, 3, C::NotFound},    {9, 4, C::ClockRejected},  {9, 5, C::SessionExpired},
                                 {9, 6, C::SessionChanged}, {9, 7, C::NotFound},    {9, 8, C::NotFound},
                                 {9, 9, C::NotFound},    {9, 10, C::ClockUnavailable}, {9, 11, C::Io},
                                 {9, 12, C::NotFound},   {2, 0, C::NotFound},       {200, 1, C::NotFound}};
    for (const P& p : prepare)
        EXPECT_EQ(study_code_of_prepare({p.kind, p.code}), p.want) << int(p.kind) << "/" << p.code;
    // The owner: none (a user id that is not a canonical id) is InvalidData; not signed in, 10.
    StudyClient client{true, "tarsu-test", "not-an-id", nullptr, nullptr, nullptr};
    EXPECT_EQ(study_owner(client).error(), C::InvalidData);
    client.ready = false;
    EXPECT_EQ(study_owner(client).error(), C::SignInRequired);
}

TEST(StudyCodes, EditionIdsParseAndRoundTrip) {
    app::Edition e = test_edition(std::string(64, 'a'));
    e.release_sha256 = std::string(32, 'A') + std::string(32, 'f');  // either case is read
    auto ids = study_parse_recipe_ids(e);
    ASSERT_TRUE(ids);
    auto request = build_prepare_request(*ids);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->edition.product_id, e.product_id);
    EXPECT_EQ(request->edition.release_sha256, std::string(32, 'a') + std::string(32, 'f'));
    for (auto broken : std::vector<std::function<void(app::Edition&)>>{
             [](app::Edition& x) { x.release_sha256.pop_back(); },
             [](app::Edition& x) { x.release_sha256[3] = 'g'; },
             [](app::Edition& x) { x.item_id = "01HZY3K4ZQ7M8N9P0R1S2T3V4U"; },  // U is no Crockford digit
             [](app::Edition& x) { x.product_id.clear(); }}) {
        app::Edition bad = e;
        broken(bad);
        EXPECT_EQ(study_parse_recipe_ids(bad).error(), C::WrongState);
    }
}

TEST(StudySessionWorker, TheSameRootRefreshesAndASignOutEndsTheSession) {
    StudyHostRig t;
    ASSERT_EQ(host_refresh_study(t.host), C::Ok);
    const auto first_link = t.s().commands;
    ASSERT_TRUE(first_link);
    t.await<StudyRecipes>();
    t.seen.clear();
    ASSERT_EQ(refresh_study_session(t.s(), t.client(), t.rig.root.string() + "/"), C::Ok);
    EXPECT_EQ(t.s().commands, first_link);  // posted to the running worker, not restarted
    t.await<StudyRecipes>();
    EXPECT_TRUE(t.saw<PendingGrades>());

    // Signed out between two frames.
    t.host.service.signed_in->store(false);
    EXPECT_EQ(study_session_check(t.s(), t.client()), C::SignInRequired);
    const auto events = t.host.steps.poll_study_session(t.host);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<SessionEnded>(events[0]).code, 13);
    EXPECT_FALSE(t.s().owner);
    EXPECT_FALSE(t.s().root);
    EXPECT_FALSE(t.s().commands);
    EXPECT_TRUE(first_link->is_closed());
}

TEST(StudySessionWorker, AGradeIsAppliedItsReceiptLeavesAndAnOpenWaitsForIt) {
    StudyHostRig t;
    const app::ReviewToken token = t.present_card();
    ASSERT_EQ(host_submit_study_grade(t.host, token, 3, 20'000), C::Ok);
    EXPECT_TRUE(t.host.grade_in_flight);
    const std::string id = *pending_token_id(token);
    EXPECT_TRUE(t.s().scopes.at(t.rig.context.scope).receipts.contains(id));
    // A second grade before the first is confirmed.
    EXPECT_EQ(host_submit_study_grade(t.host, token, 3, 20'000), C::Busy);
    // An open asked now waits for the grade and then runs.
    t.seen.clear();
    EXPECT_EQ(host_open_study(t.host, t.rig.edition.item_id, true), C::Ok);
    ASSERT_TRUE(t.s().pending_open);
    t.await<GradeApplied>();
    t.await<CardPresented>();
    EXPECT_FALSE(t.s().pending_open);
    EXPECT_FALSE(t.host.grade_in_flight);
    EXPECT_TRUE(t.s().scopes.at(t.rig.context.scope).receipts.empty());
    EXPECT_FALSE(t.s().pending_on_disk.contains(id));
    for (const PendingGrades& p : t.seen_of<PendingGrades>()) {
        EXPECT_TRUE(std::find(p.ids.begin(), p.ids.end(), id) == p.ids.end());
        EXPECT_TRUE(p.all_saved);
    }
    EXPECT_EQ(t.rig.reps_of(token.card), 1u);
}

TEST(StudySessionWorker, TheMediaSessionEndingWakesTheWorkerWhichEnds) {
    StudyHostRig t(true);
    ASSERT_EQ(host_refresh_study(t.host), C::Ok);
    t.await<StudyRecipes>();
    ASSERT_EQ(host_start_study_prepare(t.host, t.rig.edition, StudyAddLesson{t.rig.lesson, true}), C::Ok);
    t.await<CardsAdded>();
    // The media server ends the session and calls the installed notifier.
    t.media->active = false;
    std::shared_ptr<const std::function<void()>> notifier;
    {
        std::lock_guard lock(t.media->notifier_mutex);
        notifier = t.media->notifier;
    }
    ASSERT_TRUE(notifier);
    (*notifier)();
    t.await<SessionEnded>();
    EXPECT_EQ(t.seen_of<SessionEnded>().back().code, 15);
    EXPECT_FALSE(t.s().commands);
}

TEST(StudySessionLists, LessonsNotListedAreReported) {
    StudyHostRig t;
    // No recipes and no root yet: reported at once.
    EXPECT_EQ(host_open_study(t.host, "01HZY3K4ZQ7M8N9P0R1S2T3V4X", true), C::Ok);
    auto now = t.host.steps.poll_study_session(t.host);
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(std::get<LessonNotListed>(now[0]), (LessonNotListed{"01HZY3K4ZQ7M8N9P0R1S2T3V4X", true}));
    // With a root: the worker lists the recipes first, then the lesson is reported missing.
    ASSERT_EQ(host_refresh_study(t.host), C::Ok);
    t.await<StudyRecipes>();
    t.seen.clear();
    EXPECT_EQ(host_open_study(t.host, "01HZY3K4ZQ7M8N9P0R1S2T3V4X", false), C::Ok);
    t.await<LessonNotListed>();
    std::size_t recipes_at = 99, missing_at = 99;
    for (std::size_t i = 0; i < t.seen.size(); ++i) {
        if (std::holds_alternative<StudyRecipes>(t.seen[i]) && recipes_at == 99) recipes_at = i;
        if (std::holds_alternative<LessonNotListed>(t.seen[i])) missing_at = i;
    }
    EXPECT_LT(recipes_at, missing_at);
}

TEST(StudySessionReceipts, GradesAgainstAWorkerThatNeverAnswers) {
    StudyHostRig t;
    const app::ReviewToken token = token_in(t.rig);
    auto commands = t.mute_worker(token);
    const std::string id = *pending_token_id(token);
    ASSERT_EQ(submit_study_grade(t.s(), t.client(), token, 3, 20'000), C::Ok);
    EXPECT_EQ(submit_study_grade(t.s(), t.client(), token, 2, 20'000), C::Busy);
    auto& receipts = t.s().scopes.at(t.rig.context.scope).receipts;
    EXPECT_EQ(receipts.size(), 1u);
    // The first command lost: the same attempt again keeps one receipt; a changed grade or day
    // contradicts it.
    t.s().grade_in_flight = false;
    EXPECT_EQ(submit_study_grade(t.s(), t.client(), token, 3, 20'000), C::Ok);
    EXPECT_EQ(receipts.size(), 1u);
    t.s().grade_in_flight = false;
    EXPECT_EQ(submit_study_grade(t.s(), t.client(), token, 2, 20'000), C::Conflict);
    EXPECT_EQ(submit_study_grade(t.s(), t.client(), token, 3, 20'001), C::Conflict);
    EXPECT_EQ(receipts.at(id).grade, 3);
    // While the receipt lives only in memory nothing counts as saved.
    publish_pending_grades(t.s());
    EXPECT_EQ(std::get<PendingGrades>(t.s().outbox.back()), (PendingGrades{{id}, false}));
    t.s().outbox.clear();

    // A full channel: the grade is parked and goes first once there is room.
    while (commands->try_receive()) {
    }
    for (std::size_t i = 0; i < kStudyChannelCapacity; ++i) ASSERT_EQ(commands->try_send(StudyNextCard{}), base::SendStatus::Sent);
    t.s().grade_in_flight = false;
    ASSERT_EQ(submit_study_grade(t.s(), t.client(), token, 3, 20'000), C::Ok);
    EXPECT_TRUE(t.s().grade_in_flight);
    ASSERT_TRUE(t.s().parked);
    EXPECT_TRUE(std::holds_alternative<StudyGrade>(*t.s().parked));
    (void)t.host.steps.poll_study_session(t.host);  // still no room
    ASSERT_TRUE(t.s().parked);
    ASSERT_TRUE(commands->try_receive());  // the worker takes one
    (void)t.host.steps.poll_study_session(t.host);
    EXPECT_FALSE(t.s().parked);
    std::vector<std::size_t> kinds;
    while (auto c = commands->try_receive()) kinds.push_back(c->index());
    ASSERT_EQ(kinds.size(), kStudyChannelCapacity);
    EXPECT_EQ(kinds.back(), 3u);  // the grade, after the commands that were already waiting
    EXPECT_TRUE(t.s().grade_in_flight);

    // The worker ends before confirming: the receipt stays, the reset's flush writes it, and the
    // next refresh lists it as pending.
    t.s().events->close();
    t.seen.clear();
    (void)t.host.steps.poll_study_session(t.host);
    EXPECT_FALSE(t.s().commands);
    EXPECT_EQ(receipts.size(), 1u);
    host_reset_study(t.host);
    ASSERT_TRUE(t.s().flush);
    t.poll_until([&] { return !t.s().flush; });
    EXPECT_TRUE(t.s().scopes.at(t.rig.context.scope).receipts.empty());
    EXPECT_TRUE(t.s().pending_on_disk.contains(id));
    EXPECT_EQ(t.rig.pending_count(), 1u);
    ASSERT_EQ(host_refresh_study(t.host), C::Ok);
    t.await<StudyRecipes>();
    const auto pending = t.seen_of<PendingGrades>();
    ASSERT_FALSE(pending.empty());
    EXPECT_EQ(pending.back(), (PendingGrades{{id}, true}));
}

TEST(StudySessionReceipts, AFlushAfterALearnerSwitchWritesOnlyTheFirstScope) {
    StudyHostRig t;
    const app::ReviewToken token = token_in(t.rig);
    (void)t.mute_worker(token);
    ASSERT_EQ(submit_study_grade(t.s(), t.client(), token, 3, 20'000), C::Ok);
    // Another learner signs in on this machine between two frames.
    t.sign_in(kOtherUser);
    const std::string other = test_scope(kOtherUser);
    t.seen.clear();
    (void)t.host.steps.poll_study_session(t.host);  // the session closes; its reset starts the flush
    ASSERT_TRUE(t.s().flush);
    EXPECT_FALSE(t.s().owner);
    ASSERT_EQ(host_refresh_study(t.host), C::Ok);  // the second learner's worker
    EXPECT_EQ(t.s().owner, other);
    t.poll_until([&] { return !t.s().flush && t.saw<StudyRecipes>(); });
    for (const StudyEvent& e : t.seen) {
        EXPECT_FALSE(std::holds_alternative<GradeApplied>(e));
        EXPECT_FALSE(std::holds_alternative<StudyCommandResult>(e));
        if (const auto* p = std::get_if<PendingGrades>(&e)) {
            EXPECT_TRUE(p->ids.empty());
        }
    }
    EXPECT_TRUE(t.s().scopes.at(t.rig.context.scope).receipts.empty());
    EXPECT_EQ(t.rig.pending_count(), 1u);  // in the first learner's own folder
    EXPECT_FALSE(fs::exists(t.rig.root / "protected-review-v1" / other / "pending.json"));
    EXPECT_TRUE(t.s().pending_on_disk.empty());
}

TEST(StudySessionReceipts, ExitWritesTheReceiptsOfAWorkerThatNeverAnswers) {
    StudyHostRig t;
    const app::ReviewToken token = token_in(t.rig);
    auto commands = t.mute_worker(token);
    ASSERT_EQ(submit_study_grade(t.s(), t.client(), token, 3, 20'000), C::Ok);
    EXPECT_EQ(t.rig.pending_count(), 0u);
    host_finish_study_at_exit(t.host);
    EXPECT_EQ(t.rig.pending_count(), 1u);
    EXPECT_TRUE(commands->is_closed());
    EXPECT_FALSE(t.s().owner);
    EXPECT_FALSE(t.s().flush);
}

}  // namespace
