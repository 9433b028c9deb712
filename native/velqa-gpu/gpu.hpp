// The thin GPU layer under the scene and the interface renderer.
//
// One `Device` interface with two back ends: OpenGL 4.5 core (gl_device.hpp, needs a
// current context, see gl_context.hpp) and a recording back end (recording_device.hpp)
// that logs what would be drawn, so pass logic is tested without a GPU.
//
// Conventions (the same on every back end, whatever GL does underneath):
// - Image origin is the top-left corner. Row 0 of texture data is the top row; texture
//   coordinate v = 0 samples it; a render pass puts NDC y = +1 on row 0; viewport and
//   scissor rectangles count y downwards from the top; readback returns row 0 first.
// - Clip-space depth runs 0..1 (near..far). Counter-clockwise triangles, as seen in the
//   picture, are front faces when `FrontFace::Ccw`.
// - Shaders are GLSL 450 text. Binding `b` of bind group `g` is GLSL binding 8·g + b
//   (`glsl_binding`), for uniform blocks and for combined samplers alike. A texture entry
//   names the sampler entry of its group it is sampled with; sampler entries occupy no
//   GLSL binding of their own.
// - The window is drawn through the device's surface texture (`surface_view`), in the
//   surface format chosen at creation; `present` copies it to the window.
//
// Ownership: every object is a move-only handle released when dropped; handles must not
// outlive their device. A bind group refers to the views, buffers and samplers it was made
// from; the caller keeps them alive as long as the bind group is used. Only one render pass
// is open at a time. Not thread-safe: one thread (the main thread) owns a device.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velqa::gpu {

class Device;

enum class ResourceKind : uint8_t {
  Texture,
  TextureView,
  Buffer,
  Sampler,
  BindGroupLayout,
  BindGroup,
  Pipeline,
  QuerySet,
};

// A move-only reference to one object of a device; releases it when dropped.
template <ResourceKind K>
class Handle {
 public:
  Handle() = default;
  Handle(Device* device, uint32_t id) : device_(device), id_(id) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& o) noexcept : device_(o.device_), id_(o.id_) { o.device_ = nullptr, o.id_ = 0; }
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      reset();
      device_ = o.device_, id_ = o.id_;
      o.device_ = nullptr, o.id_ = 0;
    }
    return *this;
  }
  ~Handle() { reset(); }
  void reset();
  uint32_t id() const { return id_; }
  explicit operator bool() const { return id_ != 0; }

 private:
  Device* device_ = nullptr;
  uint32_t id_ = 0;
};

using Texture = Handle<ResourceKind::Texture>;
using TextureView = Handle<ResourceKind::TextureView>;
using Buffer = Handle<ResourceKind::Buffer>;
using Sampler = Handle<ResourceKind::Sampler>;
using BindGroupLayout = Handle<ResourceKind::BindGroupLayout>;
using BindGroup = Handle<ResourceKind::BindGroup>;
using Pipeline = Handle<ResourceKind::Pipeline>;
using QuerySet = Handle<ResourceKind::QuerySet>;

constexpr uint32_t glsl_binding(uint32_t group, uint32_t binding) { return group * 8 + binding; }

// ---- textures -------------------------------------------------------------------------

enum class TextureFormat : uint8_t {
  R8Unorm,
  Rg8Unorm,
  Rgba8Unorm,
  Rgba8UnormSrgb,
  Bgra8Unorm,
  Bgra8UnormSrgb,
  Rgba16Float,
  Depth32Float,
};

bool is_srgb(TextureFormat f);
bool is_depth(TextureFormat f);
uint32_t bytes_per_texel(TextureFormat f);
const char* format_name(TextureFormat f);

namespace TextureUsage {
constexpr uint32_t CopySrc = 1, CopyDst = 2, TextureBinding = 4, RenderAttachment = 8;
}

struct TextureDesc {
  std::string label;
  uint32_t width = 1, height = 1;
  uint32_t mip_levels = 1;
  uint32_t samples = 1;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  uint32_t usage = TextureUsage::TextureBinding | TextureUsage::CopyDst;
  // Other formats views may take (sRGB and linear forms of one format).
  std::vector<TextureFormat> view_formats;
};

struct TextureViewDesc {
  std::string label;
  std::optional<TextureFormat> format;  // the texture's format when absent
  uint32_t base_mip = 0;
  uint32_t mip_count = 0;  // 0: all levels from base_mip
};

// One region of one mip level; data rows are `bytes_per_row` apart.
struct TextureWrite {
  uint32_t mip = 0;
  uint32_t x = 0, y = 0;
  uint32_t width = 0, height = 0;
  uint32_t bytes_per_row = 0;
  uint32_t rows_per_image = 0;
};

// ---- buffers and samplers -------------------------------------------------------------

namespace BufferUsage {
constexpr uint32_t Vertex = 1, Index = 2, Uniform = 4, CopyDst = 8, CopySrc = 16, MapRead = 32;
}

struct BufferDesc {
  std::string label;
  uint64_t size = 0;
  uint32_t usage = BufferUsage::CopyDst;
};

enum class AddressMode : uint8_t { ClampToEdge, Repeat, MirrorRepeat };
enum class FilterMode : uint8_t { Nearest, Linear };
enum class CompareFunction : uint8_t { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };

struct SamplerDesc {
  std::string label;
  AddressMode address_u = AddressMode::ClampToEdge;
  AddressMode address_v = AddressMode::ClampToEdge;
  AddressMode address_w = AddressMode::ClampToEdge;
  FilterMode mag = FilterMode::Linear;
  FilterMode min = FilterMode::Linear;
  FilterMode mipmap = FilterMode::Nearest;
  float lod_min = 0.0f, lod_max = 32.0f;
  uint16_t anisotropy = 1;
  std::optional<CompareFunction> compare;
};

// ---- bind groups ----------------------------------------------------------------------

enum class BindingKind : uint8_t { UniformBuffer, Texture, DepthTexture, Sampler, ComparisonSampler };

namespace Stage {
constexpr uint32_t Vertex = 1, Fragment = 2;
}

struct LayoutEntry {
  uint32_t binding = 0;
  BindingKind kind = BindingKind::UniformBuffer;
  uint32_t visibility = Stage::Vertex | Stage::Fragment;
  uint32_t sampler_binding = 0;  // Texture/DepthTexture: the sampler entry used with it
  bool multisampled = false;
};

struct BindGroupLayoutDesc {
  std::string label;
  std::vector<LayoutEntry> entries;
};

// One resource of a bind group: set exactly the member that the layout entry asks for.
struct BindGroupEntry {
  uint32_t binding = 0;
  const Buffer* buffer = nullptr;
  uint64_t offset = 0;
  uint64_t size = 0;  // 0: the rest of the buffer
  const TextureView* view = nullptr;
  const Sampler* sampler = nullptr;
};

struct BindGroupDesc {
  std::string label;
  const BindGroupLayout* layout = nullptr;
  std::vector<BindGroupEntry> entries;
};

// ---- pipelines ------------------------------------------------------------------------

enum class VertexFormat : uint8_t { Float32, Float32x2, Float32x3, Float32x4, Unorm8x4, Uint32 };
enum class StepMode : uint8_t { Vertex, Instance };

struct VertexAttribute {
  uint32_t location = 0;
  VertexFormat format = VertexFormat::Float32x3;
  uint32_t offset = 0;
};

struct VertexBufferLayout {
  uint32_t stride = 0;
  StepMode step = StepMode::Vertex;
  std::vector<VertexAttribute> attributes;
};

enum class BlendFactor : uint8_t {
  Zero,
  One,
  Src,
  OneMinusSrc,
  SrcAlpha,
  OneMinusSrcAlpha,
  Dst,
  OneMinusDst,
  DstAlpha,
  OneMinusDstAlpha,
};
enum class BlendOp : uint8_t { Add, Subtract, ReverseSubtract, Min, Max };

struct BlendComponent {
  BlendFactor src = BlendFactor::One;
  BlendFactor dst = BlendFactor::Zero;
  BlendOp op = BlendOp::Add;
};

struct BlendState {
  BlendComponent color;
  BlendComponent alpha;
};

// Source over for premultiplied colour: (One, OneMinusSrcAlpha) on both.
BlendState premultiplied_blend();
// Source over for straight colour: colour (SrcAlpha, OneMinusSrcAlpha), alpha (One, OneMinusSrcAlpha).
BlendState alpha_blend();

namespace ColorWrite {
constexpr uint32_t Red = 1, Green = 2, Blue = 4, Alpha = 8, All = 15;
}

struct ColorTarget {
  TextureFormat format = TextureFormat::Rgba8UnormSrgb;
  std::optional<BlendState> blend;
  uint32_t write_mask = ColorWrite::All;
};

enum class Topology : uint8_t { TriangleList, TriangleStrip, LineList, LineStrip, PointList };
enum class FrontFace : uint8_t { Ccw, Cw };
enum class CullMode : uint8_t { None, Front, Back };

struct DepthStencilState {
  TextureFormat format = TextureFormat::Depth32Float;
  bool depth_write = true;
  CompareFunction compare = CompareFunction::Less;
};

struct PipelineDesc {
  std::string label;
  std::string vertex_glsl;                      // complete GLSL 450 text with main()
  std::string fragment_glsl;                    // empty: depth-only pipeline
  std::vector<const BindGroupLayout*> layouts;  // group index = position
  std::vector<VertexBufferLayout> vertex_buffers;
  Topology topology = Topology::TriangleList;
  FrontFace front_face = FrontFace::Ccw;
  CullMode cull = CullMode::None;
  std::optional<DepthStencilState> depth;
  std::vector<ColorTarget> targets;
  uint32_t samples = 1;
  bool alpha_to_coverage = false;
};

// ---- passes ---------------------------------------------------------------------------

enum class LoadOp : uint8_t { Load, Clear };
enum class StoreOp : uint8_t { Store, Discard };
enum class IndexFormat : uint8_t { Uint16, Uint32 };

struct ColorAttachment {
  const TextureView* view = nullptr;
  const TextureView* resolve_target = nullptr;
  LoadOp load = LoadOp::Clear;
  StoreOp store = StoreOp::Store;
  std::array<double, 4> clear{0, 0, 0, 0};
};

struct DepthAttachment {
  const TextureView* view = nullptr;
  LoadOp load = LoadOp::Clear;
  StoreOp store = StoreOp::Store;
  float clear = 1.0f;
};

struct TimestampWrites {
  const QuerySet* query_set = nullptr;
  std::optional<uint32_t> begin_index;
  std::optional<uint32_t> end_index;
};

struct RenderPassDesc {
  std::string label;
  std::vector<ColorAttachment> colors;
  std::optional<DepthAttachment> depth;
  std::optional<TimestampWrites> timestamps;
};

struct Rect {
  int32_t x = 0, y = 0;
  uint32_t width = 0, height = 0;
};

// An open render pass. Commands take effect in order; `end` (or dropping) closes it.
class RenderPass {
 public:
  RenderPass() = default;
  explicit RenderPass(Device* device) : device_(device) {}
  RenderPass(const RenderPass&) = delete;
  RenderPass& operator=(const RenderPass&) = delete;
  RenderPass(RenderPass&& o) noexcept : device_(o.device_) { o.device_ = nullptr; }
  RenderPass& operator=(RenderPass&& o) noexcept;
  ~RenderPass() { end(); }

  void set_pipeline(const Pipeline& p);
  void set_bind_group(uint32_t index, const BindGroup& g);
  void set_vertex_buffer(uint32_t slot, const Buffer& b, uint64_t offset = 0);
  void set_index_buffer(const Buffer& b, IndexFormat format, uint64_t offset = 0);
  void set_viewport(float x, float y, float width, float height, float min_depth = 0.0f, float max_depth = 1.0f);
  void set_scissor(Rect r);
  void draw(uint32_t vertex_count, uint32_t instance_count = 1, uint32_t first_vertex = 0, uint32_t first_instance = 0);
  void draw_indexed(uint32_t index_count, uint32_t instance_count = 1, uint32_t first_index = 0,
                    int32_t base_vertex = 0, uint32_t first_instance = 0);
  void end();
  bool open() const { return device_ != nullptr; }

 private:
  Device* device_ = nullptr;
};

// ---- device ---------------------------------------------------------------------------

struct Error {
  std::string message;
};

// Why a device stopped working; Destroyed is the program's own release, not a loss.
enum class DeviceLostReason : uint8_t { Unknown, Destroyed, Reset };

class Device {
 public:
  virtual ~Device() = default;
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  virtual const char* backend_name() const = 0;

  Texture create_texture(const TextureDesc& d) { return Texture(this, do_create_texture(d)); }
  TextureView create_view(const Texture& t, const TextureViewDesc& d = {}) {
    return TextureView(this, do_create_view(t.id(), d));
  }
  Buffer create_buffer(const BufferDesc& d) { return Buffer(this, do_create_buffer(d)); }
  Sampler create_sampler(const SamplerDesc& d) { return Sampler(this, do_create_sampler(d)); }
  BindGroupLayout create_bind_group_layout(const BindGroupLayoutDesc& d) {
    return BindGroupLayout(this, do_create_bind_group_layout(d));
  }
  std::expected<BindGroup, Error> create_bind_group(const BindGroupDesc& d);
  // Compiles and links the shaders; the error carries the compiler's log.
  std::expected<Pipeline, Error> create_pipeline(const PipelineDesc& d);
  QuerySet create_query_set(const std::string& label, uint32_t count) {
    return QuerySet(this, do_create_query_set(label, count));
  }

  virtual void write_buffer(const Buffer& b, uint64_t offset, std::span<const uint8_t> data) = 0;
  virtual void write_texture(const Texture& t, const TextureWrite& region, std::span<const uint8_t> data) = 0;

  // Begins a pass; fails when an attachment is missing or another pass is open.
  std::expected<RenderPass, Error> begin_render_pass(const RenderPassDesc& d);
  // Rises with every call that may change texels: passes, texture writes and copies, foreign
  // draws. The same count before and after some code means it drew into no texture.
  uint64_t texture_changes() const { return texture_changes_; }

  // Tightly packed texels of a region of one mip level (multisampled images are resolved
  // first), row 0 = the top row.
  virtual std::expected<std::vector<uint8_t>, Error> read_texture(const Texture& t, uint32_t mip, Rect region) = 0;
  // Timestamps in nanoseconds, one per query; waits for the GPU.
  virtual std::expected<std::vector<uint64_t>, Error> read_timestamps(const QuerySet& q) = 0;

  // Largest sample count supported for render attachments of this format (1, 2, 4, ...).
  virtual uint32_t max_samples(TextureFormat f) const = 0;
  // Timestamp queries can be written (passes' `timestamps`, `resolve_query_set`).
  virtual bool has_timestamp_queries() const { return false; }
  // The device draws on the CPU (Mesa llvmpipe and the like).
  virtual bool software_renderer() const { return false; }

  // Copies, in order with the passes (outside a pass). Texture copies take mip 0 from the
  // origin; the two textures of a texture copy have formats of the same texel layout.
  virtual void copy_texture_to_texture(const Texture& src, const Texture& dst, uint32_t width, uint32_t height);
  // Rows of `src` (row 0 on top) to `dst`, `bytes_per_row` apart (a multiple of 256), in
  // the texture's own byte order (B, G, R, A for the BGRA formats).
  virtual void copy_texture_to_buffer(const Texture& src, const Buffer& dst, uint32_t bytes_per_row, uint32_t width,
                                      uint32_t height);
  virtual void copy_buffer_to_buffer(const Buffer& src, uint64_t src_offset, const Buffer& dst, uint64_t dst_offset,
                                     uint64_t size);
  // Queries first..first+count of `q` as little-endian u64 nanoseconds at `offset` of `dst`.
  virtual void resolve_query_set(const QuerySet& q, uint32_t first, uint32_t count, const Buffer& dst, uint64_t offset);

  // Buffer mapping for reading. `map_read_async` asks for the whole buffer once the GPU has
  // done everything recorded before it; `done(true)` (or `done(false)` on failure) is
  // called from a later `poll` on the calling thread. `poll(false)` never waits;
  // `poll(true)` waits until every requested mapping has completed. While mapped,
  // `read_mapped` returns bytes of the buffer; `unmap` ends the mapping.
  virtual void map_read_async(const Buffer& b, std::function<void(bool ok)> done);
  virtual void poll(bool wait);
  virtual std::expected<std::vector<uint8_t>, Error> read_mapped(const Buffer& b, uint64_t offset, uint64_t size);
  virtual void unmap(const Buffer& b);
  // Waits until the GPU has done everything recorded so far (for timing one stage of a frame).
  virtual void finish() {}

  // Lets a renderer that speaks OpenGL itself (the lesson video's) draw into a colour
  // texture, outside any pass: `draw` gets the GL framebuffer name and size, with GL's own
  // lower-left origin and no sRGB encoding; the device's state is put back afterwards.
  // Back ends without OpenGL refuse.
  using ForeignDraw = std::function<void(int framebuffer, uint32_t width, uint32_t height)>;
  virtual std::expected<void, Error> draw_foreign(const Texture& target, const ForeignDraw& draw);

  // The window's image for this frame. Its texture may change after `resize_surface`.
  virtual TextureFormat surface_format() const = 0;
  virtual const Texture& surface_texture() const = 0;
  virtual const TextureView& surface_view() const = 0;
  virtual void resize_surface(uint32_t width, uint32_t height) = 0;
  // Copies the surface into the window's framebuffer (the caller then swaps buffers).
  virtual void present() = 0;

  // The device went away: the driver reset it (Reset), or the device itself is being
  // released (Destroyed). The callback is called at most once, from any thread the back end
  // reports on.
  using LostCallback = std::function<void(DeviceLostReason reason, const std::string& message)>;
  void set_lost_callback(LostCallback cb) { lost_callback_ = std::move(cb); }
  void report_lost(DeviceLostReason reason, const std::string& message);

  // Validation and driver errors not tied to one call; by default logged as "[gpu] ...".
  void set_error_callback(std::function<void(const std::string&)> cb) { error_callback_ = std::move(cb); }
  void report_error(const std::string& message);

  // Called by handles and passes.
  virtual void release(ResourceKind kind, uint32_t id) = 0;
  virtual void pass_set_pipeline(uint32_t id) = 0;
  virtual void pass_set_bind_group(uint32_t index, uint32_t id) = 0;
  virtual void pass_set_vertex_buffer(uint32_t slot, uint32_t id, uint64_t offset) = 0;
  virtual void pass_set_index_buffer(uint32_t id, IndexFormat format, uint64_t offset) = 0;
  virtual void pass_set_viewport(float x, float y, float w, float h, float min_depth, float max_depth) = 0;
  virtual void pass_set_scissor(Rect r) = 0;
  virtual void pass_draw(uint32_t vertex_count, uint32_t instance_count, uint32_t first_vertex,
                         uint32_t first_instance) = 0;
  virtual void pass_draw_indexed(uint32_t index_count, uint32_t instance_count, uint32_t first_index,
                                 int32_t base_vertex, uint32_t first_instance) = 0;
  virtual void pass_end() = 0;

 protected:
  Device() = default;
  // Back ends raise it in their texture writes, copies and foreign draws (passes do it here).
  uint64_t texture_changes_ = 0;
  virtual uint32_t do_create_texture(const TextureDesc& d) = 0;
  virtual uint32_t do_create_view(uint32_t texture, const TextureViewDesc& d) = 0;
  virtual uint32_t do_create_buffer(const BufferDesc& d) = 0;
  virtual uint32_t do_create_sampler(const SamplerDesc& d) = 0;
  virtual uint32_t do_create_bind_group_layout(const BindGroupLayoutDesc& d) = 0;
  virtual std::expected<uint32_t, Error> do_create_bind_group(const BindGroupDesc& d) = 0;
  virtual std::expected<uint32_t, Error> do_create_pipeline(const PipelineDesc& d) = 0;
  virtual uint32_t do_create_query_set(const std::string& label, uint32_t count) = 0;
  virtual std::expected<void, Error> do_begin_render_pass(const RenderPassDesc& d) = 0;
  bool pass_open_ = false;

 private:
  std::function<void(const std::string&)> error_callback_;
  LostCallback lost_callback_;
};

template <ResourceKind K>
void Handle<K>::reset() {
  if (device_ && id_) device_->release(K, id_);
  device_ = nullptr;
  id_ = 0;
}

}  // namespace velqa::gpu
