// The render surface: the one object through which the program draws into its window.
// It owns the GPU device, the window's presentable surface and its configuration, the
// interface renderer, the scene's half of the surface (`scene_surface`: size, format,
// quality tier, the reduced-resolution and cinematic targets and the 3D scene itself),
// the upscale pass, the glass chain, the GPU timing slots, the per-frame timing figures
// and the capture state. The shell creates it over the window, keeps it on the main
// thread and drops it with the window; each frame is `render_surface_frame`
// (frame_present.hpp).
//
// The window's surface is a seam (`WindowSurface`): over an SDL window with a current
// OpenGL context the device draws into its surface texture and presenting copies that
// into the back buffer and swaps (vsync'd); tests put a recording device behind it.
// Not movable: the scene half points at the upscale sampler and layout.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velqa-gpu/gpu.hpp"
#include "velqa-scene/scene3d.hpp"
#include "velqa-ui/capture.hpp"
#include "velqa-ui/glass_blur.hpp"
#include "velqa-ui/gpu_timing.hpp"
#include "velqa-ui/renderer.hpp"

struct SDL_Window;

namespace velqa::ui {

enum class AcquireStatus : std::uint8_t { Acquired, Suboptimal, Outdated, Lost, Timeout, Occluded, Error };

struct SurfaceCapabilities {
    std::vector<gpu::TextureFormat> formats;  // preferred first
    bool copy_source = true;                  // the frame can be copied (glass copy, readback)
    bool view_formats = true;                 // textures may be viewed in their linear twin
};

struct SurfaceConfiguration {
    std::uint32_t usage = gpu::TextureUsage::RenderAttachment;
    gpu::TextureFormat format = gpu::TextureFormat::Rgba8UnormSrgb;
    std::uint32_t width = 1, height = 1;
    bool vsync = true;
    std::uint32_t max_frame_latency = 2;
};

class WindowSurface {
public:
    virtual ~WindowSurface() = default;
    virtual SurfaceCapabilities capabilities() const = 0;
    // The adapter and device for this window, drawing in `format`.
    virtual std::expected<std::unique_ptr<gpu::Device>, std::string> request_device(gpu::TextureFormat format) = 0;
    virtual std::expected<void, std::string> configure(gpu::Device& device, const SurfaceConfiguration& config) = 0;
    // Outdated when the window's drawable size no longer matches the configuration.
    virtual AcquireStatus acquire(gpu::Device& device, const SurfaceConfiguration& config) = 0;
    virtual void present(gpu::Device& device) = 0;
    // The window's inner size in physical pixels.
    virtual std::array<std::uint32_t, 2> inner_size() const = 0;
};

// The surface of an SDL window whose OpenGL 4.5 core context is current.
std::expected<std::unique_ptr<WindowSurface>, std::string> create_gl_window_surface(SDL_Window* window);

struct UpscaleResources {
    gpu::BindGroupLayout layout;  // 2D texture at 0, filtering sampler at 1
    gpu::Sampler sampler;
    gpu::Pipeline pipeline;
};

struct RenderSurface {
    RenderSurface() = default;
    RenderSurface(const RenderSurface&) = delete;
    RenderSurface& operator=(const RenderSurface&) = delete;
    ~RenderSurface();

    std::unique_ptr<gpu::Device> device;     // first: dropped last
    std::unique_ptr<WindowSurface> surface;  // none: every frame is skipped
    SurfaceConfiguration config;
    // Size (physical pixels, at least 1), format, linear twin, quality tier, base render
    // scale, theme at creation, scene sample count, "scaled_scene" and "cine_scene"
    // targets, the scene and the last scene error.
    scene::SceneSurface scene_surface;
    bool can_copy_frame = false;
    float scale_factor = 1;
    bool board_visible = false;
    std::uint32_t msaa_samples = 1;
    bool grab_frames = false;
    std::array<std::uint8_t, 3> clear_rgb{0, 0, 0};
    UpscaleResources upscale;
    GlassChain glass;
    std::optional<TextureId> glass_texture;
    std::optional<UiRenderer> ui_renderer;
    std::vector<GpuTimingSlot> timing_slots;
    float timestamp_period = 1;  // nanoseconds per tick
    bool timestamps_available = false;
    std::uint32_t gpu_samples = 0;
    float gpu_ms = 0, cpu_encode_ms = 0, acquire_ms = 0, present_ms = 0;
    // Where this frame's CPU time went inside `cpu_encode_ms` (ms): texture uploads, the scene
    // and its upscale, the glass chain, the interface's draw. A software renderer does its
    // drawing here too, wherever it waits for a target it must read. Then the capture or
    // frame grab's readback, outside `cpu_encode_ms`.
    float textures_ms = 0, scene_ms = 0, glass_ms = 0, ui_draw_ms = 0, readback_ms = 0;
    // Timing stages: the GPU finishes each stage before the next, so a stage's drawing is
    // counted in it and not in whichever later call waits for it. For the frame-timing log only.
    bool finish_stages = false;
    // The glass chain runs only while the interface may sample its texture.
    bool glass_chain = true;
    // A still scene is drawn once into a target of its own and that image shown again while
    // nothing in it changes (the scene goes through the target at tier 0 too, one more copy).
    bool keep_still_scene = false;
    bool scene_reused = false;  // this frame showed the kept image
    // The interface's Background lists are drawn once over what lies under them (the scene's
    // image or the clear colour) and that picture copied in again while neither changes.
    bool keep_still_background = false;
    bool background_reused = false;  // this frame showed the kept picture
    struct KeptBackground {
        gpu::Texture texture;
        std::uint32_t width = 0, height = 0;
        std::vector<std::uint8_t> key;  // what it was drawn from (UiRenderer::lists_key and the base)
    };
    std::optional<KeptBackground> kept_background;
    std::uint64_t scene_draws = 0;  // how many times the scene was drawn: the base a kept picture lies on
    // A frame with the last shown frame's draw lists over the same kept scene, no texture
    // drawn into since, would paint the same pixels: it is neither drawn nor presented, and
    // the window keeps showing them. `present_again` (a new, resized or exposed window)
    // draws the next frame whatever it holds.
    bool repeat_unchanged = false;
    bool present_again = true;
    bool frame_repeated = false;  // this frame was the last shown one: nothing drawn
    std::vector<std::uint8_t> shown_key;  // what the last shown frame was drawn from
    std::uint64_t shown_texture_changes = 0;
    std::optional<std::string> capture_path;
    std::optional<GrabbedFrame> last_frame;
    // The linear view of the surface texture the interface draws through (made again when
    // the surface texture changes).
    std::optional<gpu::TextureView> surface_linear_view;
    std::uint32_t surface_linear_of = 0;
    // Raised by the device-lost callback (which may run on another thread).
    std::shared_ptr<std::atomic<bool>> gpu_lost = std::make_shared<std::atomic<bool>>(false);
};

struct RenderSurfaceOptions {
    bool vsync = true;
    // The shell's handler of GPU errors not tied to one call (validation, driver); the
    // device logs them as "[gpu] ..." without one.
    std::function<void(const std::string&)> uncaptured_error;
};

// rgba8unorm for rgba8unorm-srgb, bgra8unorm for bgra8unorm-srgb, else none.
std::optional<gpu::TextureFormat> linear_twin(gpu::TextureFormat format);
// 4 when the device draws on real hardware and both the colour and the depth format allow
// four samples, else 1.
std::uint32_t scene_sample_count_for(const gpu::Device& device, gpu::TextureFormat colour);

// Creation in order: device, capabilities, sample count, configuration, interface
// renderer, upscale and glass resources, timing slots. The error is what the shell shows
// after "[shell] init GPU thất bại: ".
std::expected<std::unique_ptr<RenderSurface>, std::string> create_render_surface(
    std::unique_ptr<WindowSurface> surface, const RenderSurfaceOptions& options = {});

// A zero side is ignored (a minimised window keeps its size).
void resize_surface(RenderSurface& rs, std::uint32_t width, std::uint32_t height);
// Clamped to 3; the same tier changes nothing.
void set_quality_tier(RenderSurface& rs, std::uint8_t tier);
// Fractions of the window (x, y, w, h); none when no board is shown.
void set_board_viewport(RenderSurface& rs, std::optional<scene::BoardViewport> viewport);
void set_overview_camera(RenderSurface& rs, bool on, scene::CameraInstant now = scene::CameraClock::now());
void begin_slow_camera_tween(RenderSurface& rs, scene::CameraInstant now = scene::CameraClock::now());

}  // namespace velqa::ui
