/*
 * Checks descriptors before they reach a back end, passes draw commands on to it, and supplies
 * fallbacks for operations a back end does not override. A bind group, pipeline or pass request is
 * validated first, then handed to the matching do_ method, and its error or result goes back to
 * the caller wrapped in an Error or a handle. An open pass is just a pointer to its device, so
 * commands go straight to the back end's pass_ methods until the pointer is cleared. Fallbacks
 * fail visibly through an error result, a false callback or the error callback.
 */
#include "velqa-gpu/gpu.hpp"

#include <cstdio>
#include <utility>

namespace velqa::gpu {

bool is_srgb(TextureFormat f) { return f == TextureFormat::Rgba8UnormSrgb || f == TextureFormat::Bgra8UnormSrgb; }

bool is_depth(TextureFormat f) { return f == TextureFormat::Depth32Float; }

// Bytes are channels times channel size: Rgba16Float is 4 x 2 = 8. The default covers the four
// 8-bit RGBA and BGRA formats and Depth32Float, so a new format of another size needs its own
// case.
uint32_t bytes_per_texel(TextureFormat f) {
  switch (f) {
    case TextureFormat::R8Unorm: return 1;
    case TextureFormat::Rg8Unorm: return 2;
    case TextureFormat::Rgba16Float: return 8;
    default: return 4;
  }
}

const char* format_name(TextureFormat f) {
  switch (f) {
    case TextureFormat::R8Unorm: return "R8Unorm";
    case TextureFormat::Rg8Unorm: return "Rg8Unorm";
    case TextureFormat::Rgba8Unorm: return "Rgba8Unorm";
    case TextureFormat::Rgba8UnormSrgb: return "Rgba8UnormSrgb";
    case TextureFormat::Bgra8Unorm: return "Bgra8Unorm";
    case TextureFormat::Bgra8UnormSrgb: return "Bgra8UnormSrgb";
    case TextureFormat::Rgba16Float: return "Rgba16Float";
    case TextureFormat::Depth32Float: return "Depth32Float";
  }
  return "?";
}

BlendState premultiplied_blend() {
  // The source is added unscaled because its colour already contains alpha: 0.25 at alpha 0.5 over
  // 0.8 gives 0.25 + 0.8 x 0.5 = 0.65.
  BlendComponent c{BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOp::Add};
  return BlendState{c, c};
}

BlendState alpha_blend() {
  // Alpha keeps factor One so that coverage is not squared: alpha 0.5 over 0 stays 0.5, where
  // SrcAlpha would give 0.25.
  return BlendState{{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendOp::Add},
                    {BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOp::Add}};
}

RenderPass& RenderPass::operator=(RenderPass&& o) noexcept {
  if (this != &o) {
    // The pass held so far must be closed before its pointer is overwritten, or its pass_end would
    // never run. The self-assignment test keeps this from closing the very pass being assigned.
    end();
    device_ = o.device_;
    o.device_ = nullptr;
  }
  return *this;
}

void RenderPass::set_pipeline(const Pipeline& p) {
  // A closed or moved-from pass has no device, so this and the other commands are silently
  // ignored.
  if (device_) device_->pass_set_pipeline(p.id());
}
void RenderPass::set_bind_group(uint32_t index, const BindGroup& g) {
  if (device_) device_->pass_set_bind_group(index, g.id());
}
void RenderPass::set_vertex_buffer(uint32_t slot, const Buffer& b, uint64_t offset) {
  if (device_) device_->pass_set_vertex_buffer(slot, b.id(), offset);
}
void RenderPass::set_index_buffer(const Buffer& b, IndexFormat format, uint64_t offset) {
  if (device_) device_->pass_set_index_buffer(b.id(), format, offset);
}
void RenderPass::set_viewport(float x, float y, float w, float h, float min_depth, float max_depth) {
  if (device_) device_->pass_set_viewport(x, y, w, h, min_depth, max_depth);
}
void RenderPass::set_scissor(Rect r) {
  if (device_) device_->pass_set_scissor(r);
}
void RenderPass::draw(uint32_t vertex_count, uint32_t instance_count, uint32_t first_vertex, uint32_t first_instance) {
  if (device_) device_->pass_draw(vertex_count, instance_count, first_vertex, first_instance);
}
void RenderPass::draw_indexed(uint32_t index_count, uint32_t instance_count, uint32_t first_index, int32_t base_vertex,
                              uint32_t first_instance) {
  if (device_) device_->pass_draw_indexed(index_count, instance_count, first_index, base_vertex, first_instance);
}
void RenderPass::end() {
  if (device_) {
    Device* d = device_;
    // Cleared before the call, so a second end, or the destructor after an explicit end, does not
    // reach pass_end again.
    device_ = nullptr;
    d->pass_end();
  }
}

std::expected<BindGroup, Error> Device::create_bind_group(const BindGroupDesc& d) {
  if (!d.layout || !*d.layout) return std::unexpected(Error{"bind group " + d.label + ": no layout"});
  for (const auto& e : d.entries) {
    // Counts the non-null pointers: a buffer together with a view gives 2, an empty entry 0, and
    // both are refused. Whether the resource fits the layout entry is not checked here.
    int set = (e.buffer != nullptr) + (e.view != nullptr) + (e.sampler != nullptr);
    if (set != 1) return std::unexpected(Error{"bind group " + d.label + ": entry must name one resource"});
    if ((e.buffer && !*e.buffer) || (e.view && !*e.view) || (e.sampler && !*e.sampler))
      return std::unexpected(Error{"bind group " + d.label + ": empty handle"});
  }
  auto id = do_create_bind_group(d);
  if (!id) return std::unexpected(id.error());
  return BindGroup(this, *id);
}

std::expected<Pipeline, Error> Device::create_pipeline(const PipelineDesc& d) {
  if (d.vertex_glsl.empty()) return std::unexpected(Error{"pipeline " + d.label + ": no vertex shader"});
  // A layout's position is its group index, so a gap is an error rather than skipped, which would
  // shift the later groups.
  for (const auto* l : d.layouts)
    if (!l || !*l) return std::unexpected(Error{"pipeline " + d.label + ": missing bind group layout"});
  // The reverse is allowed: a fragment shader without colour targets passes.
  if (d.fragment_glsl.empty() && !d.targets.empty())
    return std::unexpected(Error{"pipeline " + d.label + ": colour targets need a fragment shader"});
  auto id = do_create_pipeline(d);
  if (!id) return std::unexpected(id.error());
  return Pipeline(this, *id);
}

std::expected<RenderPass, Error> Device::begin_render_pass(const RenderPassDesc& d) {
  if (pass_open_) return std::unexpected(Error{"pass " + d.label + ": another pass is open"});
  if (d.colors.empty() && !d.depth) return std::unexpected(Error{"pass " + d.label + ": no attachments"});
  for (const auto& c : d.colors)
    if (!c.view || !*c.view) return std::unexpected(Error{"pass " + d.label + ": colour attachment without view"});
  if (d.depth && (!d.depth->view || !*d.depth->view))
    return std::unexpected(Error{"pass " + d.label + ": depth attachment without view"});
  if (d.timestamps && (!d.timestamps->query_set || !*d.timestamps->query_set))
    return std::unexpected(Error{"pass " + d.label + ": timestamp writes without query set"});
  auto r = do_begin_render_pass(d);
  if (!r) return std::unexpected(r.error());
  // Set only after the back end has accepted the pass, so a failed begin does not block the next
  // one here.
  pass_open_ = true;
  // Counted once per pass, even if nothing is drawn, because clearing an attachment already
  // changes texels.
  ++texture_changes_;
  return RenderPass(this);
}

// Back ends without copies or mapping say so; a mapping fails at once.
void Device::copy_texture_to_texture(const Texture&, const Texture&, uint32_t, uint32_t) {
  report_error(std::string(backend_name()) + ": texture copies are not supported");
}
void Device::copy_texture_to_buffer(const Texture&, const Buffer&, uint32_t, uint32_t, uint32_t) {
  report_error(std::string(backend_name()) + ": texture-to-buffer copies are not supported");
}
void Device::copy_buffer_to_buffer(const Buffer&, uint64_t, const Buffer&, uint64_t, uint64_t) {
  report_error(std::string(backend_name()) + ": buffer copies are not supported");
}
void Device::resolve_query_set(const QuerySet&, uint32_t, uint32_t, const Buffer&, uint64_t) {
  report_error(std::string(backend_name()) + ": query resolves are not supported");
}
void Device::map_read_async(const Buffer&, std::function<void(bool)> done) {
  // Runs before map_read_async returns, so the caller's state must be ready by then. An empty
  // function is skipped because calling it would throw.
  if (done) done(false);
}
void Device::poll(bool) {}
std::expected<std::vector<uint8_t>, Error> Device::read_mapped(const Buffer&, uint64_t, uint64_t) {
  return std::unexpected(Error{std::string(backend_name()) + ": buffer mapping is not supported"});
}
void Device::unmap(const Buffer&) {}

void Device::report_lost(DeviceLostReason reason, const std::string& message) {
  // The callback is taken out before it runs, so a second report finds none, and a callback
  // installed from inside it is kept. Without one, the loss goes unreported.
  if (auto cb = std::exchange(lost_callback_, nullptr)) cb(reason, message);
}

void Device::report_error(const std::string& message) {
  if (error_callback_)
    error_callback_(message);
  else
    std::fprintf(stderr, "[gpu] %s\n", message.c_str());
}

std::expected<void, Error> Device::draw_foreign(const Texture&, const ForeignDraw&) {
  // The draw function is never called, and texture_changes_ stays as it was.
  return std::unexpected(Error{std::string(backend_name()) + " cannot draw foreign OpenGL"});
}

}  // namespace velqa::gpu
