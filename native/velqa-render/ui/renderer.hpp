// Draws the interface's draw lists through the GPU layer: premultiplied colours and
// textures, blending one / one - source alpha, scissor per command. Texture images are
// premultiplied when they are uploaded. The target view should have a linear (non-sRGB)
// format so that the interface's sRGB bytes are written as they are.
#pragma once
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <unordered_map>

#include "velqa-render/gpu/gpu.hpp"
#include "velqa-render/ui/context.hpp"

namespace velqa::render {

class UiRenderer {
public:
    static std::expected<UiRenderer, gpu::Error> create(gpu::Device& device, gpu::TextureFormat target_format);
    UiRenderer(UiRenderer&&) noexcept;
    UiRenderer& operator=(UiRenderer&&) noexcept;
    ~UiRenderer();

    // Uploads the frame's new and changed textures (before drawing).
    void update_textures(const TexturesDelta& delta);
    // Releases the freed ones (after drawing).
    void free_textures(const TexturesDelta& delta);
    // One pass over `target` (width x height pixels); clears it first when `clear` is set
    // (premultiplied RGBA 0..1), else draws over what it holds.
    std::expected<void, gpu::Error> render(const DrawFrame& frame, const gpu::TextureView& target,
                                           std::uint32_t width, std::uint32_t height,
                                           std::optional<std::array<double, 4>> clear = std::nullopt);
    // update_textures, render, free_textures.
    std::expected<void, gpu::Error> paint(const FullOutput& out, const gpu::TextureView& target, std::uint32_t width,
                                          std::uint32_t height, std::optional<std::array<double, 4>> clear = std::nullopt);
    std::size_t texture_count() const;

private:
    struct Impl;
    explicit UiRenderer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The image with its colour channels premultiplied by alpha (the table of colour.hpp).
std::vector<std::uint8_t> premultiply_rgba(const ImageRgba& image);

}  // namespace velqa::render
