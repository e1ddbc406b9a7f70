// A physics world that moves nothing and hits nothing, for scenes that need no physics.
#include "platform/physics.h"

#include <unordered_map>

namespace pp {
namespace {

// Stores each body's description and answers reads from it, so a pose given to setPose is what
// position() and rotation() return. Time changes nothing: step() ignores its duration and reports
// no contacts, while forces and angular velocities are dropped. Linear velocity sits in a map of
// its own and reads back as set, without moving the body. For an unknown id, the pose reads give
// the origin and identity, and user() gives null.
class NullWorld final : public PhysicsWorld {
public:
    BodyId add(const BodyDesc& desc) override {
        // Ids count up from 1 because Collider reads 0 as no body. They are not reused: after
        // adding 1 and removing it, the next add returns 2.
        const BodyId id = next_++;
        bodies_[id] = desc;
        return id;
    }
    void remove(BodyId body) override { bodies_.erase(body); }
    void setPose(BodyId body, const Vec3& p, const Quat& r) override {
        if (auto* b = find(body)) { b->position = p; b->rotation = r; }
    }
    Vec3 position(BodyId body) const override { auto* b = find(body); return b ? b->position : Vec3(0.0f); }
    Quat rotation(BodyId body) const override { auto* b = find(body); return b ? b->rotation : Quat(1, 0, 0, 0); }
    void setScale(BodyId body, const Vec3& s) override { if (auto* b = find(body)) b->scale = s; }
    void setVelocity(BodyId body, const Vec3& v) override { velocity_[body] = v; }
    Vec3 velocity(BodyId body) const override { auto it = velocity_.find(body); return it == velocity_.end() ? Vec3(0.0f) : it->second; }
    void setAngularVelocity(BodyId, const Vec3&) override {}
    Vec3 angularVelocity(BodyId) const override { return Vec3(0.0f); }
    void setKinematic(BodyId body, bool k) override { if (auto* b = find(body)) b->kinematic = k; }
    void setGravity(BodyId body, bool g) override { if (auto* b = find(body)) b->gravity = g; }
    void setTrigger(BodyId body, bool t) override { if (auto* b = find(body)) b->trigger = t; }
    void setMass(BodyId body, float m) override { if (auto* b = find(body)) b->mass = m; }
    void addForce(BodyId, const Vec3&, ForceMode) override {}
    // Makes Collider::syncAfterStep return early, so objects keep the pose they were given.
    bool sleeping(BodyId) const override { return true; }
    std::vector<ContactEvent> step(float) override { return {}; }
    std::optional<RayHit> raycast(const Vec3&, const Vec3&, float) const override { return std::nullopt; }
    void* user(BodyId body) const override { auto* b = find(body); return b ? b->user : nullptr; }

private:
    // The pointer survives later adds, since an unordered_map does not move its elements on
    // rehash, but not removal of that body.
    BodyDesc* find(BodyId id) { auto it = bodies_.find(id); return it == bodies_.end() ? nullptr : &it->second; }
    const BodyDesc* find(BodyId id) const { auto it = bodies_.find(id); return it == bodies_.end() ? nullptr : &it->second; }
    std::unordered_map<BodyId, BodyDesc> bodies_;
    std::unordered_map<BodyId, Vec3> velocity_;
    BodyId next_ = 1;
};

} // namespace

std::unique_ptr<PhysicsWorld> makeNullWorld() { return std::make_unique<NullWorld>(); }

} // namespace pp
