// pairpile-pack: builds the downloadable level packs (see tools/pack_cli.h).
#include "tools/pack_cli.h"

#include <spdlog/sinks/stdout_color_sinks.h>   // Required for: catalogue warnings on stderr
#include <spdlog/spdlog.h>

#include <iostream>

int main(int argc, char** argv)
{
    // stdout stays free for --help; everything else is progress and warnings.
    spdlog::set_default_logger(spdlog::stderr_color_mt("pairpile-pack"));
    return pairpile::pack::runPackTool(argc, argv, std::cout, std::cerr);
}
