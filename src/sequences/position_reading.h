// SPDX-License-Identifier: MIT
#pragma once

// Position readings taken by a sequence: one reading fit to act on, and the shaft's motion from
// a few of them before anything is written.

#include "encoder_exchange.h"
#include "sequence_outcome.h"

#include "identification.h"
#include "poll_decoding.h"
#include "write_confirmation.h"

#include <QElapsedTimer>
#include <QString>

#include <optional>

namespace sequences {

struct PositionRead {
    std::optional<quarn::PositionWord> position; // whole, with its echo, without the error flag
    std::int64_t atMs = 0;                       // when it came, on the sequence's clock
    SequenceFailure failure = SequenceFailure::None;
    QString why; // when there is no position

    quarn::TimedPosition timed(const quarn::EncoderIdentity &identity) const;
};

// How many requests a reading may take while its replies come spoilt or short.
inline constexpr int PositionReadAttempts = 3;

// Reads the position with poll command `index` ("1": 1, "3": 2) until a reply is fit to act on,
// a few requests at most. A reading with the error flag or a lost port ends it at once.
PositionRead readPosition(EncoderExchange &link, const quarn::EncoderIdentity &identity, int index,
                          const QElapsedTimer &clock);

struct MotionRead {
    quarn::ShaftMotion motion;
    SequenceFailure failure = SequenceFailure::None;
    QString why;
};

// The readings a motion is judged from, and how far apart they are taken.
inline constexpr int MotionReadings = 3;
inline constexpr int MotionReadingGapMs = 50;

// Reads the position three times, 50 ms apart, and judges the shaft's motion. While it turns too
// fast or unsteadily to judge a zero by, reads on (judging the last three) for up to `settleMs`;
// then ShaftMoving, with a message that says to hold it still.
MotionRead readShaftMotion(EncoderExchange &link, const quarn::EncoderIdentity &identity, int settleMs);

} // namespace sequences
