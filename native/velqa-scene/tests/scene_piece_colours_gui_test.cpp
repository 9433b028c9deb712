// Piece colours as the window's camera sees them, drawn on a real (software) GPU: the two
// sides of a dark piece style must read apart on the board, not as two near-black discs.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "gl_test_support.hpp"
#include "velqa-scene/asset_sets.hpp"
#include "velqa-world/piece_scene.hpp"
#include "velqa-world/world.hpp"

namespace velqa::scene {
namespace {

constexpr uint32_t kColoursW = 480, kColoursH = 300;

struct PieceMean {
    double r = 0, g = 0, b = 0;
    std::size_t n = 0;
};

class ScenePieceColoursGui : public gl_test::OffscreenSceneTest {
protected:
    void SetUp() override {
        open_scene("piece-colours-test", kColoursW, kColoursH);
        if (IsSkipped() || HasFatalFailure()) return;
        Scene3d& s = *scene_->surface.scene;
        // The light theme's fitted camera, as the play screen shows the board.
        s.camera.fit_enabled = true;
        s.camera.fit_forced = true;
    }
    void TearDown() override { close_scene(); }

    std::vector<uint8_t> board_with(std::vector<core::Piece> pieces) {
        const world::BoardWorld w = world::board_world_new(std::move(pieces), core::Side::Red, false);
        return render_and_read(world::build_piece_scene_at_rest(w));
    }
    // The mean colour of the pixels a piece changed from the empty board.
    static PieceMean piece_pixels(const std::vector<uint8_t>& empty, const std::vector<uint8_t>& with) {
        PieceMean m;
        for (std::size_t i = 0; i + 3 < with.size(); i += 4) {
            int d = 0;
            for (int c = 0; c < 3; ++c) d += std::abs(int(with[i + c]) - int(empty[i + c]));
            if (d < 24) continue;
            m.r += with[i], m.g += with[i + 1], m.b += with[i + 2];
            ++m.n;
        }
        if (m.n) m.r /= double(m.n), m.g /= double(m.n), m.b /= double(m.n);
        return m;
    }
};

// Three rooks of a side across the near rank, as the game starts; gold glyphs and rims are
// the same on both sides, so the bodies carry the difference.
std::vector<core::Piece> jade_near_rank(core::Side side) {
    std::vector<core::Piece> out;
    for (std::uint8_t f = 2; f <= 6; f += 2)
        out.push_back({side, core::PieceKind::Rook, std::uint8_t(10 + f), f, 9});
    return out;
}

TEST_F(ScenePieceColoursGui, TheJadeSidesReadApartOnTheImperialBoard) {
    Scene3d& s = *scene_->surface.scene;
    s.sets.requested.imperial_board = true;
    load_scene_asset_set(s, false, true, false, false);
    ASSERT_TRUE(s.sets.board.imperial) << "the imperial board did not load";
    const auto empty = board_with({});
    const PieceMean red = piece_pixels(empty, board_with(jade_near_rank(core::Side::Red)));
    const PieceMean black = piece_pixels(empty, board_with(jade_near_rank(core::Side::Black)));
    ASSERT_GT(red.n, 200u);
    ASSERT_GT(black.n, 200u);
    const auto text = [](const PieceMean& m) { return fmt::format("({:.0f}, {:.0f}, {:.0f})", m.r, m.g, m.b); };
    // Before, both came out near (70, 50, 25): gold glyphs and rims on a dark body.
    EXPECT_GT(red.r - std::max(red.g, red.b), 25.0) << "the red side reads no red: " << text(red);
    EXPECT_GT(black.b - red.b + black.g - red.g, 20.0)
        << "the black side reads as the red: " << text(black) << " against " << text(red);
}

}  // namespace
}  // namespace velqa::scene
