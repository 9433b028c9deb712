// The cinematics drawn on a real (software) GPU through the scene's frame hooks: the
// launch's impact flash and logo, and the result's letterbox bars and card.
#include <gtest/gtest.h>

#include "gl_test_support.hpp"
#include "velqa-scene/cinematic_hooks.hpp"
#include "velqa-world/launch_cinematic.hpp"
#include "velqa-world/piece_scene.hpp"
#include "velqa-world/result_cinematic.hpp"
#include "velqa-world/world.hpp"
#include "velqa-world/world_update.hpp"

namespace velqa::scene {
namespace {

constexpr uint32_t kW = 320, kH = 200;

class SceneCinematicGui : public gl_test::OffscreenSceneTest {
protected:
    void SetUp() override {
        open_scene("cinematic-test", kW, kH);
        if (IsSkipped() || HasFatalFailure()) return;
        world_ = world::board_world_new(core::initial_position_pieces(), core::Side::Red, false);
        world::board_world_set_shard_specs(world_, scene_->shards);
    }
    void TearDown() override {
        state_.reset();  // GPU objects go before their device
        close_scene();
    }
    void run(double seconds) {
        for (double t = 0; t < seconds; t += 1.0 / 60)
            world::board_world_update(world_, float(std::min(1.0 / 60, seconds - t)));
    }
    std::vector<uint8_t> frame(bool hooks) {
        Scene3d& s = *scene_->surface.scene;
        s.hooks = {};
        if (hooks) state_ = install_cinematic_hooks(s);
        return render_and_read(world::build_piece_scene(world_));
    }
    static double mean_luma(const std::vector<uint8_t>& px, uint32_t y0, uint32_t y1) {
        double sum = 0;
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const uint8_t* p = &px[(size_t(y) * kW + x) * 4];
                sum += 0.3 * p[0] + 0.6 * p[1] + 0.1 * p[2];
            }
        return sum / (double(y1 - y0) * kW);
    }

    std::shared_ptr<CinematicState> state_;
    world::BoardWorld world_;
};

TEST_F(SceneCinematicGui, LaunchFlashesAtTheImpactAndShowsTheLogo) {
    world::board_world_start_launch_cinematic(world_);
    run(2.25);  // 0.05 s into the impact: the screen flash
    const auto plain = frame(false);
    const auto flash = frame(true);
    ASSERT_TRUE(state_->launch.objects);
    EXPECT_GT(mean_luma(flash, 0, kH), mean_luma(plain, 0, kH) + 60);
    run(1.3);  // the logo stands on the board, the smoke has thinned
    const auto no_logo = frame(false);
    const auto logo = frame(true);
    EXPECT_GT(std::abs(mean_luma(logo, kH / 4, kH / 2) - mean_luma(no_logo, kH / 4, kH / 2)), 5.0);
}

TEST_F(SceneCinematicGui, ResultDrawsBarsOverAWideViewport) {
    world::result_banner(world_, world::BoardResult::RedWins);
    run(1.1);
    const auto px = frame(true);
    ASSERT_TRUE(state_->result.objects);
    // Bars of round((200 − 320 / 2.39) / 2) = 33 rows: black; the picture between them is lit.
    EXPECT_LT(mean_luma(px, 0, 32), 1.0);
    EXPECT_LT(mean_luma(px, kH - 32, kH), 1.0);
    EXPECT_GT(mean_luma(px, 40, kH - 40), 20.0);
}

}  // namespace
}  // namespace velqa::scene
