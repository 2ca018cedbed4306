// SPDX-License-Identifier: MIT
#include "configuration_sequences.h"

#include "position_reading.h"

#include "quarn_konstante.h"
#include "write_confirmation.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>

namespace sequences {

QString zeroFailedTitle()
{
    return QStringLiteral("Set zero offset failed!");
}

QString multiturnFailedTitle()
{
    return QStringLiteral("Set multitirn failed!");
}

QString saveFailedTitle()
{
    return QStringLiteral("Value Save failed!");
}

QString resetFailedTitle()
{
    return QStringLiteral("Command failed!");
}

namespace {

// One sequence's writes and its outcome as it goes.
class Run {
public:
    Run(EncoderExchange &link, QString title) : link_(link) { outcome_.title = std::move(title); }

    // Sends a write that awaits no reply; false (and the outcome failed) when the port is gone.
    bool write(const QByteArray &request, SentWrite what, const QString &titleIfLost)
    {
        link_.note(QStringLiteral("sending ") + what.name());
        QByteArray reply;
        if (link_.exchange(request, 0, reply) == ExchangeResult::PortLost) {
            outcome_.title = titleIfLost;
            fail(SequenceFailure::PortLost, link_.lostPortText());
            return false;
        }
        // A write awaits no reply; Silent cannot come of it.
        outcome_.sent.append(what);
        return true;
    }

    bool pause(int ms)
    {
        if (link_.pause(ms, outcome_.anyWriteSent()))
            return true;
        fail(SequenceFailure::Interrupted, QStringLiteral("Interrupted before the command completed."));
        return false;
    }

    void fail(SequenceFailure failure, const QString &why)
    {
        outcome_.failure = failure;
        outcome_.why = why;
    }

    // A reading that did not come fit to act on ends the run with its failure, named by `what`.
    void failReading(const PositionRead &read, const QString &what)
    {
        fail(read.failure == SequenceFailure::None ? SequenceFailure::NoReply : read.failure,
             QStringLiteral("%1 is not fit to act on: %2").arg(what, read.why));
    }

    // A position reading fit to act on; nothing (and the run failed, the reading named by `what`)
    // when none came.
    std::optional<PositionRead> read(const quarn::EncoderIdentity &identity, int index, const QElapsedTimer &clock,
                                     const QString &what)
    {
        link_.note(what);
        PositionRead reading = readPosition(link_, identity, index, clock);
        if (reading.position)
            return reading;
        failReading(reading, what);
        return std::nullopt;
    }

    SequenceOutcome finish()
    {
        if (!outcome_.ok())
            outcome_.text = failureText(capitalised(outcome_.why), outcome_.sent);
        return outcome_;
    }

    SequenceOutcome &outcome() { return outcome_; }
    EncoderExchange &link() { return link_; }

private:
    static QString capitalised(QString text)
    {
        if (!text.isEmpty())
            text[0] = text.at(0).toUpper();
        return text;
    }

    EncoderExchange &link_;
    SequenceOutcome outcome_;
};

QString positionText(const quarn::PositionWord &position, bool multiturn)
{
    return multiturn ? QStringLiteral("%1 counts, turns %2").arg(position.singleTurn).arg(position.multiTurn)
                     : QStringLiteral("%1 counts").arg(position.singleTurn);
}

// The shaft is watched before anything is written; a failure there ends the run before any write.
bool watchShaft(Run &run, const quarn::EncoderIdentity &identity, int settleMs, quarn::ShaftMotion &motion)
{
    run.link().note(QStringLiteral("watching the shaft"));
    const MotionRead read = readShaftMotion(run.link(), identity, settleMs);
    if (read.failure != SequenceFailure::None) {
        run.fail(read.failure, read.why);
        return false;
    }
    motion = read.motion;
    return true;
}

// The status word of an intact "d" or "j" reply, a few requests at most.
std::optional<std::uint16_t> readStatusWord(EncoderExchange &link, const quarn::EncoderIdentity &identity, int index,
                                            bool &portLost, bool &silent)
{
    const QByteArray request(1, quarn::pollCommand(index));
    const int expected = quarn::pollReplyLength(identity.multiturn ? 1 : 0, index);
    for (int attempt = 0; attempt < PositionReadAttempts; ++attempt) {
        QByteArray reply;
        const ExchangeResult result = link.exchange(request, expected, reply);
        if (result == ExchangeResult::PortLost) {
            portLost = true;
            return std::nullopt;
        }
        if (result == ExchangeResult::Silent) {
            silent = true;
            return std::nullopt;
        }
        link.pollReplyRead(index, reply);
        if (result == ExchangeResult::Complete && quarn::pollReplyIntact(reply, index, identity.multiturn)) {
            const int offset = quarn::positionWordOffset(index) + (identity.multiturn ? 5 : 3);
            return quarn::decodeStatusWord(reply, offset);
        }
    }
    return std::nullopt;
}

} // namespace

namespace {

// What one pass of the zero left, when it got as far as its read-back.
struct ZeroPass {
    quarn::ZeroReadBack readBack = quarn::ZeroReadBack::NotAtZero;
    std::int32_t zeroAt = 0;
    std::int64_t msUntilTurnCount = 0; // from the zero's reading to the last "M"
    quarn::PositionWord closing;
    quarn::TimedPosition fromShaft; // the read-back, from where the shaft stood at the zero's reading
};

// The window's zero: clear the offset, "M", read the position, set the zero `guard` counts behind
// it, check that the counts show it, "M", save, "M", and read the whole position back. Nothing
// (and the run failed) when it stopped before the read-back.
std::optional<ZeroPass> zeroPass(Run &run, const quarn::EncoderIdentity &identity, const quarn::ShaftMotion &motion,
                                 std::int32_t guard)
{
    const bool multiturn = identity.multiturn;
    const std::int32_t turn = identity.resolution.countsPerTurn;
    QElapsedTimer clock;
    clock.start();
    // A fresh template: the first request always carries the argument 2.
    if (!run.write(quarn::zeroOffsetTemplate(), {Write::ZeroOffsetCleared}, zeroFailedTitle()) || !run.pause(StepPauseMs)
        || !run.write(quarn::multiturnZeroRequest(), {Write::MultiturnZero}, multiturnFailedTitle())
        || !run.pause(StepPauseMs))
        return std::nullopt;

    // From the cycle's start, "1" and then "3". The zero is set only to a reading fit to act on;
    // the readings after it are timed from it, since a turning shaft moves on from there.
    const std::optional<PositionRead> zeroReading =
        run.read(identity, 1, clock, QStringLiteral("the position read for the zero"));
    if (!zeroReading)
        return std::nullopt;
    ZeroPass pass;
    pass.zeroAt = static_cast<std::int32_t>(
        ((std::int64_t{zeroReading->position->singleTurn} - guard) % turn + turn) % turn);
    if (!run.pause(StepPauseMs)
        || !run.write(quarn::zeroOffsetRequest(pass.zeroAt), {Write::ZeroOffset, pass.zeroAt}, zeroFailedTitle())
        || !run.pause(StepPauseMs))
        return std::nullopt;
    run.outcome().zeroOffset = pass.zeroAt;

    // Before anything is saved, the counts must show the zero (the turn count is set after this).
    const std::optional<PositionRead> afterZero =
        run.read(identity, 2, clock, QStringLiteral("the position read after the zero"));
    if (!afterZero)
        return std::nullopt;
    const quarn::TimedPosition countsAfterZero{quarn::countsFromZero(afterZero->position->singleTurn, turn) - guard,
                                               afterZero->atMs - zeroReading->atMs};
    if (quarn::judgeZeroReadBack(countsAfterZero, motion, false, turn) != quarn::ZeroReadBack::AtZero) {
        run.fail(SequenceFailure::NotConfirmed,
                 QStringLiteral("the zero is not where it was set: %1 ms after the position it was set to, the "
                                "encoder reads %2 counts, not where that zero puts the shaft.")
                     .arg(countsAfterZero.atMs)
                     .arg(afterZero->position->singleTurn));
        return std::nullopt;
    }

    if (!run.pause(StepPauseMs) || !run.write(quarn::multiturnZeroRequest(), {Write::MultiturnZero}, multiturnFailedTitle())
        || !run.pause(StepPauseMs) || !run.write(quarn::saveRequest(), {Write::Save}, saveFailedTitle())
        || !run.pause(StepPauseMs)
        || !run.write(quarn::multiturnZeroRequest(), {Write::MultiturnZero}, multiturnFailedTitle()))
        return std::nullopt;
    pass.msUntilTurnCount = clock.elapsed() - zeroReading->atMs;

    // The whole position, turns included, must lie where the zero puts the shaft.
    const std::optional<PositionRead> closing =
        run.read(identity, 1, clock, QStringLiteral("the position read to confirm the zero"));
    if (!closing)
        return std::nullopt;
    run.outcome().finalPosition = closing->position;
    pass.closing = *closing->position;
    pass.fromShaft = closing->timed(identity);
    pass.fromShaft.whole -= guard;
    pass.fromShaft.atMs -= zeroReading->atMs;
    pass.readBack = quarn::judgeZeroReadBack(pass.fromShaft, motion, multiturn, turn);
    return pass;
}

// "M" sets turn 0 wherever the shaft stands: a shaft a few counts below the new zero (creeping
// backwards, or its reading jittering) then reads turn 0 at the top of the turn, a turn too many.
bool turnCountSetBelowZero(const ZeroPass &pass, std::int32_t countsPerTurn)
{
    return pass.readBack == quarn::ZeroReadBack::TurnsOff && pass.closing.multiTurn == 0
           && pass.closing.singleTurn > countsPerTurn / 2;
}

} // namespace

SequenceOutcome runZeroSequence(EncoderExchange &link, const quarn::EncoderIdentity &identity, int settleMs)
{
    Run run(link, zeroFailedTitle());
    const bool multiturn = identity.multiturn;
    const std::int32_t turn = identity.resolution.countsPerTurn;
    quarn::ShaftMotion motion;
    if (!watchShaft(run, identity, settleMs, motion))
        return run.finish();

    std::optional<ZeroPass> pass = zeroPass(run, identity, motion, 0);
    if (!pass)
        return run.finish();
    // The protocol cannot set the turn count to -1, so a turn count set below the zero is put
    // right by a second pass that sets the zero a few counts behind the shaft, where it still
    // stands above it when "M" comes; only where those few counts are within what a read-back
    // allows, so the zero is still where the shaft stood.
    std::int32_t guard = 0;
    if (turnCountSetBelowZero(*pass, turn)) {
        if (const std::optional<std::int32_t> behind = quarn::turnCountGuardCounts(motion, pass->msUntilTurnCount, turn)) {
            guard = *behind;
            run.link().note(QStringLiteral("the turn count was set below the zero: setting the zero again, %1 counts "
                                           "behind the shaft")
                                .arg(guard));
            if (!run.pause(StepPauseMs))
                return run.finish();
            pass = zeroPass(run, identity, motion, guard);
            if (!pass)
                return run.finish();
        }
    }

    switch (pass->readBack) {
    case quarn::ZeroReadBack::AtZero:
        break;
    case quarn::ZeroReadBack::TurnsOff:
        run.fail(SequenceFailure::NotConfirmed,
                 QStringLiteral("the turn count is off: the encoder reads %1 (whole position %2 counts) where the "
                                "zero puts the shaft within a few counts of 0%3.")
                     .arg(positionText(pass->closing, multiturn))
                     .arg(quarn::wholePosition(pass->closing, multiturn, turn))
                     .arg(turnCountSetBelowZero(*pass, turn)
                              ? QStringLiteral("; the turn count was set while the shaft stood just below the new zero")
                              : QString()));
        return run.finish();
    case quarn::ZeroReadBack::NotAtZero:
        run.fail(SequenceFailure::NotConfirmed,
                 QStringLiteral("%1 ms after the position the zero was set to, the encoder reads %2: not where that "
                                "zero puts the shaft.")
                     .arg(pass->fromShaft.atMs)
                     .arg(positionText(pass->closing, multiturn)));
        return run.finish();
    }
    SequenceOutcome &outcome = run.outcome();
    outcome.confirmed = multiturn ? QStringList{QStringLiteral("zero"), QStringLiteral("turn count")}
                                  : QStringList{QStringLiteral("zero")};
    outcome.unconfirmable = {QStringLiteral("save")};
    const QString where =
        guard == 0 ? QString()
                   : QStringLiteral(" (%1 counts behind the shaft: the first pass left the turn count a turn off)")
                         .arg(guard);
    outcome.text = QStringLiteral("Zero set at %1 counts%2: position now %3 (confirmed); save sent")
                       .arg(pass->zeroAt)
                       .arg(where, positionText(pass->closing, multiturn));
    return run.finish();
}

SequenceOutcome runMultiturnZeroSequence(EncoderExchange &link, const quarn::EncoderIdentity &identity,
                                         int settleMs)
{
    Run run(link, multiturnFailedTitle());
    if (!identity.multiturn) {
        run.fail(SequenceFailure::Unsupported, QStringLiteral("a single-turn encoder has no multiturn counter to zero."));
        return run.finish();
    }
    const std::int32_t turn = identity.resolution.countsPerTurn;
    quarn::ShaftMotion motion;
    if (!watchShaft(run, identity, settleMs, motion))
        return run.finish();

    QElapsedTimer clock;
    clock.start();
    if (!run.write(quarn::multiturnZeroRequest(), {Write::MultiturnZero}, multiturnFailedTitle()))
        return run.finish();
    const std::int64_t sentAtMs = clock.elapsed();
    const std::optional<PositionRead> closing =
        run.read(identity, 1, clock, QStringLiteral("the position read to confirm it"));
    if (!closing)
        return run.finish();
    run.outcome().finalPosition = closing->position;
    // How far the shaft may have crossed a turn's edge since the request.
    const double edge = quarn::standingNoiseCounts(turn) + 2.0 * motion.jitterCounts
                        + std::abs(motion.countsPerMs) * static_cast<double>(closing->atMs - sentAtMs + 50);
    if (!quarn::multiturnZeroReadBack(*closing->position, turn, static_cast<std::int32_t>(std::ceil(edge)))) {
        run.fail(SequenceFailure::NotConfirmed,
                 QStringLiteral("the multiturn counter reads %1 at %2 counts.")
                     .arg(closing->position->multiTurn)
                     .arg(closing->position->singleTurn));
        return run.finish();
    }
    SequenceOutcome &outcome = run.outcome();
    outcome.confirmed = {QStringLiteral("turn count")};
    outcome.text = QStringLiteral("Multiturn counter set to 0: position now %1 (confirmed)")
                       .arg(positionText(*closing->position, true));
    return run.finish();
}

SequenceOutcome runResetStatusSequence(EncoderExchange &link, const quarn::EncoderIdentity &identity)
{
    Run run(link, resetFailedTitle());
    if (!run.write(quarn::resetPersistentStatusRequest(), {Write::ResetStatus}, resetFailedTitle())
        || !run.pause(ResetSettleMs))
        return run.finish();
    SequenceOutcome &outcome = run.outcome();
    if (!identity.persistentStatusSupported) {
        QElapsedTimer clock;
        clock.start();
        const PositionRead answer = readPosition(link, identity, 1, clock);
        if (!answer.position && answer.failure != SequenceFailure::PositionError) {
            run.failReading(answer, QStringLiteral("the position read after the reset"));
            return run.finish();
        }
        outcome.finalPosition = answer.position;
        outcome.unconfirmable = {QStringLiteral("persistent status reset")};
        outcome.text = QStringLiteral("Persistent status reset sent; firmware %1.%2 has no persistent status word "
                                      "to read it back")
                           .arg(identity.firmwareMajor)
                           .arg(identity.firmwareMinor);
        return run.finish();
    }
    // The persistent status holds what the live one holds once the latched bits are cleared. The
    // live status may change between the two readings: one more pair before it counts as failed.
    std::optional<std::uint16_t> live;
    std::optional<std::uint16_t> persistent;
    for (int pair = 0; pair < 2; ++pair) {
        link.note(QStringLiteral("reading the status and the persistent status"));
        bool portLost = false;
        bool silent = false;
        live = readStatusWord(link, identity, 3, portLost, silent);
        if (!portLost && !silent)
            persistent = readStatusWord(link, identity, 4, portLost, silent);
        if (portLost) {
            run.fail(SequenceFailure::PortLost, link.lostPortText());
            return run.finish();
        }
        if (silent) {
            run.fail(SequenceFailure::NoReply, link.silentText());
            return run.finish();
        }
        if (!live || !persistent) {
            run.fail(SequenceFailure::NoReply,
                     QStringLiteral("no whole reply to \"%1\" after the reset.").arg(live ? u'j' : u'd'));
            return run.finish();
        }
        if (*live == *persistent)
            break;
    }
    outcome.statusWord = live;
    outcome.persistentStatusWord = persistent;
    const auto hex = [](std::uint16_t word) {
        return QStringLiteral("0x") + QStringLiteral("%1").arg(word, 4, 16, QLatin1Char('0')).toUpper();
    };
    if (*live != *persistent) {
        run.fail(SequenceFailure::NotConfirmed, QStringLiteral("the persistent status still reads %1 while the live "
                                                               "status is %2.")
                                                    .arg(hex(*persistent), hex(*live)));
        return run.finish();
    }
    outcome.confirmed = {QStringLiteral("persistent status")};
    outcome.text = QStringLiteral("Persistent status reset: it reads %1, as the live status (confirmed)").arg(hex(*persistent));
    return run.finish();
}

SequenceOutcome runFactoryResetSequence(EncoderExchange &link, const quarn::EncoderIdentity &identity)
{
    Run run(link, resetFailedTitle());
    if (!run.write(quarn::factoryResetRequest(), {Write::FactoryReset}, resetFailedTitle())
        || !run.pause(ResetSettleMs))
        return run.finish();
    QElapsedTimer clock;
    clock.start();
    const std::optional<PositionRead> answer =
        run.read(identity, 1, clock, QStringLiteral("the position read after the factory reset"));
    if (!answer)
        return run.finish();
    SequenceOutcome &outcome = run.outcome();
    outcome.finalPosition = answer->position;
    outcome.unconfirmable = {QStringLiteral("factory reset")};
    outcome.text = QStringLiteral("Factory reset sent; the encoder answers after it: position now %1 (no reading "
                                  "shows the settings themselves)")
                       .arg(positionText(*answer->position, identity.multiturn));
    return run.finish();
}

} // namespace sequences
