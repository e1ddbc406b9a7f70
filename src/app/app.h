// The program's entry: parses the command line and runs the window, the driver or the demo.
#pragma once

namespace pairpile {
int runApp(int argc, char** argv);
}
