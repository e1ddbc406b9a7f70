// Command line and mode selection.
#include "app/app.h"

#include "platform/log.h"

namespace pairpile {
int runApp(int, char**) {
    pp::log::init();
    return 0;
}
} // namespace pairpile
