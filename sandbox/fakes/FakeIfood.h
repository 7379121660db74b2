#pragma once
// A fake iFood merchant API on 127.0.0.1: OAuth (user code, token with the client-credentials,
// authorization-code and refresh-token grants), event polling and acknowledgement, order
// details, order actions (each followed by the event iFood would send next), the merchant
// status and the legacy order address of the raw-JSON viewer. Its base address serves both as
// the merchant API base and as the legacy API base.
//
// Every resource but the OAuth ones wants "Authorization: bearer <current access token>";
// anything else gets 401. Only the most recently issued access token is current.
//
// iFood itself cancels an order with a CANCELLED event; a cancelled order takes no confirm
// (409).

#include "fakes/FakeMarketplace.h"

#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace vornic::sandbox {

class FakeIfood : public FakeMarketplace {
public:
    struct Event {
        std::string id;
        std::string code;     // "PLC", "CFM", ...
        std::string fullCode; // "PLACED", "CONFIRMED", ...
        std::string orderId;
        std::string merchantId;
        std::string createdAt; // UTC, "2024-05-17T22:41:07.114Z"
        std::chrono::steady_clock::time_point queuedAt{std::chrono::steady_clock::now()};
    };
    // What the merchant portal hands out: the operator pastes userCode in the portal and gets
    // authorizationCode back; the token request pairs it with the verifier.
    struct Link {
        std::string userCode;
        std::string authorizationCodeVerifier;
        std::string authorizationCode;
    };
    struct MerchantStatus {
        std::string state = "OK"; // "OK", "WARNING", "CLOSED", "ERROR"
        bool available = true;
        std::string title = "Loja aberta";
        std::string subtitle = "Recebendo pedidos normalmente";
        std::string reopenableType; // "UNAVAILABILITY" when paused; empty: no reopenable member
    };

    // The merchant of the fixtures, known from the start with status OK.
    static constexpr const char* kMerchantId = "3f1c9a52-7b4e-4d2a-9c61-8e0f5b7a2d14";

    FakeIfood();
    ~FakeIfood() override;

    // Authorization. Until credentials are set any non-empty client id and secret are accepted.
    void setClientCredentials(std::string clientId, std::string clientSecret);
    Link createLink();
    // The authorization code the portal gives for a user code; empty for an unknown one.
    std::string authorizationCodeFor(const std::string& userCode) const;
    std::string accessToken() const;
    std::string refreshToken() const;
    // Makes a token stored elsewhere (a seeded settings row) the current one.
    void setAccessToken(std::string token);
    // The current access token stops working (401); refresh tokens still do.
    void expireTokens();
    // Events nobody acknowledges are dropped after ttl, as the marketplace forgets them after a
    // few hours (0, the default, keeps them until acknowledged).
    void setEventTtl(std::chrono::milliseconds ttl);

    // Stores the order document (its "id", "merchant"."id" and "createdAt"; a missing id or
    // createdAt is filled in) and queues its PLACED event. Returns the order id.
    std::string addOrder(nlohmann::ordered_json order);
    // Queues an event for a known or unknown order; returns the event id. createdAt defaults
    // to now.
    std::string enqueueEvent(const std::string& code, const std::string& fullCode,
                             const std::string& orderId, const std::string& createdAt = {});
    std::vector<Event> pendingEvents() const;
    std::vector<std::string> acknowledgedEventIds() const;
    // The actions received for the order, in order: "confirm", "readyToPickup", "dispatch",
    // "requestCancellation", "acceptCancellation", "denyCancellation", "statuses/rejection".
    std::vector<std::string> actionsFor(const std::string& orderId) const;
    void setMerchantStatus(const std::string& merchantId, MerchantStatus status);

private:
    using Request = httplib::Request;
    using Form = std::map<std::string, std::string>;

    // Handlers: each runs with the state mutex held.
    Reply userCode(const Request& request);
    Reply token(const Request& request);
    Reply poll(const Request& request);
    Reply acknowledge(const Request& request);
    Reply orderDetails(const Request& request);
    Reply orderAction(const Request& request);
    Reply merchantStatus(const Request& request);
    bool applyCancellation(const std::string& orderId) override;

    std::optional<Reply> refuseClient(const Form& form, bool needSecret) const;
    std::optional<Reply> refuseBearer(const Request& request) const;
    Reply issueTokens(const std::string& clientId, bool withRefreshToken);
    std::string queueEvent(const std::string& code, const std::string& fullCode,
                           const std::string& orderId, std::string createdAt);
    Link newLink();
    std::string newUuid();
    std::string newToken(const std::string& clientId);
    std::string randomText(std::size_t length, std::string_view alphabet);

    std::string clientId_;
    std::string clientSecret_;
    std::vector<Link> links_;
    std::string accessToken_;
    std::string refreshToken_;
    std::set<std::string> refreshTokens_; // every one issued stays valid
    std::map<std::string, nlohmann::ordered_json> orders_;
    std::vector<Event> events_; // pending, oldest first
    std::chrono::milliseconds eventTtl_{0};
    std::vector<std::string> acknowledged_;
    std::map<std::string, std::vector<std::string>> actions_;
    std::map<std::string, MerchantStatus> merchants_;
    std::mt19937_64 entropy_;
};

} // namespace vornic::sandbox
