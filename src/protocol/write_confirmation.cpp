// SPDX-License-Identifier: MIT
#include "write_confirmation.h"

#include "quarn_konstante.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace quarn {

namespace {

// How far off the moment of a reading may be from when it was taken: the reply's latency and
// transfer, and the scheduling of the reading program.
constexpr double ReadingMomentSlackMs = 50.0;
// A speed measured over a tenth of a second may be this much short of the true one.
constexpr double SpeedUncertainty = 1.25;
// Vibration seen in a few readings may be less than its full swing.
constexpr double JitterAllowance = 2.0;

} // namespace

bool pollReplyIntact(const QByteArray &reply, int index, bool multiturn)
{
    const int cycleIndex = pollCycleIndex(index);
    if (reply.size() != pollReplyLength(multiturn ? 1 : 0, cycleIndex))
        return false;
    return positionWordOffset(cycleIndex) == 0 || reply.at(0) == pollCommand(cycleIndex);
}

std::optional<PositionWord> usablePosition(const QByteArray &reply, int index, const EncoderIdentity &identity)
{
    const int cycleIndex = pollCycleIndex(index);
    if (!pollReplyIntact(reply, cycleIndex, identity.multiturn))
        return std::nullopt;
    const PositionWord word =
        decodePositionWord(reply, cycleIndex, identity.multiturn, identity.resolution.bits,
                           identity.singleTurnMask, identity.resolution.countsPerTurn);
    if (word.error)
        return std::nullopt;
    return word;
}

std::int32_t countsFromZero(std::int64_t counts, std::int32_t countsPerTurn)
{
    if (countsPerTurn <= 0)
        return 0;
    std::int64_t wrapped = counts % countsPerTurn;
    if (wrapped < 0)
        wrapped += countsPerTurn;
    if (wrapped > countsPerTurn / 2)
        wrapped -= countsPerTurn;
    return static_cast<std::int32_t>(wrapped);
}

std::int64_t wholePosition(const PositionWord &word, bool multiturn, std::int32_t countsPerTurn)
{
    if (!multiturn)
        return countsFromZero(word.singleTurn, countsPerTurn);
    return std::int64_t{word.multiTurn} * countsPerTurn + word.singleTurn;
}

std::int32_t standingNoiseCounts(std::int32_t countsPerTurn)
{
    return std::max(countsPerTurn, 0) / 8192 + 8;
}

double fastestJudgeableCountsPerMs(std::int32_t countsPerTurn)
{
    return static_cast<double>(countsPerTurn) / 8.0 / 1000.0;
}

ShaftMotion judgeShaftMotion(std::span<const TimedPosition> readings, bool multiturn, std::int32_t countsPerTurn)
{
    ShaftMotion motion;
    if (readings.size() < 2 || countsPerTurn <= 0)
        return motion;
    // Positions relative to the first reading; a single-turn encoder's counts wrap, so each step
    // is taken as the shortest way from the reading before.
    std::vector<double> times;
    std::vector<double> positions;
    std::int64_t position = 0;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        if (i > 0) {
            const std::int64_t step = readings[i].whole - readings[i - 1].whole;
            position += multiturn ? step : countsFromZero(step, countsPerTurn);
        }
        times.push_back(static_cast<double>(readings[i].atMs - readings.front().atMs));
        positions.push_back(static_cast<double>(position));
    }
    // The steady turn that fits the readings best (least squares).
    const double n = static_cast<double>(times.size());
    double meanT = 0.0;
    double meanP = 0.0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        meanT += times[i] / n;
        meanP += positions[i] / n;
    }
    double covariance = 0.0;
    double variance = 0.0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        covariance += (times[i] - meanT) * (positions[i] - meanP);
        variance += (times[i] - meanT) * (times[i] - meanT);
    }
    motion.countsPerMs = variance > 0.0 ? covariance / variance : 0.0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        const double fitted = meanP + motion.countsPerMs * (times[i] - meanT);
        motion.jitterCounts = std::max(motion.jitterCounts, std::abs(positions[i] - fitted));
    }
    if (std::abs(motion.countsPerMs) > fastestJudgeableCountsPerMs(countsPerTurn))
        motion.judgement = ShaftMotion::Judgement::TooFast;
    else if (motion.jitterCounts > static_cast<double>(countsPerTurn) / 256.0)
        motion.judgement = ShaftMotion::Judgement::Unsteady;
    return motion;
}

ZeroReadBack judgeZeroReadBack(const TimedPosition &reading, const ShaftMotion &motion, bool multiturn,
                               std::int32_t countsPerTurn)
{
    if (countsPerTurn <= 0)
        return ZeroReadBack::NotAtZero;
    const double margin = standingNoiseCounts(countsPerTurn) + JitterAllowance * motion.jitterCounts
                          + std::abs(motion.countsPerMs) * ReadingMomentSlackMs;
    const double furthest = motion.countsPerMs * static_cast<double>(std::max<std::int64_t>(reading.atMs, 0))
                            * SpeedUncertainty;
    const double low = std::min(0.0, furthest) - margin;
    const double high = std::max(0.0, furthest) + margin;
    const auto within = [&](double whole) { return whole >= low && whole <= high; };
    const auto whole = static_cast<double>(reading.whole);
    if (within(whole))
        return ZeroReadBack::AtZero;
    if (multiturn) {
        // The counts where they belong, but the turn count off by whole turns.
        const double turnsOff = std::nearbyint((whole - (low + high) / 2.0) / countsPerTurn);
        if (turnsOff != 0.0 && within(whole - turnsOff * countsPerTurn))
            return ZeroReadBack::TurnsOff;
    }
    return ZeroReadBack::NotAtZero;
}

std::optional<std::int32_t> turnCountGuardCounts(const ShaftMotion &motion, std::int64_t msUntilTurnCount,
                                                 std::int32_t countsPerTurn)
{
    if (countsPerTurn <= 0)
        return std::nullopt;
    const double backwards = std::max(0.0, -motion.countsPerMs)
                             * (static_cast<double>(std::max<std::int64_t>(msUntilTurnCount, 0)) * SpeedUncertainty
                                + ReadingMomentSlackMs);
    const double guard = std::ceil(JitterAllowance * motion.jitterCounts + backwards) + 1.0;
    if (guard > standingNoiseCounts(countsPerTurn) + JitterAllowance * motion.jitterCounts)
        return std::nullopt;
    return static_cast<std::int32_t>(guard);
}

bool multiturnZeroReadBack(const PositionWord &reading, std::int32_t countsPerTurn, std::int32_t edgeCounts)
{
    switch (reading.multiTurn) {
    case 0:
        return true;
    case -1: // stood just above the edge, and went back across it
        return reading.singleTurn >= std::int64_t{countsPerTurn} - edgeCounts;
    case 1: // stood at the top of the turn, and went on across the edge
        return reading.singleTurn < edgeCounts;
    default:
        return false;
    }
}

} // namespace quarn
