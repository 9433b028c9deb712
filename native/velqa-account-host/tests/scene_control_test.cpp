/*
 * Steps a scene session through hiding, rates, seeks, pictures and failures, mostly with
 * `scene_tick` called by hand. In those tests the test plays the image worker: it takes requests
 * from one channel, answers on the other and ticks so that the session sees the answer. Narration
 * that needs pictures starts only after the drawing side has taken them, so request, answer, tick,
 * take and tick have to come in that order. The last two tests open a session through the host
 * fixture instead, with its threads running.
 */
#include <gtest/gtest.h>

#include "scene_session_fixtures.hpp"

namespace {

using namespace scene_session_fixtures;

// A session made straight over a scene, its workers left out: the test answers the image
// requests itself.
struct SessionFixture {
    TestScene scene;
    std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
    FakeTime time;
    SceneSession s;

    // The source comes before the clock, which is built over it, and both the session and its
    // clock read the same fake time.
    explicit SessionFixture(TestScene t) : scene(std::move(t)) {
        s.item_id = "A";
        s.source = scene.source();
        s.now_ns = time.fn();
        s.audio.device = device;
        s.audio.clock = make_scene_clock(s.source, s.now_ns);
        s.image_requests = std::make_shared<base::Channel<SceneImageRequest>>();
        s.image_results = std::make_shared<base::Channel<SceneImageResult>>(std::size_t{1});
    }
    bool playing() { return scene_clock_snapshot(*s.audio.clock).running; }
    std::optional<SceneImageRequest> request() { return s.image_requests->try_receive(); }
    // Sends one-pixel images, since the tests look only at the request id and the object numbers.
    // A failed ASSERT here leaves this helper, not the test that called it.
    void answer(std::uint64_t id, std::vector<std::uint32_t> objects) {
        std::vector<SceneImage> images;
        for (std::uint32_t o : objects) images.push_back({o, 1, 1, {0, 0, 0, 255}});
        ASSERT_EQ(s.image_results->try_send({id, std::move(images)}), base::SendStatus::Sent);
    }
};

TEST(SceneControl, HidingResumesOnlyWithinThreeSecondsAndOnlyWhatPlayed) {
    // The limit is exclusive: 2.9 s hidden resumes and exactly 3 s does not. A session that was
    // already paused stays paused however short the time.
    struct Case {
        const char* name;
        bool playing_before;
        std::uint64_t hidden_ms;
        bool playing_after;
    };
    const Case cases[] = {
        {"2.9 s", true, 2'900, true},
        {"3 s", true, 3'000, false},
        {"paused, 1 s", false, 1'000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFixture f(plain_scene(10));
        ASSERT_EQ(scene_tick(f.s), kSceneNoError);
        ASSERT_TRUE(f.playing());
        if (!c.playing_before) {
            ASSERT_EQ(scene_set_playing(f.s, false), kSceneNoError);
        }
        scene_session_set_running(f.s, false);
        EXPECT_FALSE(f.playing());
        EXPECT_FALSE(f.s.play_wanted);
        // 48 frames last one millisecond, so 2,900 ms become 139,200 frames, exactly 2.9 s of the
        // fake clock.
        f.time.pass(c.hidden_ms * 48);
        scene_session_set_running(f.s, true);
        EXPECT_EQ(f.playing(), c.playing_after);
        EXPECT_EQ(f.s.play_wanted, c.playing_after);
        // The instant of hiding is cleared whether or not playback resumed, so it cannot count for
        // a later hiding.
        EXPECT_FALSE(f.s.pause_instant);
    }
}

TEST(SceneControl, RatesOutsideTheRangeAreRefusedAndChangeNothing) {
    // Both bounds are allowed: 750 and 2000 answer 255 and take effect, while 749 and 2001 answer
    // 1 and leave the rate at 1000.
    const std::pair<std::uint32_t, std::uint8_t> cases[] = {{749, 1}, {2001, 1}, {750, 255}, {2000, 255}};
    for (const auto& [rate, answer] : cases) {
        SCOPED_TRACE(rate);
        SessionFixture f(plain_scene(10));
        ASSERT_EQ(scene_tick(f.s), kSceneNoError);
        EXPECT_EQ(scene_set_rate(f.s, rate), answer);
        const SceneClockSnapshot snap = scene_clock_snapshot(*f.s.audio.clock);
        EXPECT_EQ(snap.rate, answer == 1 ? 1000u : rate);
        EXPECT_TRUE(snap.running);  // playing goes on either way
    }
}

TEST(SceneControl, PlayAtTheEndStartsFromTheBeginning) {
    SessionFixture f(plain_scene(2));
    ASSERT_EQ(scene_tick(f.s), kSceneNoError);
    // `plain_scene` takes seconds, so 96,000 samples is exactly the end of this scene.
    ASSERT_EQ(scene_seek(f.s, 2 * 48'000), kSceneNoError);
    EXPECT_FALSE(f.s.play_wanted);  // the end stops the wish to play
    EXPECT_FALSE(f.playing());
    // From 96,000 there is nothing left to play, so the wish to play first takes the clock back to
    // 0.
    ASSERT_EQ(scene_set_playing(f.s, true), kSceneNoError);
    EXPECT_EQ(scene_clock_snapshot(*f.s.audio.clock).position, 0u);
    ASSERT_EQ(scene_tick(f.s), kSceneNoError);
    EXPECT_TRUE(f.playing());
}

// A generated scene of two picture layers, one after the other (each half of the scene),
// showing two different pictures.
struct PictureScene {
    TestScene scene;
    std::uint64_t half = 0;
    std::uint32_t first = 0, second = 0;
};
PictureScene picture_scene() {
    lesson_gen::SceneGenOptions o;
    o.seed = 3;
    o.images = 2;
    o.layer_kinds = {"image", "image"};
    auto g = lesson_gen::generate_scene(o);
    if (!g) throw std::runtime_error(g.error());
    PictureScene p;
    for (const auto& ob : g->document.objects)
        if (ob.image()) (p.first ? p.second : p.first) = ob.number;
    auto& layers = g->document.presentation.layers;
    // Each layer is given its own picture, whichever the generator chose, so that crossing `half`
    // always changes the wanted set. `test_scene_of` copies the document, so these edits have to
    // come before it.
    std::get<lesson::Image>(layers[0].content).resource = p.first;
    std::get<lesson::Image>(layers[1].content).resource = p.second;
    p.half = layers[1].start;
    p.scene = test_scene_of(*g);
    return p;
}

// The fixture's release holds the document only; the timeline needs it built.
void build_timeline(SessionFixture& f) {
    // A failed ASSERT returns from this helper only, which is why the callers check
    // `HasFatalFailure` before they go on.
    auto scene = lesson::build_scene(f.s.source->release->scene.document);
    ASSERT_TRUE(scene) << int(scene.error());
    f.s.source->release->scene = std::move(*scene);
}

TEST(SceneControl, WithPicturesTheNarrationWaitsUntilTheBoardTookExactlyThem) {
    PictureScene p = picture_scene();
    SessionFixture f(p.scene);
    build_timeline(f);
    if (testing::Test::HasFatalFailure()) return;
    f.s.board_only = false;
    // The middle of the first layer, so only `first` is wanted.
    ASSERT_EQ(scene_seek(f.s, p.half / 2), kSceneNoError);
    EXPECT_EQ(f.s.wanted_images, (std::vector<std::uint32_t>{p.first}));
    auto first = f.request();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id, 1u);
    EXPECT_FALSE(f.playing());
    // The pictures move on before the answer: the answer is stale, and a new request goes out.
    ASSERT_EQ(scene_seek(f.s, p.half + 48'000), kSceneNoError);
    EXPECT_EQ(f.s.wanted_images, (std::vector<std::uint32_t>{p.second}));
    // A good answer to an outdated request: its id and picture no longer match what is wanted, so
    // it is dropped rather than shown.
    f.answer(1, {p.first});
    ASSERT_EQ(scene_tick(f.s), kSceneNoError);
    EXPECT_TRUE(f.s.images_stale);
    EXPECT_FALSE(f.s.image_result);
    ASSERT_EQ(scene_tick(f.s), kSceneNoError);
    auto second = f.request();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->id, 2u);
    EXPECT_EQ(second->objects, (std::vector<std::uint32_t>{p.second}));
    f.answer(2, {p.second});
    ASSERT_EQ(scene_tick(f.s), kSceneNoError);
    EXPECT_TRUE(f.s.image_result);
    EXPECT_FALSE(f.playing());  // accepted, not yet on screen
    // Another tick alone does not start the narration; having the images is not enough until they
    // are taken.
    ASSERT_EQ(scene_tick(f.s), kSceneNoError);
    EXPECT_FALSE(f.playing());
    // The drawing side takes them: now the narration plays.
    const auto taken = scene_take_images(f.s);
    // Taking the result is what counts as displayed: `displayed_images` becomes 2, the id of the
    // request. A second take finds nothing.
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->id, 2u);
    EXPECT_EQ(f.s.displayed_images, 2u);
    EXPECT_FALSE(scene_take_images(f.s));
    ASSERT_EQ(scene_tick(f.s), kSceneNoError);
    EXPECT_TRUE(f.s.ready);
    EXPECT_TRUE(f.playing());
}

TEST(SceneControl, ImageWorkerFailuresStopThePictures) {
    SessionFixture f(picture_scene().scene);
    build_timeline(f);
    if (testing::Test::HasFatalFailure()) return;
    f.s.board_only = false;
    ASSERT_EQ(scene_tick(f.s), kSceneNoError);
    // Sent under id 1, the id of a session's first request. The next tick takes the error off the
    // channel and returns it as it is.
    ASSERT_EQ(f.s.image_results->try_send({1, std::unexpected(ScenePlaybackError::Decode)}), base::SendStatus::Sent);
    EXPECT_EQ(scene_tick(f.s), std::uint8_t(ScenePlaybackError::Decode));
    // A closed channel with nothing left in it means that no worker will answer any more, which is
    // reported as Worker and not as Decode.
    f.s.image_results->close();
    EXPECT_EQ(scene_tick(f.s), std::uint8_t(ScenePlaybackError::Worker));
}

TEST(SceneControl, ANewUnderrunCountWritesOneHealthLine) {
    SessionFixture f(plain_scene(10));
    ASSERT_EQ(scene_tick(f.s), kSceneNoError);
    // Puts the position at 48,000 samples, which the health line gives as at_ms=1000.
    ASSERT_EQ(scene_seek(f.s, 48'000), kSceneNoError);
    {
        std::lock_guard lock(f.s.audio.clock->mutex);
        f.s.audio.clock->underruns = 2;
        // 4,800 frames at 48 per millisecond give the starved_ms=100 of the line.
        f.s.audio.clock->starved_frames = 4'800;
    }
    f.s.audio.clock->missed = 3;
    testing::internal::CaptureStderr();
    ASSERT_EQ(scene_tick(f.s), kSceneNoError);
    {
        std::lock_guard lock(f.s.audio.clock->mutex);
        // Would read starved_ms=2000 in a second line, but only a changed underrun count writes
        // one.
        f.s.audio.clock->starved_frames = 96'000;  // more starving, the same count
    }
    ASSERT_EQ(scene_tick(f.s), kSceneNoError);
    EXPECT_EQ(captured_scene_lines(), "[scene] audio underruns=2 starved_ms=100 missed=3 at_ms=1000\n");
}

TEST(SceneControl, TheFailureIsStoredAndPlaybackStops) {
    SessionFixture f(plain_scene(10));
    ASSERT_EQ(scene_tick(f.s), kSceneNoError);
    scene_fail(f.s, std::uint8_t(ScenePlaybackError::Decode));
    EXPECT_FALSE(f.playing());
    // Neither this call nor the tick below reports the stored failure again; both answer without
    // an error, and the clock just stays stopped.
    EXPECT_EQ(scene_set_playing(f.s, true), kSceneNoError);
    EXPECT_FALSE(f.playing());  // a failed session stays silent
    EXPECT_EQ(scene_tick(f.s), kSceneNoError);
    // Losing validity is Access.
    SessionFixture g(plain_scene(10));
    // Ends the source through its own token, so the tick finds it no longer valid, returns Access
    // and stores it as the session's failure.
    g.s.source->token.cancel->store(true);
    EXPECT_EQ(scene_tick(g.s), std::uint8_t(ScenePlaybackError::Access));
    EXPECT_EQ(g.s.failure, std::uint8_t(ScenePlaybackError::Access));
}

// Narration through the whole session: the board never runs ahead of what the device played.
TEST(SceneControl, ThePositionNeverPassesWhatWasHeard) {
    const auto adts = ffmpeg_tone(48'000, 1, "session-heard");
    if (adts.empty()) GTEST_SKIP() << "ffmpeg is not installed";
    SceneHostFixture f;
    TestScene scene = one_segment_scene(adts, 48'000);
    SceneSession& s = f.open("A", scene);
    // Without an open stream a pull returns no samples, and the loop below would take that for the
    // end at once.
    ASSERT_TRUE(f.device->callback);
    SceneClock& clock = *s.audio.clock;
    // Waited for before each pull, so that a slow decoder does not give a silent callback that
    // looks like the end of the tone.
    const auto queued = [&] {
        std::lock_guard lock(clock.mutex);
        return !clock.buffers.empty() || clock.decode_done;
    };
    std::uint64_t heard = 0;
    while (heard < 48'000) {
        ASSERT_TRUE(eventually(queued));  // the decoder keeps ahead of the callback
        const std::uint64_t missed = clock.missed.load();
        const auto out = f.device->pull(512, f.time.now(), 0);
        // Tried again without moving the time or `heard`, as this silence only means that the lock
        // was busy.
        if (clock.missed.load() != missed) continue;  // the decoder held the lock: nothing played
        if (std::all_of(out.begin(), out.end(), [](float x) { return x == 0.0f; })) break;  // the end
        // Counted before the time moves, so `heard` is the most that the position may have reached
        // when it is checked.
        heard += 512;
        f.time.pass(512);
        f.step();
        ASSERT_LE(scene_clock_snapshot(clock).position, heard);
    }
    // The tone need not fill whole callbacks: 93 x 512 = 47,616, which leaves 384 frames for a
    // last one. The lower bound leaves room for that, while the position must still end at exactly
    // 48,000.
    EXPECT_GE(heard, 47'000u);
    EXPECT_EQ(scene_clock_snapshot(clock).position, 48'000u);
}

TEST(SceneControl, ADroppedSessionEndsItsThreads) {
    SceneHostFixture f;
    TestScene scene = picture_scene().scene;
    // A weak pointer, so the test itself does not keep the source alive; it expires only when the
    // session and its threads have let go of it.
    std::weak_ptr<SceneSource> source;
    {
        SceneSession& s = f.open("A", scene);
        source = s.source;
    }
    close_active_lesson(f.host);
    // Polled, because the threads finish in their own time after the lesson is closed.
    EXPECT_TRUE(eventually([&] { return source.expired(); }));
    EXPECT_TRUE(eventually([] { return scene_workers_running() == 0; }));
}

}  // namespace
