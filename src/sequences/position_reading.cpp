// SPDX-License-Identifier: MIT
#include "position_reading.h"

#include "quarn_konstante.h"

#include <QStringList>

#include <cmath>
#include <vector>

namespace sequences {

// Reads the encoder's position through the link with a few retries, and watches the shaft over a
// sliding window of readings before anything is written. readPosition turns each exchange into a
// position, a position error or a list of spoilt replies. readShaftMotion calls it again and again
// with poll index 1 and judges the newest readings until they are judgeable or `settleMs` runs
// out. `timed` stamps a read with its whole position, or 0 when the read has none.
quarn::TimedPosition PositionRead::timed(const quarn::EncoderIdentity &identity) const
{
    return {position ? quarn::wholePosition(*position, identity.multiturn, identity.resolution.countsPerTurn) : 0,
            atMs};
}

PositionRead readPosition(EncoderExchange &link, const quarn::EncoderIdentity &identity, int index,
                          const QElapsedTimer &clock)
{
    const QByteArray request(1, quarn::pollCommand(index));
    // The expected reply length depends on the poll index and on whether the encoder counts turns
    // (1) or not (0).
    const int expected = quarn::pollReplyLength(identity.multiturn ? 1 : 0, index);
    PositionRead read;
    QStringList spoilt;
    bool silent = false; // the face gave up on the encoder: no further request
    for (int attempt = 0; attempt < PositionReadAttempts && !silent; ++attempt) {
        QByteArray reply;
        const ExchangeResult result = link.exchange(request, expected, reply);
        // Stamped after every exchange, so a failed read carries the time of its last attempt.
        read.atMs = clock.elapsed();
        if (result == ExchangeResult::PortLost) {
            read.failure = SequenceFailure::PortLost;
            read.why = link.lostPortText();
            return read;
        }
        // A Silent reply is still shown and judged below, but the loop condition then stops any
        // further request.
        silent = result == ExchangeResult::Silent;
        link.pollReplyRead(index, reply);
        if (result == ExchangeResult::Complete) {
            if (const auto position = quarn::usablePosition(reply, index, identity)) {
                read.position = position;
                read.failure = SequenceFailure::None;
                read.why.clear();
                return read;
            }
            // A whole reply with no usable position is taken as the error flag and ends the read
            // at once, without another attempt.
            if (quarn::pollReplyIntact(reply, index, identity.multiturn)) {
                read.failure = SequenceFailure::PositionError;
                read.why = QStringLiteral("the encoder reports a position error.");
                return read;
            }
        }
        // Only short or spoilt replies reach here; each is kept as upper-case hex, or "none", for
        // the message.
        spoilt.append(reply.isEmpty() ? QStringLiteral("none") : QString::fromLatin1(reply.toHex(' ').toUpper()));
    }
    read.failure = SequenceFailure::NoReply;
    // With three spoilt replies this reads "no whole reply to "<command>" in 3 requests (replies:
    // ...)".
    read.why = QStringLiteral("no whole reply to \"%1\" in %2 (replies: %3).")
                   .arg(QLatin1Char(request.at(0)))
                   .arg(spoilt.size() == 1 ? QStringLiteral("1 request") : QStringLiteral("%1 requests").arg(spoilt.size()))
                   .arg(spoilt.join(QStringLiteral("; ")));
    // The face's text becomes a sentence of its own, so its first letter is capitalised.
    if (silent) {
        QString given = link.silentText();
        if (!given.isEmpty())
            given[0] = given.at(0).toUpper();
        read.why += u' ' + given;
    }
    return read;
}

MotionRead readShaftMotion(EncoderExchange &link, const quarn::EncoderIdentity &identity, int settleMs)
{
    const std::int32_t turn = identity.resolution.countsPerTurn;
    QElapsedTimer clock;
    clock.start();
    std::vector<quarn::TimedPosition> readings;
    MotionRead result;
    for (;;) {
        const PositionRead read = readPosition(link, identity, 1, clock);
        if (!read.position) {
            result.failure = read.failure;
            result.why = read.why;
            return result;
        }
        readings.push_back(read.timed(identity));
        // Only the newest MotionReadings are kept, so each judgement covers the last three
        // readings.
        if (readings.size() > MotionReadings)
            readings.erase(readings.begin());
        if (readings.size() == MotionReadings) {
            result.motion = quarn::judgeShaftMotion(readings, identity.multiturn, turn);
            if (result.motion.judgement == quarn::ShaftMotion::Judgement::Judgeable)
                return result;
            // The deadline is checked only once the window is full; with `settleMs` 0, the first
            // window that cannot be judged ends the wait.
            if (clock.elapsed() >= settleMs)
                break;
        }
        // Nothing has been written yet, so the face may stop the sequence here.
        if (!link.pause(MotionReadingGapMs, false)) {
            result.failure = SequenceFailure::Interrupted;
            result.why = QStringLiteral("interrupted while the shaft was watched.");
            return result;
        }
    }
    result.failure = SequenceFailure::ShaftMoving;
    // For example, 1.5 counts/ms gives 1500 counts/s, whichever way the shaft turns.
    const double countsPerSecond = std::abs(result.motion.countsPerMs) * 1000.0;
    if (result.motion.judgement == quarn::ShaftMotion::Judgement::TooFast)
        result.why = QStringLiteral("the shaft turns at %1 counts/s, too fast to judge a zero by (at most %2); "
                                    "hold it still and try again.")
                         .arg(std::llround(countsPerSecond))
                         .arg(std::llround(quarn::fastestJudgeableCountsPerMs(turn) * 1000.0));
    else
        result.why = QStringLiteral("the shaft moves unsteadily (its readings stray by %1 counts); hold it still "
                                    "and try again.")
                         .arg(std::llround(result.motion.jitterCounts));
    // Puts the wait before the advice: with `settleMs` 2000 the text reads "... after 2 s of
    // waiting; hold it still ...".
    if (settleMs > 0)
        result.why.replace(QStringLiteral("; hold"), QStringLiteral(" after %1 s of waiting; hold").arg(settleMs / 1000.0));
    return result;
}

} // namespace sequences
