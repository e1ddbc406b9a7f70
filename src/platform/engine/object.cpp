// Scene objects: hierarchy, transform and the active flag.
#include "platform/engine/object.h"

#include "platform/engine/scene.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>

namespace pp {

// Keeps the object tree, its transforms and its components. Only local transform values are
// stored; world values are worked out through the parents on each call, so moving a parent moves
// everything below it with nothing to refresh. Parent and child links are plain pointers, while
// components are owned. Activation and attachment are reported to the scene, which a template does
// not have.
Object::Object(std::string name, Scene* scene) : name_(std::move(name)), scene_(scene) {}
Object::~Object() = default;

bool Object::activeInHierarchy() const {
    for (const Object* o = this; o; o = o->parent_)
        if (!o->active_) return false;
    return true;
}

void Object::setActive(bool active) {
    if (active == active_) return;
    // Compared before and after the change because the flag alone may alter nothing: under an
    // inactive parent both values are false and the scene is not told.
    const bool wasActive = activeInHierarchy();
    active_ = active;
    if (!scene_ || destroyed_) return;
    const bool isActive = activeInHierarchy();
    if (wasActive && !isActive) scene_->onDeactivated(*this);
    if (!wasActive && isActive) scene_->onActivated(*this);
}

void Object::setParent(Object* parent, bool keepWorld) {
    if (parent == parent_ || parent == this) return;
    // Read while the old parent is still linked, since both depend on it. Scale is not carried
    // over, even with keepWorld.
    const Vec3 worldPos = position();
    const Quat worldRot = rotation();
    if (parent_) {
        auto& siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    parent_ = parent;
    if (parent_) parent_->children_.push_back(this);
    if (keepWorld) {
        setPosition(worldPos);
        setRotation(worldRot);
    }
}

Object* Object::child(std::string_view name) const {
    for (auto* c : children_)
        if (c->name_ == name) return c;
    return nullptr;
}

Object* Object::findDescendant(std::string_view name) const {
    for (auto* c : children_) {
        if (c->name_ == name) return c;
        if (auto* d = c->findDescendant(name)) return d;
    }
    return nullptr;
}

Mat4 Object::localMatrix() const {
    Mat4 m = glm::translate(Mat4(1.0f), localPosition_);
    m *= glm::mat4_cast(localRotation_);
    return glm::scale(m, localScale_);
}

Mat4 Object::worldMatrix() const {
    return parent_ ? parent_->worldMatrix() * localMatrix() : localMatrix();
}

Vec3 Object::position() const {
    if (!parent_) return localPosition_;
    return Vec3(parent_->worldMatrix() * Vec4(localPosition_, 1.0f));
}

Quat Object::rotation() const {
    return parent_ ? parent_->rotation() * localRotation_ : localRotation_;
}

Vec3 Object::lossyScale() const {
    return parent_ ? parent_->lossyScale() * localScale_ : localScale_;
}

void Object::setPosition(const Vec3& world) {
    if (!parent_) {
        localPosition_ = world;
        return;
    }
    // The inverse undoes the parent's move, rotation and scale: under an unrotated parent at x =
    // 10 with scale 2, world x = 14 is stored as local x = 2.
    localPosition_ = Vec3(glm::inverse(parent_->worldMatrix()) * Vec4(world, 1.0f));
}

void Object::setRotation(const Quat& world) {
    localRotation_ = parent_ ? glm::inverse(parent_->rotation()) * world : world;
}

void Object::attach(std::unique_ptr<Component> component) {
    component->object_ = this;
    Component& ref = *component;
    components_.push_back(std::move(component));
    if (scene_) scene_->onAttached(ref);
}

} // namespace pp
