// SPDX-License-Identifier: MIT
#include "trend_history.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace quarn {

namespace {

// The enumerator's value is the index into m_points, so the four quantities take slots 0 to 3 in
// enum order.
std::size_t slot(TrendQuantity quantity)
{
    return static_cast<std::size_t>(quantity);
}

} // namespace

// A span below 1 ms becomes 1 ms, and a limit below two points becomes two.
TrendHistory::TrendHistory(qint64 spanMs, std::size_t mostPoints)
    : m_spanMs(std::max<qint64>(1, spanMs)), m_mostPoints(std::max<std::size_t>(2, mostPoints))
{
}

void TrendHistory::add(const PollReading &reading, qint64 atMs)
{
    if (reading.signalLevel)
        add(TrendQuantity::SignalLevel, atMs, *reading.signalLevel);
    if (reading.airGapMicrometres)
        add(TrendQuantity::AirGap, atMs, *reading.airGapMicrometres);
    if (reading.temperature)
        add(TrendQuantity::Temperature, atMs, *reading.temperature);
    if (reading.speed && !reading.position.error)
        add(TrendQuantity::Speed, atMs, *reading.speed);
}

void TrendHistory::add(TrendQuantity quantity, qint64 atMs, double value)
{
    std::deque<TrendPoint> &points = m_points[slot(quantity)];
    points.push_back({atMs, value});
    // The limit holds for each quantity on its own: with 4096, a quantity's 4097th point pushes
    // out its oldest and leaves the other quantities as they are.
    if (points.size() > m_mostPoints)
        points.pop_front();
    // Any point, of any quantity, lets the next markLoss record a moment.
    m_pointSinceLoss = true;
    ++m_revision;
}

void TrendHistory::markLoss(qint64 atMs)
{
    // std::exchange reads the flag and clears it at once, so of two losses in a row only the first
    // is recorded.
    if (!std::exchange(m_pointSinceLoss, false))
        return;
    m_losses.push_back(atMs);
    ++m_revision;
}

void TrendHistory::clear()
{
    for (std::deque<TrendPoint> &points : m_points)
        points.clear();
    m_losses.clear();
    // m_pointSinceLoss stays as it was, so a loss right after clear still records when a point
    // came before the clear.
    ++m_revision;
}

void TrendHistory::dropOlderThan(qint64 oldestMs)
{
    for (std::deque<TrendPoint> &points : m_points) {
        while (!points.empty() && points.front().atMs < oldestMs)
            points.pop_front();
    }
    // Losses are kept oldest first, so the dropping stops at the first one inside the span.
    while (!m_losses.empty() && m_losses.front() < oldestMs)
        m_losses.pop_front();
}

const std::deque<TrendPoint> &TrendHistory::points(TrendQuantity quantity, qint64 nowMs)
{
    // Every quantity and the losses are trimmed here, not only the one asked for: with the default
    // span of 180000 ms and nowMs 200000, everything before 20000 goes.
    dropOlderThan(nowMs - m_spanMs);
    return m_points[slot(quantity)];
}

const std::deque<qint64> &TrendHistory::losses(qint64 nowMs)
{
    dropOlderThan(nowMs - m_spanMs);
    return m_losses;
}

TrendStrip trendStrip(const std::deque<TrendPoint> &points, const std::deque<qint64> &losses, qint64 nowMs,
                      qint64 spanMs, int columns)
{
    TrendStrip strip;
    if (columns <= 0 || spanMs <= 0)
        return strip;
    const qint64 fromMs = nowMs - spanMs;
    const auto columnOf = [&](qint64 atMs) {
        // With spanMs 180000 and 360 columns, a point 90000 ms after fromMs lands in column
        // 90000*360/180000 = 180; the clamp puts a point at nowMs, which would give 360, into
        // column 359.
        return static_cast<int>(std::clamp<qint64>((atMs - fromMs) * columns / spanMs, 0, columns - 1));
    };
    // Points and losses are both oldest first, so one forward pass over the losses is enough.
    auto loss = losses.begin();
    std::vector<TrendPoint> run;
    // The lowest and highest point of the column being filled, in time order when written out.
    int column = -1;
    TrendPoint low;
    TrendPoint high;
    const auto flushColumn = [&] {
        if (column < 0)
            return;
        // The comparison covers both time and value, so only a column whose low and high are the
        // same point writes one point.
        if (low == high) {
            run.push_back(low);
        } else if (low.atMs <= high.atMs) {
            run.push_back(low);
            run.push_back(high);
        } else {
            run.push_back(high);
            run.push_back(low);
        }
        column = -1;
    };
    const auto endRun = [&] {
        flushColumn();
        if (!run.empty())
            strip.runs.push_back(std::move(run));
        run.clear();
    };
    bool first = true;
    for (const TrendPoint &point : points) {
        if (point.atMs < fromMs || point.atMs > nowMs)
            continue;
        // A loss between the last point and this one breaks the line.
        bool lostBetween = false;
        // Every loss at or before this point's time is passed over, and a run then ends just
        // before the point.
        while (loss != losses.end() && *loss <= point.atMs) {
            lostBetween = true;
            ++loss;
        }
        if (lostBetween)
            endRun();
        const int at = columnOf(point.atMs);
        if (at != column) {
            flushColumn();
            column = at;
            low = high = point;
        } else {
            if (point.value < low.value)
                low = point;
            if (point.value > high.value)
                high = point;
        }
        // The drawn range starts from the first point inside the window, so points outside it
        // never widen the range.
        if (first) {
            strip.lowest = strip.highest = point.value;
            first = false;
        }
        strip.lowest = std::min(strip.lowest, point.value);
        strip.highest = std::max(strip.highest, point.value);
    }
    // The last column and the last run are still pending when the loop ends.
    endRun();
    return strip;
}

} // namespace quarn
