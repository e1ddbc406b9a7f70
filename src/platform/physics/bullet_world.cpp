// The physics world on Bullet: bodies and their modes, shapes that follow the object's scale,
// first-contact and trigger-entry tracking, and raycasts.
//
// [Shapes] [Bodies and modes] [The world] [Contacts]
#include "platform/physics.h"

#include <LinearMath/btConvexHullComputer.h>
#include <btBulletDynamicsCommon.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace pp {
namespace {

// A manifold point at most this far apart starts a contact; once started, the contact lasts
// while the manifold keeps a point, so a resting body does not flicker in and out of touch.
constexpr btScalar kTouchDistance = btScalar(0.01);
// Shapes never collapse below this, so a scale of 0 (or a shrink overshooting it) stays legal.
constexpr float kMinHalfExtent = 0.0005f;
// A ray with no reach limit still needs two end points.
constexpr float kMaxRayLength = 1.0e5f;
// Bullet's own defaults (0.8 m/s) freeze slow slides, so the linear one is low. The angular one
// is not: a hull rocking on an edge at a fraction of a radian a second would keep its whole
// island, often the whole pile, awake for the level.
constexpr btScalar kLinearSleep = btScalar(0.15);
constexpr btScalar kAngularSleep = btScalar(0.5);
// How long every body of an island stays under those before the island sleeps (Bullet's
// default is 2 s). A settling pile of a couple of hundred objects always has one body that
// twitches within two seconds of another, so at 2 s it stayed awake half a minute.
constexpr btScalar kIslandSleepDelay = btScalar(1.0);

btVector3 toBt(const Vec3& v) { return {btScalar(v.x), btScalar(v.y), btScalar(v.z)}; }
Vec3 toVec3(const btVector3& v) { return {float(v.x()), float(v.y()), float(v.z())}; }
btQuaternion toBt(const Quat& q) { return {btScalar(q.x), btScalar(q.y), btScalar(q.z), btScalar(q.w)}; }
Quat toQuat(const btQuaternion& q) { return {float(q.w()), float(q.x()), float(q.y()), float(q.z())}; }

bool finite(float f) { return std::isfinite(f); }
bool finite(const Vec3& v) { return finite(v.x) && finite(v.y) && finite(v.z); }
bool finite(const Quat& q) { return finite(q.w) && finite(q.x) && finite(q.y) && finite(q.z); }
bool usableRotation(const Quat& q) { return finite(q) && glm::dot(q, q) > 1e-12f; }

// ---- [Shapes]

// Each axis of a scale keeps its sign (mirroring moves a centre offset) but never its zero.
Vec3 safeScale(const Vec3& scale) {
    Vec3 out;
    for (int i = 0; i < 3; ++i) {
        const float magnitude = std::max(std::abs(scale[i]), 1e-4f);
        out[i] = scale[i] < 0.0f ? -magnitude : magnitude;
    }
    return out;
}

// Bullet keeps a margin inside boxes and around hulls: small shapes need a small one.
btScalar marginFor(float smallestHalfExtent, float largest) {
    return btScalar(std::clamp(smallestHalfExtent * 0.2f, 0.0001f, largest));
}

std::unique_ptr<btCollisionShape> makeBox(const Vec3& fullSize, const Vec3& magnitude) {
    const Vec3 half = glm::max(glm::abs(fullSize) * magnitude * 0.5f, Vec3(kMinHalfExtent));
    auto box = std::make_unique<btBoxShape>(toBt(half));
    box->setMargin(marginFor(std::min({half.x, half.y, half.z}), 0.04f));
    return box;
}

// A convex hull by its corners. Collision asks a hull for its farthest corner in some direction
// thousands of times a step, and Bullet's own hull (as packaged) scans its corners one at a
// time: this one lays them out axis by axis and compares four at once. Same corner as Bullet's
// (the first of the farthest), same box, same inertia, so the pile moves exactly as before.
class HullShape final : public btConvexInternalAabbCachingShape {
public:
    HullShape(const std::vector<Vec3>& corners, btScalar margin) : count_(corners.size()) {
        m_shapeType = CUSTOM_CONVEX_SHAPE_TYPE;
        // Padding repeats the first corner, which a tie never prefers over itself.
        const std::size_t padded = (count_ + kLanes - 1) / kLanes * kLanes;
        for (auto* axis : {&xs_, &ys_, &zs_}) axis->resize(padded);
        for (std::size_t i = 0; i < padded; ++i) {
            const Vec3& c = corners[i < count_ ? i : 0];
            xs_[i] = c.x;
            ys_[i] = c.y;
            zs_[i] = c.z;
        }
        // In this order, as the pile was tuned with: the box keeps Bullet's default margin.
        recalcLocalAabb();
        setMargin(margin);
    }

    btVector3 localGetSupportingVertexWithoutMargin(const btVector3& direction) const override {
        const btVector3 d = direction * m_localScaling;
        return corner(farthest(float(d.x()), float(d.y()), float(d.z()))) * m_localScaling;
    }

    void batchedUnitVectorGetSupportingVertexWithoutMargin(const btVector3* directions, btVector3* out,
                                                           int count) const override {
        for (int i = 0; i < count; ++i) out[i] = localGetSupportingVertexWithoutMargin(directions[i]);
    }

    // As Bullet does for its own hulls: the box around the corners.
    void calculateLocalInertia(btScalar mass, btVector3& inertia) const override {
        btTransform identity;
        identity.setIdentity();
        btVector3 low, high;
        getAabb(identity, low, high);
        const btVector3 half = (high - low) * btScalar(0.5);
        const btScalar lx = btScalar(2) * (half.x() + getMargin()), ly = btScalar(2) * (half.y() + getMargin()),
                       lz = btScalar(2) * (half.z() + getMargin());
        const btScalar x2 = lx * lx, y2 = ly * ly, z2 = lz * lz;
        inertia = (mass * btScalar(0.08333333)) * btVector3(y2 + z2, x2 + z2, x2 + y2);
    }

    const char* getName() const override { return "HullShape"; }
    int getNumPreferredPenetrationDirections() const override { return 0; }
    void getPreferredPenetrationDirection(int, btVector3&) const override {}

private:
    static constexpr std::size_t kLanes = 4;

    btVector3 corner(std::size_t i) const { return {btScalar(xs_[i]), btScalar(ys_[i]), btScalar(zs_[i])}; }

    // Four corners a compare, in vector registers where the target has them.
    using Floats = float __attribute__((vector_size(16)));
    using Ints = std::int32_t __attribute__((vector_size(16)));

    std::size_t farthest(float dx, float dy, float dz) const {
        Floats best = {-INFINITY, -INFINITY, -INFINITY, -INFINITY};
        Ints at = {0, 1, 2, 3};
        Ints index = at;
        const auto n = xs_.size();
        for (std::size_t i = 0; i < n; i += kLanes) {
            Floats x, y, z;
            std::memcpy(&x, xs_.data() + i, sizeof x);
            std::memcpy(&y, ys_.data() + i, sizeof y);
            std::memcpy(&z, zs_.data() + i, sizeof z);
            const Floats dot = x * dx + y * dy + z * dz;
            const Ints better = dot > best;
            best = better ? dot : best;
            at = better ? index : at;
            index += kLanes;
        }
        // The largest of the four, the first corner on a tie.
        std::size_t lane = 0;
        for (std::size_t k = 1; k < kLanes; ++k)
            if (best[k] > best[lane] || (best[k] == best[lane] && at[k] < at[lane])) lane = k;
        const auto corner = static_cast<std::size_t>(at[lane]);
        return corner < count_ ? corner : 0;
    }

    std::size_t count_;
    std::vector<float> xs_, ys_, zs_;
};

// The primitive for `shape` at `scale`: spheres take the largest axis, capsules the larger
// of x and z for their radius and y for their height, boxes and hulls every axis.
std::unique_ptr<btCollisionShape> makePrimitive(const Shape& shape, const Vec3& scale) {
    const Vec3 magnitude = glm::abs(scale);
    switch (shape.kind) {
    case ShapeKind::Box:
        return makeBox(shape.size, magnitude);
    case ShapeKind::Sphere: {
        const float largest = std::max({magnitude.x, magnitude.y, magnitude.z});
        const float radius = std::max(std::abs(shape.size.x) * 0.5f * largest, kMinHalfExtent);
        return std::make_unique<btSphereShape>(btScalar(radius));
    }
    case ShapeKind::Capsule: {
        const float radius = std::max(std::abs(shape.size.x) * 0.5f * std::max(magnitude.x, magnitude.z), kMinHalfExtent);
        const float height = std::abs(shape.size.y) * magnitude.y;
        return std::make_unique<btCapsuleShape>(btScalar(radius), btScalar(std::max(0.0f, height - 2.0f * radius)));
    }
    case ShapeKind::ConvexHull: {
        if (shape.points.empty()) {
            spdlog::warn("physics: a convex hull collider has no points; using a box of its size");
            return makeBox(shape.size, magnitude);
        }
        std::vector<Vec3> scaled;
        scaled.reserve(shape.points.size());
        Vec3 low(INFINITY), high(-INFINITY);
        for (const Vec3& p : shape.points) {
            scaled.push_back(p * scale);
            low = glm::min(low, scaled.back());
            high = glm::max(high, scaled.back());
        }
        const Vec3 half = (high - low) * 0.5f;
        return std::make_unique<HullShape>(scaled, marginFor(std::min({half.x, half.y, half.z}), 0.01f));
    }
    }
    return makeBox(shape.size, magnitude);
}

// The shape parts of one body, the root first (a compound when the shape is off centre).
std::vector<std::unique_ptr<btCollisionShape>> buildShape(const Shape& shape, const Vec3& rawScale) {
    const Vec3 scale = safeScale(rawScale);
    std::vector<std::unique_ptr<btCollisionShape>> parts;
    auto primitive = makePrimitive(shape, scale);
    if (shape.center == Vec3(0.0f) || !finite(shape.center)) {
        parts.push_back(std::move(primitive));
        return parts;
    }
    auto compound = std::make_unique<btCompoundShape>(false, 1);
    btTransform offset;
    offset.setIdentity();
    offset.setOrigin(toBt(shape.center * scale));
    compound->addChildShape(offset, primitive.get());
    parts.push_back(std::move(compound));
    parts.push_back(std::move(primitive));
    return parts;
}

// ---- [Bodies and modes]

enum class Mode { Static, Kinematic, Dynamic };

struct Body {
    BodyId id = 0;
    Shape shape;
    Vec3 scale{1.0f};
    float mass = 0.0f;
    bool kinematic = false;
    bool gravity = true;
    bool trigger = false;
    bool pickable = true;
    void* user = nullptr;
    std::vector<std::unique_ptr<btCollisionShape>> shapes;  // shapes.front() is the body's
    std::unique_ptr<btRigidBody> rigid;

    Mode mode() const { return kinematic ? Mode::Kinematic : mass > 0.0f ? Mode::Dynamic : Mode::Static; }
    bool dynamic() const { return mode() == Mode::Dynamic; }
};

Body* bodyOf(const btCollisionObject* object) { return static_cast<Body*>(object->getUserPointer()); }

// Reaches the predictive contacts that continuous collision leaves in the dispatcher, which are
// forecasts rather than touches and must not outlive a body removed between steps.
class DynamicsWorld final : public btDiscreteDynamicsWorld {
public:
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;

    void predictiveManifolds(std::unordered_set<const btPersistentManifold*>& out) const {
        out.clear();
        for (int i = 0; i < m_predictiveManifolds.size(); ++i) out.insert(m_predictiveManifolds[i]);
    }

    void forgetPredictive(const btCollisionObject* object) {
        for (int i = m_predictiveManifolds.size() - 1; i >= 0; --i) {
            btPersistentManifold* m = m_predictiveManifolds[i];
            if (m->getBody0() != object && m->getBody1() != object) continue;
            m_dispatcher1->releaseManifold(m);
            m_predictiveManifolds.swap(i, m_predictiveManifolds.size() - 1);
            m_predictiveManifolds.pop_back();
        }
    }
};

std::uint64_t pairKey(BodyId a, BodyId b) {
    return (std::uint64_t(std::min(a, b)) << 32) | std::uint64_t(std::max(a, b));
}

// ---- [The world]

class BulletWorld final : public PhysicsWorld {
public:
    BulletWorld() {
        world_.setGravity(btVector3(0, btScalar(kGravity), 0));
        // Resting and static bodies keep their boxes; every change to them refreshes it.
        world_.setForceUpdateAllAabbs(false);
        // Bullet keeps this for the whole process; every world here wants the same.
        gDeactivationTime = kIslandSleepDelay;
    }

    ~BulletWorld() override {
        for (auto& [id, body] : bodies_) {
            world_.forgetPredictive(body->rigid.get());
            world_.removeRigidBody(body->rigid.get());
        }
    }

    BodyId add(const BodyDesc& desc) override {
        auto body = std::make_unique<Body>();
        body->id = next_++;
        body->shape = desc.shape;
        body->scale = desc.scale;
        body->mass = desc.mass;
        body->kinematic = desc.kinematic;
        body->gravity = desc.gravity;
        body->trigger = desc.trigger;
        body->pickable = desc.pickable;
        body->user = desc.user;
        Vec3 position = desc.position;
        Quat rotation = desc.rotation;
        if (!finite(position)) {
            spdlog::warn("physics: body {} was given a non-finite position; placing it at the origin", body->id);
            position = Vec3(0.0f);
        }
        if (!usableRotation(rotation)) {
            spdlog::warn("physics: body {} was given an unusable rotation; using none", body->id);
            rotation = Quat(1.0f, 0.0f, 0.0f, 0.0f);
        }
        if (!finite(body->scale)) {
            spdlog::warn("physics: body {} was given a non-finite scale; using 1", body->id);
            body->scale = Vec3(1.0f);
        }
        if (!finite(body->mass) || body->mass < 0.0f) {
            spdlog::warn("physics: body {} was given the mass {}; making it static", body->id, body->mass);
            body->mass = 0.0f;
        }
        body->shapes = buildShape(body->shape, body->scale);

        btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, body->shapes.front().get());
        info.m_startWorldTransform = btTransform(toBt(rotation), toBt(position));
        info.m_friction = btScalar(desc.friction);
        info.m_restitution = btScalar(desc.restitution);
        info.m_linearDamping = btScalar(std::clamp(desc.linearDamping, 0.0f, 1.0f));
        info.m_angularDamping = btScalar(std::clamp(desc.angularDamping, 0.0f, 1.0f));
        // Round objects on a felt table: without rolling resistance they roll for seconds.
        info.m_rollingFriction = btScalar(0.02);
        info.m_spinningFriction = btScalar(0.02);
        info.m_linearSleepingThreshold = kLinearSleep;
        info.m_angularSleepingThreshold = kAngularSleep;
        body->rigid = std::make_unique<btRigidBody>(info);
        body->rigid->setUserPointer(body.get());

        Body& ref = *body;
        bodies_.emplace(ref.id, std::move(body));
        insert(ref);
        return ref.id;
    }

    void remove(BodyId id) override {
        auto it = bodies_.find(id);
        if (it == bodies_.end()) return;
        Body& body = *it->second;
        wakeTouching(body);
        world_.forgetPredictive(body.rigid.get());
        world_.removeRigidBody(body.rigid.get());
        std::erase_if(touching_, [id](const auto& entry) {
            return BodyId(entry.first >> 32) == id || BodyId(entry.first & 0xffffffffu) == id;
        });
        bodies_.erase(it);
    }

    void setPose(BodyId id, const Vec3& position, const Quat& rotation) override {
        Body* body = find(id);
        if (!body) return;
        if (!finite(position) || !usableRotation(rotation)) {
            spdlog::warn("physics: ignoring a non-finite pose for body {}", id);
            return;
        }
        btRigidBody& rb = *body->rigid;
        const btTransform pose(toBt(rotation), toBt(position));
        rb.setWorldTransform(pose);
        // A kinematic body keeps its last pose as the start of this step's motion, so Bullet
        // gives it the velocity that pushes what it moves into.
        if (body->mode() != Mode::Kinematic) rb.setInterpolationWorldTransform(pose);
        world_.updateSingleAabb(&rb);
        wakeTouching(*body);
    }

    Vec3 position(BodyId id) const override {
        const Body* body = find(id);
        return body ? toVec3(body->rigid->getWorldTransform().getOrigin()) : Vec3(0.0f);
    }

    Quat rotation(BodyId id) const override {
        const Body* body = find(id);
        return body ? toQuat(body->rigid->getWorldTransform().getRotation()) : Quat(1.0f, 0.0f, 0.0f, 0.0f);
    }

    void setScale(BodyId id, const Vec3& scale) override {
        Body* body = find(id);
        if (!body || scale == body->scale) return;
        if (!finite(scale)) {
            spdlog::warn("physics: ignoring a non-finite scale for body {}", id);
            return;
        }
        wakeTouching(*body);
        body->scale = scale;
        auto old = std::exchange(body->shapes, buildShape(body->shape, scale));
        btRigidBody& rb = *body->rigid;
        rb.setCollisionShape(body->shapes.front().get());
        if (body->dynamic()) applyMass(*body);
        applyContinuous(*body);
        // Cached contact algorithms belong to the old shape: drop them before it goes.
        world_.getBroadphase()->getOverlappingPairCache()->cleanProxyFromPairs(rb.getBroadphaseHandle(), &dispatcher_);
        world_.updateSingleAabb(&rb);
    }

    void setVelocity(BodyId id, const Vec3& velocity) override {
        Body* body = find(id);
        if (!body || !body->dynamic()) return;
        if (!finite(velocity)) {
            spdlog::warn("physics: ignoring a non-finite velocity for body {}", id);
            return;
        }
        body->rigid->setLinearVelocity(toBt(velocity));
        body->rigid->activate(true);
    }

    Vec3 velocity(BodyId id) const override {
        const Body* body = find(id);
        return body && body->mode() != Mode::Static ? toVec3(body->rigid->getLinearVelocity()) : Vec3(0.0f);
    }

    void setAngularVelocity(BodyId id, const Vec3& velocity) override {
        Body* body = find(id);
        if (!body || !body->dynamic()) return;
        if (!finite(velocity)) {
            spdlog::warn("physics: ignoring a non-finite angular velocity for body {}", id);
            return;
        }
        body->rigid->setAngularVelocity(toBt(velocity));
        body->rigid->activate(true);
    }

    Vec3 angularVelocity(BodyId id) const override {
        const Body* body = find(id);
        return body && body->mode() != Mode::Static ? toVec3(body->rigid->getAngularVelocity()) : Vec3(0.0f);
    }

    void setKinematic(BodyId id, bool kinematic) override {
        Body* body = find(id);
        if (!body || body->kinematic == kinematic) return;
        const Mode before = body->mode();
        reinsert(*body, [&] { body->kinematic = kinematic; });
        btRigidBody& rb = *body->rigid;
        if (kinematic) {
            // Motion from here on comes from the poses it is given.
            rb.setInterpolationWorldTransform(rb.getWorldTransform());
        } else if (before == Mode::Kinematic) {
            // What Bullet reads as a kinematic body's velocity is the last pose jump (a drag,
            // a snap): released, the body starts from rest instead of being flung by it.
            rb.setLinearVelocity(btVector3(0, 0, 0));
            rb.setAngularVelocity(btVector3(0, 0, 0));
        }
    }

    void setGravity(BodyId id, bool gravity) override {
        Body* body = find(id);
        if (!body || body->gravity == gravity) return;
        body->gravity = gravity;
        applyGravity(*body);
        if (body->dynamic()) body->rigid->activate(true);
    }

    void setTrigger(BodyId id, bool trigger) override {
        Body* body = find(id);
        if (!body || body->trigger == trigger) return;
        // What rests on a body that turns into a trigger must fall through it.
        wakeTouching(*body);
        body->trigger = trigger;
        btRigidBody& rb = *body->rigid;
        const int flags = rb.getCollisionFlags();
        rb.setCollisionFlags(trigger ? flags | btCollisionObject::CF_NO_CONTACT_RESPONSE
                                     : flags & ~btCollisionObject::CF_NO_CONTACT_RESPONSE);
        applyContinuous(*body);
    }

    void setMass(BodyId id, float mass) override {
        Body* body = find(id);
        if (!body || body->mass == mass) return;
        if (!finite(mass) || mass < 0.0f) {
            spdlog::warn("physics: ignoring the mass {} for body {}", mass, id);
            return;
        }
        const bool staticChanges = !body->kinematic && (body->mass > 0.0f) != (mass > 0.0f);
        if (staticChanges) {
            reinsert(*body, [&] { body->mass = mass; });
            return;
        }
        body->mass = mass;
        if (body->dynamic()) {
            applyMass(*body);
            body->rigid->activate(true);
        }
    }

    void addForce(BodyId id, const Vec3& force, ForceMode mode) override {
        Body* body = find(id);
        if (!body || !body->dynamic()) return;
        if (!finite(force)) {
            spdlog::warn("physics: ignoring a non-finite force for body {}", id);
            return;
        }
        btRigidBody& rb = *body->rigid;
        rb.activate(true);
        switch (mode) {
        case ForceMode::Force:
            // Integrated over the next step as force / mass × dt; Bullet clears it after.
            rb.applyCentralForce(toBt(force));
            break;
        case ForceMode::Impulse:
            rb.applyCentralImpulse(toBt(force));
            break;
        case ForceMode::VelocityChange:
            rb.setLinearVelocity(rb.getLinearVelocity() + toBt(force));
            break;
        }
    }

    bool sleeping(BodyId id) const override {
        const Body* body = find(id);
        if (!body) return true;
        switch (body->mode()) {
        case Mode::Static: return true;
        case Mode::Kinematic: return false;
        case Mode::Dynamic: return body->rigid->getActivationState() == ISLAND_SLEEPING;
        }
        return true;
    }

    std::vector<ContactEvent> step(float dt) override {
        if (!finite(dt) || dt <= 0.0f) {
            spdlog::warn("physics: ignoring a step of {} s", dt);
            return {};
        }
        // One step of exactly dt: the engine already runs a fixed rate.
        world_.stepSimulation(btScalar(dt), 0);
        world_.updateAabbs();  // raycasts between steps see where bodies ended up
        return collectContacts();
    }

    std::optional<RayHit> raycast(const Vec3& from, const Vec3& direction, float maxDistance) const override {
        if (!finite(from) || !finite(direction) || std::isnan(maxDistance)) {
            spdlog::warn("physics: ignoring a raycast with non-finite input");
            return std::nullopt;
        }
        const float length = glm::length(direction);
        if (length <= 1e-12f || maxDistance <= 0.0f) return std::nullopt;
        const float reach = std::min(maxDistance, kMaxRayLength);
        const btVector3 start = toBt(from);
        const btVector3 end = toBt(from + direction / length * reach);
        // Walls and helpers that opted out are looked through.
        struct PickableOnly : btCollisionWorld::ClosestRayResultCallback {
            using ClosestRayResultCallback::ClosestRayResultCallback;
            bool needsCollision(btBroadphaseProxy* proxy) const override {
                const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
                const Body* body = object ? bodyOf(object) : nullptr;
                return body && body->pickable && ClosestRayResultCallback::needsCollision(proxy);
            }
        };
        PickableOnly closest(start, end);
        world_.rayTest(start, end, closest);
        if (!closest.hasHit()) return std::nullopt;
        const Body* body = bodyOf(closest.m_collisionObject);
        if (!body) return std::nullopt;
        return RayHit{body->id, toVec3(closest.m_hitPointWorld), float(closest.m_closestHitFraction) * reach};
    }

    void* user(BodyId id) const override {
        const Body* body = find(id);
        return body ? body->user : nullptr;
    }

private:
    Body* find(BodyId id) {
        auto it = bodies_.find(id);
        return it == bodies_.end() ? nullptr : it->second.get();
    }
    const Body* find(BodyId id) const {
        auto it = bodies_.find(id);
        return it == bodies_.end() ? nullptr : it->second.get();
    }

    // Puts a body (not in the world) in: Bullet sorts static, kinematic and dynamic bodies into
    // different lists and filter groups when they are added, so a change of mode goes through here.
    void insert(Body& body) {
        btRigidBody& rb = *body.rigid;
        int flags = rb.getCollisionFlags() &
                    ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT |
                      btCollisionObject::CF_NO_CONTACT_RESPONSE);
        if (body.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
        const Mode mode = body.mode();
        if (mode == Mode::Dynamic) {
            applyMass(body);
        } else {
            // Kinematic bodies weigh nothing too, so what they push meets an immovable wall.
            rb.setMassProps(0, btVector3(0, 0, 0));
            rb.updateInertiaTensor();
            flags |= mode == Mode::Static ? btCollisionObject::CF_STATIC_OBJECT : btCollisionObject::CF_KINEMATIC_OBJECT;
        }
        rb.setCollisionFlags(flags);
        applyContinuous(body);
        world_.addRigidBody(&rb);
        applyGravity(body);
        if (mode == Mode::Kinematic) {
            rb.forceActivationState(DISABLE_DEACTIVATION);
        } else if (mode == Mode::Dynamic) {
            rb.forceActivationState(ACTIVE_TAG);
            rb.setDeactivationTime(0);
        }
    }

    template <class Change>
    void reinsert(Body& body, Change change) {
        wakeTouching(body);
        world_.forgetPredictive(body.rigid.get());
        world_.removeRigidBody(body.rigid.get());
        change();
        insert(body);
    }

    void applyMass(Body& body) {
        btRigidBody& rb = *body.rigid;
        btVector3 inertia(0, 0, 0);
        rb.getCollisionShape()->calculateLocalInertia(btScalar(body.mass), inertia);
        rb.setMassProps(btScalar(body.mass), inertia);
        rb.updateInertiaTensor();
        applyGravity(body);
    }

    // The flag survives removal and re-adding; the vector is what the next step applies.
    void applyGravity(Body& body) {
        btRigidBody& rb = *body.rigid;
        const int flags = rb.getFlags();
        rb.setFlags(body.gravity ? flags & ~BT_DISABLE_WORLD_GRAVITY : flags | BT_DISABLE_WORLD_GRAVITY);
        const bool falls = body.gravity && body.dynamic();
        rb.setGravity(falls ? btVector3(0, btScalar(kGravity), 0) : btVector3(0, 0, 0));
    }

    // Fast solid bodies sweep a sphere inside themselves so a throw does not tunnel through walls.
    void applyContinuous(Body& body) {
        btRigidBody& rb = *body.rigid;
        const btCollisionShape* shape = rb.getCollisionShape();
        if (!body.dynamic() || body.trigger || !shape->isConvex()) {
            rb.setCcdMotionThreshold(0);
            return;
        }
        btTransform identity;
        identity.setIdentity();
        btVector3 low, high;
        shape->getAabb(identity, low, high);
        const btVector3 half = (high - low) * btScalar(0.5);
        const btScalar inner = std::min({half.x(), half.y(), half.z()});
        rb.setCcdMotionThreshold(inner);
        rb.setCcdSweptSphereRadius(inner * btScalar(0.8));
    }

    // Bullet only wakes what touches a moving body; a body that leaves, shrinks, moves or turns
    // into a trigger must also wake what rested on it.
    void wakeTouching(Body& body) {
        const btCollisionObject* self = body.rigid.get();
        for (int i = 0; i < dispatcher_.getNumManifolds(); ++i) {
            const btPersistentManifold* m = dispatcher_.getManifoldByIndexInternal(i);
            const btCollisionObject* other = m->getBody0() == self   ? m->getBody1()
                                             : m->getBody1() == self ? m->getBody0()
                                                                     : nullptr;
            if (other && !other->isStaticOrKinematicObject()) const_cast<btCollisionObject*>(other)->activate(true);
        }
        if (body.dynamic()) body.rigid->activate(true);
    }

    // ---- [Contacts]

    // Pairs touching after this step that were not touching (or not in the same way: solid
    // versus trigger) after the previous one.
    std::vector<ContactEvent> collectContacts() {
        world_.predictiveManifolds(predictive_);
        order_.clear();
        seen_.clear();
        now_.clear();
        for (int i = 0; i < dispatcher_.getNumManifolds(); ++i) {
            const btPersistentManifold* m = dispatcher_.getManifoldByIndexInternal(i);
            if (m->getNumContacts() == 0 || predictive_.count(m)) continue;
            const Body* a = bodyOf(m->getBody0());
            const Body* b = bodyOf(m->getBody1());
            if (!a || !b || a == b) continue;
            if (a->mode() == Mode::Static && b->mode() == Mode::Static) continue;
            const std::uint64_t key = pairKey(a->id, b->id);
            // Bullet leaves the manifold of two resting bodies as it was: so is their touch.
            if (!m->getBody0()->isActive() && !m->getBody1()->isActive()) {
                if (const auto before = touching_.find(key); before != touching_.end()) now_.insert(*before);
                continue;
            }
            const bool trigger = a->trigger || b->trigger;
            // Solid contacts count only where something is pushed.
            if (!trigger && !a->dynamic() && !b->dynamic()) continue;
            bool starts = false, lasts = false;
            for (int p = 0; p < m->getNumContacts(); ++p) {
                const btScalar distance = m->getContactPoint(p).getDistance();
                starts = starts || distance <= kTouchDistance;
                lasts = lasts || distance <= std::max(kTouchDistance, m->getContactBreakingThreshold());
            }
            auto [it, fresh] = seen_.try_emplace(key, Seen{std::min(a->id, b->id), std::max(a->id, b->id), trigger, false, false});
            if (fresh) order_.push_back(key);
            it->second.starts = it->second.starts || starts;
            it->second.lasts = it->second.lasts || lasts;
        }

        std::vector<ContactEvent> events;
        for (const std::uint64_t key : order_) {
            const Seen& s = seen_.at(key);
            const auto before = touching_.find(key);
            const bool touching = before != touching_.end() ? s.lasts : s.starts;
            if (!touching) continue;
            now_.emplace(key, s.trigger);
            if (before == touching_.end() || before->second != s.trigger) events.push_back({s.a, s.b, s.trigger});
        }
        std::swap(touching_, now_);
        return events;
    }

    // What one step's contact pass works in, kept so a step allocates nothing when nothing changed.
    struct Seen {
        BodyId a, b;
        bool trigger, starts, lasts;
    };
    std::unordered_set<const btPersistentManifold*> predictive_;
    std::vector<std::uint64_t> order_;
    std::unordered_map<std::uint64_t, Seen> seen_;
    std::unordered_map<std::uint64_t, bool> now_;

    btDefaultCollisionConfiguration config_;
    btCollisionDispatcher dispatcher_{&config_};
    btDbvtBroadphase broadphase_;
    btSequentialImpulseConstraintSolver solver_;
    DynamicsWorld world_{&dispatcher_, &broadphase_, &solver_, &config_};
    std::unordered_map<BodyId, std::unique_ptr<Body>> bodies_;
    std::unordered_map<std::uint64_t, bool> touching_;  // pair → touching as a trigger
    BodyId next_ = 1;
};

} // namespace

std::vector<Vec3> hullCorners(const std::vector<Vec3>& points) {
    if (points.size() < 4) return points;
    btConvexHullComputer hull;
    hull.compute(&points.front().x, int(sizeof(Vec3)), int(points.size()), btScalar(0), btScalar(0));
    if (hull.vertices.size() < 4) return points;  // flat or degenerate: nothing to drop safely
    // The computer rounds through fixed point: give back the given point at each corner.
    std::vector<Vec3> corners;
    corners.reserve(std::size_t(hull.vertices.size()));
    for (int i = 0; i < hull.vertices.size(); ++i) {
        const Vec3 corner = toVec3(hull.vertices[i]);
        const Vec3* nearest = &points.front();
        for (const Vec3& p : points)
            if (glm::distance(p, corner) < glm::distance(*nearest, corner)) nearest = &p;
        corners.push_back(*nearest);
    }
    return corners;
}

std::unique_ptr<PhysicsWorld> makeBulletWorld() { return std::make_unique<BulletWorld>(); }

} // namespace pp
