// A level file that reaches up into flow: the cycle the check must refuse.
#include "level/pile.h"
#include "flow/game.h"
