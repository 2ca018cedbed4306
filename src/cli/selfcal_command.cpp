// SPDX-License-Identifier: MIT
#include "selfcal_command.h"

#include "link_exchange.h"

#include "configuration_commands.h"
#include "port_exchange.h"

#include "quarn_konstante.h"
#include "self_calibration_sequence.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <optional>

namespace cli {

namespace {

// The number of characters between the bar's brackets.
constexpr int ProgressBarWidth = 30;

// The C locale without group separators, so the report's numbers look the same under any user
// locale, with 1234.5 never written as "1,234.5".
QLocale plainLocale()
{
    QLocale locale = QLocale::c();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

// One status flag: `key` names it in JSON, `caption` in the text lines, and `on` is its value.
struct Flag {
    const char *key;
    const char *caption;
    bool on;
};

// The seven flags in output order. `finished` and `counted` come from the caller, not from the
// status. "successful" is on only when both are true and status.anyFlagSet() is false.
std::array<Flag, 7> selfCalFlags(const quarn::SelfCalStatus &status, bool finished, bool counted)
{
    return {{
        {"finished", "Procedure finished", finished},
        {"timeoutExpired", "Timeout expired", status.timeoutExpired},
        {"outOfRange", "Calibration out of range", status.outOfRange},
        {"arcOutOfRange", "Input Arc Length out of range", status.arcOutOfRange},
        {"noCorrection", "No correction necessary", status.noCorrection},
        {"userErrorMap", "User Error map in use", status.userErrorMap},
        {"successful", "Calibration successfull", finished && counted && !status.anyFlagSet()},
    }};
}

// The exit code of a run whose final status was read, with one line on standard error when the
// calibration did not pass: a script must not take a failed calibration for a good one. "No
// correction necessary" alone passes: the encoder needs none.
int selfCalExitCode(const quarn::SelfCalStatus &status, quarn::SelfCalVerdict verdict, qint64 waitedMs, Context &context)
{
    // Only the Failed verdict falls through to list the raised flags. Every other verdict returns
    // here.
    switch (verdict) {
    case quarn::SelfCalVerdict::Successful:
    case quarn::SelfCalVerdict::NoCorrectionNecessary:
        return ExitSuccess;
    case quarn::SelfCalVerdict::NotFinished:
        return fail(context, FailureKind::CalibrationNotFinished,
                    QStringLiteral("self-calibration not finished: its status did not change within %1 s")
                        .arg(static_cast<double>(waitedMs) / 1000.0, 0, 'f', 1));
    case quarn::SelfCalVerdict::CounterUnchanged:
        return fail(context, FailureKind::CalibrationFailed,
                    QStringLiteral("self-calibration not counted: its status changed, but its counter did not "
                                   "count a run (still %1)")
                        .arg(status.counter));
    case quarn::SelfCalVerdict::Failed:
        break;
    }
    QStringList raised;
    // Passing true for both arguments leaves only the status flags to decide. "successful" and
    // "finished" are skipped below in any case.
    for (const Flag &flag : selfCalFlags(status, true, true)) {
        const QLatin1String key(flag.key);
        // "User Error map in use" is informative only, and "no correction necessary" no failure.
        if (flag.on && key != QLatin1String("finished") && key != QLatin1String("successful")
            && key != QLatin1String("userErrorMap") && key != QLatin1String("noCorrection"))
            raised.append(QLatin1String(flag.caption));
    }
    return fail(context, FailureKind::CalibrationFailed,
                QStringLiteral("self-calibration failed: ") + raised.join(QStringLiteral(", ")));
}

} // namespace

// Decodes the final status, and compares the initial and final replies to decide whether the run
// finished and whether the counter advanced. The verdict uses both decoded statuses, and the
// accuracy uses the eccentricity and ring diameter. "passed" follows the same verdict that
// selfCalExitCode uses.
QJsonObject selfCalJson(const QByteArray &initialReply, const QByteArray &finalReply, int timeoutSeconds,
                        float ringDiameterMm)
{
    const quarn::SelfCalStatus status = quarn::decodeSelfCalStatus(finalReply);
    const bool finished = quarn::selfCalStatusChanged(initialReply, finalReply);
    const bool counted = quarn::selfCalCounterAdvanced(initialReply, finalReply);
    const quarn::SelfCalVerdict verdict =
        quarn::selfCalVerdict(quarn::decodeSelfCalStatus(initialReply), status, finished);
    const quarn::SelfCalAccuracy accuracy =
        quarn::selfCalAccuracy(status.eccentricityUm, ringDiameterMm, status.noCorrection);
    QJsonObject flags;
    for (const Flag &flag : selfCalFlags(status, finished, counted))
        flags.insert(QLatin1String(flag.key), flag.on);
    QString report =
        quarn::selfCalRunReport(status, finished, timeoutSeconds, ringDiameterMm, plainLocale(), counted);
    // CRLF becomes LF, so the JSON string carries single line breaks.
    report.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return QJsonObject{
        {QStringLiteral("event"), QStringLiteral("selfcal")},
        {QStringLiteral("command"), QStringLiteral("selfcal")},
        {QStringLiteral("flags"), flags},
        {QStringLiteral("passed"), quarn::selfCalPassed(verdict)},
        {QStringLiteral("counter"), status.counter},
        {QStringLiteral("counterBefore"), quarn::decodeSelfCalStatus(initialReply).counter},
        {QStringLiteral("eccentricityUm"), status.eccentricityUm},
        {QStringLiteral("eccentricityAngleDeg"), status.eccentricityAngleDeg},
        {QStringLiteral("radialShiftUm"), status.radialShiftUm},
        {QStringLiteral("accuracyBeforeDeg"), QString::number(accuracy.before, 'f', 3).toDouble()},
        {QStringLiteral("accuracyAfterDeg"), QString::number(accuracy.after, 'f', 3).toDouble()},
        {QStringLiteral("progress"), quarn::selfCalFinalProgress(status, finished, counted)},
        {QStringLiteral("report"), report},
    };
}

// Gives "Caption: yes" or "Caption: no" for the seven flags, in the same order as the JSON flags.
QStringList selfCalFlagLines(const QByteArray &initialReply, const QByteArray &finalReply)
{
    const quarn::SelfCalStatus status = quarn::decodeSelfCalStatus(finalReply);
    QStringList lines;
    for (const Flag &flag : selfCalFlags(status, quarn::selfCalStatusChanged(initialReply, finalReply),
                                         quarn::selfCalCounterAdvanced(initialReply, finalReply)))
        lines.append(QLatin1String(flag.caption) + QStringLiteral(": ")
                     + (flag.on ? QStringLiteral("yes") : QStringLiteral("no")));
    return lines;
}

// Position and maximum are in tenths of seconds. The position is clamped only for the fill, and
// the text shows it unclamped. Example: position 42 and maximum 110 give filled = 42 * 30 / 110 =
// 11 in integer division, so 11 '#', 19 spaces and "4.2 s of 11.0 s". A maximum of 0 or less gives
// an empty bar.
QString selfCalProgressBar(int position, int maximum)
{
    const int shown = std::clamp(position, 0, std::max(maximum, 0));
    const int filled = maximum > 0 ? shown * ProgressBarWidth / maximum : 0;
    return QStringLiteral("[%1%2] %3 s of %4 s")
        .arg(QString(filled, u'#'), QString(ProgressBarWidth - filled, u' '))
        .arg(static_cast<double>(position) / 10.0, 4, 'f', 1)
        .arg(static_cast<double>(maximum) / 10.0, 0, 'f', 1);
}

// Builds the settings and progress callbacks, then runs the sequence through an interruptible
// PortExchange. It closes the bar line, maps a sequence failure to its exit code, prints the
// report and flags, and returns the exit code of the verdict.
int runSelfCal(EncoderLink &link, const SelfCalOptions &options, Context &context)
{
    const quarn::EncoderIdentity &identity = link.identity;
    sequences::SelfCalSettings settings;
    settings.arcDegrees = static_cast<std::uint16_t>(options.arcDegrees);
    // The timeout is sent only to firmware that takes it. An unset --timeout becomes 10, and
    // quarn::selfCalTimeoutValue gives the seconds sent. Other firmware leaves the timeout empty,
    // and a given --timeout only causes a warning.
    if (quarn::timeoutRequestApplies(identity.firmwareMajor, identity.firmwareMinor)) {
        settings.timeoutSeconds = quarn::selfCalTimeoutValue(options.timeoutSeconds.value_or(10)).seconds;
    } else if (options.timeoutSeconds) {
        writeWarning(context, QStringLiteral("firmware %1.%2 takes no timeout; the wait lasts up to 11 s")
                                  .arg(identity.firmwareMajor)
                                  .arg(identity.firmwareMinor));
    }

    // The bar's maximum is in tenths of seconds. A 10 s timeout gives 100, and with no timeout
    // sent the default is used.
    const int barMaximum = settings.timeoutSeconds.value_or(quarn::DefaultSelfCalTimeoutSeconds) * 10;
    // Redrawn in place on a terminal; trace lines would break it up.
    const bool barShown = context.errIsTerminal && !context.trace;
    bool barDrawn = false;
    sequences::SelfCalProgress progress;
    // The initial status is written only in text format.
    progress.started = [&](const QByteArray &initialStatus) {
        if (options.format == OutputFormat::Text)
            writeInfo(context, quarn::selfCalInitialText(initialStatus));
    };
    // '\r' redraws the bar over itself. barDrawn records that the line was left without a newline.
    progress.waited = [&](int position) {
        if (!barShown)
            return;
        *context.err << '\r' << selfCalProgressBar(position, barMaximum);
        context.err->flush();
        barDrawn = true;
    };
    PortExchange exchange(link, context, QStringLiteral("selfcal"), PortExchange::Pauses::Interruptible);
    const sequences::SelfCalRunOutcome run = sequences::runSelfCalSequence(exchange, settings, progress);
    // The newline ends the bar line before any failure message or report, so that output starts on
    // its own line.
    if (barDrawn) {
        *context.err << '\n';
        context.err->flush();
    }

    switch (run.failure) {
    case sequences::SequenceFailure::None:
        break;
    case sequences::SequenceFailure::Interrupted:
        return fail(context, FailureKind::Interrupted, run.why);
    case sequences::SequenceFailure::PortLost:
        // A lost port is reported with the port's path.
        return fail(context, FailureKind::PortLost, run.why + u' ' + run.title, link.entry.path);
    default:
        return fail(context, failureKindOf(run.failure), run.title + u' ' + run.why);
    }

    // With no failure, both status replies are read here without a check. This relies on the
    // sequence setting both whenever it reports no failure.
    const QByteArray &initialReply = *run.initialStatus;
    const QByteArray &finalReply = *run.finalStatus;
    if (options.format == OutputFormat::Json) {
        writeJson(context, selfCalJson(initialReply, finalReply, run.timeoutSeconds, identity.ringDiameterMm));
    } else {
        const quarn::SelfCalStatus status = quarn::decodeSelfCalStatus(finalReply);
        QString report = quarn::selfCalRunReport(status, run.finished, run.timeoutSeconds, identity.ringDiameterMm,
                                                 plainLocale(), quarn::selfCalCounterAdvanced(initialReply, finalReply));
        report.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        writeText(context, report + u'\n' + selfCalFlagLines(initialReply, finalReply).join(u'\n'));
    }
    // The exit code is decided after the report is written, so a failed or unfinished calibration
    // still shows its report.
    return selfCalExitCode(quarn::decodeSelfCalStatus(finalReply), run.verdict, run.waitedMs, context);
}

QList<CommandOption> selfCalOptionList()
{
    return {
        {{QStringLiteral("arc")}, QStringLiteral("Partial arc in degrees, 180 to 360 (default: 360)."),
         QStringLiteral("deg")},
        {{QStringLiteral("timeout")},
         QStringLiteral("Calibration timeout in seconds, 1 to 40 (default: 10; firmware 2.9 and later)."),
         QStringLiteral("s")},
    };
}

// Each option is checked only when given, against the header's ranges. A value that is not a
// number or is out of range sets usageError and gives nullopt. An unset --arc stays 360, and an
// unset --timeout stays empty.
std::optional<SelfCalOptions> selfCalOptions(const GivenOptions &given, OutputFormat format, QString &usageError)
{
    SelfCalOptions options;
    options.format = format;
    if (given.isSet(QStringLiteral("arc"))) {
        const auto degrees = integerValue(given.value(QStringLiteral("arc")), SelfCalArcMin, SelfCalArcMax);
        if (!degrees) {
            usageError = QStringLiteral("--arc needs degrees from 180 to 360");
            return std::nullopt;
        }
        options.arcDegrees = static_cast<int>(*degrees);
    }
    if (given.isSet(QStringLiteral("timeout"))) {
        const auto seconds = integerValue(given.value(QStringLiteral("timeout")), SelfCalTimeoutMin, SelfCalTimeoutMax);
        if (!seconds) {
            usageError = QStringLiteral("--timeout needs seconds from 1 to 40");
            return std::nullopt;
        }
        options.timeoutSeconds = static_cast<int>(*seconds);
    }
    return options;
}

Command selfCalCommand()
{
    Command command;
    command.name = "selfcal";
    command.summary = "Run the encoder's self-calibration.";
    command.details = "Sets the arc and, on firmware 2.9 and later, the timeout, starts the calibration and "
                      "waits until its status changes or 1.1 x the timeout has passed (a progress bar on "
                      "standard error when it is a terminal). Prints the report and the seven flags. Exit "
                      "code 3: its status never changed within the wait; 4: it finished with a failure flag "
                      "(both after the report); 5: no two status replies agreed, before the start or at the "
                      "end.";
    command.examples = "trevisor-cli selfcal                       # full turn, 10 s timeout\n"
                       "trevisor-cli selfcal --arc 270 --timeout 20\n"
                       "trevisor-cli selfcal --json || echo \"calibration failed: $?\"";
    command.success = "the calibration succeeded";
    command.options = selfCalOptionList();
    command.prepare = [](const GivenOptions &given, const CommonSettings &common) {
        QString error;
        const std::optional<SelfCalOptions> options = selfCalOptions(given, common.format, error);
        if (!options)
            return CommandRun::refused(error);
        CommandRun run;
        // The checked options are copied into the lambda, which runs after prepare has returned.
        run.onEncoder = [options = *options](EncoderLink &link, Context &context) {
            return runSelfCal(link, options, context);
        };
        return run;
    };
    return command;
}

} // namespace cli
