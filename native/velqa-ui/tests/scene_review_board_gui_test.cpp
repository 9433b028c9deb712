// The review board's scene drawn offscreen on the software GPU: a retry position with a
// chosen piece, its destinations and the revealed answer's arrow, compared with the same
// position without highlights where each highlight must show. Writes review-board.png into
// the build tree for a look.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <span>

#include "gl_test_support.hpp"
#include "velqa-app/study/review_workspace.hpp"
#include "velqa-ui/capture.hpp"
#include "velqa-world/world.hpp"

namespace velqa::ui {

using scene::BoardViewport;
using scene::Global;
using scene::Mat4;
using scene::mat4_mul;
using scene::Scene3d;
using scene::scene_current_camera;
using scene::scene_view_uniforms;
using scene::SceneArrow;
using scene::SceneArrowKind;
using scene::SceneCamera;
using scene::ViewPreset;

namespace {

constexpr uint32_t kBoardW = 640, kBoardH = 640;
const BoardViewport kBoardViewport{0, 0, 1, 1};

class ReviewBoardSceneGui : public scene::gl_test::OffscreenSceneTest {
protected:
    void SetUp() override {
        open_scene("review-board", kBoardW, kBoardH);
        if (IsSkipped() || HasFatalFailure()) return;
        Scene3d& s = *scene_->surface.scene;
        s.camera.fit_style = 2;
        s.camera.board_viewport = kBoardViewport;
        s.camera.view_preset = uint8_t(ViewPreset::Topview);
    }
    void TearDown() override { close_scene(); }

    std::array<int, 2> project(float x, float y, float z) {
        const Scene3d& s = *scene_->surface.scene;
        const SceneCamera cam = scene_current_camera(s.camera);
        Global g;
        scene_view_uniforms(g, s.camera, cam.eye, cam.target, true);
        const Mat4 m = mat4_mul(g.proj, g.view);
        const float cx = m[0] * x + m[4] * y + m[8] * z + m[12], cy = m[1] * x + m[5] * y + m[9] * z + m[13];
        const float cw = m[3] * x + m[7] * y + m[11] * z + m[15];
        return {int(std::lround((cx / cw * 0.5f + 0.5f) * kBoardW)),
                int(std::lround((0.5f - cy / cw * 0.5f) * kBoardH))};
    }
    // Summed colour difference of the (2r + 1)² pixels around a board point (5 x 5 by default).
    int difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, float x, float z, int r = 2) {
        const auto p = project(x, 0.0f, z);
        int d = 0;
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) {
                const size_t i = (size_t(p[1] + dy) * kBoardW + size_t(p[0] + dx)) * 4;
                for (int c = 0; c < 3; ++c) d += std::abs(int(a[i + c]) - int(b[i + c]));
            }
        return d;
    }
};

float square_x(int file) { return (file - 4) * 0.06f; }
float square_z(int rank) { return (rank - 4.5f) * 0.06f; }

TEST_F(ReviewBoardSceneGui, ChosenPieceDestinationsAndAnswerArrow) {
    app::ReviewWorkspace ws;
    ws.world = world::board_world_new(core::initial_position_pieces(), core::Side::Red, false);
    ws.mode = 2;
    for (const auto& p : ws.world.pieces)
        if (p.file == 1 && p.rank == 9) ws.chosen_piece = p.id;  // the horse on b0
    ASSERT_TRUE(ws.chosen_piece);
    ws.answer = "c3c4";
    const world::PieceScene marked = app::review_workspace_scene(ws);
    ASSERT_EQ(marked.marks.size(), 5u);  // chosen piece, a2 and c2, the answer's piece and arrow

    app::ReviewWorkspace plain = ws;
    plain.chosen_piece.reset();
    plain.answer.reset();
    const auto with = render_and_read(marked);
    const auto without = render_and_read(app::review_workspace_scene(plain));
    ASSERT_TRUE(write_image_file(std::string(VELQA_BINARY_DIR) + "/review-board.png", kBoardW, kBoardH, with));

    // The destinations a2 and c2 (rank 7 counted from Black's side) are marked.
    EXPECT_GT(difference(with, without, square_x(0), square_z(7)), 150);
    EXPECT_GT(difference(with, without, square_x(2), square_z(7)), 150);
    // An empty square the horse cannot reach is not.
    EXPECT_LT(difference(with, without, square_x(4), square_z(7)), 150);
    // The arrow's head between c3 and c4 is drawn warm: more red than blue where it lies.
    const float head_z = square_z(6) - 0.045f;
    EXPECT_GT(difference(with, without, square_x(2), head_z), 150);
    const auto p = project(square_x(2), 0.0f, head_z);
    const uint8_t* px = &with[(size_t(p[1]) * kBoardW + size_t(p[0])) * 4];
    EXPECT_GT(int(px[0]), int(px[2]) + 20) << int(px[0]) << " " << int(px[1]) << " " << int(px[2]);
}

// The answer's piece is selected beside the chosen one: each looks as it does when it is the
// only piece selected, the glow underneath and the marker ring both.
TEST_F(ReviewBoardSceneGui, EverySelectedPieceIsHighlighted) {
    app::ReviewWorkspace ws;
    ws.world = world::board_world_new(core::initial_position_pieces(), core::Side::Red, false);
    ws.mode = 1;
    uint8_t horse = 0, soldier = 0;
    for (const auto& p : ws.world.pieces) {
        if (p.file == 1 && p.rank == 9) horse = p.id;
        if (p.file == 2 && p.rank == 6) soldier = p.id;
    }
    world::PieceScene both = world::build_piece_scene_at_rest(ws.world);
    world::PieceScene horse_only = both, soldier_only = both, none = both;
    both.marks = {world::SelectedMark{horse}, world::SelectedMark{soldier}};
    horse_only.marks = {world::SelectedMark{horse}};
    soldier_only.marks = {world::SelectedMark{soldier}};
    const auto b = render_and_read(both), h = render_and_read(horse_only), s = render_and_read(soldier_only),
               n = render_and_read(none);
    ASSERT_TRUE(write_image_file(std::string(VELQA_BINARY_DIR) + "/review-board-selected.png", kBoardW, kBoardH, b));
    const float hx = square_x(1), hz = square_z(9), sx = square_x(2), sz = square_z(6);
    EXPECT_GT(difference(h, n, hx, hz), 150);
    EXPECT_GT(difference(s, n, sx, sz), 150);
    EXPECT_LT(difference(b, h, hx, hz), 40);
    EXPECT_LT(difference(b, s, sx, sz), 40);
}

// An arrow handed to the scene (a hint, a variation) is drawn pixel for pixel like the
// answer's arrow mark of the review board.
TEST_F(ReviewBoardSceneGui, HandedArrowLooksLikeTheAnswerArrow) {
    const world::BoardWorld w = world::board_world_new(core::initial_position_pieces(), core::Side::Red, false);
    world::PieceScene plain = world::build_piece_scene_at_rest(w);
    world::PieceScene marked = plain;
    const world::MarkColour colour = app::kAnswerArrowColour;
    marked.marks = {world::FlatArrowMark{{7, 7}, {4, 7}, colour}};  // h2e2
    const SceneArrow arrow{SceneArrowKind::FlatArrow, {7, 7}, {4, 7}, colour};
    const auto as_mark = render_and_read(marked);
    const auto handed = render_and_read(plain, std::span(&arrow, 1));
    const auto without = render_and_read(plain);
    ASSERT_TRUE(write_image_file(std::string(VELQA_BINARY_DIR) + "/scene-arrow.png", kBoardW, kBoardH, handed));
    EXPECT_EQ(handed, as_mark);
    // The shaft between g2 and f2 shows.
    EXPECT_GT(difference(handed, without, square_x(5) + 0.03f, square_z(7)), 150);
}

}  // namespace
}  // namespace velqa::ui
