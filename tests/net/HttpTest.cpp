/*
 * Checks the blocking send() helper against a local FakeHttpServer. A request is built with an
 * HttpRequest factory and chained setters, and the answer comes back as an HttpResponse value
 * holding status, headers and body. Each test registers its handlers on fake.server() before
 * fake.start(). A time-out or a refused connection comes back as a response with status 0 and
 * answered() false. joinUrl is checked on its own, with no server.
 */
#include "net/Http.h"

#include "support/FakeHttp.h"

#include <chrono>
#include <gtest/gtest.h>

using namespace vornic::net;
using namespace std::chrono_literals;
using vornic::test::FakeHttpServer;

TEST(Http, ReturnsStatusHeadersAndBody) {
    FakeHttpServer fake;
    // The handler copies the Authorization header it received into the body, so the test can see
    // the header that bearer("tok") produced.
    fake.server().Get("/orders", [](const httplib::Request& req, httplib::Response& res) {
        res.status = 202;
        res.set_header("X-Trace", "abc");
        res.set_content("[{\"id\":\"1\"}] auth=" + req.get_header_value("Authorization"),
                        "application/json");
    });
    fake.start();
    auto response = send(HttpRequest::get(fake.url("/orders")).bearer("tok"));
    EXPECT_TRUE(response.success());
    EXPECT_EQ(response.status, 202);
    // The server set "X-Trace" and the lookup uses "x-trace", so header() matches this name
    // regardless of case.
    EXPECT_EQ(response.header("x-trace"), "abc");
    EXPECT_EQ(response.body, "[{\"id\":\"1\"}] auth=Bearer tok");
}

TEST(Http, SendsBodyMethodAndBasicAuthentication) {
    FakeHttpServer fake;
    std::string seen;
    // One recorder serves both POST and PUT. Each send overwrites seen, so every expectation
    // checks only the latest request.
    auto record = [&seen](const httplib::Request& req, httplib::Response& res) {
        seen = req.method + " " + req.get_header_value("Content-Type") + " " +
               req.get_header_value("Authorization") + " " + req.body;
        res.status = 409;
        res.set_content("conflict", "text/plain");
    };
    fake.server().Post("/token", record);
    fake.server().Put("/token", record);
    fake.start();

    auto request = HttpRequest::post(fake.url("/token"), formEncode({{"user", "D'Ávila & cia"}}),
                                     "application/x-www-form-urlencoded");
    // basicUser and basicPassword become a Basic Authorization header, as the expectation below
    // shows.
    request.basicUser = "id";
    request.basicPassword = "secret";
    auto response = send(request);
    EXPECT_TRUE(response.answered());
    EXPECT_FALSE(response.success()); // answered, but not 2xx: the caller judges the code
    EXPECT_EQ(response.status, 409);
    EXPECT_EQ(response.body, "conflict");
    // formEncode percent-escapes the apostrophe, both bytes of the accented letter, the spaces (as
    // %20, not +) and the ampersand.
    EXPECT_EQ(seen, "POST application/x-www-form-urlencoded Basic aWQ6c2VjcmV0 "
                    "user=D%27%C3%81vila%20%26%20cia");

    send(HttpRequest::put(fake.url("/token"), "{}", "application/json"));
    // This PUT sets no credentials, so the Authorization part is empty and leaves two spaces
    // between the fields.
    EXPECT_EQ(seen, "PUT application/json  {}");
}

TEST(Http, HungServerEndsInATimeOutNotAHang) {
    FakeHttpServer fake;
    fake.server().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(2s);
        res.set_content("late", "text/plain");
    });
    fake.start();
    const auto start = std::chrono::steady_clock::now();
    // Both limits are far below the handler's 2 s sleep, so the call must end early; the 1500 ms
    // bound shows that send() did not wait for the server.
    auto response = send(HttpRequest::get(fake.url("/slow")).timeouts(200ms, 300ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
    EXPECT_FALSE(response.answered());
    EXPECT_EQ(response.status, 0);
    EXPECT_TRUE(response.body.empty());
    // A response that was never answered still carries describe() text that a caller can log.
    EXPECT_FALSE(response.describe().empty());
}

TEST(Http, RefusedConnectionIsAValue) {
    FakeHttpServer fake;
    fake.start();
    const std::string url = fake.url("/x");
    // The URL keeps the stopped server's port, so the send below goes to a port with nothing
    // behind it.
    fake.stop(); // nothing listens there any more
    auto response = send(HttpRequest::get(url));
    EXPECT_FALSE(response.answered());
    EXPECT_EQ(response.status, 0);
}

TEST(Http, JoinsBaseAndResourceWithOneSlash) {
    const struct {
        const char* base;
        const char* resource;
        const char* url;
    } cases[] = {
        {"http://h/api", "orders", "http://h/api/orders"},
        {"http://h/api/", "/orders", "http://h/api/orders"},
        {"http://h/api", "", "http://h/api"},
    };
    // The cases cover a missing slash, a doubled slash that collapses to one, and an empty
    // resource that leaves the base unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(joinUrl(c.base, c.resource), c.url);
}
