/*
 * Runs rigid bodies in Bullet behind slots addressed by index and generation. Each call takes
 * metres, seconds and radians, scales lengths on the way in and out, and finds its body through
 * Impl::resolve. Adding a body builds its shape first, then fills a slot and lets make_body create
 * the Bullet object; copying a world goes through the same make_body and then overwrites the live
 * state. A step advances Bullet by one dt and afterwards applies the per-body sleep times. The
 * slot's descriptions stay the source for gravity scale, damping and sleep settings, since Bullet
 * holds these in converted form or not at all.
 */
#include "velqa-world/physics_world.hpp"

#include <LinearMath/btConvexHullComputer.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <optional>

namespace velqa::world {
namespace {

// Bullet is tuned for objects of about one unit; our pieces are 0.048 m
// across. Inside Bullet one metre is kScale units (masses stay in kg).
constexpr float kScale = 10.0f;
// Collision margin in metres per length unit; hull shapes are shrunk by it so
// that the margin does not grow them.
constexpr float kMarginPerUnit = 0.0004f;
// A contact point counts as a contact within this distance (metres per length unit).
constexpr float kContactDistancePerUnit = 0.002f;

btVector3 to_bt(Vec3f v) { return {v.x * kScale, v.y * kScale, v.z * kScale}; }
btVector3 dir_to_bt(Vec3f v) { return {v.x, v.y, v.z}; }
Vec3f from_bt(const btVector3& v) { return {v.x() / kScale, v.y() / kScale, v.z() / kScale}; }

// Our friction and restitution combine by the average of the two colliders'
// values; Bullet multiplies them by default.
btScalar average_friction(const btCollisionObject* a, const btCollisionObject* b) {
    // Friction 0.5 against 0.3 gives 0.4 here, where the product would give 0.15.
    return (a->getFriction() + b->getFriction()) * btScalar(0.5);
}
btScalar average_restitution(const btCollisionObject* a, const btCollisionObject* b) {
    return (a->getRestitution() + b->getRestitution()) * btScalar(0.5);
}

// The callbacks are Bullet globals, so call_once lets worlds be constructed on different threads
// without racing on the assignment.
void install_combine_rules() {
    static std::once_flag once;
    std::call_once(once, [] {
        gCalculateCombinedFrictionCallback = &average_friction;
        gCalculateCombinedRestitutionCallback = &average_restitution;
    });
}

// Our damping scales a velocity by 1 / (1 + dt * c) each step; Bullet by
// (1 - b)^dt. This b gives the same factor per step.
btScalar bullet_damping(float c, float dt) {
    // Zero or negative damping means none; a zero or negative dt stops here too, before the
    // division by dt below.
    if (c <= 0.0f || dt <= 0.0f) return 0;
    // With c = 0.5 and dt = 1/60, f is about 0.9917 and b = 1 - f^60, about 0.392. Bullet then
    // applies (1 - 0.392)^(1/60) per step, which is f again. The result depends on dt, so set_dt
    // has to recompute it for every body.
    const double f = 1.0 / (1.0 + static_cast<double>(dt) * c);
    return static_cast<btScalar>(std::clamp(1.0 - std::pow(f, 1.0 / dt), 0.0, 1.0));
}

// Bullet's sequential impulses converge more slowly than the solver our
// iteration counts are written for: with 4 a resting shard keeps a residual
// spin above its sleep threshold and never sleeps. Bullet's own default is 10.
int bullet_iterations(int ours) { return std::max(10, ours * 5 / 2); }

// The two fields may describe different hulls: the vertices can be shrunk for the collision
// margin, while the volume is that of the full hull, so that mass does not depend on the margin.
struct Hull {
    std::vector<btVector3> vertices;  // metres
    double volume = 0.0;
};

// The hull of the points, or none when it is not a solid (fewer than four
// points, non-finite, flat or collinear).
std::optional<Hull> compute_hull(const std::vector<Vec3f>& pts, float shrink) {
    // Four points are the least that can span a solid. This also keeps the empty list away from
    // the hull computer.
    if (pts.size() < 4) return std::nullopt;
    std::vector<double> coords;
    coords.reserve(pts.size() * 3);
    for (const auto& p : pts) {
        // One NaN or infinite coordinate rejects the whole set, as it would spoil the hull and
        // every volume sum after it.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return std::nullopt;
        coords.insert(coords.end(), {double(p.x), double(p.y), double(p.z)});
    }
    btConvexHullComputer hc;
    hc.compute(coords.data(), 3 * sizeof(double), static_cast<int>(pts.size()), 0, 0);
    // Flat or collinear input collapses to fewer than four vertices or faces; a tetrahedron, the
    // smallest solid, has four of each.
    if (hc.vertices.size() < 4 || hc.faces.size() < 4) return std::nullopt;
    double vol = 0.0;
    // Adds up signed tetrahedra between the coordinate origin and the triangles of each face.
    // Parts outside the hull cancel, so the origin need not lie inside it.
    for (int f = 0; f < hc.faces.size(); ++f) {
        const btConvexHullComputer::Edge* e0 = &hc.edges[hc.faces[f]];
        const btVector3& a = hc.vertices[e0->getSourceVertex()];
        const btConvexHullComputer::Edge* e = e0->getNextEdgeOfFace();
        // Fans the face out from its first vertex a and stops at the edge that leads back to it. A
        // face a-b-c-d gives the triangles a-b-c and a-c-d.
        while (e->getTargetVertex() != e0->getSourceVertex()) {
            const btVector3& b = hc.vertices[e->getSourceVertex()];
            const btVector3& c = hc.vertices[e->getTargetVertex()];
            vol += static_cast<double>(a.dot(b.cross(c))) / 6.0;
            e = e->getNextEdgeOfFace();
        }
    }
    // The sign depends only on the winding of the faces, so the magnitude is the volume.
    vol = std::fabs(vol);
    // A sliver thinner than about a micrometre is no solid.
    btVector3 lo = hc.vertices[0], hi = hc.vertices[0];
    for (int i = 1; i < hc.vertices.size(); ++i) {
        lo.setMin(hc.vertices[i]);
        hi.setMax(hc.vertices[i]);
    }
    const double extent = (hi - lo).length();
    // The first test is relative to the hull's diagonal, so it judges flatness at any size; being
    // negated, it also rejects NaN. The second is absolute: 1e-15 m^3 is a cube with an edge of
    // 0.01 mm.
    if (!(vol > 1e-6 * extent * extent * extent) || vol < 1e-15) return std::nullopt;

    Hull h;
    h.volume = vol;
    if (shrink > 0.0f) {
        btConvexHullComputer shrunk;
        // The 0.25 caps the shrinking at a quarter of the hull's inner radius, so a thin shard is
        // not shrunk away to nothing.
        shrunk.compute(coords.data(), 3 * sizeof(double), static_cast<int>(pts.size()), shrink, 0.25);
        // When shrinking leaves no solid, the full hull stays in use.
        if (shrunk.vertices.size() >= 4) hc = shrunk;
    }
    for (int i = 0; i < hc.vertices.size(); ++i) h.vertices.push_back(hc.vertices[i]);
    return h;
}

// The shape is in Bullet units but the volume in cubic metres. The volume stays 0 for a
// half-space, which add_body_with_collider relies on to refuse a dynamic one.
struct BuiltShape {
    std::shared_ptr<btCollisionShape> shape;
    double volume = 0.0;  // m^3
};

std::expected<BuiltShape, PhysicsError> build_shape(const ShapeDesc& s, float length_unit) {
    // For a length unit of 1 the margin is 0.4 mm, or 0.004 Bullet units.
    const float margin = kMarginPerUnit * length_unit;
    BuiltShape out;
    switch (s.kind) {
        case ShapeKind::Box: {
            if (!(s.half_extents.x > 0 && s.half_extents.y > 0 && s.half_extents.z > 0))
                return std::unexpected(PhysicsError::BadShape);
            auto b = std::make_shared<btBoxShape>(to_bt(s.half_extents));
            // Bullet takes a box's margin out of its inside, so the outer size stays as given.
            // Capping it at the smallest half extent keeps the inner box from turning negative.
            b->setMargin(std::min({margin, s.half_extents.x, s.half_extents.y, s.half_extents.z}) * kScale);
            out.volume = 8.0 * s.half_extents.x * s.half_extents.y * s.half_extents.z;
            out.shape = b;
            break;
        }
        case ShapeKind::HalfSpace: {
            btVector3 n = dir_to_bt(s.normal);
            // A zero normal cannot be normalized; the negated test catches NaN as well.
            if (!(n.length2() > 0)) return std::unexpected(PhysicsError::BadShape);
            out.shape = std::make_shared<btStaticPlaneShape>(n.normalized(), 0);
            break;
        }
        case ShapeKind::Cylinder:
        case ShapeKind::RoundCylinder: {
            // Bullet rounds a cylinder's edges by its margin inside the given
            // extents, so a rounded cylinder is the outer cylinder with the
            // rounding radius as margin.
            const bool round = s.kind == ShapeKind::RoundCylinder;
            // The description gives the core, so the outer size adds the border: radius 0.02 with
            // border 0.002 makes a cylinder of radius 0.022. The axis is the body's y axis.
            const float r = s.radius + (round ? s.border : 0.0f);
            const float hh = s.half_height + (round ? s.border : 0.0f);
            if (!(r > 0 && hh > 0) || (round && !(s.border > 0))) return std::unexpected(PhysicsError::BadShape);
            auto c = std::make_shared<btCylinderShape>(btVector3(r, hh, r) * kScale);
            c->setMargin((round ? s.border : std::min({margin, r, hh})) * kScale);
            // Counts the outer cylinder with square edges, for both kinds.
            out.volume = std::numbers::pi * r * r * 2.0 * hh;
            out.shape = c;
            break;
        }
        case ShapeKind::ConvexHull: {
            // The hull shape adds its margin outside its points, unlike the box and cylinder,
            // which is why the points are shrunk by that margin first.
            auto hull = compute_hull(s.points, margin);
            if (!hull) return std::unexpected(PhysicsError::HullFailed);
            auto c = std::make_shared<btConvexHullShape>();
            // Passing false skips the bounding box update per point; recalcLocalAabb does it once
            // at the end.
            for (const auto& v : hull->vertices) c->addPoint(v * kScale, false);
            c->recalcLocalAabb();
            c->setMargin(margin * kScale);
            out.volume = hull->volume;
            out.shape = c;
            break;
        }
    }
    return out;
}

}  // namespace

static btDefaultCollisionConstructionInfo small_pools() {
    btDefaultCollisionConstructionInfo info;
    info.m_defaultMaxPersistentManifoldPoolSize = 256;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 256;
    return info;
}

struct PhysicsWorld::Impl {
    // Holds one body with its single collider. A slot without a body is free and listed in
    // free_slots, and it keeps its generation so that old handles stay invalid.
    struct Slot {
        std::uint32_t generation = 0;
        std::unique_ptr<btRigidBody> body;
        // Shared with copies of the world, which saves building the hull again; a shape is not
        // changed after build_shape.
        std::shared_ptr<btCollisionShape> shape;
        // Position, rotation and velocities here are the ones given at creation and are not
        // updated by stepping; the live values are in the body. The sleep settings do follow
        // set_sleep_thresholds.
        BodyDesc desc;
        ColliderDesc collider;
        double volume = 0.0;
    };

    WorldSettings settings;
    // Bullet's default pools (4096 manifolds and algorithms) cost milliseconds
    // per world; ours hold a few hundred bodies and grow past the pools.
    btDefaultCollisionConfiguration config{small_pools()};
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    // Holds pointers to the four members above, so it must be declared after them and is destroyed
    // before them.
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    std::vector<Slot> slots;
    std::vector<std::uint32_t> free_slots;

    explicit Impl(const WorldSettings& s) : settings(s) {
        install_combine_rules();
        world.setGravity(to_bt(s.gravity));
        world.getSolverInfo().m_numIterations = bullet_iterations(s.solver_iterations);
    }

    // The slots are declared after the world and so destroyed first. Without this loop the world's
    // destructor would walk over bodies that no longer exist.
    ~Impl() {
        for (auto& s : slots)
            if (s.body) world.removeRigidBody(s.body.get());
    }

    btRigidBody* resolve(BodyHandle h) const {
        // A default handle has index UINT32_MAX and ends here.
        if (h.index >= slots.size()) return nullptr;
        const Slot& s = slots[h.index];
        return s.body && s.generation == h.generation ? s.body.get() : nullptr;
    }

    // With the default gravity and a scale of 1 this is -98.1 units/s^2 along y.
    btVector3 body_gravity(const BodyDesc& d) const { return to_bt(settings.gravity) * d.gravity_scale; }

    void apply_sleep_thresholds(btRigidBody& b, const BodyDesc& d) const {
        // The default 0.4 m/s at a length unit of 1 becomes 4 units/s; the angular threshold is in
        // rad/s and stays as it is.
        b.setSleepingThresholds(d.sleep_linear * settings.length_unit * kScale, d.sleep_angular);
    }

    // Makes the Bullet body of a slot from its descriptions, with the given state.
    void make_body(Slot& slot, std::uint32_t index) {
        const BodyDesc& d = slot.desc;
        const bool dynamic = d.kind == BodyKind::Dynamic;
        // Density times cubic metres gives kilograms: a cube with half extents of 0.024 m holds
        // 1.106e-4 m^3, so density 1000 gives about 0.11 kg. Mass 0 is how Bullet marks a static
        // body.
        btScalar mass = dynamic ? static_cast<btScalar>(slot.collider.density * slot.volume) : 0;
        btVector3 inertia(0, 0, 0);
        // Computed from the scaled shape, so the inertia is in kg times square units and matches
        // the scaled lengths.
        if (dynamic && mass > 0) slot.shape->calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, slot.shape.get(), inertia);
        info.m_startWorldTransform.setOrigin(to_bt(d.position));
        info.m_startWorldTransform.setRotation(btQuaternion(d.rotation.x, d.rotation.y, d.rotation.z, d.rotation.w));
        info.m_friction = slot.collider.friction;
        info.m_restitution = slot.collider.restitution;
        info.m_linearDamping = bullet_damping(d.linear_damping, settings.dt);
        info.m_angularDamping = bullet_damping(d.angular_damping, settings.dt);
        slot.body = std::make_unique<btRigidBody>(info);
        btRigidBody& b = *slot.body;
        // copy_from finds the slot of a Bullet object through this index.
        b.setUserIndex(static_cast<int>(index));
        apply_sleep_thresholds(b, d);
        if (dynamic) {
            if (!d.can_sleep) b.setActivationState(DISABLE_DEACTIVATION);
            if (d.ccd) {
                // Sweeps a sphere of 0.4 times the shape's bounding radius once a step moves the
                // body by more than half that radius, so fast bodies do not pass through thin
                // ones.
                const btScalar r = slot.shape->getAngularMotionDisc();
                b.setCcdMotionThreshold(r * btScalar(0.5));
                b.setCcdSweptSphereRadius(r * btScalar(0.4));
            }
        }
        // addRigidBody gives the body the world's gravity, so the body's own gravity has to be set
        // after it. The flag then keeps later changes of the world's gravity from overwriting it.
        world.addRigidBody(&b);
        b.setFlags(b.getFlags() | BT_DISABLE_WORLD_GRAVITY);
        b.setGravity(dynamic ? body_gravity(d) : btVector3(0, 0, 0));
        b.setLinearVelocity(to_bt(d.linvel));
        b.setAngularVelocity(dir_to_bt(d.angvel));
    }

    // Bullet keeps one time before sleep for all bodies (gDeactivationTime,
    // 2 s); a body of ours may ask for less. Once it has been still for its own
    // time, it is marked as wanting to sleep, which Bullet's islands honour on
    // the next step.
    void apply_sleep_times() {
        for (auto& s : slots) {
            if (!s.body || s.desc.kind != BodyKind::Dynamic || !s.desc.can_sleep) continue;
            btRigidBody& b = *s.body;
            // Bodies already asleep or waiting to sleep need nothing more.
            if (b.getActivationState() != ACTIVE_TAG) continue;
            // Bullet counts this time up while both speeds are below their thresholds and resets
            // it on faster motion. With a sleep_time of 0.5 s and dt = 1/60 a body qualifies after
            // about 30 quiet steps.
            if (b.getDeactivationTime() >= s.desc.sleep_time) {
                // Lifts the counter past Bullet's own limit, so that its timer agrees with the
                // state set next.
                b.setDeactivationTime(std::max<btScalar>(b.getDeactivationTime(), gDeactivationTime + 1));
                b.setActivationState(WANTS_DEACTIVATION);
            }
        }
    }

    // Rebuilds `src`'s bodies in this world in Bullet's order, with their state.
    void copy_from(const Impl& src) {
        // Expects a world without bodies, as the copy constructor provides: make_body would
        // replace a slot's body without taking it out of the Bullet world. Free slots are copied
        // with their generations, so a handle resolves in the copy exactly when it does in the
        // source.
        slots.resize(src.slots.size());
        for (std::size_t i = 0; i < src.slots.size(); ++i) {
            slots[i].generation = src.slots[i].generation;
            slots[i].shape = src.slots[i].shape;
            slots[i].desc = src.slots[i].desc;
            slots[i].collider = src.slots[i].collider;
            slots[i].volume = src.slots[i].volume;
        }
        // Keeping the order makes the next insertion pick the same index in both worlds.
        free_slots = src.free_slots;
        // Walks Bullet's array rather than the slots, because removals and reused slots make the
        // two orders differ, and the order of bodies influences the solver's result.
        const auto& objs = src.world.getCollisionObjectArray();
        for (int k = 0; k < objs.size(); ++k) {
            const auto* from = btRigidBody::upcast(objs[k]);
            if (from == nullptr) continue;
            const auto idx = static_cast<std::uint32_t>(from->getUserIndex());
            Slot& s = slots[idx];
            make_body(s, idx);
            btRigidBody& b = *s.body;
            // make_body placed the body at its creation state; from here on the current state
            // replaces it.
            b.setWorldTransform(from->getWorldTransform());
            b.setInterpolationWorldTransform(from->getInterpolationWorldTransform());
            b.setLinearVelocity(from->getLinearVelocity());
            b.setAngularVelocity(from->getAngularVelocity());
            b.setSleepingThresholds(from->getLinearSleepingThreshold(), from->getAngularSleepingThreshold());
            // The forced variant is needed because setActivationState is ignored on a body with
            // DISABLE_DEACTIVATION.
            b.forceActivationState(from->getActivationState());
            b.setDeactivationTime(from->getDeactivationTime());
        }
    }
};

PhysicsWorld::PhysicsWorld(WorldSettings settings) : impl_(std::make_unique<Impl>(settings)) {}
PhysicsWorld::~PhysicsWorld() = default;
PhysicsWorld::PhysicsWorld(PhysicsWorld&&) noexcept = default;
PhysicsWorld& PhysicsWorld::operator=(PhysicsWorld&&) noexcept = default;

PhysicsWorld::PhysicsWorld(const PhysicsWorld& other) {
    if (other.impl_) {  // a moved-from world copies as moved-from
        impl_ = std::make_unique<Impl>(other.impl_->settings);
        impl_->copy_from(*other.impl_);
    }
}

PhysicsWorld& PhysicsWorld::operator=(const PhysicsWorld& other) {
    if (this != &other) {
        // The full copy exists before the old world is released, so an exception while copying
        // leaves this world as it was.
        PhysicsWorld copy(other);
        impl_ = std::move(copy.impl_);
    }
    return *this;
}

const WorldSettings& PhysicsWorld::settings() const { return impl_->settings; }

void PhysicsWorld::set_gravity(Vec3f g) {
    // Must come before the loop, since body_gravity reads the settings. The loop is needed because
    // the bodies opted out of the world's gravity; sleeping bodies are not woken by it.
    impl_->settings.gravity = g;
    impl_->world.setGravity(to_bt(g));
    for (auto& s : impl_->slots)
        if (s.body && s.desc.kind == BodyKind::Dynamic) s.body->setGravity(impl_->body_gravity(s.desc));
}

void PhysicsWorld::set_dt(float dt) {
    impl_->settings.dt = dt;
    for (auto& s : impl_->slots)
        if (s.body)
            s.body->setDamping(bullet_damping(s.desc.linear_damping, dt), bullet_damping(s.desc.angular_damping, dt));
}

std::expected<std::pair<BodyHandle, ColliderHandle>, PhysicsError> PhysicsWorld::add_body_with_collider(
    const BodyDesc& body, const ColliderDesc& collider) {
    // Built before any slot is touched, so a failure leaves the world unchanged.
    auto shape = build_shape(collider.shape, impl_->settings.length_unit);
    if (!shape) return std::unexpected(shape.error());
    if (shape->volume <= 0.0 && body.kind == BodyKind::Dynamic) return std::unexpected(PhysicsError::BadShape);

    std::uint32_t index;
    if (!impl_->free_slots.empty()) {
        // The generation was raised when the slot was freed, so the new handle differs from every
        // earlier one for this index.
        index = impl_->free_slots.back();
        impl_->free_slots.pop_back();
    } else {
        index = static_cast<std::uint32_t>(impl_->slots.size());
        impl_->slots.emplace_back();
    }
    Impl::Slot& s = impl_->slots[index];
    s.shape = std::move(shape->shape);
    s.volume = shape->volume;
    s.desc = body;
    s.collider = collider;
    s.collider.shape.points.clear();  // the built shape keeps what is needed
    s.collider.shape.points.shrink_to_fit();
    impl_->make_body(s, index);
    // Both handles carry the same numbers, as a slot has exactly one collider; has_contact relies
    // on this to find the body.
    return std::pair{BodyHandle{index, s.generation}, ColliderHandle{index, s.generation}};
}

bool PhysicsWorld::remove_body(BodyHandle h) {
    btRigidBody* b = impl_->resolve(h);
    if (b == nullptr) return false;
    Impl::Slot& s = impl_->slots[h.index];
    // The world keeps a raw pointer, so the body must leave it before being destroyed, and the
    // shape goes after the body that uses it.
    impl_->world.removeRigidBody(b);
    s.body.reset();
    s.shape.reset();
    // Makes every handle given out for this slot stale, including the collider's.
    ++s.generation;
    impl_->free_slots.push_back(h.index);
    return true;
}

bool PhysicsWorld::contains(BodyHandle h) const { return impl_->resolve(h) != nullptr; }

std::size_t PhysicsWorld::body_count() const { return static_cast<std::size_t>(impl_->world.getNumCollisionObjects()); }

void PhysicsWorld::step() {
    // With 0 substeps Bullet takes the whole dt as a single step, without accumulating or
    // interpolating time.
    impl_->world.stepSimulation(impl_->settings.dt, 0);
    impl_->apply_sleep_times();
}

BodyPose PhysicsWorld::pose(BodyHandle h) const {
    BodyPose p;
    if (const btRigidBody* b = impl_->resolve(h)) {
        const btTransform& t = b->getWorldTransform();
        p.translation = from_bt(t.getOrigin());
        // Bullet stores the rotation as a matrix, so the quaternion is derived anew and may have
        // the opposite sign of the one given, for the same rotation.
        const btQuaternion q = t.getRotation();
        p.rotation = {float(q.x()), float(q.y()), float(q.z()), float(q.w())};
    }
    return p;
}

Vec3f PhysicsWorld::linvel(BodyHandle h) const {
    const btRigidBody* b = impl_->resolve(h);
    return b ? from_bt(b->getLinearVelocity()) : Vec3f{};
}

Vec3f PhysicsWorld::angvel(BodyHandle h) const {
    const btRigidBody* b = impl_->resolve(h);
    if (!b) return {};
    const btVector3& w = b->getAngularVelocity();
    return {float(w.x()), float(w.y()), float(w.z())};
}

void PhysicsWorld::set_linvel(BodyHandle h, Vec3f v, bool wake) {
    if (btRigidBody* b = impl_->resolve(h)) {
        b->setLinearVelocity(to_bt(v));
        // Activating also restarts the body's time before sleep. Without wake, a sleeping body
        // stays asleep and does not move.
        if (wake) b->activate(true);
    }
}

void PhysicsWorld::set_angvel(BodyHandle h, Vec3f v, bool wake) {
    if (btRigidBody* b = impl_->resolve(h)) {
        b->setAngularVelocity(dir_to_bt(v));
        if (wake) b->activate(true);
    }
}

void PhysicsWorld::set_sleep_thresholds(BodyHandle h, float linear, float angular, float time) {
    if (btRigidBody* b = impl_->resolve(h)) {
        Impl::Slot& s = impl_->slots[h.index];
        s.desc.sleep_linear = linear;
        s.desc.sleep_angular = angular;
        // Only the description holds this time, as Bullet has no such value per body;
        // apply_sleep_times reads it after each step.
        s.desc.sleep_time = time;
        impl_->apply_sleep_thresholds(*b, s.desc);
    }
}

void PhysicsWorld::sleep(BodyHandle h) {
    if (btRigidBody* b = impl_->resolve(h)) {
        if (b->isStaticObject()) return;
        b->setLinearVelocity(btVector3(0, 0, 0));
        b->setAngularVelocity(btVector3(0, 0, 0));
        b->setDeactivationTime(gDeactivationTime + 1);
        // Forced, so that it also takes effect on a body created with can_sleep false.
        b->forceActivationState(ISLAND_SLEEPING);
    }
}

void PhysicsWorld::wake_up(BodyHandle h) {
    if (btRigidBody* b = impl_->resolve(h)) {
        // Such a body is awake already.
        if (b->getActivationState() == DISABLE_DEACTIVATION) return;
        b->activate(true);
    }
}

bool PhysicsWorld::is_sleeping(BodyHandle h) const {
    const btRigidBody* b = impl_->resolve(h);
    // A body that only wants to sleep still counts as awake, so this turns true no earlier than
    // the step after apply_sleep_times marked it.
    return b != nullptr && b->getActivationState() == ISLAND_SLEEPING;
}

float PhysicsWorld::mass(BodyHandle h) const {
    const btRigidBody* b = impl_->resolve(h);
    // Gives 0 for a fixed body as well, so 0 does not tell whether the handle resolved.
    return b ? float(b->getMass()) : 0.0f;
}

bool PhysicsWorld::has_contact(ColliderHandle c) const {
    const btRigidBody* body = impl_->resolve(BodyHandle{c.index, c.generation});
    if (body == nullptr) return false;
    // At a length unit of 1 this is 2 mm, or 0.02 units. Manifolds can keep points that are still
    // slightly apart, so the presence of a point is not enough; penetrating points have a negative
    // distance and pass.
    const btScalar reach = kContactDistancePerUnit * impl_->settings.length_unit * kScale;
    auto& disp = impl_->dispatcher;
    // Scans every manifold of the world, as left by the last step; a body added since then has
    // none yet.
    for (int i = 0; i < disp.getNumManifolds(); ++i) {
        const btPersistentManifold* m = disp.getManifoldByIndexInternal(i);
        if (m->getBody0() != body && m->getBody1() != body) continue;
        for (int k = 0; k < m->getNumContacts(); ++k)
            if (m->getContactPoint(k).getDistance() <= reach) return true;
    }
    return false;
}

std::expected<float, PhysicsError> convex_hull_volume(const std::vector<Vec3f>& points) {
    // Shrink 0 skips the second hull, since only the volume is wanted.
    auto h = compute_hull(points, 0.0f);
    if (!h) return std::unexpected(PhysicsError::HullFailed);
    return static_cast<float>(h->volume);
}

}  // namespace velqa::world
