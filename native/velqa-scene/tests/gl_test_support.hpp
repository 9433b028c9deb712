// Fixtures of the gui tests: a real (software) OpenGL device whose errors fail the test, and
// an offscreen scene on it that renders a piece scene and reads the pixels back.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velqa-gpu/gl_context.hpp"
#include "velqa-gpu/gl_device.hpp"
#include "velqa-scene/scene_offscreen.hpp"

namespace velqa::scene::gl_test {

class GlDeviceTest : public ::testing::Test {
protected:
    // Skips the test without an OpenGL 4.5 display; the caller's SetUp returns when
    // IsSkipped() or HasFatalFailure().
    void open_gl(const std::string& name) {
        auto gl = gpu::create_gl_context({name, 64, 64});
        if (!gl) GTEST_SKIP() << "no OpenGL 4.5 display: " << gl.error();
        gl_ = std::move(*gl);
        auto dev = gpu::create_gl_device({gpu::TextureFormat::Rgba8UnormSrgb, 16, 16});
        ASSERT_TRUE(dev) << dev.error().message;
        dev_ = std::move(*dev);
        dev_->set_error_callback([this](const std::string& m) { errors_.push_back(m); });
    }
    // After the caller has dropped its own GPU objects: the device goes, and any GL error
    // reported during the test fails it.
    void close_gl() {
        dev_.reset();
        if (!errors_.empty()) ADD_FAILURE() << "GL error: " << errors_.front();
    }

    gpu::GlContext gl_;
    std::unique_ptr<gpu::Device> dev_;
    std::vector<std::string> errors_;
};

class OffscreenSceneTest : public GlDeviceTest {
protected:
    // The scene of the built assets at width x height; skips like open_gl.
    void open_scene(const std::string& name, uint32_t width, uint32_t height) {
        open_gl(name);
        if (IsSkipped() || HasFatalFailure()) return;
        auto o = open_offscreen_scene(*dev_, width, height, std::filesystem::path(VELQA_BINARY_DIR) / "assets");
        ASSERT_TRUE(o) << o.error();
        scene_.emplace(std::move(*o));
        width_ = width, height_ = height;
    }
    void close_scene() {
        scene_.reset();
        close_gl();
    }
    // One frame of `ps` (and the arrows), RGBA8 sRGB-encoded, top row first; black when the
    // read fails.
    std::vector<uint8_t> render_and_read(const world::PieceScene& ps, std::span<const SceneArrow> arrows = {}) {
        render_offscreen(*scene_, ps, CameraClock::now(), arrows);
        auto px = read_offscreen(*scene_);
        EXPECT_TRUE(px) << px.error();
        return px ? *px : std::vector<uint8_t>(size_t(width_) * height_ * 4);
    }

    std::optional<OffscreenScene> scene_;
    uint32_t width_ = 0, height_ = 0;
};

}  // namespace velqa::scene::gl_test
