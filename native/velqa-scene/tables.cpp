/*
 * Owns the growth of the scene's GPU tables: materials, draw items and meshes are appended to
 * vectors in SceneTables and known elsewhere by their index. Entries are added at the end or
 * replaced in place, never removed here, so an index stays valid once returned. Textures are
 * shared by reference, and the default view stands in wherever one is missing, so it has to be set
 * before any material is made. Helpers that can fail append only after their bind group has been
 * created.
 */
#include "velqa-scene/tables.hpp"

#include <cstring>

namespace velqa::scene {

size_t MaterialKeyHash::operator()(const MaterialKey& k) const {
  size_t h = k.kind;
  // An absent number mixes in 0 and a present one its value plus 1, so absent and zero hash
  // differently: with kind 1, a first number that is absent gives 1000003 and a first number of 0
  // gives 1000002. The multiplication makes the position of a number count too.
  for (const auto& n : k.numbers) h = h * 1000003u ^ (n ? size_t(*n) + 1 : 0);
  return h;
}

gpu::BindGroupLayoutDesc scene_draw_item_layout_desc() {
  return {"scene3d_g1", {{0, gpu::BindingKind::UniformBuffer, gpu::Stage::Vertex | gpu::Stage::Fragment}}};
}

gpu::BindGroupLayoutDesc scene_material_layout_desc() {
  using gpu::BindingKind, gpu::Stage::Fragment;
  // Binding 2 is the sampler, which is why the textures jump from 1 to 3. Numbers and kinds must
  // match the entries built in material_group.
  return {"scene3d_g2",
          {{0, BindingKind::Texture, Fragment, 2},
           {1, BindingKind::Texture, Fragment, 2},
           {2, BindingKind::Sampler, Fragment},
           {3, BindingKind::Texture, Fragment, 2},
           {4, BindingKind::Texture, Fragment, 2},
           {5, BindingKind::Texture, Fragment, 2}}};
}

namespace {

std::expected<SceneMaterial, gpu::Error> material_group(SceneTables& t, const std::string& label, TextureRef base,
                                                       TextureRef mr, TextureRef normal, const gpu::Sampler* sampler) {
  // Empty references must be filled before the view lambda below takes addresses through them.
  if (!base) base = t.default_view;
  if (!mr) mr = t.default_view;
  if (!normal) normal = t.default_view;
  // The two atlases are looked up at the time of the call and are not stored in the material, so
  // one made while an atlas slot is empty is bound to the default view there and needs rebuilding
  // to pick the atlas up.
  const TextureRef& legacy = t.atlases[0] ? t.atlases[0] : t.default_view;
  const TextureRef& classic = t.atlases[1] ? t.atlases[1] : t.default_view;
  auto view = [](const TextureRef& r) { return &r->view; };
  gpu::BindGroupDesc d;
  d.label = label;
  d.layout = t.g2;
  d.entries = {{0, nullptr, 0, 0, view(base)},
               {1, nullptr, 0, 0, view(mr)},
               {2, nullptr, 0, 0, nullptr, sampler ? sampler : t.sampler},
               {3, nullptr, 0, 0, view(normal)},
               {4, nullptr, 0, 0, view(legacy)},
               {5, nullptr, 0, 0, view(classic)}};
  auto group = t.device->create_bind_group(d);
  if (!group) return std::unexpected(group.error());
  // The material keeps its three references so that the textures live as long as the group that
  // uses them.
  return SceneMaterial{std::move(*group), std::move(base), std::move(mr), std::move(normal)};
}

std::expected<uint32_t, gpu::Error> make_material(SceneTables& t, const std::string& label, TextureRef base,
                                                  TextureRef mr, TextureRef normal,
                                                  const gpu::Sampler* sampler = nullptr) {
  auto m = material_group(t, label, std::move(base), std::move(mr), std::move(normal), sampler);
  if (!m) return std::unexpected(m.error());
  t.materials.push_back(std::move(*m));
  return uint32_t(t.materials.size() - 1);
}

// Falls back when the index is absent, out of range or points to an empty entry, so one call
// covers all three cases.
TextureRef pick(const std::vector<TextureRef>& list, const std::optional<uint32_t>& index, const TextureRef& fallback) {
  if (index && *index < list.size() && list[*index]) return list[*index];
  return fallback;
}

}  // namespace

std::expected<uint32_t, gpu::Error> material_texture_set(SceneTables& t, const MaterialKey& key, TextureRef base,
                                                         TextureRef mr, TextureRef normal) {
  // On a hit the textures passed in are dropped without being compared, so the key must identify
  // them fully. Two different sets under one key would both get the first material.
  if (auto it = t.material_cache.find(key); it != t.material_cache.end()) return it->second;
  auto index = make_material(t, "scene3d_g2", std::move(base), std::move(mr), std::move(normal));
  // Only a success is cached; after a failure the next call with this key tries again.
  if (index) t.material_cache.emplace(key, *index);
  return index;
}

// Rebuilds the entry in place, so indices held by draws and by the material cache show the new
// base at once. The other two textures are passed as copies, which leaves the old material whole
// if the new group cannot be made. An empty base puts the default view back.
std::expected<void, gpu::Error> replace_material_base(SceneTables& t, uint32_t index, TextureRef base) {
  if (index >= t.materials.size()) return std::unexpected(gpu::Error{"material out of range"});
  SceneMaterial& old = t.materials[index];
  auto m = material_group(t, "scene3d_g2", std::move(base), old.metallic_roughness, old.normal, nullptr);
  if (!m) return std::unexpected(m.error());
  old = std::move(*m);
  return {};
}

// Bypasses the cache: each successful call adds a new material, even for textures seen before.
std::expected<uint32_t, gpu::Error> create_texture_set(SceneTables& t, TextureRef base, TextureRef mr,
                                                       TextureRef normal) {
  return make_material(t, "scene3d_g2_set", std::move(base), std::move(mr), std::move(normal));
}

std::expected<uint32_t, gpu::Error> texture_set_from_image(SceneTables& t, uint32_t width, uint32_t height,
                                                           std::span<const uint8_t> pixels,
                                                           const gpu::Sampler* sampler) {
  // The pixels are uploaded as sRGB, since they serve as base colour; the other two textures are
  // left to the default view.
  auto tex = std::make_shared<SceneTexture>(upload_scene_texture(*t.device, width, height, pixels, true, true));
  return make_material(t, "scene3d_g2_set", std::move(tex), nullptr, nullptr, sampler);
}

// First marks how the primitives use each image, then uploads it only in the forms needed. With
// image 0 as a base colour and image 1 as a normal map, srgb holds {upload, default} and linear
// {default, upload}; an image used both ways is uploaded twice. Colour needs sRGB decoding when
// sampled, while normals and roughness are plain numbers that decoding would distort.
GlbImageViews glb_image_views(SceneTables& t, const GlbModel& model) {
  const size_t n = model.images.size();
  std::vector<uint8_t> as_colour(n, 0), as_data(n, 0);
  for (const auto& p : model.primitives) {
    if (p.base_color_texture && *p.base_color_texture < n) as_colour[*p.base_color_texture] = 1;
    if (p.metallic_roughness_texture && *p.metallic_roughness_texture < n) as_data[*p.metallic_roughness_texture] = 1;
    if (p.normal_texture && *p.normal_texture < n) as_data[*p.normal_texture] = 1;
  }
  GlbImageViews v;
  v.srgb.assign(n, t.default_view);
  v.linear.assign(n, t.default_view);
  for (size_t i = 0; i < n; ++i) {
    const auto& im = model.images[i];
    if (as_colour[i])
      v.srgb[i] = std::make_shared<SceneTexture>(
          upload_scene_texture(*t.device, im.width, im.height, im.pixels, true, false));
    if (as_data[i])
      v.linear[i] = std::make_shared<SceneTexture>(
          upload_scene_texture(*t.device, im.width, im.height, im.pixels, false, false));
  }
  return v;
}

std::expected<uint32_t, gpu::Error> texture_set_for_glb_material(SceneTables& t, const GlbMaterial& m,
                                                                 const GlbImageViews& views) {
  // The views were chosen from the primitives' references, so a texture named only by a material,
  // and by no primitive, resolves to the default view here.
  return create_texture_set(t, pick(views.srgb, m.base_color_texture, t.default_view),
                            pick(views.linear, m.metallic_roughness_texture, t.default_view),
                            pick(views.linear, m.normal_texture, t.default_view));
}

std::expected<uint32_t, gpu::Error> add_scene_draw_item(SceneTables& t, const Mat& mat) {
  SceneDrawItem item;
  item.buffer = t.device->create_buffer(
      {"scene3d_cine_mat", sizeof(Mat), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  t.device->write_buffer(item.buffer, 0, {reinterpret_cast<const uint8_t*>(&mat), sizeof(Mat)});
  auto group = t.device->create_bind_group({"scene3d_g1", t.g1, {{0, &item.buffer}}});
  if (!group) return std::unexpected(group.error());
  item.group = std::move(*group);
  // This CPU copy mirrors the buffer and is what update_scene_draw_item compares against, so
  // whoever writes the buffer must update it too.
  item.mat = mat;
  t.draw_items.push_back(std::move(item));
  return uint32_t(t.draw_items.size() - 1);
}

// Returns true only if the buffer was written. False covers both an unchanged matrix, where the
// upload is skipped, and an index outside the table.
bool update_scene_draw_item(SceneTables& t, uint32_t index, const Mat& mat) {
  if (index >= t.draw_items.size()) return false;
  SceneDrawItem& item = t.draw_items[index];
  if (item.mat == mat) return false;
  t.device->write_buffer(item.buffer, 0, {reinterpret_cast<const uint8_t*>(&mat), sizeof(Mat)});
  item.mat = mat;
  return true;
}

uint32_t upload_scene_mesh(SceneTables& t, const std::string& label, std::span<const SceneVertex> vertices) {
  SceneMesh mesh;
  // An empty mesh still gets a 4-byte buffer, avoiding a zero-sized one. Its vertex count stays 0
  // and nothing is written, yet it takes a normal index.
  mesh.size = std::max<uint64_t>(sizeof(SceneVertex) * vertices.size(), 4);
  mesh.vertex_count = uint32_t(vertices.size());
  mesh.buffer = t.device->create_buffer({label, mesh.size, gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
  if (!vertices.empty())
    t.device->write_buffer(mesh.buffer, 0, {reinterpret_cast<const uint8_t*>(vertices.data()), vertices.size_bytes()});
  t.meshes.push_back(std::move(mesh));
  return uint32_t(t.meshes.size() - 1);
}

std::expected<DebrisMaterials, gpu::Error> build_debris_materials(SceneTables& t, const DebrisImages& images) {
  DebrisMaterials out;
  auto interior = texture_set_from_image(t, images.interior.width, images.interior.height, images.interior.pixels);
  if (!interior) return std::unexpected(interior.error());
  out.interior = *interior;
  for (const auto& f : images.faces) {
    // The first failure ends the build, but materials made before it stay in the table. If a side
    // and kind pair occurs twice, the later image wins.
    auto m = texture_set_from_image(t, f.image.width, f.image.height, f.image.pixels);
    if (!m) return std::unexpected(m.error());
    out.faces[{f.side, f.kind}] = *m;
  }
  return out;
}

std::expected<gpu::BindGroup, gpu::Error> make_cine_texture_group(CineTextureContext& c,
                                                                  std::span<const uint8_t> pixels, uint32_t width,
                                                                  uint32_t height, bool srgb) {
  auto tex = std::make_shared<SceneTexture>(upload_scene_texture(*c.device, width, height, pixels, srgb, true));
  auto group = c.device->create_bind_group(
      {"cine_fx_tex", c.layout, {{0, nullptr, 0, 0, &tex->view}, {1, nullptr, 0, 0, nullptr, c.sampler}}});
  if (!group) return std::unexpected(group.error());
  // Only the group is returned, so the context takes the texture to keep it alive. On failure it
  // is released as the function returns.
  c.textures.push_back(std::move(tex));
  return std::move(*group);
}

// Appends to out without clearing it, so several primitives can be gathered in one list. Indices
// left over after the last full triangle are ignored: 7 indices give 6 vertices at most.
void expand_primitive_vertices(const GlbPrimitive& p, std::vector<SceneVertex>& out) {
  const size_t n = p.positions.size();
  for (size_t i = 0; i + 3 <= p.indices.size(); i += 3) {
    // The loader keeps indices below the vertex count; a hand-made primitive might not.
    if (p.indices[i] >= n || p.indices[i + 1] >= n || p.indices[i + 2] >= n) continue;
    for (size_t k = 0; k < 3; ++k) {
      uint32_t idx = p.indices[i + k];
      SceneVertex v;
      v.position = p.positions[idx];
      // Normals and texture coordinates may be shorter than the positions; a vertex without them
      // points straight up and samples the texture's origin.
      v.normal = idx < p.normals.size() ? p.normals[idx] : std::array<float, 3>{0, 1, 0};
      v.uv = idx < p.texcoords.size() ? p.texcoords[idx] : std::array<float, 2>{0, 0};
      out.push_back(v);
    }
  }
}

}  // namespace velqa::scene
