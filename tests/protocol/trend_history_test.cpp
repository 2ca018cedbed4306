// SPDX-License-Identifier: MIT
#include "trend_history.h"

#include <gtest/gtest.h>

using namespace quarn;

TEST(TrendHistory, KeepsWhatAReadingHoldsForTheSpanAndUpToItsMostPoints)
{
    TrendHistory history(1000, 3);
    PollReading signal;
    signal.signalLevel = 1700;
    signal.airGapMicrometres = 412.4;
    history.add(signal, 0);
    PollReading flagged;
    flagged.position.error = true;
    flagged.speed = 3000;
    flagged.temperature = 31;
    history.add(flagged, 100);
    PollReading speed;
    speed.position.error = false;
    speed.speed = -12;
    history.add(speed, 200);

    EXPECT_EQ(history.points(TrendQuantity::SignalLevel, 200), (std::deque<TrendPoint>{{0, 1700}}));
    EXPECT_EQ(history.points(TrendQuantity::AirGap, 200), (std::deque<TrendPoint>{{0, 412.4}}));
    // The temperature of a flagged reply counts; its speed does not.
    EXPECT_EQ(history.points(TrendQuantity::Temperature, 200), (std::deque<TrendPoint>{{100, 31}}));
    EXPECT_EQ(history.points(TrendQuantity::Speed, 200), (std::deque<TrendPoint>{{200, -12}}));

    // At most three points a quantity, the oldest going first...
    for (qint64 at = 300; at <= 600; at += 100)
        history.add(TrendQuantity::Speed, at, double(at));
    EXPECT_EQ(history.points(TrendQuantity::Speed, 600), (std::deque<TrendPoint>{{400, 400}, {500, 500}, {600, 600}}));
    // ...and nothing older than the span.
    history.markLoss(250);
    // Nothing came since: the port closed again is the same loss.
    history.markLoss(260);
    history.add(TrendQuantity::Temperature, 700, 30.0);
    history.markLoss(900);
    EXPECT_EQ(history.losses(0), (std::deque<qint64>{250, 900}));
    EXPECT_EQ(history.losses(1300), (std::deque<qint64>{900}));
    EXPECT_TRUE(history.points(TrendQuantity::SignalLevel, 1300).empty());
    EXPECT_EQ(history.points(TrendQuantity::Speed, 1450), (std::deque<TrendPoint>{{500, 500}, {600, 600}}));
    const quint64 before = history.revision();
    history.clear();
    EXPECT_GT(history.revision(), before);
    EXPECT_TRUE(history.losses(1450).empty());
}

TEST(TrendStrip, AColumnKeepsItsLowestAndHighestInTimeOrderAndALossBreaksTheLine)
{
    // 10 columns over 1000 ms: 100 ms a column.
    const std::deque<TrendPoint> points = {{0, 5},   {10, 9},  {20, 1},  {30, 4},  // column 0
                                           {150, 7},                              // column 1
                                           {420, 3}, {450, 8},                    // column 4, after the loss
                                           {999, 2}};
    const TrendStrip strip = trendStrip(points, {300}, 1000, 1000, 10);
    ASSERT_EQ(strip.runs.size(), 2u);
    // Column 0: the highest (9 at 10) came before the lowest (1 at 20).
    EXPECT_EQ(strip.runs[0], (std::vector<TrendPoint>{{10, 9}, {20, 1}, {150, 7}}));
    EXPECT_EQ(strip.runs[1], (std::vector<TrendPoint>{{420, 3}, {450, 8}, {999, 2}}));
    EXPECT_EQ(strip.lowest, 1);
    EXPECT_EQ(strip.highest, 9);

    // Points outside the span are not drawn; nothing to draw is an empty strip.
    EXPECT_TRUE(trendStrip(points, {}, 3000, 1000, 10).empty());
    EXPECT_TRUE(trendStrip(points, {}, 1000, 1000, 0).empty());
}
