// The 24-hour rolling windows.
#include "control/averages.h"

#include <gtest/gtest.h>

#include "core/live_data.h"

namespace {
constexpr float kInvalid = -1000000.0f;
}

TEST(RollingAverage, WindowKeepsValidSamplesAndRescansWhenAnExtremeLeaves) {
    CAverage a;
    EXPECT_EQ(a.Average(), kInvalid);
    for (int i = 1; i <= 144; ++i) a.AddEntry(static_cast<float>(i));
    EXPECT_FLOAT_EQ(a.Average(), 72.5f);
    a.AddEntry(0.5f);  // 1.0 leaves
    EXPECT_EQ(a.Minimum(), 0.5f);
    EXPECT_EQ(a.Maximum(), 144.0f);
    float sum = 0.5f;
    for (int i = 2; i <= 144; ++i) sum += static_cast<float>(i);
    EXPECT_NEAR(a.Average(), sum / 144.0f, 1e-3f);
    // The maximum leaves with the window full while smaller values arrive.
    CAverage b;
    b.AddEntry(100.0f);
    for (int i = 1; i < 144; ++i) b.AddEntry(10.0f + static_cast<float>(i % 7));
    EXPECT_EQ(b.Maximum(), 100.0f);
    b.AddEntry(5.0f);
    EXPECT_EQ(b.Maximum(), 16.0f);
    EXPECT_EQ(b.Minimum(), 5.0f);

    // Alternating valid and invalid samples; not-available counts as invalid.
    CAverage c;
    for (int i = 0; i < 144; ++i) c.AddEntry(i % 2 ? -1000001.0f : 3.0f);
    EXPECT_EQ(c.Filled(), 144);
    EXPECT_EQ(c.Valid(), 72);
    EXPECT_EQ(c.Average(), 3.0f);
    for (int i = 0; i < 144; ++i) c.AddEntry(kInvalid);
    EXPECT_EQ(c.Valid(), 0);
    EXPECT_EQ(c.Average(), kInvalid);
    EXPECT_EQ(c.Minimum(), 3.0f);  // invalid samples never touch the extremes

    CAverage d;
    for (int i = 0; i < 10; ++i) d.AddEntry(kInvalid);
    EXPECT_EQ(d.Average(), kInvalid);
    EXPECT_EQ(d.Minimum(), kInvalid);
    EXPECT_EQ(d.Maximum(), kInvalid);
}

TEST(RollingAverage, PublishesTriplesAndTheHoursCovered) {
    DD = DynamicData();
    // Left over from an earlier run: a new set of windows starts them over.
    DD.sensorAvg[0] = {5.0f, 4.0f, 6.0f};
    DD.flowRateAvg[7].maximum = 3.0f;
    DD.averageHours = 24;
    CAveData data;
    EXPECT_EQ(DD.sensorAvg[0].average, kInvalid);
    EXPECT_EQ(DD.sensorAvg[0].minimum, kInvalid);
    EXPECT_EQ(DD.flowRateAvg[7].maximum, kInvalid);
    EXPECT_EQ(DD.averageHours, 0);
    DD.sensor[0].value = 1000.0f;
    DD.genericValue[7] = 2.0f;
    DD.analogFlow[3].rate = 4.0f;
    data.UpdateAverages();
    EXPECT_EQ(DD.sensorAvg[0].average, 1000.0f);
    EXPECT_EQ(DD.sensorAvg[0].minimum, 1000.0f);
    EXPECT_EQ(DD.sensorAvg[0].maximum, 1000.0f);
    EXPECT_EQ(DD.genericAvg[7].average, 2.0f);
    EXPECT_EQ(DD.flowRateAvg[3].maximum, 4.0f);
    EXPECT_EQ(DD.levelAvg[0].average, kInvalid);  // not available samples only
    EXPECT_EQ(DD.averageHours, 0);
    for (int i = 1; i < 6; ++i) data.UpdateAverages();
    EXPECT_EQ(DD.averageHours, 1);
    for (int i = 6; i < 200; ++i) data.UpdateAverages();
    EXPECT_EQ(DD.averageHours, 24);
}
