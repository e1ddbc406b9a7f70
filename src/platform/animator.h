// Animator: integer parameters that drive poses of an object's children, smoothly.
//
// Each rule says "while parameter P holds V, child C turns to these Euler angles and moves to
// this local position"; the first rule whose condition holds wins, and a rule with an empty
// parameter always holds (the resting pose). Children ease toward the chosen pose each frame.
#pragma once

#include "platform/engine/component.h"
#include "platform/math.h"

#include <map>
#include <string>
#include <vector>

namespace pp {

class Animator : public ComponentOf<Animator> {
public:
    struct Rule {
        std::string parameter;       // empty: always
        int value = 0;
        std::string child;           // a direct child by name
        Vec3 localEulerDegrees{0.0f};
        Vec3 localPosition{0.0f};
    };

    std::vector<Rule> rules;
    float sharpness = 12.0f;         // how fast poses are reached (1/seconds)

    void setInteger(const std::string& name, int value) { parameters_[name] = value; }
    int getInteger(const std::string& name) const;
    void update() override;

private:
    std::map<std::string, int> parameters_;
};

} // namespace pp
