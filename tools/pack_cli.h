// The command line of pairpile-pack, callable from tests as well as from main().
//
//   pairpile-pack --out DIR [--first 41] [--last 200] [--catalogue FILE] [--seed S]
//
// Writes DIR/levelPack_<p>.pak for every pack p from --first to the pack holding --last, one
// progress line per pack on `err`. Exit status: 0 done (or --help), 2 bad arguments, 1 a file
// that cannot be read or written (with one line saying which and why).
#pragma once

#include <ostream>

namespace pairpile::pack {

int runPackTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace pairpile::pack
