// Shard specifications: the precomputed fracture cells of a piece, read from
// "zi3z-shards.json" of the assets directory.
//
// File: a JSON array of cells, each an object with
//   center [x,y,z], volume n, vertices [[x,y,z],...],
//   faces [[i,j,k,...],...] (polygons, indices 0-255 into vertices),
//   topFaces [bool,...] (one per polygon, true on the piece's flat top).
// Vertices are local to the cell; the cell sits at `center` in a piece of
// radius 0.024 and height 0.017 centred at the origin.
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::world {

inline constexpr std::string_view kShardFileName = "zi3z-shards.json";
inline constexpr float kShardDensity = 2950.0f;

struct ShardSpec {
    std::vector<std::array<float, 3>> vertices;
    std::vector<std::array<std::uint8_t, 3>> triangles;  // every index names a vertex
    std::vector<std::uint8_t> top;                       // per triangle: 1 on the top face
    std::array<float, 3> center{};
    float volume = 0.0f;
    float mass = 0.0f;  // volume * 2950
    bool operator==(const ShardSpec&) const = default;
};

enum class ShardLoadErrorKind : std::uint8_t { File, Content };

struct ShardLoadError {
    ShardLoadErrorKind kind = ShardLoadErrorKind::Content;
    std::string text;
};

// Text that is said when an index names no vertex of its cell.
inline constexpr std::string_view kShardIndexOutOfRange = "chỉ số đỉnh vượt quá số đỉnh";

// Reads the assets directory's shard file; the first fault stops the load.
std::expected<std::vector<ShardSpec>, ShardLoadError> load_shard_specs(const std::filesystem::path& assets_dir);
// The same from file contents.
std::expected<std::vector<ShardSpec>, ShardLoadError> parse_shard_specs(std::string_view text);

}  // namespace velqa::world
