// The engine naming the game's pack folders and including a game folder.
#include "play/pile_object.h"
const char* kFolder = "levelPack_";
