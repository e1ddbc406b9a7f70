// Flow builds on level: allowed.
#include "flow/game.h"
#include "level/pile.h"
