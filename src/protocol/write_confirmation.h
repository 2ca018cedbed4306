// SPDX-License-Identifier: MIT
#pragma once

// Readings that may decide a write to the encoder or confirm one: whether a poll reply may be
// shown or acted on at all, the position a zero is set to, what the readings before a write
// show of the shaft's motion, and whether the readings after a write show that it took.

#include "identification.h"
#include "poll_decoding.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <span>

namespace quarn {

// Whether a reply to poll index 1 to 7 is what that command gets back: exactly the reply's
// length (a surplus means something else was on the line) and the echo of its command where the
// reply has one. A reply that is not may not be shown, and nothing may be decided on it.
bool pollReplyIntact(const QByteArray &reply, int index, bool multiturn);

// The position of a poll reply, when the reply is fit to act on: intact and without the error
// flag. Nothing for any other reply.
std::optional<PositionWord> usablePosition(const QByteArray &reply, int index, const EncoderIdentity &identity);

// A position in counts as a signed distance from zero along the turn: -countsPerTurn/2 (not
// included) to countsPerTurn/2.
std::int32_t countsFromZero(std::int64_t counts, std::int32_t countsPerTurn);

// The whole position in counts: turns × counts per turn + counts on a multiturn encoder; on a
// single-turn encoder the counts as a distance from zero (countsFromZero).
std::int64_t wholePosition(const PositionWord &word, bool multiturn, std::int32_t countsPerTurn);

// The noise a standing shaft's readings may show: 1/8192 of a turn plus 8 counts.
std::int32_t standingNoiseCounts(std::int32_t countsPerTurn);

// A reading's whole position and when it was taken, in ms on the caller's clock.
struct TimedPosition {
    std::int64_t whole = 0;
    std::int64_t atMs = 0;
};

// What readings taken one after another show of the shaft.
struct ShaftMotion {
    enum class Judgement {
        Judgeable, // standing, or turning steadily and slowly enough to tell a zero by
        TooFast,   // more than an eighth of a turn a second
        Unsteady,  // the readings stray from a steady turn by more than 1/256 of a turn
    };
    Judgement judgement = Judgement::Judgeable;
    double countsPerMs = 0.0;
    // The most a reading strays from a steady turn at that speed: vibration, or the encoder's noise.
    double jitterCounts = 0.0;
};

// Judges readings of the whole position, at least two, oldest first. On a single-turn encoder
// each reading is taken as the shortest way from the one before it.
ShaftMotion judgeShaftMotion(std::span<const TimedPosition> readings, bool multiturn, std::int32_t countsPerTurn);

// How fast a shaft may turn for its zero to be judged: an eighth of a turn a second.
double fastestJudgeableCountsPerMs(std::int32_t countsPerTurn);

// What a reading after "Set zero here" shows of the zero.
enum class ZeroReadBack {
    AtZero,    // where the zero puts the shaft, turns included
    TurnsOff,  // the counts are, but the turn count is one or more turns off
    NotAtZero, // elsewhere: the zero did not take, or the shaft moved
};

// The shaft stood at what is now 0 when the zero's position was read; `reading.atMs` counts
// from that reading. Since then it may have kept the speed seen before the writes, slowed down or
// stopped, so the reading must lie between 0 and where that speed would have taken it (a
// quarter more for a speed measured over a short time), within the noise and jitter seen and
// the uncertain moment of each reading. On a multiturn encoder the whole position counts: a
// shaft a few counts below 0 reads turns -1 and counts near the top of the turn.
ZeroReadBack judgeZeroReadBack(const TimedPosition &reading, const ShaftMotion &motion, bool multiturn,
                               std::int32_t countsPerTurn);

// How far behind the shaft a zero must be set for the shaft still to stand at or above it when
// "M" sets the turn count `msUntilTurnCount` after the zero's position was read: its jitter
// either way and how far it moves backwards until then, plus a count. Nothing when that is more
// than a standing read-back allows (such a zero would not be where the shaft stood).
std::optional<std::int32_t> turnCountGuardCounts(const ShaftMotion &motion, std::int64_t msUntilTurnCount,
                                                 std::int32_t countsPerTurn);

// Whether a reading after "Multiturn 0" shows the counter at 0: turns 0, or -1 or +1 only where
// the counts lie within `edgeCounts` of the turn's edge on the matching side (the shaft stood at
// the edge and crossed it since).
bool multiturnZeroReadBack(const PositionWord &reading, std::int32_t countsPerTurn, std::int32_t edgeCounts);

} // namespace quarn
