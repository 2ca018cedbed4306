// SPDX-License-Identifier: MIT
#include "self_calibration_sequence.h"

#include "quarn_konstante.h"

#include <QElapsedTimer>

namespace sequences {

namespace {

constexpr int StepPauseMs = 100;

QString statusFailedTitle()
{
    return QStringLiteral("Command \"i\" failed!");
}

// The face's sentence, after the title.
QString sentence(QString text)
{
    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
    return text;
}

class SelfCalRun {
public:
    explicit SelfCalRun(EncoderExchange &link) : link_(link) {}

    bool pause()
    {
        if (link_.pause(StepPauseMs, sentAny_))
            return true;
        fail(SequenceFailure::Interrupted, {}, QStringLiteral("interrupted: self-calibration left without a report"));
        return false;
    }

    // A request that awaits no reply, named as the window names its failure.
    bool write(const QByteArray &request, const QString &failedTitle)
    {
        QByteArray reply;
        if (link_.exchange(request, 0, reply) == ExchangeResult::PortLost) {
            fail(SequenceFailure::PortLost, failedTitle, link_.lostPortText());
            return false;
        }
        sentAny_ = true;
        return true;
    }

    // The status once two plausible replies in a row agree, a few requests at most. Replies that
    // fail or come spoilt are passed over; a lost port ends the run.
    std::optional<QByteArray> confirmedStatus(quarn::SelfCalStatusConfirmation &reads, const QString &when)
    {
        const QByteArray request(1, quarn::cmd::SelfCalStatus);
        for (int attempt = 0; attempt < quarn::SelfCalStatusReadAttempts; ++attempt) {
            QByteArray reply;
            const ExchangeResult result = link_.exchange(request, quarn::SelfCalStatusReplyLength, reply);
            if (result == ExchangeResult::PortLost) {
                fail(SequenceFailure::PortLost, statusFailedTitle(), link_.lostPortText());
                return std::nullopt;
            }
            if (result == ExchangeResult::Silent) {
                fail(SequenceFailure::NoReply, statusFailedTitle(), sentence(link_.silentText()));
                return std::nullopt;
            }
            if (result == ExchangeResult::Complete && !quarn::selfCalStatusPlausible(reply))
                link_.note(QStringLiteral("a spoilt status reply %1 passed over")
                               .arg(QString::fromLatin1(reply.toHex(' ').toUpper())));
            if (const std::optional<QByteArray> status =
                    reads.take(result == ExchangeResult::Complete ? reply : QByteArray()))
                return status;
        }
        fail(SequenceFailure::NotConfirmed, statusFailedTitle(),
             QStringLiteral("The status %1 could not be confirmed: no two of %2 replies agreed")
                 .arg(when)
                 .arg(quarn::SelfCalStatusReadAttempts));
        return std::nullopt;
    }

    void fail(SequenceFailure failure, const QString &title, const QString &why)
    {
        outcome_.failure = failure;
        outcome_.title = title;
        outcome_.why = why;
    }

    SelfCalRunOutcome &outcome() { return outcome_; }

private:
    EncoderExchange &link_;
    SelfCalRunOutcome outcome_;
    bool sentAny_ = false;
};

} // namespace

SelfCalRunOutcome runSelfCalSequence(EncoderExchange &link, const SelfCalSettings &settings,
                                     const SelfCalProgress &progress)
{
    SelfCalRun run(link);
    SelfCalRunOutcome &outcome = run.outcome();
    link.note(QStringLiteral("arc %1 degrees").arg(settings.arcDegrees));
    if (!run.pause() || !run.write(quarn::selfCalArcRequest(settings.arcDegrees), QStringLiteral("Command \"Unlock + p\" failed!"))
        || !run.pause())
        return outcome;
    if (settings.timeoutSeconds) {
        link.note(QStringLiteral("timeout %1 s").arg(*settings.timeoutSeconds));
        if (!run.write(quarn::selfCalTimeoutRequest(static_cast<std::uint8_t>(*settings.timeoutSeconds)),
                       QStringLiteral("Command \"Unlock + t\" failed!"))
            || !run.pause())
            return outcome;
        outcome.timeoutSeconds = *settings.timeoutSeconds;
    }

    // The status before the start, kept for the whole run: a confirmed change of it means
    // finished.
    link.note(QStringLiteral("reading the status before the start"));
    quarn::SelfCalStatusConfirmation reads;
    outcome.initialStatus = run.confirmedStatus(reads, QStringLiteral("before the start"));
    if (!outcome.initialStatus)
        return outcome;
    if (progress.started)
        progress.started(*outcome.initialStatus);

    if (!run.pause())
        return outcome;
    link.note(QStringLiteral("starting; waiting until the status changes"));
    if (!run.write(quarn::selfCalStartRequest(), QStringLiteral("Command \"Unlock + A\" failed!")))
        return outcome;

    const QByteArray statusRequest(1, quarn::cmd::SelfCalStatus);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (!run.pause())
            return outcome;
        // A status that does not come whole, or comes spoilt, tells nothing; the wait goes on.
        // A changed status ends it once a second reply agrees. A port that is gone brings none:
        // the run ends there.
        QByteArray reply;
        const ExchangeResult result = link.exchange(statusRequest, quarn::SelfCalStatusReplyLength, reply);
        if (result == ExchangeResult::PortLost) {
            run.fail(SequenceFailure::PortLost, statusFailedTitle(), link.lostPortText());
            return outcome;
        }
        if (result == ExchangeResult::Silent) {
            run.fail(SequenceFailure::NoReply, statusFailedTitle(), sentence(link.silentText()));
            return outcome;
        }
        const std::optional<QByteArray> status = reads.take(result == ExchangeResult::Complete ? reply : QByteArray());
        const bool changed = status && quarn::selfCalStatusChanged(*outcome.initialStatus, *status);
        const int position = quarn::selfCalProgressPosition(clock.elapsed());
        if (progress.waited)
            progress.waited(position);
        if (changed || quarn::selfCalWaitExpired(position, outcome.timeoutSeconds))
            break;
    }
    outcome.waitedMs = clock.elapsed();
    link.note(QStringLiteral("reading the final status after %1 s").arg(static_cast<double>(outcome.waitedMs) / 1000.0, 0, 'f', 1));

    // The final status, confirmed as the first was: after a change the wait saw, the first
    // reply that agrees with it. Finished means that it differs from the status before the
    // start; a status that changed just after the wait gave up counts too.
    outcome.finalStatus = run.confirmedStatus(reads, QStringLiteral("at the end"));
    if (!outcome.finalStatus)
        return outcome;
    outcome.finished = quarn::selfCalStatusChanged(*outcome.initialStatus, *outcome.finalStatus);
    outcome.verdict = quarn::selfCalVerdict(quarn::decodeSelfCalStatus(*outcome.initialStatus),
                                            quarn::decodeSelfCalStatus(*outcome.finalStatus), outcome.finished);
    return outcome;
}

} // namespace sequences
