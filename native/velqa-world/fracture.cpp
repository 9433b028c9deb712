/*
 * Breaks a captured piece into physics bodies and carries each one from launch to removal.
 * Spawning appends a record per shard to the tray, the contact test sets its touching flag after a
 * physics step, and ageing reads that flag to damp spin, put the shard to sleep, fade it and drop
 * it. So the contact test has to run before ageing in a frame. The records stay in spawn order,
 * oldest first, which the size limit relies on.
 */
#include "velqa-world/fracture.hpp"

#include <cmath>

namespace velqa::world {
namespace {

float length2(Vec3f v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

void remove_shard_body(TrayPhysics& tray, const ShardBody& s) { tray.world.remove_body(s.body); }

}  // namespace

ShardLaunch shard_launch(const std::array<float, 3>& c, const std::array<double, 6>& u) {
    const float s = static_cast<float>(0.22 + 0.53 * u[0]);
    const float up = static_cast<float>(0.24 + 0.68 * u[1]);
    ShardLaunch l;
    l.angvel = {static_cast<float>(22.0 * (2.0 * u[2] - 1.0)), static_cast<float>(22.0 * (2.0 * u[3] - 1.0)),
                static_cast<float>(22.0 * (2.0 * u[4] - 1.0))};
    l.fade_delay = static_cast<float>(0.8 * u[5]);
    // The floor avoids a division by zero: a centre on the vertical axis simply flies straight up.
    float r = std::hypot(c[0], c[2]);
    if (r <= 0.001f) r = 0.001f;
    l.linvel = {s * c[0] / r, up, s * c[2] / r};
    return l;
}

void spawn_capture_shards(TrayPhysics& tray, Vec3f p, std::uint32_t mesh, std::uint8_t side) {
    if (tray.shard_specs.empty()) return;
    tray.fracture_serial += 1;
    std::uint32_t x = tray.fracture_serial * 701u + 9473u;

    for (std::size_t i = 0; i < tray.shard_specs.size(); ++i) {
        const ShardSpec& spec = tray.shard_specs[i];
        std::array<double, 6> u{};
        // The six draws are taken before the vertex check, so a skipped spec does not shift the
        // numbers the later ones receive. Dividing by 2^32 keeps each below 1.
        for (auto& v : u) v = static_cast<double>(fracture_lcg_next(x)) / 4294967296.0;
        if (spec.vertices.size() < 3) continue;

        const ShardLaunch l = shard_launch(spec.center, u);
        BodyDesc b;
        b.kind = BodyKind::Dynamic;
        b.position = {p.x + spec.center[0], p.y + spec.center[1] + 0.0087f, p.z + spec.center[2]};
        b.linvel = l.linvel;
        b.angvel = l.angvel;
        b.linear_damping = kShardMaterial.linear_damping;
        b.angular_damping = kShardMaterial.angular_damping;
        b.gravity_scale = kShardMaterial.gravity_scale;
        b.can_sleep = true;
        b.ccd = false;
        std::vector<Vec3f> pts;
        pts.reserve(spec.vertices.size());
        for (const auto& v : spec.vertices) pts.push_back({v[0], v[1], v[2]});
        ColliderDesc c{ShapeDesc::convex_hull(std::move(pts)), kShardMaterial.density, kShardMaterial.friction,
                       kShardMaterial.restitution};
        auto added = tray.world.add_body_with_collider(b, c);
        if (!added) continue;  // no hull: the spec is skipped, its draws are spent
        tray.world.set_sleep_thresholds(added->first, kShardSleepLinear, kShardSleepAngular, kShardSleepTime);

        ShardBody sb;
        sb.body = added->first;
        sb.collider = added->second;
        sb.spec_index = i;
        sb.serial = tray.fracture_serial;
        sb.fade_delay = l.fade_delay;
        sb.mesh = mesh;
        sb.side = side;
        tray.shards.push_back(sb);
    }

    // The oldest shards sit at the front and go first. Their bodies are removed before the
    // records, which hold the only handles used here.
    if (tray.shards.size() > kMaxLiveShards) {
        const std::size_t extra = tray.shards.size() - kMaxLiveShards;
        for (std::size_t k = 0; k < extra; ++k) remove_shard_body(tray, tray.shards[k]);
        tray.shards.erase(tray.shards.begin(), tray.shards.begin() + static_cast<std::ptrdiff_t>(extra));
    }
}

// Speeds are matched to shards by index, so the list must not change between recording them and
// this call. A missing entry counts as 0 and cannot clink.
void shard_contact_test(TrayPhysics& tray, const std::vector<float>& speeds_before, std::vector<float>& gains) {
    for (std::size_t i = 0; i < tray.shards.size(); ++i) {
        ShardBody& s = tray.shards[i];
        const bool touching = tray.world.has_contact(s.collider);
        const float vb = i < speeds_before.size() ? speeds_before[i] : 0.0f;
        const float va = std::sqrt(length2(tray.world.linvel(s.body)));
        // Age advances in age_shards, not here, so several steps within one frame give a shard at
        // most one clink. A speed of 0.8 before impact yields a gain of 0.4, and 2 or more yields
        // 1.
        if (touching && vb - va > 0.05f && vb > 0.32f && s.age - s.last_clink > 0.12f) {
            s.last_clink = s.age;
            gains.push_back(std::min(0.5f * vb, 1.0f));
        }
        s.touching = touching ? 1 : 0;
    }
}

void age_shards(TrayPhysics& tray, float dt) {
    for (ShardBody& s : tray.shards) {
        s.age += dt;
        if (s.touching) {
            s.last_contact = s.age;
            if (s.age > 0.5f) {
                const Vec3f w = tray.world.angvel(s.body);
                // Exponential decay makes the damping independent of how the time is cut into
                // frames.
                const float f = std::exp(-5.0f * dt);
                const Vec3f nw{w.x * f, w.y * f, w.z * f};
                tray.world.set_angvel(s.body, nw, !(nw == w));
            }
        }
        // Both limits are squared: speed below 0.01 and spin below 1.2.
        const bool resting = length2(tray.world.linvel(s.body)) < 0.0001f && length2(tray.world.angvel(s.body)) < 1.44f;
        if (s.age <= 0.7f) {
            s.rest_timer = 0.0f;
        } else if (s.age - s.last_contact < 0.18f && resting) {
            s.rest_timer += dt;
            if (s.rest_timer > 0.35f) tray.world.sleep(s.body);
        } else {
            s.rest_timer = 0.0f;
        }
        // With a delay of 0.4, fading starts at age 3.1, opacity is 0.5 at 3.6, and the shard is
        // dead at 4.1.
        if (s.age > s.fade_delay + 2.7f) {
            const float f = std::min(s.age - 2.7f - s.fade_delay, 1.0f);
            s.opacity = 1.0f - f;
            if (f >= 1.0f) s.dead = 1;
        }
    }
    // Walking backwards keeps the indices still to be visited valid after an erase.
    for (std::size_t k = tray.shards.size(); k-- > 0;) {
        if (!tray.shards[k].dead) continue;
        remove_shard_body(tray, tray.shards[k]);
        tray.shards.erase(tray.shards.begin() + static_cast<std::ptrdiff_t>(k));
    }
}

}  // namespace velqa::world
