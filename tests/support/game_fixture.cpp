// Test templates for the game fixture.
#include "support/game_fixture.h"

#include "play/pile_object.h"
#include "platform/physics.h"
#include "platform/render.h"

namespace testing_support {

// Registers a one-object template: addTemplate(2, 1) makes "Levels/2/1" with the object name "1".
// The one size goes to both the drawn box and the collider, so the two must change together.
pp::Object& GameEngine::addTemplate(int level, int n, float size) {
    auto& t = engine->resources().createTemplate("Levels/" + std::to_string(level) + "/" + std::to_string(n),
                                                 std::to_string(n));
    t.setTag("object");
    pp::Shape box;
    box.size = pp::Vec3(size);
    t.add<pp::MeshRenderer>(pp::MeshDesc{"box", pp::Vec3(size)}, pp::Vec4(1, 0, 0, 1));
    t.add<pp::Collider>(box);
    t.add<pp::Rigidbody>();
    t.add<pairpile::PileObject>();
    return t;
}

} // namespace testing_support
