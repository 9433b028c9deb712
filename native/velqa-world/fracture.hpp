// Capture fracture: a captured piece breaks into shards, real bodies of the
// tray shaped from the shard specs, that fly out, clink on impact, come to
// rest, fade and are removed. At most 220 live shards per tray.
#pragma once
#include <cstdint>
#include <vector>

#include "velqa-world/tray_physics.hpp"

namespace velqa::world {

// One shard per usable spec at impact point p (the captured piece's square
// centre at y = 0.001); `mesh` is the piece's model letter, `side` its side.
void spawn_capture_shards(TrayPhysics& tray, Vec3f p, std::uint32_t mesh, std::uint8_t side);

// After a physics step: refreshes each shard's touching flag and appends the
// gains of loud impacts; speeds_before holds each shard's speed before the step.
void shard_contact_test(TrayPhysics& tray, const std::vector<float>& speeds_before, std::vector<float>& gains);

// Once per frame after the steps: ageing, damping of spin at rest, sleep,
// fading and removal of dead shards.
void age_shards(TrayPhysics& tray, float dt);

// The launch of one shard, from its six random draws and its spec's centre.
struct ShardLaunch {
    Vec3f linvel;
    Vec3f angvel;
    float fade_delay = 0.0f;
};
ShardLaunch shard_launch(const std::array<float, 3>& center, const std::array<double, 6>& u);

// The linear congruential generator of a fracture: x <- x * 1664525 + 1013904223.
inline std::uint32_t fracture_lcg_next(std::uint32_t& x) {
    x = x * 1664525u + 1013904223u;
    return x;
}

}  // namespace velqa::world
