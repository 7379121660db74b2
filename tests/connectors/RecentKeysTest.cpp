// What the operator is told once per order stays once per order, and a whole day of orders does
// not grow what is remembered for it.
#include "connectors/ImportedOrders.h"

#include <gtest/gtest.h>

using namespace vornic;

TEST(RecentKeys, AKeyIsToldOnceWhileItIsAmongTheNewest) {
    RecentKeys keys;
    EXPECT_TRUE(keys.firstTime("A"));
    for (std::size_t i = 0; i + 1 < RecentKeys::kCapacity; ++i)
        ASSERT_TRUE(keys.firstTime(QString("n%1").arg(i)));
    EXPECT_FALSE(keys.firstTime("A")) << "still among the newest kCapacity keys";
    EXPECT_TRUE(keys.firstTime("one more")); // pushes "A" out
    EXPECT_TRUE(keys.firstTime("A")) << "forgotten, so told again";
}

TEST(RecentKeys, ADayOfDistinctOrdersKeepsOnlyTheNewest) {
    RecentKeys keys;
    for (int i = 0; i < 5000; ++i)
        ASSERT_TRUE(keys.firstTime(QString::number(i)));
    // The newest kCapacity are remembered (asking does not add them again), every older one
    // has gone.
    const int oldestKept = 5000 - int(RecentKeys::kCapacity);
    for (int i = 4999; i >= oldestKept; --i)
        ASSERT_FALSE(keys.firstTime(QString::number(i))) << i;
    EXPECT_TRUE(keys.firstTime(QString::number(oldestKept - 1)));
}
