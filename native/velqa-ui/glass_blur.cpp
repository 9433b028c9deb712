/*
 * Blurs the picture behind the interface by shrinking it through a chain of ever smaller textures
 * and enlarging it back to the first. create_glass_resources makes the pipelines once;
 * run_glass_chain then sizes the levels, picks the source, runs the passes and hands level 0 to
 * the interface renderer as a native texture. The GlassChain keeps levels, source size and texture
 * id between frames, so textures are rebuilt only when the size or level count changes.
 */
#include "velqa-ui/glass_blur.hpp"

#include "velqa-ui/shaders/glass_blur_glsl.hpp"

#include <algorithm>

namespace velqa::ui {

std::string_view glass_blur_shader() { return shaders::glass_blur; }

// Both stages come from one module, selected by the defines. GLSL wants #version ahead of
// everything but comments and white space, so it is put first here and the module must not bring
// its own.
std::string glsl_module_stage(std::string_view module, bool vertex, const char* entry) {
    std::string s = "#version 450 core\n";
    s += vertex ? "#define VERTEX_STAGE 1\n" : "#define FRAGMENT_STAGE 1\n";
    s += std::string("#define ENTRY ") + entry + "\n";
    s += std::string(module);
    return s;
}

std::expected<GlassChain, gpu::Error> create_glass_resources(gpu::Device& device, gpu::TextureFormat format) {
    GlassChain c;
    c.format = format;
    c.layout = device.create_bind_group_layout({"glass_blur",
                                                {{0, gpu::BindingKind::Texture, gpu::Stage::Fragment, 1},
                                                 {1, gpu::BindingKind::Sampler, gpu::Stage::Fragment}}});
    gpu::SamplerDesc sd;
    sd.label = "glass_blur";
    c.sampler = device.create_sampler(sd);
    // The label doubles as the fragment entry name: "down" yields "#define ENTRY down".
    for (auto [label, pipeline] : {std::pair{"down", &c.down_pipeline}, std::pair{"up", &c.up_pipeline}}) {
        gpu::PipelineDesc pd;
        pd.label = label;
        pd.vertex_glsl = glsl_module_stage(shaders::glass_blur, true, "vs");
        pd.fragment_glsl = glsl_module_stage(shaders::glass_blur, false, label);
        pd.layouts = {&c.layout};
        pd.targets = {{format, std::nullopt, gpu::ColorWrite::All}};
        auto p = device.create_pipeline(pd);
        if (!p) return std::unexpected(p.error());
        *pipeline = std::move(*p);
    }
    return c;
}

GlassLevel create_glass_target(const GlassChain& chain, gpu::Device& device, std::uint32_t width, std::uint32_t height,
                               const std::string& label, bool copy_destination) {
    GlassLevel l;
    // Sizes are raised to at least 1, as a texture cannot have a zero side.
    l.width = std::max(width, 1u), l.height = std::max(height, 1u);
    std::uint32_t usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment;
    if (copy_destination) usage |= gpu::TextureUsage::CopyDst;
    l.texture = device.create_texture({label, l.width, l.height, 1, 1, chain.format, usage});
    l.view = device.create_view(l.texture);
    auto g = device.create_bind_group(
        {label, &chain.layout, {{0, nullptr, 0, 0, &l.view}, {1, nullptr, 0, 0, nullptr, &chain.sampler}}});
    if (g)
        l.bind_group = std::move(*g);
    else
        device.report_error(g.error().message);
    return l;
}

// The target is cleared, not blended, so an up pass replaces what the down pass left in that
// level. `source` must not belong to the target's own texture: reading what is being rendered to
// is undefined.
void run_glass_blur_pass(gpu::Device& device, const gpu::Pipeline& pipeline, const gpu::BindGroup& source,
                         const gpu::TextureView& target) {
    gpu::RenderPassDesc rp;
    rp.label = "glass_blur";
    rp.colors.push_back({&target, nullptr, gpu::LoadOp::Clear, gpu::StoreOp::Store, {0, 0, 0, 0}});
    auto pass = device.begin_render_pass(rp);
    if (!pass) {
        device.report_error(pass.error().message);
        return;
    }
    pass->set_pipeline(pipeline);
    pass->set_bind_group(0, source);
    pass->draw(3, 1);
    pass->end();
}

// Tier 0 gets three levels, tier 1 two; from tier 2 on there is no blur.
std::size_t glass_level_count(bool liquid_light, std::uint8_t tier) {
    if (!liquid_light) return 0;
    return tier == 0 ? 3 : tier == 1 ? 2 : 0;
}

// The first level is already half the source. 1921 x 1080 with 3 levels gives 960 x 540, 480 x 270
// and 240 x 135; sides stop at 1.
std::vector<std::array<std::uint32_t, 2>> glass_level_sizes(std::uint32_t width, std::uint32_t height,
                                                            std::size_t levels) {
    std::vector<std::array<std::uint32_t, 2>> out;
    std::uint32_t w = width, h = height;
    for (std::size_t i = 0; i < levels; ++i) {
        w = std::max(w / 2, 1u), h = std::max(h / 2, 1u);
        out.push_back({w, h});
    }
    return out;
}

// `texture_id` is kept, so a later run puts its new view under the same id. The cleared levels and
// size force that run to rebuild.
void release_glass_chain(GlassChain& chain, UiRenderer& ui) {
    // The interface must not keep a bind group on views that are going away.
    if (chain.texture_id) ui.clear_native_texture(*chain.texture_id);
    chain.levels.clear();
    chain.copy_target.reset();
    chain.source_size = {0, 0};
}

std::optional<TextureId> run_glass_chain(GlassChain& chain, gpu::Device& device, UiRenderer& ui, bool liquid_light,
                                         std::uint8_t tier, const GlassFrame& frame) {
    if (!liquid_light) {
        if (!chain.levels.empty() || chain.copy_target) release_glass_chain(chain, ui);
        return std::nullopt;
    }
    const std::size_t wanted = glass_level_count(liquid_light, tier);
    // Unlike switching the effect off, a tier without levels leaves the textures allocated.
    if (wanted == 0) return std::nullopt;
    const bool from_copy = frame.offscreen == nullptr;
    // Without an offscreen scene the source is the window's own texture. It has to be copied
    // first, and a surface that cannot be copied gets no blur.
    if (from_copy && (!frame.can_copy_frame || !frame.surface_texture)) return std::nullopt;
    const std::array<std::uint32_t, 2> size = from_copy ? std::array<std::uint32_t, 2>{frame.surface_width,
                                                                                       frame.surface_height}
                                                        : std::array<std::uint32_t, 2>{frame.offscreen->width,
                                                                                       frame.offscreen->height};

    bool rebuilt = false;
    if (chain.levels.size() != wanted || chain.source_size != size) {
        // The renderer's hold on the level 0 view is dropped before the levels are destroyed; the
        // new view is set at the end.
        if (chain.texture_id) ui.clear_native_texture(*chain.texture_id);
        chain.levels.clear();
        const auto sizes = glass_level_sizes(size[0], size[1], wanted);
        for (std::size_t i = 0; i < sizes.size(); ++i)
            chain.levels.push_back(create_glass_target(chain, device, sizes[i][0], sizes[i][1],
                                                       "glass_chain_" + std::to_string(i), false));
        chain.source_size = size;
        chain.copy_target.reset();
        rebuilt = true;
    }

    const gpu::BindGroup* source = nullptr;
    if (from_copy) {
        const std::uint32_t w = std::max(size[0], 1u), h = std::max(size[1], 1u);
        if (!chain.copy_target || chain.copy_target->width != w || chain.copy_target->height != h)
            chain.copy_target = create_glass_target(chain, device, w, h, "glass_copy", true);
        device.copy_texture_to_texture(*frame.surface_texture, chain.copy_target->texture, w, h);
        source = &chain.copy_target->bind_group;
    } else {
        source = &frame.offscreen->bind_group;
    }

    auto& lv = chain.levels;
    // Three levels take five passes: source to 0, 0 to 1, 1 to 2, then back 2 to 1 and 1 to 0.
    // `lv` is never empty here, since a count of zero returned earlier; that also keeps size() - 1
    // from wrapping.
    run_glass_blur_pass(device, chain.down_pipeline, *source, lv[0].view);
    for (std::size_t i = 1; i < lv.size(); ++i)
        run_glass_blur_pass(device, chain.down_pipeline, lv[i - 1].bind_group, lv[i].view);
    for (std::size_t i = lv.size() - 1; i > 0; --i)
        run_glass_blur_pass(device, chain.up_pipeline, lv[i].bind_group, lv[i - 1].view);

    // The id is registered once and then only pointed at a new view, after a rebuild or when the
    // renderer no longer has it, so it stays the same across resizes.
    if (!chain.texture_id)
        chain.texture_id = ui.register_native_texture(lv[0].view);
    else if (rebuilt || !ui.has_texture(*chain.texture_id))
        ui.update_native_texture(*chain.texture_id, lv[0].view);
    return chain.texture_id;
}

}  // namespace velqa::ui
