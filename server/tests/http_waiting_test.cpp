// Requests whose handler waits on another process run beside the event loops: a connection on the
// same loop as a waiting request is answered meanwhile.
#include "http_server.h"
#include "server_fixture.h"

#include <gtest/gtest.h>


namespace pairpile::server::testing {
namespace {

// "/store" stands for a request on a remote store: held until the test lets it go. Anything else is
// answered at once.
class StoreHandler : public GatedHandler {
public:
    Reply handle(const Request& request, const Peer&) override {
        if (request.target() != "/store") return textReply(request, http::status::ok, "at once");
        hold();
        return textReply(request, http::status::ok, "from the store");
    }
    bool waits(const Request& request) const override { return request.target() == "/store"; }
};

TEST(HttpServerWaiting, ARequestOnARemoteStoreHoldsUpNoOtherConnectionOfItsLoop) {
    StoreHandler handler;
    HttpServer http(handler, HttpLimits{}, 1, 1);  // one event loop: every connection shares it
    const auto endpoint = http.listen(tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    std::thread serving([&] { http.run(); });

    Response stored;
    std::thread waiting([&] {
        Client c(endpoint.port());
        stored = c.get("/store");
    });
    handler.waitUntilEntered();
    std::vector<std::string> answers;
    try {
        for (int n = 0; n < 3; ++n) answers.push_back(Client(endpoint.port()).get("/health").body());
    } catch (const std::exception& e) {
        ADD_FAILURE() << "a connection beside the waiting request got no answer: " << e.what();
    }
    handler.open();
    waiting.join();
    http.stop();
    serving.join();
    EXPECT_EQ(answers, (std::vector<std::string>(3, "at once")));
    EXPECT_EQ(stored.result(), http::status::ok);
    EXPECT_EQ(stored.body(), "from the store");
}

}  // namespace
}  // namespace pairpile::server::testing
