// SPDX-License-Identifier: MIT
#pragma once

// The encoder's shaft: a raw count that grows at a set speed (until it is stopped), the jittery
// measurement the encoder takes of it, and what the encoder reports after its zero offset and
// multiturn zero.

#include <cstdint>
#include <optional>
#include <random>

namespace sim {

struct ShaftReading {
    std::uint32_t singleTurn = 0;    // 0 to counts per turn - 1, zero offset applied
    std::int16_t turns = 0;          // multiturn counter, wrapping as a 16-bit two's complement
    std::uint32_t rawSingleTurn = 0; // without the zero offset
};

// Settings the encoder keeps in its memory ("c" saves them, "r" restores the factory ones).
struct ShaftSettings {
    std::int32_t zeroOffset = 0;       // raw single-turn count that reads 0
    std::int64_t multiturnOffset = 0;  // turns subtracted from the counter

    bool operator==(const ShaftSettings &) const = default;
};

class Shaft {
public:
    explicit Shaft(std::int32_t countsPerTurn, std::int64_t startRaw, std::int32_t speed, std::int64_t nowMs,
                   std::uint32_t noiseSeed);

    // The true position.
    std::int64_t rawAt(std::int64_t nowMs) const;
    // The position as the encoder measures it now: the true one plus a fresh jitter of up to
    // the noise counts either way (each call draws anew).
    std::int64_t measureAt(std::int64_t nowMs);
    ShaftReading readingAt(std::int64_t nowMs) const { return readingOf(rawAt(nowMs)); }
    ShaftReading readingOf(std::int64_t raw) const;

    // A shaft that has already stopped turns again at the new speed; a stop still ahead holds.
    void setSpeed(std::int32_t countsPerSecond, std::int64_t nowMs);
    // 0 once the shaft has stopped.
    std::int32_t speedAt(std::int64_t nowMs) const;
    void setRaw(std::int64_t raw, std::int64_t nowMs);
    // The shaft stands still from `stopMs` on, at the position it has reached then.
    void stopAt(std::int64_t stopMs) { stopMs_ = stopMs; }

    void setNoise(std::int32_t counts) { noiseCounts_ = counts > 0 ? counts : 0; }

    // The raw single-turn position `position` (taken modulo one turn) reads 0 from now on.
    void setZeroOffset(std::int64_t position);
    void clearZeroOffset();
    // The multiturn counter reads 0 at the raw position `raw`.
    void zeroMultiturnAt(std::int64_t raw);

    const ShaftSettings &settings() const { return settings_; }
    void setSettings(const ShaftSettings &settings) { settings_ = settings; }

private:
    bool stoppedAt(std::int64_t nowMs) const { return stopMs_ && nowMs >= *stopMs_; }

    std::int32_t countsPerTurn_;
    std::int64_t baseRaw_;
    std::int64_t baseMs_;
    std::int32_t speed_;
    std::optional<std::int64_t> stopMs_;
    std::int32_t noiseCounts_ = 0;
    std::mt19937 noiseRandom_;
    ShaftSettings settings_;
};

// Division rounding towards minus infinity, and the matching non-negative remainder.
std::int64_t floorDiv(std::int64_t value, std::int64_t divisor);
std::int64_t floorMod(std::int64_t value, std::int64_t divisor);

} // namespace sim
