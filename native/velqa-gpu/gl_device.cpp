/*
 * Implements the Device interface on OpenGL 4.5 through direct state access, mapping 32-bit ids to
 * GL object names held in one table per resource kind. Create calls fill the tables, release
 * empties them, and the transfer and pass methods look ids up there. A render pass builds a
 * temporary framebuffer, keeps its state in pass_ and current_pipe_, and on its end resolves,
 * discards and deletes it. Buffer reads are asynchronous: map_read_async queues a fence, poll
 * completes it and calls back, and read_mapped then returns bytes until unmap. Drawing lands in an
 * offscreen surface texture that present copies to the window.
 */
#include "velqa-gpu/gl_device.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <unordered_map>

namespace velqa::gpu {
namespace {

// The internal format picks the storage and the view format; format and type describe the bytes in
// client memory during uploads and reads.
struct GlFormat {
  GLenum internal;
  GLenum format;
  GLenum type;
};

GlFormat gl_format(TextureFormat f) {
  switch (f) {
    case TextureFormat::R8Unorm: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
    case TextureFormat::Rg8Unorm: return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE};
    case TextureFormat::Rgba8Unorm: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case TextureFormat::Rgba8UnormSrgb: return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE};
    // GL has no BGRA storage: keep RGBA storage and swizzle on transfer.
    case TextureFormat::Bgra8Unorm: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
    // The sRGB property belongs to the storage alone. The transfer pair is the same as for the
    // linear format, so bytes go in and out without conversion.
    case TextureFormat::Bgra8UnormSrgb: return {GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE};
    case TextureFormat::Rgba16Float: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
    case TextureFormat::Depth32Float: return {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT};
  }
  // Reached only by a value outside the enumerators; the same holds for the fallbacks after the
  // other switches here.
  return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
}

// Modes other than the two repeating ones clamp to the edge.
GLenum gl_address(AddressMode m) {
  switch (m) {
    case AddressMode::Repeat: return GL_REPEAT;
    case AddressMode::MirrorRepeat: return GL_MIRRORED_REPEAT;
    default: return GL_CLAMP_TO_EDGE;
  }
}

// Shared by comparison samplers and the depth test of a pipeline.
GLenum gl_compare(CompareFunction c) {
  switch (c) {
    case CompareFunction::Never: return GL_NEVER;
    case CompareFunction::Less: return GL_LESS;
    case CompareFunction::Equal: return GL_EQUAL;
    case CompareFunction::LessEqual: return GL_LEQUAL;
    case CompareFunction::Greater: return GL_GREATER;
    case CompareFunction::NotEqual: return GL_NOTEQUAL;
    case CompareFunction::GreaterEqual: return GL_GEQUAL;
    case CompareFunction::Always: return GL_ALWAYS;
  }
  return GL_ALWAYS;
}

// Src and Dst map to the colour factors. In the alpha half of a blend state GL takes the alpha
// component of the same factor, so one table serves both halves.
GLenum gl_blend_factor(BlendFactor f) {
  switch (f) {
    case BlendFactor::Zero: return GL_ZERO;
    case BlendFactor::One: return GL_ONE;
    case BlendFactor::Src: return GL_SRC_COLOR;
    case BlendFactor::OneMinusSrc: return GL_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SrcAlpha: return GL_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::Dst: return GL_DST_COLOR;
    case BlendFactor::OneMinusDst: return GL_ONE_MINUS_DST_COLOR;
    case BlendFactor::DstAlpha: return GL_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha: return GL_ONE_MINUS_DST_ALPHA;
  }
  return GL_ONE;
}

// With Min and Max GL ignores the blend factors and compares the raw source and destination
// values.
GLenum gl_blend_op(BlendOp o) {
  switch (o) {
    case BlendOp::Add: return GL_FUNC_ADD;
    case BlendOp::Subtract: return GL_FUNC_SUBTRACT;
    case BlendOp::ReverseSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOp::Min: return GL_MIN;
    case BlendOp::Max: return GL_MAX;
  }
  return GL_FUNC_ADD;
}

GLenum gl_topology(Topology t) {
  switch (t) {
    case Topology::TriangleList: return GL_TRIANGLES;
    case Topology::TriangleStrip: return GL_TRIANGLE_STRIP;
    case Topology::LineList: return GL_LINES;
    case Topology::LineStrip: return GL_LINE_STRIP;
    case Topology::PointList: return GL_POINTS;
  }
  return GL_TRIANGLES;
}

// The desc holds the values after clamping in do_create_texture, so the mip arithmetic elsewhere
// can rely on sizes and mip_levels being at least 1.
struct TexRec {
  GLuint name = 0;
  GLenum target = GL_TEXTURE_2D;
  TextureDesc desc;
};

// A view is a GL texture name of its own that shares storage with its parent. The texture member
// is the parent's id in the device tables, not a GL name; width and height are those of the view's
// first mip.
struct ViewRec {
  GLuint name = 0;
  uint32_t texture = 0;
  TextureFormat format{};
  uint32_t width = 0, height = 0, samples = 1;
  std::string label;
};

struct BufRec {
  GLuint name = 0;
  // The size asked for, which can be less than what is allocated: do_create_buffer reserves at
  // least 4 bytes.
  uint64_t size = 0;
  std::string label;
  // A flag only, with no GL mapping behind it. poll sets it when a read is complete, read_mapped
  // demands it and unmap clears it.
  bool mapped = false;
};

struct SamplerRec {
  GLuint name = 0;
};

struct BoundUniform {
  // The binding number within the group. The final GL unit also depends on the group index, which
  // is known only when pass_set_bind_group runs.
  GLuint unit;
  GLuint buffer;
  GLintptr offset;
  GLsizeiptr size;
};

// GL samples through one unit that carries both texture and sampler, so the pair is formed when
// the group is created.
struct BoundTexture {
  GLuint unit;
  GLuint texture;
  GLuint sampler;
};

// Holds GL names rather than ids, so binding a group needs no table lookup for its members. The
// buffers, views and samplers have to outlive the use of the group.
struct GroupRec {
  std::vector<BoundUniform> uniforms;
  std::vector<BoundTexture> textures;
};

// The vertex array holds the attribute layout; the remaining fixed-function state stays in desc
// and is applied by pass_set_pipeline.
struct PipeRec {
  GLuint program = 0;
  GLuint vao = 0;
  PipelineDesc desc;  // shader text dropped after linking
};

struct QueryRec {
  std::vector<GLuint> names;
  // Set when a timestamp is issued, not when its result arrives. It separates a query that has no
  // result yet from one that was never used.
  std::vector<bool> written;
};

// Declared ahead of the class because init registers it, while its body needs the complete
// GlDevice type.
void APIENTRY debug_callback(GLenum source, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* message,
                             const void* user);

// Calls GL directly throughout, so the context must be current on the calling thread for the whole
// life of the device, the destructor included.
class GlDevice final : public Device {
 public:
  explicit GlDevice(const GlDeviceOptions& o) : surface_format_(o.surface_format) {}
  // The surface handles are reset first, while the tables they refer to still exist. After that
  // the GL objects left in the tables are deleted by name.
  ~GlDevice() override {
    report_lost(DeviceLostReason::Destroyed, "device released");
    surface_view_.reset();
    surface_.reset();
    for (auto& [id, r] : pipes_) {
      glDeleteProgram(r.program);
      glDeleteVertexArrays(1, &r.vao);
    }
    for (auto& [id, r] : groups_) (void)r;
    for (auto& [id, r] : samplers_) glDeleteSamplers(1, &r.name);
    for (auto& [id, r] : buffers_) glDeleteBuffers(1, &r.name);
    for (auto& [id, r] : views_) glDeleteTextures(1, &r.name);
    for (auto& [id, r] : textures_) glDeleteTextures(1, &r.name);
    for (auto& [id, r] : queries_) glDeleteQueries(static_cast<GLsizei>(r.names.size()), r.names.data());
    // Maps completed by poll had their fence deleted there; what is left in this list is still
    // waiting.
    for (auto& p : pending_)
      if (p.fence) glDeleteSync(p.fence);
    // The context can outlive the device, and a later debug message would otherwise be delivered
    // with a pointer to a destroyed object.
    if (glDebugMessageCallback) glDebugMessageCallback(nullptr, nullptr);
  }

  // Sets the context-wide state that the other methods take for granted. Code that changes any of
  // it, such as draw_foreign, has to put it back before returning.
  std::expected<void, Error> init(const GlDeviceOptions& o) {
    // The version is encoded as ten times the major number plus the minor one, so 4.5 reads as 45.
    if (epoxy_gl_version() < 45) return std::unexpected(Error{"OpenGL 4.5 core is required"});
    glEnable(GL_DEBUG_OUTPUT);
    // Synchronous output makes the callback run inside the offending GL call and on its thread, so
    // report_error is reached before that call returns and no locking is needed for it.
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(debug_callback, this);
    // Top-left origin and 0..1 depth, as the rest of the layer assumes.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    // Linear shader output is encoded when the attachment has an sRGB format; other attachments
    // are written unchanged.
    glEnable(GL_FRAMEBUFFER_SRGB);
    glEnable(GL_MULTISAMPLE);
    // Rows are tightly packed on the client side. An R8 image 3 pixels wide has rows of 3 bytes,
    // while GL's default alignment of 4 would step 4 bytes per row.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Anisotropic filtering became core in 4.6; on 4.5 it depends on one of the two extensions.
    // do_create_sampler skips the parameter when this is false, since GL would reject it.
    anisotropic_ = epoxy_gl_version() >= 46 || epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                   epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
    resize_surface(std::max(o.surface_width, 1u), std::max(o.surface_height, 1u));
    return {};
  }

  const char* backend_name() const override { return "opengl"; }

  // Passes on errors and high-severity messages and drops the rest, such as performance hints and
  // notifications of lower severity.
  void gl_message(GLenum type, GLenum severity, const char* message) {
    if (type == GL_DEBUG_TYPE_ERROR || severity == GL_DEBUG_SEVERITY_HIGH) report_error(message);
  }

  // ---- creation ----

  uint32_t do_create_texture(const TextureDesc& d) override {
    TexRec r;
    r.desc = d;
    // GL refuses storage with a zero dimension or no levels, so zeros become 1. Keeping mip_levels
    // at 1 or more also stops the subtraction of 1 in do_create_view from wrapping.
    r.desc.width = std::max(d.width, 1u);
    r.desc.height = std::max(d.height, 1u);
    r.desc.mip_levels = std::max(d.mip_levels, 1u);
    // A sample count of 0 or 1 gives an ordinary 2D texture. The target is remembered because
    // views and image copies must name it.
    r.target = d.samples > 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
    glCreateTextures(r.target, 1, &r.name);
    GlFormat f = gl_format(d.format);
    if (d.samples > 1)
      glTextureStorage2DMultisample(r.name, static_cast<GLsizei>(d.samples), f.internal,
                                    static_cast<GLsizei>(r.desc.width), static_cast<GLsizei>(r.desc.height), GL_TRUE);
    else
      glTextureStorage2D(r.name, static_cast<GLsizei>(r.desc.mip_levels), f.internal,
                         static_cast<GLsizei>(r.desc.width), static_cast<GLsizei>(r.desc.height));
    label(GL_TEXTURE, r.name, d.label);
    uint32_t id = next_id_++;
    textures_.emplace(id, std::move(r));
    return id;
  }

  // Returns 0 for an unknown texture, a value that next_id_ does not hand out at first since it
  // starts at 1. Mip ranges outside the texture are clamped instead of refused.
  uint32_t do_create_view(uint32_t texture, const TextureViewDesc& d) override {
    auto it = textures_.find(texture);
    if (it == textures_.end()) {
      report_error("view " + d.label + ": unknown texture");
      return 0;
    }
    const TexRec& t = it->second;
    ViewRec v;
    v.texture = texture;
    // Without a format of its own the view takes the texture's. With one it reinterprets the same
    // bytes, for example an sRGB texture read as plain Unorm.
    v.format = d.format.value_or(t.desc.format);
    uint32_t base = std::min(d.base_mip, t.desc.mip_levels - 1);
    // A mip_count of 0 means all remaining levels. With 5 levels and base_mip 2, both 0 and 10
    // give 3 levels; a base_mip of 9 is first cut to 4, which leaves 1.
    uint32_t count = d.mip_count == 0 ? t.desc.mip_levels - base : std::min(d.mip_count, t.desc.mip_levels - base);
    // Sizes halve per level and stop at 1: a 20 by 3 texture seen from level 2 is 5 by 1.
    v.width = std::max(t.desc.width >> base, 1u);
    v.height = std::max(t.desc.height >> base, 1u);
    v.samples = t.desc.samples;
    v.label = d.label.empty() ? t.desc.label : d.label;
    glGenTextures(1, &v.name);  // glTextureView wants a name that was never bound
    glTextureView(v.name, t.target, t.name, gl_format(v.format).internal, base, count, 0, 1);
    label(GL_TEXTURE, v.name, v.label);
    uint32_t id = next_id_++;
    views_.emplace(id, std::move(v));
    return id;
  }

  uint32_t do_create_buffer(const BufferDesc& d) override {
    BufRec r;
    r.size = d.size;
    r.label = d.label;
    glCreateBuffers(1, &r.name);
    // Immutable storage may not be empty, hence the minimum of 4 bytes. The dynamic storage flag
    // is what permits glNamedBufferSubData, which write_buffer and try_complete depend on.
    glNamedBufferStorage(r.name, static_cast<GLsizeiptr>(std::max<uint64_t>(d.size, 4)), nullptr,
                         GL_DYNAMIC_STORAGE_BIT);
    label(GL_BUFFER, r.name, d.label);
    uint32_t id = next_id_++;
    buffers_.emplace(id, std::move(r));
    return id;
  }

  uint32_t do_create_sampler(const SamplerDesc& d) override {
    SamplerRec r;
    glCreateSamplers(1, &r.name);
    glSamplerParameteri(r.name, GL_TEXTURE_WRAP_S, static_cast<GLint>(gl_address(d.address_u)));
    glSamplerParameteri(r.name, GL_TEXTURE_WRAP_T, static_cast<GLint>(gl_address(d.address_v)));
    glSamplerParameteri(r.name, GL_TEXTURE_WRAP_R, static_cast<GLint>(gl_address(d.address_w)));
    glSamplerParameteri(r.name, GL_TEXTURE_MAG_FILTER, d.mag == FilterMode::Linear ? GL_LINEAR : GL_NEAREST);
    // GL folds the minification filter and the choice between mip levels into one enumerator, so
    // the two settings select one of four values.
    GLint min = 0;
    if (d.min == FilterMode::Linear)
      min = d.mipmap == FilterMode::Linear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
    else
      min = d.mipmap == FilterMode::Linear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
    glSamplerParameteri(r.name, GL_TEXTURE_MIN_FILTER, min);
    glSamplerParameterf(r.name, GL_TEXTURE_MIN_LOD, d.lod_min);
    glSamplerParameterf(r.name, GL_TEXTURE_MAX_LOD, d.lod_max);
    // Values of 0 and 1 both mean no anisotropy and leave GL's default of 1 in place.
    if (anisotropic_ && d.anisotropy > 1)
      glSamplerParameterf(r.name, GL_TEXTURE_MAX_ANISOTROPY_EXT, static_cast<float>(d.anisotropy));
    // With a comparison function the sampler returns the result of comparing a reference with the
    // stored depth instead of the depth itself.
    if (d.compare) {
      glSamplerParameteri(r.name, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
      glSamplerParameteri(r.name, GL_TEXTURE_COMPARE_FUNC, static_cast<GLint>(gl_compare(*d.compare)));
    }
    label(GL_SAMPLER, r.name, d.label);
    uint32_t id = next_id_++;
    samplers_.emplace(id, r);
    return id;
  }

  // Layouts have no GL object; the description is kept so that do_create_bind_group can check
  // entries against it. A binding of 8 or more is reported, yet the layout is still registered and
  // gets an id.
  uint32_t do_create_bind_group_layout(const BindGroupLayoutDesc& d) override {
    for (const auto& e : d.entries)
      if (e.binding >= 8)
        report_error("bind group layout " + d.label + ": binding " + std::to_string(e.binding) + " above 7");
    uint32_t id = next_id_++;
    layouts_.emplace(id, d);
    return id;
  }

  // Walks the layout rather than the supplied entries: each binding in the layout must have an
  // entry with the right kind of resource, while entries unknown to the layout are ignored.
  // Nothing is registered until all checks have passed.
  std::expected<uint32_t, Error> do_create_bind_group(const BindGroupDesc& d) override {
    auto lit = layouts_.find(d.layout->id());
    if (lit == layouts_.end()) return std::unexpected(Error{"bind group " + d.label + ": unknown layout"});
    const BindGroupLayoutDesc& layout = lit->second;
    // Returns the first entry with the number, so a duplicate further on has no effect. The
    // pointer refers into d.entries and is valid for this call only.
    auto entry_for = [&](uint32_t binding) -> const BindGroupEntry* {
      for (const auto& e : d.entries)
        if (e.binding == binding) return &e;
      return nullptr;
    };
    uint32_t group_index = 0;  // resolved at bind time: units are relative to the group
    (void)group_index;
    GroupRec g;
    for (const auto& le : layout.entries) {
      const BindGroupEntry* e = entry_for(le.binding);
      if (!e)
        return std::unexpected(Error{"bind group " + d.label + ": binding " + std::to_string(le.binding) + " missing"});
      switch (le.kind) {
        case BindingKind::UniformBuffer: {
          if (!e->buffer)
            return std::unexpected(
                Error{"bind group " + d.label + ": binding " + std::to_string(le.binding) + " wants a buffer"});
          const BufRec& b = buffers_.at(e->buffer->id());
          // A size of 0 means the rest of the buffer: 256 bytes with offset 64 bind 192. The min
          // keeps an offset beyond the end from wrapping to a huge unsigned size; offset 300 gives
          // 0.
          uint64_t size = e->size ? e->size : b.size - std::min(e->offset, b.size);
          g.uniforms.push_back({le.binding, b.name, static_cast<GLintptr>(e->offset), static_cast<GLsizeiptr>(size)});
          break;
        }
        case BindingKind::Texture:
        case BindingKind::DepthTexture: {
          if (!e->view)
            return std::unexpected(
                Error{"bind group " + d.label + ": binding " + std::to_string(le.binding) + " wants a texture view"});
          // The layout entry of a texture names the binding of its sampler, and that sampler is
          // attached to the texture's own unit.
          const BindGroupEntry* s = entry_for(le.sampler_binding);
          // Sampler name 0 makes GL fall back to the sampling parameters stored in the texture.
          GLuint sampler = 0;
          if (s && s->sampler) sampler = samplers_.at(s->sampler->id()).name;
          g.textures.push_back({le.binding, views_.at(e->view->id()).name, sampler});
          break;
        }
        // Only checked for presence. The sampler reaches GL through the texture entry that refers
        // to it, so nothing is added to the group here.
        case BindingKind::Sampler:
        case BindingKind::ComparisonSampler:
          if (!e->sampler)
            return std::unexpected(
                Error{"bind group " + d.label + ": binding " + std::to_string(le.binding) + " wants a sampler"});
          break;
      }
    }
    uint32_t id = next_id_++;
    groups_.emplace(id, std::move(g));
    return id;
  }

  // Returns the shader name, owned by the caller, or the compiler's log. On failure the shader
  // object is already deleted.
  static std::expected<GLuint, std::string> compile(GLenum stage, const std::string& text) {
    GLuint s = glCreateShader(stage);
    const char* src = text.c_str();
    // An explicit length tells GL where the text ends instead of having it look for a terminator.
    GLint len = static_cast<GLint>(text.size());
    glShaderSource(s, 1, &src, &len);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      GLint n = 0;
      glGetShaderiv(s, GL_INFO_LOG_LENGTH, &n);
      // The reported length counts the terminating zero and can be 0 when there is no log. At
      // least one byte keeps the buffer non-empty, and the trailing zeros and newlines are
      // stripped afterwards.
      std::string log(static_cast<size_t>(std::max(n, 1)), '\0');
      glGetShaderInfoLog(s, n, nullptr, log.data());
      glDeleteShader(s);
      while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
      return std::unexpected(log);
    }
    return s;
  }

  // Compiles and links the program, then records the vertex layout in a vertex array. Each failure
  // path deletes the GL objects made so far and returns the log with the pipeline's label and the
  // stage that failed.
  std::expected<uint32_t, Error> do_create_pipeline(const PipelineDesc& d) override {
    auto vs = compile(GL_VERTEX_SHADER, d.vertex_glsl);
    if (!vs) return std::unexpected(Error{"pipeline " + d.label + ": vertex shader: " + vs.error()});
    GLuint fs = 0;
    // Empty fragment text is allowed and gives a program with a vertex stage only, as a depth-only
    // pass can use.
    if (!d.fragment_glsl.empty()) {
      auto f = compile(GL_FRAGMENT_SHADER, d.fragment_glsl);
      if (!f) {
        glDeleteShader(*vs);
        return std::unexpected(Error{"pipeline " + d.label + ": fragment shader: " + f.error()});
      }
      fs = *f;
    }
    GLuint prog = glCreateProgram();
    glAttachShader(prog, *vs);
    if (fs) glAttachShader(prog, fs);
    glLinkProgram(prog);
    // A linked program no longer needs its shader objects. Detaching before the link status is
    // examined frees them on success and failure alike.
    glDetachShader(prog, *vs);
    glDeleteShader(*vs);
    if (fs) {
      glDetachShader(prog, fs);
      glDeleteShader(fs);
    }
    GLint ok = 0;
    glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (!ok) {
      GLint n = 0;
      glGetProgramiv(prog, GL_INFO_LOG_LENGTH, &n);
      std::string log(static_cast<size_t>(std::max(n, 1)), '\0');
      glGetProgramInfoLog(prog, n, nullptr, log.data());
      glDeleteProgram(prog);
      while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
      return std::unexpected(Error{"pipeline " + d.label + ": link: " + log});
    }
    label(GL_PROGRAM, prog, d.label);
    PipeRec r;
    r.program = prog;
    glCreateVertexArrays(1, &r.vao);
    for (uint32_t slot = 0; slot < d.vertex_buffers.size(); ++slot) {
      const auto& vb = d.vertex_buffers[slot];
      for (const auto& a : vb.attributes) {
        glEnableVertexArrayAttrib(r.vao, a.location);
        switch (a.format) {
          case VertexFormat::Float32:
          case VertexFormat::Float32x2:
          case VertexFormat::Float32x3:
          case VertexFormat::Float32x4:
            // The component count is derived from the enumerator: the four Float32 formats must
            // keep the values 0 to 3 in this order, so that Float32x3 with value 2 gives 3
            // components.
            glVertexArrayAttribFormat(r.vao, a.location, static_cast<GLint>(a.format) + 1, GL_FLOAT, GL_FALSE,
                                      a.offset);
            break;
          case VertexFormat::Unorm8x4:
            // Four bytes are normalised, so 255 reaches the shader as 1.0.
            glVertexArrayAttribFormat(r.vao, a.location, 4, GL_UNSIGNED_BYTE, GL_TRUE, a.offset);
            break;
          case VertexFormat::Uint32: glVertexArrayAttribIFormat(r.vao, a.location, 1, GL_UNSIGNED_INT, a.offset); break;
        }
        // The attribute is tied to a slot, not to a buffer. apply_vertex_buffer later puts a
        // buffer, offset and stride into that slot.
        glVertexArrayAttribBinding(r.vao, a.location, slot);
      }
      // A divisor of 1 advances the slot once per instance, 0 once per vertex.
      glVertexArrayBindingDivisor(r.vao, slot, vb.step == StepMode::Instance ? 1 : 0);
    }
    label(GL_VERTEX_ARRAY, r.vao, d.label);
    // pass_set_pipeline reads cull, depth, blend and topology state from this copy, so only the
    // shader text can go.
    r.desc = d;
    r.desc.vertex_glsl.clear();
    r.desc.fragment_glsl.clear();
    uint32_t id = next_id_++;
    pipes_.emplace(id, std::move(r));
    return id;
  }

  // A count of 0 still creates one query, so the set is never empty. All queries of the set share
  // the one label.
  uint32_t do_create_query_set(const std::string& l, uint32_t count) override {
    QueryRec r;
    r.names.resize(std::max(count, 1u));
    r.written.assign(r.names.size(), false);
    glCreateQueries(GL_TIMESTAMP, static_cast<GLsizei>(r.names.size()), r.names.data());
    for (GLuint n : r.names) label(GL_QUERY, n, l);
    uint32_t id = next_id_++;
    queries_.emplace(id, std::move(r));
    return id;
  }

  // Ids that are not in the table are ignored, so a second release of the same id does nothing.
  void release(ResourceKind kind, uint32_t id) override {
    switch (kind) {
      case ResourceKind::Texture:
        if (auto it = textures_.find(id); it != textures_.end()) {
          glDeleteTextures(1, &it->second.name);
          textures_.erase(it);
        }
        break;
      case ResourceKind::TextureView:
        if (auto it = views_.find(id); it != views_.end()) {
          glDeleteTextures(1, &it->second.name);
          views_.erase(it);
        }
        break;
      case ResourceKind::Buffer:
        if (auto it = buffers_.find(id); it != buffers_.end()) {
          glDeleteBuffers(1, &it->second.name);
          buffers_.erase(it);
        }
        // Query results still due to be written into the buffer are dropped with it. Entries
        // already moved into a pending map are dealt with by try_complete, which fails once the
        // buffer is gone.
        deferred_.erase(id);
        break;
      case ResourceKind::Sampler:
        if (auto it = samplers_.find(id); it != samplers_.end()) {
          glDeleteSamplers(1, &it->second.name);
          samplers_.erase(it);
        }
        break;
      case ResourceKind::BindGroupLayout: layouts_.erase(id); break;
      case ResourceKind::BindGroup: groups_.erase(id); break;
      case ResourceKind::Pipeline:
        if (auto it = pipes_.find(id); it != pipes_.end()) {
          // current_pipe_ points into the table entry about to be erased. Cleared, it makes later
          // draws report an error instead of following a dangling pointer.
          if (current_pipe_ == &it->second) current_pipe_ = nullptr;
          glDeleteProgram(it->second.program);
          glDeleteVertexArrays(1, &it->second.vao);
          pipes_.erase(it);
        }
        break;
      case ResourceKind::QuerySet:
        if (auto it = queries_.find(id); it != queries_.end()) {
          glDeleteQueries(static_cast<GLsizei>(it->second.names.size()), it->second.names.data());
          queries_.erase(it);
        }
        break;
    }
  }

  // ---- transfers ----

  void write_buffer(const Buffer& b, uint64_t offset, std::span<const uint8_t> data) override {
    auto it = buffers_.find(b.id());
    if (it == buffers_.end() || data.empty()) return;
    // The limit is the allocated size, not the requested one: a 2-byte buffer has 4 bytes behind
    // it and accepts a 4-byte write.
    if (offset + data.size() > std::max<uint64_t>(it->second.size, 4)) {
      report_error("write_buffer " + it->second.label + ": write past the end");
      return;
    }
    glNamedBufferSubData(it->second.name, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(data.size()),
                         data.data());
  }

  void write_texture(const Texture& t, const TextureWrite& w, std::span<const uint8_t> data) override {
    // Counted before the checks, so a write rejected below counts as well.
    ++texture_changes_;
    auto it = textures_.find(t.id());
    if (it == textures_.end()) return;
    const TexRec& r = it->second;
    uint32_t bpp = bytes_per_texel(r.desc.format);
    // A bytes_per_row of 0 stands for tightly packed rows: 10 texels of 4 bytes give a pitch of
    // 40.
    uint32_t pitch = w.bytes_per_row ? w.bytes_per_row : w.width * bpp;
    // GL counts the row length in texels, so the pitch must be a whole number of them. The last
    // row needs no padding: 3 rows of 10 RGBA8 texels at pitch 64 need 64 * 2 + 40 = 168 bytes,
    // not 192.
    if (pitch % bpp != 0 ||
        (w.height > 0 && data.size() < static_cast<size_t>(pitch) * (w.height - 1) + w.width * bpp)) {
      report_error("write_texture " + r.desc.label + ": data too short for the region");
      return;
    }
    GlFormat f = gl_format(r.desc.format);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(pitch / bpp));
    glTextureSubImage2D(r.name, static_cast<GLint>(w.mip), static_cast<GLint>(w.x), static_cast<GLint>(w.y),
                        static_cast<GLsizei>(w.width), static_cast<GLsizei>(w.height), f.format, f.type, data.data());
    // Row length is context state. Left set, it would apply to the next upload, including those of
    // a foreign renderer.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  }

  // Returns the region as tightly packed rows in the texture's own format. The call waits for the
  // GPU to finish the work that writes the texture; copy_texture_to_buffer with map_read_async is
  // the path that does not.
  std::expected<std::vector<uint8_t>, Error> read_texture(const Texture& t, uint32_t mip, Rect rg) override {
    auto it = textures_.find(t.id());
    if (it == textures_.end()) return std::unexpected(Error{"read_texture: unknown texture"});
    const TexRec& r = it->second;
    uint32_t w = std::max(r.desc.width >> mip, 1u), h = std::max(r.desc.height >> mip, 1u);
    // The signs of x and y are tested first, because the sums after them are compared as unsigned
    // values.
    if (mip >= r.desc.mip_levels || rg.x < 0 || rg.y < 0 || rg.x + rg.width > w || rg.y + rg.height > h)
      return std::unexpected(Error{"read_texture " + r.desc.label + ": region outside the image"});
    GlFormat f = gl_format(r.desc.format);
    uint32_t bpp = bytes_per_texel(r.desc.format);
    std::vector<uint8_t> out(static_cast<size_t>(rg.width) * rg.height * bpp);
    if (out.empty()) return out;
    GLuint src = r.name;
    GLuint resolved = 0;
    // GL cannot read texels back from a multisampled texture directly.
    if (r.desc.samples > 1) {
      // Resolve into a single-sample copy first.
      glCreateTextures(GL_TEXTURE_2D, 1, &resolved);
      glTextureStorage2D(resolved, 1, f.internal, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
      GLuint fb[2];
      glCreateFramebuffers(2, fb);
      GLenum att = is_depth(r.desc.format) ? GL_DEPTH_ATTACHMENT : GL_COLOR_ATTACHMENT0;
      glNamedFramebufferTexture(fb[0], att, r.name, 0);
      glNamedFramebufferTexture(fb[1], att, resolved, 0);
      // Blits are clipped by the scissor rectangle, and one from earlier drawing would leave part
      // of the copy unwritten.
      glDisable(GL_SCISSOR_TEST);
      glBlitNamedFramebuffer(fb[0], fb[1], 0, 0, static_cast<GLint>(w), static_cast<GLint>(h), 0, 0,
                             static_cast<GLint>(w), static_cast<GLint>(h),
                             is_depth(r.desc.format) ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT, GL_NEAREST);
      glDeleteFramebuffers(2, fb);
      src = resolved;
      // The resolved copy has a single level.
      mip = 0;
    }
    glGetTextureSubImage(src, static_cast<GLint>(mip), rg.x, rg.y, 0, static_cast<GLsizei>(rg.width),
                         static_cast<GLsizei>(rg.height), 1, f.format, f.type, static_cast<GLsizei>(out.size()),
                         out.data());
    if (resolved) glDeleteTextures(1, &resolved);
    return out;
  }

  // Blocks until the results are there, unlike the route through resolve_query_set and
  // map_read_async.
  std::expected<std::vector<uint64_t>, Error> read_timestamps(const QuerySet& q) override {
    auto it = queries_.find(q.id());
    if (it == queries_.end()) return std::unexpected(Error{"read_timestamps: unknown query set"});
    std::vector<uint64_t> out(it->second.names.size(), 0);
    for (size_t i = 0; i < out.size(); ++i) {
      // A query that was never issued has no result to ask for; its slot stays 0.
      if (!it->second.written[i]) continue;
      GLuint64 v = 0;
      glGetQueryObjectui64v(it->second.names[i], GL_QUERY_RESULT, &v);
      out[i] = v;
    }
    return out;
  }

  uint32_t max_samples(TextureFormat f) const override {
    GLint n = 1;
    // GL lists the supported counts in descending order, so asking for one value gives the
    // largest. Starting at 1 covers a format for which nothing is written.
    glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, gl_format(f).internal, GL_SAMPLES, 1, &n);
    return static_cast<uint32_t>(std::max(n, 1));
  }

  bool has_timestamp_queries() const override {
    GLint bits = 0;
    // Zero counter bits is how GL says that timestamps are not supported.
    glGetQueryiv(GL_TIMESTAMP, GL_QUERY_COUNTER_BITS, &bits);
    return bits > 0;
  }

  // Judged by the renderer string, in which the known software rasterisers give their name. A
  // missing string counts as hardware.
  bool software_renderer() const override {
    const auto* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const std::string name = r ? r : "";
    for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "SwiftShader"})
      if (name.find(soft) != std::string::npos) return true;
    return false;
  }

  // ---- copies and mapping ----

  void copy_texture_to_texture(const Texture& src, const Texture& dst, uint32_t width, uint32_t height) override {
    ++texture_changes_;
    auto s = textures_.find(src.id()), d = textures_.find(dst.id());
    if (s == textures_.end() || d == textures_.end()) {
      report_error("copy_texture: unknown texture");
      return;
    }
    glCopyImageSubData(s->second.name, s->second.target, 0, 0, 0, 0, d->second.name, d->second.target, 0, 0, 0, 0,
                       static_cast<GLsizei>(width), static_cast<GLsizei>(height), 1);
  }

  // Queues the copy on the GPU without waiting; the bytes become readable through map_read_async.
  void copy_texture_to_buffer(const Texture& src, const Buffer& dst, uint32_t bytes_per_row, uint32_t width,
                              uint32_t height) override {
    auto s = textures_.find(src.id());
    auto d = buffers_.find(dst.id());
    if (s == textures_.end() || d == buffers_.end() || s->second.desc.samples > 1) {
      report_error("copy_texture_to_buffer: unknown or multisampled texture, or unknown buffer");
      return;
    }
    const uint32_t bpp = bytes_per_texel(s->second.desc.format);
    // Space is required for full rows, the last one included. With 4-byte texels and bytes_per_row
    // 256 the row length below is 64 texels, whatever the copied width.
    if (bytes_per_row % bpp != 0 || uint64_t(bytes_per_row) * height > d->second.size) {
      report_error("copy_texture_to_buffer: rows do not fit the buffer");
      return;
    }
    const GlFormat f = gl_format(s->second.desc.format);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, d->second.name);
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(bytes_per_row / bpp));
    // While a pack buffer is bound the last argument is an offset into it, so nullptr means its
    // first byte.
    glGetTextureSubImage(s->second.name, 0, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 1,
                         f.format, f.type, static_cast<GLsizei>(d->second.size), nullptr);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // The binding must go: read_texture passes a client pointer, which GL would take for a buffer
    // offset if a pack buffer were still bound.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  }

  void copy_buffer_to_buffer(const Buffer& src, uint64_t so, const Buffer& dst, uint64_t doff, uint64_t size) override {
    auto s = buffers_.find(src.id()), d = buffers_.find(dst.id());
    if (s == buffers_.end() || d == buffers_.end() || so + size > s->second.size || doff + size > d->second.size) {
      report_error("copy_buffer: unknown buffer or range outside it");
      return;
    }
    glCopyNamedBufferSubData(s->second.name, d->second.name, static_cast<GLintptr>(so), static_cast<GLintptr>(doff),
                             static_cast<GLsizeiptr>(size));
    // Query results not yet in the source travel with the copy.
    auto& to = deferred_[dst.id()];
    // The copied bytes replace what the range held, so results that were due to land there are no
    // longer wanted.
    std::erase_if(to, [&](const DeferredQuery& q) { return q.offset >= doff && q.offset < doff + size; });
    if (auto it = deferred_.find(src.id()); it != deferred_.end())
      for (const DeferredQuery& q : it->second)
        if (q.offset >= so && q.offset + 8 <= so + size) to.push_back({q.set, q.index, q.offset - so + doff});
  }

  // GL writes query results into buffers only when asked for them; the resolve notes which
  // query goes where, and the mapping fills the buffer once every result is available,
  // so nothing waits on the GPU.
  void resolve_query_set(const QuerySet& q, uint32_t first, uint32_t count, const Buffer& dst,
                         uint64_t offset) override {
    auto qi = queries_.find(q.id());
    auto d = buffers_.find(dst.id());
    // Each result takes 8 bytes: 4 queries at offset 16 need a buffer of at least 48 bytes.
    if (qi == queries_.end() || d == buffers_.end() || first + count > qi->second.names.size() ||
        offset + 8ull * count > d->second.size) {
      report_error("resolve_query_set: unknown query set or buffer, or range outside it");
      return;
    }
    auto& list = deferred_[dst.id()];
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t at = offset + 8ull * i;
      // A later resolve to the same offset replaces the earlier one, so one 8-byte slot has one
      // source.
      std::erase_if(list, [&](const DeferredQuery& x) { return x.offset == at; });
      list.push_back({q.id(), first + i, at});
    }
  }

  // Queues a read that completes in poll, where done gets true on success and false on failure.
  // The fence covers the GL commands issued before this call, so copies into the buffer must come
  // first.
  void map_read_async(const Buffer& b, std::function<void(bool)> done) override {
    PendingMap p;
    p.buffer = b.id();
    p.done = std::move(done);
    p.fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Pushes the fence to the GPU. Without a flush it could sit in the command queue while a poll
    // that does not wait keeps finding it unsignalled.
    glFlush();
    if (auto it = deferred_.find(b.id()); it != deferred_.end()) {
      // The results due go with this map. A later map of the same buffer starts with an empty list
      // and carries only what is resolved after this point.
      p.queries = std::move(it->second);
      deferred_.erase(it);
    }
    pending_.push_back(std::move(p));
  }

  void finish() override { glFinish(); }

  // Goes through the pending maps once, calling back those that are done and keeping the others.
  // With wait set, try_complete blocks on each map and does not leave any running.
  void poll(bool wait) override {
    std::vector<PendingMap> still;
    // The list is taken out first, since a callback may call map_read_async and so append to
    // pending_ while this loop runs.
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& p : pending) {
      auto r = try_complete(p, wait);
      if (!r) {
        still.push_back(std::move(p));
        continue;
      }
      if (p.fence) glDeleteSync(p.fence);
      // The flag is set before the callback so that read_mapped works inside it. The lookup cannot
      // fail here because try_complete returns true only after finding the buffer.
      if (*r) buffers_.at(p.buffer).mapped = true;
      if (p.done) p.done(*r);
    }
    for (auto& p : still) pending_.push_back(std::move(p));
  }

  // Copies the bytes out through GL. By the time the flag is set the fence has signalled, so the
  // work queued before the map is complete.
  std::expected<std::vector<uint8_t>, Error> read_mapped(const Buffer& b, uint64_t offset, uint64_t size) override {
    auto it = buffers_.find(b.id());
    if (it == buffers_.end() || !it->second.mapped) return std::unexpected(Error{"read_mapped: buffer is not mapped"});
    if (offset + size > it->second.size) return std::unexpected(Error{"read_mapped: range outside the buffer"});
    std::vector<uint8_t> out(static_cast<size_t>(size));
    if (size)
      glGetNamedBufferSubData(it->second.name, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size),
                              out.data());
    return out;
  }

  void unmap(const Buffer& b) override {
    if (auto it = buffers_.find(b.id()); it != buffers_.end()) it->second.mapped = false;
  }

  // ---- surface ----

  TextureFormat surface_format() const override { return surface_format_; }
  // The reference names the member, so after resize_surface it refers to the new texture.
  const Texture& surface_texture() const override { return surface_; }
  const TextureView& surface_view() const override { return surface_view_; }

  // Replaces the surface only when its size changes; the old contents are not carried over. A
  // minimised window can report 0 by 0, which becomes 1 by 1.
  void resize_surface(uint32_t width, uint32_t height) override {
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    if (surface_ && width == surface_w_ && height == surface_h_) return;
    // The view goes before its texture, and both before the replacement is created, so two
    // surfaces are not held at once.
    surface_view_.reset();
    surface_.reset();
    TextureDesc d;
    d.label = "surface";
    d.width = width;
    d.height = height;
    d.format = surface_format_;
    d.usage = TextureUsage::RenderAttachment | TextureUsage::TextureBinding | TextureUsage::CopySrc;
    surface_ = create_texture(d);
    surface_view_ = create_view(surface_);
    surface_w_ = width;
    surface_h_ = height;
  }

  void present() override {
    // A context that the driver reset draws nothing more; reported once, each frame checked.
    if (const GLenum status = glGetGraphicsResetStatus(); status != GL_NO_ERROR)
      report_lost(DeviceLostReason::Reset, status == GL_GUILTY_CONTEXT_RESET     ? "GL context reset (guilty)"
                                           : status == GL_INNOCENT_CONTEXT_RESET ? "GL context reset (innocent)"
                                                                                 : "GL context reset");
    // Looked up after the reset check and used for its GL name; resize_surface has to have created
    // the surface, which init does.
    const TexRec& r = textures_.at(surface_.id());
    // Copy the stored bytes unchanged: read through a linear view, no sRGB encode on write.
    GLuint raw = 0;
    glGenTextures(1, &raw);
    glTextureView(raw, GL_TEXTURE_2D, r.name, GL_RGBA8, 0, 1, 0, 1);
    GLuint fb = 0;
    glCreateFramebuffers(1, &fb);
    glNamedFramebufferTexture(fb, GL_COLOR_ATTACHMENT0, raw, 0);
    glDisable(GL_FRAMEBUFFER_SRGB);
    // The scissor test clips blits too, and would cut the picture down to the last rectangle.
    glDisable(GL_SCISSOR_TEST);
    // Row 0 is the top of the picture; the window's row 0 is its bottom.
    glBlitNamedFramebuffer(fb, 0, 0, 0, static_cast<GLint>(surface_w_), static_cast<GLint>(surface_h_), 0,
                           static_cast<GLint>(surface_h_), static_cast<GLint>(surface_w_), 0, GL_COLOR_BUFFER_BIT,
                           GL_NEAREST);
    // Restores the setting made in init, on which sRGB attachments of later passes depend.
    glEnable(GL_FRAMEBUFFER_SRGB);
    glDeleteFramebuffers(1, &fb);
    glDeleteTextures(1, &raw);
  }

  // Hands the texture to a renderer that issues its own GL calls, wrapped in a framebuffer. State
  // is set to GL defaults before the callback and to the layer's conventions after it. It is
  // refused during a pass, whose framebuffer and pipeline bindings it would replace.
  std::expected<void, Error> draw_foreign(const Texture& target, const ForeignDraw& draw) override {
    ++texture_changes_;
    if (pass_open_) return std::unexpected(Error{"draw_foreign: a render pass is open"});
    auto it = textures_.find(target.id());
    if (it == textures_.end()) return std::unexpected(Error{"draw_foreign: unknown texture"});
    const TexRec& r = it->second;
    GLuint fb = 0;
    glCreateFramebuffers(1, &fb);
    glNamedFramebufferTexture(fb, GL_COLOR_ATTACHMENT0, r.name, 0);
    // A depth texture on the colour attachment, for example, makes the framebuffer incomplete and
    // ends here.
    if (glCheckNamedFramebufferStatus(fb, GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      glDeleteFramebuffers(1, &fb);
      return std::unexpected(Error{"draw_foreign: the texture is not a colour target"});
    }
    // The plain GL defaults such a renderer expects; none of the layer's bindings left.
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glUseProgram(0);
    glBindVertexArray(0);
    // A bound sampler object overrides the parameters of the texture on its unit. Units 0 to 15
    // are cleared so that the foreign renderer's own texture settings take effect.
    glBindSamplers(0, 16, nullptr);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // The size passed is that of level 0, the level attached above.
    draw(static_cast<int>(fb), r.desc.width, r.desc.height);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindVertexArray(0);
    glUseProgram(0);
    glBindSamplers(0, 16, nullptr);
    // Buffers the callback left bound would change later calls: with an unpack buffer bound, the
    // data pointer in write_texture would be read as an offset.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glActiveTexture(GL_TEXTURE0);
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glEnable(GL_FRAMEBUFFER_SRGB);
    glEnable(GL_MULTISAMPLE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glDeleteFramebuffers(1, &fb);
    // Program and vertex array are unbound by now, so a pipeline has to be set again before
    // drawing.
    current_pipe_ = nullptr;
    return {};
  }

  // ---- passes ----

  std::expected<void, Error> do_begin_render_pass(const RenderPassDesc& d) override {
    pass_ = {};
    glCreateFramebuffers(1, &pass_.fbo);
    uint32_t w = 0, h = 0;
    std::vector<GLenum> draw_buffers;
    for (size_t i = 0; i < d.colors.size(); ++i) {
      const ViewRec& v = views_.at(d.colors[i].view->id());
      // Level 0 of a view is its base mip, so a view of level 3 renders into level 3 of the
      // texture.
      glNamedFramebufferTexture(pass_.fbo, static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i), v.name, 0);
      draw_buffers.push_back(static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i));
      // Overwritten per attachment, so the last one decides the size. Attachments of one pass are
      // expected to be equal in size.
      w = v.width, h = v.height;
      if (d.colors[i].resolve_target)
        pass_.resolves.push_back({static_cast<uint32_t>(i), d.colors[i].resolve_target->id()});
      if (d.colors[i].store == StoreOp::Discard) pass_.discard.push_back(static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i));
    }
    if (d.depth) {
      const ViewRec& v = views_.at(d.depth->view->id());
      glNamedFramebufferTexture(pass_.fbo, GL_DEPTH_ATTACHMENT, v.name, 0);
      // The depth view sets the size only in a pass without colour attachments, such as a shadow
      // map.
      if (d.colors.empty()) w = v.width, h = v.height;
      if (d.depth->store == StoreOp::Discard) pass_.discard.push_back(GL_DEPTH_ATTACHMENT);
    }
    if (draw_buffers.empty())
      glNamedFramebufferDrawBuffer(pass_.fbo, GL_NONE);
    else
      glNamedFramebufferDrawBuffers(pass_.fbo, static_cast<GLsizei>(draw_buffers.size()), draw_buffers.data());
    GLenum status = glCheckNamedFramebufferStatus(pass_.fbo, GL_DRAW_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
      glDeleteFramebuffers(1, &pass_.fbo);
      pass_.fbo = 0;
      return std::unexpected(Error{"pass " + d.label + ": attachments do not form a complete framebuffer"});
    }
    glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 1, -1, d.label.c_str());
    pass_.width = w;
    pass_.height = h;
    if (d.timestamps) {
      pass_.queries = d.timestamps->query_set->id();
      pass_.end_index = d.timestamps->end_index;
      // Issued ahead of the clears, so their cost falls within the measured span.
      if (d.timestamps->begin_index) write_timestamp(pass_.queries, *d.timestamps->begin_index);
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, pass_.fbo);
    glViewport(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
    glDepthRangef(0.0f, 1.0f);
    // Clears obey the scissor rectangle, so it is switched off before them.
    glDisable(GL_SCISSOR_TEST);
    for (size_t i = 0; i < d.colors.size(); ++i) {
      if (d.colors[i].load != LoadOp::Clear) continue;
      // Clears also obey the write masks, and an earlier pipeline may have left some channels off.
      // The depth mask below is opened for the same reason.
      glColorMaski(static_cast<GLuint>(i), GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      const auto& c = d.colors[i].clear;
      GLfloat v[4] = {static_cast<GLfloat>(c[0]), static_cast<GLfloat>(c[1]), static_cast<GLfloat>(c[2]),
                      static_cast<GLfloat>(c[3])};
      glClearNamedFramebufferfv(pass_.fbo, GL_COLOR, static_cast<GLint>(i), v);
    }
    if (d.depth && d.depth->load == LoadOp::Clear) {
      glDepthMask(GL_TRUE);
      glClearNamedFramebufferfv(pass_.fbo, GL_DEPTH, 0, &d.depth->clear);
    }
    // Pipelines do not carry over from one pass to the next.
    current_pipe_ = nullptr;
    return {};
  }

  void write_timestamp(uint32_t set, uint32_t index) {
    auto it = queries_.find(set);
    if (it == queries_.end() || index >= it->second.names.size()) {
      report_error("timestamp index outside its query set");
      return;
    }
    // The query records the time at which the GPU has finished the commands before it, so the call
    // itself does not wait.
    glQueryCounter(it->second.names[index], GL_TIMESTAMP);
    it->second.written[index] = true;
  }

  // Applies the whole pipeline state, switching off what the pipeline does not use, so nothing
  // from the previous one remains in effect.
  void pass_set_pipeline(uint32_t id) override {
    auto it = pipes_.find(id);
    if (it == pipes_.end()) {
      report_error("set_pipeline: unknown pipeline");
      return;
    }
    PipeRec& p = it->second;
    current_pipe_ = &p;
    const PipelineDesc& d = p.desc;
    glUseProgram(p.program);
    glBindVertexArray(p.vao);
    if (d.cull == CullMode::None) {
      glDisable(GL_CULL_FACE);
    } else {
      glEnable(GL_CULL_FACE);
      glCullFace(d.cull == CullMode::Back ? GL_BACK : GL_FRONT);
    }
    glFrontFace(d.front_face == FrontFace::Ccw ? GL_CCW : GL_CW);
    if (d.depth) {
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(gl_compare(d.depth->compare));
      glDepthMask(d.depth->depth_write ? GL_TRUE : GL_FALSE);
    } else {
      glDisable(GL_DEPTH_TEST);
      glDepthMask(GL_FALSE);
    }
    // Blend state and write masks are kept per attachment. All 8 are set, even beyond the
    // pipeline's targets, which get no blending and a full mask.
    for (size_t i = 0; i < 8; ++i) {
      const GLuint u = static_cast<GLuint>(i);
      if (i >= d.targets.size() || !d.targets[i].blend) {
        glDisablei(GL_BLEND, u);
      } else {
        const BlendState& b = *d.targets[i].blend;
        glEnablei(GL_BLEND, u);
        glBlendFuncSeparatei(u, gl_blend_factor(b.color.src), gl_blend_factor(b.color.dst),
                             gl_blend_factor(b.alpha.src), gl_blend_factor(b.alpha.dst));
        glBlendEquationSeparatei(u, gl_blend_op(b.color.op), gl_blend_op(b.alpha.op));
      }
      uint32_t m = i < d.targets.size() ? d.targets[i].write_mask : ColorWrite::All;
      glColorMaski(u, (m & ColorWrite::Red) != 0, (m & ColorWrite::Green) != 0, (m & ColorWrite::Blue) != 0,
                   (m & ColorWrite::Alpha) != 0);
    }
    if (d.alpha_to_coverage)
      glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    else
      glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    // Buffer bindings belong to the vertex array, which has just changed. Replaying those stored
    // in pass_ lets callers set buffers before or after the pipeline, and keep them across a
    // pipeline switch.
    for (auto& [slot, vb] : pass_.vertex_buffers) apply_vertex_buffer(slot, vb);
    if (pass_.index_buffer) glVertexArrayElementBuffer(p.vao, pass_.index_buffer);
  }

  struct VertexBinding {
    GLuint buffer = 0;
    uint64_t offset = 0;
  };

  void apply_vertex_buffer(uint32_t slot, const VertexBinding& vb) {
    // Without a pipeline the stride is unknown, so the binding waits in pass_ until
    // pass_set_pipeline applies it. Slots the pipeline does not declare are left alone.
    if (!current_pipe_ || slot >= current_pipe_->desc.vertex_buffers.size()) return;
    glVertexArrayVertexBuffer(current_pipe_->vao, slot, vb.buffer, static_cast<GLintptr>(vb.offset),
                              static_cast<GLsizei>(current_pipe_->desc.vertex_buffers[slot].stride));
  }

  // Turns group index and binding number into GL units. Samplers are bound even when their name is
  // 0, which removes one left on the unit by an earlier group.
  void pass_set_bind_group(uint32_t index, uint32_t id) override {
    auto it = groups_.find(id);
    if (it == groups_.end()) {
      report_error("set_bind_group: unknown bind group");
      return;
    }
    for (const auto& u : it->second.uniforms)
      glBindBufferRange(GL_UNIFORM_BUFFER, glsl_binding(index, u.unit), u.buffer, u.offset, u.size);
    for (const auto& t : it->second.textures) {
      glBindTextureUnit(glsl_binding(index, t.unit), t.texture);
      glBindSampler(glsl_binding(index, t.unit), t.sampler);
    }
  }

  void pass_set_vertex_buffer(uint32_t slot, uint32_t id, uint64_t offset) override {
    auto it = buffers_.find(id);
    if (it == buffers_.end()) return;
    pass_.vertex_buffers[slot] = {it->second.name, offset};
    apply_vertex_buffer(slot, pass_.vertex_buffers[slot]);
  }

  void pass_set_index_buffer(uint32_t id, IndexFormat format, uint64_t offset) override {
    auto it = buffers_.find(id);
    if (it == buffers_.end()) return;
    pass_.index_buffer = it->second.name;
    pass_.index_format = format;
    pass_.index_offset = offset;
    // The element buffer is part of the vertex array too. With no pipeline set yet,
    // pass_set_pipeline attaches it later.
    if (current_pipe_) glVertexArrayElementBuffer(current_pipe_->vao, pass_.index_buffer);
  }

  void pass_set_viewport(float x, float y, float w, float h, float min_depth, float max_depth) override {
    // The indexed call takes floats, so fractional viewports keep their precision; glViewport
    // would truncate them.
    glViewportIndexedf(0, x, y, w, h);
    glDepthRangef(min_depth, max_depth);
  }

  void pass_set_scissor(Rect r) override {
    // Stays on until the pass ends or the rectangle is replaced.
    glEnable(GL_SCISSOR_TEST);
    glScissor(r.x, r.y, static_cast<GLsizei>(r.width), static_cast<GLsizei>(r.height));
  }

  void pass_draw(uint32_t count, uint32_t instances, uint32_t first, uint32_t first_instance) override {
    if (!current_pipe_) {
      report_error("draw without a pipeline");
      return;
    }
    glDrawArraysInstancedBaseInstance(gl_topology(current_pipe_->desc.topology), static_cast<GLint>(first),
                                      static_cast<GLsizei>(count), static_cast<GLsizei>(instances), first_instance);
  }

  void pass_draw_indexed(uint32_t count, uint32_t instances, uint32_t first_index, int32_t base_vertex,
                         uint32_t first_instance) override {
    if (!current_pipe_ || !pass_.index_buffer) {
      report_error("draw_indexed without a pipeline or an index buffer");
      return;
    }
    size_t isize = pass_.index_format == IndexFormat::Uint16 ? 2 : 4;
    // GL takes a byte offset passed as a pointer. With index_offset 128, 16-bit indices and
    // first_index 6 it is 128 + 6 * 2 = 140.
    const void* off = reinterpret_cast<const void*>(static_cast<uintptr_t>(pass_.index_offset + first_index * isize));
    glDrawElementsInstancedBaseVertexBaseInstance(gl_topology(current_pipe_->desc.topology),
                                                  static_cast<GLsizei>(count),
                                                  isize == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT, off,
                                                  static_cast<GLsizei>(instances), base_vertex, first_instance);
  }

  // The order matters: resolves read the attachments, the discard then gives up their contents,
  // and the closing timestamp comes after both so that it includes them. The framebuffer is
  // deleted last.
  void pass_end() override {
    // A repeated call stops here, before it could pop a debug group that is not its own.
    if (!pass_open_) return;
    pass_open_ = false;
    glDisable(GL_SCISSOR_TEST);
    for (const auto& [index, view] : pass_.resolves) {
      auto it = views_.find(view);
      if (it == views_.end()) continue;
      GLuint dst = 0;
      glCreateFramebuffers(1, &dst);
      glNamedFramebufferTexture(dst, GL_COLOR_ATTACHMENT0, it->second.name, 0);
      // A blit reads one colour attachment, so the source has to be selected for each resolve.
      glNamedFramebufferReadBuffer(pass_.fbo, static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + index));
      // GL averages the samples during this blit and requires equal source and target sizes when
      // it does, so the resolve view must match the pass.
      glBlitNamedFramebuffer(pass_.fbo, dst, 0, 0, static_cast<GLint>(pass_.width), static_cast<GLint>(pass_.height), 0,
                             0, static_cast<GLint>(it->second.width), static_cast<GLint>(it->second.height),
                             GL_COLOR_BUFFER_BIT, GL_NEAREST);
      glDeleteFramebuffers(1, &dst);
    }
    if (!pass_.discard.empty())
      glInvalidateNamedFramebufferData(pass_.fbo, static_cast<GLsizei>(pass_.discard.size()), pass_.discard.data());
    // A queries value of 0 means that the pass has no query set.
    if (pass_.queries && pass_.end_index) write_timestamp(pass_.queries, *pass_.end_index);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &pass_.fbo);
    glPopDebugGroup();
    glBindVertexArray(0);
    glUseProgram(0);
    current_pipe_ = nullptr;
    pass_ = {};
  }

 private:
  static void label(GLenum kind, GLuint name, const std::string& l) {
    if (!l.empty()) glObjectLabel(kind, name, static_cast<GLsizei>(l.size()), l.c_str());
  }

  // A promise that the result of one query will be written at a byte offset of a buffer. The set
  // is kept by id, so try_complete can tell when it has been released.
  struct DeferredQuery {
    uint32_t set = 0, index = 0;
    uint64_t offset = 0;
  };
  struct PendingMap {
    uint32_t buffer = 0;
    std::function<void(bool)> done;
    GLsync fence = nullptr;
    std::vector<DeferredQuery> queries;
  };

  // Done (true or false) or still running (nullopt).
  std::optional<bool> try_complete(PendingMap& p, bool wait) {
    auto b = buffers_.find(p.buffer);
    // The buffer was released while the read was pending, so the callback gets false.
    if (b == buffers_.end()) return false;
    for (const DeferredQuery& q : p.queries) {
      auto it = queries_.find(q.set);
      // A released set or a query that was never issued cannot yield a result; waiting would not
      // help, so the map fails at once.
      if (it == queries_.end() || q.index >= it->second.names.size() || !it->second.written[q.index]) return false;
      // When waiting, the check is skipped, because fetching the result further down blocks until
      // it is ready.
      if (!wait) {
        GLuint ready = 0;
        glGetQueryObjectuiv(it->second.names[q.index], GL_QUERY_RESULT_AVAILABLE, &ready);
        if (!ready) return std::nullopt;
      }
    }
    if (p.fence) {
      // The timeout is in nanoseconds: 0 only asks for the state, while waiting stops after 60
      // seconds and then counts as failure.
      const GLenum r = glClientWaitSync(p.fence, GL_SYNC_FLUSH_COMMANDS_BIT, wait ? GLuint64(60'000'000'000ull) : 0);
      if (r == GL_TIMEOUT_EXPIRED) {
        if (!wait) return std::nullopt;
        return false;
      }
      if (r == GL_WAIT_FAILED) return false;
    }
    // Results are written only after every check has passed, so a map that is still running leaves
    // the buffer untouched and can be tried again.
    for (const DeferredQuery& q : p.queries) {
      GLuint64 v = 0;
      glGetQueryObjectui64v(queries_.at(q.set).names[q.index], GL_QUERY_RESULT, &v);
      glNamedBufferSubData(b->second.name, static_cast<GLintptr>(q.offset), 8, &v);
    }
    return true;
  }

  struct PassState {
    GLuint fbo = 0;
    uint32_t width = 0, height = 0;
    // Pairs of colour attachment index and id of the view to resolve into.
    std::vector<std::pair<uint32_t, uint32_t>> resolves;
    // Attachments whose contents are not needed after the pass; pass_end invalidates them.
    std::vector<GLenum> discard;
    uint32_t queries = 0;
    std::optional<uint32_t> end_index;
    // Kept by slot, apart from any pipeline, so that they can be applied again when the vertex
    // array changes.
    std::unordered_map<uint32_t, VertexBinding> vertex_buffers;
    GLuint index_buffer = 0;
    IndexFormat index_format = IndexFormat::Uint32;
    uint64_t index_offset = 0;
  };

  TextureFormat surface_format_;
  Texture surface_;
  TextureView surface_view_;
  uint32_t surface_w_ = 0, surface_h_ = 0;
  bool anisotropic_ = false;
  // One counter serves all resource kinds, so an id belongs to one table only. It starts at 1,
  // which leaves 0 to mean none.
  uint32_t next_id_ = 1;
  std::unordered_map<uint32_t, TexRec> textures_;
  std::unordered_map<uint32_t, ViewRec> views_;
  std::unordered_map<uint32_t, BufRec> buffers_;
  std::unordered_map<uint32_t, SamplerRec> samplers_;
  std::unordered_map<uint32_t, BindGroupLayoutDesc> layouts_;
  std::unordered_map<uint32_t, GroupRec> groups_;
  std::unordered_map<uint32_t, PipeRec> pipes_;
  std::unordered_map<uint32_t, QueryRec> queries_;
  std::unordered_map<uint32_t, std::vector<DeferredQuery>> deferred_;  // by buffer
  std::vector<PendingMap> pending_;
  // Points into pipes_. An unordered_map does not move its elements when it grows, so the pointer
  // holds until that pipeline is erased, where release clears it.
  PipeRec* current_pipe_ = nullptr;
  PassState pass_;
};

void APIENTRY debug_callback(GLenum source, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* message,
                             const void* user) {
  // Compiler diagnostics come back from create_pipeline with the error itself.
  if (source == GL_DEBUG_SOURCE_SHADER_COMPILER) return;
  // The user pointer is the device registered in init. GL hands it back as const, hence the cast.
  static_cast<GlDevice*>(const_cast<void*>(user))->gl_message(type, severity, message);
}

}  // namespace

// Needs a current GL context. Setup that can fail is in init, because a constructor cannot return
// an Error; when it fails, the half-made device is destroyed here and the caller gets the reason.
std::expected<std::unique_ptr<Device>, Error> create_gl_device(const GlDeviceOptions& options) {
  // The surface is copied to the window as 8-bit RGBA.
  if (bytes_per_texel(options.surface_format) != 4 || is_depth(options.surface_format))
    return std::unexpected(
        Error{std::string("surface format ") + format_name(options.surface_format) + " is not supported"});
  auto d = std::make_unique<GlDevice>(options);
  if (auto r = d->init(options); !r) return std::unexpected(r.error());
  return std::unique_ptr<Device>(std::move(d));
}

}  // namespace velqa::gpu
