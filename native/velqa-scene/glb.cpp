/*
 * Turns a GLB or glTF JSON document in memory into a flat `GlbModel`: decoded images plus
 * primitives whose positions and normals are already in world space. tinygltf only parses, with
 * file access refused; the images are decoded afterwards, and then the node tree is walked,
 * multiplying matrices and appending one primitive for each use of a mesh. The parsed document
 * lends its buffers to the image step and must have them back before geometry is read. Errors
 * travel as `std::expected` values, and the first one met ends the load.
 */
#include "velqa-scene/glb.hpp"

#include <fmt/format.h>
#include <tiny_gltf.h>

#include <cmath>
#include <cstring>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <thread>

#include "velqa-scene/model_image.hpp"
#include "velqa-base/thread_name.hpp"

namespace velqa::render {
namespace {

using Doc = tinygltf::Model;

// This helper and the next differ only in the kind, which picks the prefix that
// GlbError::display() puts before the text.
std::unexpected<GlbError> gltf_error(std::string t) {
  return std::unexpected(GlbError{GlbError::Kind::Gltf, std::move(t)});
}
std::unexpected<GlbError> accessor_error(std::string t) {
  return std::unexpected(GlbError{GlbError::Kind::Accessor, std::move(t)});
}

// The loader keeps the encoded bytes; decoding is ours, after the parse.
bool keep_encoded(tinygltf::Image* image, const int, std::string*, std::string*, int, int, const unsigned char*, int,
                  void*) {
  // Called with the bytes of a data-URI image: keep the URI form for the error message.
  if (image->bufferView < 0 && image->uri.empty()) image->uri = "data:" + image->mimeType + ";base64,...";
  // True tells the parser to accept the image although nothing was decoded. An image in a buffer
  // view needs no copy here, since its view index is enough to find the bytes later.
  return true;
}

// No file access at all: external buffers and images are refused.
bool no_file_exists(const std::string&, void*) { return false; }
std::string no_expand(const std::string& p, void*) { return p; }
// The message ends in a newline because the loader may gather several in one string; trim tidies
// them before load_glb_model returns the text.
bool no_read(std::vector<unsigned char>*, std::string* err, const std::string& path, void*) {
  if (err) *err += "external file refused: " + path + "\n";
  return false;
}
bool no_write(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
  if (err) *err += "writing refused\n";
  return false;
}

// Makes a one-line message: "a\nb\n" loses its last newline and becomes "a b". Leading spaces
// stay.
std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  for (auto& c : s)
    if (c == '\n') c = ' ';
  return s;
}

// State of one walk through the node tree. It borrows the document and the model it appends to, so
// both must outlive it. `on_path` needs one entry per node, because it is indexed by node number.
struct Walker {
  const Doc& doc;
  GlbModel& model;
  std::vector<uint8_t> on_path;  // cycle guard: a malformed document may loop its nodes
};

// Typed view of an accessor's elements, bounds-checked against its buffer.
struct AccessorView {
  // Points at the first element inside the document's buffer, so it is valid only while that
  // buffer stays in place. It is null for an empty accessor, where `count` is 0 and no loop reads
  // it.
  const uint8_t* base = nullptr;
  // Bytes from one element to the next, at least the size of an element; larger when attributes
  // are interleaved.
  size_t stride = 0;
  size_t count = 0;
  int component = 0;
  int components = 0;
  bool normalized = false;
};

// 0 stands for a type that isn't handled, matrices included; accessor_view turns it into an error.
int type_components(int type) {
  switch (type) {
    case TINYGLTF_TYPE_SCALAR: return 1;
    case TINYGLTF_TYPE_VEC2: return 2;
    case TINYGLTF_TYPE_VEC3: return 3;
    case TINYGLTF_TYPE_VEC4: return 4;
    default: return 0;
  }
}

// Bytes per component, with 0 for a type that accessor_view has to refuse.
size_t component_size(int c) {
  switch (c) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
    case TINYGLTF_COMPONENT_TYPE_INT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
    default: return 0;
  }
}

// The one gate to buffer memory for vertex data and indices: each index in the chain from accessor
// to view to buffer is checked before it is used, so readers can step through `count` elements
// without checks of their own.
std::expected<AccessorView, GlbError> accessor_view(const Doc& doc, int index, const char* what) {
  if (index < 0 || size_t(index) >= doc.accessors.size())
    return accessor_error(fmt::format("{}: accessor {} khong ton tai", what, index));
  const auto& a = doc.accessors[size_t(index)];
  if (a.sparse.isSparse) return accessor_error(fmt::format("{}: sparse accessor khong ho tro", what));
  AccessorView v;
  v.count = a.count;
  v.component = a.componentType;
  v.components = type_components(a.type);
  v.normalized = a.normalized;
  size_t csize = component_size(a.componentType);
  if (!v.components || !csize) return accessor_error(fmt::format("{}: kieu accessor khong ho tro", what));
  size_t elem = csize * size_t(v.components);
  // Returns before the buffer view is looked at, since an empty accessor has no bytes to point to
  // and may lack a view.
  if (a.count == 0) return v;
  if (a.bufferView < 0 || size_t(a.bufferView) >= doc.bufferViews.size())
    return accessor_error(fmt::format("{}: accessor khong co bufferView", what));
  const auto& bv = doc.bufferViews[size_t(a.bufferView)];
  if (bv.buffer < 0 || size_t(bv.buffer) >= doc.buffers.size())
    return accessor_error(fmt::format("{}: bufferView vuot buffer", what));
  const auto& buf = doc.buffers[size_t(bv.buffer)].data;
  // A stride of 0 in the document means tightly packed elements.
  v.stride = bv.byteStride ? bv.byteStride : elem;
  // Every element must lie inside the view, and the view inside the buffer.
  uint64_t span = uint64_t(a.byteOffset) + uint64_t(v.stride) * (a.count - 1) + elem;
  // Three VEC3 floats with stride 16 at offset 4 span 4 + 16 * 2 + 12 = 48 bytes, so a view of 48
  // passes and one of 47 fails. The last element counts without its padding. The view's length is
  // compared with what remains after its offset, a subtraction that can't wrap because the offset
  // was tested first.
  if (bv.byteOffset > buf.size() || bv.byteLength > buf.size() - bv.byteOffset || span > bv.byteLength ||
      v.stride < elem)
    return accessor_error(fmt::format("{}: accessor vuot bufferView", what));
  v.base = buf.data() + bv.byteOffset + a.byteOffset;
  return v;
}

// Multi-byte values are copied out with memcpy, because an element may start at an address that
// isn't aligned for its type.
float read_component(const uint8_t* p, int type, bool normalized) {
  switch (type) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT: {
      float f;
      std::memcpy(&f, p, 4);
      return f;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return normalized ? float(*p) / 255.0f : float(*p);
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
      int8_t b;
      std::memcpy(&b, p, 1);
      // Signed bytes reach -128, and -128 / 127 is just below -1, hence the clamp; the 16-bit case
      // below does the same.
      return normalized ? std::max(float(b) / 127.0f, -1.0f) : float(b);
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
      uint16_t s;
      std::memcpy(&s, p, 2);
      return normalized ? float(s) / 65535.0f : float(s);
    }
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
      int16_t s;
      std::memcpy(&s, p, 2);
      return normalized ? std::max(float(s) / 32767.0f, -1.0f) : float(s);
    }
    default: return 0.0f;
  }
}

// Unpacks an accessor into tightly packed floats, whatever its stride and component type. The
// component count must equal N, so a VEC4 is refused where a VEC3 is wanted instead of being cut
// short.
template <size_t N>
std::expected<std::vector<std::array<float, N>>, GlbError> read_floats(const Doc& doc, int index, const char* what) {
  auto v = accessor_view(doc, index, what);
  if (!v) return std::unexpected(v.error());
  if (size_t(v->components) != N) return accessor_error(fmt::format("{}: so thanh phan sai", what));
  std::vector<std::array<float, N>> out(v->count);
  size_t cs = component_size(v->component);
  for (size_t i = 0; i < v->count; ++i)
    for (size_t c = 0; c < N; ++c)
      out[i][c] = read_component(v->base + i * v->stride + c * cs, v->component, v->normalized);
  return out;
}

// Goes from a texture to its image index. The WebP extension's source wins over the plain one,
// which then serves as the fallback; no texture or no source gives nothing.
std::optional<uint32_t> texture_image(const Doc& doc, int texture) {
  if (texture < 0 || size_t(texture) >= doc.textures.size()) return std::nullopt;
  const auto& t = doc.textures[size_t(texture)];
  if (auto it = t.extensions.find("EXT_texture_webp"); it != t.extensions.end() && it->second.Has("source")) {
    const auto& s = it->second.Get("source");
    if (s.IsInt() && s.GetNumberAsInt() >= 0) return uint32_t(s.GetNumberAsInt());
  }
  if (t.source < 0) return std::nullopt;
  return uint32_t(t.source);
}

// Stores image indices where glTF has texture indices, so users of the model needn't go through
// the texture list. An index outside the list leaves the defaults of `m` untouched.
void copy_material(const Doc& doc, int index, GlbMaterial& m) {
  if (index < 0 || size_t(index) >= doc.materials.size()) return;  // glTF default material
  const auto& g = doc.materials[size_t(index)];
  const auto& pbr = g.pbrMetallicRoughness;
  m.base_color_texture = texture_image(doc, pbr.baseColorTexture.index);
  m.metallic_roughness_texture = texture_image(doc, pbr.metallicRoughnessTexture.index);
  m.normal_texture = texture_image(doc, g.normalTexture.index);
  if (!g.name.empty()) m.name = g.name;
  // The length tests keep the defaults for factors that the document leaves out.
  for (size_t i = 0; i < 4 && i < pbr.baseColorFactor.size(); ++i)
    m.base_color_factor[i] = float(pbr.baseColorFactor[i]);
  for (size_t i = 0; i < 3 && i < g.emissiveFactor.size(); ++i) m.emissive_factor[i] = float(g.emissiveFactor[i]);
  m.metallic_factor = float(pbr.metallicFactor);
  m.roughness_factor = float(pbr.roughnessFactor);
  m.normal_scale = g.normalTexture.index >= 0 ? float(g.normalTexture.scale) : 1.0f;
  m.alpha_cutoff = float(g.alphaCutoff);
  m.double_sided = g.doubleSided;
  // 0 covers "OPAQUE" and any unknown word, 1 is a cut-out by `alpha_cutoff`, 2 is blending.
  m.alpha_mode = g.alphaMode == "MASK" ? 1 : g.alphaMode == "BLEND" ? 2 : 0;
}

// Builds the primitive in a local and appends it only after the last check, so a failure leaves no
// half-filled entry in the model. Positions, normals and texture coordinates all end up with the
// same length n, which lets one index serve all three.
std::expected<void, GlbError> read_glb_primitive(const Doc& doc, const tinygltf::Primitive& prim,
                                                 const glm::dmat4& world, GlbModel& model) {
  auto pos_it = prim.attributes.find("POSITION");
  if (pos_it == prim.attributes.end()) return accessor_error("mesh khong co POSITION");
  auto positions = read_floats<3>(doc, pos_it->second, "POSITION");
  if (!positions) return std::unexpected(positions.error());
  if (positions->empty()) return accessor_error("primitive khong co vertex");
  GlbPrimitive p;
  copy_material(doc, prim.material, p);
  const size_t n = positions->size();
  p.positions.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const auto& q = (*positions)[i];
    // Positions are baked into world space, computed in double and rounded to float once at the
    // end, so deep hierarchies don't pile up float error.
    glm::dvec4 w = world * glm::dvec4(q[0], q[1], q[2], 1.0);
    p.positions[i] = {float(w.x), float(w.y), float(w.z)};
  }
  // Indices first: missing normals are made from the triangles.
  if (prim.indices >= 0) {
    auto v = accessor_view(doc, prim.indices, "indices");
    if (!v) return std::unexpected(v.error());
    // Floats must be refused by name: they are 4 bytes wide, so the copy below would take their
    // bits for a 32-bit index.
    if (v->components != 1 || v->component == TINYGLTF_COMPONENT_TYPE_FLOAT)
      return accessor_error("indices: kieu accessor khong ho tro");
    size_t cs = component_size(v->component);
    p.indices.resize(v->count);
    for (size_t i = 0; i < v->count; ++i) {
      const uint8_t* e = v->base + i * v->stride;
      uint32_t idx = 0;
      if (cs == 1)
        idx = *e;
      else if (cs == 2) {
        uint16_t s;
        std::memcpy(&s, e, 2);
        idx = s;
      } else
        std::memcpy(&idx, e, 4);
      // The normal computation below and the users of the model look vertices up by these values,
      // so one past the end has to stop the load here.
      if (idx >= n) return accessor_error("index vuong bounds vertex buffer");
      p.indices[i] = idx;
    }
  } else {
    // Without an index list the vertices are taken in order, 0 to n - 1, so later code sees
    // indexed geometry in either case.
    p.indices.resize(n);
    for (size_t i = 0; i < n; ++i) p.indices[i] = uint32_t(i);
  }
  // The upper 3 x 3 part leaves out the translation, which must not move a direction. Scaling
  // changes the length, so each normal is normalised again below.
  glm::dmat3 normal_m(world);
  if (auto it = prim.attributes.find("NORMAL"); it != prim.attributes.end()) {
    auto normals = read_floats<3>(doc, it->second, "NORMAL");
    if (!normals) return std::unexpected(normals.error());
    if (normals->size() != n) return accessor_error("NORMAL: so phan tu khac POSITION");
    p.normals.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const auto& q = (*normals)[i];
      glm::dvec3 t = normal_m * glm::dvec3(q[0], q[1], q[2]);
      double len = glm::length(t);
      // A normal too short to divide by becomes straight up instead of NaN.
      p.normals[i] = len < 1e-12 ? std::array<float, 3>{0, 1, 0}
                                 : std::array<float, 3>{float(t.x / len), float(t.y / len), float(t.z / len)};
    }
  } else {
    // Area-weighted face normals of the transformed triangles.
    std::vector<glm::dvec3> acc(n, glm::dvec3(0.0));
    // An incomplete triangle at the end is skipped: 7 indices give two triangles.
    for (size_t i = 0; i + 2 < p.indices.size(); i += 3) {
      auto P = [&](size_t k) {
        const auto& q = p.positions[p.indices[i + k]];
        return glm::dvec3(q[0], q[1], q[2]);
      };
      // The cross product's length is twice the triangle's area, so adding it unnormalised gives
      // large faces more weight. Legs of 2 and 3 at a right angle add a vector of length 6.
      glm::dvec3 fn = glm::cross(P(1) - P(0), P(2) - P(0));
      for (size_t k = 0; k < 3; ++k) acc[p.indices[i + k]] += fn;
    }
    p.normals.resize(n);
    // Vertices that share an index get a blended, smooth normal. One that no triangle uses, or
    // whose faces cancel out, has a sum near zero and points up.
    for (size_t i = 0; i < n; ++i) {
      double len = glm::length(acc[i]);
      p.normals[i] = len < 1e-12
                         ? std::array<float, 3>{0, 1, 0}
                         : std::array<float, 3>{float(acc[i].x / len), float(acc[i].y / len), float(acc[i].z / len)};
    }
  }
  if (auto it = prim.attributes.find("TEXCOORD_0"); it != prim.attributes.end()) {
    auto uv = read_floats<2>(doc, it->second, "TEXCOORD_0");
    if (!uv) return std::unexpected(uv.error());
    if (uv->size() != n) return accessor_error("TEXCOORD_0: so phan tu khac POSITION");
    p.texcoords = std::move(*uv);
  } else {
    // Zeros keep the list as long as the positions when the document has no texture coordinates.
    p.texcoords.assign(n, {0.0f, 0.0f});
  }
  model.primitives.push_back(std::move(p));
  return {};
}

// A full matrix takes precedence over separate translation, rotation and scale, and absent parts
// keep the identity.
glm::dmat4 local_matrix(const tinygltf::Node& node) {
  if (node.matrix.size() == 16) {
    glm::dmat4 m(1.0);
    // glTF stores matrices by columns, as glm does, so element 12 is the x of the translation,
    // m[3][0].
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) m[c][r] = node.matrix[size_t(c * 4 + r)];
    return m;
  }
  glm::dvec3 t(0.0), s(1.0);
  glm::dquat q(1.0, 0.0, 0.0, 0.0);  // w, x, y, z
  if (node.translation.size() == 3) t = {node.translation[0], node.translation[1], node.translation[2]};
  // glTF orders a quaternion x, y, z, w, but this constructor takes w first.
  if (node.rotation.size() == 4) q = glm::dquat(node.rotation[3], node.rotation[0], node.rotation[1], node.rotation[2]);
  if (node.scale.size() == 3) s = {node.scale[0], node.scale[1], node.scale[2]};
  glm::dmat4 T(1.0), S(1.0);
  T[3] = glm::dvec4(t, 1.0);
  S[0][0] = s.x, S[1][1] = s.y, S[2][2] = s.z;
  // Applied from right to left: scale, then rotation, then translation. With scale 2 and
  // translation 1 along x and no rotation, a point at 3 goes to 6 and then 7.
  return T * glm::dmat4(glm::mat4_cast(q)) * S;
}

// Deeper hierarchies than this are refused rather than recursed into.
constexpr int kMaxNodeDepth = 256;

// Walks depth first, handing each child its parent's world matrix. A mesh used by several nodes is
// read again for each of them, because its vertices are baked with that node's matrix.
std::expected<void, GlbError> walk_glb_node(Walker& w, int index, const glm::dmat4& parent, int depth = 0) {
  if (index < 0 || size_t(index) >= w.doc.nodes.size()) return gltf_error(fmt::format("node {} khong ton tai", index));
  if (depth >= kMaxNodeDepth) return gltf_error(fmt::format("node {} qua sau (hon {} cap)", index, kMaxNodeDepth));
  if (w.on_path[size_t(index)]) return gltf_error(fmt::format("node {} lap vong", index));
  w.on_path[size_t(index)] = 1;
  const auto& node = w.doc.nodes[size_t(index)];
  glm::dmat4 world = parent * local_matrix(node);
  if (node.mesh >= 0) {
    if (size_t(node.mesh) >= w.doc.meshes.size()) return gltf_error(fmt::format("mesh {} khong ton tai", node.mesh));
    for (const auto& prim : w.doc.meshes[size_t(node.mesh)].primitives)
      if (auto r = read_glb_primitive(w.doc, prim, world, w.model); !r) return r;
  }
  for (int child : node.children)
    if (auto r = walk_glb_node(w, child, world, depth + 1); !r) return r;
  // Cleared on the way out, so the flag marks only the ancestors of the current node. A node
  // reached again by another branch is accepted; only one that contains itself is refused.
  w.on_path[size_t(index)] = 0;
  return {};
}

// How each image is used, for the spread of grey images.
std::vector<GreyUse> image_uses(const Doc& doc) {
  std::vector<uint8_t> colour(doc.images.size(), 0), data(doc.images.size(), 0);
  // Textures that lead to no image, or to an index past the image list, are ignored here.
  auto mark = [&](int texture, std::vector<uint8_t>& v) {
    if (auto i = texture_image(doc, texture); i && *i < v.size()) v[*i] = 1;
  };
  for (const auto& m : doc.materials) {
    mark(m.pbrMetallicRoughness.baseColorTexture.index, colour);
    mark(m.emissiveTexture.index, colour);
    mark(m.pbrMetallicRoughness.metallicRoughnessTexture.index, data);
    mark(m.normalTexture.index, data);
    mark(m.occlusionTexture.index, data);
  }
  std::vector<GreyUse> out(doc.images.size(), GreyUse::Colour);
  // Colour wins: an image used both ways, or not used by a material at all, keeps
  // `GreyUse::Colour`; only a purely data image is switched.
  for (size_t i = 0; i < out.size(); ++i)
    if (data[i] && !colour[i]) out[i] = GreyUse::MetallicRoughness;
  return out;
}

// The decoder has two kinds of success, pixels or a URI it did not follow. The URI becomes an
// error here, because external images aren't loaded.
std::expected<RgbaImage, GlbError> run_job(const GlbImageJob& job) {
  auto r = decode_glb_image_job(job);
  if (!r) return std::unexpected(GlbError{GlbError::Kind::ImageDecode, r.error()});
  if (auto* uri = std::get_if<GlbImageUri>(&*r))
    return std::unexpected(GlbError{GlbError::Kind::ExternalImage, uri->uri});
  return std::move(std::get<RgbaImage>(*r));
}

}  // namespace

std::string GlbError::display() const {
  switch (kind) {
    case Kind::FileRead: return fmt::format("loi doc file: {}", text);
    case Kind::Gltf: return fmt::format("loi GLB: {}", text);
    case Kind::ExternalImage: return fmt::format("anh ngoai khong ho tro: {}", text);
    case Kind::Accessor: return fmt::format("loi accessor: {}", text);
    case Kind::ImageDecode: return fmt::format("loi giai ma anh: {}", text);
  }
  // A kind that the switch doesn't list gives the bare text.
  return text;
}

std::expected<GlbModel, GlbError> load_glb_model(std::span<const uint8_t> bytes) {
  // The loader takes lengths as `unsigned`, so larger input has to be refused before the casts
  // below could cut its size.
  if (bytes.size() > 0xFFFFFFF0u) return gltf_error("file qua lon");
  Doc doc;
  std::string err, warn;
  bool ok = false;
  try {
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(keep_encoded, nullptr);
    loader.SetFsCallbacks({no_file_exists, no_expand, no_read, no_write, nullptr});
    // The four letters mark a binary file; everything else is tried as JSON. The size is tested
    // first so that shorter input isn't read past its end.
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0)
      ok = loader.LoadBinaryFromMemory(&doc, &err, &warn, bytes.data(), static_cast<unsigned>(bytes.size()), "");
    else
      ok = loader.LoadASCIIFromString(&doc, &err, &warn, reinterpret_cast<const char*>(bytes.data()),
                                      static_cast<unsigned>(bytes.size()), "");
  } catch (const std::exception& e) {
    return gltf_error(e.what());
  }
  if (!ok) return gltf_error(trim(err.empty() ? "khong doc duoc GLB" : err));
  // A buffer named by a file URI that somehow loaded is still refused.
  for (const auto& b : doc.buffers)
    if (!b.uri.empty() && b.uri.rfind("data:", 0) != 0) return gltf_error("buffer ngoai khong ho tro: " + b.uri);

  // Images, decoded in parallel when there are several.
  std::vector<GlbBufferView> views;
  views.reserve(doc.bufferViews.size());
  // A negative buffer index becomes the largest 64-bit value, which can't match a real buffer.
  for (const auto& v : doc.bufferViews)
    views.push_back(
        {uint64_t(v.buffer < 0 ? UINT64_MAX : uint64_t(v.buffer)), uint64_t(v.byteOffset), uint64_t(v.byteLength)});
  std::vector<std::vector<uint8_t>> buffers;
  buffers.reserve(doc.buffers.size());
  // Moved rather than copied, to avoid a second copy of what may be most of the file. Until they
  // are moved back, the buffers in `doc` hold no usable data, so no accessor may be read.
  for (auto& b : doc.buffers) buffers.push_back(std::move(b.data));
  std::vector<GreyUse> uses = image_uses(doc);
  std::vector<GlbImageRef> refs(doc.images.size());
  for (size_t i = 0; i < doc.images.size(); ++i) {
    const auto& im = doc.images[i];
    refs[i].index = uint32_t(i);
    if (im.bufferView < 0)
      refs[i].uri = im.uri;
    else
      refs[i].buffer_view = uint64_t(im.bufferView);
    refs[i].mime_type = im.mimeType;
    refs[i].grey = uses[i];
  }
  std::vector<std::expected<RgbaImage, GlbError>> results;
  results.reserve(refs.size());
  // Each slot exists before a worker starts, so the workers write to separate elements of a vector
  // that no longer grows and need no lock.
  for (size_t i = 0; i < refs.size(); ++i) results.emplace_back(std::unexpected(GlbError{}));
  if (refs.size() == 1) {
    results[0] = run_job({&views, &buffers, &refs[0]});
  } else if (refs.size() > 1) {
    // Declared after everything the workers refer to and joined at the end of this block, so the
    // shared lists outlive the threads that read them.
    std::vector<std::jthread> workers;
    workers.reserve(refs.size());
    for (size_t i = 0; i < refs.size(); ++i) {
      // `i` is captured by value because the loop moves on while the worker runs; the rest is
      // shared by reference.
      auto body = [&, i] {
        base::name_this_thread("glb-image");
        // An exception leaving a thread's function would end the program, so it is turned into an
        // error for this image.
        try {
          results[i] = run_job({&views, &buffers, &refs[i]});
        } catch (...) {
          results[i] = std::unexpected(
              GlbError{GlbError::Kind::ImageDecode, fmt::format("image {} giải mã bị panic", i)});
        }
      };
      try {
        workers.emplace_back(body);
      } catch (const std::system_error&) {
        body();  // no thread to be had: decode here
      }
    }
  }  // the workers are joined here
  GlbModel model;
  model.images.reserve(results.size());
  // Results are read in image order, not in order of completion: if images 2 and 5 both fail,
  // image 2 is the one reported, whichever finished first.
  for (auto& r : results) {
    if (!r) return std::unexpected(r.error());
    model.images.push_back({std::move(r->pixels), r->width, r->height});
  }
  // Has to happen before the walk below, since read_floats and the index reader take their bytes
  // from `doc.buffers`.
  for (size_t i = 0; i < buffers.size(); ++i) doc.buffers[i].data = std::move(buffers[i]);

  if (doc.scenes.empty()) return gltf_error("GLB khong co scene");
  // A missing or out-of-range default scene falls back to the first, which exists because an empty
  // list was refused above.
  size_t scene = doc.defaultScene >= 0 && size_t(doc.defaultScene) < doc.scenes.size() ? size_t(doc.defaultScene) : 0;
  Walker w{doc, model, std::vector<uint8_t>(doc.nodes.size(), 0)};
  for (int root : doc.scenes[scene].nodes)
    if (auto r = walk_glb_node(w, root, glm::dmat4(1.0)); !r) return std::unexpected(r.error());
  return model;
}

}  // namespace velqa::render
