/*
 * Checks the scene's GLSL at three depths: as text, through glslangValidator, and as pipelines
 * built by the OpenGL driver. Each check starts from scene_glsl_source, which gives one source per
 * output mode, and the two compiling tests cut single stages out of it with scene_glsl_stage. The
 * text tests need no tool or display. The validator test fails when its tool is missing, while the
 * driver test skips when no context can be made.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "velqa-render/gpu/gl_context.hpp"
#include "velqa-render/gpu/gl_device.hpp"
#include "velqa-render/scene/shader.hpp"

using namespace velqa::render;
namespace fs = std::filesystem;

namespace {

// Counts matches that don't overlap, since each search resumes after the last hit. `what` must not
// be empty, because the position would then never advance.
size_t count(const std::string& s, std::string_view what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + what.size())) ++n;
  return n;
}

const char* kEntries[] = {"vs_main", "vs_shadow", "vs_background", "fs_main", "fs_background"};

TEST(SceneShader, PlaceholdersAreAllReplaced) {
  std::string_view tpl = scene_glsl_template();
  EXPECT_GT(count(std::string(tpl), "{{POISSON_N}}"), 1u);
  EXPECT_EQ(count(std::string(tpl), "{{TO_OUTPUT}}"), 3u);
  for (bool srgb : {false, true}) {
    std::string s = scene_glsl_source(srgb);
    EXPECT_EQ(s.find("{{"), std::string::npos) << "srgb=" << srgb;
    EXPECT_NE(s.find("const float NORMAL_BIAS = 0.0006;"), std::string::npos);
    EXPECT_NE(s.find("const float DEPTH_BIAS = 0.00006;"), std::string::npos);
    EXPECT_NE(s.find("const float EVENT_LIGHT_RANGE = 0.85;"), std::string::npos);
    EXPECT_NE(s.find("const vec2 POISSON[32] = vec2[32](vec2(0.125000, 0.000000), "), std::string::npos);
    EXPECT_NE(s.find("room_ibl"), std::string::npos);
  }
}

TEST(SceneShader, OutputConversionOnlyForLinearTargets) {
  std::string lin = scene_glsl_source(false);
  std::string srgb = scene_glsl_source(true);
  // Three matches the number of {{TO_OUTPUT}} marks in the template, so each mark must have become
  // the conversion in one mode and the remark about hardware in the other.
  EXPECT_EQ(count(lin, "col = vec3(senc(col.r), senc(col.g), senc(col.b));"), 3u);
  EXPECT_EQ(count(srgb, "senc(col"), 0u);
  EXPECT_EQ(count(srgb, "hardware encodes on store"), 3u);
}

TEST(SceneShader, PoissonDiskHasThirtyTwoGoldenAnglePoints) {
  std::string d = poisson_disk_glsl();
  EXPECT_EQ(count(d, "vec2("), 32u);
  // rfind with start 0 can only match at the front, so this tests for a prefix. Point 0 is
  // sqrt(0.5/32) = 0.125 at angle 0.
  EXPECT_EQ(d.rfind("vec2[32](vec2(0.125000, 0.000000), vec2(", 0), 0u);
  // Point 1: r = sqrt(1.5/32), theta = 2.3999631.
  float r = std::sqrt(1.5f / 32.0f);
  char want[64];
  // r is about 0.2165, which gives a point near (-0.1596, 0.1462). The six decimals must match the
  // generator's own formatting.
  std::snprintf(want, sizeof want, "vec2(%.6f, %.6f)", r * std::cos(2.3999631f), r * std::sin(2.3999631f));
  EXPECT_NE(d.find(want), std::string::npos) << d.substr(0, 80);
}

// The substituted stages, checked by the reference GLSL front end.
TEST(SceneShader, GlslangAcceptsEveryStage) {
  if (std::system("glslangValidator -v > /dev/null 2>&1") != 0) FAIL() << "glslangValidator missing (glslang-tools)";
  // The process id keeps test runs going on at the same time out of each other's files.
  fs::path dir = fs::temp_directory_path() / ("scene-shader-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (bool srgb : {false, true}) {
    std::string src = scene_glsl_source(srgb);
    for (const char* e : kEntries) {
      // The validator picks the shader stage from the extension, so the entry's first letter has
      // to decide it.
      fs::path p = dir / (std::string(e) + (srgb ? "_srgb" : "_linear") + (e[0] == 'v' ? ".vert" : ".frag"));
      // The temporary stream is closed at the end of this statement, so the file is complete
      // before the validator opens it.
      std::ofstream(p) << scene_glsl_stage(src, e);
      std::string cmd = "glslangValidator '" + p.string() + "' > '" + p.string() + ".log' 2>&1";
      if (std::system(cmd.c_str()) != 0) {
        std::ifstream log(p.string() + ".log");
        std::string text((std::istreambuf_iterator<char>(log)), {});
        // This failure isn't fatal, so the remaining stages are still checked and the folder is
        // still removed.
        ADD_FAILURE() << p << ":\n" << text;
      }
    }
  }
  fs::remove_all(dir);
}

TEST(SceneShaderGui, CompilesAndLinksOnTheDriver) {
  using namespace velqa::render::gpu;
  auto ctx = create_gl_context({"scene-shader", 16, 16});
  if (!ctx) GTEST_SKIP() << "no OpenGL 4.5 display: " << ctx.error();
  // Declared after the context, so it is destroyed before it.
  auto dev = create_gl_device();
  ASSERT_TRUE(dev) << dev.error().message;
  // The attributes fill bytes 0 to 43 of the 48-byte stride: 12 + 12 + 8 + 12, with the last 4
  // bytes left over.
  VertexBufferLayout scene_vertex{48, StepMode::Vertex,
                                  {{0, VertexFormat::Float32x3, 0},
                                   {1, VertexFormat::Float32x3, 12},
                                   {2, VertexFormat::Float32x2, 24},
                                   {3, VertexFormat::Float32x3, 32}}};
  for (bool srgb : {false, true}) {
    std::string src = scene_glsl_source(srgb);
    TextureFormat target = srgb ? TextureFormat::Rgba8UnormSrgb : TextureFormat::Rgba8Unorm;
    struct Case {
      const char* vs;
      const char* fs;
    } cases[] = {{"vs_main", "fs_main"}, {"vs_shadow", nullptr}, {"vs_background", "fs_background"}};
    for (const auto& c : cases) {
      PipelineDesc pd;
      pd.label = std::string(c.vs) + (srgb ? " srgb" : " linear");
      pd.vertex_glsl = scene_glsl_stage(src, c.vs);
      if (c.fs) {
        pd.fragment_glsl = scene_glsl_stage(src, c.fs);
        pd.targets = {{target}};
      }
      // Wrapping in string_view compares the text, not the pointers. The background stage is built
      // with no vertex buffer.
      if (std::string_view(c.vs) != "vs_background") pd.vertex_buffers = {scene_vertex};
      pd.depth = DepthStencilState{};
      auto p = (*dev)->create_pipeline(pd);
      EXPECT_TRUE(p) << (p ? "" : p.error().message);
    }
  }
}

}  // namespace
