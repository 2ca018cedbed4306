// SPDX-License-Identifier: MIT
#pragma once

// What an engineer watches while mounting an encoder, over the last minutes: the signal level,
// the air gap estimated from it, the temperature and the speed, as the poll cycle decoded them,
// and the moments the encoder was lost. Kept for a span of time and a number of points, whichever
// is reached first, so that a long day at the bench costs no more memory than a few minutes.

#include "poll_reading.h"

#include <QtGlobal>

#include <array>
#include <deque>
#include <vector>

namespace quarn {

enum class TrendQuantity { SignalLevel, AirGap, Temperature, Speed };
inline constexpr std::array<TrendQuantity, 4> TrendQuantities = {TrendQuantity::SignalLevel, TrendQuantity::AirGap,
                                                                 TrendQuantity::Temperature, TrendQuantity::Speed};

struct TrendPoint {
    qint64 atMs = 0;
    double value = 0.0;
    bool operator==(const TrendPoint &) const = default;
};

class TrendHistory {
public:
    static constexpr qint64 DefaultSpanMs = 3 * 60 * 1000;
    static constexpr std::size_t DefaultMostPoints = 4096;

    explicit TrendHistory(qint64 spanMs = DefaultSpanMs, std::size_t mostPoints = DefaultMostPoints);

    // The quantities a decoded reading holds, at `atMs` on a monotonic clock. A speed read while
    // the encoder reports an error is no speed.
    void add(const PollReading &reading, qint64 atMs);
    void add(TrendQuantity quantity, qint64 atMs, double value);
    // The encoder was lost at `atMs`: the lines break there, and the moment is marked. A loss
    // with no point added since the last one (the port closed again while none was open) marks
    // nothing.
    void markLoss(qint64 atMs);
    void clear();

    // The points of `quantity` kept, oldest first; those older than the span before `nowMs` are
    // dropped first.
    const std::deque<TrendPoint> &points(TrendQuantity quantity, qint64 nowMs);
    // The losses within the span before `nowMs`, oldest first.
    const std::deque<qint64> &losses(qint64 nowMs);
    qint64 spanMs() const { return m_spanMs; }
    // Counts every point and loss added: a view repaints only when it changed.
    quint64 revision() const { return m_revision; }

private:
    void dropOlderThan(qint64 oldestMs);

    qint64 m_spanMs;
    std::size_t m_mostPoints;
    std::array<std::deque<TrendPoint>, TrendQuantities.size()> m_points;
    std::deque<qint64> m_losses;
    quint64 m_revision = 0;
    bool m_pointSinceLoss = false;
};

// What a view draws of one quantity in a strip `columns` pixels wide covering `spanMs` up to
// `nowMs`: runs of points to join with lines (a loss breaks a run), at most two points a column
// (the lowest and the highest of the column, in time order), and the range of the values drawn.
struct TrendStrip {
    std::vector<std::vector<TrendPoint>> runs;
    double lowest = 0.0;
    double highest = 0.0;
    bool empty() const { return runs.empty(); }
};
TrendStrip trendStrip(const std::deque<TrendPoint> &points, const std::deque<qint64> &losses, qint64 nowMs,
                      qint64 spanMs, int columns);

} // namespace quarn
