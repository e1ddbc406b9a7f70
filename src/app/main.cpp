// pairpile: the windowed game, the headless driver and the demo; in a browser, the page's game.
#include "app/app.h"
#include "app/web_app.h"

int main(int argc, char** argv) {
#ifdef __EMSCRIPTEN__
    (void)argc;
    (void)argv;
    return pairpile::runWebApp();
#else
    return pairpile::runApp(argc, argv);
#endif
}
