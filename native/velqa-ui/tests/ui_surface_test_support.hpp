// A window surface for the render-surface tests: a recording device behind it, a size the
// test changes, scripted acquire results and counts of configurations and presents.
#pragma once

#include <deque>
#include <memory>

#include "velqa-gpu/recording_device.hpp"
#include "velqa-ui/render_surface.hpp"

namespace surface_test {

using namespace velqa::ui;
namespace gpu = velqa::gpu;

class FakeWindowSurface final : public WindowSurface {
public:
    std::vector<gpu::TextureFormat> formats{gpu::TextureFormat::Rgba8UnormSrgb};
    bool copy_source = true;
    std::array<std::uint32_t, 2> size{320, 200};
    std::deque<AcquireStatus> acquires;  // Acquired when empty
    // Borrowed: request_device sets it, and it is null until then. The device belongs to whoever
    // holds the returned unique_ptr, so this dangles once that owner destroys it.
    gpu::RecordingDevice* device = nullptr;
    int configures = 0, presents = 0;
    SurfaceConfiguration last_config;

    SurfaceCapabilities capabilities() const override { return {formats, copy_source, true}; }
    std::expected<std::unique_ptr<gpu::Device>, std::string> request_device(gpu::TextureFormat format) override {
        // The device takes the current size, so a test sets size before creation. The address is
        // kept first because the return moves ownership out.
        auto d = std::make_unique<gpu::RecordingDevice>(format, size[0], size[1]);
        device = d.get();
        return std::unique_ptr<gpu::Device>(std::move(d));
    }
    std::expected<void, std::string> configure(gpu::Device& d, const SurfaceConfiguration& c) override {
        ++configures;
        last_config = c;
        // The recorded surface follows the requested configuration and not the size member, so a
        // new size reaches the device only through a configure call.
        d.resize_surface(c.width, c.height);
        return {};
    }
    AcquireStatus acquire(gpu::Device&, const SurfaceConfiguration&) override {
        if (acquires.empty()) return AcquireStatus::Acquired;
        const AcquireStatus s = acquires.front();
        acquires.pop_front();
        return s;
    }
    void present(gpu::Device& d) override {
        ++presents;
        d.present();
    }
    std::array<std::uint32_t, 2> inner_size() const override { return size; }
};

// window and dev are borrowed from what create_render_surface took over, so neither may be used
// after rs is gone.
struct Made {
    std::unique_ptr<RenderSurface> rs;
    FakeWindowSurface* window = nullptr;
    gpu::RecordingDevice* dev = nullptr;
};

inline Made make_surface(std::uint32_t w = 320, std::uint32_t h = 200,
                         std::vector<gpu::TextureFormat> formats = {gpu::TextureFormat::Rgba8UnormSrgb},
                         bool copy_source = true) {
    auto win = std::make_unique<FakeWindowSurface>();
    win->size = {w, h};
    win->formats = std::move(formats);
    win->copy_source = copy_source;
    FakeWindowSurface* raw = win.get();
    auto rs = create_render_surface(std::move(win));
    // A failed creation gives three null pointers, so rs is the one to check first.
    if (!rs) return {};
    // request_device fills raw->device during create_render_surface, so it is read after that
    // call.
    Made m{std::move(*rs), raw, raw->device};
    return m;
}

}  // namespace surface_test
