// Requests whose handler waits on another process run beside the event loops: a connection on the
// same loop as a waiting request is answered meanwhile. Requests answered later (a save in a batch) are
// answered from whichever thread ends their work, on the connection they came on.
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

// "/later" is handed to a thread of the test, which answers it once let go (as a batch thread answers a
// save); "/worker" is answered from a worker thread; "/dropped" is never answered by the handler.
class LaterHandler : public RequestHandler {
public:
    Reply handle(const Request& request, const Peer&) override {
        return textReply(request, http::status::ok, "at once");
    }
    bool answersLater(const Request& request) const override { return request.target() != "/now"; }
    void handleLater(const Peer&, const std::shared_ptr<Responder>& responder) override {
        const auto target = responder->request().target();
        if (target == "/worker") {
            return responder->answerFromWorker(
                [responder] { return Reply(textReply(responder->request(), http::status::ok, "from a worker")); });
        }
        if (target != "/later") return;  // dropped
        const std::lock_guard lock(mutex_);
        held_ = responder;
        changed_.notify_all();
    }
    void answerHeldOnAnotherThread() {
        std::shared_ptr<Responder> held;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return held_ != nullptr; });
            held = std::move(held_);
        }
        std::thread([held] { held->answer(textReply(held->request(), http::status::ok, "from later")); }).join();
    }
    bool waitUntilHolding() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return held_ != nullptr; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::shared_ptr<Responder> held_;
};

TEST(HttpServerWaiting, ARequestAnsweredLaterHoldsUpNoOneAndIsAnsweredOnItsOwnConnection) {
    LaterHandler handler;
    HttpServer http(handler, HttpLimits{}, 1, 1);  // one event loop: every connection shares it
    const auto endpoint = http.listen(tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    std::thread serving([&] { http.run(); });

    Client waiting(endpoint.port());
    Response later;
    std::thread asking([&] { later = waiting.get("/later"); });
    ASSERT_TRUE(handler.waitUntilHolding());
    std::string beside;
    try {
        beside = Client(endpoint.port()).get("/now").body();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "a connection beside the request answered later got no answer: " << e.what();
    }
    handler.answerHeldOnAnotherThread();
    asking.join();
    // The connection it came on goes on serving.
    const auto next = waiting.get("/worker");
    http.stop();
    serving.join();
    EXPECT_EQ(beside, "at once");
    EXPECT_EQ(later.result(), http::status::ok);
    EXPECT_EQ(later.body(), "from later");
    EXPECT_EQ(next.body(), "from a worker");
}

TEST(HttpServerWaiting, ARequestTheHandlerNeverAnswersGets500RatherThanHanging) {
    LaterHandler handler;
    HttpServer http(handler, HttpLimits{}, 1, 1);
    const auto endpoint = http.listen(tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    std::thread serving([&] { http.run(); });
    const auto dropped = Client(endpoint.port()).get("/dropped");
    http.stop();
    serving.join();
    EXPECT_EQ(dropped.result(), http::status::internal_server_error);
}

}  // namespace
}  // namespace pairpile::server::testing
