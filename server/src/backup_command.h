// `pairpile-server backup --db sqlite:FILE --to FILE`: a consistent copy of the embedded ranking, taken
// while a server may be running on it.
#pragma once

#include <string>
#include <vector>

namespace pairpile::server {

// The arguments after "backup"; the exit code (0 once the copy is in place).
int runBackupCommand(const std::vector<std::string>& arguments);

}  // namespace pairpile::server
