// shard-gen: writes the fracture cells of a piece as zi3z-shards.json.
//
// The piece is a cylinder (radius 0.024, height 0.017, centred at the origin),
// taken as an inscribed 32-sided prism so that every cell lies inside it. The
// cells are the Voronoi cells of seeded points, each made by clipping the
// prism with the bisector planes to every other seed. Deterministic: the same
// seed gives the same bytes.
//
// Usage: shard-gen <output file> [cells] [seed]
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "velqa-base/atomic_file.hpp"

namespace {

struct V {
    double x = 0, y = 0, z = 0;
};
V operator+(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V operator-(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V operator*(V a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double norm(V a) { return std::sqrt(dot(a, a)); }

constexpr double kRadius = 0.024;
constexpr double kHalfHeight = 0.0085;
constexpr int kSides = 32;
constexpr double kEps = 1e-12;

// The top flag follows a face through every clip, so the output can tell what is left of the
// original top from fracture faces.
struct Face {
    std::vector<V> pts;  // counter-clockwise seen from outside
    bool top = false;
};

using Poly = std::vector<Face>;

Poly prism() {
    Poly p;
    std::vector<V> ring;
    for (int i = 0; i < kSides; ++i) {
        const double a = 2.0 * std::numbers::pi * i / kSides;
        ring.push_back({kRadius * std::cos(a), 0, kRadius * std::sin(a)});
    }
    Face top{{}, true}, bottom{{}, false};
    // The ring runs from x towards z, which is counter-clockwise seen from below. The top
    // therefore takes it backwards and the bottom forwards, so that both face outwards.
    for (int i = kSides - 1; i >= 0; --i) top.pts.push_back({ring[i].x, kHalfHeight, ring[i].z});
    for (int i = 0; i < kSides; ++i) bottom.pts.push_back({ring[i].x, -kHalfHeight, ring[i].z});
    p.push_back(top);
    p.push_back(bottom);
    for (int i = 0; i < kSides; ++i) {
        const V a = ring[i], b = ring[(i + 1) % kSides];
        p.push_back(
            Face{{{a.x, -kHalfHeight, a.z}, {a.x, kHalfHeight, a.z}, {b.x, kHalfHeight, b.z}, {b.x, -kHalfHeight, b.z}},
                 false});
    }
    return p;
}

// Keeps the part with dot(n, x) <= d; the cut is closed by a new face.
Poly clip(const Poly& poly, V n, double d) {
    // Each face is cut on its own by walking its edges, and the points found on the plane are
    // gathered to build the closing face.
    Poly out;
    std::vector<V> cut;
    for (const Face& f : poly) {
        Face g{{}, f.top};
        const std::size_t m = f.pts.size();
        for (std::size_t i = 0; i < m; ++i) {
            const V a = f.pts[i], b = f.pts[(i + 1) % m];
            const double da = dot(n, a) - d, db = dot(n, b) - d;
            // A corner exactly on the plane counts as inside and is also recorded as a cut point;
            // only edges that strictly cross the plane get a new point.
            if (da <= 0) g.pts.push_back(a);
            if ((da < 0 && db > 0) || (da > 0 && db < 0)) {
                // With da = -1 and db = 3 the factor is -1 / -4 = 0.25, a quarter of the way from
                // a to b.
                const V p = a + (b - a) * (da / (da - db));
                g.pts.push_back(p);
                cut.push_back(p);
            } else if (da == 0) {
                cut.push_back(a);
            }
        }
        // A face wholly beyond the plane keeps no points and disappears.
        if (g.pts.size() >= 3) out.push_back(g);
    }
    // Two faces share each edge, so a crossing is usually recorded twice. When the plane misses
    // the solid there are no cut points and no cap is added.
    if (cut.size() >= 3) {
        V c{};
        for (const V& p : cut) c = c + p;
        c = c * (1.0 / static_cast<double>(cut.size()));
        V u = cut[0] - c;
        // The reference direction needs some length, so another point is tried if the first one
        // lies at the centre.
        if (norm(u) < kEps) u = cut[1] - c;
        u = u * (1.0 / norm(u));
        // With w = n x u the angles grow counter-clockwise seen from the removed side, which is
        // the outside of the new face.
        const V w = cross(n * (1.0 / norm(n)), u);
        std::vector<std::pair<double, V>> ang;
        for (const V& p : cut) ang.push_back({std::atan2(dot(p - c, w), dot(p - c, u)), p});
        std::sort(ang.begin(), ang.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        Face cap;
        // Sorting brings the copies of a point together, and a tolerance is needed because
        // rounding can make them differ slightly. The line after the loop handles copies split
        // across the ends of the angle range.
        for (const auto& [a, p] : ang)
            if (cap.pts.empty() || norm(p - cap.pts.back()) > 1e-10) cap.pts.push_back(p);
        if (cap.pts.size() >= 2 && norm(cap.pts.front() - cap.pts.back()) <= 1e-10) cap.pts.pop_back();
        if (cap.pts.size() >= 3) out.push_back(cap);
    }
    return out;
}

struct Cell {
    std::vector<V> verts;
    std::vector<std::vector<int>> faces;
    std::vector<bool> top;
    V center;
    double volume = 0;
};

Cell index_cell(const Poly& poly) {
    Cell c;
    // Corners closer than 1e-9 become one vertex, so neighbouring faces refer to the same index.
    auto find = [&](V p) {
        for (std::size_t i = 0; i < c.verts.size(); ++i)
            if (norm(c.verts[i] - p) < 1e-9) return static_cast<int>(i);
        c.verts.push_back(p);
        return static_cast<int>(c.verts.size() - 1);
    };
    for (const Face& f : poly) {
        std::vector<int> idx;
        for (const V& p : f.pts) {
            const int i = find(p);
            // Merged corners can repeat an index; comparing with the first one too catches a
            // repeat where the face closes.
            if (idx.empty() || (idx.back() != i && idx.front() != i)) idx.push_back(i);
        }
        if (idx.size() >= 3) {
            // The two lists grow together, so entry k of one belongs to entry k of the other.
            c.faces.push_back(idx);
            c.top.push_back(f.top);
        }
    }
    // Volume and centroid by tetrahedra from an inner point.
    V o{};
    // A cell is convex, so the average of its vertices lies inside it and, with the faces turned
    // outwards, the tetrahedra add up with positive volumes.
    for (const V& p : c.verts) o = o + p;
    o = o * (1.0 / static_cast<double>(c.verts.size()));
    V acc{};
    for (const auto& f : c.faces) {
        // Each face is split as a fan from its first corner: five corners give three triangles.
        for (std::size_t k = 1; k + 1 < f.size(); ++k) {
            const V a = c.verts[f[0]], b = c.verts[f[k]], d = c.verts[f[k + 1]];
            const double v = dot(a - o, cross(b - o, d - o)) / 6.0;
            c.volume += v;
            // A tetrahedron's centroid is the mean of its four corners, weighted here by its
            // volume.
            acc = acc + (o + a + b + d) * (v / 4.0);
        }
    }
    c.center = acc * (1.0 / c.volume);
    return c;
}

// An xorshift generator: a state of zero would stay zero for ever, which is why main refuses that
// seed.
std::uint64_t next(std::uint64_t& s) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
}
// The shift leaves 53 bits, which a double holds exactly, and dividing by 2^53 gives a value from
// 0 up to but not including 1.
double draw(std::uint64_t& s) { return static_cast<double>(next(s) >> 11) / 9007199254740992.0; }

std::string num(double v) {
    // Rounding to float gives short text that still reads back as the same float; the test for
    // zero also turns -0 into "0".
    const float f = static_cast<float>(v);
    if (f == 0.0f) return "0";
    return fmt::format("{}", f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: shard-gen <output file> [cells] [seed]\n");
        return 2;
    }
    const int cells = argc > 2 ? std::atoi(argv[2]) : 16;
    std::uint64_t state = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20261007ull;
    if (cells < 1 || cells > 64 || state == 0) {
        std::fprintf(stderr, "shard-gen: cells must be 1-64 and the seed non-zero\n");
        return 2;
    }

    // Seeds inside the piece, kept apart so that no cell is a sliver.
    std::vector<V> seeds;
    int tries = 0;
    // The limit on tries ends the search when no more points fit. The list can then be shorter
    // than asked for, so everything below counts seeds and not cells.
    while (static_cast<int>(seeds.size()) < cells && tries < 100000) {
        ++tries;
        // The square root spreads the points evenly over the disc: a draw of 0.25 gives half the
        // largest radius. The order of the draws for radius, angle and height is part of the
        // result, and changing it changes the output for every seed.
        const double r = 0.92 * kRadius * std::sqrt(draw(state));
        const double a = 2.0 * std::numbers::pi * draw(state);
        const V p{r * std::cos(a), (2.0 * draw(state) - 1.0) * 0.75 * kHalfHeight, r * std::sin(a)};
        bool ok = true;
        for (const V& s : seeds)
            if (norm(s - p) < 0.0085) ok = false;
        if (ok) seeds.push_back(p);
    }

    std::string out = "[\n";
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        Poly poly = prism();
        for (std::size_t j = 0; j < seeds.size(); ++j) {
            if (j == i) continue;
            const V n = seeds[j] - seeds[i];
            // The plane passes through the midpoint and its normal points at the other seed. For
            // seeds at x = 0 and 0.01, d is 0.00005; a point at x = 0.004 gives 0.00004 and stays.
            // The normal needs no unit length, because clip uses only signs and ratios of the
            // distances.
            poly = clip(poly, n, dot(n, (seeds[i] + seeds[j]) * 0.5));
        }
        const Cell c = index_cell(poly);
        // Keeps every vertex index in the faces at 255 or below.
        if (c.verts.size() > 256) {
            std::fprintf(stderr, "shard-gen: cell %zu has more than 256 vertices\n", i);
            return 1;
        }
        out += fmt::format("  {{\"center\": [{}, {}, {}], \"volume\": {},\n   \"vertices\": [", num(c.center.x),
                           num(c.center.y), num(c.center.z), num(c.volume));
        for (std::size_t k = 0; k < c.verts.size(); ++k) {
            // Vertices are written relative to the cell's centroid, so a reader adds the centre to
            // put the cell back in the piece.
            const V p = c.verts[k] - c.center;
            out += fmt::format("{}[{}, {}, {}]", k ? ", " : "", num(p.x), num(p.y), num(p.z));
        }
        out += "],\n   \"faces\": [";
        for (std::size_t k = 0; k < c.faces.size(); ++k) {
            out += k ? ", [" : "[";
            for (std::size_t m = 0; m < c.faces[k].size(); ++m)
                out += fmt::format("{}{}", m ? ", " : "", c.faces[k][m]);
            out += "]";
        }
        out += "],\n   \"topFaces\": [";
        for (std::size_t k = 0; k < c.top.size(); ++k)
            out += fmt::format("{}{}", k ? ", " : "", c.top[k] ? "true" : "false");
        out += i + 1 < seeds.size() ? "]},\n" : "]}\n";
    }
    out += "]\n";

    // The file is written only once every cell is built, so an early return above leaves an
    // existing one as it was.
    if (auto done = velqa::base::write_file_atomic(argv[1], out); !done) {
        std::fprintf(stderr, "shard-gen: cannot write %s: %s\n", argv[1], done.error().c_str());
        return 1;
    }
    std::printf("shard-gen: %zu cells written to %s\n", seeds.size(), argv[1]);
    return 0;
}
