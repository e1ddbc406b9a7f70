// Request dispatch by path.
#include "routes.h"

#include "pack_files.h"

namespace pairpile::server {

Routes::Routes(PackFiles& packs) : packs_(packs) {}

Reply Routes::handle(const Request& request, const Peer&) {
    const auto path = targetPath(request.target());
    if (path == "/health") return textReply(request, http::status::ok, "ok");
    if (PackFiles::isPackPath(path)) return packs_.serve(request);
    return textReply(request, http::status::not_found, "not found\n");
}

}  // namespace pairpile::server
