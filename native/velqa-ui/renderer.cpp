/*
 * Turns ImGui draw lists into indexed draws through the GPU layer. Textures sit in a map by id,
 * each with a ready bind group, and a draw command reaches its texture only through that map. A
 * painted frame runs in a fixed order: texture uploads, one upload of the whole frame's geometry
 * and display size, the pass over its lists, then the release of freed textures. Each stored
 * texture takes a number from a rising counter, so a byte key built from the lists can tell a new
 * image from an older one under the same id.
 */
#include "velqa-ui/renderer.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "velqa-ui/colour.hpp"
#include "velqa-ui/glass_blur.hpp"
#include "velqa-ui/shaders/toolkit_glsl.hpp"

namespace velqa::ui {
// Each alpha value has its own row of 256 entries in the table, indexed by the colour byte: alpha
// 128 with red 10 reads entry 128 * 256 + 10 = 32778. Alpha itself is copied unchanged. Bytes
// after the last whole pixel stay zero in the result, which is as long as the input.
std::vector<std::uint8_t> premultiply_rgba(const ImageRgba& image) {
    std::vector<std::uint8_t> out(image.rgba.size());
    const auto& t = premultiply_table();
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
        const std::uint8_t a = image.rgba[i + 3];
        const std::size_t row = std::size_t(a) * 256;
        out[i] = t[row + image.rgba[i]];
        out[i + 1] = t[row + image.rgba[i + 1]];
        out[i + 2] = t[row + image.rgba[i + 2]];
        out[i + 3] = a;
    }
    return out;
}

struct UiRenderer::Impl {
    // Nested, not file-local: a member of an externally visible class.
    struct GpuTexture {
        // Empty for a native id, as are `view` and `sampler`: the caller owns that view, and the
        // sampler is the shared `native_sampler`.
        gpu::Texture texture;
        gpu::TextureView view;
        gpu::Sampler sampler;
        gpu::BindGroup group;
        // Picks the pipeline at draw time: set for one-channel images, clear for RGBA images and
        // native views.
        bool coverage = false;
        std::uint64_t upload = 0;  // which upload this is (a new image under an old id differs)
    };

    // Borrowed, so the device has to outlive the use of this renderer.
    gpu::Device* device = nullptr;
    gpu::BindGroupLayout screen_layout;
    gpu::BindGroupLayout texture_layout;
    gpu::Pipeline pipeline;
    gpu::Pipeline coverage_pipeline;
    gpu::Buffer uniforms;
    gpu::BindGroup screen_group;
    gpu::Buffer vertices, indices;
    // In bytes, not elements. They only grow, so a smaller frame reuses the buffers of a larger
    // one.
    std::uint64_t vertex_capacity = 0, index_capacity = 0;
    std::unordered_map<TextureId, GpuTexture> textures;
    gpu::Sampler native_sampler;
    TextureId next_native = kFirstNativeTexture;
    // Raised before each use, so the first stored texture gets 1 and 0 is free to mean "no such
    // texture" in `lists_key`.
    std::uint64_t uploads = 0;
};

UiRenderer::UiRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
UiRenderer::UiRenderer(UiRenderer&&) noexcept = default;
UiRenderer& UiRenderer::operator=(UiRenderer&&) noexcept = default;
UiRenderer::~UiRenderer() {
    // A moved-from renderer has no Impl, hence the test. Members are destroyed in reverse order,
    // which would drop `native_sampler` before the map; clearing first releases the bind groups
    // made with that sampler while it still exists.
    if (impl_) impl_->textures.clear();
}

// Builds two pipelines that share layouts, vertex format and blending, and differ only in the
// fragment entry point. Both are tied to `target_format`, so the views drawn into later must have
// that format. The first failure is returned, and the partly built Impl goes with it.
std::expected<UiRenderer, gpu::Error> UiRenderer::create(gpu::Device& device, gpu::TextureFormat target_format) {
    auto impl = std::make_unique<Impl>();
    impl->device = &device;
    impl->screen_layout = device.create_bind_group_layout(
        {"ui-screen", {{0, gpu::BindingKind::UniformBuffer, gpu::Stage::Vertex}}});
    impl->texture_layout = device.create_bind_group_layout({"ui-texture",
                                                            {{0, gpu::BindingKind::Sampler, gpu::Stage::Fragment},
                                                             {1, gpu::BindingKind::Texture, gpu::Stage::Fragment, 0}}});
    gpu::PipelineDesc pd;
    pd.label = "ui";
    pd.vertex_glsl = glsl_module_stage(shaders::toolkit, true, "vs");
    pd.fragment_glsl = glsl_module_stage(shaders::toolkit, false, "fs");
    pd.layouts = {&impl->screen_layout, &impl->texture_layout};
    // Matches ImDrawVert field by field, with the packed colour read as four bytes scaled to 0..1.
    // The offsets come from the struct itself, so they follow its layout.
    pd.vertex_buffers = {{sizeof(ImDrawVert),
                          gpu::StepMode::Vertex,
                          {{0, gpu::VertexFormat::Float32x2, offsetof(ImDrawVert, pos)},
                           {1, gpu::VertexFormat::Float32x2, offsetof(ImDrawVert, uv)},
                           {2, gpu::VertexFormat::Unorm8x4, offsetof(ImDrawVert, col)}}}};
    pd.targets = {{target_format, gpu::premultiplied_blend()}};
    auto pipeline = device.create_pipeline(pd);
    if (!pipeline) return std::unexpected(pipeline.error());
    impl->pipeline = std::move(*pipeline);
    pd.label = "ui-coverage";
    pd.fragment_glsl = glsl_module_stage(shaders::toolkit, false, "fs_coverage");
    auto coverage = device.create_pipeline(pd);
    if (!coverage) return std::unexpected(coverage.error());
    impl->coverage_pipeline = std::move(*coverage);
    // 16 bytes hold the four floats that `upload` writes: display width, display height and two
    // zeros.
    impl->uniforms = device.create_buffer({"ui-screen", 16, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    auto group = device.create_bind_group({"ui-screen", &impl->screen_layout, {{0, &impl->uniforms, 0, 16}}});
    if (!group) return std::unexpected(group.error());
    impl->screen_group = std::move(*group);
    return UiRenderer(std::move(impl));
}

std::size_t UiRenderer::texture_count() const { return impl_->textures.size(); }

// The id is returned even if the bind group could not be made. It then names nothing, and draws
// with it are skipped until an update succeeds.
TextureId UiRenderer::register_native_texture(const gpu::TextureView& view) {
    const TextureId id = impl_->next_native++;
    update_native_texture(id, view);
    return id;
}

bool UiRenderer::update_native_texture(TextureId id, const gpu::TextureView& view) {
    // Accepts any native id handed out so far, including one that was cleared, since `next_native`
    // never goes back.
    if (id < kFirstNativeTexture || id >= impl_->next_native) return false;
    gpu::Device& dev = *impl_->device;
    if (!impl_->native_sampler) {
        gpu::SamplerDesc sd;
        sd.label = "ui-native";
        sd.lod_max = 0.0f;
        impl_->native_sampler = dev.create_sampler(sd);
    }
    auto group = dev.create_bind_group(
        {"ui-native",
         &impl_->texture_layout,
         {{0, nullptr, 0, 0, nullptr, &impl_->native_sampler}, {1, nullptr, 0, 0, &view, nullptr}}});
    if (!group) {
        dev.report_error("[gpu] ui native texture: " + group.error().message);
        // The old entry would still point at the previous view, which the caller may be about to
        // drop, so a failed update leaves the id empty.
        impl_->textures.erase(id);
        return false;
    }
    Impl::GpuTexture t;
    t.group = std::move(*group);
    // A new number even for the same view, so keys of lists that sample this id change after every
    // successful update.
    t.upload = ++impl_->uploads;
    impl_->textures.insert_or_assign(id, std::move(t));
    return true;
}

void UiRenderer::clear_native_texture(TextureId id) {
    if (id >= kFirstNativeTexture) impl_->textures.erase(id);
}

bool UiRenderer::has_texture(TextureId id) const { return impl_->textures.contains(id); }

void UiRenderer::update_textures(const TexturesDelta& delta) {
    gpu::Device& dev = *impl_->device;
    for (const auto& set : delta.set) {
        const ImageRgba* img = set.image.get();
        // One channel means coverage; every other channel count is handled as four bytes per
        // pixel.
        const std::uint32_t channels = img && img->channels == 1 ? 1 : 4;
        // A missing, empty or too short image is skipped, and whatever the id named before stays
        // in place. A 10 x 10 RGBA image needs at least 400 bytes.
        if (!img || img->width == 0 || img->height == 0 ||
            img->rgba.size() < std::size_t(img->width) * img->height * channels)
            continue;
        Impl::GpuTexture t;
        t.coverage = channels == 1;
        t.texture = dev.create_texture({set.name, img->width, img->height, 1, 1,
                                        t.coverage ? gpu::TextureFormat::R8Unorm : gpu::TextureFormat::Rgba8Unorm,
                                        gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst});
        const gpu::TextureWrite region{0, 0, 0, img->width, img->height, img->width * channels, 0};
        if (t.coverage)
            dev.write_texture(t.texture, region, img->rgba);
        else
            dev.write_texture(t.texture, region, premultiply_rgba(*img));
        t.view = dev.create_view(t.texture);
        gpu::SamplerDesc sd;
        sd.label = set.name;
        const auto filter = set.options.linear ? gpu::FilterMode::Linear : gpu::FilterMode::Nearest;
        const auto address = set.options.clamp ? gpu::AddressMode::ClampToEdge : gpu::AddressMode::Repeat;
        sd.mag = sd.min = filter;
        sd.address_u = sd.address_v = sd.address_w = address;
        sd.lod_max = 0.0f;
        t.sampler = dev.create_sampler(sd);
        auto group = dev.create_bind_group(
            {set.name,
             &impl_->texture_layout,
             {{0, nullptr, 0, 0, nullptr, &t.sampler}, {1, nullptr, 0, 0, &t.view, nullptr}}});
        if (!group) {
            dev.report_error("[gpu] ui texture " + set.name + ": " + group.error().message);
            continue;
        }
        t.group = std::move(*group);
        t.upload = ++impl_->uploads;
        // Replaces the old texture only once the new one is complete; a failed bind group above
        // leaves the old one drawable.
        impl_->textures.insert_or_assign(set.id, std::move(t));
    }
}

// Must follow the last draw of the frame, because `draw_lists` skips commands whose id is no
// longer in the map. Unknown ids are ignored.
void UiRenderer::free_textures(const TexturesDelta& delta) {
    for (TextureId id : delta.free) impl_->textures.erase(id);
}

// Packs the lists back to back in frame order. `draw_lists` finds them again by summing the same
// sizes, so it must be given the same frame, with its lists unchanged.
void UiRenderer::upload(const DrawFrame& frame) {
    gpu::Device& dev = *impl_->device;
    std::size_t vtx_total = 0, idx_total = 0;
    for (const ImDrawList* l : frame.lists) {
        vtx_total += std::size_t(l->VtxBuffer.Size);
        idx_total += std::size_t(l->IdxBuffer.Size);
    }
    // Whole frame in one vertex and one index buffer; grown by doubling.
    const std::uint64_t vbytes = vtx_total * sizeof(ImDrawVert);
    // Rounded up to a multiple of 4: three 16-bit indices take 6 bytes and count as 8.
    const std::uint64_t ibytes = ((idx_total * sizeof(ImDrawIdx)) + 3) & ~std::uint64_t(3);
    if (vbytes > impl_->vertex_capacity) {
        // With a capacity of 1000 bytes, a need of 1200 gives 2000 and a need of 5000 gives 5000.
        // The old contents need no copying, as the whole frame is written below.
        impl_->vertex_capacity = std::max<std::uint64_t>(vbytes, impl_->vertex_capacity * 2);
        impl_->vertices = dev.create_buffer(
            {"ui-vertices", impl_->vertex_capacity, gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
    }
    if (ibytes > impl_->index_capacity) {
        impl_->index_capacity = std::max<std::uint64_t>(ibytes, impl_->index_capacity * 2);
        impl_->indices = dev.create_buffer(
            {"ui-indices", impl_->index_capacity, gpu::BufferUsage::Index | gpu::BufferUsage::CopyDst});
    }
    std::uint64_t vo = 0, io = 0;
    for (const ImDrawList* l : frame.lists) {
        const std::size_t vn = std::size_t(l->VtxBuffer.Size) * sizeof(ImDrawVert);
        const std::size_t in = std::size_t(l->IdxBuffer.Size) * sizeof(ImDrawIdx);
        if (vn) dev.write_buffer(impl_->vertices, vo, {reinterpret_cast<const std::uint8_t*>(l->VtxBuffer.Data), vn});
        if (in) dev.write_buffer(impl_->indices, io, {reinterpret_cast<const std::uint8_t*>(l->IdxBuffer.Data), in});
        vo += vn;
        io += in;
    }
    const float screen[4] = {frame.display_size.x, frame.display_size.y, 0.0f, 0.0f};
    dev.write_buffer(impl_->uniforms, 0, {reinterpret_cast<const std::uint8_t*>(screen), sizeof screen});
}

std::expected<void, gpu::Error> UiRenderer::render(const DrawFrame& frame, const gpu::TextureView& target,
                                                   std::uint32_t width, std::uint32_t height,
                                                   std::optional<std::array<double, 4>> clear,
                                                   const PassOptions& options) {
    upload(frame);
    return draw_lists(frame, 0, frame.lists.size(), target, width, height, clear, options);
}

std::expected<void, gpu::Error> UiRenderer::draw_lists(const DrawFrame& frame, std::size_t first, std::size_t last,
                                                       const gpu::TextureView& target, std::uint32_t width,
                                                       std::uint32_t height,
                                                       std::optional<std::array<double, 4>> clear,
                                                       const PassOptions& options) {
    gpu::Device& dev = *impl_->device;
    last = std::min(last, frame.lists.size());
    std::size_t vtx_total = 0, idx_total = 0;
    for (std::size_t i = first; i < last; ++i) {
        vtx_total += std::size_t(frame.lists[i]->VtxBuffer.Size);
        idx_total += std::size_t(frame.lists[i]->IdxBuffer.Size);
    }
    gpu::ColorAttachment color{&target, nullptr, clear ? gpu::LoadOp::Clear : gpu::LoadOp::Load, gpu::StoreOp::Store,
                               clear.value_or(std::array<double, 4>{0, 0, 0, 0})};
    auto pass = dev.begin_render_pass({options.label, {color}, std::nullopt, options.timestamps});
    if (!pass) return std::unexpected(pass.error());
    if (vtx_total == 0 || idx_total == 0) return {};
    const gpu::Pipeline* pipeline = nullptr;
    pass->set_viewport(0, 0, float(width), float(height));
    // Pixels per display unit, used to bring clip rectangles to target pixels. An empty display
    // size falls back to 1 and avoids a division by zero.
    const float sx = frame.display_size.x > 0 ? float(width) / frame.display_size.x : 1.0f;
    const float sy = frame.display_size.y > 0 ? float(height) / frame.display_size.y : 1.0f;
    std::int64_t vbase = 0, ibase = 0;
    TextureId bound = 0;
    for (std::size_t li = 0; li < last; ++li) {
        const ImDrawList* l = frame.lists[li];
        if (li < first) {
            // Lists before the range are not drawn but still count, since the buffers hold the
            // whole frame from list 0.
            vbase += l->VtxBuffer.Size;
            ibase += l->IdxBuffer.Size;
            continue;
        }
        for (const ImDrawCmd& cmd : l->CmdBuffer) {
            if (cmd.UserCallback || cmd.ElemCount == 0) continue;
            // Rounds outwards so that partly covered pixels stay inside, then clamps to the
            // target. At scale 2, a clip from 10.3 to 50.2 becomes pixels 20 to 101, a scissor 81
            // wide.
            const float x0 = std::max(0.0f, std::floor(cmd.ClipRect.x * sx));
            const float y0 = std::max(0.0f, std::floor(cmd.ClipRect.y * sy));
            const float x1 = std::min(float(width), std::ceil(cmd.ClipRect.z * sx));
            const float y1 = std::min(float(height), std::ceil(cmd.ClipRect.w * sy));
            if (x1 <= x0 || y1 <= y0) continue;
            const auto tid = TextureId(reinterpret_cast<std::uintptr_t>(cmd.TextureId));
            auto it = impl_->textures.find(tid);
            if (it == impl_->textures.end()) continue;  // not uploaded (yet): draw nothing
            const gpu::Pipeline* want = it->second.coverage ? &impl_->coverage_pipeline : &impl_->pipeline;
            if (want != pipeline) {
                pass->set_pipeline(*want);
                pass->set_bind_group(0, impl_->screen_group);
                pass->set_vertex_buffer(0, impl_->vertices);
                pass->set_index_buffer(impl_->indices,
                                       sizeof(ImDrawIdx) == 2 ? gpu::IndexFormat::Uint16 : gpu::IndexFormat::Uint32);
                pipeline = want;
                // Zero stands for no texture bound, so the next nonzero id is set again under the
                // new pipeline.
                bound = 0;
            }
            if (tid != bound) {
                pass->set_bind_group(1, it->second.group);
                bound = tid;
            }
            pass->set_scissor({std::int32_t(x0), std::int32_t(y0), std::uint32_t(x1 - x0), std::uint32_t(y1 - y0)});
            // Indices stay relative to their own list and the base vertex shifts them. If list 0
            // has 100 vertices and 150 indices, a command of list 1 with IdxOffset 6 and VtxOffset
            // 0 starts at index 156 with base vertex 100.
            pass->draw_indexed(cmd.ElemCount, 1, std::uint32_t(ibase + cmd.IdxOffset),
                               std::int32_t(vbase + cmd.VtxOffset));
        }
        vbase += l->VtxBuffer.Size;
        ibase += l->IdxBuffer.Size;
    }
    pass->end();
    return {};
}

// Offsets go in relative to their list, so lists before `first` do not affect the key. Drawing new
// contents into the image behind a native view does not change its upload number, so the key does
// not show it.
std::vector<std::uint8_t> UiRenderer::lists_key(const DrawFrame& frame, std::size_t first, std::size_t last) const {
    std::vector<std::uint8_t> key;
    const auto put = [&key](const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        key.insert(key.end(), b, b + n);
    };
    put(&frame.display_size, sizeof frame.display_size);
    last = std::min(last, frame.lists.size());
    for (std::size_t li = first; li < last; ++li) {
        const ImDrawList* l = frame.lists[li];
        // The sizes come first so that bytes cannot move between vertices, indices and commands
        // and still give an equal key.
        const std::uint64_t sizes[3] = {std::uint64_t(l->VtxBuffer.Size), std::uint64_t(l->IdxBuffer.Size),
                                        std::uint64_t(l->CmdBuffer.Size)};
        put(sizes, sizeof sizes);
        put(l->VtxBuffer.Data, std::size_t(l->VtxBuffer.Size) * sizeof(ImDrawVert));
        put(l->IdxBuffer.Data, std::size_t(l->IdxBuffer.Size) * sizeof(ImDrawIdx));
        for (const ImDrawCmd& cmd : l->CmdBuffer) {
            const auto tid = TextureId(reinterpret_cast<std::uintptr_t>(cmd.TextureId));
            const auto it = impl_->textures.find(tid);
            // A texture not yet uploaded counts as 0, so its arrival changes the key though the
            // lists are the same.
            const std::uint64_t words[6] = {tid,
                                            it == impl_->textures.end() ? 0 : it->second.upload,
                                            cmd.VtxOffset,
                                            cmd.IdxOffset,
                                            cmd.ElemCount,
                                            cmd.UserCallback ? 1u : 0u};
            put(words, sizeof words);
            put(&cmd.ClipRect, sizeof cmd.ClipRect);
        }
    }
    return key;
}

std::expected<void, gpu::Error> UiRenderer::paint(const FullOutput& out, const gpu::TextureView& target,
                                                  std::uint32_t width, std::uint32_t height,
                                                  std::optional<std::array<double, 4>> clear) {
    update_textures(out.textures);
    auto r = render(out.draw, target, width, height, clear);
    // Runs before the result is returned, so freed textures are released even when the drawing
    // failed.
    free_textures(out.textures);
    return r;
}

}  // namespace velqa::ui
