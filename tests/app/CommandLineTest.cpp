/*
 * Checks, row by row, how CommandLine::parse turns an argument list into the headless, afterUpdate
 * and timeScale fields or an error, and how the global time scale shortens delays.
 */
#include "app/CommandLine.h"

#include "core/TimeScale.h"

#include <gtest/gtest.h>

using namespace vornic;

TEST(CommandLine, ParsesTheKnownForms) {
    const struct {
        QStringList args;
        bool headless, afterUpdate;
        double scale;
        bool valid;
    } cases[] = {
        {{}, false, false, 1.0, true},
        {{"UPDATE"}, false, true, 1.0, true},
        {{"--headless", "--time-scale", "0.01"}, true, false, 0.01, true},
        {{"UPDATE", "--headless"}, true, true, 1.0, true},
        {{"--probe", "--headless"}, true, false, 1.0, true},
        {{"--headless", "UPDATE"}, true, false, 1.0, false}, // UPDATE counts only first
        {{"--time-scale", "2"}, false, false, 2.0, false},
        {{"--time-scale", "0"}, false, false, 0.0, false},
        {{"--time-scale", "x"}, false, false, 0.0, false},
    };
    for (const auto& c : cases) {
        const auto cl = CommandLine::parse(c.args);
        // A row counts as valid exactly when parse leaves error empty. The joined arguments label
        // a failing row. The field checks below run only for valid rows, so the scale given in an
        // invalid row is never compared.
        EXPECT_EQ(cl.error.isEmpty(), c.valid) << c.args.join(' ').toStdString();
        if (!c.valid)
            continue;
        EXPECT_EQ(cl.headless, c.headless);
        EXPECT_EQ(cl.afterUpdate, c.afterUpdate);
        EXPECT_DOUBLE_EQ(cl.timeScale, c.scale);
    }
}

TEST(TimeScale, ScalesDelaysButNeverToZero) {
    setTimeScale(0.01);
    // At 0.01, 9000 ms becomes 90. 10 ms would become 0.1, but it comes out as 1, so a scaled
    // delay never reaches zero.
    EXPECT_EQ(scaledMs(9000), 90);
    EXPECT_EQ(scaledMs(10), 1);
    setTimeScale(5.0); // refused: stays as it was
    EXPECT_EQ(scaledMs(9000), 90);
    setTimeScale(1.0);
    EXPECT_EQ(scaledMs(15000), 15000);
}
