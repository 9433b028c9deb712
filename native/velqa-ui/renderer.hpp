// Draws the interface's draw lists through the GPU layer: premultiplied colours and
// textures, blending one / one - source alpha, scissor per command. Texture images are
// premultiplied when they are uploaded. The target view should have a linear (non-sRGB)
// format so that the interface's sRGB bytes are written as they are.
#pragma once
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "velqa-gpu/gpu.hpp"
#include "velqa-ui/context.hpp"

namespace velqa::ui {

// The pass the interface is drawn in: its label and optional timestamp writes.
struct UiPassOptions {
    std::string label = "ui";
    std::optional<gpu::TimestampWrites> timestamps;
};

class UiRenderer {
public:
    using PassOptions = UiPassOptions;
    // Native textures (GPU images made elsewhere, such as the blurred backdrop) live in their
    // own id range, above every id of the context's texture manager.
    static constexpr TextureId kFirstNativeTexture = TextureId(1) << 48;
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
    std::expected<void, gpu::Error> render(const DrawFrame& frame, const gpu::TextureView& target, std::uint32_t width,
                                           std::uint32_t height,
                                           std::optional<std::array<double, 4>> clear = std::nullopt,
                                           const PassOptions& pass = {});
    // The same pass over the lists [first, last) only, the frame's vertices uploaded once by
    // `upload` before (render does both for every list).
    void upload(const DrawFrame& frame);
    std::expected<void, gpu::Error> draw_lists(const DrawFrame& frame, std::size_t first, std::size_t last,
                                               const gpu::TextureView& target, std::uint32_t width,
                                               std::uint32_t height, std::optional<std::array<double, 4>> clear,
                                               const PassOptions& pass);
    // Bytes that equal another frame's exactly when the lists [first, last) draw the same
    // picture over the same target: their vertices, indices and commands, the display size,
    // and which upload of each texture they sample.
    std::vector<std::uint8_t> lists_key(const DrawFrame& frame, std::size_t first, std::size_t last) const;
    // update_textures, render, free_textures.
    std::expected<void, gpu::Error> paint(const FullOutput& out, const gpu::TextureView& target, std::uint32_t width,
                                          std::uint32_t height,
                                          std::optional<std::array<double, 4>> clear = std::nullopt);
    std::size_t texture_count() const;

    // Registers a view made elsewhere, sampled with linear filtering and clamp-to-edge, under
    // the next native id. The caller keeps the view alive while it is registered; a view
    // that is going away is first replaced (`update_native_texture`) or cleared.
    TextureId register_native_texture(const gpu::TextureView& view);
    // Re-points a registered id at another view; false for an id that is not native.
    bool update_native_texture(TextureId id, const gpu::TextureView& view);
    // The id stays registered but names nothing: draws with it are skipped until updated.
    void clear_native_texture(TextureId id);
    // The id names a view now.
    bool has_texture(TextureId id) const;

private:
    struct Impl;
    explicit UiRenderer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The image with its colour channels premultiplied by alpha (the table of colour.hpp).
std::vector<std::uint8_t> premultiply_rgba(const ImageRgba& image);

}  // namespace velqa::ui
