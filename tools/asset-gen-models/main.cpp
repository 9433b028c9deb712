// Writes our own built-in board and piece models as GLB files:
//   <out>/approved/mobile1024/stone-board-mobile.glb
//   <out>/approved/mobile1024/piece-body-mobile.glb
// Deterministic: the same program always writes the same bytes.
//
// Board: a bevelled slab 0.644 x 0.062 x 0.71 with top y = 0.031, materials
// "Stone_4K_Project" (the carved top: JPEG base colour, grey PNG metallic-roughness of the
// same size), "Rectified_Dark_Stone_Side" (bevel, sides, bottom) and
// "Reference_Gold_Frame" (an up-facing strip framing the playing field).
// Piece: a rounded disc 0.048 x 0.017 x 0.048, one primitive "Jade_Canonical_Body" whose
// base colour is a WebP image given through EXT_texture_webp.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
// jpeglib.h wants size_t and FILE declared first.
#include <jpeglib.h>
#include <tiny_gltf.h>
#include <webp/encode.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "asset-kit/png.hpp"
#include "asset-kit/random.hpp"

namespace fs = std::filesystem;
using velqa::assetkit::encode_png;
using velqa::assetkit::Rng;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Smooth value noise on a lattice, tileable with period p.
struct Noise {
  int p;
  std::vector<double> v;
  Noise(int period, uint64_t seed) : p(period), v(size_t(period) * period) {
    Rng r{seed};
    for (auto& x : v) x = r.unit();
  }
  double at(int x, int y) const { return v[size_t(((y % p) + p) % p) * p + size_t(((x % p) + p) % p)]; }
  double sample(double x, double y) const {
    int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    double fx = x - x0, fy = y - y0;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    double a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
    double b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
    return a + (b - a) * fy;
  }
  double fbm(double x, double y, int octaves) const {
    double sum = 0, amp = 0.5, f = 1;
    for (int i = 0; i < octaves; ++i, amp *= 0.5, f *= 2) sum += amp * sample(x * f, y * f);
    return sum;
  }
};

uint8_t to_byte(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

std::vector<unsigned char> encode_jpeg(const std::vector<uint8_t>& rgb, int w, int h, int quality) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(rgb.data()) + size_t(c.next_scanline) * size_t(w) * 3;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<unsigned char> out(mem, mem + size);
  jpeg_destroy_compress(&c);
  std::free(mem);
  return out;
}

std::vector<unsigned char> encode_webp(const std::vector<uint8_t>& rgb, int w, int h) {
  uint8_t* out = nullptr;
  size_t n = WebPEncodeRGB(rgb.data(), w, h, w * 3, 85.0f, &out);
  std::vector<unsigned char> v(out, out + n);
  WebPFree(out);
  return v;
}

struct Mesh {
  std::vector<float> pos, nrm, uv;
  std::vector<uint32_t> idx;
  uint32_t vertex(std::array<double, 3> p, std::array<double, 3> n, std::array<double, 2> t) {
    double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int i = 0; i < 3; ++i) pos.push_back(float(p[size_t(i)])), nrm.push_back(float(n[size_t(i)] / l));
    uv.push_back(float(t[0]));
    uv.push_back(float(t[1]));
    return uint32_t(pos.size() / 3 - 1);
  }
  // Quad a b c d, counter-clockwise seen from the side its normal points to.
  void quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { idx.insert(idx.end(), {a, b, c, a, c, d}); }
};

class Writer {
 public:
  tinygltf::Model m;
  Writer() {
    m.asset.version = "2.0";
    m.asset.generator = "tarsu asset-gen-models";
    m.buffers.emplace_back();
  }

  int view(const void* data, size_t size, int target) {
    auto& buf = m.buffers[0].data;
    while (buf.size() % 4) buf.push_back(0);
    tinygltf::BufferView v;
    v.buffer = 0;
    v.byteOffset = buf.size();
    v.byteLength = size;
    v.target = target;
    const auto* b = static_cast<const unsigned char*>(data);
    buf.insert(buf.end(), b, b + size);
    m.bufferViews.push_back(v);
    return int(m.bufferViews.size() - 1);
  }

  int accessor(const std::vector<float>& data, int comps, bool bounds) {
    tinygltf::Accessor a;
    a.bufferView = view(data.data(), data.size() * 4, TINYGLTF_TARGET_ARRAY_BUFFER);
    a.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    a.count = data.size() / size_t(comps);
    a.type = comps == 2 ? TINYGLTF_TYPE_VEC2 : TINYGLTF_TYPE_VEC3;
    if (bounds) {
      a.minValues.assign(size_t(comps), 1e30);
      a.maxValues.assign(size_t(comps), -1e30);
      for (size_t i = 0; i < data.size(); ++i) {
        size_t c = i % size_t(comps);
        a.minValues[c] = std::min(a.minValues[c], double(data[i]));
        a.maxValues[c] = std::max(a.maxValues[c], double(data[i]));
      }
    }
    m.accessors.push_back(a);
    return int(m.accessors.size() - 1);
  }

  int indices(const std::vector<uint32_t>& idx) {
    tinygltf::Accessor a;
    a.bufferView = view(idx.data(), idx.size() * 4, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
    a.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    a.count = idx.size();
    a.type = TINYGLTF_TYPE_SCALAR;
    m.accessors.push_back(a);
    return int(m.accessors.size() - 1);
  }

  // An image in the binary chunk; returns the texture index.
  int texture(const std::vector<unsigned char>& bytes, const std::string& mime, const std::string& name, bool webp_ext) {
    tinygltf::Image im;
    im.name = name;
    im.mimeType = mime;
    im.bufferView = view(bytes.data(), bytes.size(), 0);
    m.images.push_back(im);
    tinygltf::Texture t;
    t.name = name;
    int source = int(m.images.size() - 1);
    if (webp_ext) {
      tinygltf::Value::Object o;
      o["source"] = tinygltf::Value(source);
      t.extensions["EXT_texture_webp"] = tinygltf::Value(o);
      if (std::find(m.extensionsUsed.begin(), m.extensionsUsed.end(), "EXT_texture_webp") == m.extensionsUsed.end())
        m.extensionsUsed.push_back("EXT_texture_webp");
    } else {
      t.source = source;
    }
    m.textures.push_back(t);
    return int(m.textures.size() - 1);
  }

  int material(const std::string& name, std::array<double, 4> color, double metal, double rough, int base_tex = -1,
               int mr_tex = -1) {
    tinygltf::Material mat;
    mat.name = name;
    mat.pbrMetallicRoughness.baseColorFactor = {color[0], color[1], color[2], color[3]};
    mat.pbrMetallicRoughness.metallicFactor = metal;
    mat.pbrMetallicRoughness.roughnessFactor = rough;
    mat.pbrMetallicRoughness.baseColorTexture.index = base_tex;
    mat.pbrMetallicRoughness.metallicRoughnessTexture.index = mr_tex;
    m.materials.push_back(mat);
    return int(m.materials.size() - 1);
  }

  int mesh(const std::string& name, const Mesh& g, int material) {
    tinygltf::Primitive p;
    p.attributes["POSITION"] = accessor(g.pos, 3, true);
    p.attributes["NORMAL"] = accessor(g.nrm, 3, false);
    p.attributes["TEXCOORD_0"] = accessor(g.uv, 2, false);
    p.indices = indices(g.idx);
    p.material = material;
    p.mode = TINYGLTF_MODE_TRIANGLES;
    tinygltf::Mesh mesh;
    mesh.name = name;
    mesh.primitives.push_back(p);
    m.meshes.push_back(mesh);
    return int(m.meshes.size() - 1);
  }

  int node(const std::string& name, int mesh = -1) {
    tinygltf::Node n;
    n.name = name;
    n.mesh = mesh;
    m.nodes.push_back(n);
    return int(m.nodes.size() - 1);
  }

  bool write(const fs::path& path) {
    tinygltf::TinyGLTF gltf;
    std::ostringstream out;
    if (!gltf.WriteGltfSceneToStream(&m, out, false, true)) return false;
    fs::create_directories(path.parent_path());
    fs::path tmp = path;
    tmp += ".tmp";
    {
      std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
      const std::string s = out.str();
      f.write(s.data(), std::streamsize(s.size()));
      f.flush();
      if (!f) return false;
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    return !ec;
  }
};

// Board: top face at y = 0.031, bevel to the outer edge at y = 0.025, sides to the bottom.
bool write_board(const fs::path& path) {
  const double X = 0.322, Z = 0.355, XI = 0.31, ZI = 0.343, top = 0.031, bevel = 0.025, bottom = -0.031;
  Writer w;

  // Stone top textures, 512 x 512 each: veined grey-green base colour, grey roughness map.
  const int S = 512;
  Noise n1(32, 0x5eed0001), n2(16, 0x5eed0002);
  std::vector<uint8_t> albedo(size_t(S) * S * 3), mr(size_t(S) * S);
  for (int y = 0; y < S; ++y)
    for (int x = 0; x < S; ++x) {
      double u = x / double(S) * 8, v = y / double(S) * 8;
      double base = n1.fbm(u, v, 5);
      double vein = std::pow(1.0 - std::abs(std::sin((u + 2.0 * n2.fbm(u * 0.5, v * 0.5, 4)) * 2.1)), 12.0);
      double c = 0.26 + 0.22 * base + 0.35 * vein;
      size_t i = (size_t(y) * S + size_t(x)) * 3;
      albedo[i] = to_byte(c * 0.92), albedo[i + 1] = to_byte(c * 0.97), albedo[i + 2] = to_byte(c * 0.90);
      mr[size_t(y) * S + size_t(x)] = to_byte(0.55 + 0.3 * base - 0.35 * vein);
    }
  int top_tex = w.texture(encode_jpeg(albedo, S, S, 88), "image/jpeg", "stone_top_albedo", false);
  int mr_tex = w.texture(encode_png(mr, S, S, 1), "image/png", "stone_top_mr", false);

  const int SS = 256;
  Noise n3(16, 0x5eed0003);
  std::vector<uint8_t> side(size_t(SS) * SS * 3);
  for (int y = 0; y < SS; ++y)
    for (int x = 0; x < SS; ++x) {
      double c = 0.08 + 0.1 * n3.fbm(x / double(SS) * 6, y / double(SS) * 6, 4);
      size_t i = (size_t(y) * SS + size_t(x)) * 3;
      side[i] = to_byte(c), side[i + 1] = to_byte(c * 1.05), side[i + 2] = to_byte(c * 1.02);
    }
  int side_tex = w.texture(encode_png(side, SS, SS, 3), "image/png", "stone_side_albedo", false);

  int m_top = w.material("Stone_4K_Project", {1, 1, 1, 1}, 1.0, 1.0, top_tex, mr_tex);
  int m_side = w.material("Rectified_Dark_Stone_Side", {1, 1, 1, 1}, 0.0, 0.7, side_tex);
  int m_gold = w.material("Reference_Gold_Frame", {0.83, 0.61, 0.22, 1}, 1.0, 0.32);

  Mesh topm;
  {
    uint32_t a = topm.vertex({-XI, top, ZI}, {0, 1, 0}, {0, 1});
    uint32_t b = topm.vertex({XI, top, ZI}, {0, 1, 0}, {1, 1});
    uint32_t c = topm.vertex({XI, top, -ZI}, {0, 1, 0}, {1, 0});
    uint32_t d = topm.vertex({-XI, top, -ZI}, {0, 1, 0}, {0, 0});
    topm.quad(a, b, c, d);
  }

  Mesh sidem;
  {
    // Corners counter-clockwise seen from above: (-,+) (+,+) (+,-) (-,-).
    const std::array<std::array<double, 2>, 4> inner{{{-XI, ZI}, {XI, ZI}, {XI, -ZI}, {-XI, -ZI}}};
    const std::array<std::array<double, 2>, 4> outer{{{-X, Z}, {X, Z}, {X, -Z}, {-X, -Z}}};
    for (int e = 0; e < 4; ++e) {
      int f = (e + 1) % 4;
      // Outward normal of the edge from corner e to f.
      double ex = outer[size_t(f)][0] - outer[size_t(e)][0], ez = outer[size_t(f)][1] - outer[size_t(e)][1];
      double nx = -ez, nz = ex;
      double l = std::hypot(nx, nz);
      nx /= l, nz /= l;
      std::array<double, 3> nb{nx * 0.45, 0.9, nz * 0.45};
      uint32_t a = sidem.vertex({inner[size_t(e)][0], top, inner[size_t(e)][1]}, nb, {0, 0});
      uint32_t b = sidem.vertex({outer[size_t(e)][0], bevel, outer[size_t(e)][1]}, nb, {0, 0.1});
      uint32_t c = sidem.vertex({outer[size_t(f)][0], bevel, outer[size_t(f)][1]}, nb, {1, 0.1});
      uint32_t d = sidem.vertex({inner[size_t(f)][0], top, inner[size_t(f)][1]}, nb, {1, 0});
      sidem.quad(a, b, c, d);
      std::array<double, 3> ns{nx, 0, nz};
      uint32_t s0 = sidem.vertex({outer[size_t(e)][0], bevel, outer[size_t(e)][1]}, ns, {0, 0.1});
      uint32_t s1 = sidem.vertex({outer[size_t(e)][0], bottom, outer[size_t(e)][1]}, ns, {0, 1});
      uint32_t s2 = sidem.vertex({outer[size_t(f)][0], bottom, outer[size_t(f)][1]}, ns, {1, 1});
      uint32_t s3 = sidem.vertex({outer[size_t(f)][0], bevel, outer[size_t(f)][1]}, ns, {1, 0.1});
      sidem.quad(s0, s1, s2, s3);
    }
    uint32_t a = sidem.vertex({-X, bottom, -Z}, {0, -1, 0}, {0, 0});
    uint32_t b = sidem.vertex({X, bottom, -Z}, {0, -1, 0}, {1, 0});
    uint32_t c = sidem.vertex({X, bottom, Z}, {0, -1, 0}, {1, 1});
    uint32_t d = sidem.vertex({-X, bottom, Z}, {0, -1, 0}, {0, 1});
    sidem.quad(a, b, c, d);
  }

  Mesh gold;
  {
    // Frame strip just above the stone, around the 0.48 x 0.54 grid.
    const double y = top + 0.0003, hx0 = 0.258, hz0 = 0.288, hx1 = 0.266, hz1 = 0.296;
    const std::array<std::array<double, 2>, 4> in{{{-hx0, hz0}, {hx0, hz0}, {hx0, -hz0}, {-hx0, -hz0}}};
    const std::array<std::array<double, 2>, 4> out{{{-hx1, hz1}, {hx1, hz1}, {hx1, -hz1}, {-hx1, -hz1}}};
    for (int e = 0; e < 4; ++e) {
      int f = (e + 1) % 4;
      uint32_t a = gold.vertex({in[size_t(e)][0], y, in[size_t(e)][1]}, {0, 1, 0}, {0, 0});
      uint32_t b = gold.vertex({out[size_t(e)][0], y, out[size_t(e)][1]}, {0, 1, 0}, {0, 1});
      uint32_t c = gold.vertex({out[size_t(f)][0], y, out[size_t(f)][1]}, {0, 1, 0}, {1, 1});
      uint32_t d = gold.vertex({in[size_t(f)][0], y, in[size_t(f)][1]}, {0, 1, 0}, {1, 0});
      gold.quad(a, b, c, d);
    }
  }

  int root = w.node("StoneBoard");
  int n_top = w.node("Board_Top", w.mesh("Board_Top", topm, m_top));
  int n_side = w.node("Board_Side", w.mesh("Board_Side", sidem, m_side));
  int n_gold = w.node("Reference_Gold_Frame", w.mesh("Reference_Gold_Frame", gold, m_gold));
  w.m.nodes[size_t(root)].children = {n_top, n_side, n_gold};
  w.m.nodes[size_t(root)].translation = {0.0, 0.031, 0.0};  // a parent transform the loader must apply
  tinygltf::Scene scene;
  scene.name = "Board";
  scene.nodes = {root};
  w.m.scenes.push_back(scene);
  w.m.defaultScene = 0;
  return w.write(path);
}

// Piece: a lathe of the profile top disc - rounded rim - side - rounded rim - bottom disc.
bool write_piece(const fs::path& path) {
  const double R = 0.024, H = 0.0085, rr = 0.0035;
  struct P {
    double r, y, nr, ny;
  };
  std::vector<P> profile;
  profile.push_back({0, H, 0, 1});
  profile.push_back({R - rr, H, 0, 1});
  for (int i = 1; i <= 6; ++i) {  // upper rim
    double a = kPi / 2 * (1 - i / 6.0);
    profile.push_back({R - rr + rr * std::cos(a), H - rr + rr * std::sin(a), std::cos(a), std::sin(a)});
  }
  profile.push_back({R, -(H - rr), 1, 0});
  for (int i = 1; i <= 6; ++i) {  // lower rim
    double a = -kPi / 2 * (i / 6.0);
    profile.push_back({R - rr + rr * std::cos(a), -(H - rr) + rr * std::sin(a), std::cos(a), std::sin(a)});
  }
  profile.push_back({0, -H, 0, -1});

  const int seg = 64;
  Mesh g;
  std::vector<std::vector<uint32_t>> rings;
  for (size_t k = 0; k < profile.size(); ++k) {
    std::vector<uint32_t> ring;
    const P& p = profile[k];
    bool flat = p.ny > 0.99 || p.ny < -0.99;
    for (int s = 0; s <= seg; ++s) {
      double a = 2 * kPi * s / seg;
      double c = std::cos(a), sn = std::sin(a);
      double x = p.r * c, z = -p.r * sn;
      std::array<double, 2> uv = flat ? std::array<double, 2>{x / (2 * R) + 0.5, z / (2 * R) + 0.5}
                                      : std::array<double, 2>{double(s) / seg, double(k) / double(profile.size() - 1)};
      ring.push_back(g.vertex({x, p.y, z}, {p.nr * c, p.ny, -p.nr * sn}, uv));
    }
    rings.push_back(ring);
  }
  for (size_t k = 0; k + 1 < rings.size(); ++k) {
    for (int s = 0; s < seg; ++s) {
      uint32_t a = rings[k][size_t(s)], b = rings[k + 1][size_t(s)], c = rings[k + 1][size_t(s + 1)],
               d = rings[k][size_t(s + 1)];
      // The rings at the axis are points: fans there, no degenerate triangles.
      if (profile[k].r == 0)
        g.idx.insert(g.idx.end(), {a, b, c});
      else if (profile[k + 1].r == 0)
        g.idx.insert(g.idx.end(), {a, c, d});
      else
        g.quad(a, b, c, d);
    }
  }

  Writer w;
  const int S = 256;
  Noise n1(8, 0x5eed0101), n2(32, 0x5eed0102);
  std::vector<uint8_t> jade(size_t(S) * S * 3);
  for (int y = 0; y < S; ++y)
    for (int x = 0; x < S; ++x) {
      double u = x / double(S) * 4, v = y / double(S) * 4;
      double cloud = n1.fbm(u, v, 4), fleck = n2.fbm(u * 4, v * 4, 2);
      size_t i = (size_t(y) * S + size_t(x)) * 3;
      jade[i] = to_byte(0.32 + 0.25 * cloud + 0.05 * fleck);
      jade[i + 1] = to_byte(0.62 + 0.22 * cloud + 0.05 * fleck);
      jade[i + 2] = to_byte(0.44 + 0.2 * cloud);
    }
  int tex = w.texture(encode_webp(jade, S, S), "image/webp", "jade_albedo", true);
  int mat = w.material("Jade_Canonical_Body", {1, 1, 1, 1}, 0.0, 0.35, tex);
  int root = w.node("PieceBody", w.mesh("PieceBody", g, mat));
  tinygltf::Scene scene;
  scene.name = "Piece";
  scene.nodes = {root};
  w.m.scenes.push_back(scene);
  w.m.defaultScene = 0;
  return w.write(path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: asset-gen-models <assets directory>\n");
    return 2;
  }
  fs::path dir = fs::path(argv[1]) / "approved" / "mobile1024";
  if (!write_board(dir / "stone-board-mobile.glb")) {
    std::fprintf(stderr, "[asset-gen] stone-board-mobile.glb: write failed\n");
    return 1;
  }
  if (!write_piece(dir / "piece-body-mobile.glb")) {
    std::fprintf(stderr, "[asset-gen] piece-body-mobile.glb: write failed\n");
    return 1;
  }
  return 0;
}
