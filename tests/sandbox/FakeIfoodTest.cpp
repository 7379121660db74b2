/*
 * Exercises the FakeIfood server through IfoodClient, which sends form-encoded token requests,
 * bearer-authenticated GETs and JSON POSTs over net::send. The fake keeps state that tests set
 * directly and read back after each HTTP call: orders added with addOrder, pending events,
 * recorded requests and actions, the current access token, and faults queued per path. Most tests
 * use the FakeIfoodTest fixture, which starts the fake and seeds the same access token on both
 * sides, so calls pass authentication without a token request. An order's events stay pending
 * until acknowledged, and each action on an order appends its own events.
 */
#include "fakes/FakeIfood.h"

#include "net/Http.h"

#include <chrono>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace vornic;
using namespace std::chrono_literals;
using json = nlohmann::ordered_json;
using sandbox::FakeIfood;

namespace {

// The file is read from the source tree. A missing file gives an empty stream, which json::parse
// rejects by throwing, so the test fails at once.
json fixture(const std::string& name) {
    std::ifstream file(std::string(VORNIC_SOURCE_DIR) + "/tests/fixtures/ifood/" + name);
    return json::parse(file);
}

// Speaks to the fake the way the connector does: the same paths, headers and bodies.
class IfoodClient {
public:
    explicit IfoodClient(const FakeIfood& fake) : fake_(fake) {}

    // Sends the fields url-encoded with none of the bearer headers, which is how the
    // authentication endpoints are called.
    net::HttpResponse form(const std::string& path, const std::vector<net::Header>& fields) {
        return net::send(net::HttpRequest::post(fake_.baseUrl() + path, net::formEncode(fields),
                                                "application/x-www-form-urlencoded"));
    }
    // Puts the fixed clientId "client" and clientSecret "secret" ahead of the grant fields. Only a
    // 200 answer replaces token, so a refused request keeps the previous token for later calls. A
    // 200 body without accessToken sets it to an empty string.
    net::HttpResponse tokenRequest(const std::vector<net::Header>& grantFields) {
        std::vector<net::Header> fields = {{"clientId", "client"}, {"clientSecret", "secret"}};
        fields.insert(fields.end(), grantFields.begin(), grantFields.end());
        auto response = form("/authentication/v1.0/oauth/token", fields);
        if (response.status == 200)
            token = json::parse(response.body).value("accessToken", "");
        return response;
    }
    // Extra headers are added after the three standard ones. The first limit is fixed at 2000 ms
    // and the second comes from the caller: QueuedFaultsHitOnlyTheirPathOnce passes 300 ms to cut
    // short a delayed answer.
    net::HttpResponse get(const std::string& path, const std::vector<net::Header>& extra = {},
                          std::chrono::milliseconds timeout = 5000ms) {
        auto request = withHeaders(net::HttpRequest::get(fake_.baseUrl() + path));
        for (const auto& [name, value] : extra)
            request.header(name, value);
        request.timeouts(2000ms, timeout);
        return net::send(request);
    }
    net::HttpResponse post(const std::string& path, const std::string& body = {}) {
        return net::send(
            withHeaders(net::HttpRequest::post(fake_.baseUrl() + path, body, "application/json")));
    }
    // The colon of events:polling is sent escaped as %3A; the fake records the path unescaped, as
    // MerchantFilterHeaderLimitsTheEvents checks.
    net::HttpResponse poll(const std::vector<net::Header>& extra = {}) {
        return get("/order/v1.0/events%3Apolling?groups=ORDER_STATUS", extra);
    }
    net::HttpResponse ack(const std::string& eventId) {
        // The acknowledgment body is a JSON array of objects, each holding one event id.
        return post("/order/v1.0/events/acknowledgment", json::array({{{"id", eventId}}}).dump());
    }

    std::string token;

private:
    // Takes the request by value and returns the copy with headers added. The scheme is written in
    // lowercase "bearer", which the recorded request in MerchantFilterHeaderLimitsTheEvents
    // confirms.
    net::HttpRequest withHeaders(net::HttpRequest request) const {
        return request.header("cache-control", "no-cache")
            .header("Accept", "application/json")
            .header("Authorization", "bearer " + token);
    }
    // A reference, so the client must not outlive the fake it talks to.
    const FakeIfood& fake_;
};

struct FakeIfoodTest : ::testing::Test {
    // Starts the fake and gives both sides the same token, so requests are authorised before any
    // token request. Because tokenRequests is not bumped here, DayFiguresCountEachOrderOnce
    // expects exactly one.
    FakeIfoodTest() {
        fake.start();
        client.token = "seeded-token";
        fake.setAccessToken("seeded-token");
    }
    FakeIfood fake;
    // Initialised after fake because members are built in declaration order, so the reference
    // points to a constructed server.
    IfoodClient client{fake};
};

// Collects fullCode in queue order, so one EXPECT_EQ checks both which events were queued and
// their order.
std::vector<std::string> fullCodes(const std::vector<FakeIfood::Event>& events) {
    std::vector<std::string> codes;
    codes.reserve(events.size());
    for (const auto& event : events)
        codes.push_back(event.fullCode);
    return codes;
}

} // namespace

TEST(FakeIfoodAuth, LinkingThenRefreshIssuesCurrentTokens) {
    FakeIfood fake;
    fake.start();
    IfoodClient client(fake);

    auto code = client.form("/authentication/v1.0/oauth/userCode", {{"clientId", "client"}});
    ASSERT_EQ(code.status, 200) << code.body;
    auto link = json::parse(code.body);
    // Gets the authorization code tied to the user code straight from the fake, the step a person
    // would take when linking the store.
    std::string authorizationCode = fake.authorizationCodeFor(link["userCode"]);
    ASSERT_FALSE(authorizationCode.empty());

    auto wrongVerifier = client.tokenRequest({{"grantType", "authorization_code"},
                                              {"authorizationCode", authorizationCode},
                                              {"authorizationCodeVerifier", "other"}});
    // A wrong verifier is refused with 401. The same code is exchanged successfully just below, so
    // a refusal does not use the code up.
    EXPECT_EQ(wrongVerifier.status, 401);

    auto exchanged =
        client.tokenRequest({{"grantType", "authorization_code"},
                             {"authorizationCode", authorizationCode},
                             {"authorizationCodeVerifier", link["authorizationCodeVerifier"]}});
    ASSERT_EQ(exchanged.status, 200) << exchanged.body;
    auto tokens = json::parse(exchanged.body);
    EXPECT_EQ(tokens["accessToken"], fake.accessToken());
    EXPECT_FALSE(tokens.value("refreshToken", "").empty());
    EXPECT_FALSE(tokens["expiresIn"].is_null());
    // 204 means the new token was accepted and no event is pending.
    EXPECT_EQ(client.poll().status, 204);

    std::string first = client.token;
    auto refreshed = client.tokenRequest({{"grantType", "refresh_token"},
                                          {"authorizationCode", authorizationCode},
                                          {"refreshToken", tokens["refreshToken"]}});
    ASSERT_EQ(refreshed.status, 200) << refreshed.body;
    EXPECT_NE(client.token, first);
    EXPECT_EQ(client.poll().status, 204);
    client.token = first; // only the newest access token is current
    EXPECT_EQ(client.poll().status, 401);
}

TEST(FakeIfoodAuth, RefusesBadClientsGrantsAndBodies) {
    FakeIfood fake;
    // The credentials are set explicitly, so the "guess" secret below is known to be wrong.
    fake.setClientCredentials("client", "secret");
    fake.start();
    IfoodClient client(fake);
    struct Case {
        const char* what;
        std::vector<net::Header> fields;
        long status;
    };
    const Case cases[] = {
        {"client credentials", {{"grantType", "client_credentials"}}, 200},
        {"unknown refresh token", {{"grantType", "refresh_token"}, {"refreshToken", "x"}}, 401},
        {"unknown authorization code",
         {{"grantType", "authorization_code"},
          {"authorizationCode", "NOPE"},
          {"authorizationCodeVerifier", "v"}},
         401},
        {"unknown grant", {{"grantType", "password"}}, 400},
    };
    for (const auto& c : cases)
        EXPECT_EQ(client.tokenRequest(c.fields).status, c.status) << c.what;
    EXPECT_TRUE(json::parse(client.tokenRequest({{"grantType", "client_credentials"}}).body)
                    .contains("accessToken"));

    auto wrongSecret = client.form(
        "/authentication/v1.0/oauth/token",
        {{"clientId", "client"}, {"clientSecret", "guess"}, {"grantType", "client_credentials"}});
    EXPECT_EQ(wrongSecret.status, 401);
    auto asJson = net::send(net::HttpRequest::post(
        fake.baseUrl() + "/authentication/v1.0/oauth/token",
        R"({"clientId":"client","clientSecret":"secret","grantType":"client_credentials"})",
        "application/json"));
    // The same fields sent as JSON get 415, so the token endpoint accepts only a form-encoded
    // body.
    EXPECT_EQ(asJson.status, 415);
}

TEST_F(FakeIfoodTest, StaleTokenGets401OnEveryResourceUntilRefreshed) {
    std::string orderId = fake.addOrder(fixture("delivery_pizza_credit.json"));
    auto refresh = client.tokenRequest({{"grantType", "client_credentials"}});
    ASSERT_EQ(refresh.status, 200);
    // Expiry also voids the token just issued, so every resource below answers 401 until a new
    // token request.
    fake.expireTokens();
    const std::string paths[] = {
        "/order/v1.0/events%3Apolling?groups=ORDER_STATUS", "/order/v1.0/orders/" + orderId,
        "/merchant/v1.0/merchants/" + std::string(FakeIfood::kMerchantId) + "/status",
        "/v1.0/orders/" + orderId + "/"};
    for (const auto& path : paths)
        EXPECT_EQ(client.get(path).status, 401) << path;
    EXPECT_EQ(client.post("/order/v1.0/orders/" + orderId + "/confirm").status, 401);
    // The refused confirm is not recorded as an action.
    EXPECT_TRUE(fake.actionsFor(orderId).empty());

    ASSERT_EQ(client.tokenRequest({{"grantType", "client_credentials"}}).status, 200);
    for (const auto& path : paths)
        EXPECT_EQ(client.get(path).status, 200) << path;
}

TEST_F(FakeIfoodTest, EventsComeBackUntilAcknowledged) {
    json order = fixture("takeout_cash_change.json");
    std::string orderId = fake.addOrder(order);

    // Polling twice returns the same event, because polling does not consume it; only an
    // acknowledgment does.
    for (int poll = 0; poll < 2; ++poll) {
        auto answer = client.poll();
        ASSERT_EQ(answer.status, 200);
        auto events = json::parse(answer.body);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]["fullCode"], "PLACED");
        EXPECT_EQ(events[0]["code"], "PLC");
        EXPECT_EQ(events[0]["orderId"], orderId);
        EXPECT_EQ(events[0]["merchantId"], FakeIfood::kMerchantId);
        EXPECT_EQ(events[0]["createdAt"], order["createdAt"]);
    }
    std::string eventId = fake.pendingEvents().at(0).id;
    auto acked = client.ack(eventId);
    EXPECT_EQ(acked.status, 202);
    EXPECT_EQ(client.poll().status, 204);
    EXPECT_TRUE(fake.pendingEvents().empty());
    EXPECT_EQ(fake.acknowledgedEventIds(), std::vector<std::string>{eventId});
    // A body that is not valid JSON is refused with 400.
    EXPECT_EQ(client.post("/order/v1.0/events/acknowledgment", "{\"id\":").status, 400);
}

TEST_F(FakeIfoodTest, MerchantFilterHeaderLimitsTheEvents) {
    json other = fixture("combos.json");
    other["id"] = "other-order";
    other["merchant"]["id"] = "other-merchant";
    fake.addOrder(other);
    fake.addOrder(fixture("combos.json"));

    auto count = [&](const std::vector<net::Header>& headers) {
        auto answer = client.poll(headers);
        return answer.status == 200 ? json::parse(answer.body).size() : 0u;
    };
    EXPECT_EQ(count({}), 2u);
    EXPECT_EQ(count({{"x-polling-merchants", "other-merchant"}}), 1u);
    // The header takes a comma-separated list, and an order matches if its merchant appears
    // anywhere in the list.
    EXPECT_EQ(count({{"x-polling-merchants", std::string("nobody,") + FakeIfood::kMerchantId}}),
              1u);
    EXPECT_EQ(count({{"x-polling-merchants", "nobody"}}), 0u);

    // The last recorded request is the "nobody" poll. The path is stored unescaped with the query
    // kept separately, and header lookup ignores case.
    auto recorded = fake.requests().back();
    EXPECT_EQ(recorded.method, "GET");
    EXPECT_EQ(recorded.path, "/order/v1.0/events:polling");
    EXPECT_EQ(recorded.query, "groups=ORDER_STATUS");
    EXPECT_EQ(recorded.header("X-Polling-Merchants"), "nobody");
    EXPECT_EQ(recorded.header("authorization"), "bearer seeded-token");
}

TEST_F(FakeIfoodTest, ActionsAreRecordedAndFollowedByTheirEvents) {
    json order = fixture("delivery_pizza_credit.json");
    std::string id = fake.addOrder(order);
    auto details = client.get("/order/v1.0/orders/" + id);
    ASSERT_EQ(details.status, 200);
    EXPECT_EQ(json::parse(details.body), order);
    EXPECT_EQ(json::parse(client.get("/v1.0/orders/" + id + "/").body)["id"], id);
    EXPECT_EQ(client.get("/order/v1.0/orders/unknown").status, 404);
    // Acknowledging PLACED first leaves the queue holding only the events caused by each action
    // below.
    ASSERT_EQ(client.ack(fake.pendingEvents().at(0).id).status, 202);

    struct Case {
        std::string path;
        std::string body;
        std::vector<std::string> events;
    };
    // The actions run in order against one order. Each case lists every event its action queues;
    // two of the actions queue a second, CANCELLED event.
    const Case cases[] = {
        {"confirm", "", {"CONFIRMED"}},
        {"readyToPickup", "", {"READY_TO_PICKUP"}},
        {"dispatch", "", {"DISPATCHED"}},
        {"requestCancellation",
         R"({"reason":"PROBLEMAS DE SISTEMA","cancellationCode":"501"})",
         {"CANCELLATION_REQUESTED", "CANCELLED"}},
        {"acceptCancellation", "", {"CONSUMER_CANCELLATION_ACCEPTED", "CANCELLED"}},
        {"denyCancellation", "", {"CONSUMER_CANCELLATION_DENIED"}},
        {"statuses/rejection", "", {"CANCELLED"}},
    };
    std::vector<std::string> sent;
    for (const auto& c : cases) {
        auto answer = client.post("/order/v1.0/orders/" + id + "/" + c.path, c.body);
        EXPECT_EQ(answer.status, 202) << c.path << " " << answer.body;
        EXPECT_EQ(fullCodes(fake.pendingEvents()), c.events) << c.path;
        for (const auto& event : fake.pendingEvents())
            EXPECT_EQ(event.orderId, id);
        // Acknowledging everything before the next case keeps each comparison limited to that
        // action's events.
        for (const auto& event : fake.pendingEvents())
            client.ack(event.id);
        sent.push_back(c.path);
    }
    EXPECT_EQ(fake.actionsFor(id), sent);

    // The bad bodies are an empty body, an unknown cancellationCode, and JSON broken by unescaped
    // quotes. Each gets 400 and, as checked below, adds no action.
    const std::string badBodies[] = {"", R"({"reason":"X","cancellationCode":"999"})",
                                     R"({"reason":"A "B"","cancellationCode":"501"})"};
    for (const auto& body : badBodies)
        EXPECT_EQ(client.post("/order/v1.0/orders/" + id + "/requestCancellation", body).status,
                  400)
            << body;
    EXPECT_EQ(client.post("/order/v1.0/orders/unknown/confirm").status, 404);
    EXPECT_EQ(fake.actionsFor(id), sent);
    EXPECT_TRUE(fake.pendingEvents().empty());
}

TEST_F(FakeIfoodTest, MerchantStatusAnswersOneOperation) {
    const std::string path =
        "/merchant/v1.0/merchants/" + std::string(FakeIfood::kMerchantId) + "/status";
    auto open = json::parse(client.get(path).body);
    ASSERT_TRUE(open.is_array());
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0]["state"], "OK");
    EXPECT_FALSE(open[0].contains("reopenable"));

    // The title, subtitle and reopenable type passed in come back under message and reopenable;
    // the OK answer above had no reopenable at all.
    fake.setMerchantStatus(FakeIfood::kMerchantId,
                           {"CLOSED", false, "Loja pausada", "Pausa programada", "UNAVAILABILITY"});
    auto closed = json::parse(client.get(path).body)[0];
    EXPECT_EQ(closed["state"], "CLOSED");
    EXPECT_EQ(closed["reopenable"]["type"], "UNAVAILABILITY");
    EXPECT_EQ(closed["message"]["title"], "Loja pausada");
    EXPECT_EQ(closed["message"]["subtitle"], "Pausa programada");
    EXPECT_EQ(client.get("/merchant/v1.0/merchants/unknown/status").status, 404);
}

TEST_F(FakeIfoodTest, QueuedFaultsHitOnlyTheirPathOnce) {
    std::string id = fake.addOrder(fixture("combos.json"));
    // A fault is matched by path prefix: the one queued under /order/v1.0/events hits the polling
    // path. Each fault serves one request only, and the merchant status call is untouched.
    fake.failNext("/order/v1.0/events", 503, R"({"message":"busy"})");
    fake.malformNext("/order/v1.0/orders/");

    EXPECT_EQ(
        client.get("/merchant/v1.0/merchants/" + std::string(FakeIfood::kMerchantId) + "/status")
            .status,
        200);
    auto failed = client.poll();
    EXPECT_EQ(failed.status, 503);
    EXPECT_EQ(failed.body, R"({"message":"busy"})");
    EXPECT_EQ(client.poll().status, 200);

    auto malformed = client.get("/order/v1.0/orders/" + id);
    EXPECT_EQ(malformed.status, 200);
    // Parsing with exceptions off returns a discarded value for a truncated body instead of
    // throwing.
    EXPECT_TRUE(json::parse(malformed.body, nullptr, false).is_discarded());
    EXPECT_FALSE(
        json::parse(client.get("/order/v1.0/orders/" + id).body, nullptr, false).is_discarded());

    // The 1500 ms delay exceeds the 300 ms client limit. The next request is served at once, so
    // the delay was used up.
    fake.delayNext("/order/v1.0/orders/", 1500ms);
    auto slow = client.get("/order/v1.0/orders/" + id, {}, 300ms);
    EXPECT_FALSE(slow.answered()); // the client's time-out ends it
    EXPECT_EQ(client.get("/order/v1.0/orders/" + id).status, 200);

    auto unknown = client.get("/nowhere");
    EXPECT_EQ(unknown.status, 404);
    // Requests to unknown paths are recorded too.
    EXPECT_EQ(fake.requests().back().path, "/nowhere");
}

TEST_F(FakeIfoodTest, FailRateSpoilsAShareOfAnswers) {
    fake.addOrder(fixture("combos.json"));
    // An answer counts as spoiled unless it is a 200 with parsable JSON. A 1 ms slow answer still
    // counts as good, so even at rate 1.0 the count stays below 30.
    auto spoiled = [&](int count) {
        int bad = 0;
        for (int i = 0; i < count; ++i) {
            auto answer = client.poll({});
            bool good =
                answer.status == 200 && !json::parse(answer.body, nullptr, false).is_discarded();
            bad += good ? 0 : 1;
        }
        return bad;
    };
    fake.setFailRate(1.0, 7, 1ms); // slow answers come back in time: only errors and truncation
    int all = spoiled(30);
    EXPECT_GT(all, 10);
    EXPECT_LT(all, 30);
    fake.setFailRate(0.3, 7, 1ms);
    int some = spoiled(60);
    EXPECT_GT(some, 0);
    EXPECT_LT(some, 40);
    fake.setFailRate(0, 0);
    EXPECT_EQ(spoiled(10), 0);
}

TEST(FakeIfoodServer, StopEndsASlowAnswerAtOnce) {
    FakeIfood fake;
    fake.start();
    fake.delayNext("/", 60s);
    IfoodClient client(fake);
    // The poll runs on another thread, and the loop waits up to 2 s for the fake to record it, so
    // stop() lands while the 60 s delay is under way.
    auto pending = std::async(std::launch::async, [&client] { return client.poll(); });
    for (int i = 0; i < 200 && fake.requests().empty(); ++i)
        std::this_thread::sleep_for(10ms);
    auto before = std::chrono::steady_clock::now();
    fake.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
    // get() waits for the poll's thread, which holds a reference to client, before client and fake
    // are destroyed.
    pending.get();
}

TEST_F(FakeIfoodTest, DayFiguresCountEachOrderOnce) {
    ASSERT_EQ(client.tokenRequest({{"grantType", "client_credentials"}}).status, 200);
    const std::string first = fake.addOrder(fixture("delivery_pizza_credit.json"));
    // A JSON object holding only an id is enough for addOrder.
    const std::string second = fake.addOrder(json{{"id", "second"}});
    for (int i = 0; i < 2; ++i) // a confirmation sent again counts once
        EXPECT_EQ(client.post("/order/v1.0/orders/" + first + "/confirm").status, 202);
    EXPECT_EQ(client
                  .post("/order/v1.0/orders/" + second + "/requestCancellation",
                        R"({"reason":"PROBLEMAS DE SISTEMA","cancellationCode":"501"})")
                  .status,
              202);
    // Confirming an order after its cancellation gets 409.
    EXPECT_EQ(client.post("/order/v1.0/orders/" + second + "/confirm").status, 409);

    const auto f = fake.figures();
    EXPECT_EQ(f.placed, 2);
    EXPECT_EQ(f.confirmed, 1); // a cancelled order's late confirmation is not a confirmation
    EXPECT_EQ(f.cancelled, 1);
    EXPECT_EQ(f.confirmations.size(), 1U);
    EXPECT_EQ(f.tokenRequests, 1);
}

// iFood cancels on its side with a CANCELLED event. Before the store's confirmation the order
// can no longer be confirmed; after dispatch, or a second time, iFood does not cancel it.
TEST_F(FakeIfoodTest, MarketplaceCancellationIsAnEventAndEndsTheConfirmations) {
    using Cancel = FakeIfood::MarketplaceCancel;
    // Three orders in different states: early stays unconfirmed, late is confirmed, and gone is
    // confirmed and dispatched.
    const std::string early = fake.addOrder(json{{"id", "early"}});
    const std::string late = fake.addOrder(json{{"id", "late"}});
    const std::string gone = fake.addOrder(json{{"id", "gone"}});
    for (const auto& event : fake.pendingEvents())
        client.ack(event.id);
    ASSERT_EQ(client.post("/order/v1.0/orders/" + late + "/confirm").status, 202);
    ASSERT_EQ(client.post("/order/v1.0/orders/" + gone + "/confirm").status, 202);
    ASSERT_EQ(client.post("/order/v1.0/orders/" + gone + "/dispatch").status, 202);
    for (const auto& event : fake.pendingEvents())
        client.ack(event.id);

    struct Case {
        std::string id;
        Cancel outcome;
    };
    // The cases run in order, so the second early entry meets an order that the first entry
    // already cancelled.
    const Case cases[] = {{early, Cancel::BeforeConfirm},
                          {late, Cancel::AfterConfirm},
                          {gone, Cancel::Refused},
                          {early, Cancel::Refused}, // cancelled already
                          {"unknown", Cancel::Refused}};
    for (const auto& c : cases)
        EXPECT_EQ(fake.cancelByMarketplace(c.id), c.outcome) << c.id;

    // Only early and late got CANCELLED events, queued in the order the cancellations ran.
    const auto events = fake.pendingEvents();
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(events[0].orderId, early);
    EXPECT_EQ(events[1].orderId, late);
    for (const auto& event : events)
        EXPECT_EQ(event.fullCode, "CANCELLED");
    EXPECT_EQ(client.post("/order/v1.0/orders/" + early + "/confirm").status, 409);
    EXPECT_EQ(fake.figures().cancelled, 2);
    // late and gone still count as confirmed; a marketplace cancellation after confirmation does
    // not undo the confirmation count.
    EXPECT_EQ(fake.figures().confirmed, 2);
}
