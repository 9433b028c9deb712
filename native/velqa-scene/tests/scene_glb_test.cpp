/*
 * Checks load_glb_model on small GLB containers built in memory, on generated model files and on
 * randomly damaged copies of both. The in-memory cases mostly pair doc(), which writes the JSON,
 * with geometry(), which packs the matching bytes, and make_glb() joins the two. The counts given
 * to both must agree, except where a mismatch is the fault under test. three_image_doc() adds
 * encoded images to such a buffer and serves both the image test and a mutation run. The generated
 * models are read from the build tree, so they must have been built first. Many checks compare
 * error text, so rewording a loader message breaks them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "scene_glb_fixtures.hpp"
#include "velqa-scene/glb.hpp"

using namespace velqa::scene;
using namespace scene_fixtures;
namespace fs = std::filesystem;

namespace {

// Buffer: n positions (vec3 f32) then optional u32 indices.
std::vector<uint8_t> geometry(const std::vector<std::array<float, 3>>& pos, const std::vector<uint32_t>& idx = {}) {
    std::vector<uint8_t> bin;
    for (const auto& p : pos)
        for (float f : p) put_f32(bin, f);
    // Indices follow the positions with no gap, so they start at n * 12, the offset doc() gives
    // its second view. Six positions and three indices make 72 + 12 = 84 bytes.
    for (uint32_t i : idx) put32(bin, i);
    return bin;
}

// A one-mesh document; `nodes` and `extra` are JSON fragments.
std::string doc(size_t n, size_t idx_count, const std::string& nodes,
                const std::string& scenes = R"("scenes":[{"nodes":[0]}],)", const std::string& extra = "") {
    // Accessor 0 and view 0 hold the positions, accessor 1 and view 1 the indices. With idx_count
    // 0 the second pair and the "indices" key are all left out.
    std::string prim = R"({"attributes":{"POSITION":0})";
    if (idx_count) prim += R"(,"indices":1)";
    prim += "}";
    // The array stays open here, as does the one in views, so that the index entry can be
    // appended; the return statement adds both closing brackets.
    std::string accessors = R"([{"bufferView":0,"componentType":5126,"count":)" + std::to_string(n) +
                            R"(,"type":"VEC3"})";
    std::string views = R"([{"buffer":0,"byteOffset":0,"byteLength":)" + std::to_string(n * 12) + "}";
    if (idx_count) {
        accessors += R"(,{"bufferView":1,"componentType":5125,"count":)" + std::to_string(idx_count) +
                     R"(,"type":"SCALAR"})";
        views += R"(,{"buffer":0,"byteOffset":)" + std::to_string(n * 12) + R"(,"byteLength":)" +
                 std::to_string(idx_count * 4) + "}";
    }
    // `scenes` must bring its own trailing comma, or be empty to leave the key out, and `extra`
    // its own leading one. Tests search this text for exact fragments such as "buffers":[{ and
    // edit it there, so a change of spacing or key order here breaks them.
    return R"({"asset":{"version":"2.0"},)" + scenes + R"("nodes":)" + nodes + R"(,"meshes":[{"primitives":[)" + prim +
           R"(]}],"accessors":)" + accessors + R"(],"bufferViews":)" + views + R"(],"buffers":[{"byteLength":)" +
           std::to_string(n * 12 + idx_count * 4) + "}]" + extra + "}";
}

// Two triangles of three vertices each, so the list can be drawn without indices. Its 6 vertices
// and 72 bytes are repeated as plain numbers in the doc() calls and in three_image_doc(), and have
// to change together with it.
const std::vector<std::array<float, 3>> kQuad = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, 1, 0}, {1, 1, 0}};

TEST(SceneGlb, PrimitiveWithoutIndicesCountsItsVertices) {
    auto m = load_glb_model(make_glb(doc(6, 0, R"([{"mesh":0}])"), geometry(kQuad)));
    ASSERT_TRUE(m) << m.error().display();
    ASSERT_EQ(m->primitives.size(), 1u);
    const auto& p = m->primitives[0];
    // The loader supplies the sequence 0 to n - 1 when the file has no indices.
    EXPECT_EQ(p.indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    // No normals or texture coordinates in the file: one of each per position anyway.
    EXPECT_EQ(p.normals.size(), 6u);
    EXPECT_EQ(p.texcoords.size(), 6u);
    // Material defaults of glTF.
    EXPECT_FALSE(p.name);
    EXPECT_EQ(p.metallic_factor, 1.0f);
    EXPECT_EQ(p.roughness_factor, 1.0f);
    EXPECT_EQ(p.alpha_cutoff, 0.5f);
}

TEST(SceneGlb, ChildOfScaledParentHasItsTranslationScaled) {
    // The mesh hangs from node 1 and the scene lists only node 0, so both transforms apply.
    // Composed in the wrong order, the first vertex would land at x = 1 instead of 2.
    std::string nodes = R"([{"scale":[2,2,2],"children":[1]},{"translation":[1,0,0],"mesh":0}])";
    auto m = load_glb_model(make_glb(doc(6, 0, nodes), geometry(kQuad)));
    ASSERT_TRUE(m) << m.error().display();
    const auto& p = m->primitives[0];
    // world = parent x local: (0,0,0) -> 2 * (0 + 1) = 2; (1,0,0) -> 4.
    EXPECT_FLOAT_EQ(p.positions[0][0], 2.0f);
    EXPECT_FLOAT_EQ(p.positions[1][0], 4.0f);
    EXPECT_FLOAT_EQ(p.positions[2][2], 2.0f);
}

TEST(SceneGlb, StructuralFaultsGiveTheirErrors) {
    struct Case {
        const char* name;
        std::vector<uint8_t> glb;
        // Only the start of the message is compared, which lets the last case fix just the "loi
        // GLB: " lead.
        std::string want;
    } cases[] = {
        {"no scene", make_glb(doc(6, 0, R"([{"mesh":0}])", ""), geometry(kQuad)), "loi GLB: GLB khong co scene"},
        {"index equal to the vertex count", make_glb(doc(6, 3, R"([{"mesh":0}])"), geometry(kQuad, {0, 1, 6})),
         "loi accessor: index vuong bounds vertex buffer"},
        {"zero vertices",
         make_glb(
             [] {
                 // Calling doc(0, ...) would shrink the view and buffer to 0 bytes as well.
                 // Editing a one-vertex document leaves those at a valid 12 bytes, so the count is
                 // the only thing wrong.
                 std::string j = doc(1, 0, R"([{"mesh":0}])");
                 return j.replace(j.find(R"("count":1)"), 9, R"("count":0)");
             }(),
             geometry({{0, 0, 0}})),
         "loi accessor: primitive khong co vertex"},
        {"nodes in a cycle", make_glb(doc(6, 0, R"([{"children":[1]},{"children":[0],"mesh":0}])"), geometry(kQuad)),
         "loi GLB: node 0 lap vong"},
        {"a node chain deeper than 256 levels",
         make_glb(doc(6, 0,
                      [] {
                          std::string n = "[";
                          // Nodes 0 to 299 each name the next one as their child, and node 300
                          // holds the mesh. The root is level one, so node 256 is the first beyond
                          // 256 levels and the one the error names.
                          for (int i = 0; i < 300; ++i) n += R"({"children":[)" + std::to_string(i + 1) + "]},";
                          return n + R"({"mesh":0}])";
                      }()),
                  geometry(kQuad)),
         "loi GLB: node 256 qua sau"},
        {"no POSITION",
         make_glb(
             R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],"meshes":[{"primitives":[{"attributes":{}}]}]})"),
         "loi accessor: mesh khong co POSITION"},
        {"not a glTF at all", std::vector<uint8_t>{'g', 'l', 'T', 'F', 2, 0, 0, 0, 9, 0, 0, 0}, "loi GLB: "},
    };
    for (const auto& c : cases) {
        auto m = load_glb_model(c.glb);
        ASSERT_FALSE(m) << c.name;
        // rfind with position 0 can match only at the very start, which makes this a prefix test.
        EXPECT_EQ(m.error().display().rfind(c.want, 0), 0u) << c.name << ": " << m.error().display();
    }
}

TEST(SceneGlb, ExternalBufferIsRefusedWithoutReadingIt) {
    // A real file of the right size next to the working directory: still not read.
    fs::path file = fs::temp_directory_path() / ("glb-external-" + std::to_string(::getpid()) + ".bin");
    {
        std::vector<uint8_t> bin = geometry(kQuad);
        // The temporary stream closes at the end of this statement, so the bytes are on file
        // before the loader runs.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bin.data()), std::streamsize(bin.size()));
    }
    for (std::string uri : {file.string(), "file://" + file.string()}) {
        std::string json = doc(6, 0, R"([{"mesh":0}])");
        // Puts the uri in front of byteLength. The container below gets no BIN chunk, so the URI
        // is the buffer's only source.
        json.replace(json.find(R"("buffers":[{)"), 12, R"("buffers":[{"uri":")" + uri + R"(",)");
        auto m = load_glb_model(make_glb(json));
        ASSERT_FALSE(m) << uri;
        EXPECT_EQ(m.error().kind, GlbError::Kind::Gltf) << m.error().display();
    }
    // The same buffer as a base64 data URI loads.
    std::string json = doc(6, 0, R"([{"mesh":0}])");
    std::vector<uint8_t> bin = geometry(kQuad);
    static const char* b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string enc;
    // Three bytes become four characters. The second vertex starts with 00 00 80, which gives
    // "AACA". A missing byte counts as zero and its character becomes '='; the 72 bytes here
    // divide by three and need no padding.
    for (size_t i = 0; i < bin.size(); i += 3) {
        uint32_t v = uint32_t(bin[i]) << 16 | (i + 1 < bin.size() ? uint32_t(bin[i + 1]) << 8 : 0) |
                     (i + 2 < bin.size() ? bin[i + 2] : 0);
        enc += b64[v >> 18 & 63];
        enc += b64[v >> 12 & 63];
        enc += i + 1 < bin.size() ? b64[v >> 6 & 63] : '=';
        enc += i + 2 < bin.size() ? b64[v & 63] : '=';
    }
    json.replace(json.find(R"("buffers":[{)"), 12,
                 R"("buffers":[{"uri":"data:application/octet-stream;base64,)" + enc + R"(",)");
    auto m = load_glb_model(make_glb(json));
    EXPECT_TRUE(m) << m.error().display();
    fs::remove(file);
}

// Kept as two parts so that a test can edit the JSON and wrap it again with the same bytes. View
// offsets count from the start of bin, so they stay right when the JSON changes length.
struct Doc {
    std::string json;
    std::vector<uint8_t> bin;
};

// Three images of different sizes, a material using them (one through EXT_texture_webp).
Doc three_image_doc() {
    std::vector<uint8_t> bin = geometry(kQuad);
    std::vector<std::vector<uint8_t>> images;
    // The widths 2, 3 and 4 tell the images apart, so a swap shows up in the width checks alone.
    uint8_t g1[2] = {50, 60};
    images.push_back(png_bytes(g1, 2, 1, PNG_FORMAT_GRAY));
    std::vector<uint8_t> rgba(3 * 4, 9);
    images.push_back(webp_rgba_bytes(rgba, 3, 1));
    uint8_t g2[4] = {70, 71, 72, 73};
    images.push_back(png_bytes(g2, 4, 1, PNG_FORMAT_GRAY));
    // View 0 is the positions, which is why image i below refers to view i + 1.
    std::string views = R"({"buffer":0,"byteOffset":0,"byteLength":72})";
    std::string imgs;
    const char* mimes[] = {"image/png", "image/webp", "image/png"};
    for (size_t i = 0; i < images.size(); ++i) {
        while (bin.size() % 4) bin.push_back(0);
        // The offset is read after padding and before the image is appended, so it is exactly
        // where the image will start. The padding is not part of any byteLength.
        views += R"(,{"buffer":0,"byteOffset":)" + std::to_string(bin.size()) + R"(,"byteLength":)" +
                 std::to_string(images[i].size()) + "}";
        imgs += std::string(i ? "," : "") + R"({"bufferView":)" + std::to_string(i + 1) + R"(,"mimeType":")" +
                mimes[i] + "\"}";
        bin.insert(bin.end(), images[i].begin(), images[i].end());
    }
    // Texture 1 names its image only inside EXT_texture_webp, so a reader that skips the extension
    // finds no source for the base colour. The factor 0.25, the scale 0.5 and BLEND all differ
    // from the glTF defaults, so ignoring them fails the test.
    std::string json =
        R"({"asset":{"version":"2.0"},"extensionsUsed":["EXT_texture_webp"],"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"material":0}]}],)"
        R"("materials":[{"name":"Stone_4K_Project","pbrMetallicRoughness":{"baseColorTexture":{"index":1},)"
        R"("metallicRoughnessTexture":{"index":0},"metallicFactor":0.25},"normalTexture":{"index":2,"scale":0.5},"alphaMode":"BLEND"}],)"
        R"("textures":[{"source":0},{"extensions":{"EXT_texture_webp":{"source":1}}},{"source":2}],)"
        R"("images":[)" +
        imgs +
        R"(],"accessors":[{"bufferView":0,"componentType":5126,"count":6,"type":"VEC3"}],)"
        R"("bufferViews":[)" +
        views + R"(],"buffers":[{"byteLength":)" + std::to_string(bin.size()) + "}]}";
    return {json, bin};
}

// Decoded on workers and kept in document order, with the materials' texture indices.
TEST(SceneGlb, ImagesKeepDocumentOrderAndTextureSources) {
    auto [json, bin] = three_image_doc();
    auto m = load_glb_model(make_glb(json, bin));
    ASSERT_TRUE(m) << m.error().display();
    ASSERT_EQ(m->images.size(), 3u);
    EXPECT_EQ(m->images[0].width, 2u);
    EXPECT_EQ(m->images[1].width, 3u);
    EXPECT_EQ(m->images[2].width, 4u);
    // Image 0 is only a metallic-roughness map: grey goes to green.
    EXPECT_EQ(std::vector<uint8_t>(m->images[0].pixels.begin(), m->images[0].pixels.begin() + 4),
              (std::vector<uint8_t>{0, 50, 0, 255}));
    const auto& p = m->primitives[0];
    EXPECT_EQ(p.base_color_texture, 1u);
    EXPECT_EQ(p.metallic_roughness_texture, 0u);
    EXPECT_EQ(p.normal_texture, 2u);
    EXPECT_EQ(p.name, "Stone_4K_Project");
    EXPECT_EQ(p.metallic_factor, 0.25f);
    EXPECT_EQ(p.normal_scale, 0.5f);
    // BLEND in the document is reported as 2.
    EXPECT_EQ(p.alpha_mode, 2);

    // A bad image in the middle fails the load with its error.
    std::string bad = json;
    // Only the letter case changes, so no offset moves and the mimeType is the sole cause of the
    // error.
    bad.replace(bad.find("image/webp"), 10, "image/WEBP");
    auto b = load_glb_model(make_glb(bad, bin));
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error().display(), "loi giai ma anh: mimeType image/WEBP chua ho tro");
    // An image named by URI is refused as external.
    std::string ext = json;
    // The 40 characters are the whole entry exactly as three_image_doc() writes it. View 2 stays
    // in the document, with nothing pointing to it.
    ext.replace(ext.find(R"({"bufferView":2,"mimeType":"image/webp"})"), 40, R"({"uri":"textures/jade.webp"})");
    auto e = load_glb_model(make_glb(ext, bin));
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().display(), "anh ngoai khong ho tro: textures/jade.webp");
}

// ---- our generated built-in models ----

std::vector<uint8_t> read_file(const fs::path& p) {
    // A file that cannot be opened gives an empty vector, which the callers turn into a failure.
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

const fs::path kModels = fs::path(VELQA_BINARY_DIR) / "assets" / "approved" / "mobile1024";

TEST(SceneGlb, GeneratedBoardHasTheMaterialsTheSceneLooksFor) {
    auto bytes = read_file(kModels / "stone-board-mobile.glb");
    ASSERT_FALSE(bytes.empty()) << "run the asset-models target";
    auto m = load_glb_model(bytes);
    ASSERT_TRUE(m) << m.error().display();
    ASSERT_EQ(m->primitives.size(), 3u);
    EXPECT_EQ(m->primitives[0].name, "Stone_4K_Project");
    // value_or turns a missing name into an empty string, so the check fails instead of reading an
    // empty optional.
    EXPECT_EQ(m->primitives[1].name.value_or("").rfind("Rectified_Dark_Stone_Side", 0), 0u);
    EXPECT_EQ(m->primitives[2].name.value_or("").rfind("Reference_Gold", 0), 0u);
    const auto& top = m->primitives[0];
    // Both optionals are dereferenced below, so the test has to stop here if either is empty.
    ASSERT_TRUE(top.base_color_texture && top.metallic_roughness_texture);
    const auto& a = m->images[*top.base_color_texture];
    const auto& mr = m->images[*top.metallic_roughness_texture];
    EXPECT_EQ(a.width, mr.width);
    EXPECT_EQ(a.height, mr.height);
    EXPECT_EQ(mr.pixels[0], 0);  // grey roughness map kept in green
    EXPECT_EQ(mr.pixels[2], 0);
    // The root node lifts the board: its top (the gold strip) ends near 0.0623.
    float ymax = -1;
    for (const auto& p : m->primitives)
        for (const auto& v : p.positions) ymax = std::max(ymax, v[1]);
    EXPECT_NEAR(ymax, 0.0623f, 1e-5);
}

TEST(SceneGlb, GeneratedPieceUsesAWebpThroughTheExtension) {
    auto bytes = read_file(kModels / "piece-body-mobile.glb");
    ASSERT_FALSE(bytes.empty()) << "run the asset-models target";
    auto m = load_glb_model(bytes);
    ASSERT_TRUE(m) << m.error().display();
    ASSERT_EQ(m->primitives.size(), 1u);
    const auto& p = m->primitives[0];
    ASSERT_TRUE(p.base_color_texture);
    EXPECT_EQ(m->images[*p.base_color_texture].width, 256u);
    float r = 0;
    // Distance from the y axis; the height v[1] plays no part.
    for (const auto& v : p.positions) r = std::max(r, std::hypot(v[0], v[2]));
    EXPECT_NEAR(r, 0.024f, 1e-5);
}

// An independent reader agrees that our files are well-formed glTF.
TEST(SceneGlb, AssimpReadsOurModels) {
    // A missing tool fails the test rather than skipping it, so a machine without assimp cannot
    // pass unnoticed.
    if (std::system("command -v assimp > /dev/null 2>&1") != 0) FAIL() << "assimp missing (assimp-utils)";
    struct Case {
        const char* file;
        // Matched literally against the tool's report, column spacing included. The numbers equal
        // the primitive counts expected in the two tests above.
        const char* meshes;
    } cases[] = {{"stone-board-mobile.glb", "Meshes:             3"},
                 {"piece-body-mobile.glb", "Meshes:             1"}};
    for (const auto& c : cases) {
        fs::path p = kModels / c.file;
        ASSERT_TRUE(fs::exists(p)) << p;
        // Quotes keep a path with spaces in one piece, and 2>&1 brings error output into the text
        // printed on failure.
        std::string cmd = "assimp info '" + p.string() + "' 2>&1";
        FILE* f = popen(cmd.c_str(), "r");
        ASSERT_NE(f, nullptr);
        std::string out;
        char buf[4096];
        while (size_t n = fread(buf, 1, sizeof buf, f)) out.append(buf, n);
        // Called once the output is read to its end. It returns the wait status, which is 0 only
        // if the command exited normally with code 0.
        int rc = pclose(f);
        EXPECT_EQ(rc, 0) << out;
        EXPECT_NE(out.find(c.meshes), std::string::npos) << out;
        EXPECT_NE(out.find("Primitive Types:    triangles"), std::string::npos) << out;
    }
}

// Damaged files end in an error, never a crash or an overread (run under ASan too).
void mutate_and_load(const std::vector<uint8_t>& good, uint64_t seed, int rounds) {
    // State of a xorshift generator. A fixed seed repeats the same damage on every run; it must
    // not be zero, since zero would only ever produce zeros.
    uint64_t x = seed;
    auto next = [&] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    int loaded = 0;
    for (int r = 0; r < rounds; ++r) {
        // Each round starts from the good bytes, so damage does not add up between rounds.
        std::vector<uint8_t> bytes = good;
        switch (next() % 4) {
            // The new length is below the old one, so this case always cuts something off and may
            // leave nothing at all.
            case 0: bytes.resize(size_t(next() % bytes.size())); break;
            case 1:
                for (int k = 0, n = int(next() % 8) + 1; k < n; ++k)
                    bytes[size_t(next() % bytes.size())] ^= uint8_t(1u << (next() % 8));
                break;
            case 2:  // a digit of the JSON changed: offsets, counts and indices move
                // Offset 20 is where the JSON text starts, after the 12-byte header and the 8-byte
                // chunk header, so `good` must be longer than that. The search starts within the
                // next 4000 bytes and runs on to the first digit.
                for (size_t i = 20 + size_t(next() % std::min<size_t>(bytes.size() - 20, 4000)); i < bytes.size(); ++i)
                    if (bytes[i] >= '0' && bytes[i] <= '9') {
                        // A byteLength of 72 may turn into 92. The new digit can also equal the
                        // old one, which leaves the file intact.
                        bytes[i] = uint8_t('0' + next() % 10);
                        break;
                    }
                break;
            default: bytes[size_t(next() % bytes.size())] = uint8_t(next());
        }
        auto m = load_glb_model(bytes);
        loaded += m.has_value();
        // Loading and refusing are both accepted, as some damage does no harm; a refusal must
        // carry a message.
        if (!m) {
            EXPECT_FALSE(m.error().display().empty());
        }
    }
    EXPECT_LT(loaded, rounds);  // the mutations did reach the reader
    EXPECT_GT(loaded, 0);       // and not every one is refused
}

TEST(SceneGlb, MutatedSmallFilesFailCleanly) {
    auto [json, bin] = three_image_doc();
    mutate_and_load(make_glb(json, bin), 0x9E3779B97F4A7C15ull, 400);
}

// A suite name of its own lets a test filter leave these longer runs out.
TEST(SceneGlbSlow, MutatedGeneratedModelsFailCleanly) {
    for (const char* f : {"stone-board-mobile.glb", "piece-body-mobile.glb"}) {
        auto bytes = read_file(kModels / f);
        ASSERT_FALSE(bytes.empty()) << f;
        mutate_and_load(bytes, 0xD1B54A32D192ED03ull, 150);
    }
}

}  // namespace
