// Placeholder until the Bullet world lands: behaves as the null world.
#include "platform/physics.h"

namespace pp {
std::unique_ptr<PhysicsWorld> makeBulletWorld() { return makeNullWorld(); }
} // namespace pp
