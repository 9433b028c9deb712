/*
 * Builds and maintains what is needed to draw into an SDL OpenGL window: the device, the interface
 * renderer, the upscale and glass resources and the scene's surface settings. Creation asks the
 * window surface for its format first, makes the device for it, then configures and fills the
 * rest, giving up at the first error. Later calls change size, quality or camera; size and tier
 * are kept even while no scene is loaded, whereas camera changes need one. The scene surface
 * points into the render surface that owns it, so the two share one lifetime.
 */
#include "velqa-ui/render_surface.hpp"

#include <SDL.h>

#include <algorithm>
#include <cstdio>

#include "velqa-gpu/gl_device.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/shaders/scene_upscale_glsl.hpp"

namespace velqa::ui {

using scene::BoardViewport;
using scene::CameraInstant;
using scene::CameraState;
using scene::resize_scaled_scene_target;
using scene::SavedView;
using scene::Scene3d;
using scene::scene_camera_preset;
using scene::scene_current_camera;
using scene::scene_override_fit;
using scene::scene_render_scale;
using scene::SceneSurface;
using scene::ViewPreset;

namespace {

// Borrows the window, which must outlive this object.
class GlWindowSurface final : public WindowSurface {
public:
    explicit GlWindowSurface(SDL_Window* w) : window_(w) {}

    // The device's surface texture is sRGB with a linear twin through texture views,
    // whatever the window's visual: presenting copies its bytes unchanged.
    SurfaceCapabilities capabilities() const override { return {{gpu::TextureFormat::Rgba8UnormSrgb}, true, true}; }

    std::expected<std::unique_ptr<gpu::Device>, std::string> request_device(gpu::TextureFormat format) override {
        const auto size = inner_size();
        auto d = gpu::create_gl_device({format, size[0], size[1]});
        if (!d) return std::unexpected(d.error().message);
        return std::move(*d);
    }

    std::expected<void, std::string> configure(gpu::Device& device, const SurfaceConfiguration& c) override {
        // The device is made for one format, so a reconfiguration can change the size and vsync
        // but not the format.
        if (c.format != device.surface_format())
            return std::unexpected(std::string("format differs from the device's"));
        device.resize_surface(c.width, c.height);
        // A driver may refuse vsync; the interval is then set to 0 and configuring still succeeds.
        if (SDL_GL_SetSwapInterval(c.vsync ? 1 : 0) != 0 && c.vsync) SDL_GL_SetSwapInterval(0);
        return {};
    }

    // The zero test comes first: the configured size is at least 1x1, so a window without area
    // would otherwise count as Outdated. After a resize this returns Outdated until the new size
    // has been configured.
    AcquireStatus acquire(gpu::Device&, const SurfaceConfiguration& c) override {
        const auto size = inner_size();
        if (size[0] == 0 || size[1] == 0) return AcquireStatus::Occluded;
        if (size[0] != c.width || size[1] != c.height) return AcquireStatus::Outdated;
        return AcquireStatus::Acquired;
    }

    void present(gpu::Device& device) override {
        // The device's image has to reach the window's back buffer before the swap shows it.
        device.present();
        SDL_GL_SwapWindow(window_);
    }

    std::array<std::uint32_t, 2> inner_size() const override {
        int w = 0, h = 0;
        // Drawable size is in pixels, which on high-density displays can exceed the window size
        // SDL reports.
        SDL_GL_GetDrawableSize(window_, &w, &h);
        return {std::uint32_t(std::max(w, 0)), std::uint32_t(std::max(h, 0))};
    }

private:
    SDL_Window* window_;
};

// The binding numbers, texture 0 and sampler 1, must agree with the shader module. The pipeline is
// tied to the given target format.
std::expected<UpscaleResources, gpu::Error> create_upscale(gpu::Device& device, gpu::TextureFormat format) {
    UpscaleResources u;
    u.layout = device.create_bind_group_layout({"scene_upscale",
                                                {{0, gpu::BindingKind::Texture, gpu::Stage::Fragment, 1},
                                                 {1, gpu::BindingKind::Sampler, gpu::Stage::Fragment}}});
    gpu::SamplerDesc sd;
    sd.label = "scene_upscale";
    u.sampler = device.create_sampler(sd);
    gpu::PipelineDesc pd;
    pd.label = "scene_upscale";
    pd.vertex_glsl = glsl_module_stage(shaders::scene_upscale, true, "vs");
    pd.fragment_glsl = glsl_module_stage(shaders::scene_upscale, false, "fs");
    pd.layouts = {&u.layout};
    pd.targets = {{format, std::nullopt, gpu::ColorWrite::All}};
    auto p = device.create_pipeline(pd);
    if (!p) return std::unexpected(p.error());
    u.pipeline = std::move(*p);
    return u;
}

}  // namespace

std::expected<std::unique_ptr<WindowSurface>, std::string> create_gl_window_surface(SDL_Window* window) {
    if (!window) return std::unexpected(std::string("create_surface: no window"));
    // The context must be current on the calling thread, since SDL tracks it per thread.
    if (!SDL_GL_GetCurrentContext())
        return std::unexpected(std::string("create_surface: no OpenGL context is current"));
    return std::unique_ptr<WindowSurface>(new GlWindowSurface(window));
}

// A destructor's body runs before any member is destroyed, so these resets happen while the device
// still exists, in whatever order the members are declared.
RenderSurface::~RenderSurface() {
    // GPU objects go before the device that made them; the scene first.
    scene_surface.scene.reset();
    scene_surface.scaled_scene.reset();
    scene_surface.second_target.reset();
    kept_background.reset();
    surface_linear_view.reset();
    timing_slots.clear();
    glass = {};
    ui_renderer.reset();
    upscale = {};
}

// Returns none for a format that is not one of these sRGB two, including one already linear;
// callers then choose their own fallback.
std::optional<gpu::TextureFormat> linear_twin(gpu::TextureFormat format) {
    if (format == gpu::TextureFormat::Rgba8UnormSrgb) return gpu::TextureFormat::Rgba8Unorm;
    if (format == gpu::TextureFormat::Bgra8UnormSrgb) return gpu::TextureFormat::Bgra8Unorm;
    return std::nullopt;
}

// Colour and depth attachments of one pass need the same sample count, so 4 is used only if both
// formats allow it: colour 8 with depth 2 gives 1. Software renderers always get 1.
std::uint32_t scene_sample_count_for(const gpu::Device& device, gpu::TextureFormat colour) {
    if (device.software_renderer()) return 1;
    return device.max_samples(colour) >= 4 && device.max_samples(gpu::TextureFormat::Depth32Float) >= 4 ? 4 : 1;
}

// On an early return the half-built rs, with its device, is destroyed before the window surface,
// which is still held by the parameter.
std::expected<std::unique_ptr<RenderSurface>, std::string> create_render_surface(std::unique_ptr<WindowSurface> surface,
                                                                                 const RenderSurfaceOptions& options) {
    if (!surface) return std::unexpected(std::string("create_surface: no window surface"));
    auto rs = std::make_unique<RenderSurface>();
    // The capabilities come from the window here, so the device can be made for the
    // surface format it will draw in.
    const SurfaceCapabilities caps = surface->capabilities();
    if (caps.formats.empty())
        return std::unexpected(std::string("surface: adapter không present được lên surface này"));
    const gpu::TextureFormat format = caps.formats.front();
    auto device = surface->request_device(format);
    if (!device) return std::unexpected("device: " + device.error());
    rs->device = std::move(*device);
    gpu::Device& dev = *rs->device;
    // Set before any resource is made, so errors raised while creating them reach the callback
    // too.
    if (options.uncaptured_error) dev.set_error_callback(options.uncaptured_error);

    SceneSurface& ss = rs->scene_surface;
    ss.device = &dev;
    ss.colour_format = format;
    // Without view formats the surface cannot be seen through its linear twin, so none is offered
    // to the scene.
    ss.linear_view_format = caps.view_formats ? linear_twin(format) : std::nullopt;

    rs->msaa_samples = scene_sample_count_for(dev, format);
    ss.scene_sample_count = rs->msaa_samples;
    std::printf("[gpu] scene MSAA samples=%u\n", rs->msaa_samples);

    const auto inner = surface->inner_size();
    rs->can_copy_frame = caps.copy_source;
    rs->config.usage = gpu::TextureUsage::RenderAttachment | (caps.copy_source ? gpu::TextureUsage::CopySrc : 0u);
    rs->config.format = format;
    // A minimised window can report 0; the configuration never goes below 1x1.
    rs->config.width = std::max(inner[0], 1u);
    rs->config.height = std::max(inner[1], 1u);
    rs->config.vsync = options.vsync;
    rs->config.max_frame_latency = 2;
    if (auto r = surface->configure(dev, rs->config); !r) return std::unexpected("surface configure: " + r.error());

    // The interface writes its sRGB bytes as they are: it draws through the linear twin.
    auto ui = UiRenderer::create(dev, linear_twin(format).value_or(format));
    if (!ui) return std::unexpected("interface renderer: " + ui.error().message);
    rs->ui_renderer.emplace(std::move(*ui));

    auto up = create_upscale(dev, format);
    if (!up) return std::unexpected(up.error().message);
    rs->upscale = std::move(*up);
    // These pointers lead into *rs, as does ss.device to what it owns, so the object must stay
    // where it was allocated and not be moved from.
    ss.sampler = &rs->upscale.sampler;
    ss.texture_sampler_layout = &rs->upscale.layout;

    auto glass = create_glass_resources(dev, format);
    if (!glass) return std::unexpected(glass.error().message);
    rs->glass = std::move(*glass);

    const bool timestamps = dev.has_timestamp_queries();
    if (timestamps) {
        rs->timing_slots = create_gpu_timing_slots(dev);
        rs->timestamp_period = 1.0f;  // GL timestamps count nanoseconds
    }
    std::printf("[gpu] hardware timestamps=%s\n", timestamps ? "true" : "false");
    std::fflush(stdout);

    ss.width = rs->config.width;
    ss.height = rs->config.height;
    ss.quality_tier = 0;
    // A copy of the theme at creation; a later theme switch does not change it by itself.
    ss.light_theme = is_liquid_light();
    rs->surface = std::move(surface);
    return rs;
}

// A zero size is ignored, so a minimised window keeps its last targets. The scene size and the
// configuration are updated together, and before the scaled target is rebuilt from them. A failed
// configure is reported to the device and the resize still goes on.
void resize_surface(RenderSurface& rs, std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return;
    rs.present_again = true;
    rs.scene_surface.width = width, rs.scene_surface.height = height;
    rs.config.width = width, rs.config.height = height;
    if (rs.surface)
        if (auto r = rs.surface->configure(*rs.device, rs.config); !r)
            rs.device->report_error("surface configure: " + r.error());
    resize_scaled_scene_target(rs.scene_surface);
}

void set_quality_tier(RenderSurface& rs, std::uint8_t tier) {
    // Tiers run from 0 to 3; 7 is taken as 3.
    tier = std::min<std::uint8_t>(tier, 3);
    if (tier == rs.scene_surface.quality_tier) return;
    rs.scene_surface.quality_tier = tier;
    resize_scaled_scene_target(rs.scene_surface);
    // The tier is kept without a scene, but a loaded one holds its own scale and has to be told.
    if (rs.scene_surface.scene)
        rs.scene_surface.scene->render_scale = scene_render_scale(tier, rs.scene_surface.base_render_scale);
}

void set_board_viewport(RenderSurface& rs, std::optional<BoardViewport> viewport) {
    // Recorded before the scene check, so visibility is right even while no scene is loaded.
    rs.board_visible = viewport.has_value();
    if (!rs.scene_surface.scene) return;
    Scene3d& s = *rs.scene_surface.scene;
    CameraState& c = s.camera;
    // An unchanged viewport skips the refit; an absent one goes on every time.
    if (viewport && c.board_viewport == viewport) return;
    c.board_viewport = viewport;
    // The comma joins both assignments under this condition. A camera_lock of 1, 2 or 3 keeps the
    // present camera; 0 or 4 lets it be refitted.
    if (!(s.camera_lock % 2 == 1 || s.camera_lock == 2))
        c.override_camera = scene_override_fit(c), c.override_fitted = true;
    // A running transition gets a new end point, so it finishes at the top view for the new
    // viewport and not the old one.
    if (c.camera_transition) c.camera_transition->to = scene_camera_preset(c, std::uint8_t(ViewPreset::Topview));
}

void set_overview_camera(RenderSurface& rs, bool on, CameraInstant now) {
    if (!rs.scene_surface.scene) return;
    CameraState& c = rs.scene_surface.scene->camera;
    // Preset 255 marks an empty slot, so a default SavedView has to carry it for the clearing
    // further down to work.
    const bool saved = c.saved_view.preset != 255;
    if (on) {
        // A repeated switch-on must not overwrite the saved view with the overview itself.
        if (saved) return;
        // Takes the camera as it stands at now, even in mid-transition, and must do so before the
        // override and transition are cleared.
        c.saved_view = SavedView{c.view_preset, scene_current_camera(c, now)};
        c.override_camera.reset();
        c.camera_transition.reset();
        c.fit_view.reset();
        c.view_preset = std::uint8_t(ViewPreset::Topview);
        return;
    }
    const SavedView view = c.saved_view;
    c.saved_view = SavedView{};
    if (!saved) return;
    c.camera_transition.reset();
    c.fit_view.reset();
    c.view_preset = view.preset;
    // The saved camera returns as an override that is not marked as fitted, so the user gets back
    // the exact view and not just its preset.
    c.override_camera = view.camera;
    c.override_fitted = false;
}

// Not recursion: the SceneSurface argument selects the overload for that type.
void begin_slow_camera_tween(RenderSurface& rs, CameraInstant now) { begin_slow_camera_tween(rs.scene_surface, now); }

}  // namespace velqa::ui
