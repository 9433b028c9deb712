// Value noise over a hashed integer lattice, for the generators' textures.
#pragma once

#include <cstdint>

namespace velqa::assetkit {

// [0, 1] at a lattice point.
double hash_noise(int x, int y, std::uint32_t seed);
// Smoothstep-interpolated lattice values.
double value_noise(double x, double y, std::uint32_t seed);
// Octaves of halving weight and doubling frequency, octave i with seed + i.
double fbm(double x, double y, std::uint32_t seed, int octaves = 5);

}  // namespace velqa::assetkit
