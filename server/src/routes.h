// Which endpoint answers which request path; everything unknown is 404.
#pragma once

#include "http_types.h"

namespace pairpile::server {

class PackFiles;

class Routes : public RequestHandler {
public:
    explicit Routes(PackFiles& packs);
    Reply handle(const Request& request, const Peer& peer) override;

private:
    PackFiles& packs_;
};

}  // namespace pairpile::server
