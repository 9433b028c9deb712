// The board world's rigid-body facility: a small layer over Bullet that speaks
// the board world's terms (fixed and dynamic bodies with one collider each,
// generational handles, per-collider friction and restitution combined by
// their average, rounded cylinders, a time before sleep per body, a length
// unit). Every difference between Bullet and those terms is adapted in
// physics_world.cpp and nowhere else; no Bullet type appears here.
//
// A world is a value: copying it rebuilds every body with its current pose and
// velocities (contact caches start empty in the copy, so a copy and its
// original may drift apart slowly; two copies of one world step alike). A
// moved-from world may only be destroyed, assigned to or copied.
// Single-threaded: one thread at a time per world. Bullet keeps its combine
// rule in process-wide hooks; the first world installs the average rule for
// every world of the process.
#pragma once
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace velqa::world {

struct Vec3f {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    bool operator==(const Vec3f&) const = default;
};

struct Quatf {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
    bool operator==(const Quatf&) const = default;
};

// (index, generation): a handle whose slot was freed or reused no longer resolves.
struct BodyHandle {
    std::uint32_t index = UINT32_MAX;
    std::uint32_t generation = 0;
    bool operator==(const BodyHandle&) const = default;
};

struct ColliderHandle {
    std::uint32_t index = UINT32_MAX;
    std::uint32_t generation = 0;
    bool operator==(const ColliderHandle&) const = default;
};

enum class BodyKind : std::uint8_t { Fixed, Dynamic };

struct BodyDesc {
    BodyKind kind = BodyKind::Dynamic;
    Vec3f position;
    Quatf rotation;
    Vec3f linvel;
    Vec3f angvel;
    float linear_damping = 0.0f;
    float angular_damping = 0.0f;
    float gravity_scale = 1.0f;
    bool can_sleep = true;
    float sleep_linear = 0.4f;   // m/s, scaled by the world's length unit
    float sleep_angular = 0.5f;  // rad/s
    float sleep_time = 2.0f;     // s below both thresholds before sleeping
    bool ccd = false;
};

enum class ShapeKind : std::uint8_t { Box, HalfSpace, Cylinder, RoundCylinder, ConvexHull };

struct ShapeDesc {
    ShapeKind kind = ShapeKind::Box;
    Vec3f half_extents;         // Box
    Vec3f normal{0, 1, 0};      // HalfSpace: outward normal through the body origin
    float half_height = 0.0f;   // Cylinder, RoundCylinder (the core, before rounding)
    float radius = 0.0f;        // Cylinder, RoundCylinder (the core, before rounding)
    float border = 0.0f;        // RoundCylinder: rounding radius added all round
    std::vector<Vec3f> points;  // ConvexHull, in the body frame

    static ShapeDesc box(Vec3f half) {
        ShapeDesc s;
        s.kind = ShapeKind::Box;
        s.half_extents = half;
        return s;
    }
    static ShapeDesc half_space(Vec3f n) {
        ShapeDesc s;
        s.kind = ShapeKind::HalfSpace;
        s.normal = n;
        return s;
    }
    static ShapeDesc cylinder(float hh, float r) {
        ShapeDesc s;
        s.kind = ShapeKind::Cylinder;
        s.half_height = hh;
        s.radius = r;
        return s;
    }
    static ShapeDesc round_cylinder(float hh, float r, float border) {
        ShapeDesc s;
        s.kind = ShapeKind::RoundCylinder;
        s.half_height = hh;
        s.radius = r;
        s.border = border;
        return s;
    }
    static ShapeDesc convex_hull(std::vector<Vec3f> pts) {
        ShapeDesc s;
        s.kind = ShapeKind::ConvexHull;
        s.points = std::move(pts);
        return s;
    }
};

struct ColliderDesc {
    ShapeDesc shape;
    float density = 1.0f;
    float friction = 0.5f;
    float restitution = 0.0f;
};

struct WorldSettings {
    Vec3f gravity{0.0f, -9.81f, 0.0f};
    float dt = 1.0f / 60.0f;
    float length_unit = 1.0f;  // typical size of dynamic objects, sets tolerances
    int solver_iterations = 4;
};

struct BodyPose {
    Vec3f translation;
    Quatf rotation;
};

enum class PhysicsError : std::uint8_t { BadShape, HullFailed };

class PhysicsWorld {
public:
    explicit PhysicsWorld(WorldSettings settings = {});
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld& other);
    PhysicsWorld& operator=(const PhysicsWorld& other);
    PhysicsWorld(PhysicsWorld&&) noexcept;
    PhysicsWorld& operator=(PhysicsWorld&&) noexcept;

    const WorldSettings& settings() const;
    void set_gravity(Vec3f g);
    void set_dt(float dt);

    // Inserts the body, then its collider; a hull of too few or degenerate
    // points fails with HullFailed and inserts nothing.
    std::expected<std::pair<BodyHandle, ColliderHandle>, PhysicsError> add_body_with_collider(
        const BodyDesc& body, const ColliderDesc& collider);
    // Removes the body with its collider; false when the handle does not resolve.
    bool remove_body(BodyHandle h);
    bool contains(BodyHandle h) const;
    std::size_t body_count() const;

    // One step of settings().dt.
    void step();

    // Queries and changes of a body; a handle that does not resolve gives
    // defaults and changes nothing.
    BodyPose pose(BodyHandle h) const;
    Vec3f linvel(BodyHandle h) const;
    Vec3f angvel(BodyHandle h) const;
    void set_linvel(BodyHandle h, Vec3f v, bool wake);
    void set_angvel(BodyHandle h, Vec3f v, bool wake);
    void set_sleep_thresholds(BodyHandle h, float linear, float angular, float time);
    // Sleeping at once, both velocities zero.
    void sleep(BodyHandle h);
    void wake_up(BodyHandle h);
    bool is_sleeping(BodyHandle h) const;
    float mass(BodyHandle h) const;

    // The collider has at least one contact point with any other collider.
    bool has_contact(ColliderHandle c) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Volume of the convex hull of the points; none when no solid hull exists.
std::expected<float, PhysicsError> convex_hull_volume(const std::vector<Vec3f>& points);

}  // namespace velqa::world
