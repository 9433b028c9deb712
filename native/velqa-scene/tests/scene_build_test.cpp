/*
 * Builds the whole 3D scene from the generated assets and checks meshes, draw items, materials and
 * targets, along with the helpers that make cloth, stone, fitted models, the shadow view and the
 * room light. Most builds go through build_on to a recording device, and results are checked by
 * following ids from the scene's tables to what the device recorded. Tests that need missing or
 * broken files change an AssetsCopy, so the shared tree stays intact for the others. One test
 * repeats the build on a real OpenGL driver and is skipped where there is none.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <webp/encode.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>

#include "velqa-gpu/gl_context.hpp"
#include "velqa-gpu/gl_device.hpp"
#include "velqa-gpu/recording_device.hpp"
#include "velqa-scene/backdrops.hpp"
#include "velqa-scene/face_textures.hpp"
#include "velqa-scene/scene_build.hpp"
#include "velqa-scene/shader.hpp"

using namespace velqa::scene;
namespace gpu = velqa::gpu;
namespace fs = std::filesystem;

namespace {

// This tree has to exist before the tests run: AssetsCopy walks it with an iterator that throws
// when the folder is missing.
const fs::path kAssets = fs::path(VELQA_BINARY_DIR) / "assets";

// Side comes before kind: fmt_name('b', 'k') gives zi3z-classic-face-bk.webp.
std::string fmt_name(char s, char k) { return std::string("zi3z-classic-face-") + s + k + ".webp"; }

TEST(SceneBuild, ClothIsDeterministicWithItsVariantBase) {
    auto a = procedural_cloth_texture(512, 0), b = procedural_cloth_texture(512, 0);
    ASSERT_EQ(a.pixels.size(), 512u * 512u * 4u);
    EXPECT_EQ(a.pixels, b.pixels);
    // First pixel: x = y = 0 gives g = 52 * |sin 0|^15 = 0 for green and 0 for grey.
    uint32_t c = 23819u * 1664525u + 1013904223u;
    // c is one multiply-and-add step that wraps modulo 2^32, here to 2006519534. Divided by 2^32
    // that is about 0.467, so n is about -0.59 within a range of -9 to 9, and the green channel
    // rounds from 89.41 to 89.
    double n = (double(c) / 4294967296.0 - 0.5) * 18.0;
    EXPECT_EQ(a.pixels[1], uint8_t(std::round(90 + n)));
    auto grey = procedural_cloth_texture(1024, 1);
    ASSERT_EQ(grey.pixels.size(), 1024u * 1024u * 4u);
    // The same first noise value serves the other variant and size; only the base differs, so 92 -
    // 0.59 rounds to 91.
    EXPECT_EQ(grey.pixels[0], uint8_t(std::round(92 + n)));
    double green = 0;
    // Both bytes are promoted to int before the subtraction, so a pixel with more red than green
    // counts as negative and does not wrap.
    for (size_t i = 0; i < a.pixels.size(); i += 4) green += a.pixels[i + 1] - a.pixels[i];
    EXPECT_GT(green / (512.0 * 512.0), 40.0) << "variant 0 is green";
}

TEST(SceneBuild, FaceSetNeedsTheInteriorAndAllFourteenFaces) {
    const fs::path dir = fs::path(VELQA_BINARY_DIR) / "scene_build_test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto touch = [&](const std::string& n) { std::ofstream(dir / n) << "x"; };
    touch("zi3z-classic-interior.webp");
    // Two sides by seven kinds make 14 names; leaving out rp writes 13, so the set is one face
    // short until the next touch. The files hold just an x, so the probe goes by presence and does
    // not decode.
    for (char s : std::string_view("br"))
        for (char k : std::string_view("kaehrcp"))
            if (!(s == 'r' && k == 'p')) touch(fmt_name(s, k));
    EXPECT_FALSE(probe_face_set(dir, "classic"));
    touch("zi3z-classic-face-rp.webp");
    EXPECT_TRUE(probe_face_set(dir, "classic"));
    fs::remove(dir / "zi3z-classic-interior.webp");
    fs::create_directory(dir / "zi3z-classic-interior.webp");  // a folder is not a regular file
    EXPECT_FALSE(probe_face_set(dir, "classic"));
    fs::remove_all(dir);
}

// An assets folder of links to the generated files, which a test may then change.
struct AssetsCopy {
    fs::path dir;
    explicit AssetsCopy(const std::string& name) : dir(fs::path(VELQA_BINARY_DIR) / ("scene_build_" + name)) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The walk reaches a folder before its contents, so the parent exists when a link is made.
        // Folders are created for real and not linked: through a linked folder, a removal in the
        // copy would delete the shared file.
        for (const auto& e : fs::recursive_directory_iterator(kAssets)) {
            auto rel = fs::relative(e.path(), kAssets);
            if (e.is_directory())
                fs::create_directories(dir / rel);
            else
                fs::create_symlink(e.path(), dir / rel);
        }
    }
    // remove_all deletes symbolic links themselves and does not follow them, so the generated
    // files survive.
    ~AssetsCopy() { fs::remove_all(dir); }
    void write_webp(const std::string& rel, uint32_t w, uint32_t h) const {
        std::vector<uint8_t> px(size_t(w) * h * 4, 200);
        uint8_t* out = nullptr;
        // The stride is in bytes, four per pixel. The encoder allocates the output buffer, which
        // has to go back through WebPFree once the file is written.
        size_t n = WebPEncodeLosslessRGBA(px.data(), int(w), int(h), int(w * 4), &out);
        fs::remove(dir / rel);
        std::ofstream(dir / rel, std::ios::binary).write(reinterpret_cast<const char*>(out), std::streamsize(n));
        WebPFree(out);
    }
    void touch(const std::string& rel) const {
        fs::remove(dir / rel);  // never write through the link
        std::ofstream(dir / rel) << "x";
    }
};

std::expected<std::unique_ptr<Scene3dGpu>, std::string> build_on(
    gpu::Device& d, const fs::path& assets, std::span<const velqa::world::ShardSpec> specs = {},
    gpu::TextureFormat format = gpu::TextureFormat::Rgba8UnormSrgb) {
    // The 64 x 48 size and four samples are fixed here, and the checks on the depth target rely on
    // them. The shard specs are passed on as a span, so the caller keeps them alive during the
    // build.
    Scene3dBuildInput in;
    in.device = &d;
    in.surface_format = format;
    in.width = 64;
    in.height = 48;
    in.assets_dir = assets;
    in.shard_specs = specs;
    in.samples = 4;
    return scene3d_build(in);
}

velqa::world::ShardSpec tetra_shard() {
    velqa::world::ShardSpec s;
    s.vertices = {{0, 0, 0}, {0.01f, 0, 0}, {0, 0.01f, 0}, {0, 0, 0.01f}};
    s.triangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    // One of the four entries is set, which goes with the three vertices, a single triangle, that
    // the build test expects in the shard's top mesh.
    s.top = {0, 0, 0, 1};
    return s;
}

TEST(SceneBuild, BuildsEveryObjectOnTheGeneratedAssets) {
    gpu::RecordingDevice dev;
    const std::vector<velqa::world::ShardSpec> specs{tetra_shard(), tetra_shard()};
    auto built = build_on(dev, kAssets, specs);
    ASSERT_TRUE(built) << built.error();
    const Scene3dGpu& g = **built;
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(dev.errors().empty()) << dev.errors().front();

    // Meshes by label with the vertex counts of their builders.
    std::map<std::string, std::vector<uint32_t>> counts;
    // A mesh knows its buffer id but not its label, so the label comes from the device's object
    // list, matched by kind as well as id.
    for (const auto& m : g.tables.meshes) {
        for (const auto& o : dev.objects())
            if (o.kind == gpu::ResourceKind::Buffer && o.id == m.buffer.id()) counts[o.label].push_back(m.vertex_count);
    }
    const std::pair<const char*, uint32_t> expected[] = {
        {"ground", 6},
        {"slab", 36},
        {"grid", 126 * 36},
        {"river", 6},
        {"jade_son", 2592 - 96 * 3},
        {"jade_rims", 2 * 48 * 36},
        {"marker", 3072},
        {"dot", 72},
        {"dust", 36},
    };
    for (auto [label, n] : expected) {
        // operator[] adds an empty list for an unknown label, so a missing mesh fails here with
        // size 0 and a duplicate with size 2, each naming its label.
        ASSERT_EQ(counts[label].size(), 1u) << label;
        EXPECT_EQ(counts[label][0], n) << label;
    }
    EXPECT_EQ(counts["setup_trays"], (std::vector<uint32_t>{360, 360}));
    EXPECT_EQ(counts["shard_side_0"].size() + counts["shard_top_1"].size(), 2u);
    EXPECT_EQ(g.meshes.shard_side.size(), 2u);
    EXPECT_EQ(g.tables.meshes[g.meshes.shard_top[1]].vertex_count, 3u);
    ASSERT_FALSE(g.meshes.board.empty());
    EXPECT_EQ(g.meshes.board.size(), g.board_model.primitives.size());
    EXPECT_GT(g.tables.meshes[g.meshes.template_mesh].vertex_count, 0u);

    // Draw items: furniture, one per board primitive, then the per-instance ranges.
    const size_t prims = g.board_model.primitives.size();
    // The ranges lie end to end, so each start is the sum of the lengths before it. With 3 board
    // primitives, pieces start at 9, dots at 105, shard sides at 169, shard tops at 389 and dust
    // at 609, and the table ends at 699. A new item in front shifts every later range.
    EXPECT_EQ(g.tables.draw_items.size(), 6 + prims + 96 + 64 + 440 + 90);
    EXPECT_EQ(g.slots.pieces, 6 + prims);
    EXPECT_EQ(g.slots.dots, g.slots.pieces + 96);
    EXPECT_EQ(g.slots.shard_sides, g.slots.dots + 64);
    EXPECT_EQ(g.slots.shard_tops, g.slots.shard_sides + 220);
    EXPECT_EQ(g.slots.dust, g.slots.shard_tops + 220);
    const Mat& ground = g.tables.draw_items[g.slots.ground].mat;
    // The first params word is a set of flag bits, compared whole so that an extra bit fails too.
    // The second carries a float by its bit pattern, hence bits_f32 below.
    EXPECT_EQ(ground.params[0], 9u);
    EXPECT_FLOAT_EQ(ground.rough_uv[1], 5.0f);
    EXPECT_FLOAT_EQ(bits_f32(ground.params[1]), 1.0f);
    EXPECT_EQ(g.tables.draw_items[g.slots.backdrop].mat.params[0], 33u);
    EXPECT_EQ(g.tables.draw_items[g.slots.grid].mat.params[0], 4u);
    const Mat& sel = g.tables.draw_items[g.slots.pieces + 1].mat;
    EXPECT_FLOAT_EQ(sel.base_color[3], 0.88f);
    EXPECT_EQ(g.tables.draw_items[g.slots.pieces].mat, g.piece_template);
    EXPECT_TRUE(g.piece_template.params[0] & FLAG_RECEIVE);
    for (size_t i = 0; i < prims; ++i) {
        const auto& p = g.board_model.primitives[i];
        uint32_t flags = g.tables.draw_items[g.slots.board[i]].mat.params[0];
        EXPECT_TRUE(flags & FLAG_RECEIVE);
        // bool() reduces the masked bit to true or false so that it compares with the name test. A
        // primitive without a name must not glow, and the name is tested before it is read.
        EXPECT_EQ(bool(flags & FLAG_EVENT_GLOW), p.name && p.name->starts_with("Reference_Gold")) << i;
    }
    EXPECT_EQ(g.board_opaque.size(), prims);

    // Materials: defaults first, the keyed ones cached under their keys.
    EXPECT_EQ(g.materials.defaults, 0u);
    // at() throws for a key that was not cached, so a missing registration fails the test and does
    // not pass as index 0.
    auto keyed = [&](uint32_t key) { return g.tables.material_cache.at(MaterialKey::single(key)); };
    ASSERT_TRUE(g.materials.stone_top);
    EXPECT_EQ(keyed(kStoneTopKey), *g.materials.stone_top);
    // The board keeps its modelled top (the light board); the dark look waits for the choice.
    ASSERT_TRUE(g.stone_top);
    EXPECT_EQ(g.stone_top->dark_material, *g.materials.stone_top);
    // The look of the top is stored twice, as a material index in the opaque list and as a Mat in
    // the draw item. Both have to be on the light side here; changing just one would mix the two
    // looks.
    EXPECT_EQ(g.board_opaque[g.stone_top->primitive].material, g.stone_top->light_material);
    EXPECT_NE(g.stone_top->light_material, g.stone_top->dark_material);
    EXPECT_EQ(g.tables.draw_items[g.slots.board[g.stone_top->primitive]].mat, g.stone_top->light_mat);
    EXPECT_FALSE(g.stone_top->light_mat.params[0] & FLAG_IBL_MR);
    EXPECT_TRUE(g.stone_top->dark_mat.params[0] & FLAG_IBL_MR);
    ASSERT_TRUE(g.materials.river);
    EXPECT_EQ(keyed(kRiverKey), *g.materials.river);
    EXPECT_EQ(keyed(6000), g.materials.backdrop);
    EXPECT_EQ(g.materials.theme_wide, keyed(6001));
    EXPECT_EQ(g.materials.theme_tall, keyed(6002));
    EXPECT_TRUE(g.theme_wide_loaded && g.theme_tall_loaded);
    // Two sides by seven kinds, with the same pair of letters as map key and as input to the cache
    // key.
    EXPECT_EQ(g.materials.wood_faces.size(), 14u);
    EXPECT_EQ(g.materials.faces.size(), 14u);
    EXPECT_EQ(keyed(wood_face_key('b', 'k')), g.materials.wood_faces.at({'b', 'k'}));
    EXPECT_EQ(keyed(face_key('r', 'p')), g.materials.faces.at({'r', 'p'}));

    // The generated tree carries every optional set.
    EXPECT_TRUE(g.available.wood && g.available.classic && g.available.cream && g.available.moss &&
                g.available.imperial && g.available.boxwood);

    // Targets, shadow map and the room environment upload.
    auto desc_of = [&](const gpu::Texture& t) { return dev.texture_desc(t.id()); };
    EXPECT_EQ(desc_of(g.depth.texture)->samples, 4u);
    EXPECT_EQ(desc_of(g.depth.texture)->width, 64u);
    EXPECT_EQ(desc_of(g.coverage.texture)->format, gpu::TextureFormat::Rgba8UnormSrgb);
    EXPECT_EQ(desc_of(g.shadow_map)->width, 2048u);
    EXPECT_EQ(desc_of(g.shadow_map)->samples, 1u);
    EXPECT_EQ(g.shadow_map_size, 2048u);
    bool room_written = false;
    for (const auto& w : dev.texture_writes())
        if (w.texture == g.room_env.id()) {
            room_written = true;
            // 6144 bytes are 768 texels of four half floats, and 1024 such rows make 6291456
            // bytes.
            EXPECT_EQ(w.region.bytes_per_row, 6144u);
            EXPECT_EQ(w.region.rows_per_image, 1024u);
            EXPECT_EQ(w.bytes.size(), kRoomEnvBytes);
        }
    // Without this flag the loop would pass silently if no write ever reached the room texture.
    EXPECT_TRUE(room_written);
    // The seed mixes in the process id, so it changes between runs, yet the test can work it out
    // because it shares the process with the build.
    EXPECT_EQ(g.effects_seed, uint64_t(::getpid()) ^ 0x9E3779B97F8A83FBull);
    EXPECT_EQ(g.assets_dir, kAssets);
}

TEST(SceneBuild, FailingStepsGiveTheirMessages) {
    gpu::RecordingDevice dev;
    struct Case {
        const char* name;
        std::function<void(const AssetsCopy&)> change;
        std::string prefix;
    };
    // Each case spoils one thing. A removed file gives a read error, an x in place of a GLB gives
    // a parse error, and the 1024 x 512 atlas is a valid picture that fails on its shape alone.
    const Case cases[] = {
        {"glyph", [](const AssetsCopy& a) { fs::remove(a.dir / "zi3z-glyph-bk.webp"); },
         "wood face bk: loi doc file: "},
        {"atlas shape", [](const AssetsCopy& a) { a.write_webp("zi3z-piece-surface-classic.webp", 1024, 512); },
         "piece surface atlas must be 1024 square"},
        {"atlas", [](const AssetsCopy& a) { fs::remove(a.dir / "zi3z-piece-surface-legacy.webp"); },
         "piece surface atlas legacy: "},
        {"board", [](const AssetsCopy& a) { fs::remove(a.dir / kModelDir / "stone-board-mobile.glb"); },
         "board GLB: stone-board-mobile.glb: "},
        {"piece", [](const AssetsCopy& a) { a.touch(std::string(kModelDir) + "/piece-body-mobile.glb"); },
         "jade GLB: piece-body-mobile.glb: loi GLB: "},
        {"backdrop",
         [](const AssetsCopy& a) {
             // Both pictures have to go, since the fallback would otherwise serve and the build
             // would succeed.
             fs::remove(a.dir / kApprovedBackdrop);
             fs::remove(a.dir / kFallbackBackdrop);
         },
         "approved backdrop: " +
             (fs::path(VELQA_BINARY_DIR) / "scene_build_fail_backdrop" / kFallbackBackdrop).string()},
    };
    for (const auto& c : cases) {
        // The copy lives for one round, so cases do not affect each other. Its folder is
        // scene_build_fail_ plus the case name, which the backdrop case spells out in its expected
        // path; renaming that case means changing both.
        AssetsCopy a(std::string("fail_") + c.name);
        c.change(a);
        auto r = build_on(dev, a.dir);
        ASSERT_FALSE(r) << c.name;
        EXPECT_TRUE(r.error().starts_with(c.prefix)) << c.name << ": " << r.error();
    }
}

TEST(SceneBuild, OptionalFilesOnlySetFlags) {
    AssetsCopy a("optional");
    fs::remove(a.dir / kDarkStoneTexture);
    fs::remove(a.dir / kThemeTallBackdrop);
    fs::remove(a.dir / kApprovedBackdrop);  // the fallback picture serves
    const std::string m = kModelDir;
    a.touch(m + "/wood-board-mobile.glb");  // no wood pieces
    fs::remove(a.dir / m / "wood-piece-mobile.glb");
    // These classic files hold only an x, yet the set is expected to be available: the build
    // checks that they are there and does not load them.
    a.touch(m + "/classic-board-mobile.glb");
    a.touch(m + "/classic-piece-mobile.glb");
    a.touch("zi3z-classic-interior.webp");
    for (char s : std::string_view(kFaceSides))
        for (char k : std::string_view(kFaceKinds)) a.touch(std::string("zi3z-classic-face-") + s + k + ".webp");
    a.touch(m + "/boxwood-piece-mobile.glb");
    fs::remove(a.dir / "zi3z-boxwood-face-rp.webp");  // one face short
    // A linear surface: the shader encodes its own output, every colour target takes the format.
    gpu::RecordingDevice dev(gpu::TextureFormat::Bgra8Unorm);
    auto built = build_on(dev, a.dir, {}, gpu::TextureFormat::Bgra8Unorm);
    ASSERT_TRUE(built) << built.error();
    Scene3dGpu& g = **built;
    EXPECT_EQ(g.scene_glsl, scene_glsl_source(false));
    // Keeps the check above meaningful: if both sources were the same text, it would pass
    // whichever one was chosen.
    EXPECT_NE(g.scene_glsl, scene_glsl_source(true));
    EXPECT_EQ(dev.texture_desc(g.coverage.texture.id())->format, gpu::TextureFormat::Bgra8Unorm);
    EXPECT_FALSE(g.available.wood);
    EXPECT_TRUE(g.available.classic);
    EXPECT_FALSE(g.available.boxwood);
    EXPECT_FALSE(g.materials.stone_top);
    EXPECT_FALSE(g.stone_top);
    for (uint32_t item : g.slots.board) EXPECT_FALSE(g.tables.draw_items[item].mat.params[0] & FLAG_IBL_MR);
    EXPECT_TRUE(g.theme_wide_loaded);
    EXPECT_FALSE(g.theme_tall_loaded);
    EXPECT_FALSE(g.materials.theme_tall);
    // The picture is uploaded when it is first drawn, not by the build.
    EXPECT_EQ(g.tables.materials[g.materials.backdrop].base, g.tables.default_view);
    ASSERT_TRUE(show_backdrop(g.tables, g.backdrop_pictures, g.materials.backdrop));
    const auto* backdrop = dev.texture_desc(g.tables.materials[g.materials.backdrop].base->texture.id());
    // The wide approved picture was removed, so this is the size of the fallback, which is still
    // registered under the approved key.
    EXPECT_EQ(backdrop->width, 1280u);
    EXPECT_EQ(backdrop->height, 720u);
    EXPECT_EQ(g.tables.material_cache.at(MaterialKey::single(kApprovedBackdropKey)), g.materials.backdrop);
}

TEST(SceneBuild, DarkStoneTopBlendsByMetalness) {
    // One pixel fully metal, one bare stone; the stone image is resized to the albedo's size.
    velqa::image::RgbaImage albedo{2, 1, {200, 100, 50, 77, 200, 100, 50, 77}};
    // Green is roughness and blue is metalness, so the blend weight w is 1 for the first pixel and
    // 0 for the second.
    velqa::image::RgbaImage mr{2, 1, {0, 128, 255, 255, 0, 255, 0, 255}};
    velqa::image::RgbaImage stone{1, 1, {255, 255, 255, 255}};
    auto r = blend_dark_stone_top(albedo, mr, stone, 1.0f, 1.0f);
    ASSERT_TRUE(r) << r.error();
    const auto& b = r->base.pixels;
    const auto& m = r->metallic_roughness.pixels;
    // Full metal keeps its albedo. In both pixels the alpha of 77 comes from the albedo and not
    // from the stone's 255.
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 4), (std::vector<uint8_t>{200, 100, 50, 77}));
    EXPECT_EQ(std::vector<uint8_t>(m.begin(), m.begin() + 4), (std::vector<uint8_t>{255, 128, 255, 255}));
    // w = 0: 0.55 of linear white, encoded again.
    const uint8_t grey = uint8_t(std::round((1.055 * std::pow(0.55, 1 / 2.4) - 0.055) * 255));
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 4, b.end()), (std::vector<uint8_t>{grey, grey, grey, 77}));
    EXPECT_EQ(std::vector<uint8_t>(m.begin() + 4, m.end()),
              (std::vector<uint8_t>{uint8_t(std::round(0.12 * 255)), uint8_t(std::round(0.85 * 255)), 0, 255}));
    // Factors alone without a metallic-roughness image.
    auto plain = blend_dark_stone_top(albedo, {}, stone, 1.0f, 0.5f);
    ASSERT_TRUE(plain);
    // With no image the factors apply to every pixel, and 0.5 * 255 = 127.5 rounds to 128.
    EXPECT_EQ(plain->metallic_roughness.pixels[1], uint8_t(std::round(0.5 * 255)));
    velqa::image::RgbaImage small{1, 1, {0, 0, 0, 255}};
    // Unlike the stone picture, a metallic-roughness image of another size is refused and not
    // resized.
    auto bad = blend_dark_stone_top(albedo, small, stone, 1.0f, 1.0f);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "stone top MR 1x1 must match its albedo 2x1");
}

TEST(SceneBuild, FittingFillsTheBoxPerAxis) {
    GlbModel m;
    GlbPrimitive p;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The NaN vertex must stay out of the bounds, or the results for the other two would be lost.
    // From those, x runs from 1 to 3 and z from 5 to 9.
    p.positions = {{1, 2, 5}, {3, 2, 9}, {nan, 2, 7}};
    p.normals = {{1, 0, 1}, {0, 0, 0}, {0, 1, 0}};
    m.primitives.push_back(p);
    fit_model_to_box(m, {0.5f, 0.1f, 2.0f});
    const auto& q = m.primitives[0].positions;
    // x has size 2 and centre 2, so its scale is 0.5 / 2 = 0.25 and 1 becomes -0.25. z has size 4
    // and centre 7, so its scale is 0.5 and 5 becomes -1.
    EXPECT_FLOAT_EQ(q[0][0], -0.25f);
    EXPECT_FLOAT_EQ(q[1][0], 0.25f);
    EXPECT_FLOAT_EQ(q[0][1], 0.0f);  // flat axis: scale 1, centred
    EXPECT_FLOAT_EQ(q[0][2], -1.0f);
    EXPECT_FLOAT_EQ(q[1][2], 1.0f);
    // n / scale = (1 / 0.25, 0, 1 / 0.5), normalised; a zero normal turns up.
    const auto& n = m.primitives[0].normals;
    EXPECT_NEAR(n[0][0], 4 / std::hypot(4.0, 2.0), 1e-6);
    EXPECT_NEAR(n[0][2], 2 / std::hypot(4.0, 2.0), 1e-6);
    EXPECT_EQ(n[1], (std::array<float, 3>{0, 1, 0}));

    auto missing = load_fitted_glb(fs::path(VELQA_BINARY_DIR) / "no-such-dir", "x.glb", kPieceBox);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "x.glb: " + (fs::path(VELQA_BINARY_DIR) / "no-such-dir" / "x.glb").string() +
                                   ": Không có tệp hoặc thư mục này");
}

TEST(SceneBuild, ShadowViewLooksAtTheBoardFromTheLight) {
    const Mat4 m = shadow_view_projection();
    auto apply = [&](std::array<float, 3> p) {
        std::array<float, 4> o{};
        for (int r = 0; r < 4; ++r)
            o[size_t(r)] = m[size_t(r)] * p[0] + m[size_t(4 + r)] * p[1] + m[size_t(8 + r)] * p[2] + m[size_t(12 + r)];
        return o;
    };
    auto c = apply({0, 0, 0});
    EXPECT_NEAR(c[0], 0, 1e-6);
    EXPECT_NEAR(c[1], 0, 1e-6);
    // The depth comes to about 0.4915. As w is 1, clip coordinates can be compared without a
    // division.
    EXPECT_NEAR(c[2], 1.5 * 0.338983 - 0.016949, 1e-5);
    EXPECT_NEAR(c[3], 1, 1e-6);
    // The view's right axis (-0.7474, 0, 0.6644) scaled by 1 / 0.7.
    auto r = apply({-0.7474f * 0.7f, 0, 0.6644f * 0.7f});
    EXPECT_NEAR(r[0], 1, 1e-3);
    EXPECT_NEAR(r[1], 0, 1e-3);
}

TEST(SceneBuildGui, BuildsOnTheDriver) {
    // The context is declared before the device, so it is destroyed after it and is still there
    // when the device goes away.
    auto ctx = gpu::create_gl_context({"scene-build", 64, 64});
    if (!ctx) GTEST_SKIP() << "no OpenGL 4.5 display: " << ctx.error();
    auto dev = gpu::create_gl_device({gpu::TextureFormat::Rgba8UnormSrgb, 64, 48});
    ASSERT_TRUE(dev) << dev.error().message;
    std::vector<std::string> errors;
    (*dev)->set_error_callback([&](const std::string& e) { errors.push_back(e); });
    for (uint32_t samples : {1u, 4u}) {
        Scene3dBuildInput in;
        in.device = dev->get();
        in.surface_format = gpu::TextureFormat::Rgba8UnormSrgb;
        in.width = 64;
        in.height = 48;
        in.assets_dir = kAssets;
        // A driver that offers fewer than four samples for this depth format is tested at its own
        // limit.
        in.samples = std::min(samples, (*dev)->max_samples(gpu::TextureFormat::Depth32Float));
        auto built = scene3d_build(in);
        ASSERT_TRUE(built) << built.error();
        EXPECT_TRUE((*built)->pipe_opaque && (*built)->pipe_blended && (*built)->pipe_shadow &&
                    (*built)->pipe_backdrop);
        EXPECT_TRUE((*built)->vfx.pipeline_additive && (*built)->glow.pipeline_blur);
        // The room environment reads back as uploaded, half floats and all, on a row that is not the first.
        auto row = (*dev)->read_texture((*built)->room_env, 0, {0, 700, kRoomEnvWidth, 1});
        ASSERT_TRUE(row) << row.error().message;
        // Row 700 starts at byte 700 * 768 * 8 = 4300800. A row well inside the image also catches
        // an upload that gets the row stride or order wrong, which row 0 could hide.
        auto bytes = room_environment_bytes().subspan(size_t(700) * kRoomEnvWidth * 8, size_t(kRoomEnvWidth) * 8);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), row->begin(), row->end()));
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST(SceneBuild, RoomEnvironmentFillsTheCubeLayoutTheShaderReads) {
    auto bytes = room_environment_bytes();
    ASSERT_EQ(bytes.size(), kRoomEnvBytes);
    // A half float has a sign bit, five exponent bits with bias 15 and ten mantissa bits; exponent
    // 0 has no implied leading 1. For example, 0x3C00 has exponent 15 and mantissa 0, which gives
    // 1.0.
    auto half = [](uint16_t h) {
        int e = (h >> 10) & 31, m = h & 1023;
        double v = e == 0 ? m / 1024.0 * std::exp2(-14) : (1 + m / 1024.0) * std::exp2(e - 15);
        return (h & 0x8000) ? -v : v;
    };
    auto texel = [&](uint32_t x, uint32_t y) {
        std::array<double, 4> c;
        for (size_t k = 0; k < 4; ++k) {
            // Eight bytes per texel and two per channel, low byte first.
            size_t i = (size_t(y) * kRoomEnvWidth + x) * 8 + k * 2;
            c[k] = half(uint16_t(bytes[i] | bytes[i + 1] << 8));
        }
        return c;
    };
    // Faces of 2^m texels for m = 8 .. 4 stacked from the top, then six blurred 16-texel
    // levels beside the smallest, 48 texels apart; nothing below row 992.
    struct Block {
        // size is the edge of one cube face; a block is three faces wide and two high.
        uint32_t x, y, size;
    };
    std::vector<Block> used;
    // The sizes 256, 128, 64, 32 and 16 start at rows 0, 512, 768, 896 and 960. Each start is the
    // previous one plus two faces, and the last block ends at row 992.
    for (uint32_t m = 8; m >= 4; --m) used.push_back({0, 4 * (256 - (1u << m)), 1u << m});
    for (uint32_t k = 1; k <= 6; ++k) used.push_back({48 * k, 960, 16});
    for (const auto& b : used)
        for (uint32_t y = b.y; y < b.y + 2 * b.size; y += 3)
            for (uint32_t x = b.x; x < b.x + 3 * b.size; x += 3) {
                auto c = texel(x, y);
                // Alpha 1 marks a filled texel, while the unused area below is expected to have
                // alpha 0. Steps of 3 keep the scan short and still sample every face.
                ASSERT_TRUE(c[0] > 0 && c[1] > 0 && c[2] > 0 && std::isfinite(c[0]) && c[3] == 1.0) << x << "," << y;
            }
    for (uint32_t y = 992; y < kRoomEnvHeight; y += 7)
        for (uint32_t x = 0; x < kRoomEnvWidth; x += 5) EXPECT_EQ(texel(x, y)[3], 0.0) << x << "," << y;
    // The roughest level (diffuse light) varies smoothly: no neighbours far apart inside a face.
    double worst = 0;
    // The sixth blurred block begins at x = 288, y = 960. Its first face ends at x = 303, so x
    // stops at 302 and x + 1 does not cross into the next face, where a jump would be legitimate.
    for (uint32_t y = 961; y < 975; ++y)
        for (uint32_t x = 6 * 48 + 1; x < 6 * 48 + 15; ++x)
            worst = std::max(worst, std::fabs(texel(x + 1, y)[1] - texel(x, y)[1]) / texel(x, y)[1]);
    EXPECT_LT(worst, 0.2);
}

}  // namespace
