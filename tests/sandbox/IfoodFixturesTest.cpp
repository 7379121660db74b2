// The iFood order documents of tests/fixtures/ifood: each one must hold what the order import
// reads, add up like a real order, and together they must keep covering the cases the README
// lists.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>

using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

// Pairs a fixture's file name, which sorts the list and labels failures, with its parsed document;
// a file that is not JSON holds a discarded value here instead of throwing during the load.
struct Fixture {
    std::string name;
    json document;
};

// Reads every .json file directly under tests/fixtures/ifood in the source tree and sorts them by
// file name, so runs report failures in the same order whatever order the directory iteration
// gives.
std::vector<Fixture> loadFixtures() {
    std::vector<Fixture> fixtures;
    for (const auto& entry :
         fs::directory_iterator(fs::path(VORNIC_SOURCE_DIR) / "tests/fixtures/ifood")) {
        if (entry.path().extension() != ".json")
            continue;
        std::ifstream file(entry.path());
        // With no callback and exceptions off, invalid JSON becomes a discarded value, which the
        // first test reports per file instead of the whole load aborting.
        fixtures.push_back({entry.path().filename().string(), json::parse(file, nullptr, false)});
    }
    std::sort(fixtures.begin(), fixtures.end(),
              [](const Fixture& a, const Fixture& b) { return a.name < b.name; });
    return fixtures;
}

// Lookups that answer null or 0 for a missing member: a broken fixture fails, never crashes.
const json& member(const json& object, const char* name) {
    // Static so the returned reference outlives the call; a default json is null, so it compares
    // unequal to any string, has size 0 and iterates as an empty range.
    static const json missing;
    return object.is_object() && object.contains(name) ? object[name] : missing;
}

double number(const json& object, const char* name) {
    const json& value = member(object, name);
    // Integers and floats both convert; anything else counts as 0, so a missing price shows up as
    // a failed sum rather than an exception.
    return value.is_number() ? value.get<double>() : 0;
}

bool hasNumber(const json& object, const char* member) {
    return object.is_object() && object.contains(member) && object[member].is_number();
}

// An empty string fails too, so a member that is present but blank counts as missing.
bool hasText(const json& object, const char* member) {
    return object.is_object() && object.contains(member) && object[member].is_string() &&
           !object[member].get<std::string>().empty();
}

// A missing or non-array member sums to 0, which lets orders without additionalFees or benefits
// still balance.
double sumOf(const json& array, const char* member) {
    double sum = 0;
    if (array.is_array())
        for (const auto& entry : array)
            sum += number(entry, member);
    return sum;
}

// Tolerance of half a cent: float noise such as 0.1 + 0.2 versus 0.3 passes, while a one-cent
// mismatch of 0.01 fails.
bool near(double a, double b) {
    return std::fabs(a - b) < 0.005;
}

// What the import reads without a presence test, and the sums a real order satisfies.
void expectImportable(const std::string& name, const json& order) {
    // Every failure inside this function is labelled with the fixture's file name.
    SCOPED_TRACE(name);
    // ASSERT leaves only this function, so the caller still goes on to check the remaining
    // fixtures.
    ASSERT_TRUE(order.is_object());
    for (const char* member : {"id", "displayId", "createdAt", "orderType"})
        EXPECT_TRUE(hasText(order, member)) << member;
    EXPECT_TRUE(hasText(member(order, "customer"), "id"));
    EXPECT_TRUE(hasText(member(order, "customer"), "name"));
    const json& total = member(order, "total");
    for (const char* member : {"subTotal", "deliveryFee", "orderAmount"})
        EXPECT_TRUE(hasNumber(total, member)) << member;

    const json& items = member(order, "items");
    ASSERT_TRUE(items.is_array() && !items.empty());
    double subTotal = 0;
    for (const auto& item : items) {
        EXPECT_TRUE(hasText(item, "name"));
        EXPECT_TRUE(member(item, "quantity").is_number_integer());
        for (const char* member : {"unitPrice", "price", "optionsPrice", "totalPrice"})
            EXPECT_TRUE(hasNumber(item, member)) << member;
        // Items without options get an empty array, so their optionsPrice must then be 0 for the
        // check below to pass.
        json options = item.value("options", json::array());
        for (const auto& option : options) {
            EXPECT_TRUE(hasText(option, "name"));
            EXPECT_TRUE(member(option, "quantity").is_number_integer());
            EXPECT_TRUE(hasNumber(option, "unitPrice") && hasNumber(option, "price"));
        }
        EXPECT_TRUE(near(sumOf(options, "price"), number(item, "optionsPrice")));
        // optionsPrice is per unit: unitPrice 20, optionsPrice 5 and quantity 2 require totalPrice
        // 50.
        EXPECT_TRUE(near(number(item, "totalPrice"),
                         (number(item, "unitPrice") + number(item, "optionsPrice")) *
                             number(item, "quantity")))
            << member(item, "name");
        subTotal += number(item, "totalPrice");
    }
    // The order's subTotal must equal the sum of the items' totalPrice values.
    EXPECT_TRUE(near(subTotal, number(total, "subTotal")));

    const json& methods = member(member(order, "payments"), "methods");
    ASSERT_TRUE(methods.is_array() && !methods.empty());
    for (const auto& method : methods)
        EXPECT_TRUE(hasNumber(method, "value"));
    // The payment methods together must pay exactly the order amount.
    EXPECT_TRUE(near(sumOf(methods, "value"), number(total, "orderAmount")));
    double fees = sumOf(member(order, "additionalFees"), "value");
    double benefits = sumOf(member(order, "benefits"), "value");
    // For example, subTotal 50, deliveryFee 7, fees 1.5 and benefits 10 require orderAmount 48.5.
    EXPECT_TRUE(near(number(total, "orderAmount"),
                     number(total, "subTotal") + number(total, "deliveryFee") + fees - benefits));

    const json& address = member(member(order, "delivery"), "deliveryAddress");
    // A null member never equals the string, so only explicit DELIVERY orders must carry a full
    // address.
    if (member(order, "orderType") == "DELIVERY") {
        for (const char* name :
             {"streetName", "streetNumber", "neighborhood", "city", "state", "postalCode"})
            EXPECT_TRUE(hasText(address, name)) << name;
    }
    if (member(order, "orderTiming") == "SCHEDULED") {
        EXPECT_TRUE(hasText(member(order, "schedule"), "deliveryDateTimeEnd"));
    }
    if (member(order, "orderType") == "INDOOR") {
        EXPECT_TRUE(hasText(member(order, "indoor"), "mode"));
    }
}

// A missing items member is null, which iterates as empty, so the answer is then false.
bool anyItem(const json& order, const std::function<bool(const json&)>& test) {
    const json& items = member(order, "items");
    return std::any_of(items.begin(), items.end(), test);
}

// A missing or non-string externalCode reaches the test as an empty string, which has no dots.
bool anyOption(const json& order, const std::function<bool(const std::string&)>& test) {
    return anyItem(order, [&test](const json& item) {
        for (const auto& option : member(item, "options")) {
            const json& code = member(option, "externalCode");
            if (test(code.is_string() ? code.get<std::string>() : std::string()))
                return true;
        }
        return false;
    });
}

bool anyPayment(const json& order, const std::function<bool(const json&)>& test) {
    const json& methods = member(member(order, "payments"), "methods");
    return std::any_of(methods.begin(), methods.end(), test);
}

// Sponsor names must match exactly, case included.
bool hasSponsor(const json& order, const std::string& sponsor) {
    for (const auto& benefit : member(order, "benefits"))
        for (const auto& share : member(benefit, "sponsorshipValues"))
            if (member(share, "name") == sponsor)
                return true;
    return false;
}

size_t dots(const std::string& code) {
    return std::count(code.begin(), code.end(), '.');
}

} // namespace

TEST(IfoodFixtures, EachParsesAndHoldsWhatTheImportReads) {
    auto fixtures = loadFixtures();
    // Without this, an empty or misplaced directory would let both tests pass with nothing
    // checked.
    ASSERT_FALSE(fixtures.empty());
    std::set<std::string> ids;
    for (const auto& [name, order] : fixtures) {
        ASSERT_FALSE(order.is_discarded()) << name << " is not JSON";
        expectImportable(name, order);
        // insert's second is false for an id already seen; two fixtures both lacking an id also
        // collide on the empty string.
        EXPECT_TRUE(ids.insert(order.value("id", "")).second) << name << ": id used twice";
    }
}

// Each named case needs at least one fixture where its predicate holds; a case may be covered by
// several.
TEST(IfoodFixtures, TogetherCoverTheListedCases) {
    auto fixtures = loadFixtures();
    using Test = std::function<bool(const json&)>;
    const std::vector<std::pair<std::string, Test>> cases = {
        {"delivery", [](const json& o) { return member(o, "orderType") == "DELIVERY"; }},
        {"takeout", [](const json& o) { return member(o, "orderType") == "TAKEOUT"; }},
        {"indoor table",
         [](const json& o) {
             return member(o, "orderType") == "INDOOR" &&
                    member(member(o, "indoor"), "mode") == "TABLE";
         }},
        {"scheduled", [](const json& o) { return member(o, "orderTiming") == "SCHEDULED"; }},
        {"benefits of both sponsors",
         [](const json& o) { return hasSponsor(o, "IFOOD") && hasSponsor(o, "MERCHANT"); }},
        {"two additional fees",
         [](const json& o) { return member(o, "additionalFees").size() >= 2; }},
        {"cash with change",
         [](const json& o) {
             // Only the presence of a cash member is tested; its contents are not examined.
             return anyPayment(o, [](const json& p) { return p.contains("cash"); });
         }},
        {"credit card with brand",
         [](const json& o) {
             return anyPayment(o, [](const json& p) {
                 return member(p, "method") == "CREDIT" && hasText(member(p, "card"), "brand");
             });
         }},
        {"non-cash payment without card",
         [](const json& o) {
             return anyPayment(o, [](const json& p) {
                 // hasText runs first, so the const operator[] only ever reads a method that
                 // exists.
                 return hasText(p, "method") && p["method"] != "CASH" && !p.contains("card");
             });
         }},
        {"payment without method",
         [](const json& o) {
             return anyPayment(o, [](const json& p) { return !p.contains("method"); });
         }},
        {"combo option with one dot",
         [](const json& o) { return anyOption(o, [](auto& c) { return dots(c) == 1; }); }},
        {"combo option with two dots",
         [](const json& o) { return anyOption(o, [](auto& c) { return dots(c) == 2; }); }},
        {"free item",
         [](const json& o) {
             return anyItem(o, [](const json& i) { return member(i, "externalCode") == "F"; });
         }},
        {"unknown product code",
         [](const json& o) {
             return anyItem(o, [](const json& i) { return member(i, "externalCode") == "999"; });
         }},
        {"item without code",
         [](const json& o) {
             return anyItem(o, [](const json& i) { return !i.contains("externalCode"); });
         }},
        {"customer without phone",
         [](const json& o) { return member(member(o, "customer"), "phone").is_null(); }},
        {"delivery address without reference",
         [](const json& o) {
             const json& address = member(member(o, "delivery"), "deliveryAddress");
             // Requiring an object keeps orders without any delivery address from counting as
             // covering this case.
             return address.is_object() && !address.contains("reference");
         }},
        {"name with apostrophe and accent",
         [](const json& o) {
             const json& name = member(member(o, "customer"), "name");
             if (!name.is_string())
                 return false;
             const std::string& text = name.get_ref<const std::string&>();
             // Looks for byte 0xC3, which in UTF-8 begins the two-byte codes of accented Latin
             // letters such as á or ç.
             return text.find('\'') != std::string::npos && text.find('\xC3') != std::string::npos;
         }},
    };
    // EXPECT rather than ASSERT, so every case left uncovered is reported in one run, each under
    // its own label.
    for (const auto& c : cases) {
        const auto& test = c.second;
        EXPECT_TRUE(std::any_of(fixtures.begin(), fixtures.end(),
                                [&test](const Fixture& f) { return test(f.document); }))
            << "no fixture covers: " << c.first;
    }
}
