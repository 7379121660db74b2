#pragma once
// A fake Meu Pedido API on 127.0.0.1: an e-mail and password login giving a JWT with "exp",
// the list of orders under "orders/pooling" (bearer required), the order fetch (with or without
// the bearer) and the status actions, which are recorded. Only the latest token is accepted.
// Meu Pedido cancels an order by listing it "CANCELED"; a cancelled order takes no approve (400).

#include "fakes/FakeMarketplace.h"

#include <map>
#include <string>
#include <vector>

namespace vornic::sandbox {

class FakeMeuPedido : public FakeMarketplace {
public:
    static constexpr const char* kEmail = "loja@exemplo.com";
    static constexpr const char* kPassword = "s3nh\"a\\Á";

    FakeMeuPedido();
    ~FakeMeuPedido() override;

    // What the program is given as its base address: it ends in "/".
    std::string apiUrl() const { return baseUrl() + "/"; }

    // Stores the order (its "id" filled in when missing) as RECEIVED. Returns the id.
    std::string addOrder(nlohmann::ordered_json order);
    void setStatus(const std::string& id, const std::string& status);
    std::string status(const std::string& id) const;
    // The list carries every order twice.
    void setListTwice(bool twice);
    std::vector<std::string> actionsFor(const std::string& id) const;

    void setCredentials(std::string email, std::string password);
    // Seconds of life of the next tokens.
    void setTokenLife(int seconds);
    int logins() const;
    std::string token() const;
    void expireToken(); // the current token gets 401 from now on
    // The next login answers 200 with a body that is not JSON.
    void garbleNextLogin();

private:
    using Request = httplib::Request;
    Reply login(const Request& request);
    Reply list(const Request& request);
    Reply order(const Request& request);
    Reply action(const Request& request);
    bool applyCancellation(const std::string& orderId) override;
    bool authorized(const Request& request) const;

    std::string email_ = kEmail, password_ = kPassword;
    int tokenLife_ = 3600;
    int logins_ = 0;
    bool garbleLogin_ = false;
    bool listTwice_ = false;
    int counter_ = 0;
    std::string token_;
    std::vector<std::string> ids_; // in arrival order
    std::map<std::string, nlohmann::ordered_json> orders_;
    std::map<std::string, std::string> statuses_;
    std::map<std::string, std::vector<std::string>> actions_;
};

} // namespace vornic::sandbox
