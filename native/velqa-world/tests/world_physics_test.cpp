#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "velqa-world/fracture.hpp"
#include "velqa-world/tray_physics.hpp"

namespace velqa::world {
namespace {

const std::vector<ShardSpec>& asset_specs() {
    static const std::vector<ShardSpec> specs = [] {
        auto r = load_shard_specs(std::filesystem::path(VELQA_SOURCE_DIR) / "native" / "assets");
        return r ? *r : std::vector<ShardSpec>{};
    }();
    return specs;
}

class WorldPhysics : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(asset_specs().empty());
        tray.shard_specs = asset_specs();
    }
    static float speed(Vec3f v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
    TrayPhysics tray;
};

TEST_F(WorldPhysics, NewTrayHasSlabAndFloorOnly) {
    TrayPhysics t = tray_physics_new();
    EXPECT_EQ(t.world.body_count(), 2u);
    EXPECT_FLOAT_EQ(t.board_top, 0.001f);
    EXPECT_EQ(t.fracture_serial, 0u);
    EXPECT_TRUE(t.shard_specs.empty());
    EXPECT_FLOAT_EQ(t.world.settings().dt, 1.0f / 180.0f);
    EXPECT_FLOAT_EQ(t.world.settings().gravity.y, -9.81f);
    // Nothing steps while no shard lives.
    t.step_accumulator = 0.01f;
    EXPECT_TRUE(step_tray(t, 0.5f).empty());
    EXPECT_EQ(t.step_accumulator, 0.0f);
}

TEST_F(WorldPhysics, FixedStepsPerFrame) {
    // One shard high above the board flies free: each step is gravity and damping only.
    tray.shard_specs = {asset_specs()[0]};
    spawn_capture_shards(tray, {0.0f, 1.0f, 0.0f}, 'r', 0);
    ASSERT_FALSE(tray.shards.empty());
    const BodyHandle b = tray.shards[0].body;
    const float vy0 = tray.world.linvel(b).y;

    step_tray(tray, 0.004f);
    EXPECT_FLOAT_EQ(tray.step_accumulator, 0.004f);
    EXPECT_EQ(tray.world.linvel(b).y, vy0);  // no step yet
    step_tray(tray, 0.002f);
    EXPECT_NEAR(tray.step_accumulator, 0.006f - 1.0f / 180.0f, 1e-7f);

    auto vy_after = [](float vy, int steps) {
        for (int i = 0; i < steps; ++i) vy = vy / (1.0f + 0.15f / 180.0f) - 9.81f / 180.0f;
        return vy;
    };
    EXPECT_NEAR(tray.world.linvel(b).y, vy_after(vy0, 1), 1e-4f);
    step_tray(tray, 0.5f);
    EXPECT_EQ(tray.step_accumulator, 0.0f);  // the twelfth step drops the rest
    EXPECT_NEAR(tray.world.linvel(b).y, vy_after(vy0, 13), 1e-4f);
    EXPECT_FLOAT_EQ(tray.shards[0].age, 0.506f);
    // A frame time that is no positive number changes nothing.
    for (float bad : {0.0f, -0.1f, NAN, INFINITY}) {
        step_tray(tray, bad);
        EXPECT_EQ(tray.step_accumulator, 0.0f);
        EXPECT_FLOAT_EQ(tray.shards[0].age, 0.506f);
    }
}

TEST_F(WorldPhysics, NoSpecsNoShards) {
    TrayPhysics t;
    spawn_capture_shards(t, {0.0f, 0.001f, 0.0f}, 'r', 0);
    EXPECT_TRUE(t.shards.empty());
    EXPECT_EQ(t.fracture_serial, 0u);
}

TEST_F(WorldPhysics, LaunchVelocitiesFollowTheSeed) {
    spawn_capture_shards(tray, {0.06f, 0.001f, -0.03f}, 'c', 1);
    ASSERT_EQ(tray.shards.size(), asset_specs().size());
    std::uint32_t x = 1u * 701u + 9473u;
    EXPECT_EQ(x, 10174u);
    for (std::size_t i = 0; i < tray.shards.size(); ++i) {
        std::array<double, 6> u{};
        for (auto& v : u) v = fracture_lcg_next(x) / 4294967296.0;
        const ShardLaunch l = shard_launch(asset_specs()[i].center, u);
        const ShardBody& s = tray.shards[i];
        EXPECT_EQ(tray.world.linvel(s.body).x, l.linvel.x);
        EXPECT_NEAR(tray.world.linvel(s.body).y, l.linvel.y, 1e-6f);
        EXPECT_NEAR(tray.world.angvel(s.body).z, l.angvel.z, 1e-6f);
        EXPECT_EQ(s.fade_delay, l.fade_delay);
        EXPECT_EQ(s.serial, 1u);
        EXPECT_EQ(s.mesh, static_cast<std::uint32_t>('c'));
        EXPECT_EQ(s.side, 1);
        const BodyPose p = tray.world.pose(s.body);
        EXPECT_NEAR(p.translation.y, 0.001f + asset_specs()[i].center[1] + 0.0087f, 1e-6f);
    }
    // The first draw of the first fracture, by hand: 10174 * 1664525 + 1013904223 mod 2^32.
    const double u1 = static_cast<double>((10174ull * 1664525ull + 1013904223ull) % 4294967296ull) / 4294967296.0;
    const auto& c = asset_specs()[0].center;
    const float r = std::hypot(c[0], c[2]);
    EXPECT_NEAR(tray.world.linvel(tray.shards[0].body).x, static_cast<float>(0.22 + 0.53 * u1) * c[0] / r, 1e-6f);

    // A second tray built the same way launches the same shards; the serial moves the seed.
    TrayPhysics again;
    again.shard_specs = asset_specs();
    spawn_capture_shards(again, {0.06f, 0.001f, -0.03f}, 'c', 1);
    for (std::size_t i = 0; i < tray.shards.size(); ++i)
        EXPECT_EQ(again.world.linvel(again.shards[i].body), tray.world.linvel(tray.shards[i].body));
    spawn_capture_shards(again, {0.06f, 0.001f, -0.03f}, 'c', 1);
    EXPECT_EQ(again.fracture_serial, 2u);
    EXPECT_NE(again.world.linvel(again.shards[tray.shards.size()].body), tray.world.linvel(tray.shards[0].body));
}

TEST_F(WorldPhysics, SkippedSpecsStillSpendTheirDraws) {
    ShardSpec flat;  // coplanar points: no hull
    flat.vertices = {{0, 0, 0}, {0.01f, 0, 0}, {0, 0, 0.01f}, {0.01f, 0, 0.01f}};
    ShardSpec tiny;  // two vertices
    tiny.vertices = {{0, 0, 0}, {0.01f, 0, 0}};
    tray.shard_specs = {flat, tiny, asset_specs()[3]};
    spawn_capture_shards(tray, {0.0f, 0.001f, 0.0f}, 'p', 0);
    ASSERT_EQ(tray.shards.size(), 1u);
    EXPECT_EQ(tray.shards[0].spec_index, 2u);
    std::uint32_t x = 10174u;
    for (int i = 0; i < 12; ++i) fracture_lcg_next(x);
    std::array<double, 6> u{};
    for (auto& v : u) v = fracture_lcg_next(x) / 4294967296.0;
    const ShardLaunch l = shard_launch(asset_specs()[3].center, u);
    EXPECT_EQ(tray.world.linvel(tray.shards[0].body).x, l.linvel.x);
    EXPECT_EQ(tray.shards[0].fade_delay, l.fade_delay);
}

TEST_F(WorldPhysics, CapOfLiveShardsRemovesTheOldest) {
    const std::size_t per = asset_specs().size();
    std::size_t fractures = 0;
    while ((fractures + 1) * per <= kMaxLiveShards) {
        spawn_capture_shards(tray, {0.0f, 0.001f, 0.0f}, 'r', 0);
        ++fractures;
    }
    ASSERT_LE(tray.shards.size(), kMaxLiveShards);
    const std::size_t before = tray.shards.size();
    spawn_capture_shards(tray, {0.06f, 0.001f, 0.0f}, 'r', 0);
    const std::size_t over = before + per - kMaxLiveShards;
    ASSERT_GT(over, 0u);
    EXPECT_EQ(tray.shards.size(), kMaxLiveShards);
    EXPECT_EQ(tray.world.body_count(), kMaxLiveShards + 2);  // the removed bodies left at once
    // The oldest `over` shards (all of fracture 1 first) are gone.
    EXPECT_EQ(tray.shards.front().serial, over >= per ? 2u + static_cast<unsigned>((over - per) / per) : 1u);
    EXPECT_EQ(tray.shards.front().spec_index, over % per);
    EXPECT_EQ(tray.shards.back().serial, fractures + 1);
}

TEST_F(WorldPhysics, ShardsFlyClinkSleepAndAreGoneByFourAndAHalfSeconds) {
    spawn_capture_shards(tray, {0.0f, 0.001f, 0.03f}, 'h', 0);
    const std::size_t n = tray.shards.size();
    std::vector<float> gains;
    std::size_t slept = 0;
    float t = 0.0f;
    const float dt = 1.0f / 60.0f;
    while (t < 3.6f) {
        auto g = step_tray(tray, dt);
        gains.insert(gains.end(), g.begin(), g.end());
        t += dt;
        std::size_t s = 0;
        for (const auto& sh : tray.shards) s += tray.world.is_sleeping(sh.body) ? 1 : 0;
        slept = std::max(slept, s);
    }
    EXPECT_EQ(tray.shards.size(), n);  // none has faded out before 3.7 s
    EXPECT_FALSE(gains.empty());
    for (float g : gains) {
        EXPECT_GT(g, 0.16f);
        EXPECT_LE(g, 1.0f);
    }
    EXPECT_GT(slept, n / 2);  // most have come to rest and sleep
    for (const auto& sh : tray.shards) {
        const float y = tray.world.pose(sh.body).translation.y;
        EXPECT_GT(y, -0.07f);  // nothing fell through the board or the floor
    }
    while (t < 4.5f + dt) {
        step_tray(tray, dt);
        t += dt;
    }
    EXPECT_TRUE(tray.shards.empty());
    EXPECT_EQ(tray.world.body_count(), 2u);
    step_tray(tray, dt);  // the first frame without shards clears what was left
    EXPECT_EQ(tray.step_accumulator, 0.0f);
}

TEST_F(WorldPhysics, ImpactClinksOnceAndSlideDoesNot) {
    tray.shard_specs = {asset_specs()[0]};
    spawn_capture_shards(tray, {0.0f, 0.03f, 0.0f}, 'r', 0);
    ASSERT_EQ(tray.shards.size(), 1u);
    ShardBody& s = tray.shards[0];
    // Held still in the air past the first 0.12 s of age (no clink can come earlier) ...
    while (s.age < 0.13f) {
        tray.world.set_linvel(s.body, {0, 0, 0}, true);
        tray.world.set_angvel(s.body, {0, 0, 0}, true);
        EXPECT_TRUE(step_tray(tray, kTrayStep).empty());
    }
    // ... then driven down onto the board at 1.0.
    std::vector<float> gains;
    for (int i = 0; i < 40 && gains.empty(); ++i) {
        tray.world.set_linvel(s.body, {0, -1.0f, 0}, true);
        auto g = step_tray(tray, kTrayStep);
        gains.insert(gains.end(), g.begin(), g.end());
    }
    ASSERT_EQ(gains.size(), 1u);
    EXPECT_FLOAT_EQ(gains[0], 0.5f);
    // Driven down again at once: no second clink within 0.12 s of age.
    const float first = s.last_clink;
    while (s.age < first + 0.11f) {
        tray.world.set_linvel(s.body, {0, -1.0f, 0}, true);
        EXPECT_TRUE(step_tray(tray, kTrayStep).empty());
    }
    EXPECT_EQ(s.last_clink, first);

    // Sliding at 0.3 along the board touches but never clinks.
    TrayPhysics slide;
    slide.shard_specs = {asset_specs()[0]};
    spawn_capture_shards(slide, {0.0f, 0.001f, 0.0f}, 'r', 0);
    for (int i = 0; i < 60; ++i) step_tray(slide, kTrayStep);  // settle onto the board
    bool touched = false;
    for (int i = 0; i < 30; ++i) {
        slide.world.set_linvel(slide.shards[0].body, {0.3f, 0, 0}, true);
        EXPECT_TRUE(step_tray(slide, kTrayStep).empty());
        touched = touched || slide.shards[0].touching;
    }
    EXPECT_TRUE(touched);
}

TEST_F(WorldPhysics, ShardPastTheEdgeRestsOnTheFloor) {
    spawn_capture_shards(tray, {0.36f, 0.001f, 0.0f}, 'p', 0);
    for (const auto& s : tray.shards) {
        tray.world.set_linvel(s.body, {0, 0, 0}, true);
        tray.world.set_angvel(s.body, {0, 0, 0}, true);
    }
    for (int i = 0; i < 150; ++i) step_tray(tray, 1.0f / 60.0f);
    ASSERT_FALSE(tray.shards.empty());
    for (const auto& s : tray.shards) {
        const float y = tray.world.pose(s.body).translation.y;
        EXPECT_GT(y, -0.062f);
        EXPECT_LT(y, -0.062f + 0.02f);
        EXPECT_LT(speed(tray.world.linvel(s.body)), 0.01f);
    }
}

TEST_F(WorldPhysics, FadeFollowsTheDelay) {
    tray.shard_specs = {asset_specs()[0]};
    spawn_capture_shards(tray, {0.0f, 0.001f, 0.0f}, 'r', 0);
    tray.shards[0].fade_delay = 0.0f;
    for (int i = 0; i < 32; ++i) step_tray(tray, 0.1f);
    ASSERT_EQ(tray.shards.size(), 1u);
    EXPECT_NEAR(tray.shards[0].opacity, 0.5f, 1e-4f);  // age 3.2
    step_tray(tray, 0.25f);
    ASSERT_EQ(tray.shards.size(), 1u);
    EXPECT_NEAR(tray.shards[0].opacity, 0.25f, 1e-4f);
    step_tray(tray, 0.26f);  // past 3.7
    EXPECT_TRUE(tray.shards.empty());
}

TEST_F(WorldPhysics, CopiesOfATrayStepAlike) {
    spawn_capture_shards(tray, {0.0f, 0.001f, 0.0f}, 'k', 0);
    for (int i = 0; i < 20; ++i) step_tray(tray, 1.0f / 60.0f);
    TrayPhysics a = tray, b = tray;
    for (int i = 0; i < 60; ++i) {
        step_tray(a, 1.0f / 60.0f);
        step_tray(b, 1.0f / 60.0f);
    }
    ASSERT_EQ(a.shards.size(), b.shards.size());
    for (std::size_t i = 0; i < a.shards.size(); ++i) {
        EXPECT_EQ(a.world.pose(a.shards[i].body).translation, b.world.pose(b.shards[i].body).translation);
        EXPECT_EQ(a.shards[i].touching, b.shards[i].touching);
    }
    // The original keeps its own bodies.
    EXPECT_EQ(tray.world.body_count(), a.world.body_count());
}

}  // namespace
}  // namespace velqa::world

namespace velqa::world {
namespace {

// What the layer over the physics engine promises beyond the engine's own defaults.
class WorldPhysicsLayer : public ::testing::Test {
protected:
    PhysicsWorld world{tray_world_settings()};
    BodyHandle add(const BodyDesc& b, const ColliderDesc& c) {
        return world.add_body_with_collider(b, c).value().first;
    }
    BodyHandle slab() {
        BodyDesc b;
        b.kind = BodyKind::Fixed;
        b.position = {0, -0.025f, 0};
        return add(b,
                   {ShapeDesc::box({0.322f, 0.026f, 0.354f}), 1.0f, kSlabMaterial.friction, kSlabMaterial.restitution});
    }
};

TEST_F(WorldPhysicsLayer, RoundedCylinderRestsOnItsFullHalfHeight) {
    slab();
    BodyDesc b;
    b.position = {0, 0.03f, 0};
    b.can_sleep = false;
    b.ccd = true;
    b.angular_damping = 1.2f;
    const BodyHandle h = add(
        b, {ShapeDesc::round_cylinder(kSweepCoreHalfHeight, kSweepCoreRadius, kSweepRounding), 2950.0f, 0.3f, 0.45f});
    for (int i = 0; i < 360; ++i) world.step();
    EXPECT_NEAR(world.pose(h).translation.y, 0.001f + kSweepCoreHalfHeight + kSweepRounding, 3e-4f);
    EXPECT_FALSE(world.is_sleeping(h));  // never sleeps
    const float r = kSweepCoreRadius + kSweepRounding, hh = kSweepCoreHalfHeight + kSweepRounding;
    EXPECT_NEAR(world.mass(h), 2950.0f * 3.14159265f * r * r * 2.0f * hh, 1e-4f);
}

TEST_F(WorldPhysicsLayer, RestitutionCombinesByTheAverage) {
    slab();
    BodyDesc b;
    b.position = {0, 0.0062f, 0};
    b.linvel = {0, -1.0f, 0};
    b.can_sleep = false;
    const BodyHandle h = add(b, {ShapeDesc::box({0.005f, 0.005f, 0.005f}), 2950.0f, 0.3f, 0.46f});
    float up = 0.0f;
    for (int i = 0; i < 30; ++i) {
        world.step();
        up = std::max(up, world.linvel(h).y);
    }
    // (0.46 + 0.24) / 2 = 0.35 of the impact speed; the engine's own product would give 0.11.
    EXPECT_NEAR(up, 0.35f, 0.06f);
}

TEST_F(WorldPhysicsLayer, HandlesStopResolvingWhenTheirSlotIsFreed) {
    BodyDesc b;
    const ColliderDesc c{ShapeDesc::box({0.01f, 0.01f, 0.01f}), 1.0f, 0.5f, 0.0f};
    const BodyHandle first = add(b, c);
    EXPECT_TRUE(world.remove_body(first));
    EXPECT_FALSE(world.remove_body(first));
    const BodyHandle reused = add(b, c);
    EXPECT_EQ(reused.index, first.index);
    EXPECT_FALSE(world.contains(first));
    EXPECT_TRUE(world.contains(reused));
    EXPECT_EQ(world.linvel(first), (Vec3f{}));
}

TEST_F(WorldPhysicsLayer, DegenerateHullsAreRefused) {
    BodyDesc b;
    const std::vector<std::vector<Vec3f>> bad = {
        {},
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        {{0, 0, 0}, {0.01f, 0, 0}, {0, 0.01f, 0}, {0.01f, 0.01f, 0}},  // flat
        {{0, 0, 0}, {0.01f, 0, 0}, {0.02f, 0, 0}, {0.03f, 0, 0}},      // a line
        {{0, 0, 0}, {0.01f, 0, 0}, {0, 0.01f, 0}, {0, 0, NAN}},        // not finite
    };
    for (const auto& pts : bad) {
        auto r = world.add_body_with_collider(b, {ShapeDesc::convex_hull(pts), 2950.0f, 0.3f, 0.1f});
        ASSERT_FALSE(r) << pts.size();
        EXPECT_EQ(r.error(), PhysicsError::HullFailed);
    }
    EXPECT_EQ(world.body_count(), 0u);
    auto ok = world.add_body_with_collider(
        b, {ShapeDesc::convex_hull({{0, 0, 0}, {0.01f, 0, 0}, {0, 0.01f, 0}, {0, 0, 0.01f}}), 2950.0f, 0.3f, 0.1f});
    ASSERT_TRUE(ok);
    EXPECT_NEAR(world.mass(ok->first), 2950.0f * 1e-6f / 6.0f, 1e-9f);
}

TEST_F(WorldPhysicsLayer, BodiesSleepAfterTheirOwnTime) {
    slab();
    BodyDesc b;
    b.position = {0, 0.001f + 0.005f, 0};
    const BodyHandle h = add(b, {ShapeDesc::box({0.005f, 0.005f, 0.005f}), 2950.0f, 0.33f, 0.16f});
    world.set_sleep_thresholds(h, 0.0075f, 0.0075f, 0.6f);
    int steps = 0;
    while (!world.is_sleeping(h) && steps < 1000) {
        world.step();
        ++steps;
    }
    // Still from the start: asleep after about 0.6 s, well before the engine's own 2 s.
    EXPECT_GE(steps, 100);
    EXPECT_LE(steps, 120);
    world.wake_up(h);
    EXPECT_FALSE(world.is_sleeping(h));
}

}  // namespace
}  // namespace velqa::world
