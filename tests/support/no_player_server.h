// Keeps every test away from the player's own game server (see no_player_server.cpp).
#pragma once

namespace testing_support {

// An address where nothing answers: a refused connection at once.
inline constexpr const char* kNowhere = "http://127.0.0.1:9/";

// Whether the running engine's web settings point at the default port of `make run`'s server.
bool pointsAtPlayerServer();

} // namespace testing_support
