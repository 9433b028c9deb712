/*
 * Turns a shard's indexed faces into flat vertex lists, and keeps the small helpers that turn
 * matrices and commands into draw records. Meshes are built in two passes: the first sums face
 * normals per vertex and chooses texture coordinates, the second emits vertices once the sums are
 * complete. Draw commands refer to draw items by position, so the order of the item list must not
 * change once slots have been handed out.
 */
#include "velqa-scene/shard_meshes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace velqa::scene {

namespace {

[[noreturn]] void index_fault(const char* what) {
  std::fprintf(stderr, "[scene] %s\n", what);
  std::abort();
}

}  // namespace

ShardMeshLists build_shard_meshes(const velqa::world::ShardSpec& spec) {
  const auto& vs = spec.vertices;
  std::vector<Vec3f> sums(vs.size(), Vec3f{0, 0, 0});
  struct Kept {
    std::array<uint8_t, 3> idx;
    std::array<Vec2f, 3> uv;
    bool top;
  };
  std::vector<Kept> kept;
  kept.reserve(spec.triangles.size());
  for (size_t j = 0; j < spec.triangles.size(); ++j) {
    const auto& f = spec.triangles[j];
    // A skipped face still uses up its j, which keeps spec.top lined up with the triangles.
    if (f[0] >= vs.size() || f[1] >= vs.size() || f[2] >= vs.size()) continue;
    const auto &a = vs[f[0]], &b = vs[f[1]], &c = vs[f[2]];
    Vec3f e1{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    // The cross product is left unnormalised: its length is twice the face's area, so adding it to
    // the sums weights large faces more.
    Vec3f n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    for (uint8_t i : f)
      for (int k = 0; k < 3; ++k) sums[i][k] += n[k];
    // The floor avoids dividing by zero for a face with no area, which then fails both direction
    // tests and is mapped by x and y unless marked top.
    float len = std::max(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1e-12f);
    // 0.65 is the cosine of about 49.5 degrees, so a face counts as horizontal when its normal
    // lies within that angle of the vertical axis, up or down.
    bool horizontal = std::fabs(n[1]) / len > 0.65f;
    bool facing_x = std::fabs(n[0]) / len > std::fabs(n[2]) / len;
    bool top = j < spec.top.size() && (spec.top[j] & 1) != 0;
    Kept k{f, {}, top};
    for (int i = 0; i < 3; ++i) {
      const auto& p = vs[f[i]];
      // Adding the cell's centre takes the point back to piece coordinates, so that the texture
      // runs on across neighbouring shards. With qx = 0.012, u is 0.012 / 0.048 + 0.5 = 0.75.
      float qx = p[0] + spec.center[0], qy = p[1] + spec.center[1], qz = p[2] + spec.center[2];
      if (horizontal || top)
        k.uv[i] = {qx / kShardPieceDiameter + 0.5f, 0.5f - qz / kShardPieceDiameter};
      else if (facing_x)
        k.uv[i] = {qz / kShardPieceDiameter + 0.5f, qy / kShardPieceHeight + 0.5f};
      else
        k.uv[i] = {qx / kShardPieceDiameter + 0.5f, qy / kShardPieceHeight + 0.5f};
    }
    kept.push_back(k);
  }
  ShardMeshLists out;
  for (const auto& k : kept) {
    auto& list = k.top ? out.top : out.side;
    for (int i = 0; i < 3; ++i) {
      // The sums include side and top faces alike, so a vertex on the rim has the same normal in
      // both lists.
      const Vec3f& s = sums[k.idx[i]];
      float len = std::max(std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]), 1e-12f);
      list.push_back(SceneVertex{vs[k.idx[i]], {s[0] / len, s[1] / len, s[2] / len}, k.uv[i], kWhite, 0});
    }
  }
  return out;
}

std::expected<uint32_t, gpu::Error> add_build_draw_item(gpu::Device& device, const gpu::BindGroupLayout& g1,
                                                        std::vector<SceneDrawItem>& items, const Mat& mat,
                                                        const std::string& label) {
  SceneDrawItem item;
  item.buffer = device.create_buffer({label, sizeof(Mat), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  device.write_buffer(item.buffer, 0, {reinterpret_cast<const uint8_t*>(&mat), sizeof(Mat)});
  // The item joins the list only after its group exists, so a failure leaves the list and its
  // slots as they were.
  auto group = device.create_bind_group({"scene3d_g1", &g1, {{0, &item.buffer}}});
  if (!group) return std::unexpected(group.error());
  item.group = std::move(*group);
  item.mat = mat;
  items.push_back(std::move(item));
  return uint32_t(items.size() - 1);
}

std::vector<DrawCommand> blended_commands(std::span<const DrawCommand> commands, std::span<const uint8_t> blends) {
  std::vector<DrawCommand> out;
  // Stops at the shorter of the two lists; commands without a flag are left out.
  for (size_t i = 0; i < commands.size() && i < blends.size(); ++i)
    if (blends[i] != 0) out.push_back(commands[i]);
  return out;
}

std::string jade_mesh_error() { return "jade GLB không có mesh"; }

std::vector<DrawSnapshot> draw_snapshot(std::span<const DrawCommand> commands, std::span<const SceneDrawItem> items) {
  std::vector<DrawSnapshot> out;
  out.reserve(commands.size());
  for (const auto& c : commands) {
    // Checked by hand because indexing a span past its end is undefined; a bad slot stops the
    // program here.
    if (c.slot >= items.size()) index_fault("draw snapshot: draw-item slot outside the table");
    out.push_back({items[c.slot].mat, c.slot, c.material});
  }
  return out;
}

std::vector<Mat> mat_copy(std::span<const SceneDrawItem> items) {
  std::vector<Mat> out;
  out.reserve(items.size());
  for (const auto& i : items) out.push_back(i.mat);
  return out;
}

}  // namespace velqa::scene
