/*
 * Draws and presents one window frame, reusing kept pictures where their inputs have not changed.
 * After texture changes and the surface's acquisition, the scene is drawn or reused, a base
 * picture is put into the window's texture, the glass chain blurs it and the interface's lists go
 * on top. RenderSurface carries the state from frame to frame: the keys of what was shown, the
 * kept images and the timing slots. GPU times are therefore read back by a later frame than the
 * one they measure.
 */
#include "velqa-ui/frame_present.hpp"

#include <chrono>

#include "velqa-ui/palette.hpp"

namespace velqa::ui {

using scene::create_sampled_render_target;
using scene::SampledRenderTarget;
using scene::scene3d_draw_prepared_frame;
using scene::scene3d_prepare_frame;
using scene::SceneFrameInput;
using scene::SceneSurface;

namespace {

using Clock = std::chrono::steady_clock;

float ms_since(Clock::time_point start) {
    const auto d = Clock::now() - start;
    return d.count() < 0 ? 0.0f : float(std::chrono::duration<double, std::milli>(d).count());
}

// The view of the current surface texture in the format's linear twin, or the plain surface view
// when there is no twin. It is cached under the texture's id and made anew when another texture
// comes up, so a returned reference must not be held across frames.
const gpu::TextureView& interface_view(RenderSurface& rs) {
    const gpu::Device& dev = *rs.device;
    const auto twin = linear_twin(rs.config.format);
    if (!twin) return dev.surface_view();
    const std::uint32_t id = dev.surface_texture().id();
    if (!rs.surface_linear_view || rs.surface_linear_of != id) {
        rs.surface_linear_view = rs.device->create_view(dev.surface_texture(), {"surface_linear", *twin});
        rs.surface_linear_of = id;
    }
    return *rs.surface_linear_view;
}

// One byte per channel, red lowest: {1, 2, 3} gives 0x030201.
std::uint64_t clear_word(const RenderSurface& rs) {
    return std::uint64_t(rs.clear_rgb[0]) | std::uint64_t(rs.clear_rgb[1]) << 8u | std::uint64_t(rs.clear_rgb[2]) << 16u;
}

// What a kept picture was drawn from: the interface's lists, then the scene under them (drawn
// or not, which drawing, into which target), a word of the caller's, the window's size and
// what lies under no scene.
std::vector<std::uint8_t> drawn_from(const RenderSurface& rs, bool scene_drawn, const SampledRenderTarget* offscreen,
                                     std::uint64_t word, std::uint64_t clear, std::vector<std::uint8_t> lists) {
    // `scene_draws` grows with each real drawing of the scene, so a redrawn scene changes the key
    // even under identical interface lists. With no scene drawn it is left at 0, so that an old
    // count cannot make equal frames differ.
    const std::uint64_t base[] = {scene_drawn,     scene_drawn ? rs.scene_draws : 0, offscreen ? offscreen->view.id() : 0,
                                  word,            rs.config.width,                  rs.config.height,
                                  clear};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(base);
    lists.insert(lists.end(), bytes, bytes + sizeof base);
    return lists;
}

}  // namespace

void collect_gpu_timings(RenderSurface& rs) {
    rs.device->poll(false);
    // With no finished sample, `gpu_ms` keeps its earlier value. render_surface_frame zeroes
    // `gpu_samples` first, so that field tells whether `gpu_ms` is new in this frame.
    const GpuTimingSample s = collect_gpu_timings(*rs.device, rs.timing_slots, rs.timestamp_period);
    if (s.samples) {
        rs.gpu_samples = 1;
        rs.gpu_ms = s.ms;
    }
}

FrameStatus render_surface_frame(RenderSurface& rs, const FullOutput& ui, const SceneFrameInput& scene,
                                 float pixels_per_point) {
    (void)pixels_per_point;  // the draw lists carry their own points-to-pixels scale
    const auto t0 = Clock::now();
    rs.gpu_samples = 0;
    rs.frame_repeated = false;
    // Zeroed ahead of the early returns, so a skipped or reconfigured frame does not report an
    // earlier frame's durations.
    rs.cpu_encode_ms = rs.acquire_ms = rs.present_ms = 0;
    rs.textures_ms = rs.scene_ms = rs.glass_ms = rs.ui_draw_ms = rs.readback_ms = 0;
    rs.timestamps_available = !rs.timing_slots.empty();
    if (rs.timestamps_available) collect_gpu_timings(rs);

    UiRenderer& renderer = *rs.ui_renderer;
    const auto textures_start = Clock::now();
    // Texture changes are applied before the surface is checked, so they also take effect in
    // frames that end up skipped, and later draw lists can refer to them.
    renderer.update_textures(ui.textures);
    renderer.free_textures(ui.textures);
    rs.textures_ms = ms_since(textures_start);

    if (!rs.surface) return FrameStatus::Skipped;
    gpu::Device& dev = *rs.device;
    const auto acquire_start = Clock::now();
    switch (rs.surface->acquire(dev, rs.config)) {
        case AcquireStatus::Acquired:
        case AcquireStatus::Suboptimal: break;
        case AcquireStatus::Outdated:
        case AcquireStatus::Lost:
            // Stays set until a frame is really presented, which keeps the repeat check below from
            // passing over the first frame after a reconfiguration.
            rs.present_again = true;
            if (auto r = rs.surface->configure(dev, rs.config); !r) dev.report_error("surface configure: " + r.error());
            return FrameStatus::Reconfigured;
        default: return FrameStatus::Skipped;
    }
    rs.acquire_ms = ms_since(acquire_start);
    const gpu::Texture& frame_texture = dev.surface_texture();
    const gpu::TextureView& frame_view = dev.surface_view();

    GpuTimingSlot* slot = nullptr;
    // When no slot is free the frame is simply not timed; hence the check of `slot` before each
    // use.
    if (auto i = pick_gpu_timing_slot(rs.timing_slots)) slot = &rs.timing_slots[*i];

    // Scene.
    const auto scene_start = Clock::now();
    SceneSurface& ss = rs.scene_surface;
    const bool scene_drawn = ss.scene && rs.board_visible;
    const SampledRenderTarget* offscreen = nullptr;
    rs.scene_reused = false;
    if (scene_drawn) {
        const bool same = scene3d_prepare_frame(*ss.scene, dev, scene);
        const auto sized = [&](std::optional<SampledRenderTarget>& t, const char* label) -> SampledRenderTarget& {
            // A target of another size is replaced. `kept_view` still names the view of the old
            // one, so the scene is drawn afresh into the new target.
            if (!t || t->width != ss.width || t->height != ss.height)
                t = create_sampled_render_target(ss, ss.width, ss.height, label);
            return *t;
        };
        // The scaled target comes first, then the one for result and launch scenes, then the still
        // image. With none of them `offscreen` stays null and the scene is drawn straight into the
        // window's texture.
        if (ss.scaled_scene) {
            offscreen = &*ss.scaled_scene;
        } else if ((scene.result || scene.launch) && ss.linear_view_format) {
            offscreen = &sized(ss.second_target, "cine_scene");
        } else if (rs.keep_still_scene) {
            offscreen = &sized(ss.still_scene, "still_scene");
        }
        // Reuse needs an unchanged scene and a target that still holds its image. `kept_view` is 0
        // after a frame drawn straight into the window or with a result or launch, so the frame
        // after such a one draws again.
        rs.scene_reused = rs.keep_still_scene && same && offscreen && ss.kept_view == offscreen->view.id();
        std::optional<gpu::TimestampWrites> ts;
        if (slot) ts = gpu::TimestampWrites{&slot->query_set, 0, std::nullopt};
        if (!rs.scene_reused) {
            scene3d_draw_prepared_frame(*ss.scene, dev, offscreen ? offscreen->view : frame_view, nullptr, scene, ts);
            ++rs.scene_draws;
        }
        // Only a target of the scene's own keeps its image; the window's is drawn over.
        ss.kept_view = offscreen && !scene.result && !scene.launch ? offscreen->view.id() : 0;
    }

    // The same frame again: the window already shows it.
    std::vector<std::uint8_t> frame_key;
    // Captured, grabbed and glass frames leave `frame_key` empty. The empty key is stored at the
    // end as well, so the next frame cannot match it with a key of its own.
    if (rs.repeat_unchanged && !rs.capture_path && !rs.grab_frames && !(is_liquid_light() && rs.glass_chain)) {
        frame_key = drawn_from(rs, scene_drawn, offscreen, frame_texture.id(), clear_word(rs),
                               renderer.lists_key(ui.draw, 0, ui.draw.lists.size()));
        // Equal lists are not enough: a texture may have new contents under the same id, which
        // only the change counter shows. A repeated frame returns Presented without calling
        // present, and `frame_repeated` tells the two cases apart.
        if (!rs.present_again && (!scene_drawn || rs.scene_reused) &&
            dev.texture_changes() == rs.shown_texture_changes && frame_key == rs.shown_key) {
            rs.frame_repeated = true;
            // Time spent waiting for the surface texture is not encoding work, so it is taken off.
            rs.cpu_encode_ms = std::max(ms_since(t0) - rs.acquire_ms, 0.0f);
            return FrameStatus::Presented;
        }
    }

    // Upscale: the scene stretched to the window, the interface stays native. The kept image
    // has the window's size and format: copied, which a software renderer does far quicker.
    bool begun = scene_drawn && !rs.scene_reused;
    const bool copied = offscreen && ss.still_scene && offscreen == &*ss.still_scene &&
                        offscreen->width == rs.config.width && offscreen->height == rs.config.height;

    // The interface's Background lists over this base, as kept: the glass chain would blur them
    // in with the scene, so not while it runs.
    const std::size_t background = std::min(ui.draw.background_lists, ui.draw.lists.size());
    const bool keep_background = rs.keep_still_background && background > 0 && rs.can_copy_frame &&
                                 !(is_liquid_light() && rs.glass_chain);
    std::vector<std::uint8_t> background_key;
    if (keep_background) {
        // `copied` is part of the key because copying and the upscale pass are different ways to
        // make the base. The clear colour counts only without a scene, which otherwise covers it.
        background_key = drawn_from(rs, scene_drawn, offscreen, copied, scene_drawn ? 0u : clear_word(rs),
                                    renderer.lists_key(ui.draw, 0, background));
    }
    const auto& kept = rs.kept_background;
    rs.background_reused = keep_background && (!scene_drawn || rs.scene_reused) && kept &&
                           kept->width == rs.config.width && kept->height == rs.config.height &&
                           kept->key == background_key;
    // The kept picture already holds the base and the Background lists, so it replaces the scene
    // copy or upscale here and those lists are left out further down.
    if (rs.background_reused) {
        dev.copy_texture_to_texture(kept->texture, frame_texture, kept->width, kept->height);
    } else if (copied) {
        dev.copy_texture_to_texture(offscreen->texture, frame_texture, offscreen->width, offscreen->height);
    } else if (offscreen) {
        gpu::RenderPassDesc rp;
        rp.label = "upscale_scene_keep_ui_native";
        rp.colors.push_back({&frame_view, nullptr, gpu::LoadOp::Clear, gpu::StoreOp::Store, {0, 0, 0, 0}});
        // Timestamp 0 belongs to the first timed pass of the frame. `begun` records that it has
        // been taken, so that a later pass does not overwrite it.
        if (!begun && slot) rp.timestamps = gpu::TimestampWrites{&slot->query_set, 0, std::nullopt};
        begun = true;
        if (auto pass = dev.begin_render_pass(rp)) {
            pass->set_pipeline(rs.upscale.pipeline);
            pass->set_bind_group(0, offscreen->bind_group);
            pass->draw(3, 1);
            pass->end();
        } else {
            dev.report_error(pass.error().message);
        }
    }

    if (rs.finish_stages) dev.finish();
    rs.scene_ms = ms_since(scene_start);

    // Glass.
    const auto glass_start = Clock::now();
    GlassFrame gf;
    gf.offscreen = offscreen;
    gf.surface_texture = &frame_texture;
    gf.surface_width = rs.config.width, gf.surface_height = rs.config.height;
    gf.can_copy_frame = rs.can_copy_frame;
    // Called even with the glass off, because that call is what releases the chain's textures. It
    // must follow the base picture, which it copies from the window's texture when there is no
    // offscreen scene.
    rs.glass_texture = run_glass_chain(rs.glass, dev, renderer, is_liquid_light() && rs.glass_chain,
                                       ss.quality_tier, gf);
    if (rs.finish_stages) dev.finish();
    rs.glass_ms = ms_since(glass_start);

    // Interface.
    const auto ui_start = Clock::now();
    UiPassOptions pass;
    pass.label = "egui";
    // The last interface pass writes the end time, and the start too if no pass has yet. After a
    // reused scene that was merely copied, the measured time thus begins with the interface.
    if (slot)
        pass.timestamps = gpu::TimestampWrites{&slot->query_set,
                                               begun ? std::nullopt : std::optional<std::uint32_t>(0), 1};
    std::optional<std::array<double, 4>> clear;
    // Cleared only when nothing lies underneath; otherwise the clear would wipe out the scene or
    // the kept background.
    if (!scene_drawn && !rs.background_reused)
        clear = std::array<double, 4>{rs.clear_rgb[0] / 255.0, rs.clear_rgb[1] / 255.0, rs.clear_rgb[2] / 255.0, 1.0};
    const gpu::TextureView& ui_target = interface_view(rs);
    renderer.upload(ui.draw);
    // With 3 Background lists out of 10, a reused background leaves lists 3 to 9 to draw. A new
    // one draws 0 to 2, is copied, and then 3 to 9 follow.
    std::size_t first = rs.background_reused ? background : 0;
    if (keep_background && !rs.background_reused) {
        UiPassOptions under;
        under.label = "egui_background";
        if (slot && !begun) under.timestamps = gpu::TimestampWrites{&slot->query_set, 0, std::nullopt};
        if (auto r = renderer.draw_lists(ui.draw, 0, background, ui_target, rs.config.width, rs.config.height, clear,
                                         under);
            !r)
            dev.report_error(r.error().message);
        // The second interface pass must draw over the Background lists, not clear them away.
        clear.reset();
        if (!kept || kept->width != rs.config.width || kept->height != rs.config.height) {
            RenderSurface::KeptBackground k;
            k.width = rs.config.width, k.height = rs.config.height;
            k.texture = dev.create_texture({"kept_background", k.width, k.height, 1, 1, rs.config.format,
                                            gpu::TextureUsage::CopyDst | gpu::TextureUsage::CopySrc});
            rs.kept_background = std::move(k);
        }
        // The copy has to come between the two passes: any later and the lists in front would be
        // baked into the kept picture.
        dev.copy_texture_to_texture(frame_texture, rs.kept_background->texture, rs.config.width, rs.config.height);
        rs.kept_background->key = std::move(background_key);
        first = background;
        if (slot) pass.timestamps = gpu::TimestampWrites{&slot->query_set, std::nullopt, 1};
    }
    if (auto r = renderer.draw_lists(ui.draw, first, ui.draw.lists.size(), ui_target, rs.config.width,
                                     rs.config.height, clear, pass);
        !r)
        dev.report_error(r.error().message);
    if (rs.finish_stages) dev.finish();
    rs.ui_draw_ms = ms_since(ui_start);

    if (slot) {
        // The timestamps are copied out after the last timed pass has ended; collect_gpu_timings
        // picks up the result in a later frame.
        record_gpu_timing_copies(dev, *slot);
        start_gpu_timing_readback(dev, *slot);
    }
    rs.cpu_encode_ms = std::max(ms_since(t0) - rs.acquire_ms, 0.0f);

    const auto readback_start = Clock::now();
    // Both read the window's texture, so they run before present hands it over.
    if (rs.capture_path)
        capture_frame(rs.capture_path, dev, frame_texture, rs.config.format, rs.config.width, rs.config.height);
    if (rs.grab_frames)
        grab_frame(rs.last_frame, dev, frame_texture, rs.config.format, rs.config.width, rs.config.height);
    rs.readback_ms = ms_since(readback_start);

    const auto present_start = Clock::now();
    rs.surface->present(dev);
    rs.present_ms = ms_since(present_start);
    rs.present_again = false;
    rs.shown_key = std::move(frame_key);
    // Read after this frame's own work, so textures created during it do not count as a change
    // when the next frame compares.
    rs.shown_texture_changes = dev.texture_changes();
    return FrameStatus::Presented;
}

}  // namespace velqa::ui
