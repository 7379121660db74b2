/*
 * Serves iFood's authentication, event polling, order and merchant endpoints, with routes
 * registered in the constructor and bound to member handlers. Adding an order or performing an
 * order action puts events into events_. A poll returns them, filtered by merchant and trimmed by
 * the optional TTL, and an acknowledgment removes them. The token endpoint issues access and
 * refresh tokens through the client-credentials, authorization-code and refresh grants, and every
 * order or event call checks the bearer against the current access token. Public methods take
 * lock(), while handlers and helpers work on the shared state without taking it.
 */
#include "fakes/FakeIfood.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace vornic::sandbox {

namespace {

using json = nlohmann::ordered_json;

constexpr std::string_view kUpper = "ABCDEFGHJKLMNPQRSTUVWXYZ";
constexpr std::string_view kAlnum =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kHex = "0123456789abcdef";
// Six hours in seconds; it is sent as expiresIn and passed to noteTokenRequest.
constexpr int kTokenLifetime = 21600;

// The events iFood sends after each order action, in order.
struct FollowUp {
    std::string_view action;
    std::vector<std::pair<std::string, std::string>> events; // code, fullCode
};

const std::vector<FollowUp>& followUps() {
    // orderAction queues each listed event in order after a matching action, so
    // requestCancellation yields CAR and then CAN.
    static const std::vector<FollowUp> table = {
        {"confirm", {{"CFM", "CONFIRMED"}}},
        {"readyToPickup", {{"RTP", "READY_TO_PICKUP"}}},
        {"dispatch", {{"DSP", "DISPATCHED"}}},
        {"requestCancellation", {{"CAR", "CANCELLATION_REQUESTED"}, {"CAN", "CANCELLED"}}},
        {"acceptCancellation", {{"CCA", "CONSUMER_CANCELLATION_ACCEPTED"}, {"CAN", "CANCELLED"}}},
        {"denyCancellation", {{"CCD", "CONSUMER_CANCELLATION_DENIED"}}},
        {"statuses/rejection", {{"CAN", "CANCELLED"}}},
    };
    return table;
}

std::string trim(std::string_view text) {
    auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// Empty pieces are kept, trimmed to "". For example, "a,,b" gives "a", "", "b", and an empty text
// gives one empty part.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        auto end = text.find(separator, start);
        parts.push_back(trim(text.substr(start, end - start)));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

// Pairs without "=" and empty pairs are skipped. A repeated key keeps its last value.
std::map<std::string, std::string> parseForm(const std::string& body) {
    std::map<std::string, std::string> form;
    for (const auto& pair : split(body, '&')) {
        auto equals = pair.find('=');
        if (pair.empty() || equals == std::string::npos)
            continue;
        // Both sides are URL-decoded with "+" read as a space, so the client's escaping must
        // round-trip.
        form[httplib::detail::decode_url(pair.substr(0, equals), true)] =
            httplib::detail::decode_url(pair.substr(equals + 1), true);
    }
    return form;
}

// An absent field and an empty one both come back as "".
std::string field(const std::map<std::string, std::string>& form, const std::string& name) {
    auto found = form.find(name);
    return found == form.end() ? std::string() : found->second;
}

// Formats the current time as UTC "YYYY-MM-DDTHH:MM:SS.mmmZ", with milliseconds taken from the
// same clock reading.
std::string nowUtc() {
    using namespace std::chrono;
    auto now = system_clock::now();
    auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::time_t seconds = system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    char withMillis[40];
    std::snprintf(withMillis, sizeof withMillis, "%s.%03dZ", text, static_cast<int>(millis));
    return withMillis;
}

// Unpadded base64url. For example, "M" (0x4D) gives "T" from its first six bits, and the two bits
// left over, shifted up, give "Q", so the output is "TQ" with no "==".
std::string base64Url(std::string_view bytes) {
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (unsigned char byte : bytes) {
        // value keeps growing and may wrap, but only its low bits are read and those are always
        // masked to six, so the wrap is harmless.
        value = (value << 8) | byte;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += alphabet[(value >> bits) & 0x3F];
        }
    }
    if (bits > 0)
        out += alphabet[(value << (6 - bits)) & 0x3F];
    return out;
}

// Because the code is exactly three digits, string comparison matches numeric order: "507" passes,
// while "514" and "50a" fail.
bool isCancellationCode(const std::string& code) {
    return code.size() == 3 && std::all_of(code.begin(), code.end(), ::isdigit) && code >= "501" &&
           code <= "513";
}

} // namespace

// Seeds the generator for ids, codes and tokens.
FakeIfood::FakeIfood() : entropy_(std::random_device{}()) {
    // The default merchant has a status from the start, so merchantStatus answers for it before
    // any order exists.
    merchants_[kMerchantId] = MerchantStatus{};
    auto bind = [this](Reply (FakeIfood::*handler)(const Request&)) {
        return [this, handler](const Request& request) { return (this->*handler)(request); };
    };
    // The dots in the version segment are escaped so the pattern matches them literally.
    route("POST", "/authentication/v1\\.0/oauth/userCode", bind(&FakeIfood::userCode));
    route("POST", "/authentication/v1\\.0/oauth/token", bind(&FakeIfood::token));
    // The client sends "events%3Apolling"; the server matches the decoded path.
    route("GET", "/order/v1\\.0/events:polling", bind(&FakeIfood::poll));
    route("POST", "/order/v1\\.0/events/acknowledgment", bind(&FakeIfood::acknowledge));
    route("GET", "/order/v1\\.0/orders/([^/]+)", bind(&FakeIfood::orderDetails));
    route("POST",
          "/order/v1\\.0/orders/([^/]+)/(confirm|readyToPickup|dispatch|requestCancellation|"
          "acceptCancellation|denyCancellation|statuses/rejection)",
          bind(&FakeIfood::orderAction));
    route("GET", "/merchant/v1\\.0/merchants/([^/]+)/status", bind(&FakeIfood::merchantStatus));
    // Legacy order address, used only to show an order's raw JSON.
    route("GET", "/v1\\.0/orders/([^/]+)/?", bind(&FakeIfood::orderDetails));
}

FakeIfood::~FakeIfood() {
    stop();
}

// ---- public API ------------------------------------------------------------------------------

void FakeIfood::setClientCredentials(std::string clientId, std::string clientSecret) {
    auto guard = lock();
    clientId_ = std::move(clientId);
    clientSecret_ = std::move(clientSecret);
}

FakeIfood::Link FakeIfood::createLink() {
    auto guard = lock();
    return newLink();
}

// Looks up the link by user code and returns "" when none has it. Links are never removed, so old
// codes stay findable.
std::string FakeIfood::authorizationCodeFor(const std::string& userCode) const {
    auto guard = lock();
    for (const auto& link : links_)
        if (link.userCode == userCode)
            return link.authorizationCode;
    return {};
}

std::string FakeIfood::accessToken() const {
    auto guard = lock();
    return accessToken_;
}

std::string FakeIfood::refreshToken() const {
    auto guard = lock();
    return refreshToken_;
}

void FakeIfood::setAccessToken(std::string token) {
    auto guard = lock();
    accessToken_ = std::move(token);
}

// Only the access token is cleared. Refresh tokens stay valid, and refuseBearer refuses every
// bearer until a grant issues a new one.
void FakeIfood::expireTokens() {
    auto guard = lock();
    accessToken_.clear();
}

std::string FakeIfood::addOrder(nlohmann::ordered_json order) {
    auto guard = lock();
    // A missing or non-string id is replaced by a fresh UUID, so a numeric id is overwritten.
    // createdAt is filled the same way.
    if (!order.contains("id") || !order["id"].is_string())
        order["id"] = newUuid();
    if (!order.contains("createdAt") || !order["createdAt"].is_string())
        order["createdAt"] = nowUtc();
    std::string id = order["id"];
    std::string createdAt = order["createdAt"];
    orders_[id] = std::move(order);
    // Re-adding an existing id replaces the document and queues another PLACED event.
    notePlaced(id);
    queueEvent("PLC", "PLACED", id, createdAt);
    return id;
}

std::string FakeIfood::enqueueEvent(const std::string& code, const std::string& fullCode,
                                    const std::string& orderId, const std::string& createdAt) {
    auto guard = lock();
    // An empty createdAt means now. The order need not exist, and queueEvent then uses the default
    // merchant.
    return queueEvent(code, fullCode, orderId, createdAt.empty() ? nowUtc() : createdAt);
}

std::vector<FakeIfood::Event> FakeIfood::pendingEvents() const {
    auto guard = lock();
    // A copy of the events not yet acknowledged and not dropped by the TTL.
    return events_;
}

std::vector<std::string> FakeIfood::acknowledgedEventIds() const {
    auto guard = lock();
    return acknowledged_;
}

std::vector<std::string> FakeIfood::actionsFor(const std::string& orderId) const {
    auto guard = lock();
    auto found = actions_.find(orderId);
    return found == actions_.end() ? std::vector<std::string>() : found->second;
}

void FakeIfood::setMerchantStatus(const std::string& merchantId, MerchantStatus status) {
    auto guard = lock();
    merchants_[merchantId] = std::move(status);
}

// ---- handlers --------------------------------------------------------------------------------

Reply FakeIfood::userCode(const Request& request) {
    Form form = parseForm(request.body);
    // This step needs only the client id; the secret is checked at the token step.
    if (auto refused = refuseClient(form, false))
        return *refused;
    Link link = newLink();
    // The verification address points back at this server, and the complete form appends the user
    // code as "c".
    std::string verification = baseUrl() + "/apps/code";
    return Reply::json(200, {{"userCode", link.userCode},
                             {"authorizationCodeVerifier", link.authorizationCodeVerifier},
                             {"verificationUrl", verification},
                             {"verificationUrlComplete", verification + "?c=" + link.userCode},
                             {"expiresIn", 600}});
}

Reply FakeIfood::token(const Request& request) {
    // A wrong content type is refused before noteTokenRequest, so only form-encoded requests are
    // counted, refused grants included.
    if (!request.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded"))
        return Reply::error(415, "UnsupportedMediaType", "Use application/x-www-form-urlencoded");
    noteTokenRequest(kTokenLifetime);
    Form form = parseForm(request.body);
    if (auto refused = refuseClient(form, true))
        return *refused;
    // clientId becomes the sub claim of the new tokens.
    std::string grant = field(form, "grantType");
    std::string clientId = field(form, "clientId");
    if (grant == "client_credentials")
        return issueTokens(clientId, false);
    if (grant == "authorization_code") {
        // Links are never consumed, so the same authorization code can be exchanged more than
        // once.
        auto link = std::find_if(links_.begin(), links_.end(), [&form](const Link& l) {
            return l.authorizationCode == field(form, "authorizationCode");
        });
        // An empty code is refused even if a link were found.
        if (link == links_.end() || field(form, "authorizationCode").empty())
            return Reply::error(401, "Unauthorized", "Invalid authorization code");
        if (link->authorizationCodeVerifier != field(form, "authorizationCodeVerifier"))
            return Reply::error(401, "Unauthorized", "Invalid authorization code verifier");
        return issueTokens(clientId, true);
    }
    if (grant == "refresh_token") {
        // refreshTokens_ only grows, so every refresh token ever issued stays valid, and each use
        // issues a new pair.
        if (!refreshTokens_.contains(field(form, "refreshToken")))
            return Reply::error(401, "Unauthorized", "Invalid refresh token");
        return issueTokens(clientId, true);
    }
    // The client-credentials grant returns no refresh token, so only the other two grants can
    // later refresh.
    return Reply::error(400, "BadRequest", "Unsupported grantType: " + grant);
}

void FakeIfood::setEventTtl(std::chrono::milliseconds ttl) {
    auto guard = lock();
    // Zero or a negative value turns expiry off.
    eventTtl_ = ttl;
}

Reply FakeIfood::poll(const Request& request) {
    if (auto refused = refuseBearer(request))
        return *refused;
    // Expired events are erased from the queue for good, before the merchant filter. For example,
    // with a 500 ms TTL an event queued 600 ms ago is gone from pendingEvents too.
    if (eventTtl_.count() > 0) {
        const auto oldest = std::chrono::steady_clock::now() - eventTtl_;
        std::erase_if(events_, [&](const Event& e) { return e.queuedAt < oldest; });
    }
    std::set<std::string> merchants;
    // Entries are trimmed. A present but empty header yields the set {""}, which matches only
    // events whose merchant id is "".
    if (request.has_header("x-polling-merchants"))
        for (auto& id : split(request.get_header_value("x-polling-merchants"), ','))
            merchants.insert(id);
    json events = json::array();
    // Polling leaves events queued, so they come back on every poll until acknowledged or expired.
    for (const auto& event : events_) {
        if (!merchants.empty() && !merchants.contains(event.merchantId))
            continue;
        events.push_back({{"id", event.id},
                          {"code", event.code},
                          {"fullCode", event.fullCode},
                          {"orderId", event.orderId},
                          {"merchantId", event.merchantId},
                          {"createdAt", event.createdAt},
                          {"salesChannel", "IFOOD"}});
    }
    // iFood answers "no events" with 204 and no body.
    return events.empty() ? Reply::empty(204) : Reply::json(200, events);
}

Reply FakeIfood::acknowledge(const Request& request) {
    if (auto refused = refuseBearer(request))
        return *refused;
    json body = json::parse(request.body, nullptr, false);
    if (!body.is_array())
        return Reply::error(400, "BadRequest", "Expected an array of {\"id\": ...}");
    // Every entry is validated before any state changes, so one bad entry refuses the whole batch.
    std::vector<std::string> ids;
    for (const auto& entry : body) {
        if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string())
            return Reply::error(400, "BadRequest", "Every entry needs a string id");
        ids.push_back(entry["id"]);
    }
    // Unknown ids are still recorded as acknowledged, and erasing an id removes every event that
    // has it.
    for (const auto& id : ids) {
        acknowledged_.push_back(id);
        std::erase_if(events_, [&id](const Event& event) { return event.id == id; });
    }
    return Reply::empty(202);
}

Reply FakeIfood::orderDetails(const Request& request) {
    if (auto refused = refuseBearer(request))
        return *refused;
    // Serves both the current and the legacy route; matches[1] is the order id in each.
    auto order = orders_.find(request.matches[1]);
    if (order == orders_.end())
        return Reply::error(404, "NotFound", "Order not found");
    return Reply::json(200, order->second);
}

Reply FakeIfood::orderAction(const Request& request) {
    if (auto refused = refuseBearer(request))
        return *refused;
    std::string orderId = request.matches[1];
    std::string action = request.matches[2];
    if (!orders_.contains(orderId))
        return Reply::error(404, "NotFound", "Order not found");
    // Only requestCancellation needs a body, and its code must pass isCancellationCode before
    // anything is recorded.
    if (action == "requestCancellation") {
        json body = json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.contains("reason") || !body["reason"].is_string() ||
            !body.contains("cancellationCode") || !body["cancellationCode"].is_string())
            return Reply::error(400, "BadRequest", "Expected {\"reason\", \"cancellationCode\"}");
        if (!isCancellationCode(body["cancellationCode"]))
            return Reply::error(400, "BadRequest", "Invalid cancellationCode");
    }
    // Only confirm is refused for a cancelled order. Other actions are not state-checked and may
    // repeat.
    if (action == "confirm" && isCancelled(orderId))
        return Reply::error(409, "Conflict", "Order already cancelled");
    // Recorded before the follow-up events are queued, and only after every refusal above.
    actions_[orderId].push_back(action);
    if (action == "confirm")
        noteConfirmed(orderId);
    else if (action == "dispatch")
        noteDispatched(orderId);
    else if (action == "requestCancellation")
        noteCancelled(orderId);
    // Follow-up events use the current time, not the order's createdAt.
    for (const auto& followUp : followUps())
        if (followUp.action == action)
            for (const auto& [code, fullCode] : followUp.events)
                queueEvent(code, fullCode, orderId, nowUtc());
    return Reply::empty(202);
}

bool FakeIfood::applyCancellation(const std::string& orderId) {
    // A cancellation by the marketplace only queues CANCELLED; it records no action and does not
    // call noteCancelled.
    if (!orders_.contains(orderId))
        return false;
    queueEvent("CAN", "CANCELLED", orderId, nowUtc());
    return true;
}

Reply FakeIfood::merchantStatus(const Request& request) {
    if (auto refused = refuseBearer(request))
        return *refused;
    auto merchant = merchants_.find(request.matches[1]);
    if (merchant == merchants_.end())
        return Reply::error(404, "NotFound", "Merchant not found");
    const MerchantStatus& status = merchant->second;
    json operation = {{"operation", "DELIVERY"},
                      {"salesChannel", "IFOOD"},
                      {"available", status.available},
                      {"state", status.state},
                      {"message", {{"title", status.title}, {"subtitle", status.subtitle}}}};
    // The reopenable block appears only when a type is set, and its identifier is a new UUID on
    // every call.
    if (!status.reopenableType.empty())
        operation["reopenable"] = {
            {"identifier", newUuid()}, {"type", status.reopenableType}, {"reopenable", true}};
    return Reply::json(200, json::array({operation}));
}

// ---- helpers (state mutex held) --------------------------------------------------------------

std::optional<Reply> FakeIfood::refuseClient(const Form& form, bool needSecret) const {
    std::string id = field(form, "clientId");
    std::string secret = field(form, "clientSecret");
    // When no client id or secret has been configured, any non-empty value passes; otherwise the
    // value must match exactly.
    bool known = clientId_.empty() ? !id.empty() : id == clientId_;
    bool secretOk =
        !needSecret || (clientSecret_.empty() ? !secret.empty() : secret == clientSecret_);
    if (known && secretOk)
        return std::nullopt;
    return Reply::error(401, "Unauthorized", "Invalid client credentials");
}

std::optional<Reply> FakeIfood::refuseBearer(const Request& request) const {
    std::string header = request.get_header_value("Authorization");
    auto space = header.find(' ');
    std::string scheme = header.substr(0, space);
    // The scheme is compared case-insensitively, so "BEARER abc" passes. The token is everything
    // after the first space, so a second space breaks the match.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), ::tolower);
    if (space != std::string::npos && scheme == "bearer" && !accessToken_.empty() &&
        header.substr(space + 1) == accessToken_)
        return std::nullopt;
    return Reply::error(401, "Unauthorized", "Invalid or expired access token");
}

Reply FakeIfood::issueTokens(const std::string& clientId, bool withRefreshToken) {
    // Replaces the access token at once, so the previous one gets 401 from now on.
    accessToken_ = newToken(clientId);
    json answer = {{"accessToken", accessToken_}};
    // The refresh token joins refreshTokens_ and is never removed.
    if (withRefreshToken) {
        refreshToken_ = newToken(clientId);
        refreshTokens_.insert(refreshToken_);
        answer["refreshToken"] = refreshToken_;
    }
    answer["type"] = "bearer";
    answer["expiresIn"] = kTokenLifetime;
    return Reply::json(200, answer);
}

std::string FakeIfood::queueEvent(const std::string& code, const std::string& fullCode,
                                  const std::string& orderId, std::string createdAt) {
    // The merchant comes from the order's merchant.id when that is a string; otherwise, and for
    // unknown orders, the default merchant is used.
    std::string merchantId = kMerchantId;
    if (auto order = orders_.find(orderId); order != orders_.end()) {
        const json& document = order->second;
        if (document.contains("merchant") && document["merchant"].contains("id") &&
            document["merchant"]["id"].is_string())
            merchantId = document["merchant"]["id"];
    }
    // Gives a new merchant a default status so merchantStatus answers for it, without overwriting
    // a status a test has set.
    merchants_.try_emplace(merchantId);
    Event event{newUuid(), code, fullCode, orderId, merchantId, std::move(createdAt)};
    events_.push_back(event);
    return event.id;
}

FakeIfood::Link FakeIfood::newLink() {
    // Each link is stored before it is returned, so authorizationCodeFor and the token grant can
    // find it later.
    Link link{randomText(4, kUpper) + "-" + randomText(4, kUpper), randomText(128, kAlnum),
              randomText(7, kUpper)};
    links_.push_back(link);
    return link;
}

std::string FakeIfood::newUuid() {
    std::string id = randomText(32, kHex);
    // Index 12 starts the third group, and index 16 starts the fourth once the hyphens are added.
    id[12] = '4';                    // version 4
    id[16] = "89ab"[entropy_() % 4]; // RFC 4122 variant
    return id.substr(0, 8) + "-" + id.substr(8, 4) + "-" + id.substr(12, 4) + "-" +
           id.substr(16, 4) + "-" + id.substr(20);
}

// Shaped like the JWTs iFood hands out, so column sizes meet realistic lengths.
std::string FakeIfood::newToken(const std::string& clientId) {
    json claims = {{"sub", clientId},
                   {"iss", "fake-ifood"},
                   {"merchant_scope", json::array({kMerchantId})},
                   {"jti", newUuid()}};
    // Each token differs through its jti, and the 342-character third segment makes the tokens as
    // long as real ones.
    return base64Url(R"({"alg":"RS512"})") + "." + base64Url(claims.dump()) + "." +
           randomText(342, kAlnum);
}

std::string FakeIfood::randomText(std::size_t length, std::string_view alphabet) {
    std::string text(length, ' ');
    for (auto& c : text)
        c = alphabet[entropy_() % alphabet.size()];
    return text;
}

} // namespace vornic::sandbox
