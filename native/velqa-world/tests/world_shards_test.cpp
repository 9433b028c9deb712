/*
 * Checks how shard cells are read from JSON text and whether the cells of the asset fit together
 * into one piece. Small hand-made texts go through the parser to fix its error messages and its
 * splitting of faces into triangles; the file loader is checked on a missing directory and on the
 * real asset. The last test damages the asset's text at random and feeds it to the parser. A
 * result is either a list of specs or an error with a kind and a text, and the tests look at
 * whichever one they expect.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "velqa-world/physics_world.hpp"
#include "velqa-world/shards.hpp"

namespace velqa::world {
namespace {

// Builds one cell with eight vertices, so valid indices run from 0 to 7. Faces and top flags are
// pasted in as raw text, which lets a test pass values of the wrong type.
std::string cell(std::string_view faces, std::string_view tops = "[]") {
    return std::string(
               R"({"center":[0,0.001,0],"volume":0.001,"vertices":[[0,0,0],[1,0,0],[1,1,0],[0,1,0],[0,0,1],[1,1,1],[0,1,1],[1,0,1]],"faces":)") +
           std::string(faces) + ",\"topFaces\":" + std::string(tops) + "}";
}

// Returns a marker instead of stopping when the text loads, so a table row that should fail shows
// up as a plain mismatch. EXPECT is used because the ASSERT macros cannot be used in a function
// that returns a value.
std::string content_error(std::string_view text) {
    auto r = parse_shard_specs(text);
    if (r) return "<loaded>";
    EXPECT_EQ(r.error().kind, ShardLoadErrorKind::Content) << text;
    return r.error().text;
}

TEST(WorldShards, EveryContentErrorHasItsText) {
    struct Row {
        std::string text;
        std::string error;
    };
    const std::string vtx = R"("vertices":[[0,0,0]],"faces":[],"topFaces":[])";
    // The keys are asked for in a fixed order: center, volume, vertices, faces, topFaces. Each of
    // the early rows adds one key and gets the message for the next. An index that is not a whole
    // number from 0 to 255 is refused as not a u8, and 2.0 counts as such. Index 8 passes that
    // test but names no vertex of an eight-vertex cell, so it gets a different message.
    const Row rows[] = {
        {"{}", "shards.json không phải mảng cell"},
        {"[1]", "thiếu center"},
        {"[{}]", "thiếu center"},
        {R"([{"volume":1}])", "thiếu center"},
        {R"([{"center":[0,0,0]}])", "thiếu volume"},
        {R"([{"center":[0,0,0],"volume":"1"}])", "shards.json: số không hợp lệ"},
        {R"([{"center":[0,0,0],"volume":1}])", "thiếu vertices"},
        {R"([{"center":[0,0,0],"volume":1,"vertices":{}}])", "thiếu vertices"},
        {R"([{"center":[0,0,0],"volume":1,"vertices":[]}])", "thiếu faces"},
        {R"([{"center":[0,0,0],"volume":1,"vertices":[],"faces":[]}])", "thiếu topFaces"},
        {R"([{"center":[0,0,0],"volume":1,"vertices":[],"faces":[],"topFaces":{}}])", "thiếu topFaces"},
        {"[" + cell("[1]") + "]", "face không phải mảng"},
        {"[" + cell("[[0,1,256]]") + "]", "chỉ số đỉnh không phải u8"},
        {"[" + cell("[[0,1,-1]]") + "]", "chỉ số đỉnh không phải u8"},
        {"[" + cell("[[0,1,2.0]]") + "]", "chỉ số đỉnh không phải u8"},
        {"[" + cell("[[0,1,\"2\"]]") + "]", "chỉ số đỉnh không phải u8"},
        {"[" + cell("[[0,1,8]]") + "]", std::string(kShardIndexOutOfRange)},
        {R"([{"center":5,"volume":1}])", "shards.json: vec3 không phải mảng"},
        {R"([{"center":[0,0,0,0],"volume":1}])", "shards.json: vec3 sai độ dài"},
        {R"([{"center":[0,0,null],"volume":1}])", "shards.json: số không hợp lệ"},
        {R"([{"center":[0,0,0],"volume":1,"vertices":[[0,0]]}])", "shards.json: vec3 sai độ dài"},
    };
    for (const auto& r : rows) EXPECT_EQ(content_error(r.text), r.error) << r.text;
}

TEST(WorldShards, ParseErrorsCarryTheParserText) {
    for (const char* text : {"[] []", "[", "", "[{]"}) {
        // Only the prefix is fixed, together with the fact that something follows it, because the
        // rest is the JSON parser's own wording.
        const std::string e = content_error(text);
        EXPECT_EQ(e.rfind("shards.json: ", 0), 0u) << text << " -> " << e;
        EXPECT_GT(e.size(), std::string("shards.json: ").size());
    }
}

TEST(WorldShards, PolygonsBecomeFansWithTheirTopFlags) {
    // A quad, a pair (no triangle), a pentagon; topFaces shorter than faces, one not a boolean.
    auto r = parse_shard_specs("[" + cell("[[0,1,2,3],[4,7],[0,1,2,3,4],[5,6,7]]", "[true,true,1]") + "]");
    ASSERT_TRUE(r) << r.error().text;
    ASSERT_EQ(r->size(), 1u);
    const ShardSpec& s = (*r)[0];
    using T = std::array<std::uint8_t, 3>;
    // A polygon is split into a fan around its first vertex: 0,1,2,3 gives 0,1,2 and 0,2,3. A face
    // of n vertices yields n - 2 triangles, so the pair yields none and the pentagon three.
    const std::vector<T> tris = {{0, 1, 2}, {0, 2, 3}, {0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {5, 6, 7}};
    EXPECT_EQ(s.triangles, tris);
    // Flags are matched to faces before the split and copied to every triangle of the face. The
    // quad gives 1,1; the pair uses up the second flag without leaving a triangle; the pentagon's
    // entry is the number 1, not a boolean, and counts as 0; the last face has no entry and also
    // gets 0.
    EXPECT_EQ(s.top, (std::vector<std::uint8_t>{1, 1, 0, 0, 0, 0}));
    // Mass is derived from volume: 0.001 times 2950 gives 2.95.
    EXPECT_FLOAT_EQ(s.mass, 2.95f);
    EXPECT_FLOAT_EQ(s.center[1], 0.001f);
    EXPECT_EQ(s.vertices.size(), 8u);
}

TEST(WorldShards, EmptyArrayAndIgnoredKeys) {
    auto empty = parse_shard_specs(" [ ] \n");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    std::string with_extra = cell("[]");
    // Position 1 is just after the opening brace, so the unknown key becomes the first member of
    // the cell.
    with_extra.insert(1, R"("note":"x",)");
    EXPECT_TRUE(parse_shard_specs("[" + with_extra + "]"));
    // Index 255 is a u8; it is refused only because this cell has 8 vertices.
    EXPECT_EQ(content_error("[" + cell("[[0,1,255]]") + "]"), kShardIndexOutOfRange);
}

TEST(WorldShards, MissingFileGivesPathAndSystemText) {
    const auto dir = std::filesystem::path(VELQA_BINARY_DIR) / "no-such-assets-dir";
    auto r = load_shard_specs(dir);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ShardLoadErrorKind::File);
    // The error names the full path of the file looked for inside the directory, then a colon and
    // the reason.
    EXPECT_EQ(r.error().text, (dir / "zi3z-shards.json").string() + ": Không có tệp hoặc thư mục này");
}

// The committed asset made by tools/shard-gen.
TEST(WorldShards, GeneratedCellsAreConvexAndInsideThePiece) {
    auto r = load_shard_specs(std::filesystem::path(VELQA_SOURCE_DIR) / "native" / "assets");
    ASSERT_TRUE(r) << r.error().text;
    ASSERT_GE(r->size(), 8u);
    double total = 0.0;
    for (std::size_t i = 0; i < r->size(); ++i) {
        const ShardSpec& s = (*r)[i];
        ASSERT_GE(s.vertices.size(), 4u);
        ASSERT_FALSE(s.triangles.empty());
        total += s.volume;
        for (const auto& v : s.vertices) {
            // Vertices are stored relative to the cell's centre, so the centre is added back
            // before comparing with the piece, which has a radius of 0.024 and reaches 0.0085
            // above and below its middle.
            const float x = v[0] + s.center[0], y = v[1] + s.center[1], z = v[2] + s.center[2];
            EXPECT_LE(std::hypot(x, z), 0.024f + 1e-6f) << "cell " << i;
            EXPECT_LE(std::fabs(y), 0.0085f + 1e-6f) << "cell " << i;
        }
        // Convex: every vertex lies behind the plane of every triangle (outward winding).
        for (const auto& t : s.triangles) {
            const auto& a = s.vertices[t[0]];
            const auto& b = s.vertices[t[1]];
            const auto& c = s.vertices[t[2]];
            const double ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
            const double wx = c[0] - a[0], wy = c[1] - a[1], wz = c[2] - a[2];
            // The cross product of two edges is the triangle's normal, and it points outwards only
            // if the vertices are wound that way round. A triangle with reversed winding would
            // make the cell's other vertices appear in front of it and fail.
            const double nx = uy * wz - uz * wy, ny = uz * wx - ux * wz, nz = ux * wy - uy * wx;
            const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
            // The length is twice the triangle's area. A sliver with almost none has no usable
            // normal, and dividing by it would blow up rounding noise.
            if (len < 1e-14) continue;
            for (const auto& p : s.vertices) {
                // Signed distance from the triangle's plane: negative is behind it, inside the
                // cell, and positive is outside. The tolerance leaves room for vertices that lie
                // on the plane itself.
                const double d = ((p[0] - a[0]) * nx + (p[1] - a[1]) * ny + (p[2] - a[2]) * nz) / len;
                EXPECT_LE(d, 2e-6) << "cell " << i;
            }
        }
        // The stated volume is the hull's, and the centre is the cell's centroid.
        std::vector<Vec3f> pts;
        for (const auto& v : s.vertices) pts.push_back({v[0], v[1], v[2]});
        auto vol = convex_hull_volume(pts);
        ASSERT_TRUE(vol);
        EXPECT_NEAR(*vol, s.volume, 1e-3 * s.volume) << "cell " << i;
        // Top faces lie on the piece's top.
        for (std::size_t k = 0; k < s.triangles.size(); ++k)
            if (s.top[k]) {
                for (auto idx : s.triangles[k]) EXPECT_NEAR(s.vertices[idx][1] + s.center[1], 0.0085f, 1e-6f);
            }
    }
    // The cells fill the (inscribed 32-sided) piece.
    const double prism = 16.0 * 0.024 * 0.024 * std::sin(2.0 * 3.14159265358979 / 32.0) * 0.017;
    EXPECT_NEAR(total, prism, 1e-3 * prism);
}

// Seeded byte mutations of the real file: the loader either refuses with a
// text or returns specs whose every index names a vertex.
TEST(WorldShards, MutatedFilesNeverBreakTheLoader) {
    const auto path = std::filesystem::path(VELQA_SOURCE_DIR) / "native" / "assets" / "zi3z-shards.json";
    std::ifstream in(path, std::ios::binary);
    const std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(original.empty());
    // A fixed seed makes each run damage the file in the same way, so a failure can be repeated.
    // It must not be zero, because shifts and xors would then give zero for ever.
    std::uint64_t x = 0x5EED5EEDull;
    auto next = [&] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    // These are mostly characters that JSON itself uses, so many edits stay close to valid text
    // and reach past the first parsing steps. The array also holds a terminating zero, which is
    // why the index is taken modulo its size minus one.
    const char alphabet[] = "0123456789-.,[]{}\":eEtrufalsn \n";
    int loaded = 0, refused = 0;
    for (int round = 0; round < 300; ++round) {
        std::string text = original;
        const int edits = 1 + static_cast<int>(next() % 4);
        for (int e = 0; e < edits; ++e) {
            // The modulo needs a text that is not empty, which the refill at the end of each edit
            // guarantees for the next one.
            const std::size_t at = next() % text.size();
            switch (next() % 3) {
                case 0: text[at] = alphabet[next() % (sizeof alphabet - 1)]; break;
                // Removes one to eight characters; near the end, erase stops at the last
                // character, so the count may run past it.
                case 1: text.erase(at, 1 + next() % 8); break;
                default: text.insert(at, 1, alphabet[next() % (sizeof alphabet - 1)]); break;
            }
            if (text.empty()) text = "[";
        }
        auto r = parse_shard_specs(text);
        if (!r) {
            EXPECT_FALSE(r.error().text.empty());
            ++refused;
            continue;
        }
        ++loaded;
        for (const auto& spec : *r) {
            // The flags run parallel to the triangles, so code that walks both with one index
            // depends on equal lengths.
            EXPECT_EQ(spec.triangles.size(), spec.top.size());
            for (const auto& t : spec.triangles)
                for (auto i : t) ASSERT_LT(i, spec.vertices.size());
        }
    }
    EXPECT_GT(loaded, 0);  // some mutations (inside numbers) still load
    // Both counters must be above zero; otherwise one of the two outcomes would have gone
    // unchecked in all 300 rounds.
    EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace velqa::world
