/*
 * Lattice points are hashed to repeatable values, blended across the four corners of a cell, then
 * summed over octaves, with no stored state.
 */
#include "asset-kit/noise.hpp"

#include <cmath>

namespace velqa::assetkit {

double hash_noise(int x, int y, std::uint32_t seed) {
    std::uint32_t h = std::uint32_t(x) * 374761393u + std::uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return double(h ^ (h >> 16)) / 4294967295.0;
}

double value_noise(double x, double y, std::uint32_t seed) {
    // Floor, unlike a plain cast, keeps the fractions in [0, 1) for negative input: -0.25 gives
    // cell -1 and fraction 0.75.
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    double fx = x - x0, fy = y - y0;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    const double a = hash_noise(x0, y0, seed) + (hash_noise(x0 + 1, y0, seed) - hash_noise(x0, y0, seed)) * fx;
    const double b = hash_noise(x0, y0 + 1, seed) +
                     (hash_noise(x0 + 1, y0 + 1, seed) - hash_noise(x0, y0 + 1, seed)) * fx;
    return a + (b - a) * fy;
}

double fbm(double x, double y, std::uint32_t seed, int octaves) {
    double s = 0, a = 0.5, f = 1;
    // The weights sum to 1 - 2^-octaves, so five octaves reach at most 0.96875.
    for (int i = 0; i < octaves; ++i, a *= 0.5, f *= 2) s += a * value_noise(x * f, y * f, seed + std::uint32_t(i));
    return s;
}

}  // namespace velqa::assetkit
