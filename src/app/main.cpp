// pairpile: the windowed game, the headless driver and the demo.
#include "app/app.h"

int main(int argc, char** argv) { return pairpile::runApp(argc, argv); }
