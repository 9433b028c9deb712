/*
 * Drives `load_scene_asset_set` and the mesh helpers behind it against a recording device, then
 * reads the result back from the scene's chosen sets, draw lists, uniform items, object labels,
 * buffer writes and stderr. A board or piece choice reaches the loader in two ways, through the
 * call's flags and through `sets.requested`, and the tests use both. The file-based tests share a
 * fixture that puts a small model folder in the temp directory. The later ones fill the set slots
 * by hand and check only selection and switching. Many steps build on the state left by the call
 * before, so their order matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "scene_frame_fixture.hpp"

using namespace velqa::scene;
using scene_test::TestSurface;
namespace fs = std::filesystem;

namespace {

// A flat square of side 2 x `half` at height `y`. With a null name the primitive keeps its default
// name, and with `half` 0 all four corners fall on one point.
GlbPrimitive quad(const char* name, float y, float half) {
    GlbPrimitive p;
    if (name) p.name = name;
    p.positions = {{-half, y, -half}, {half, y, -half}, {half, y, half}, {-half, y, half}};
    p.indices = {0, 2, 1, 0, 3, 2};  // counter-clockwise seen from above: normal up
    return p;
}

TEST(SceneAssetSets, ReferenceBoundsFromUpwardGoldFacesElseAllVertices) {
    // The two quads differ in size and height, so the numbers show which one was measured: 0.25
    // can only come from the gold, 0.3 from the wood.
    std::vector<GlbPrimitive> prims{quad("Reference_Gold_Lines", 0.04f, 0.25f), quad("Wood", 0.05f, 0.3f)};
    auto b = board_reference_bounds(prims);
    ASSERT_TRUE(b);
    EXPECT_FLOAT_EQ(b->half_width, 0.25f);
    EXPECT_FLOAT_EQ(b->half_depth, 0.25f);
    // 0.04 of the gold quad less 0.031 gives 0.009; the wood's 0.05 would give 0.019.
    EXPECT_NEAR(b->top, 0.009f, 1e-6);
    // Downward gold faces do not count; then every vertex measures.
    prims[0].indices = {0, 1, 2, 0, 2, 3};
    b = board_reference_bounds(prims);
    EXPECT_FLOAT_EQ(b->half_width, 0.3f);
    // No gold material at all: all vertices. A board below y = 0.031 keeps its top at 0.
    std::vector<GlbPrimitive> plain{quad(nullptr, 0.0f, 0.2f)};
    b = board_reference_bounds(plain);
    EXPECT_FLOAT_EQ(b->half_depth, 0.2f);
    EXPECT_EQ(b->top, 0.0f);
    // All vertices coincide, so there is no extent to measure and no bounds come back.
    EXPECT_FALSE(board_reference_bounds(std::vector<GlbPrimitive>{quad(nullptr, 0, 0)}));
}

TEST(SceneAssetSets, PieceMeshSitsOnTheBoard) {
    TestSurface t;
    GlbModel m;
    // The quads lie 0.017 apart around y = 0, so sitting on the board means a lift of 0.0085, to 0
    // and 0.017.
    m.primitives = {quad(nullptr, -0.0085f, 0.024f), quad(nullptr, 0.0085f, 0.024f)};
    // Building the scene has its own writes; only those logged from here on belong to the piece.
    const size_t writes = t.dev.buffer_writes().size();
    auto p = build_piece_mesh(t.scene().gpu->tables, m, "wood_piece");
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->mat.params[0] & FLAG_RECEIVE);
    // Starts beyond the expected range on both sides, so the checks below fail if no "wood_piece"
    // write is found.
    float lo = 1, hi = -1;
    for (size_t i = writes; i < t.dev.buffer_writes().size(); ++i) {
        const auto& w = t.dev.buffer_writes()[i];
        if (w.label != "wood_piece") continue;
        for (size_t v = 0; v + sizeof(SceneVertex) <= w.bytes.size(); v += sizeof(SceneVertex)) {
            float y;
            // y is the second float of `position`, hence 4 bytes into each 48-byte vertex. The log
            // holds raw bytes, so the float is copied out rather than read through a cast pointer.
            std::memcpy(&y, w.bytes.data() + v + 4, 4);
            lo = std::min(lo, y), hi = std::max(hi, y);
        }
    }
    EXPECT_NEAR(lo, 0, 1e-7);
    EXPECT_NEAR(hi, 0.017f, 1e-7);
    EXPECT_EQ(build_piece_mesh(t.scene().gpu->tables, GlbModel{}, "moss_piece").error(), "moss_piece: GLB has no mesh");
}

class SceneAssetSetFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's folder.
        dir_ = fs::temp_directory_path() / ("scene-sets-" + std::to_string(::getpid()));
        fs::create_directories(dir_ / kModelDir);
        const fs::path built = fs::path(VELQA_BINARY_DIR) / "assets" / kModelDir;
        // Real models under the wood names, so the wood set can load; the moss files below exist
        // but cannot be parsed.
        fs::copy_file(built / "stone-board-mobile.glb", dir_ / kModelDir / "wood-board-mobile.glb");
        fs::copy_file(built / "piece-body-mobile.glb", dir_ / kModelDir / "wood-piece-mobile.glb");
        std::ofstream(dir_ / kModelDir / "moss-board-mobile.glb") << "not a model";
        std::ofstream(dir_ / kModelDir / "moss-piece-mobile.glb") << "not a model";
        Scene3d& s = t_.scene();
        // `t_` has built its scene before SetUp runs, so the new folder affects only sets loaded
        // afterwards.
        s.gpu->assets_dir = dir_;
        s.sets.model_dir = dir_ / kModelDir;
        s.sets.available[size_t(AssetSetId::Wood)] = true;
        s.sets.available[size_t(AssetSetId::Moss)] = true;
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Counts objects of every kind by label; a count that stays at 1 across calls shows that
    // nothing was loaded twice.
    size_t objects_named(const std::string& label) {
        size_t n = 0;
        for (const auto& o : t_.dev.objects()) n += o.label == label;
        return n;
    }
    TestSurface t_;
    fs::path dir_;
};

TEST_F(SceneAssetSetFiles, WoodLoadsOnceAndSwitchingRewritesOnlyTheBoardItems) {
    Scene3d& s = t_.scene();
    testing::internal::CaptureStderr();
    load_scene_asset_set(s, false, false, true, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(s.sets.set(AssetSetId::Wood));
    EXPECT_TRUE(s.sets.board.wood);
    EXPECT_TRUE(s.sets.pieces.wood);
    EXPECT_EQ(objects_named("wood_piece"), 1u);
    EXPECT_EQ(s.gpu->tables.draw_items[s.gpu->slots.grid].mat.params[0], 36u);
    EXPECT_EQ(s.board_opaque.back(), (DrawCommand{s.gpu->meshes.grid, s.gpu->slots.grid, 0}));
    // The set's own commands start at index 1, and the grid stays last in the list.
    EXPECT_EQ(s.board_opaque[1].mesh, s.sets.set(AssetSetId::Wood)->board.opaque[0].mesh);

    // The same choice again: nothing loads, nothing is written, the shadow map stays.
    s.shadow_dirty = false;
    // Empties the write log so that any write seen next comes from the repeated call.
    t_.dev.clear_log();
    load_scene_asset_set(s, false, false, true, true);
    EXPECT_TRUE(t_.dev.buffer_writes().empty());
    EXPECT_FALSE(s.shadow_dirty);

    // Back to the built-in board: the grid and river items change, the set stays loaded.
    load_scene_asset_set(s, false, false, false, false);
    EXPECT_TRUE(s.shadow_dirty);
    EXPECT_EQ(s.gpu->tables.draw_items[s.gpu->slots.grid].mat.params[0], 4u);
    EXPECT_EQ(s.gpu->tables.draw_items[s.gpu->slots.river].mat.params[0], 1u);
    // Board and pieces are chosen separately, though one set supplies both.
    load_scene_asset_set(s, false, false, true, false);
    EXPECT_EQ(objects_named("wood_piece"), 1u);
    EXPECT_TRUE(s.sets.board.wood);
    EXPECT_FALSE(s.sets.pieces.wood);

    // Wood pieces in a frame: the wood mesh with its side colours and gold glyphs.
    load_scene_asset_set(s, false, false, true, true);
    velqa::world::PieceInstance p;
    p.mesh = 'r', p.side = 1;
    SceneFrameInput in;
    in.bodies = std::span(&p, 1);
    scene3d_render_frame(s, t_.dev, t_.dev.surface_view(), nullptr, in);
    ASSERT_EQ(s.piece_list.size(), 1u);
    EXPECT_EQ(s.piece_list[0].mesh, s.sets.set(AssetSetId::Wood)->piece.mesh);
    const Mat& m = s.gpu->tables.draw_items[s.gpu->slots.pieces].mat;
    EXPECT_EQ(m.base_color, (Vec4{0.45f, 0.39f, 0.33f, 1}));
    // Comparing with the whole mask requires both bits, 2048 and 4096, and ignores the others.
    EXPECT_EQ(m.params[0] & 6144u, 6144u);
}

TEST_F(SceneAssetSetFiles, ABrokenSetIsReportedOnceAndFallsBack) {
    Scene3d& s = t_.scene();
    s.sets.requested.moss_board = true;
    s.sets.requested.classic_pieces = true;  // classic is unavailable from the start: silent
    testing::internal::CaptureStderr();
    load_scene_asset_set(s, false, false, false, false);
    // The first failure has cleared the set's `available` flag, so this call does not try the
    // files again and the message appears once.
    load_scene_asset_set(s, false, false, false, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[scene3d] moss set unavailable: files do not load\n");
    EXPECT_FALSE(s.sets.available[size_t(AssetSetId::Moss)]);
    EXPECT_FALSE(s.sets.board.moss);
    EXPECT_FALSE(s.sets.pieces.classic);
    EXPECT_FALSE(s.sets.board.any_set());
}

TEST_F(SceneAssetSetFiles, ClassicFailuresNameTheirCause) {
    Scene3d& s = t_.scene();
    s.sets.available[size_t(AssetSetId::Classic)] = true;
    s.sets.requested.classic_board = true;
    const fs::path built = fs::path(VELQA_BINARY_DIR) / "assets" / kModelDir;
    fs::copy_file(built / "stone-board-mobile.glb", dir_ / kModelDir / "classic-board-mobile.glb");
    testing::internal::CaptureStderr();
    load_scene_asset_set(s, false, false, false, false);
    const std::string missing = testing::internal::GetCapturedStderr();
    // The board file is already in place, so the message names the piece file.
    EXPECT_TRUE(missing.starts_with("[scene3d] classic set unavailable: classic-piece-mobile.glb: ")) << missing;
    EXPECT_TRUE(missing.ends_with("Không có tệp hoặc thư mục này\n")) << missing;
    EXPECT_FALSE(s.sets.board.classic);  // falls back to the built-in board

    // With both models but no debris images.
    s.sets.available[size_t(AssetSetId::Classic)] = true;
    // With both models present the load gets past them and stops at the debris images.
    fs::copy_file(built / "piece-body-mobile.glb", dir_ / kModelDir / "classic-piece-mobile.glb");
    testing::internal::CaptureStderr();
    load_scene_asset_set(s, false, false, false, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[scene3d] classic set unavailable: classic debris images\n");
}

TEST(SceneAssetSets, DarkBoardSwapsTheStoneTopLook) {
    TestSurface t;
    Scene3d& s = t.scene();
    Scene3dGpu& g = *s.gpu;
    StoneTopLooks top;
    top.light_material = g.materials.defaults, top.dark_material = g.materials.green;
    top.light_mat.params[0] = FLAG_RECEIVE | FLAG_BOARD_SURFACE;
    top.dark_mat.params[0] = FLAG_RECEIVE | FLAG_BOARD_SURFACE | FLAG_IBL_MR;
    g.stone_top = top;
    const uint32_t slot = g.slots.board[0];
    // Material of the stone top's command, or nothing when the current board does not draw that
    // slot.
    auto top_material = [&]() -> std::optional<uint32_t> {
        for (const DrawCommand& c : s.board_opaque)
            if (c.slot == slot) return c.material;
        return std::nullopt;
    };
    struct Step {
        bool dark, wood;
        std::optional<uint32_t> material;
        const Mat* mat;
    };
    s.sets.slots[size_t(AssetSetId::Wood)] = SceneAssetSet{};
    s.sets.available[size_t(AssetSetId::Wood)] = true;
    // The wood board's only command uses the grid's slot, so the search for the stone top's slot
    // comes up empty while wood is shown.
    s.sets.slots[size_t(AssetSetId::Wood)]->board.opaque = {{g.meshes.grid, g.slots.grid, 0}};
    const Step steps[] = {
        {true, false, top.dark_material, &top.dark_mat},
        {false, false, top.light_material, &top.light_mat},
        {true, false, top.dark_material, &top.dark_mat},
        {true, true, std::nullopt, &top.dark_mat},  // a set's board hides the built-in one
        {false, false, top.light_material, &top.light_mat},
    };
    // Each step differs from the one before, so each must mark the shadow map stale. In the
    // fourth, `dark` stays on: the top's uniform keeps the dark look although its command is gone.
    for (const Step& st : steps) {
        s.shadow_dirty = false;
        load_scene_asset_set(s, st.dark, false, st.wood, false);
        EXPECT_EQ(top_material(), st.material) << st.dark << st.wood;
        EXPECT_EQ(g.tables.draw_items[slot].mat, *st.mat) << st.dark << st.wood;
        EXPECT_TRUE(s.shadow_dirty);
    }
}

TEST(SceneAssetSets, BoardPriorityImperialOverMossOverCream) {
    TestSurface t;
    Scene3d& s = t.scene();
    // Empty sets fill the slots, so the choice can be tested without model files.
    for (auto id : {AssetSetId::Cream, AssetSetId::Moss, AssetSetId::Imperial})
        s.sets.slots[size_t(id)] = SceneAssetSet{};
    s.sets.requested.cream_board = s.sets.requested.moss_board = true;
    load_scene_asset_set(s, true, false, true, false);
    EXPECT_TRUE(s.sets.board.moss);
    EXPECT_FALSE(s.sets.board.cream);
    EXPECT_FALSE(s.sets.board.wood);  // a set board leaves no room for wood or classic
    EXPECT_TRUE(s.sets.board.dark);
    // Cream and moss stay requested, so imperial has to win over both.
    s.sets.requested.imperial_board = true;
    load_scene_asset_set(s, true, false, true, false);
    EXPECT_TRUE(s.sets.board.imperial);
    EXPECT_FALSE(s.sets.board.moss);
}

}  // namespace
