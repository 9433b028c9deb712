/*
 * Sets up the rigid-body tray and advances it in fixed steps. Construction adds the slab and the
 * floor; once per frame step_tray turns frame time into steps, lets shard_contact_test collect
 * clink gains after each one, then ages the shards.
 */
#include "velqa-world/tray_physics.hpp"

#include <cmath>

#include "velqa-world/fracture.hpp"

namespace velqa::world {

WorldSettings tray_world_settings() {
    WorldSettings s;
    s.gravity = {0.0f, -9.81f, 0.0f};
    s.dt = kTrayStep;
    return s;
}

WorldSettings sweep_world_settings() {
    WorldSettings s = tray_world_settings();
    s.length_unit = 0.1f;
    s.solver_iterations = 8;
    return s;
}

PhysicsWorld physics_world_new(const WorldSettings& settings) { return PhysicsWorld(settings); }

std::expected<std::pair<BodyHandle, ColliderHandle>, PhysicsError> add_body_with_collider(
    PhysicsWorld& world, const BodyDesc& body, const ColliderDesc& collider) {
    return world.add_body_with_collider(body, collider);
}

namespace {

BodyHandle add_fixed(PhysicsWorld& world, Vec3f at, ShapeDesc shape, const BodyMaterial& m) {
    BodyDesc b;
    b.kind = BodyKind::Fixed;
    b.position = at;
    ColliderDesc c{std::move(shape), m.density, m.friction, m.restitution};
    // Static shapes of fixed, valid sizes cannot fail.
    return world.add_body_with_collider(b, c).value().first;
}

}  // namespace

TrayPhysics::TrayPhysics() {
    world.set_gravity({0.0f, -9.81f, 0.0f});
    world.set_dt(kTrayStep);
    // The top of the slab comes to -0.025 + 0.026 = 0.001, the height of kBoardTop.
    slab = add_fixed(world, {0.0f, -0.025f, 0.0f}, ShapeDesc::box({0.322f, 0.026f, 0.354f}), kSlabMaterial);
    floor = add_fixed(world, {0.0f, -0.062f, 0.0f}, ShapeDesc::half_space({0.0f, 1.0f, 0.0f}), kSlabMaterial);
}

TrayPhysics tray_physics_new() { return TrayPhysics(); }

std::vector<float> step_tray(TrayPhysics& tray, float dt) {
    std::vector<float> gains;
    // With no shard alive, leftover time is dropped, so the first shards of the next capture do
    // not begin with an old remainder.
    if (tray.shards.empty()) {
        tray.step_accumulator = 0.0f;
        return gains;
    }
    // A frame time that is not a positive number advances nothing.
    if (!(dt > 0.0f) || !std::isfinite(dt)) return gains;
    tray.step_accumulator += dt;
    int steps = 0;
    std::vector<float> speeds(tray.shards.size());
    // Starting from an empty accumulator, a 0.02 s frame holds 3.6 steps: 3 run and the rest
    // waits. A 0.1 s frame holds 18: 12 run and the remainder is dropped below.
    while (tray.step_accumulator >= kTrayStep && steps < kTrayMaxStepsPerFrame) {
        for (std::size_t i = 0; i < tray.shards.size(); ++i) {
            // Speeds are read before the step, because an impact during it changes them.
            const Vec3f v = tray.world.linvel(tray.shards[i].body);
            speeds[i] = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        }
        tray.world.step();
        shard_contact_test(tray, speeds, gains);
        tray.step_accumulator -= kTrayStep;
        ++steps;
    }
    // A slow frame falls behind rather than catching up.
    if (steps == kTrayMaxStepsPerFrame) tray.step_accumulator = 0.0f;
    age_shards(tray, dt);
    return gains;
}

}  // namespace velqa::world
