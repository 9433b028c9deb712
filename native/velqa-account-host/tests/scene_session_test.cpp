/*
 * Drives a host through scene lessons one step at a time: a test queues a start request, steps the
 * host, lets a preparation answer with a scene or an error, and reads what comes out. The results
 * are the session itself, the notices for the learner, the "[scene]" lines on stderr and the
 * player_closed reports. Positions inside a session are audio frames, 48 to the millisecond, while
 * reports and progress are in milliseconds. Time of day is the fixture's wall_ms, which moves only
 * when a test moves it. The progress test at the end carries the reports on through the store core
 * to the uploads they cause.
 */
#include <gtest/gtest.h>

#include "folder_prepare.hpp"
#include "release_gen.hpp"
#include "scene_session_fixtures.hpp"
#include "velqa-account-host/store_core.hpp"
#include "velqa-account-host/store_steps.hpp"
#include "velqa-lesson/scene2/profile.hpp"

namespace {

using namespace scene_session_fixtures;
using Kind = ScenePrepareError::Kind;

// A start request does not touch the open session by itself; the next step does all of it in a
// fixed order: report A's position, drop A, then start preparing B.
TEST(SceneSessionStep, ANewStartReportsAndDropsTheOldSessionBeforePreparing) {
    SceneHostFixture f;
    TestScene scene = tone_scene();
    // The reference is good only until the step below drops the session; after that only the weak
    // pointer may be asked.
    SceneSession& old = f.open("A", scene);
    // Opening A has already reported position 0, so the list is emptied to leave just the report
    // that the new start causes.
    f.host.store_view.player_closed.clear();
    // 4'250 * 48 = 204'000 frames, which the report below gives back as 4'250 ms.
    ASSERT_EQ(scene_seek(old, 4'250 * 48), kSceneNoError);
    // A weak pointer does not keep the source alive, so it expires only when the session and every
    // other owner have let go.
    std::weak_ptr<SceneSource> old_source = old.source;
    bool old_gone_at_start = false;
    // The host is sampled while B's preparation is being started; a look after the step would find
    // A gone too and could not tell which came first.
    f.prepare->on_start = [&] { old_gone_at_start = f.host.scene_session == nullptr; };
    // Moved on after the opening, so that the time in the report must come from the step that
    // closes A.
    f.wall_ms += 5;
    request_scene_lesson(f.host, start_request("B"));
    EXPECT_TRUE(f.step());
    ASSERT_EQ(f.host.store_view.player_closed.size(), 1u);
    EXPECT_EQ(f.host.store_view.player_closed[0], (app::StoreView::PlayerClosed{"A", f.wall_ms, 4'250, 10'416}));
    EXPECT_TRUE(old_gone_at_start);
    ASSERT_EQ(f.prepare->started.size(), 2u);
    EXPECT_EQ(f.prepare->started[1].request.item_id, "B");
    EXPECT_TRUE(eventually([&] { return old_source.expired(); }));  // its workers ended too
}

// A report goes out when the whole second of the position changes: 1'200 ms is second 1 and
// reports, 1'900 ms is still second 1 and does not, 10'100 ms is second 10 and does. The end,
// 10'416 ms, also lies in second 10 but is reported all the same, so the last position is never
// rounded away.
TEST(SceneSessionStep, OneReportPerWholeSecondAndOneMoreAtTheEnd) {
    SceneHostFixture f;
    TestScene scene = tone_scene();
    SceneSession& s = f.open("A", scene);
    ASSERT_EQ(f.host.store_view.player_closed.size(), 1u);  // the first frame reports at 0
    ASSERT_EQ(scene_seek(s, 1'200 * 48), kSceneNoError);
    f.step();
    ASSERT_EQ(scene_seek(s, 1'900 * 48), kSceneNoError);
    f.step();  // same second
    EXPECT_EQ(f.host.store_view.player_closed.size(), 2u);
    ASSERT_EQ(scene_seek(s, 10'100 * 48), kSceneNoError);
    f.step();
    EXPECT_EQ(f.host.store_view.player_closed.size(), 3u);
    ASSERT_EQ(scene_seek(s, kToneSceneFrames), kSceneNoError);
    f.step();  // the end, in the second reported last
    ASSERT_EQ(f.host.store_view.player_closed.size(), 4u);
    EXPECT_EQ(f.host.store_view.player_closed[3].position_ms, 10'416u);
    // Staying at the end adds nothing: the extra report is made once, not on each step.
    f.step();
    EXPECT_EQ(f.host.store_view.player_closed.size(), 4u);
}

TEST(SceneSessionStep, ALostSessionEndsWithTheNoticeOfItsReason) {
    // act brings about the loss, and the single step after it has to end the session and show
    // exactly the listed notices.
    struct Case {
        const char* name;
        std::function<void(SceneHostFixture&, SceneSession&)> act;
        std::vector<std::string> notices;
    };
    // In the first case the generation moves past the one the session's guard was made for, which
    // ends it without a word; in the others the cancelled token does.
    const std::vector<Case> cases = {
        {"stale guard: silent", [](SceneHostFixture& f, SceneSession&) { f.prepare->generation->fetch_add(1); }, {}},
        {"inactive job token",
         [](SceneHostFixture&, SceneSession& s) { s.source->token.cancel->store(true); },
         {std::string(kSceneAccessNotice)}},
        {"stored output failure, then the token",
         [](SceneHostFixture& f, SceneSession& s) {
             // A failing device fails the session silently; its notice comes as the session ends.
             f.device->refuse = true;
             // The refusing device makes the seek itself return Output, and scene_fail stores that
             // code. When the token is cancelled later, the stored failure picks the notice: the
             // learner reads about the output, not about access as in the case before.
             ASSERT_EQ(scene_seek(s, 0), std::uint8_t(ScenePlaybackError::Output));
             scene_fail(s, std::uint8_t(ScenePlaybackError::Output));
             f.step();
             ASSERT_TRUE(f.host.notices.empty());
             ASSERT_TRUE(running_scene_session(f.host));
             s.source->token.cancel->store(true);
         },
         {std::string(kSceneOutputNotice)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneHostFixture f;
        TestScene scene = tone_scene();
        SceneSession& s = f.open("A", scene);
        // Emptied after the opening, so that the check for no reports speaks of the loss alone.
        f.host.store_view.player_closed.clear();
        // An ASSERT that fails inside act leaves only the lambda; the checks below still run for
        // that case.
        c.act(f, s);
        EXPECT_TRUE(f.step());
        EXPECT_EQ(f.host.notices, c.notices);
        EXPECT_EQ(running_scene_session(f.host), nullptr);
        EXPECT_TRUE(f.host.store_view.player_closed.empty());  // a lost session reports nothing
    }
}

TEST(SceneSessionStep, AFailingDeviceStopsTheFirstTickWithOutput) {
    SceneHostFixture f;
    // Set before the opening, so the first attempt to start the narration already meets the
    // refusal.
    f.device->refuse = true;
    TestScene scene = tone_scene();
    SceneSession& s = f.open("A", scene);
    // The session outlives the failure: the code stays in it, play_wanted is cleared, and the text
    // is looked up from the stored code.
    EXPECT_EQ(s.failure, std::uint8_t(ScenePlaybackError::Output));
    EXPECT_FALSE(s.play_wanted);
    EXPECT_EQ(scene_failure_notice(s.failure), kSceneOutputNotice);
}

// Two log forms tell how far a start got. "prepare refused" means that no job came to be, because
// the request was malformed or the service said no; "session failed" means that there was a job
// and its result was an error, was missing or came too late.
TEST(SceneSessionStep, RefusedAndFailedPreparationsLogTheirErrorAndTellTheLearner) {
    struct Case {
        const char* name;
        std::function<void(SceneHostFixture&, SceneStartRequest&)> arrange;
        std::string log;
        std::vector<std::string> notices;
    };
    // Builds an arrange function that gives the request a job with the error already in its
    // channel, so one step both takes up the job and meets the result. The error is captured by
    // value because the function outlives this call.
    const auto answer = [](ScenePrepareError e) {
        return [e](SceneHostFixture& f, SceneStartRequest& r) {
            r.job = f.prepare->new_job();
            r.job->results->send(std::unexpected(e));
        };
    };
    // The digest has to be exactly 64 lower-case hex digits. Dropping one leaves 63, and 'A' is a
    // hex digit whose only fault is its case; both are refused before the service is asked for a
    // job.
    const std::vector<Case> cases = {
        {"63 hex digits", [](SceneHostFixture&, SceneStartRequest& r) { r.release_sha256.pop_back(); },
         "[scene] prepare refused: InvalidInput\n", {std::string(kSceneOpenNotice)}},
        {"upper-case digest", [](SceneHostFixture&, SceneStartRequest& r) { r.release_sha256[0] = 'A'; },
         "[scene] prepare refused: InvalidInput\n", {std::string(kSceneOpenNotice)}},
        {"the service refuses",
         [](SceneHostFixture& f, SceneStartRequest&) { f.prepare->refuse = ScenePrepareError{Kind::IdentityRequired, {}}; },
         "[scene] prepare refused: IdentityRequired\n", {std::string(kSceneOpenNotice)}},
        {"metadata missing", answer({Kind::MetadataRequired, {}}), "[scene] session failed: MetadataRequired\n",
         {std::string(kSceneMetadataNotice)}},
        {"reader error", answer(scene_reader_failure(SceneReaderError::Corrupt)),
         "[scene] session failed: Reader(Corrupt)\n", {std::string(kSceneOpenNotice)}},
        {"cancelled: no notice", answer({Kind::Cancelled, {}}), "[scene] session failed: Cancelled\n", {}},
        {"closed channel",
         [](SceneHostFixture& f, SceneStartRequest& r) {
             // A channel that closes without a result is read as Unavailable, so a worker that
             // ends early still gives the learner a notice.
             r.job = f.prepare->new_job();
             r.job->results->close();
         },
         "[scene] session failed: Unavailable\n", {std::string(kSceneOpenNotice)}},
        {"a stale guard drops the result",
         [](SceneHostFixture& f, SceneStartRequest& r) {
             // The scene sent here is good, but the generation moves before the step reads it. The
             // result is then treated as cancelled: logged, with no notice and no session.
             r.job = f.prepare->new_job();
             r.job->results->send(plain_scene(1).source());
             f.prepare->generation->fetch_add(1);
         },
         "[scene] session failed: Cancelled\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneHostFixture f;
        SceneStartRequest r = start_request("A");
        c.arrange(f, r);
        request_scene_lesson(f.host, std::move(r));
        // Capturing starts after the request is queued, so the expected line has to come from the
        // step.
        testing::internal::CaptureStderr();
        EXPECT_TRUE(f.step());
        EXPECT_EQ(captured_scene_lines(), c.log);
        EXPECT_EQ(f.host.notices, c.notices);
        // Whatever the error, the host ends idle: no session, preparation or queued request is
        // left, and no item counts as opening.
        EXPECT_FALSE(f.host.scene_session || f.host.scene_prepare || f.host.scene_request);
        EXPECT_FALSE(f.host.scene.current_item);
    }
}

// Whether a preparation may speak to the learner depends on current_item at the time of the step,
// not at the time of the request.
TEST(SceneSessionStep, PreparationsOfItemsNoLongerOpeningAddNothing) {
    SceneHostFixture f;
    // A failure that arrives for an item the learner moved away from.
    SceneStartRequest r = start_request("A");
    r.job = f.prepare->new_job();
    r.job->results->send(std::unexpected(ScenePrepareError{Kind::Transport, "Network"}));
    request_scene_lesson(f.host, std::move(r));
    // Changed after the request for A was queued. The step still logs A's failure, since the log
    // is not tied to the item, but it shows no notice and leaves B as the current item.
    f.host.scene.current_item = "B";
    testing::internal::CaptureStderr();
    f.step();
    EXPECT_EQ(captured_scene_lines(), "[scene] session failed: Transport(Network)\n");
    EXPECT_TRUE(f.host.notices.empty());
    EXPECT_EQ(f.host.scene.current_item, "B");
    // A pending preparation whose item is no longer current is dropped, and its job cancelled.
    request_scene_lesson(f.host, start_request("C"));
    f.step();
    ASSERT_TRUE(f.host.scene_prepare);
    // The flag is shared with the job's guard, so this copy, taken before the step, shows the
    // cancelling that the step does.
    const auto cancel = f.prepare->started.back().job.guard.cancelled;
    f.host.scene.current_item.reset();
    EXPECT_TRUE(f.step());
    EXPECT_FALSE(f.host.scene_prepare);
    EXPECT_TRUE(cancel->load());
    EXPECT_TRUE(f.host.notices.empty());
}

TEST(SceneSessionStep, ASessionStartsAtItsPositionWithTheStartFlags) {
    SceneHostFixture f;
    // Hidden before the opening, so the session has to start paused instead of being paused later.
    f.host.scene.window_visible = false;
    TestScene scene = tone_scene();
    // The start position is given in milliseconds; the clock must stand at 2'500 * 48 = 120'000
    // frames before anything has played.
    SceneSession& s = f.open("A", scene, 2'500);
    EXPECT_EQ(scene_clock_snapshot(*s.audio.clock).position, 2'500u * 48);
    EXPECT_TRUE(s.images_stale && s.board_only && s.ready);
    EXPECT_FALSE(s.visible || s.play_wanted);  // hidden at start: paused, to resume when shown
    EXPECT_EQ(s.last_ended, 0);
    EXPECT_FALSE(f.host.scene.current_item || f.host.scene_prepare);
    // The flag exists and is still false: turning a finished preparation into a session must not
    // cancel its guard, as dropping a pending one does.
    EXPECT_TRUE(f.prepare->started.back().job.guard.cancelled && !f.prepare->started.back().job.guard.cancelled->load());
    // Showing the window resumes at once; no step is needed between this call and a running clock.
    scene_window_visible(f.host, true);
    EXPECT_TRUE(s.play_wanted);
    EXPECT_TRUE(scene_clock_snapshot(*s.audio.clock).running);
}

// A scene with an image layer waits for its pictures to be on screen before the narration
// asks for the device; the same scene without it starts on the first tick.
TEST(SceneSessionStep, TheNarrationWaitsForThePicturesOnlyWhenTheSceneHasSome) {
    for (const bool pictures : {true, false}) {
        SCOPED_TRACE(pictures ? "an image layer" : "no image layer");
        lesson_gen::SceneGenOptions o;
        o.seed = 3;
        o.moves = {"h2e2", "h9g7"};
        o.narration = lesson_gen::Narration::Tone;
        o.segment_ms = 500;
        // The two runs differ in this one value, so every difference below comes from the kind of
        // layer.
        o.layer_kinds = {pictures ? "image" : "panel"};
        auto g = lesson_gen::generate_scene(o);
        ASSERT_TRUE(g) << g.error();
        TestScene scene = test_scene_of(*g);
        SceneHostFixture f;
        SceneSession& s = f.open("A", scene);
        EXPECT_EQ(s.board_only, !pictures);
        if (!pictures) {
            // open() alone has brought the session to the device, with no further step.
            EXPECT_EQ(f.device->opened, 1);
            continue;
        }
        // The pictures are decoded by a worker, so the host is stepped until the result has come
        // back.
        ASSERT_TRUE(eventually([&] {
            f.step();
            return s.image_result.has_value();
        }));
        // A decoded result is not enough. With image_result waiting, further steps still leave the
        // device alone until somebody takes the pictures.
        for (int i = 0; i < 3; ++i) f.step();
        EXPECT_EQ(f.device->opened, 0) << "the pictures are not on screen yet";
        // Taking the result is what ends the wait; the next step may open the device and start the
        // clock.
        const std::optional<SceneImageResult> taken = scene_take_images(s);
        ASSERT_TRUE(taken && taken->images);
        ASSERT_EQ(taken->images->size(), 1u);
        EXPECT_EQ(taken->images->front().width, o.image_width);
        f.step();
        EXPECT_EQ(f.device->opened, 1);
        EXPECT_TRUE(scene_clock_snapshot(*s.audio.clock).running);
    }
}

// A picture the worker cannot give (its object missing, its bytes no image) ends the wait with
// the failure stored and the board still there: the workspace has a failure to tell, and the
// narration never asks for the device.
TEST(SceneSessionStep, APictureThatFailsEndsTheWaitWithAStoredFailure) {
    // missing chooses how the picture is broken: its object is left out of the source, or it is
    // there with bytes that are no image.
    struct Case {
        const char* name;
        bool missing;
        ScenePlaybackError failure;
    };
    // The two faults must stay apart in the stored code: an object that cannot be had is Access,
    // bytes that cannot be read as a picture are Decode.
    for (const Case& c : {Case{"object missing", true, ScenePlaybackError::Access},
                          Case{"bytes not an image", false, ScenePlaybackError::Decode}}) {
        SCOPED_TRACE(c.name);
        lesson_gen::SceneGenOptions o;
        o.seed = 3;
        o.moves = {"h2e2", "h9g7"};
        o.narration = lesson_gen::Narration::Tone;
        o.segment_ms = 500;
        o.layer_kinds = {"image"};
        auto g = lesson_gen::generate_scene(o);
        ASSERT_TRUE(g) << g.error();
        TestScene scene = test_scene_of(*g);
        // Layers refer to their picture by resource number, and the same number is the key for its
        // contents and for the set of missing objects.
        const std::uint32_t picture = std::get<lesson::Image>(scene.document.presentation.layers.at(0).content).resource;
        if (!c.missing) scene.contents[picture] = {1, 2, 3, 4};
        SceneHostFixture f;
        // The opening is written out here because the source needs its own set of missing objects:
        // one step takes the request and starts the preparation, the scene is sent, and the next
        // step makes the session.
        request_scene_lesson(f.host, start_request("A"));
        scene_step(f.host);
        f.prepare->started.back().job.results->send(
            scene.source(c.missing ? std::set<std::uint32_t>{picture} : std::set<std::uint32_t>{}));
        scene_step(f.host);
        SceneSession* s = running_scene_session(f.host);
        ASSERT_TRUE(s);
        ASSERT_FALSE(s->board_only);
        // The failure comes from a worker at a time of its own, so the host is stepped until the
        // session has stored it.
        ASSERT_TRUE(eventually([&] {
            scene_step(f.host);
            return s->failure != kSceneNoError;
        })) << "the session still waits for its pictures";
        EXPECT_EQ(s->failure, std::uint8_t(c.failure));
        EXPECT_FALSE(s->image_result);
        EXPECT_FALSE(s->play_wanted);
        EXPECT_EQ(f.device->opened, 0);
        EXPECT_FALSE(scene_failure_notice(s->failure).empty());
        // More steps show that a failed picture is not a lost session: the same session object
        // stays, its board can still be had, and no notice is raised by the host itself.
        for (int i = 0; i < 3; ++i) scene_step(f.host);
        EXPECT_EQ(running_scene_session(f.host), s) << "the lesson stays on its board";
        EXPECT_TRUE(scene_board_of(f.host));
        EXPECT_TRUE(f.host.notices.empty());
    }
}

TEST(SceneSessionStep, OnlyAPaidLessonCarriesTheLearnersOverlay) {
    for (const bool free_item : {false, true}) {
        SCOPED_TRACE(free_item ? "free" : "paid");
        SceneHostFixture f;
        // Owner, name and signed-in flag are the same in both runs, so that free_item alone
        // decides about the overlay.
        f.host.owner_known = true;
        f.host.owner_id = "01HZY3Q7K8M9N0P1R2S3T4V5W6";
        f.host.owner_name = std::make_shared<const std::string>("Học viên  Lan");
        f.host.service.signed_in->store(true);
        TestScene scene = tone_scene();
        request_scene_lesson(f.host, start_request("A", 0, free_item));
        f.step();
        f.prepare->started.back().job.results->send(scene.source());
        f.step();
        SceneSession* s = running_scene_session(f.host);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->watermark.has_value(), !free_item);
        if (s->watermark) {
            ASSERT_TRUE(s->watermark->text);
            // The text is the name with its double space made single, a separator, and the last
            // six characters of the owner id: ...S3T4V5W6 gives T4V5W6.
            EXPECT_EQ(*s->watermark->text, "Học viên Lan · T4V5W6");
        }
    }
}

TEST(SceneSessionStep, AReleaseFolderPlaysAsASessionWithItsBoard) {
    lesson_gen::SceneGenOptions o;
    o.seed = 5;
    o.moves = {"h2e2", "h9g7", "h0g2"};
    o.narration = lesson_gen::Narration::Tone;  // a failing narration would stop the copy
    o.segment_ms = 500;
    auto release = lesson_gen::generate_scene_release(o);
    ASSERT_TRUE(release) << release.error();
    const auto dir = temp_path("folder-release");
    // A run that stopped at a failed ASSERT never reaches the removal at the end, so leftovers are
    // cleared before the files are written.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "objects");
    for (const auto& [name, bytes] : release->files) write_file(dir / name, bytes);
    SceneHostFixture f;
    auto folder = std::make_shared<scene_prepare::FolderScenePrepare>(dir);
    f.host.scene.prepare = folder;
    f.host.scene.renderer_digest = lesson::renderer_profile_digest();
    SceneStartRequest r = start_request("A", 0, false);
    // The request must name the digest of this very folder; the second half of the test shows what
    // another digest gives.
    r.release_sha256 = scene_prepare::folder_release_sha256(dir);
    request_scene_lesson(f.host, r);
    // A notice ends the wait too, so a failed opening shows up in the next check instead of
    // running into the time limit.
    ASSERT_TRUE(eventually([&] {
        scene_step(f.host);
        return running_scene_session(f.host) != nullptr || !f.host.notices.empty();
    }));
    EXPECT_TRUE(f.host.notices.empty());
    const SceneBoard* board = scene_board_of(f.host);
    ASSERT_TRUE(board);
    // Three moves make four nodes, because the position before the first move has a node as well.
    EXPECT_EQ(board->board.bundle.nodes.size(), 4u);
    EXPECT_EQ(board->item_id, "A");
    // The offline copy goes through every object.
    SceneSession& s = *running_scene_session(f.host);
    EXPECT_TRUE(eventually([&] { return s.offline_copy->status.load() == 2; }));
    // done ends one above the number of objects, so the copy counts one step that is not an entry
    // in document.objects.
    EXPECT_EQ(s.offline_copy->done.load(), release->document.objects.size() + 1);
    // Another folder digest is not this release.
    request_scene_lesson(f.host, start_request("B", 0, false));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(eventually([&] {
        scene_step(f.host);
        return !f.host.notices.empty();
    }));
    EXPECT_EQ(captured_scene_lines(), "[scene] session failed: Reader(Corrupt)\n");
    std::filesystem::remove_all(dir);
}


// A pass's progress steps as the host runs them: the reports, then the store core's tick; the
// positions it queued for upload, each answered as saved.
std::vector<std::uint32_t> progress_pass(SceneHostFixture& f) {
    AccountHost& h = f.host;
    // The reports have to be taken first: they set the player status that the tick then turns into
    // progress. The other way round, each position would be a pass late.
    take_scene_reports(h);
    store_core_tick(h, StoreTick{h.player_status, f.wall_ms, false, true});
    // A status with code 3 may be seen by one tick only; left standing, it would be handled again
    // in the next pass.
    if (h.player_status.code == 3) h.player_status = {};
    std::vector<std::uint32_t> saved;
    // The exchange leaves an empty queue behind, so each request is handled once and anything
    // queued during the loop goes to the new list, not the one being walked.
    for (const AccountRequest& r : std::exchange(h.account_requests, {}))
        if (const auto* kind = std::get_if<store::StoreRequestKind>(&r))
            if (const auto* save = std::get_if<store::SaveProgress>(kind)) {
                // The answer repeats the item and updated_ms of the request, so it confirms
                // exactly the position that was sent and the record can stop being dirty.
                saved.push_back(save->position_ms);
                on_progress_saved(h, save->item_id, save->updated_ms, true);
            }
    return saved;
}

// The uploads in order are 0, nothing, 4'250, 7'100, nothing: a start, a pause and a close each
// send one position, while playing on for a second and passes after the close send none.
TEST(SceneSessionProgress, PositionsBecomeProgressAndPlayingPausingAndClosingUploadIt) {
    SceneHostFixture f;
    TestScene scene = tone_scene();
    SceneSession& s = f.open("A", scene);
    // Opened: the first position is recorded and, playing, uploaded once.
    EXPECT_EQ(progress_pass(f), (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(f.host.player_status, (PlayerStatus{1, 0, std::string("A")}));
    ASSERT_TRUE(f.host.store_view.progress.contains("A"));
    EXPECT_EQ(f.host.store_view.progress.at("A").duration_ms, 10'416u);
    f.wall_ms += 1'000;
    EXPECT_EQ(progress_pass(f), (std::vector<std::uint32_t>{}));  // still playing: not again so soon

    // Moved on and paused: the new position goes up.
    ASSERT_EQ(scene_seek(s, 4'250 * 48), kSceneNoError);
    ASSERT_EQ(scene_set_playing(s, false), kSceneNoError);
    f.wall_ms += 1'000;
    // The step turns the seek and the pause into a report; without it the pass would have no new
    // position to take.
    f.step();
    EXPECT_EQ(progress_pass(f), (std::vector<std::uint32_t>{4'250}));
    EXPECT_EQ(f.host.store_view.progress.at("A").position_ms, 4'250u);
    EXPECT_FALSE(f.host.store_view.progress.at("A").dirty);

    // Further on, then closed: the last position is kept and uploaded once.
    ASSERT_EQ(scene_seek(s, 7'100 * 48), kSceneNoError);
    f.wall_ms += 1'000;
    // No step lies between the seek and the close, so the closing itself must report 7'100, a
    // position no step has seen.
    close_active_lesson(f.host);
    EXPECT_EQ(progress_pass(f), (std::vector<std::uint32_t>{7'100}));
    EXPECT_EQ(f.host.store_view.progress.at("A").position_ms, 7'100u);
    f.wall_ms += 1'000;
    // The closing was handled in the pass before and its position is saved, so nothing is left to
    // send.
    EXPECT_EQ(progress_pass(f), (std::vector<std::uint32_t>{}));
    EXPECT_FALSE(f.host.scene.status_item);
}

}  // namespace
