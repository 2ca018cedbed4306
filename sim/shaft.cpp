// SPDX-License-Identifier: MIT
#include "shaft.h"

#include <algorithm>

namespace sim {

std::int64_t floorDiv(std::int64_t value, std::int64_t divisor)
{
    std::int64_t quotient = value / divisor;
    // C++ division truncates towards zero, so -1 / 262144 gives 0 with remainder -1; because the
    // signs differ, the quotient drops to -1.
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0)))
        --quotient;
    return quotient;
}

std::int64_t floorMod(std::int64_t value, std::int64_t divisor)
{
    // The result takes the divisor's sign: floorMod(-1, 262144) is 262143, the last count of the
    // turn below.
    return value - floorDiv(value, divisor) * divisor;
}

Shaft::Shaft(std::int32_t countsPerTurn, std::int64_t startRaw, std::int32_t speed,
             std::int64_t nowMs, std::uint32_t noiseSeed)
    : countsPerTurn_(countsPerTurn > 0 ? countsPerTurn : 1)
    , baseRaw_(startRaw)
    , baseMs_(nowMs)
    , speed_(speed)
    , noiseRandom_(noiseSeed)
{
}

std::int64_t Shaft::rawAt(std::int64_t nowMs) const
{
    // Moving from the base time until the stop; a stop before the base (the shaft was set to a
    // new position after it stopped) leaves it at that position.
    std::int64_t movingUntil = nowMs;
    if (stopMs_)
        movingUntil = std::max(baseMs_, std::min(nowMs, *stopMs_));
    // Computed from the base each time, so no rounding piles up. Speed 1500 for 1 ms gives 1,
    // while -1500 floors to -2.
    return baseRaw_ + floorDiv(std::int64_t{speed_} * (movingUntil - baseMs_), 1000);
}

std::int64_t Shaft::measureAt(std::int64_t nowMs)
{
    const std::int64_t raw = rawAt(nowMs);
    if (noiseCounts_ == 0)
        return raw;
    std::uniform_int_distribution<std::int64_t> jitter(-noiseCounts_, noiseCounts_);
    return raw + jitter(noiseRandom_);
}

ShaftReading Shaft::readingOf(std::int64_t raw) const
{
    const std::int64_t shifted = raw - settings_.zeroOffset;
    const std::int64_t turns = floorDiv(shifted, countsPerTurn_) - settings_.multiturnOffset;
    ShaftReading reading;
    reading.singleTurn = static_cast<std::uint32_t>(floorMod(shifted, countsPerTurn_));
    reading.rawSingleTurn = static_cast<std::uint32_t>(floorMod(raw, countsPerTurn_));
    // Turns wrap at 16 bits: turn 65536 reads 0 and turn -1 reads -1.
    reading.turns = static_cast<std::int16_t>(static_cast<std::uint16_t>(turns & 0xFFFF));
    return reading;
}

void Shaft::setSpeed(std::int32_t countsPerSecond, std::int64_t nowMs)
{
    // Rebasing at the current position keeps the position continuous across the change of speed.
    baseRaw_ = rawAt(nowMs);
    baseMs_ = nowMs;
    speed_ = countsPerSecond;
    if (stoppedAt(nowMs))
        stopMs_.reset();
}

std::int32_t Shaft::speedAt(std::int64_t nowMs) const
{
    return stoppedAt(nowMs) ? 0 : speed_;
}

void Shaft::setRaw(std::int64_t raw, std::int64_t nowMs)
{
    // The stop is kept; if it has already passed, rawAt() holds the shaft at this new position.
    baseRaw_ = raw;
    baseMs_ = nowMs;
}

void Shaft::setZeroOffset(std::int64_t position)
{
    settings_.zeroOffset = static_cast<std::int32_t>(floorMod(position, countsPerTurn_));
}

void Shaft::clearZeroOffset()
{
    settings_.zeroOffset = 0;
}

void Shaft::zeroMultiturnAt(std::int64_t raw)
{
    // Uses the zero offset in force now, so changing the offset later moves where turns begin.
    settings_.multiturnOffset = floorDiv(raw - settings_.zeroOffset, countsPerTurn_);
}

} // namespace sim
