/*
 * Opens backdrop pictures, makes materials from them, swaps them in on demand, and builds the
 * meshes of the setup trays. A picture can be uploaded at once through backdrop_material, or
 * registered with an opener through lazy_backdrop_material and loaded when show_backdrop first
 * selects it. The `resident` flag in the shared picture list links those last two, and
 * show_backdrop keeps it set on at most the selected picture.
 */
#include "velqa-scene/backdrops.hpp"

#include <cstdio>

#include <fmt/format.h>

namespace velqa::scene {

std::expected<image::RgbaImage, BackdropImageError> open_backdrop_image(const std::filesystem::path& path) {
  // The comparison is exact, so ".PNG" is refused as an unsupported format before the file is
  // opened.
  const auto ext = path.extension().string();
  image::ImageCodec codec;
  if (ext == ".webp") {
    codec = image::ImageCodec::Webp;
  } else if (ext == ".png") {
    codec = image::ImageCodec::Png;
  } else {
    return std::unexpected(fmt::format("{}: định dạng ảnh không được hỗ trợ", path.string()));
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::unexpected(fmt::format("{}: không mở được tệp", path.string()));
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
  // fread returns 0 both at the end of the file and on an error, so only ferror tells them apart.
  // It has to be asked before the stream is closed.
  const bool bad = std::ferror(f) != 0;
  std::fclose(f);
  if (bad) return std::unexpected(fmt::format("{}: lỗi đọc tệp", path.string()));
  auto decoded = image::decode_image(codec, bytes);
  if (!decoded) return std::unexpected(fmt::format("{}: {}", path.string(), decoded.error()));
  auto rgba = image::to_rgba8(*decoded);
  if (!rgba) return std::unexpected(fmt::format("{}: {}", path.string(), rgba.error()));
  return std::move(*rgba);
}

std::expected<image::RgbaImage, BackdropImageError> open_fallback_backdrop(const std::filesystem::path& assets,
                                                                    BackdropImageError first) {
  // The first error is dropped, so when both pictures fail the message tells only of the fallback.
  first.clear();
  return open_backdrop_image(assets / kFallbackBackdrop);
}

std::string backdrop_error(const BackdropImageError& error) { return fmt::format("approved backdrop: {}", error); }

std::expected<image::RgbaImage, std::string> open_approved_backdrop(const std::filesystem::path& assets) {
  auto img = open_backdrop_image(assets / kApprovedBackdrop);
  if (img) return img;
  img = open_fallback_backdrop(assets, std::move(img.error()));
  if (!img) return std::unexpected(backdrop_error(img.error()));
  return img;
}

// The texture is shared between the material and the `textures` list, which holds its own
// reference to it.
std::expected<uint32_t, gpu::Error> backdrop_material(SceneTables& tables, std::vector<TextureRef>& textures,
                                                      const image::RgbaImage& image, uint32_t key) {
  auto tex = std::make_shared<const SceneTexture>(
      upload_scene_texture(*tables.device, image.width, image.height, image.pixels, true, false));
  textures.push_back(tex);
  return material_texture_set(tables, MaterialKey::single(key), tex, nullptr, nullptr);
}

// Makes the material with no base picture, so its index can be used in draw commands straight
// away. `open` is only stored here; a failure to read the file shows up later in show_backdrop.
std::expected<uint32_t, gpu::Error> lazy_backdrop_material(
    SceneTables& tables, std::vector<BackdropPicture>& pictures, uint32_t key,
    std::function<std::expected<image::RgbaImage, std::string>()> open) {
  auto m = material_texture_set(tables, MaterialKey::single(key), nullptr, nullptr, nullptr);
  if (!m) return m;
  pictures.push_back({*m, std::move(open), false});
  return m;
}

// Selects one picture and takes the base away from the others. A material that isn't in the list
// still clears the others and counts as success.
std::expected<void, std::string> show_backdrop(SceneTables& tables, std::vector<BackdropPicture>& pictures,
                                               uint32_t material) {
  BackdropPicture* shown = nullptr;
  for (BackdropPicture& p : pictures) {
    if (p.material == material) {
      shown = &p;
    } else if (p.resident) {
      p.resident = false;
      if (auto r = replace_material_base(tables, p.material, nullptr); !r) return std::unexpected(r.error().message);
    }
  }
  // A picture already in place returns here, so calling this every frame doesn't read or upload it
  // again.
  if (!shown || shown->resident) return {};
  // Tried once: a picture that fails stays on the default view rather than being read every frame.
  shown->resident = true;
  // A failure from here on leaves `resident` set. The picture gets another try only after a
  // different material has been shown, which clears the flag in the loop above.
  auto image = shown->open();
  if (!image) return std::unexpected(image.error());
  auto tex = std::make_shared<const SceneTexture>(
      upload_scene_texture(*tables.device, image->width, image->height, image->pixels, true, false));
  if (auto r = replace_material_base(tables, material, std::move(tex)); !r) return std::unexpected(r.error().message);
  return {};
}

SceneVertexList build_tray_mesh(const TraySpec& spec) {
  const bool narrow = (spec.layout & 1) != 0;
  // The narrow layout moves the trays with the offset: 0.4 gives 0.4 + 0.041 = 0.441. The sum is
  // done in double and rounded to float once.
  const float x = narrow ? float(double(spec.offset) + 0.004 + 0.006 + 0.031) : 0.432f;
  const float d = narrow ? 0.031f : 0.095f;
  const float b = narrow ? 0.448f : 0.36f;
  SceneVertexList list;
  // Two trays of five boxes make ten, so 360 allows 36 vertices for each box.
  list.reserve(360);
  for (float c : {-x, x}) {
    // Taking the arguments as centre and full size, the floor's top lies at -0.027 + 0.006 =
    // -0.021, just where the walls begin: 0.0015 - 0.0225. The walls' inner faces then stand at d
    // and b from the centre.
    push_box(list, {c, -0.027f, 0}, {2 * d + 0.01f, 0.012f, 2 * b + 0.01f}, kWhite);
    push_box(list, {c - (d + 0.003f), 0.0015f, 0}, {0.006f, 0.045f, 2 * b + 0.012f}, kWhite);
    push_box(list, {c, 0.0015f, -(b + 0.003f)}, {2 * d + 0.012f, 0.045f, 0.006f}, kWhite);
    push_box(list, {c + (d + 0.003f), 0.0015f, 0}, {0.006f, 0.045f, 2 * b + 0.012f}, kWhite);
    push_box(list, {c, 0.0015f, b + 0.003f}, {2 * d + 0.012f, 0.045f, 0.006f}, kWhite);
  }
  return list;
}

std::array<uint32_t, 2> build_setup_trays(const std::array<TraySpec, 2>& specs, gpu::Device& device,
                                          std::vector<SceneMesh>& meshes) {
  auto a = build_tray_mesh(specs[0]);
  uint32_t ia = upload_build_mesh(device, meshes, a, "setup_trays");
  auto b = build_tray_mesh(specs[1]);
  uint32_t ib = upload_build_mesh(device, meshes, b, "setup_trays");
  // The indices keep the order of `specs`, which matters because both meshes carry the same label.
  return {ia, ib};
}

}  // namespace velqa::scene
