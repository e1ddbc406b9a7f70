// Object: a scene object with a name, a tag, an active flag, a parent, ordered children, a
// transform and components. Objects are made through a Scene (or Resources, for templates)
// and destroyed through Scene::destroy; a Ref to one reads as none once it is gone.
#pragma once

#include "platform/engine/component.h"
#include "platform/math.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pp {

class Scene;

class Object : public std::enable_shared_from_this<Object> {
public:
    Object(std::string name, Scene* scene);
    ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Identity
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::string& tag() const { return tag_; }
    void setTag(std::string tag) { tag_ = std::move(tag); }
    Scene* scene() const { return scene_; }            // none for a template
    bool destroyed() const { return destroyed_; }       // its destroy took effect
    bool destroyPending() const { return destroyPending_; }

    // Active flag. Deactivating ends the tasks of every component below; a first activation
    // wakes components that never woke.
    bool activeSelf() const { return active_; }
    bool activeInHierarchy() const;
    void setActive(bool active);

    // Hierarchy. setParent keeps the local transform unless keepWorld is true.
    Object* parent() const { return parent_; }
    const std::vector<Object*>& children() const { return children_; }
    void setParent(Object* parent, bool keepWorld = false);
    Object* child(std::string_view name) const;           // a direct child by name
    Object* findDescendant(std::string_view name) const;  // depth first, self excluded

    // Transform. World values go through the parents.
    const Vec3& localPosition() const { return localPosition_; }
    const Quat& localRotation() const { return localRotation_; }
    const Vec3& localScale() const { return localScale_; }
    void setLocalPosition(const Vec3& p) { localPosition_ = p; }
    void setLocalRotation(const Quat& r) { localRotation_ = r; }
    void setLocalScale(const Vec3& s) { localScale_ = s; }
    Vec3 position() const;
    Quat rotation() const;
    Vec3 lossyScale() const;
    void setPosition(const Vec3& world);
    void setRotation(const Quat& world);
    Mat4 localMatrix() const;
    Mat4 worldMatrix() const;

    // Components, in the order they were added.
    template <class T, class... Args>
    T& add(Args&&... args) {
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *component;
        attach(std::move(component));
        return ref;
    }
    template <class T>
    T* get() const {
        for (const auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> getAll() const {
        std::vector<T*> out;
        for (const auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        return out;
    }
    // This object first, then its descendants depth first; inactive ones too.
    template <class T>
    T* getInChildren() const {
        if (auto* t = get<T>()) return t;
        for (auto* c : children_)
            if (auto* t = c->getInChildren<T>()) return t;
        return nullptr;
    }
    // Every T of this object, then of its descendants depth first; inactive ones too.
    template <class T>
    std::vector<T*> getAllInChildren() const {
        std::vector<T*> out = getAll<T>();
        for (auto* c : children_) {
            const auto below = c->getAllInChildren<T>();
            out.insert(out.end(), below.begin(), below.end());
        }
        return out;
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

private:
    friend class Scene;
    friend class Resources;
    void attach(std::unique_ptr<Component> component);

    std::string name_;
    std::string tag_ = "Untagged";
    Scene* scene_ = nullptr;
    Object* parent_ = nullptr;
    std::vector<Object*> children_;
    std::vector<std::unique_ptr<Component>> components_;
    Vec3 localPosition_{0.0f};
    Quat localRotation_{1.0f, 0.0f, 0.0f, 0.0f};
    Vec3 localScale_{1.0f};
    bool active_ = true;
    bool destroyed_ = false;
    bool destroyPending_ = false;
};

} // namespace pp
