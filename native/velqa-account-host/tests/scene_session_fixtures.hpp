// Scene sessions for the session, control, offline-copy and board tests: a host whose
// preparations the test answers by hand (or prepares from a release folder), a fake audio
// device and a fake clock, and sessions made straight over a test scene with the test as
// their image worker.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "scene_fixtures.hpp"
#include "velqa-account-host/scene/scene_board.hpp"
#include "velqa-account-host/scene/scene_session.hpp"

namespace scene_session_fixtures {

using namespace scene_fixtures;

inline constexpr std::array<std::uint8_t, 32> kRenderer = {1, 2, 3};
inline const std::string kRelease(64, 'a');

// Waits (briefly, for threads of the code under test) until `done` holds; false after 10 s.
template <class F>
bool eventually(F done) {
    for (int i = 0; i < 10'000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// Waits, as it goes, for every scene worker of the process to have ended: a worker still running
// as the test process exits would outlive the libraries it uses.
struct SceneWorkersEnd {
    SceneWorkersEnd() = default;
    SceneWorkersEnd(const SceneWorkersEnd&) = delete;
    SceneWorkersEnd& operator=(const SceneWorkersEnd&) = delete;
    ~SceneWorkersEnd() { EXPECT_TRUE(eventually([] { return scene_workers_running() == 0; })); }
};

// Preparations the test answers: each start is recorded with its job's sending end.
class ScriptedPrepare final : public ScenePrepareService {
public:
    struct Started {
        SceneStartRequest request;
        ScenePrepareJob job;
    };
    std::vector<Started> started;
    std::optional<ScenePrepareError> refuse;
    std::shared_ptr<std::atomic<std::uint64_t>> generation = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::function<void()> on_start;  // runs before the job is made

    std::expected<ScenePrepareJob, ScenePrepareError> start_scene_prepare(
        const SceneStartRequest& request, const std::array<std::uint8_t, 32>&) override {
        if (on_start) on_start();
        if (refuse) return std::unexpected(*refuse);
        ScenePrepareJob job = new_job();
        started.push_back({request, job});
        return job;
    }
    ScenePrepareJob new_job() const {
        ScenePrepareJob job;
        job.guard = content::capture_session_guard(generation, std::make_shared<std::atomic<bool>>(false),
                                                   std::make_shared<std::atomic<bool>>(false));
        job.results = std::make_shared<base::Channel<ScenePrepareOutcome>>(std::size_t{1});
        return job;
    }
};

inline SceneStartRequest start_request(std::string item, std::uint32_t start_ms = 0, bool free_item = true) {
    SceneStartRequest r;
    r.lesson_key = "key-" + item;
    r.item_id = std::move(item);
    r.release_sha256 = kRelease;
    r.start_ms = start_ms;
    r.free_item = free_item;
    return r;
}

// A scene of `seconds` seconds without narration or pictures, for sessions made without
// their workers.
inline TestScene plain_scene(std::uint64_t seconds) {
    TestScene t;
    t.document.total_ticks = seconds * 48'000;
    return t;
}

// Ten and a half seconds of a narrated scene (a tone encoded once by ffmpeg), for sessions whose
// narration thread runs: a scene without narration would fail to decode.
inline constexpr std::uint64_t kToneSceneFrames = 500'000;  // 10,416 ms
inline TestScene tone_scene() {
    static const std::vector<std::uint8_t> adts = ffmpeg_tone(kToneSceneFrames, 1, "session-tone");
    return one_segment_scene(adts, kToneSceneFrames);
}

struct SceneHostFixture {
    AccountHost host;
    std::shared_ptr<ScriptedPrepare> prepare = std::make_shared<ScriptedPrepare>();
    std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
    FakeTime time;
    std::uint64_t wall_ms = 1'700'000'000'000;

    ~SceneHostFixture() {
        close_active_lesson(host);
        EXPECT_TRUE(eventually([] { return scene_workers_running() == 0; }));
    }
    SceneHostFixture() {
        host.clocks = {[this] { return wall_ms; }, [] { return content::Instant{100, 0}; }};
        host.scene.prepare = prepare;
        host.scene.device = device;
        host.scene.clock_ns = time.fn();
        host.scene.renderer_digest = kRenderer;
    }
    bool step() { return step_scene_session(host, kRenderer, wall_ms); }
    // A session running `scene` for `item`, through the scripted preparation.
    SceneSession& open(const std::string& item, TestScene& scene, std::uint32_t start_ms = 0) {
        request_scene_lesson(host, start_request(item, start_ms));
        step();
        prepare->started.back().job.results->send(scene.source());
        step();
        SceneSession* s = running_scene_session(host);
        if (!s) throw std::runtime_error("no session for " + item);
        return *s;
    }
};

// What was written to standard error since CaptureStderr, without the base's thread-name lines.
inline std::string captured_scene_lines() {
    std::istringstream all(testing::internal::GetCapturedStderr());
    std::string out, line;
    while (std::getline(all, line))
        if (!line.starts_with("[thread] ")) out += line + "\n";
    return out;
}

}  // namespace scene_session_fixtures
