// The host's scene step on a frame where nothing happens while a scene session runs (the
// board built, the narration waiting on a device that takes nothing): the cost every redraw
// of a scene lesson pays (target: under 30 µs).
#include <benchmark/benchmark.h>

#include "velqa-account-host/scene/scene_board.hpp"
#include "velqa-account-host/scene/scene_session.hpp"

namespace {

using namespace velqa;
using namespace velqa::accounthost;

class SilentDevice final : public SceneOutputDevice {
public:
    std::expected<std::vector<SceneOutputConfig>, std::string> output_configs() override {
        return std::vector<SceneOutputConfig>{{2, 48'000, 48'000, true}};
    }
    std::expected<std::unique_ptr<SceneOutputStream>, std::string> open_stream(std::uint32_t,
                                                                               SceneOutputCallback) override {
        return std::make_unique<SceneOutputStream>();
    }
};

// Hands back one prepared source over a release of a scene of a minute, two positions.
class OnePrepare final : public ScenePrepareService {
public:
    std::expected<ScenePrepareJob, ScenePrepareError> start_scene_prepare(const SceneStartRequest&,
                                                                          const std::array<std::uint8_t, 32>&) override {
        ScenePrepareJob job;
        job.guard = content::new_session_guard();
        job.results = std::make_shared<base::Channel<ScenePrepareOutcome>>(std::size_t{1});
        auto handle = std::make_shared<content::VerifiedSceneRelease>();
        handle->guard = content::new_session_guard();
        auto& doc = handle->scene.document;
        doc.total_ticks = 60 * 48'000;
        doc.positions.resize(2);
        doc.positions[0].fen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";
        doc.positions[1].id[0] = 1;
        doc.positions[1].parent = 0;
        doc.positions[1].uci = {'h', '2', 'e', '2'};
        auto token = base::new_job_token(std::make_shared<std::atomic<std::uint64_t>>(0),
                                         std::make_shared<std::atomic<bool>>(false));
        job.results->send(make_scene_source(handle, token));
        return job;
    }
};

void BM_SceneStepIdleWithASession(benchmark::State& state) {
    AccountHost host;
    host.scene.prepare = std::make_shared<OnePrepare>();
    host.scene.device = std::make_shared<SilentDevice>();
    host.scene.renderer_digest = std::array<std::uint8_t, 32>{1};
    SceneStartRequest r;
    r.item_id = "bench";
    r.release_sha256 = std::string(64, 'b');
    r.free_item = true;
    request_scene_lesson(host, r);
    scene_step(host);
    scene_step(host);
    if (!running_scene_session(host) || !scene_board_of(host)) {
        state.SkipWithError("no scene session");
        return;
    }
    for (auto _ : state) {
        scene_step(host);
        benchmark::DoNotOptimize(host.view_dirty);
    }
    if (!running_scene_session(host)) state.SkipWithError("the session ended");
}
BENCHMARK(BM_SceneStepIdleWithASession)->Unit(benchmark::kMicrosecond);

}  // namespace
