// pairpile-pack's arguments, checks and progress lines.
#include "tools/pack_cli.h"

#include "tools/pack_builder.h"

#include <CLI/CLI.hpp>         // Required for: the command line and --help
#include <pairpile/version.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace pairpile::pack {
namespace {

namespace fs = std::filesystem;

constexpr int kBadArguments = 2;
constexpr int kFileFailure = 1;

} // namespace

// Stops at the first failed check. The output folder is not created until the arguments, the
// catalogue and the builder have all been accepted, so a mistyped option leaves the disk as it
// was.
int runPackTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    CLI::App app{"pairpile-pack: builds the level packs levelPack_<p>.pak (levels p to p + 19) "
                 "for the levels after the built-in ones, from the object catalogue."};
    std::string outDir;
    // These initial values double as the defaults shown by --help: capture_default_str() reads the
    // variable when it is called, so each must be set before its option is added.
    int first = kFirstPackLevel;
    int last = 200;
    std::string catalogueFile = (assetDir() / "catalogue.json").string();
    std::uint64_t seed = 1;
    app.set_version_flag("--version", std::string("pairpile-pack ") + kVersion);
    app.add_option("--out", outDir, "Folder the packs are written to (made when missing)")->required();
    app.add_option("--first", first, "First level of the first pack: 41, 61, 81, ...")
        ->capture_default_str()
        ->check(CLI::Range(kFirstPackLevel, maxLevel()));
    app.add_option("--last", last, "A level the last pack must hold; that pack is built whole")
        ->capture_default_str()
        ->check(CLI::Range(kFirstPackLevel, maxLevel()));
    app.add_option("--catalogue", catalogueFile, "The object catalogue")->capture_default_str();
    app.add_option("--seed", seed, "Seed of the level generator; the same seed gives the same packs")
        ->capture_default_str();

    // CLI11 also throws for --help and --version. exit() prints the text to out and returns 0 for
    // those; real parse errors go to err, and their various codes all become kBadArguments.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e, out, err);
        return code == 0 ? 0 : kBadArguments;
    }
    // The range check alone lets through a level inside a pack: 50 is in range but belongs to the
    // pack starting at 41, so it is refused here.
    if (packFirstLevel(first) != first) {
        err << "pairpile-pack: --first " << first << " does not start a pack (41, 61, 81, ...)\n";
        return kBadArguments;
    }
    // Each option was range-checked on its own. Without this test the loop below would run zero
    // times and report success with 0 packs.
    if (last < first) {
        err << "pairpile-pack: --last " << last << " comes before --first " << first << "\n";
        return kBadArguments;
    }

    const fs::path catalogueFilePath(catalogueFile);
    std::error_code error;
    // The error_code overload returns false for a missing path instead of throwing, so that case
    // ends in a message too.
    if (!fs::is_regular_file(catalogueFilePath, error)) {
        err << "pairpile-pack: cannot read the catalogue " << catalogueFile << ": not a file\n";
        return kFileFailure;
    }
    const auto catalogue = ObjectCatalogue::load(catalogueFilePath);
    if (catalogue.empty()) {
        err << "pairpile-pack: cannot read the catalogue " << catalogueFile << ": no usable kinds in it\n";
        return kFileFailure;
    }
    std::string problem;
    const auto builder = PackBuilder::make(catalogue, seed, problem);
    if (!builder) {
        err << "pairpile-pack: " << catalogueFile << ": " << problem << "\n";
        return kFileFailure;
    }

    const fs::path dir(outDir);
    fs::create_directories(dir, error);
    // The result of create_directories() is not used because it is false for a folder that already
    // exists; error and is_directory() decide instead.
    if (error || !fs::is_directory(dir)) {
        err << "pairpile-pack: cannot make the folder " << outDir << ": "
            << (error ? error.message() : std::string("a file of that name is in the way")) << "\n";
        return kFileFailure;
    }

    const auto started = std::chrono::steady_clock::now();
    int packs = 0;
    // Steps by whole packs, so the last one may run past --last: 185 and 200 both end with the
    // pack 181-200.
    for (int p = first; p <= last; p += kPackSize) {
        PackSummary summary;
        // An empty string means success. A failure ends the run, and packs finished in earlier
        // rounds are not removed here.
        if (problem = builder->writePack(dir, p, summary); !problem.empty()) {
            err << "pairpile-pack: " << problem << "\n";
            return kFileFailure;
        }
        err << packFileName(p) << ": levels " << p << "-" << p + kPackSize - 1 << ", " << summary.pileTemplates
            << " pile templates, " << pairsFor(p) << " to " << pairsFor(p + kPackSize - 1) << " pairs";
        for (const int shown : summary.newPackLevels) err << ", new pack np_" << shown;
        // Rounds up to whole KiB: 1024 bytes print as 1, 1025 as 2.
        err << ", " << (summary.bytes + 1023) / 1024 << " KiB\n";
        ++packs;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    err << "pairpile-pack: " << packs << " packs in " << outDir << " (" << took.count() << " s)\n";
    return 0;
}

} // namespace pairpile::pack
