/*
 * Turns JSON text describing fracture cells into shard specs that mesh and physics code can index
 * directly. Loading reads the whole file into memory and hands it to the parser, which converts
 * one cell at a time and splits each polygon into triangles. Errors travel as values: the first
 * bad cell ends the parse and no partial list is returned. The File kind marks a failed open or
 * read, the Content kind anything wrong in the text itself.
 */
#include "velqa-world/shards.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "velqa-base/json.hpp"
#include "velqa-base/file_io.hpp"

namespace velqa::world {
namespace {

using base::Json;

std::unexpected<ShardLoadError> content_error(std::string_view text) {
    return std::unexpected(ShardLoadError{ShardLoadErrorKind::Content, std::string(text)});
}

// The JSON reader keeps floats, unsigned and signed integers apart, so a coordinate written as 1,
// -1 or 1.0 arrives as a different type. All three are accepted here; anything else gives nullopt.
std::optional<double> number_of(const Json& v) {
    if (const auto* f = v.if_float()) return *f;
    if (const auto* u = v.if_uint()) return static_cast<double>(*u);
    if (const auto* i = v.if_int()) return static_cast<double>(*i);
    return std::nullopt;
}

std::expected<std::array<float, 3>, ShardLoadError> read_vec3(const Json& v) {
    const auto* a = v.if_array();
    if (a == nullptr) return content_error("shards.json: vec3 không phải mảng");
    if (a->size() != 3) return content_error("shards.json: vec3 sai độ dài");
    std::array<float, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        auto n = number_of((*a)[i]);
        if (!n) return content_error("shards.json: số không hợp lệ");
        out[i] = static_cast<float>(*n);
    }
    return out;
}

const Json* member(const Json::Object& o, std::string_view key) {
    auto it = o.find(key);
    return it == o.end() ? nullptr : &it->second;
}

// Vertices have to be read before faces, because each face index is checked against the number of
// vertices already stored. A cell that is not an object leaves center null and so is reported as
// lacking a center; the later lookups can then dereference the object without another check.
std::expected<ShardSpec, ShardLoadError> read_cell(const Json& cell) {
    const auto* o = cell.if_object();
    const Json* center = o ? member(*o, "center") : nullptr;
    if (center == nullptr) return content_error("thiếu center");
    ShardSpec spec;
    auto c = read_vec3(*center);
    if (!c) return std::unexpected(c.error());
    spec.center = *c;

    const Json* volume = member(*o, "volume");
    if (volume == nullptr) return content_error("thiếu volume");
    auto vol = number_of(*volume);
    if (!vol) return content_error("shards.json: số không hợp lệ");
    spec.volume = static_cast<float>(*vol);

    const Json* vertices = member(*o, "vertices");
    if (vertices == nullptr || vertices->if_array() == nullptr) return content_error("thiếu vertices");
    spec.vertices.reserve(vertices->if_array()->size());
    for (const auto& v : *vertices->if_array()) {
        auto p = read_vec3(v);
        if (!p) return std::unexpected(p.error());
        spec.vertices.push_back(*p);
    }

    const Json* faces = member(*o, "faces");
    if (faces == nullptr || faces->if_array() == nullptr) return content_error("thiếu faces");
    const Json* top_faces = member(*o, "topFaces");
    if (top_faces == nullptr || top_faces->if_array() == nullptr) return content_error("thiếu topFaces");
    const auto& tops = *top_faces->if_array();

    const auto& polys = *faces->if_array();
    for (std::size_t p = 0; p < polys.size(); ++p) {
        const auto* poly = polys[p].if_array();
        if (poly == nullptr) return content_error("face không phải mảng");
        std::vector<std::uint8_t> idx;
        idx.reserve(poly->size());
        for (const auto& e : *poly) {
            // Only integers written without a fraction or exponent count.
            const auto* u = e.if_uint();
            if (u == nullptr || *u > 255) return content_error("chỉ số đỉnh không phải u8");
            // Mesh and physics builders index vertices with these.
            if (*u >= spec.vertices.size()) return content_error(kShardIndexOutOfRange);
            idx.push_back(static_cast<std::uint8_t>(*u));
        }
        // A topFaces list shorter than faces, or an entry that is not a boolean, counts as false
        // instead of failing the load.
        const bool* flag = p < tops.size() ? tops[p].if_bool() : nullptr;
        const std::uint8_t top = flag != nullptr && *flag ? 1 : 0;
        // Fans the polygon out from its first vertex, which covers it correctly when it is convex.
        // Face [4,5,6,7] gives (4,5,6) and (4,6,7), each with its own copy of the top flag so that
        // both lists stay the same length. Writing k + 2 < size rather than k < size - 2 avoids
        // unsigned wrap-around, so a face with fewer than three indices simply adds no triangle.
        for (std::size_t k = 0; k + 2 < idx.size(); ++k) {
            spec.triangles.push_back({idx[0], idx[k + 1], idx[k + 2]});
            spec.top.push_back(top);
        }
    }
    spec.mass = spec.volume * kShardDensity;
    return spec;
}

}  // namespace

// Cells keep their order from the file, and an empty array is a valid result with no specs.
std::expected<std::vector<ShardSpec>, ShardLoadError> parse_shard_specs(std::string_view text) {
    base::JsonReadOptions opts;
    opts.keep_last_duplicate = true;
    auto doc = base::parse_json(text, opts);
    if (!doc) return content_error("shards.json: " + doc.error().text());
    const auto* cells = doc->if_array();
    if (cells == nullptr) return content_error("shards.json không phải mảng cell");
    std::vector<ShardSpec> specs;
    specs.reserve(cells->size());
    for (const auto& cell : *cells) {
        auto spec = read_cell(cell);
        if (!spec) return std::unexpected(spec.error());
        specs.push_back(std::move(*spec));
    }
    return specs;
}

std::expected<std::vector<ShardSpec>, ShardLoadError> load_shard_specs(const std::filesystem::path& assets_dir) {
    const std::filesystem::path path = assets_dir / kShardFileName;
    auto fail = [&](int err) {
        return std::unexpected(ShardLoadError{ShardLoadErrorKind::File, path.string() + ": " + base::system_error_text(err)});
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    std::string text;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            // A signal can interrupt the read before any data arrives; that is no failure, so the
            // read is tried again.
            if (errno == EINTR) continue;
            // Saved first because close may overwrite errno, and the message must name the read
            // error.
            const int err = errno;
            ::close(fd);
            return fail(err);
        }
        if (n == 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return parse_shard_specs(text);
}

}  // namespace velqa::world
