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
//
// The optional sets beside them, <set>-board-mobile.glb and <set>-piece-mobile.glb for
// classic, wood, cream, moss and imperial, and boxwood-piece-mobile.glb: the same shapes in
// each set's box, with the set's own surface, side and body materials and textures (wood
// grain or stone veins in the set's colours) and the "Reference_Gold_Frame" strip.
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
#include <optional>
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
  // The lattice has p x p random values stored row by row. They are drawn in storage order, so the
  // seed and the period together fix the pattern.
  int p;
  std::vector<double> v;
  Noise(int period, uint64_t seed) : p(period), v(size_t(period) * period) {
    Rng r{seed};
    for (auto& x : v) x = r.unit();
  }
  // The double remainder wraps negative coordinates too: with p = 16, x = -1 gives -1, then 15,
  // and x = 16 gives 0.
  double at(int x, int y) const { return v[size_t(((y % p) + p) % p) * p + size_t(((x % p) + p) % p)]; }
  // Blends the four lattice values around the point, so the result never leaves their range.
  double sample(double x, double y) const {
    // floor is needed rather than a plain cast: -0.3 must fall in cell -1, while a cast would give
    // 0 and a negative fraction.
    int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    double fx = x - x0, fy = y - y0;
    // The smoothed weight has zero slope at both ends, so no creases show along the lattice lines.
    // A fraction of 0.25 becomes 0.0625 * 2.5 = 0.156.
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    double a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
    double b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
    return a + (b - a) * fy;
  }
  // Each octave doubles the frequency and halves the weight. The weights of five octaves add up to
  // 0.96875, so the sum needs no rescaling to stay below the largest lattice value.
  double fbm(double x, double y, int octaves) const {
    double sum = 0, amp = 0.5, f = 1;
    for (int i = 0; i < octaves; ++i, amp *= 0.5, f *= 2) sum += amp * sample(x * f, y * f);
    return sum;
  }
};

// Saturates instead of wrapping, which the texture code counts on: its colour sums and multipliers
// can go past 1.
uint8_t to_byte(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

// Expects w * h * 3 bytes of RGB. There is no failure value, because the standard libjpeg error
// handler ends the process on a fatal error.
std::vector<unsigned char> encode_jpeg(const std::vector<uint8_t>& rgb, int w, int h, int quality) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  // libjpeg allocates and enlarges this buffer itself; mem and size are final only after
  // jpeg_finish_compress.
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set first. The quality comes afterwards
  // because the defaults would overwrite it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    // libjpeg asks for a non-const row pointer but only reads from it, which is why the const_cast
    // is needed.
    JSAMPROW row = const_cast<uint8_t*>(rgb.data()) + size_t(c.next_scanline) * size_t(w) * 3;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<unsigned char> out(mem, mem + size);
  jpeg_destroy_compress(&c);
  // jpeg_destroy_compress does not release the memory destination's buffer; that is left to the
  // caller, after the copy above.
  std::free(mem);
  return out;
}

// Lossy encoding at quality 85. A failed encode has size 0 and comes back as an empty vector.
std::vector<unsigned char> encode_webp(const std::vector<uint8_t>& rgb, int w, int h) {
  uint8_t* out = nullptr;
  size_t n = WebPEncodeRGB(rgb.data(), w, h, w * 3, 85.0f, &out);
  std::vector<unsigned char> v(out, out + n);
  WebPFree(out);
  return v;
}

// The arrays run in parallel: vertex i has pos and nrm at 3 * i and uv at 2 * i. idx holds three
// entries per triangle.
struct Mesh {
  std::vector<float> pos, nrm, uv;
  std::vector<uint32_t> idx;
  // Appends a vertex and returns its index for use in idx. The normal may have any length except
  // zero, as it is normalised here. Equal positions are not merged, so faces can meet at a corner
  // with different normals and keep a hard edge.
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

// Collects a model piece by piece. Each method appends one item and returns its index, which the
// next level refers to, so the order is texture, material, mesh, node and then scene; write comes
// last.
class Writer {
 public:
  tinygltf::Model m;
  Writer() {
    m.asset.version = "2.0";
    m.asset.generator = "tarsu asset-gen-models";
    // view() puts all data into this single buffer, the one a GLB file carries in its binary
    // chunk.
    m.buffers.emplace_back();
  }

  // Pads to a multiple of 4 before appending, because glTF wants float and 32-bit index data
  // aligned. After an image of 1001 bytes the next view starts at 1004. The padding is not counted
  // in any view's length.
  int view(const void* data, size_t size, int target) {
    auto& buf = m.buffers[0].data;
    while (buf.size() % 4) buf.push_back(0);
    tinygltf::BufferView v;
    v.buffer = 0;
    // Read after the padding and before the insert; at any other point the offset would be wrong.
    v.byteOffset = buf.size();
    v.byteLength = size;
    v.target = target;
    const auto* b = static_cast<const unsigned char*>(data);
    buf.insert(buf.end(), b, b + size);
    m.bufferViews.push_back(v);
    return int(m.bufferViews.size() - 1);
  }

  // Takes a flat array and counts in vectors: 12 floats with comps 3 make count 4. Anything other
  // than 2 components is written as VEC3.
  int accessor(const std::vector<float>& data, int comps, bool bounds) {
    tinygltf::Accessor a;
    a.bufferView = view(data.data(), data.size() * 4, TINYGLTF_TARGET_ARRAY_BUFFER);
    a.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    a.count = data.size() / size_t(comps);
    a.type = comps == 2 ? TINYGLTF_TYPE_VEC2 : TINYGLTF_TYPE_VEC3;
    // glTF requires min and max on POSITION, so mesh() asks for them there and leaves them out for
    // the other attributes.
    if (bounds) {
      // The starting limits are inverted, so the first value of each component replaces both.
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
  int texture(const std::vector<unsigned char>& bytes, const std::string& mime, const std::string& name,
              bool webp_ext) {
    tinygltf::Image im;
    im.name = name;
    im.mimeType = mime;
    im.bufferView = view(bytes.data(), bytes.size(), 0);
    m.images.push_back(im);
    tinygltf::Texture t;
    t.name = name;
    int source = int(m.images.size() - 1);
    // With the extension the plain source stays unset, so only a loader that understands
    // EXT_texture_webp finds the image. The name is listed once per model, however many textures
    // use it.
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

  // An index of -1 means no texture. The factors multiply the texture values, so 1.0 lets a map
  // through unchanged.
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

  // Copies the geometry into the buffer as one triangle primitive, so later changes to g have no
  // effect on the model.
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

  // With mesh left at -1 the node only groups others; its children are set afterwards through
  // m.nodes.
  int node(const std::string& name, int mesh = -1) {
    tinygltf::Node n;
    n.name = name;
    n.mesh = mesh;
    m.nodes.push_back(n);
    return int(m.nodes.size() - 1);
  }

  // Serialises to memory first, then writes a temporary file and renames it, so a failed run never
  // leaves a partial model under the final name. The last two flags select compact JSON and the
  // binary GLB form.
  bool write(const fs::path& path) {
    tinygltf::TinyGLTF gltf;
    std::ostringstream out;
    if (!gltf.WriteGltfSceneToStream(&m, out, false, true)) return false;
    fs::create_directories(path.parent_path());
    fs::path tmp = path;
    tmp += ".tmp";
    {
      // The stream must be closed before the rename, hence the scope around it.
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

enum class Grain { Stone, Wood };

// How one board looks: its box, its materials and the colours of its textures.
struct BoardLook {
  // label names the root node and starts the names of the textures.
  std::string file, label;
  double width, depth;  // the set's fit box (the height is always 0.062)
  std::string top_material, side_material;
  Grain grain;
  // Multipliers may exceed 1; to_byte clamps the product.
  std::array<double, 3> top_rgb, side_rgb;  // multipliers of the grey texture value
  double top_base, top_range;               // texture value = base + range * noise
  // The roughness map is grey, and glTF reads roughness from green and metalness from blue, so
  // both get the same value. This factor scales the metalness alone: 0 makes the top non-metallic
  // while its roughness still follows the map.
  double top_metal;
  // The noise fields use seed + 1, + 2 and + 3, so the seeds of two looks need to lie more than 3
  // apart to avoid sharing a pattern.
  uint64_t seed;
  // The sets' boards carry the playing grid in their top texture (the scene draws its own
  // grid only over the built-in board); none for the built-in board.
  std::optional<std::array<double, 3>> grid_rgb = std::nullopt;
};

// Distance from (px, py) to the segment a-b.
double segment_distance(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
  // t is the position of the nearest point along the segment, held to its ends. For a segment from
  // (0, 0) to (4, 0) and the point (6, 2), t = 1.5 becomes 1 and the distance is 2.83. A segment
  // of no length counts as the point a.
  const double t = l2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / l2, 0.0, 1.0) : 0.0;
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// Paints the board's lines into the top texture, which spans x in [-hx, hx] and z in
// [-hz, hz] (row 0 at z = -hz): ranks, the two edge files, the inner files broken at the
// river and the palace diagonals through the square centres (file - 4, rank - 4.5) x 0.06.
void paint_grid(std::vector<uint8_t>& albedo, int S, double hx, double hz, const std::array<double, 3>& rgb) {
  struct Seg {
    double x0, z0, x1, z1;
  };
  std::vector<Seg> segs;
  // Files 0 to 8 map to x -0.24 to 0.24, and ranks 0 to 9 map to z -0.27 to 0.27.
  auto X = [](double f) { return (f - 4) * 0.06; };
  auto Z = [](double r) { return (r - 4.5) * 0.06; };
  for (int r = 0; r < 10; ++r) segs.push_back({X(0), Z(r), X(8), Z(r)});
  for (int f : {0, 8}) segs.push_back({X(f), Z(0), X(f), Z(9)});
  for (int f = 1; f < 8; ++f) {
    segs.push_back({X(f), Z(0), X(f), Z(4)});
    segs.push_back({X(f), Z(5), X(f), Z(9)});
  }
  // Each palace spans files 3 to 5 and two ranks, starting at rank 0 and at rank 7.
  for (double r0 : {0.0, 7.0}) {
    segs.push_back({X(3), Z(r0), X(5), Z(r0 + 2)});
    segs.push_back({X(5), Z(r0), X(3), Z(r0 + 2)});
  }
  // Lines are 0.0022 wide. With hx = 0.288 and 1024 pixels a pixel is 0.00056, so a line is about
  // 4 pixels wide.
  const double half_width = 0.0011;  // world units
  for (int y = 0; y < S; ++y)
    for (int x = 0; x < S; ++x) {
      // Takes the pixel centre in world units. Both axes have S pixels but different extents, so
      // the pixels are not square on the board; the measure below uses the x size.
      const double wx = -hx + (x + 0.5) / S * 2 * hx, wz = -hz + (y + 0.5) / S * 2 * hz;
      double d = 1e9;
      for (const Seg& g : segs) d = std::min(d, segment_distance(wx, wz, g.x0, g.z0, g.x1, g.z1));
      const double px = 2 * hx / S;  // world units per pixel
      // Coverage is one half exactly on the line's edge and changes over one pixel, which smooths
      // the slanted diagonals.
      const double cover = std::clamp((half_width - d) / px + 0.5, 0.0, 1.0);
      if (cover <= 0) continue;
      const size_t i = (size_t(y) * S + size_t(x)) * 3;
      // Blends over the colours already there, so the surface has to be painted first and encoded
      // afterwards.
      for (int k = 0; k < 3; ++k)
        albedo[i + size_t(k)] = to_byte(albedo[i + size_t(k)] / 255.0 * (1 - cover) + rgb[size_t(k)] * cover);
    }
}

// A tileable surface texture: veined stone or wood grain running along v.
void surface_texture(Grain grain, uint64_t seed, double base, double range, const std::array<double, 3>& rgb, int S,
                     std::vector<uint8_t>& albedo, std::vector<uint8_t>& mr) {
  // n1 gives the fine mottling, while n2 only bends the veins or rings so that they do not run
  // straight.
  Noise n1(32, seed + 1), n2(16, seed + 2);
  // Both outputs are resized and cleared here, so the caller can pass empty vectors.
  albedo.assign(size_t(S) * S * 3, 0);
  mr.assign(size_t(S) * S, 0);
  for (int y = 0; y < S; ++y)
    for (int x = 0; x < S; ++x) {
      double u = x / double(S) * 8, v = y / double(S) * 8;
      double noise = n1.fbm(u, v, 5), c, rough;
      if (grain == Grain::Stone) {
        // 1 - |sin| peaks where the sine crosses zero, and the power of 12 narrows that peak to a
        // thin line: |sin| = 0.1 already gives 0.9^12 = 0.28.
        double vein = std::pow(1.0 - std::abs(std::sin((u + 2.0 * n2.fbm(u * 0.5, v * 0.5, 4)) * 2.1)), 12.0);
        c = base + range * noise + 0.35 * vein;
        // Veins are made smoother than the stone around them, so they catch the light like
        // polished mineral.
        rough = 0.55 + 0.3 * noise - 0.35 * vein;
      } else {
        // Without the bending, u * 3 * pi over u = 0..8 gives 12 rings across the texture. The
        // noise is sampled at only 0.05 * v, so it changes slowly down the image and the grain
        // runs that way.
        double ring = 0.5 + 0.5 * std::sin((u * 3.0 + 4.0 * n2.fbm(u * 0.25, v * 0.05, 4)) * kPi);
        c = base + range * (0.6 * ring + 0.4 * noise);
        rough = 0.7 + 0.2 * ring;
      }
      size_t i = (size_t(y) * S + size_t(x)) * 3;
      for (int k = 0; k < 3; ++k) albedo[i + size_t(k)] = to_byte(c * rgb[size_t(k)]);
      mr[size_t(y) * S + size_t(x)] = to_byte(rough);
    }
}

// The values are matched to BoardLook's fields by position, so a field added in the middle shifts
// those after it. The grid comes last and is left out here, which leaves it empty.
const BoardLook kStoneBoard{"stone-board-mobile.glb",
                            "StoneBoard",
                            0.644,
                            0.71,
                            "Stone_4K_Project",
                            "Rectified_Dark_Stone_Side",
                            Grain::Stone,
                            {0.92, 0.97, 0.90},
                            {1.0, 1.05, 1.02},
                            0.26,
                            0.22,
                            1.0,
                            0x5eed0000};

// Board: top face at y = 0.031, bevel to the outer edge at y = 0.025, sides to the bottom.
bool write_board(const fs::path& dir, const BoardLook& look) {
  const double X = look.width / 2, Z = look.depth / 2;
  // The frame strip ends at 0.266 x 0.296; smaller boards keep a narrower bevel outside it.
  const double bevel_w = std::min(0.012, X - 0.266);
  // XI and ZI bound the flat top. For a width of 0.54 the bevel is 0.27 - 0.266 = 0.004, so the
  // top ends at 0.266 x 0.296, exactly at the strip's outer edge; at 0.644 it is the full 0.012.
  const double XI = X - bevel_w, ZI = Z - bevel_w, top = 0.031, bevel = 0.025, bottom = -0.031;
  Writer w;

  // Top textures, 512 x 512 each: base colour and grey roughness map.
  const int S = look.grid_rgb ? 1024 : 512;
  // A top with a grid has 1024 pixels a side, as in S above, so its thin lines do not blur away.
  std::vector<uint8_t> albedo, mr;
  surface_texture(look.grain, look.seed, look.top_base, look.top_range, look.top_rgb, S, albedo, mr);
  // XI and ZI are the extents of the top quad, whose uv runs over the whole texture. Passing
  // anything else would move the painted lines off the playing grid.
  if (look.grid_rgb) paint_grid(albedo, S, XI, ZI, *look.grid_rgb);
  int top_tex = w.texture(encode_jpeg(albedo, S, S, 88), "image/jpeg", look.label + "_top_albedo", false);
  int mr_tex = w.texture(encode_png(mr, S, S, 1), "image/png", look.label + "_top_mr", false);

  const int SS = 256;
  // The side texture is a dark grey, from 0.08 up to about 0.18, tinted by side_rgb.
  Noise n3(16, look.seed + 3);
  std::vector<uint8_t> side(size_t(SS) * SS * 3);
  for (int y = 0; y < SS; ++y)
    for (int x = 0; x < SS; ++x) {
      double c = 0.08 + 0.1 * n3.fbm(x / double(SS) * 6, y / double(SS) * 6, 4);
      size_t i = (size_t(y) * SS + size_t(x)) * 3;
      for (int k = 0; k < 3; ++k) side[i + size_t(k)] = to_byte(c * look.side_rgb[size_t(k)]);
    }
  int side_tex = w.texture(encode_png(side, SS, SS, 3), "image/png", look.label + "_side_albedo", false);

  // The roughness factor is 1.0, so the map alone decides the top's roughness.
  int m_top = w.material(look.top_material, {1, 1, 1, 1}, look.top_metal, 1.0, top_tex, mr_tex);
  int m_side = w.material(look.side_material, {1, 1, 1, 1}, 0.0, 0.7, side_tex);
  // The strip has no textures, only these factors.
  int m_gold = w.material("Reference_Gold_Frame", {0.83, 0.61, 0.22, 1}, 1.0, 0.32);

  Mesh topm;
  {
    // The corner at -z has v = 0, so the first texture row lies at z = -ZI, as paint_grid assumes.
    // The corners run counter-clockwise seen from above.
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
    // Each edge gets its own vertices for bevel and side, so their normals are not averaged and
    // the edges stay sharp.
    for (int e = 0; e < 4; ++e) {
      int f = (e + 1) % 4;
      // Outward normal of the edge from corner e to f.
      double ex = outer[size_t(f)][0] - outer[size_t(e)][0], ez = outer[size_t(f)][1] - outer[size_t(e)][1];
      // Turns the edge direction by 90 degrees. Edge 0 runs along +x, from (-X, Z) to (X, Z), and
      // gives (0, 2X), which points out along +z. This holds only for the corner order used above.
      double nx = -ez, nz = ex;
      double l = std::hypot(nx, nz);
      nx /= l, nz /= l;
      // 0.45 to 0.9 is the true slope of a bevel 0.012 wide and 0.006 high. Narrower bevels keep
      // the same normal, so they are shaded alike. vertex() normalises it.
      std::array<double, 3> nb{nx * 0.45, 0.9, nz * 0.45};
      // v runs from 0 to 0.1 over the bevel and from 0.1 to 1 down the side, so the texture
      // continues across the edge between them.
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
    // The z order is reversed compared with the top face, which makes this quad face downwards.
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
    // The 0.0003 gap above the stone keeps the two surfaces from fighting over the same depth. The
    // strip is 0.008 wide and starts 0.018 outside the outermost grid lines.
    const std::array<std::array<double, 2>, 4> in{{{-hx0, hz0}, {hx0, hz0}, {hx0, -hz0}, {-hx0, -hz0}}};
    const std::array<std::array<double, 2>, 4> out{{{-hx1, hz1}, {hx1, hz1}, {hx1, -hz1}, {-hx1, -hz1}}};
    // Four trapezoids, each from one corner to the next, meet along the diagonals and close the
    // frame.
    for (int e = 0; e < 4; ++e) {
      int f = (e + 1) % 4;
      uint32_t a = gold.vertex({in[size_t(e)][0], y, in[size_t(e)][1]}, {0, 1, 0}, {0, 0});
      uint32_t b = gold.vertex({out[size_t(e)][0], y, out[size_t(e)][1]}, {0, 1, 0}, {0, 1});
      uint32_t c = gold.vertex({out[size_t(f)][0], y, out[size_t(f)][1]}, {0, 1, 0}, {1, 1});
      uint32_t d = gold.vertex({in[size_t(f)][0], y, in[size_t(f)][1]}, {0, 1, 0}, {1, 0});
      gold.quad(a, b, c, d);
    }
  }

  int root = w.node(look.label);
  int n_top = w.node("Board_Top", w.mesh("Board_Top", topm, m_top));
  int n_side = w.node("Board_Side", w.mesh("Board_Side", sidem, m_side));
  int n_gold = w.node("Reference_Gold_Frame", w.mesh("Reference_Gold_Frame", gold, m_gold));
  // The root is looked up by index because adding the child nodes may have moved the vector's
  // storage.
  w.m.nodes[size_t(root)].children = {n_top, n_side, n_gold};
  // The lift puts the underside at y = 0 and the top at 0.062.
  w.m.nodes[size_t(root)].translation = {0.0, 0.031, 0.0};  // a parent transform the loader must apply
  tinygltf::Scene scene;
  scene.name = "Board";
  // Only the root is listed; the three parts are reached as its children.
  scene.nodes = {root};
  w.m.scenes.push_back(scene);
  w.m.defaultScene = 0;
  return w.write(dir / look.file);
}

// How one piece body looks: its material name and the colours of its base-colour texture.
struct PieceLook {
  // material also starts the name of the texture.
  std::string file, material;
  std::array<double, 3> base, cloud;  // colour = base + cloud * noise, per channel
  double roughness;
  uint64_t seed;
};

const PieceLook kJadePiece{
    "piece-body-mobile.glb", "Jade_Canonical_Body", {0.32, 0.62, 0.44}, {0.25, 0.22, 0.2}, 0.35, 0x5eed0100};

// Piece: a lathe of the profile top disc - rounded rim - side - rounded rim - bottom disc.
bool write_piece(const fs::path& dir, const PieceLook& look) {
  // R is the outer radius, H half the height and rr the radius of the rounded rim.
  const double R = 0.024, H = 0.0085, rr = 0.0035;
  // One profile point: distance from the axis and height, with the normal in the same plane.
  struct P {
    double r, y, nr, ny;
  };
  // Points run from the top centre down to the bottom centre. The triangle winding below depends
  // on this order.
  std::vector<P> profile;
  profile.push_back({0, H, 0, 1});
  profile.push_back({R - rr, H, 0, 1});
  // Starts at 1 because the point at 90 degrees is already in the profile. Step 3 is 45 degrees,
  // at r = 0.02298 and y = 0.00747; step 6 lands on the straight side at r = R and y = 0.005.
  for (int i = 1; i <= 6; ++i) {  // upper rim
    double a = kPi / 2 * (1 - i / 6.0);
    profile.push_back({R - rr + rr * std::cos(a), H - rr + rr * std::sin(a), std::cos(a), std::sin(a)});
  }
  // Second end of the straight side; the last step of the upper rim was the first.
  profile.push_back({R, -(H - rr), 1, 0});
  // Sweeps from just below 0 to -90 degrees, ending on the flat underside at r = R - rr and y =
  // -H.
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
    // True for the points on the two flat faces; the first rim step is already at 0.966. Those
    // take the texture projected straight down, with the centre at (0.5, 0.5), while the others
    // wrap it around the piece.
    bool flat = p.ny > 0.99 || p.ny < -0.99;
    // Runs to seg inclusive: the last vertex repeats the first position but has u = 1 instead of
    // 0, so the wrapped texture closes without running backwards over the last segment.
    for (int s = 0; s <= seg; ++s) {
      double a = 2 * kPi * s / seg;
      double c = std::cos(a), sn = std::sin(a);
      // The minus sign makes the angle run counter-clockwise seen from above, as the a, b, c order
      // below needs for outward faces.
      double x = p.r * c, z = -p.r * sn;
      std::array<double, 2> uv = flat ? std::array<double, 2>{x / (2 * R) + 0.5, z / (2 * R) + 0.5}
                                      : std::array<double, 2>{double(s) / seg, double(k) / double(profile.size() - 1)};
      ring.push_back(g.vertex({x, p.y, z}, {p.nr * c, p.ny, -p.nr * sn}, uv));
    }
    rings.push_back(ring);
  }
  for (size_t k = 0; k + 1 < rings.size(); ++k) {
    for (int s = 0; s < seg; ++s) {
      // a and d lie on the upper ring, b and c on the lower. At the top centre a and d coincide,
      // at the bottom centre b and c, so one triangle is enough there. The 16 rings give 64 * (2 +
      // 13 * 2) = 1792 triangles.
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
  Noise n1(8, look.seed + 1), n2(32, look.seed + 2);
  std::vector<uint8_t> body(size_t(S) * S * 3);
  for (int y = 0; y < S; ++y)
    for (int x = 0; x < S; ++x) {
      double u = x / double(S) * 4, v = y / double(S) * 4;
      // cloud varies slowly over the texture, while fleck is sampled four times finer for small
      // spots.
      double cloud = n1.fbm(u, v, 4), fleck = n2.fbm(u * 4, v * 4, 2);
      size_t i = (size_t(y) * S + size_t(x)) * 3;
      // The flecks go into red and green but not blue, which gives them a slightly yellow tone.
      body[i] = to_byte(look.base[0] + look.cloud[0] * cloud + 0.05 * fleck);
      body[i + 1] = to_byte(look.base[1] + look.cloud[1] * cloud + 0.05 * fleck);
      body[i + 2] = to_byte(look.base[2] + look.cloud[2] * cloud);
    }
  int tex = w.texture(encode_webp(body, S, S), "image/webp", look.material + "_albedo", true);
  int mat = w.material(look.material, {1, 1, 1, 1}, 0.0, look.roughness, tex);
  // One node is both root and mesh, with no transform, so the model's origin is the centre of the
  // piece.
  int root = w.node("PieceBody", w.mesh("PieceBody", g, mat));
  tinygltf::Scene scene;
  scene.name = "Piece";
  scene.nodes = {root};
  w.m.scenes.push_back(scene);
  w.m.defaultScene = 0;
  return w.write(dir / look.file);
}

// The optional sets, in the boxes their loader fits them into.
const BoardLook kSetBoards[] = {
    {"classic-board-mobile.glb",
     "ClassicBoard",
     0.6,
     0.684,
     "Rectified_Classic_Gold_Surface",
     "Classic_Board_Side",
     Grain::Wood,
     {1.0, 0.8, 0.52},
     {0.9, 0.6, 0.38},
     0.62,
     0.18,
     0.0,
     0x5eed1000,
     std::array{0.22, 0.12, 0.05}},
    {"wood-board-mobile.glb",
     "WoodBoard",
     0.644,
     0.71,
     "Carved_Wood_Surface",
     "Carved_Wood_Board_Side",
     Grain::Wood,
     {0.78, 0.5, 0.3},
     {0.7, 0.42, 0.26},
     0.42,
     0.25,
     0.0,
     0x5eed1100,
     std::array{0.1, 0.05, 0.03}},
    {"cream-board-mobile.glb",
     "CreamBoard",
     0.54,
     0.6,
     "Rectified_Cream_Honey_Surface",
     "Cream_Honey_Board_Side",
     Grain::Wood,
     {1.0, 0.78, 0.45},
     {0.95, 0.7, 0.42},
     0.66,
     0.2,
     0.0,
     0x5eed1200,
     std::array{0.3, 0.17, 0.06}},
    {"moss-board-mobile.glb",
     "MossBoard",
     0.54,
     0.6,
     "Rectified_Moss_Stone_Surface",
     "Moss_Stone_Board_Side",
     Grain::Stone,
     {0.78, 0.95, 0.72},
     {0.8, 1.0, 0.8},
     0.3,
     0.24,
     0.2,
     0x5eed1300,
     std::array{0.85, 0.78, 0.5}},
    {"imperial-board-mobile.glb",
     "ImperialBoard",
     0.644,
     0.71,
     "Rectified_Imperial_Zitan_Surface",
     "Imperial_Zitan_Board_Side",
     Grain::Wood,
     {0.72, 0.3, 0.24},
     {0.7, 0.3, 0.26},
     0.3,
     0.22,
     0.0,
     0x5eed1400,
     std::array{0.86, 0.7, 0.38}},
};
// These share the jade piece's shape and differ only in names, colours, roughness and seed. The
// seeds are 0x100 apart, well clear of the small offsets added to them.
const PieceLook kSetPieces[] = {
    {"classic-piece-mobile.glb", "Classic_Canonical_Body", {0.78, 0.62, 0.4}, {0.15, 0.12, 0.08}, 0.55, 0x5eed2000},
    {"wood-piece-mobile.glb", "Wood_Canonical_Body", {0.5, 0.3, 0.17}, {0.25, 0.16, 0.1}, 0.6, 0x5eed2100},
    {"cream-piece-mobile.glb", "Cream_Canonical_Body", {0.9, 0.84, 0.68}, {0.08, 0.08, 0.08}, 0.4, 0x5eed2200},
    {"moss-piece-mobile.glb", "Moss_Stone_Canonical_Body", {0.42, 0.5, 0.38}, {0.2, 0.22, 0.16}, 0.5, 0x5eed2300},
    {"imperial-piece-mobile.glb", "Imperial_Jade_Canonical_Body", {0.86, 0.88, 0.82}, {0.1, 0.1, 0.1}, 0.3, 0x5eed2400},
    {"boxwood-piece-mobile.glb", "Boxwood_Canonical_Body", {0.86, 0.72, 0.44}, {0.1, 0.1, 0.06}, 0.5, 0x5eed2500},
};

}  // namespace

// Writes the built-in pair first and then the sets, stopping at the first failure with code 1.
// Files already written stay; wrong usage returns 2.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: asset-gen-models <assets directory>\n");
    return 2;
  }
  fs::path dir = fs::path(argv[1]) / "approved" / "mobile1024";
  // Returns the exit code, so a caller can report the file and leave main in one statement.
  auto failed = [](const std::string& file) {
    std::fprintf(stderr, "[asset-gen] %s: write failed\n", file.c_str());
    return 1;
  };
  if (!write_board(dir, kStoneBoard)) return failed(kStoneBoard.file);
  if (!write_piece(dir, kJadePiece)) return failed(kJadePiece.file);
  for (const BoardLook& b : kSetBoards)
    if (!write_board(dir, b)) return failed(b.file);
  for (const PieceLook& p : kSetPieces)
    if (!write_piece(dir, p)) return failed(p.file);
  return 0;
}
