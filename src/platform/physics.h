// Physics: rigid bodies, colliders, contact and trigger events and raycasts.
//
// Game code uses the Rigidbody and Collider components; the engine keeps one body per object
// that has a Collider (static without a Rigidbody) in the scene's PhysicsWorld, which Bullet
// implements. Before every physics step, a body whose object was moved by code is placed
// where the object now is (and woken); after it, dynamic bodies write their pose back.
#pragma once

#include "platform/engine/component.h"
#include "platform/math.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pp {

enum class ShapeKind { Box, Sphere, Capsule, ConvexHull };

// A collider's shape in the object's local space, before the object's scale.
struct Shape {
    ShapeKind kind = ShapeKind::Box;
    Vec3 size{1.0f};             // box: full extents; sphere: size.x is the diameter;
                                 // capsule: size.x diameter, size.y full height (along y)
    Vec3 center{0.0f};
    std::vector<Vec3> points;    // convex hull
};

// The world's gravity, along y (units per second squared).
inline constexpr float kGravity = -9.81f;

enum class ForceMode { Force, Impulse, VelocityChange };

using BodyId = std::uint32_t;

struct BodyDesc {
    Shape shape;
    Vec3 position{0.0f};
    Quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    Vec3 scale{1.0f};
    float mass = 0.0f;           // 0: static
    bool kinematic = false;
    bool gravity = true;
    bool trigger = false;
    bool pickable = true;        // raycasts see it (walls and helpers opt out)
    float friction = 0.6f;
    float restitution = 0.1f;
    float linearDamping = 0.05f;
    float angularDamping = 0.2f;
    void* user = nullptr;        // the owning Object
};

struct ContactEvent {
    BodyId a = 0, b = 0;
    bool trigger = false;        // one of the two is a trigger
};

struct RayHit {
    BodyId body = 0;
    Vec3 point{0.0f};
    float distance = 0.0f;
};

// One physics world per scene. Every call takes world space.
class PhysicsWorld {
public:
    virtual ~PhysicsWorld() = default;

    virtual BodyId add(const BodyDesc& desc) = 0;
    virtual void remove(BodyId body) = 0;

    virtual void setPose(BodyId body, const Vec3& position, const Quat& rotation) = 0;  // wakes it
    virtual Vec3 position(BodyId body) const = 0;
    virtual Quat rotation(BodyId body) const = 0;
    virtual void setScale(BodyId body, const Vec3& scale) = 0;
    virtual void setVelocity(BodyId body, const Vec3& velocity) = 0;
    virtual Vec3 velocity(BodyId body) const = 0;
    virtual void setAngularVelocity(BodyId body, const Vec3& velocity) = 0;
    virtual Vec3 angularVelocity(BodyId body) const = 0;
    virtual void setKinematic(BodyId body, bool kinematic) = 0;
    virtual void setGravity(BodyId body, bool gravity) = 0;
    virtual void setTrigger(BodyId body, bool trigger) = 0;
    virtual void setMass(BodyId body, float mass) = 0;
    // Force mode: applied over the next step, scaled by mass. Impulse: at once.
    virtual void addForce(BodyId body, const Vec3& force, ForceMode mode) = 0;
    // A body asleep after a step did not move in it.
    virtual bool sleeping(BodyId body) const = 0;

    // Advances dt seconds and returns the first contacts and trigger entries of this step.
    virtual std::vector<ContactEvent> step(float dt) = 0;
    // The first pickable body the ray meets, triggers included.
    virtual std::optional<RayHit> raycast(const Vec3& from, const Vec3& direction, float maxDistance) const = 0;
    virtual void* user(BodyId body) const = 0;
};

// The corners of the convex hull of `points`: the same solid, without the points inside it or
// on its faces and edges, which a hull collider would otherwise test at every contact. Each
// corner is one of the given points, exactly; fewer than four points come back as they are.
std::vector<Vec3> hullCorners(const std::vector<Vec3>& points);

// Bullet's world; the null one keeps bodies where they are put and hits nothing.
std::unique_ptr<PhysicsWorld> makeBulletWorld();
std::unique_ptr<PhysicsWorld> makeNullWorld();

class Collider : public ComponentOf<Collider> {
public:
    Collider() = default;
    explicit Collider(Shape shape, bool trigger = false) : shape_(std::move(shape)), trigger_(trigger) {}
    Collider(const Collider& other)
        : ComponentOf(other), pickable(other.pickable), shape_(other.shape_), trigger_(other.trigger_) {}
    ~Collider() override;

    const Shape& shape() const { return shape_; }
    void setShape(Shape shape);
    bool isTrigger() const { return trigger_; }
    void setTrigger(bool trigger);
    // Whether pointer presses and raycasts see this collider (set before it is in a scene).
    bool pickable = true;

    void awake() override;
    void onEnable() override;
    void onDisable() override;
    void onDestroy() override;

    // Engine side.
    BodyId body() const { return body_; }
    void syncBeforeStep();
    void syncAfterStep();

private:
    friend class Rigidbody;
    void createBody();
    void destroyBody();
    Shape shape_;
    bool trigger_ = false;
    BodyId body_ = 0;
    Vec3 syncedPosition_{0.0f};
    Quat syncedRotation_{1.0f, 0.0f, 0.0f, 0.0f};
    Vec3 syncedScale_{1.0f};
};

class Rigidbody : public ComponentOf<Rigidbody> {
public:
    Rigidbody() = default;
    Rigidbody(const Rigidbody& other)
        : ComponentOf(other), mass_(other.mass_), kinematic_(other.kinematic_), gravity_(other.gravity_),
          friction_(other.friction_), restitution_(other.restitution_) {}

    float mass() const { return mass_; }
    void setMass(float mass);
    bool isKinematic() const { return kinematic_; }
    void setKinematic(bool kinematic);
    bool useGravity() const { return gravity_; }
    void setUseGravity(bool gravity);
    float friction() const { return friction_; }
    void setFriction(float f) { friction_ = f; }
    float restitution() const { return restitution_; }
    void setRestitution(float r) { restitution_ = r; }

    Vec3 velocity() const;
    void setVelocity(const Vec3& velocity);
    Vec3 angularVelocity() const;
    void setAngularVelocity(const Vec3& velocity);
    void addForce(const Vec3& force, ForceMode mode = ForceMode::Force);
    bool isSleeping() const;

private:
    BodyId bodyId() const;
    float mass_ = 1.0f;
    bool kinematic_ = false;
    bool gravity_ = true;
    float friction_ = 0.6f;
    float restitution_ = 0.1f;
};

} // namespace pp
