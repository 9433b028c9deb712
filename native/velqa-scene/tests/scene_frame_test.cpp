/*
 * Renders whole frames on a recording device and checks what they asked of the GPU: which passes
 * ran and in what order, what was drawn, and which buffers were written. A test fills plain lists
 * of pieces, shards, dust and marks, hands them over as a frame input, and then reads the device's
 * log or the scene's own lists. The scene carries state from frame to frame, such as uploaded
 * matrices, shadow map, shard looks and camera transition, so many tests render several frames in
 * a row and their order matters. Clearing the log between frames separates one frame's work from
 * the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "scene_frame_fixture.hpp"
#include "velqa-scene/cinematic_hooks.hpp"
#include "velqa-world/session_board.hpp"

using namespace velqa::scene;
namespace gpu = velqa::gpu;
using scene_test::TestSurface;
namespace core = velqa::core;
namespace world = velqa::world;

namespace {

std::vector<std::string> pass_labels(const gpu::RecordingDevice& d) {
    std::vector<std::string> out;
    for (const auto& p : d.passes()) out.push_back(p.label);
    return out;
}

// Keeps the writes to per-item buffers and drops the global block and the vertex data, so an empty
// result means no draw item had changed.
std::vector<std::string> mat_writes(const gpu::RecordingDevice& d) {
    std::vector<std::string> out;
    for (const auto& w : d.buffer_writes())
        if (w.label.starts_with("mt_")) out.push_back(w.label);
    return out;
}

// Returns the first pass of that name, or null. The pointer leads into the device's log, so it
// should not be used after the log is cleared or another frame is drawn.
const gpu::RecordedPass* find_pass(const gpu::RecordingDevice& d, const std::string& label) {
    for (const auto& p : d.passes())
        if (p.label == label) return &p;
    return nullptr;
}

// A mesh is recognised by the label of the buffer bound at slot 0. Draws with nothing bound there
// are passed over.
size_t draws_with_mesh(const gpu::RecordedPass& p, const std::string& mesh) {
    return size_t(std::count_if(p.draws.begin(), p.draws.end(), [&](const auto& d) {
        auto it = d.vertex_buffers.find(0);
        return it != d.vertex_buffers.end() && it->second == mesh;
    }));
}

// The mesh number is simply the code of the kind's letter, and side is 0 or 1.
world::PieceInstance piece(uint8_t id, char kind, uint8_t side, float x, float z) {
    world::PieceInstance p;
    p.mesh = uint32_t(kind), p.side = side, p.id = id, p.x = x, p.z = z;
    return p;
}

// Owns the lists that an input refers to. The Frame must stay alive while its input is used, and a
// fresh input() is taken after a list has changed, since growth can move the elements.
struct Frame {
    std::vector<world::PieceInstance> bodies;
    std::vector<world::ShardInstance> shards;
    std::vector<world::DustInstance> dust;
    std::vector<world::BoardMark> marks;
    SceneFrameInput input() const {
        SceneFrameInput in;
        in.bodies = bodies, in.shards = shards, in.dust = dust, in.marks = marks;
        return in;
    }
};

TEST(SceneFrame, PassesInOrderAndAStillBoardUploadsOnlyGlobal) {
    TestSurface t;
    Scene3d& s = t.scene();
    Frame f;
    f.bodies = {piece(0, 'k', 0, 0, 0.27f), piece(1, 'k', 1, 0, -0.27f)};
    const auto& target = t.dev.surface_view();

    // Drops the uploads made while the fixture was built, so the log holds this frame alone.
    t.dev.clear_log();
    scene3d_render_frame(s, t.dev, target, nullptr, f.input());
    EXPECT_EQ(pass_labels(t.dev),
              (std::vector<std::string>{"scene3d_shadow", "mobile-scenic-background", "scene3d_main"}));
    EXPECT_FALSE(mat_writes(t.dev).empty());
    const auto* main = find_pass(t.dev, "scene3d_main");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->colors[0].load, gpu::LoadOp::Load);  // keeps the scenic picture
    ASSERT_TRUE(main->depth);
    EXPECT_EQ(main->depth->load, gpu::LoadOp::Clear);
    // One template draw for each of the two pieces.
    EXPECT_EQ(draws_with_mesh(*main, "template"), 2u);
    EXPECT_EQ(draws_with_mesh(*main, "ground"), 0u);  // only in the side-fit layout
    EXPECT_EQ(draws_with_mesh(*main, "grid"), 1u);
    EXPECT_EQ(draws_with_mesh(*main, "river"), 1u);
    const auto* scenic = find_pass(t.dev, "mobile-scenic-background");
    EXPECT_EQ(scenic->colors[0].clear, (std::array<double, 4>{0, 0, 0, 1}));

    // The same board again: no Mat upload, no shadow pass, Global written whole.
    t.dev.clear_log();
    // The input is equal but newly built, so the scene must compare contents, not addresses, to
    // find that nothing changed.
    scene3d_render_frame(s, t.dev, target, nullptr, f.input());
    EXPECT_EQ(pass_labels(t.dev), (std::vector<std::string>{"mobile-scenic-background", "scene3d_main"}));
    EXPECT_TRUE(mat_writes(t.dev).empty());
    size_t global = 0;
    for (const auto& w : t.dev.buffer_writes())
        if (w.label == "scene3d_global") {
            ++global;
            EXPECT_EQ(w.bytes.size(), 448u);
        }
    // The global block is written once even on a still board.
    EXPECT_EQ(global, 1u);

    // One piece moves: its three slots only, and the shadow map again.
    f.bodies[1].z = -0.21f;
    t.dev.clear_log();
    scene3d_render_frame(s, t.dev, target, nullptr, f.input());
    // The body, marker and rim of the moved piece are rewritten, and the first piece is left
    // alone. The moved caster also makes the shadow map stale.
    EXPECT_EQ(mat_writes(t.dev), (std::vector<std::string>{"mt_tpl_1", "mt_sel_1", "mt_rim_1"}));
    EXPECT_EQ(pass_labels(t.dev).front(), "scene3d_shadow");

    // A piece more or less changes the caster count, which also redraws the shadow map.
    f.bodies.push_back(piece(2, 'p', 0, 0.06f, 0.09f));
    f.bodies.back().hidden = 1;
    t.dev.clear_log();
    scene3d_render_frame(s, t.dev, target, nullptr, f.input());
    EXPECT_TRUE(mat_writes(t.dev).empty());  // a hidden body leaves its slots alone
    // Two passes means that the shadow pass was left out: the added body is hidden, so it does not
    // count as a caster.
    EXPECT_EQ(pass_labels(t.dev).size(), 2u);
}

TEST(SceneFrame, ModesChooseTheMainPassLoadAndBackdrop) {
    struct Case {
        const char* name;
        bool transparent;
        uint8_t fit_style;
        bool fit_enabled;
        bool scenic;
        gpu::LoadOp load;
        bool screen_backdrop, ground;
    };
    // Fit style 2 or an enabled fit turns the scenic pass off. The main pass clears only in the
    // side-fit rows and loads in the others. Transparency removes the screen backdrop and the
    // ground and clears alpha to 0 instead of 1.
    const Case cases[] = {
        {"scenic frame 0", false, 0, false, true, gpu::LoadOp::Load, false, false},
        {"scenic frame 1", false, 1, false, true, gpu::LoadOp::Load, false, false},
        {"side fit", false, 2, false, false, gpu::LoadOp::Clear, true, true},
        {"transparent side fit", true, 2, false, false, gpu::LoadOp::Clear, false, false},
        {"fitted", false, 0, true, false, gpu::LoadOp::Load, true, false},
    };
    for (const auto& c : cases) {
        TestSurface t;
        Scene3d& s = t.scene();
        s.transparent = c.transparent;
        s.camera.fit_style = c.fit_style;
        s.camera.fit_enabled = c.fit_enabled;
        s.background = {0.1f, 0.2f, 0.3f};
        Frame f;
        scene3d_render_frame(s, t.dev, t.dev.surface_view(), nullptr, f.input());
        EXPECT_EQ(find_pass(t.dev, "mobile-scenic-background") != nullptr, c.scenic) << c.name;
        const auto* main = find_pass(t.dev, "scene3d_main");
        ASSERT_NE(main, nullptr) << c.name;  // drawn even with nothing on the board
        EXPECT_EQ(main->colors[0].load, c.load) << c.name;
        // The clear colour is compared only where the pass clears, as it has no effect on a pass
        // that loads.
        if (c.load == gpu::LoadOp::Clear) { EXPECT_EQ(main->colors[0].clear[3], c.transparent ? 0.0 : 1.0) << c.name; }
        // The backdrop has to be the first draw, or it would cover what was drawn before it.
        EXPECT_EQ(!main->draws.empty() && main->draws[0].pipeline == "screen_backdrop", c.screen_backdrop) << c.name;
        EXPECT_EQ(draws_with_mesh(*main, "ground"), c.ground ? 1u : 0u) << c.name;
    }
}

// Behind a window that covers all but the board viewport, the backdrop is drawn only inside
// it, rounded outwards; the board's own rectangle stays as it was.
TEST(SceneFrame, ABackdropSeenOnlyThroughTheViewportIsDrawnOnlyThere) {
    struct Case {
        const char* name;
        uint8_t fit_style;
        const char* backdrop_pass;
    };
    // The side-fit layout paints its backdrop inside the main pass and the scenic frame in a pass
    // of its own, so the clip is looked for in different places.
    const Case cases[] = {{"side fit", 2, "scene3d_main"}, {"scenic frame", 0, "mobile-scenic-background"}};
    for (const Case& c : cases)
        for (bool only : {false, true}) {
            TestSurface t;
            Scene3d& s = t.scene();
            s.camera.fit_style = c.fit_style;
            // The viewport is given in fractions of this render size: x = 0.25 * 320 = 80, y = 0.1
            // * 200 = 20 and width = 0.5 * 320 = 160.
            s.camera.render_width = 320, s.camera.render_height = 200;
            s.camera.board_viewport = BoardViewport{0.25f, 0.1f, 0.5f, 0.333f};
            s.seen_only_in_viewport = only;
            Frame f;
            scene3d_render_frame(s, t.dev, t.dev.surface_view(), nullptr, f.input());
            const auto* backdrop = find_pass(t.dev, c.backdrop_pass);
            ASSERT_TRUE(backdrop && !backdrop->draws.empty()) << c.name;
            const auto& clip = backdrop->draws.front().scissor;
            if (only) {
                ASSERT_TRUE(clip) << c.name;
                EXPECT_EQ(clip->x, 80) << c.name;
                EXPECT_EQ(clip->y, 20) << c.name;
                EXPECT_EQ(clip->width, 160u) << c.name;
                EXPECT_EQ(clip->height, 67u) << c.name;  // 20 to 86.6, up to 87
            } else {
                EXPECT_FALSE(clip) << c.name;
            }
            const auto* main = find_pass(t.dev, "scene3d_main");
            // More than one draw is needed so that the last one, read next, belongs to the board
            // and is not the backdrop.
            ASSERT_TRUE(main && main->draws.size() > 1) << c.name;
            const auto& board = main->draws.back().scissor;
            ASSERT_TRUE(board) << c.name;
            // The board's height, 0.333 * 200 = 66.6, is cut down to 66, whereas the backdrop's
            // clip rounds its far edge up so that no strip is left bare.
            EXPECT_EQ(board->height, 66u) << c.name;
        }
}

TEST(SceneFrame, TimestampsGoToTheFirstPassThatTakesThem) {
    TestSurface t;
    Scene3d& s = t.scene();
    gpu::QuerySet q = t.dev.create_query_set("frame", 2);
    gpu::TimestampWrites ts{&q, 0, 1};
    Frame f;
    scene3d_render_frame(s, t.dev, t.dev.surface_view(), nullptr, f.input(), ts);
    // A new scene has no shadow map yet, so the shadow pass runs first and takes both timestamps.
    // No other pass may write them, or the first values would be lost.
    for (const auto& p : t.dev.passes()) EXPECT_EQ(p.timestamps, p.label == "scene3d_shadow") << p.label;
    t.dev.clear_log();
    scene3d_render_frame(s, t.dev, t.dev.surface_view(), nullptr, f.input(), ts);
    // On the still second frame there is no shadow pass. The scenic pass comes next in order but
    // takes no timestamps, so they go to the main pass.
    for (const auto& p : t.dev.passes()) EXPECT_EQ(p.timestamps, p.label == "scene3d_main") << p.label;
}

TEST(SceneFrame, GlowAndVeilPassesFollowTheEffectsAndTheFlash) {
    TestSurface t(1024, 600);
    Scene3d& s = t.scene();
    s.camera.render_width = 1024, s.camera.render_height = 600;
    // The hook puts six bright vertices in the list on every frame, which gives the glow something
    // to work on without a real effect.
    s.hooks.board_effects = [](Scene3d& sc, const SceneFrameInput&, const Vec3&, const Vec3&) {
        sc.gpu->vfx.additive_vertices.assign(6, VfxVertex{});
    };
    Frame f;
    // The flash lasts 2.6 seconds and its veil is fully transparent at both ends, so the overlay
    // pass appears only for the middle age.
    for (auto [age, overlay] : {std::pair{0.0f, false}, std::pair{1.0f, true}, std::pair{2.6f, false}}) {
        t.dev.clear_log();
        SceneFrameInput in = f.input();
        in.new_game_flash = age;
        scene3d_render_frame(s, t.dev, t.dev.surface_view(), nullptr, in);
        auto labels = pass_labels(t.dev);
        // The source image is drawn first, and three glow passes under one label follow it.
        std::vector<std::string> tail{"energy_only_source", "web_energy_glow", "web_energy_glow", "web_energy_glow"};
        if (overlay) tail.push_back("web_event_overlay");
        ASSERT_GE(labels.size(), tail.size());
        // Comparing from the end ignores the scene's earlier passes, which differ between the
        // first frame and the later ones.
        EXPECT_EQ(std::vector<std::string>(labels.end() - long(tail.size()), labels.end()), tail) << age;
        // The composite is clipped to the viewport; the source pass clears to transparent.
        EXPECT_EQ(find_pass(t.dev, "energy_only_source")->colors[0].load, gpu::LoadOp::Clear);
    }
    ASSERT_TRUE(s.glow);
    // The 1024x600 view is halved so that its longer side fits the limit of 512.
    EXPECT_EQ(s.glow->width, 512u);
    EXPECT_EQ(s.glow->height, 300u);

    // The images are made once per size.
    auto count_glow_textures = [&] {
        size_t n = 0;
        // The label stays the same whatever the size, and objects made earlier remain in the
        // count, so a growing number reveals images being made again.
        for (const auto& o : t.dev.objects()) n += o.kind == gpu::ResourceKind::Texture && o.label == "energy_only_512";
        return n;
    };
    const size_t before = count_glow_textures();
    scene3d_render_frame(s, t.dev, t.dev.surface_view(), nullptr, f.input());
    EXPECT_EQ(count_glow_textures(), before);
    s.camera.board_viewport = BoardViewport{0, 0, 0.25f, 0.5f};
    scene3d_render_frame(s, t.dev, t.dev.surface_view(), nullptr, f.input());
    // The viewport is now 256x300 pixels, which fits the limit without scaling. The changed size
    // replaces the images, adding two textures with this label.
    EXPECT_EQ(count_glow_textures(), before + 2);
    EXPECT_EQ(s.glow->width, 256u);
    EXPECT_EQ(s.glow->height, 300u);
}

TEST(SceneFrame, GlowSizeAndVeilCurve) {
    struct SizeCase {
        uint32_t pw, ph, gw, gh;
    };
    // The longer side is limited to 512 and the shape is kept: for 2000x3 the height would be
    // 0.77, and it is held at 1. An empty view also gives 1x1, so an image can still be made.
    for (const auto& c : {SizeCase{1024, 600, 512, 300}, SizeCase{300, 200, 300, 200}, SizeCase{2000, 3, 512, 1},
                          SizeCase{0, 0, 1, 1}, SizeCase{513, 513, 512, 512}})
        EXPECT_EQ(glow_image_size(c.pw, c.ph), (std::array<uint32_t, 2>{c.gw, c.gh})) << c.pw << "x" << c.ph;
    // No flash, a flash just begun and one that has ended all give exactly zero, which lets the
    // overlay pass be left out.
    EXPECT_EQ(event_veil_alpha(std::nullopt), 0.0f);
    EXPECT_EQ(event_veil_alpha(0.0f), 0.0f);
    EXPECT_EQ(event_veil_alpha(2.6f), 0.0f);
    EXPECT_FLOAT_EQ(event_veil_alpha(1.0f), 0.32f);
    EXPECT_GT(event_veil_alpha(2.3f), 0.0f);
    const auto light = new_game_event_light(0.15f, 7.0f);
    EXPECT_FLOAT_EQ(light[1][0], 0.2f);
    EXPECT_FLOAT_EQ(light[1][2], 7.0f);
    EXPECT_EQ(new_game_event_light(2.6f, 1)[0], (Vec4{}));
}

TEST(SceneFrame, MarksBodiesAndCapacities) {
    TestSurface t;
    Scene3d& s = t.scene();
    Frame f;
    f.marks.push_back(world::SelectedMark{3});
    // Supplies more destinations than there are dot slots; the 70 marks are cut to 64 below, and
    // the 40 bodies to 32.
    for (int i = 0; i < 70; ++i) f.marks.push_back(world::DestinationMark{{uint8_t(i % 9), uint8_t(i % 10)}});
    f.marks.push_back(world::LastMoveMark{{0, 0}, {1, 1}});
    for (uint8_t i = 0; i < 40; ++i) f.bodies.push_back(piece(i, 'p', i % 2, 0, 0));
    scene3d_render_frame(s, t.dev, t.dev.surface_view(), nullptr, f.input());
    EXPECT_EQ(s.mark_list.size(), 64u);
    EXPECT_EQ(s.piece_list.size(), 32u);
    ASSERT_EQ(s.highlight_list.size(), 1u);
    // Piece 3's marker sits at offset 3 * 3 + 1 = 10, the second of its three slots.
    EXPECT_EQ(s.highlight_list[0].slot, s.gpu->slots.pieces + 3 * 3 + 1);
    // Offset 1 holds the second destination, file 1 and rank 1, because the selected mark before
    // it takes no dot slot.
    const Mat& dot = s.gpu->tables.draw_items[s.gpu->slots.dots + 1].mat;
    // Squares are 0.06 apart and the board's centre is at file 4, rank 4.5, so this dot lies at x
    // = -0.18 and z = -0.21. Elements 12 and 14 are the translation of a column-major matrix.
    EXPECT_FLOAT_EQ(dot.model[12], 0.06f * (1 - 4));
    EXPECT_FLOAT_EQ(dot.model[14], 0.06f * (1 - 4.5f));
    // Built-in look: glyph flag, tile = kind + 7 for red (+256 with black at the bottom).
    const Mat& red = s.gpu->tables.draw_items[s.gpu->slots.pieces].mat;
    EXPECT_TRUE(red.params[0] & FLAG_PIECE_GLYPH);
    // 'p' is number 6 when the kinds are counted from 0 in the order "kaehrcp", and red adds 7,
    // giving tile 13.
    EXPECT_EQ(red.params[3], 6u + 7u);
    SceneFrameInput in = f.input();
    in.view_side = 1;
    scene3d_render_frame(s, t.dev, t.dev.surface_view(), nullptr, in);
    // Body 1 is black because sides alternate, and its slot is pieces + 3. Viewed from black's
    // side the tile also carries 256.
    EXPECT_EQ(s.gpu->tables.draw_items[s.gpu->slots.pieces + 3].mat.params[3], 6u + 256u);
}

TEST(SceneFrame, ShardsKeepTheLookTheyWereBornWith) {
    TestSurface t;
    Scene3d& s = t.scene();
    Frame f;
    world::ShardInstance a;
    a.serial = 10, a.spec_index = 1, a.mesh = 'r', a.opacity = 0.5f;
    f.shards = {a};
    f.shards.push_back(a);
    f.shards.back().spec_index = 99;  // no such spec: skipped
    f.dust = {world::DustInstance{10, 0, 0.01f, 0, 0, 0.3f}};
    SceneFrameInput in = f.input();
    in.world_clock = 1;
    scene3d_render_frame(s, t.dev, t.dev.surface_view(), nullptr, in);
    // A shard adds two entries, side and top. The copy with spec 99 adds none, as the fixture has
    // four specs.
    EXPECT_EQ(s.shard_list.size(), 2u);  // side and top of the first
    EXPECT_EQ(s.dust_list.size(), 1u);
    // Copied, because the following frames overwrite the same slot.
    const Mat side0 = s.gpu->tables.draw_items[s.gpu->slots.shard_sides].mat;
    EXPECT_NEAR(side0.base_color[1], 0.4508f, 1e-3);  // sRGB 179 decoded
    EXPECT_FLOAT_EQ(side0.base_color[3], 0.5f);

    // The memory of a shard is kept while it lives and forgotten when the clock runs back.
    s.style_memory[size_t(StyleMemory::Wood)].flags[10] = 1;
    in.world_clock = 2;
    scene3d_render_frame(s, t.dev, t.dev.surface_view(), nullptr, in);
    EXPECT_EQ(s.gpu->tables.draw_items[s.gpu->slots.shard_sides].mat.base_color[0], 1.0f);
    EXPECT_EQ(s.shard_list[0].material, s.gpu->materials.wood);
    // Time going from 2 back to 0.5 means a restart, so serials may be used again and the old
    // flags must not apply to them. The built-in colour returns: 0.3613 is sRGB 162 decoded.
    in.world_clock = 0.5f;
    scene3d_render_frame(s, t.dev, t.dev.surface_view(), nullptr, in);
    EXPECT_NEAR(s.gpu->tables.draw_items[s.gpu->slots.shard_sides].mat.base_color[0], 0.3613f, 1e-3);
}

TEST(SceneFrame, TransitionEndsOnTheFirstFrameAfterItsDuration) {
    TestSurface t;
    Scene3d& s = t.scene();
    // Frame times are passed in explicitly, so the test needs no waiting and does not depend on
    // the machine's speed.
    const auto t0 = CameraClock::now();
    scene_begin_camera_transition(t.surface, t0);
    ASSERT_TRUE(s.camera.camera_transition);
    // The target eye is saved before the flip, because the next frame rewrites it in place.
    const Vec3 from_to = s.camera.camera_transition->to.eye;
    // Flipping mid-way changes the target, not the start.
    Frame f;
    SceneFrameInput in = f.input();
    in.view_side = 1;
    scene3d_render_frame(s, t.dev, t.dev.surface_view(), nullptr, in, std::nullopt,
                         t0 + std::chrono::milliseconds(100));
    ASSERT_TRUE(s.camera.camera_transition);
    EXPECT_EQ(s.camera.camera_transition->start, t0);
    // Seen from the other side the target lies mirrored in z. The start time stays as it was, so
    // the flip does not lengthen the movement.
    EXPECT_FLOAT_EQ(s.camera.camera_transition->to.eye[2], -from_to[2]);
    scene3d_render_frame(s, t.dev, t.dev.surface_view(), nullptr, in, std::nullopt,
                         t0 + std::chrono::milliseconds(1400));
    EXPECT_FALSE(s.camera.camera_transition);
    EXPECT_EQ(s.camera.view_preset, uint8_t(ViewPreset::Topview));
}

}  // namespace

namespace {

TEST(SceneFrame, BoardEffectsOfTheSceneFeedTheGlow) {
    TestSurface t;
    world::PieceScene ps;
    const world::BoardMark arc = world::MoveArcMark{{4, 0}, {4, 4}, 0, {1, 0, 0}};
    ps.marks = {arc};
    // The input borrows from ps and keeps a way back to it, and the board effects are generated
    // from that scene.
    scene3d_render_frame(t.scene(), t.dev, t.dev.surface_view(), nullptr, borrow_scene_frame_input(ps));
    EXPECT_FALSE(t.scene().gpu->vfx.additive_vertices.empty());
    EXPECT_NE(find_pass(t.dev, "energy_only_source"), nullptr);
    // Without the scene behind the input there is nothing to generate.
    t.dev.clear_log();
    SceneFrameInput bare;
    scene3d_render_frame(t.scene(), t.dev, t.dev.surface_view(), nullptr, bare);
    // The vertex list is emptied as well as unused, so the arc of the frame before does not
    // linger.
    EXPECT_TRUE(t.scene().gpu->vfx.additive_vertices.empty());
    EXPECT_EQ(find_pass(t.dev, "energy_only_source"), nullptr);
}

// Compares raw bytes, which is stricter than comparing floats: even 0 and -0 would count as
// different.
bool same_vertices(const std::vector<VfxVertex>& a, const std::vector<VfxVertex>& b) {
    // An empty vector's data() may be null, which memcmp may not be given even for no bytes.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(VfxVertex)) == 0);
}

// An arrow handed to the frame is drawn by its mark's own code: the same vertices as the mark.
TEST(SceneFrame, ArrowsDrawAsTheMarkOfTheirKind) {
    const world::MarkColour amber{0.95f, 0.6f, 0.1f};
    struct Case {
        const char* name;
        SceneArrow arrow;
        world::BoardMark mark;
        bool solid;  // flat arrows are solid, arcs glow
    };
    // Each row pairs an arrow with the mark it should turn into. A ring uses one square as both
    // ends, and the move arc's 5 sets its bend.
    const Case cases[] = {
        {"flat arrow",
         {SceneArrowKind::FlatArrow, {7, 7}, {4, 7}, amber},
         world::FlatArrowMark{{7, 7}, {4, 7}, amber},
         true},
        {"move arc",
         {SceneArrowKind::MoveArc, {1, 9}, {2, 7}, amber, 5},
         world::MoveArcMark{{1, 9}, {2, 7}, 5, amber},
         false},
        {"ring", {SceneArrowKind::Ring, {7, 7}, {7, 7}, amber}, world::RaisedCircleMark{{7, 7}, amber}, true},
    };
    for (const auto& c : cases) {
        TestSurface t;
        world::PieceScene ps;
        // On the grid h2 is x = 0.06 * (7 - 4) = 0.18 and z = 0.06 * (7 - 4.5) = 0.15, so the
        // piece stands exactly on the arrow's first square.
        ps.pieces = {piece(0, 'c', 0, 0.18f, 0.15f)};  // on h2 (7, 7): the arrow starts inset
        ps.world_clock = 0.5f;
        ps.marks = {c.mark};
        // Solid marks carry the clock of the frame before: the second frame has settled it.
        for (int i = 0; i < 2; ++i)
            scene3d_render_frame(t.scene(), t.dev, t.dev.surface_view(), nullptr, borrow_scene_frame_input(ps));
        // Both lists are copied, since the frames below fill the originals again.
        const auto glow = t.scene().gpu->vfx.additive_vertices, solid = t.scene().gpu->vfx.blended_vertices;
        EXPECT_FALSE((c.solid ? solid : glow).empty()) << c.name;

        // The marks are removed first, so any vertices of the next frame come from the arrow
        // alone.
        ps.marks.clear();
        SceneFrameInput in = borrow_scene_frame_input(ps);
        // The span refers to the table's own arrow without copying it, which is fine as the table
        // outlives the frame.
        in.arrows = std::span(&c.arrow, 1);
        scene3d_render_frame(t.scene(), t.dev, t.dev.surface_view(), nullptr, in);
        EXPECT_TRUE(same_vertices(t.scene().gpu->vfx.additive_vertices, glow)) << c.name;
        EXPECT_TRUE(same_vertices(t.scene().gpu->vfx.blended_vertices, solid)) << c.name;

        // A hand-made input without a piece scene still shows its arrows.
        SceneFrameInput bare;
        bare.arrows = std::span(&c.arrow, 1);
        scene3d_render_frame(t.scene(), t.dev, t.dev.surface_view(), nullptr, bare);
        // Without a scene there is no piece to inset from and no clock, so the vertices may differ
        // from the mark's; only their presence is checked.
        EXPECT_FALSE((c.solid ? t.scene().gpu->vfx.blended_vertices : t.scene().gpu->vfx.additive_vertices).empty())
            << c.name;
    }
}

TEST(SceneFrame, ChildMoveArrowsBecomeMoveArcsBentByTheirIndex) {
    world::BoardArrow b;
    b.from_file = 1, b.from_rank = 9, b.to_file = 2, b.to_rank = 7, b.child_index = 7;
    b.r = 0.1f, b.g = 0.2f, b.b = 0.3f;
    const SceneArrow a = scene_arrow_of(b);
    // The child index is carried over unchanged as the arc's bend, which keeps arrows between the
    // same two squares apart.
    EXPECT_EQ(a, (SceneArrow{SceneArrowKind::MoveArc, {1, 9}, {2, 7}, {0.1f, 0.2f, 0.3f}, 7}));
    EXPECT_EQ(scene_arrow_mark(a), (world::BoardMark{world::MoveArcMark{{1, 9}, {2, 7}, 7, {0.1f, 0.2f, 0.3f}}}));
}

// The review board selects the answer's piece beside the user's choice: both get a marker.
TEST(SceneFrame, EverySelectedPieceGetsItsMarker) {
    TestSurface t;
    Scene3d& s = t.scene();
    Frame f;
    for (uint8_t i = 0; i < 4; ++i) f.bodies.push_back(piece(i, 'p', 0, 0.06f * i, 0));
    // A destination stands between the two selections, so the search must go on past the first
    // match and past other kinds of mark.
    f.marks = {world::SelectedMark{1}, world::DestinationMark{{0, 0}}, world::SelectedMark{3}};
    scene3d_render_frame(s, t.dev, t.dev.surface_view(), nullptr, f.input());
    ASSERT_EQ(s.highlight_list.size(), 2u);
    EXPECT_EQ(s.highlight_list[0].slot, s.gpu->slots.pieces + 3 * 1 + 1);
    EXPECT_EQ(s.highlight_list[1].slot, s.gpu->slots.pieces + 3 * 3 + 1);
}

// The raised general of the board world glows with the check pattern, on both board-effect paths.
TEST(SceneFrame, TheGeneralInCheckGlowsWithAndWithoutTheCinematicHooks) {
    world::PieceScene ps;
    ps.pieces = {piece(20, 'k', 1, 0.0f, 0.27f), piece(3, 'r', 0, -0.24f, -0.27f)};
    ps.world_clock = 1.0f;
    ps.check_lift = 20;
    EXPECT_EQ(borrow_scene_frame_input(ps).check_lift, std::optional<uint8_t>(20));
    for (bool hooks : {false, true}) {
        SCOPED_TRACE(hooks ? "hooks" : "plain");
        TestSurface t;
        std::shared_ptr<CinematicState> state;
        if (hooks) state = install_cinematic_hooks(t.scene());
        // Renders a frame from the current state of ps and counts the vertices of style 7, the
        // check pattern.
        auto check_vertices = [&] {
            scene3d_render_frame(t.scene(), t.dev, t.dev.surface_view(), nullptr, borrow_scene_frame_input(ps));
            const auto& v = t.scene().gpu->vfx.additive_vertices;
            return std::count_if(v.begin(), v.end(), [](const VfxVertex& x) { return x.style == 7.0f; });
        };
        ps.check_lift = 20;
        // Six vertices make one quad, so the pattern is drawn once and not by both effect paths
        // together.
        EXPECT_EQ(check_vertices(), 6);
        ps.check_lift.reset();
        // With the lift gone the pattern stops on the next frame, with nothing remembered from the
        // one before.
        EXPECT_EQ(check_vertices(), 0);
    }
}

}  // namespace

namespace {

TEST(SceneFrame, CinematicMayReplaceTheViewBeforeGlobalIsWritten) {
    TestSurface t;
    Scene3d& s = t.scene();
    int calls = 0;
    // The hook changes the global block in memory. It must run before the upload, or the new
    // camera position would come a frame late.
    s.hooks.uniforms = [&](Scene3d&, const SceneFrameInput&, const SceneCamera&, Global& g) {
        ++calls;
        g.cam = {9, 8, 7, 0};
    };
    SceneFrameInput in;
    scene3d_render_frame(s, t.dev, t.dev.surface_view(), nullptr, in);
    EXPECT_EQ(calls, 0);  // only while a cinematic runs
    world::LaunchCinematic launch;
    // The input holds a pointer to the launch, which has to live until the frame is drawn. Its
    // presence is what makes the hook run.
    in.launch = &launch;
    t.dev.clear_log();
    scene3d_render_frame(s, t.dev, t.dev.surface_view(), nullptr, in);
    EXPECT_EQ(calls, 1);
    for (const auto& w : t.dev.buffer_writes())
        if (w.label == "scene3d_global") {
            Global g;
            // The logged bytes have no promised alignment for Global, so they are copied out and
            // not cast.
            std::memcpy(&g, w.bytes.data(), sizeof g);
            EXPECT_EQ(g.cam, (Vec4{9, 8, 7, 0}));
        }
}

}  // namespace

namespace {

TEST(SceneFrame, FlyingShardsKeepTheirLookWhenThePiecesChange) {
    TestSurface t;
    Scene3d& s = t.scene();
    world::ShardInstance a;
    a.serial = 1, a.spec_index = 0, a.mesh = 'k', a.opacity = 1;
    // The second shard differs in serial, which is what its remembered look hangs on, and in
    // shape.
    world::ShardInstance b = a;
    b.serial = 2, b.spec_index = 1;
    std::vector<world::ShardInstance> shards{a};
    SceneFrameInput in;
    in.shards = shards;
    in.world_clock = 1;
    scene3d_render_frame(s, t.dev, t.dev.surface_view(), nullptr, in);

    // The wood set is both present and switched on between the two births, so the shards see
    // different piece looks.
    s.sets.slots[size_t(AssetSetId::Wood)] = SceneAssetSet{};  // wood pieces now shown
    s.sets.pieces.wood = true;
    shards.push_back(b);
    // The list is assigned again because the push_back may have moved its storage.
    in.shards = shards;
    in.world_clock = 2;
    scene3d_render_frame(s, t.dev, t.dev.surface_view(), nullptr, in);
    const auto& items = s.gpu->tables.draw_items;
    EXPECT_LT(items[s.gpu->slots.shard_sides].mat.base_color[0], 0.5f);      // born built-in
    EXPECT_EQ(items[s.gpu->slots.shard_sides + 1].mat.base_color[0], 1.0f);  // born wood
    EXPECT_EQ(items[s.gpu->slots.shard_sides + 1].mat.rough_uv[0], 0.9f);
    // Entries come two to a shard, so index 2 is the first one of the second shard.
    EXPECT_EQ(s.shard_list[2].material, s.gpu->materials.wood);
}

TEST(SceneFrame, LeanTiltsThePiecesTowardsTheViewerOfEitherSide) {
    TestSurface t;
    Scene3d& s = t.scene();
    // The lean is tested in mode 0, with one piece at the board's centre, so position plays no
    // part in the result.
    s.lean_mode = 0;
    std::vector<world::PieceInstance> bodies{piece(0, 'k', 0, 0, 0)};
    SceneFrameInput in;
    in.bodies = bodies;
    scene3d_render_frame(s, t.dev, t.dev.surface_view(), nullptr, in);
    // Copied, as the flipped frame writes its matrix into the same slot.
    const Mat4 red = s.gpu->tables.draw_items[s.gpu->slots.pieces].mat.model;
    in.view_side = 1;
    scene3d_render_frame(s, t.dev, t.dev.surface_view(), nullptr, in);
    const Mat4 black = s.gpu->tables.draw_items[s.gpu->slots.pieces].mat.model;
    // Column 1 (the piece's up axis) leans to -z, or to +z with the board flipped; 1.15 larger.
    EXPECT_NEAR(red[5], 1.15f * std::cos(0.2443461f), 1e-5);
    EXPECT_NEAR(red[6], -1.15f * std::sin(0.2443461f), 1e-5);
    EXPECT_NEAR(black[6], 1.15f * std::sin(0.2443461f), 1e-5);
}

}  // namespace
