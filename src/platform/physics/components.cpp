// Rigidbody and Collider: the bridge between scene objects and the scene's physics world.
#include "platform/engine/engine.h"
#include "platform/physics.h"

namespace pp {

// ---- Collider

Collider::~Collider() { destroyBody(); }

void Collider::awake() {}
void Collider::onEnable() { createBody(); }
void Collider::onDisable() { destroyBody(); }
void Collider::onDestroy() { destroyBody(); }

// Does nothing when a body exists or the object has no scene, so repeated enables add no second
// body. Without a Rigidbody the mass, kinematic, gravity, friction and restitution fields keep
// BodyDesc's defaults.
void Collider::createBody() {
    if (body_ || !object().scene()) return;
    Object& o = object();
    BodyDesc desc;
    desc.shape = shape_;
    desc.position = o.position();
    desc.rotation = o.rotation();
    // A scale of (-2, 0, 1) reaches the world as (2, 0.001, 1).
    desc.scale = glm::max(glm::abs(o.lossyScale()), Vec3(1e-3f));
    desc.trigger = trigger_;
    desc.pickable = pickable;
    desc.user = &o;
    if (const auto* rb = o.get<Rigidbody>()) {
        // Zero or negative mass becomes 1, the same substitution Rigidbody::setMass makes.
        desc.mass = rb->mass() > 0.0f ? rb->mass() : 1.0f;
        desc.kinematic = rb->isKinematic();
        desc.gravity = rb->useGravity();
        desc.friction = rb->friction();
        desc.restitution = rb->restitution();
    }
    Scene& scene = *o.scene();
    body_ = scene.physics().add(desc);
    // Records what the world was just given, so the next syncBeforeStep pushes only later changes.
    syncedPosition_ = desc.position;
    syncedRotation_ = desc.rotation;
    syncedScale_ = desc.scale;
    scene.addCollider(this);
}

// A zero body_ makes repeated calls harmless, as disable, destroy and the destructor can follow
// one another. While body_ is set, the object must still have its scene, which is used here
// unchecked.
void Collider::destroyBody() {
    if (!body_) return;
    Scene& scene = *object().scene();
    scene.physics().remove(body_);
    scene.removeCollider(this);
    body_ = 0;
}

void Collider::setShape(Shape shape) {
    shape_ = std::move(shape);
    // A live body is rebuilt to take the new shape, so ids read earlier must be fetched again, and
    // createBody passes no velocity on. Without a body the shape waits for the next createBody.
    if (body_) {
        destroyBody();
        createBody();
    }
}

void Collider::setTrigger(bool trigger) {
    trigger_ = trigger;
    if (body_) object().scene()->physics().setTrigger(body_, trigger);
}

void Collider::syncBeforeStep() {
    if (!body_) return;
    Object& o = object();
    PhysicsWorld& world = o.scene()->physics();
    // A merge shrinks objects through zero on its last step; the world never sees a flat or
    // mirrored shape.
    const Vec3 scale = glm::max(glm::abs(o.lossyScale()), Vec3(1e-3f));
    if (scale != syncedScale_) {
        world.setScale(body_, scale);
        syncedScale_ = scale;
    }
    const Vec3 position = o.position();
    const Quat rotation = o.rotation();
    // Holds only when something other than the simulation moved the object, because syncAfterStep
    // stores the pose it wrote.
    if (position != syncedPosition_ || rotation != syncedRotation_) {
        world.setPose(body_, position, rotation);
        syncedPosition_ = position;
        syncedRotation_ = rotation;
    }
}

void Collider::syncAfterStep() {
    if (!body_) return;
    Object& o = object();
    PhysicsWorld& world = o.scene()->physics();
    // What sleeps did not move in the step, what is static never does.
    if (world.sleeping(body_)) return;
    const auto* rb = o.get<Rigidbody>();
    // Only bodies driven by the simulation write back; for kinematic and static ones the object's
    // pose leads.
    if (!rb || rb->isKinematic()) return;
    syncedPosition_ = world.position(body_);
    syncedRotation_ = world.rotation(body_);
    o.setPosition(syncedPosition_);
    o.setRotation(syncedRotation_);
    // Parents may scale or round the pose: remember what the object now reads.
    syncedPosition_ = o.position();
    // Keeping the world's raw values would make the next syncBeforeStep see a change and push the
    // pose back.
    syncedRotation_ = o.rotation();
}

// ---- Rigidbody

BodyId Rigidbody::bodyId() const {
    const auto* c = object().get<Collider>();
    // 0 stands for both no Collider and a Collider without a body; the methods below test for it
    // before touching the scene.
    return c ? c->body() : 0;
}

void Rigidbody::setMass(float mass) {
    // Stored even without a body, so a later createBody can pick it up.
    mass_ = mass;
    if (auto id = bodyId()) object().scene()->physics().setMass(id, mass > 0.0f ? mass : 1.0f);
}

void Rigidbody::setKinematic(bool kinematic) {
    kinematic_ = kinematic;
    if (auto id = bodyId()) object().scene()->physics().setKinematic(id, kinematic);
}

void Rigidbody::setUseGravity(bool gravity) {
    gravity_ = gravity;
    if (auto id = bodyId()) object().scene()->physics().setGravity(id, gravity);
}

Vec3 Rigidbody::velocity() const {
    auto id = bodyId();
    return id ? object().scene()->physics().velocity(id) : Vec3(0.0f);
}

void Rigidbody::setVelocity(const Vec3& v) {
    // Nothing is stored here, so a velocity set while there is no body is dropped.
    if (auto id = bodyId()) object().scene()->physics().setVelocity(id, v);
}

Vec3 Rigidbody::angularVelocity() const {
    auto id = bodyId();
    return id ? object().scene()->physics().angularVelocity(id) : Vec3(0.0f);
}

void Rigidbody::setAngularVelocity(const Vec3& v) {
    if (auto id = bodyId()) object().scene()->physics().setAngularVelocity(id, v);
}

void Rigidbody::addForce(const Vec3& force, ForceMode mode) {
    if (auto id = bodyId()) object().scene()->physics().addForce(id, force, mode);
}

bool Rigidbody::isSleeping() const {
    auto id = bodyId();
    // No body counts as asleep.
    return id ? object().scene()->physics().sleeping(id) : true;
}

} // namespace pp
