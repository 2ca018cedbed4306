// SPDX-License-Identifier: MIT
#include "self_calibration.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace quarn {

namespace {

constexpr int SelfCalStatusLength = 8;
constexpr int MaxTimeoutSeconds = 40;

std::uint8_t byteAt(const QByteArray &bytes, qsizetype index)
{
    // Bytes past the end read as 0, so a short reply decodes with zeros instead of failing.
    return index < bytes.size() ? static_cast<std::uint8_t>(bytes.at(index)) : std::uint8_t{0};
}

std::uint16_t wordAt(const QByteArray &bytes, qsizetype index)
{
    // A big-endian pair, so 01 F4 gives 500.
    return static_cast<std::uint16_t>((byteAt(bytes, index) << 8) | byteAt(bytes, index + 1));
}

} // namespace

SelfCalTimeout selfCalTimeoutValue(int spinValue)
{
    // For example, 0 or 55 gives 40 and asks for the spin edit to be set, while 25 passes
    // unchanged. Values below 0 are not caught here.
    if (spinValue == 0 || spinValue > MaxTimeoutSeconds)
        return {MaxTimeoutSeconds, true};
    return {spinValue, false};
}

bool timeoutRequestApplies(int major, int minor)
{
    // The major version must be exactly 2 with a minor of at least 9, so 2.9 and 2.12 qualify and
    // 2.8 does not.
    return major == 2 && minor >= 9;
}

SelfCalStatus decodeSelfCalStatus(const QByteArray &reply)
{
    SelfCalStatus status;
    // Byte 0 is never decoded; only the length decides completeness.
    status.complete = reply.size() >= SelfCalStatusLength;
    const std::uint8_t flags = byteAt(reply, 1);
    // For example, a flags byte of 0x26 gives counter 2, timeout expired (0x04) and no correction
    // (0x20).
    status.counter = flags & 0x03;
    status.timeoutExpired = (flags & 0x04) != 0;
    status.outOfRange = (flags & 0x08) != 0;
    status.arcOutOfRange = (flags & 0x10) != 0;
    status.noCorrection = (flags & 0x20) != 0;
    status.userErrorMap = (flags & 0x40) != 0;
    status.eccentricityUm = wordAt(reply, 2);
    status.eccentricityAngleDeg = wordAt(reply, 4);
    // Reinterpreted as signed, so 0xFFF6 gives -10 µm.
    status.radialShiftUm = static_cast<std::int16_t>(wordAt(reply, 6));
    return status;
}

int selfCalProgressPosition(std::int64_t elapsedMs)
{
    // Beyond about 60 hours the position no longer fits an int; the wait never lasts that long.
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<int>::max()} * 100 - 100;
    // Negative times clamp to 0, and the upper limit keeps the rounded result within int.
    const std::int64_t clamped = std::clamp<std::int64_t>(elapsedMs, 0, limit);
    // The position is in tenths of a second. Ties round to even under the default rounding mode,
    // so 250 ms gives 2 and 350 ms gives 4.
    return static_cast<int>(std::lrint(static_cast<double>(clamped) / 100.0));
}

bool selfCalWaitExpired(int progressPosition, int timeoutSeconds)
{
    // With a 10-second timeout the limit is 110, so the first check at position 111 (about 11.1 s)
    // gives up.
    return progressPosition > 11 * timeoutSeconds;
}

bool selfCalStatusChanged(const QByteArray &initialReply, const QByteArray &currentReply)
{
    // QByteArray equality compares lengths too, so a reply with a missing byte counts as changed.
    return initialReply != currentReply;
}

bool selfCalStatusPlausible(const QByteArray &reply)
{
    constexpr std::uint8_t unusedBit = 0x80;
    return reply.size() == SelfCalStatusLength && (byteAt(reply, 1) & unusedBit) == 0;
}

SelfCalStatusConfirmation::SelfCalStatusConfirmation(const QByteArray &lastRead)
{
    // An implausible earlier read leaves last_ empty, so two fresh agreeing replies are then
    // needed.
    if (selfCalStatusPlausible(lastRead))
        last_ = lastRead;
}

std::optional<QByteArray> SelfCalStatusConfirmation::take(const QByteArray &reply)
{
    // This returns before last_ is touched, so an empty (failed) or implausible reply neither
    // confirms nor breaks a pair.
    if (!selfCalStatusPlausible(reply))
        return std::nullopt;
    // The comparison must come before the store. Because the store replaces the reference even on
    // disagreement, the reads A, B, B confirm B at the third read.
    const bool agrees = reply == last_;
    last_ = reply;
    if (agrees)
        return reply;
    return std::nullopt;
}

SelfCalVerdict selfCalVerdict(const SelfCalStatus &initialStatus, const SelfCalStatus &finalStatus, bool finished)
{
    // Failure flags are checked before the counter, so a run with "timeout expired" reads Failed
    // even when its counter did not move. "No correction" comes last, because it is a pass only
    // once the run was counted.
    if (!finished)
        return SelfCalVerdict::NotFinished;
    if (finalStatus.failureFlagSet())
        return SelfCalVerdict::Failed;
    if (finalStatus.counter == initialStatus.counter)
        return SelfCalVerdict::CounterUnchanged;
    if (finalStatus.noCorrection)
        return SelfCalVerdict::NoCorrectionNecessary;
    return SelfCalVerdict::Successful;
}

bool selfCalPassed(SelfCalVerdict verdict)
{
    return verdict == SelfCalVerdict::Successful || verdict == SelfCalVerdict::NoCorrectionNecessary;
}

bool selfCalCounterAdvanced(const QByteArray &initialReply, const QByteArray &finalReply)
{
    // The counter has two bits, so a change from 3 to 0 counts as advanced.
    return decodeSelfCalStatus(initialReply).counter != decodeSelfCalStatus(finalReply).counter;
}

SelfCalLamps selfCalLamps(const SelfCalStatus &finalStatus, bool finished, bool counterAdvanced)
{
    SelfCalLamps lamps;
    const auto lamp = [](bool on, std::uint32_t onColour) { return on ? onColour : SelfCalLamps::Off; };
    lamps.finished = lamp(finished, SelfCalLamps::DarkGreen);
    lamps.timeoutExpired = lamp(finalStatus.timeoutExpired, SelfCalLamps::Red);
    lamps.outOfRange = lamp(finalStatus.outOfRange, SelfCalLamps::Red);
    lamps.arcOutOfRange = lamp(finalStatus.arcOutOfRange, SelfCalLamps::Red);
    lamps.noCorrection = lamp(finalStatus.noCorrection, SelfCalLamps::Orange);
    lamps.userErrorMap = lamp(finalStatus.userErrorMap, SelfCalLamps::Green);
    // A user error map is information, not a failure: it does not hold back "successful".
    lamps.successful = lamp(finished && counterAdvanced && !finalStatus.anyFlagSet(), SelfCalLamps::Green);
    return lamps;
}

SelfCalAccuracy selfCalAccuracy(std::uint16_t eccentricityUm, float ringDiameterMm, bool noCorrection)
{
    // Extended precision in between, rounded to single precision at each stored step: the
    // third decimal shown depends on exactly these roundings.
    using Extended = long double;
    // The eccentricity is turned from µm to mm and doubled over the diameter. For example, 50 µm
    // on a 50 mm ring gives a slope of 0.002, about 0.1146°, so "before" is about 0.1296° and
    // "after" about 0.0216°.
    const Extended slope = static_cast<Extended>(eccentricityUm) / 1000.0L * 2.0L
                           / static_cast<Extended>(ringDiameterMm);
    const auto before0 = static_cast<float>(std::atan(slope) * 180.0L / std::numbers::pi_v<Extended>);
    const auto before = static_cast<float>(static_cast<Extended>(before0) + 0.015L);
    auto after = static_cast<float>(static_cast<Extended>(before) / 6.0L);
    // "After" never goes below 0.015°. For example, a "before" of 0.05° gives 0.0083°, which is
    // raised to 0.015°.
    if (static_cast<Extended>(after) < 0.015L)
        after = 0.015f;
    // When no correction was needed, the accuracy is the same before and after.
    if (noCorrection)
        after = before;
    return {before, after};
}

QString selfCalInitialText(const QByteArray &initialReply)
{
    QString text = QStringLiteral("Counter: ");
    const SelfCalStatus status = decodeSelfCalStatus(initialReply);
    // An incomplete status leaves only "Counter: ", even when some of its bytes came.
    if (status.complete)
        text += QString::number(status.counter);
    return text;
}

QString selfCalReportText(const SelfCalStatus &finalStatus, float ringDiameterMm, const QLocale &locale)
{
    const SelfCalAccuracy accuracy =
        selfCalAccuracy(finalStatus.eccentricityUm, ringDiameterMm, finalStatus.noCorrection);
    const QStringList lines{
        QStringLiteral("Counter: ") + QString::number(finalStatus.counter),
        QStringLiteral("Ring eccentricity: ") + QString::number(finalStatus.eccentricityUm)
            + QStringLiteral(" µm"),
        QStringLiteral("Eccentricity angle: ") + QString::number(finalStatus.eccentricityAngleDeg)
            + QStringLiteral(" deg"),
        QStringLiteral("Readhead radial shift: ") + QString::number(finalStatus.radialShiftUm)
            + QStringLiteral(" µm"),
        QStringLiteral("Est. accuracy before calib.: ±")
            + locale.toString(static_cast<double>(accuracy.before), 'f', 3) + QStringLiteral("°"),
        QStringLiteral("Est. accuracy after calib.: ±")
            + locale.toString(static_cast<double>(accuracy.after), 'f', 3) + QStringLiteral("°"),
    };
    // join puts CR LF between lines only, so the report has no trailing line end.
    return lines.join(QStringLiteral("\r\n"));
}

QString selfCalNotFinishedLine(int timeoutSeconds, const QLocale &locale)
{
    // The wait gives up after 1.1 × the timeout. A whole number of tenths of a second, so the
    // shortest form is exact: 1.1, 11, 44.
    const double limitSeconds = 11.0 * timeoutSeconds / 10.0;
    // A timeout of 10 gives "11" and a timeout of 1 gives "1.1", with the locale's decimal point.
    return QStringLiteral("Calibration did not finish within ")
           + locale.toString(limitSeconds, 'g', QLocale::FloatingPointShortest) + QStringLiteral(" s");
}

QString selfCalCounterUnchangedLine()
{
    return QStringLiteral("Counter unchanged: the status changed, but no calibration run was counted");
}

QString selfCalRunReport(const SelfCalStatus &finalStatus, bool finished, int timeoutSeconds,
                         float ringDiameterMm, const QLocale &locale, bool counterAdvanced)
{
    const QString report = selfCalReportText(finalStatus, ringDiameterMm, locale);
    // The not-finished line takes precedence: a status that never changed cannot have a counted
    // run.
    if (!finished)
        return selfCalNotFinishedLine(timeoutSeconds, locale) + QStringLiteral("\r\n") + report;
    if (!counterAdvanced)
        return selfCalCounterUnchangedLine() + QStringLiteral("\r\n") + report;
    return report;
}

int selfCalFinalProgress(const SelfCalStatus &finalStatus, bool finished, bool counterAdvanced)
{
    // 100 only for the same condition that lights the "successful" lamp.
    return finished && counterAdvanced && !finalStatus.anyFlagSet() ? 100 : 0;
}

SelfCalOutcome selfCalOutcome(const QByteArray &initialReply, const QByteArray &finalReply, int timeoutSeconds,
                              float ringDiameterMm, const QLocale &locale)
{
    const SelfCalStatus status = decodeSelfCalStatus(finalReply);
    // "Finished" compares the raw bytes, while "counted" compares only the decoded two-bit
    // counters.
    const bool finished = selfCalStatusChanged(initialReply, finalReply);
    const bool counted = selfCalCounterAdvanced(initialReply, finalReply);
    return {selfCalLamps(status, finished, counted),
            selfCalRunReport(status, finished, timeoutSeconds, ringDiameterMm, locale, counted),
            selfCalFinalProgress(status, finished, counted)};
}

} // namespace quarn
