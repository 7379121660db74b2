#pragma once
// Believable iFood orders from the sample catalogue (db/sample.sql): random customers with
// Brazilian names and addresses, items with flavours and extras, combos, payments with change,
// some scheduled. The same seed gives the same orders.

#include <nlohmann/json.hpp>
#include <random>
#include <string>

namespace vornic::sandbox {

class OrderGenerator {
public:
    OrderGenerator(unsigned seed, std::string merchantId);

    // A new order document, with a fresh id and createdAt = now (UTC).
    nlohmann::ordered_json next();

private:
    int pick(int from, int to);
    bool chance(double p);
    template <typename T, size_t N> const T& any(const T (&list)[N]) {
        return list[static_cast<size_t>(pick(0, int(N) - 1))];
    }
    nlohmann::ordered_json customer();
    nlohmann::ordered_json address();
    nlohmann::ordered_json item(double& subTotal);
    nlohmann::ordered_json combo(double& subTotal);
    nlohmann::ordered_json payments(double amount);
    std::string uuid();

    std::mt19937 random_;
    std::string merchantId_;
    int counter_ = 0;
};

} // namespace vornic::sandbox
