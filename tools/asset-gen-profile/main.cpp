// asset-gen-profile DIR: draws the scene renderer profile's images into DIR, seeded: the
// wide scene backdrop, the seal and the studio background. Same program, same bytes.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "asset-kit/noise.hpp"
#include "asset-kit/png.hpp"
#include "asset-kit/random.hpp"

namespace {

using Pixels = std::vector<std::uint8_t>;

// Out-of-range input saturates instead of wrapping, because the clamp comes before the scaling:
// 1.3 gives 255, and 0.5 becomes 127.5 and rounds up to 128.
std::uint8_t to_byte(double v) { return std::uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

// A dusk gradient with soft hills of value noise.
Pixels scene_wide(int w, int h) {
    Pixels px(std::size_t(w * h * 3));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double u = double(x) / w, v = double(y) / h;
            // The second noise coordinate is fixed at 0.5, so the horizon height depends on the
            // column alone. v grows downwards, so the pixels with v > hill are the ground.
            const double hill = 0.62 + 0.12 * velqa::assetkit::fbm(u * 6, 0.5, 11, 4);
            const double n = velqa::assetkit::fbm(u * 12, v * 7, 17, 3);
            double r = 0.18 + 0.5 * v, g = 0.2 + 0.25 * v, b = 0.42 - 0.2 * v;
            if (v > hill) r = 0.12 + 0.1 * n, g = 0.22 + 0.15 * n, b = 0.16 + 0.05 * n;
            std::uint8_t* p = &px[std::size_t((y * w + x) * 3)];
            p[0] = to_byte(r), p[1] = to_byte(g), p[2] = to_byte(b);
        }
    return px;
}

// A square red seal with a pale border and a few seeded strokes, RGBA with a clear outside.
Pixels seal(int s) {
    Pixels px(std::size_t(s * s * 4), 0);
    // The fixed seed makes the strokes the same in each run.
    velqa::assetkit::Rng rng{0x5EA1};
    std::vector<std::array<double, 4>> strokes;
    // Each stroke holds its centre u and v, a limit along its length and a direction flag: odd i
    // runs horizontally, even i vertically. The braces evaluate left to right, so the order of the
    // random draws is fixed; reordering them changes the seal.
    for (int i = 0; i < 9; ++i) strokes.push_back({0.25 + 0.5 * rng.unit(), 0.25 + 0.5 * rng.unit(), 0.1 + 0.2 * rng.unit(), double(i % 2)});
    for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x) {
            const double u = (x + 0.5) / s, v = (y + 0.5) / s;
            // Distance to the nearest side as a fraction of the width. At 256 pixels, columns 0 to
            // 9 stay clear and columns 10 to 19 form the pale border.
            const double edge = std::min({u, v, 1 - u, 1 - v});
            // Skipped pixels keep the zero fill, and so an alpha of 0.
            if (edge < 0.04) continue;
            bool pale = edge < 0.08;
            for (const auto& st : strokes) {
                // Distance across the stroke plus 0.3 of the distance along it, so a stroke is
                // widest at its centre and narrows towards its ends.
                const double d = st[3] > 0 ? std::abs(v - st[1]) + 0.3 * std::abs(u - st[0]) : std::abs(u - st[0]) + 0.3 * std::abs(v - st[1]);
                if (d < 0.02 && std::abs((st[3] > 0 ? u - st[0] : v - st[1])) < st[2]) pale = true;
            }
            const double grain = 0.9 + 0.1 * velqa::assetkit::value_noise(u * 40, v * 40, 5);
            std::uint8_t* p = &px[std::size_t((y * s + x) * 4)];
            if (pale)
                p[0] = to_byte(0.95 * grain), p[1] = to_byte(0.9 * grain), p[2] = to_byte(0.82 * grain);
            else
                p[0] = to_byte(0.72 * grain), p[1] = to_byte(0.1 * grain), p[2] = to_byte(0.08 * grain);
            p[3] = 255;
        }
    return px;
}

// A studio sweep: a warm grey vignette with faint cloth noise.
Pixels studio(int w, int h) {
    Pixels px(std::size_t(w * h * 3));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double u = double(x) / w - 0.5, v = double(y) / h - 0.45;
            const double vignette = 1 - 0.9 * (u * u + v * v);
            // The noise is sampled in pixels, not in fractions of the image, so the cloth keeps
            // its texture size when the image size changes.
            const double cloth = 0.04 * velqa::assetkit::fbm(x / 24.0, y / 24.0, 23, 3);
            const double l = 0.3 * vignette + cloth;
            std::uint8_t* p = &px[std::size_t((y * w + x) * 3)];
            p[0] = to_byte(l * 1.05), p[1] = to_byte(l), p[2] = to_byte(l * 0.92);
        }
    return px;
}

// The channel count and size must match the layout of px. An empty encoder result counts as a
// failure, and no file is opened then.
bool write(const std::filesystem::path& path, const Pixels& px, int w, int h, int channels) {
    const auto png = velqa::assetkit::encode_png(px, w, h, channels);
    if (png.empty()) return false;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: asset-gen-profile DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    // The folder has to exist first, as an output stream does not create one.
    std::filesystem::create_directories(dir);
    // Each size appears twice, for drawing and for encoding, and the two must agree. The first
    // failure stops the chain, and images already written stay.
    const bool ok = write(dir / "tarsu-scene-wide-v1.png", scene_wide(960, 540), 960, 540, 3) &&
                    write(dir / "tarsu-seal-v1.png", seal(256), 256, 256, 4) &&
                    write(dir / "tarsu-studio-background-v1.png", studio(640, 360), 640, 360, 3);
    if (!ok) {
        std::fprintf(stderr, "asset-gen-profile: could not write the images into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
