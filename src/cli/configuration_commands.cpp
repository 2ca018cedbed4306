// SPDX-License-Identifier: MIT
#include "configuration_commands.h"

#include "link_exchange.h"

#include "poll_command.h"
#include "port_exchange.h"

#include "configuration_sequences.h"
#include "encoder_exchange.h"
#include "quarn_konstante.h"
#include "write_confirmation.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>


namespace cli {

namespace {

// Keeps the order of the texts; no texts gives [].
QJsonArray jsonList(const QStringList &texts)
{
    QJsonArray array;
    for (const QString &text : texts)
        array.append(text);
    return array;
}

// What every result and failure of a sequence tells in JSON: the writes sent, what readings
// confirmed, what went out that no reading shows, and the last reading.
QJsonObject outcomeJson(const sequences::SequenceOutcome &outcome)
{
    // The three lists are always present, even when empty. "changes" is added only on failure, to
    // describe what the writes sent by then altered.
    QJsonObject object{{QStringLiteral("sent"), jsonList(outcome.sentNames())},
                       {QStringLiteral("confirmed"), jsonList(outcome.confirmed)},
                       {QStringLiteral("notConfirmable"), jsonList(outcome.unconfirmable)}};
    if (!outcome.ok())
        object.insert(QStringLiteral("changes"), sequences::changesText(outcome.sent));
    // The reading, offset and status fields appear only when the outcome holds them; otherwise
    // they are left out rather than written as null.
    if (outcome.finalPosition) {
        object.insert(QStringLiteral("countsAfter"), outcome.finalPosition->singleTurn);
        object.insert(QStringLiteral("turnsAfter"), outcome.finalPosition->multiTurn);
        object.insert(QStringLiteral("errorAfter"), outcome.finalPosition->error);
    }
    if (outcome.zeroOffset)
        object.insert(QStringLiteral("zeroOffsetCounts"), *outcome.zeroOffset);
    if (outcome.statusWord)
        object.insert(QStringLiteral("statusWord"), *outcome.statusWord);
    if (outcome.persistentStatusWord)
        object.insert(QStringLiteral("persistentStatusWord"), *outcome.persistentStatusWord);
    return object;
}

} // namespace

UsableReading readUsablePosition(EncoderLink &link, Context &context, int index)
{
    // Polls once, then tells the cases apart in a fixed order. No poll result means the port is
    // gone, with the third member true. Next comes the poll's own fault text, then a position that
    // quarn::usablePosition accepts for this index and identity.
    const std::optional<PollStep> step = pollAttempt(link, context, index);
    if (!step)
        return {std::nullopt, QStringLiteral("the port is gone"), true};
    if (!step->fault.isEmpty())
        return {std::nullopt, step->fault};
    if (const auto position = quarn::usablePosition(step->reply, index, link.identity))
        return {position, {}};
    // This is checked only after the usable-position test, so a whole but flagged reading (fourth
    // member true) is told apart from a malformed reply.
    if (step->reading.position.error)
        return {std::nullopt, QStringLiteral("the reading carries the error flag"), false, true};
    // The reply is shown as uppercase hexadecimal bytes separated by spaces, next to the poll
    // command's character for this index.
    return {std::nullopt, QStringLiteral("the reply %1 is not a whole reply to \"%2\"")
                              .arg(QString::fromLatin1(step->reply.toHex(' ').toUpper()))
                              .arg(QLatin1Char(quarn::pollCommand(index)))};
}

FailureKind failureKindOf(sequences::SequenceFailure failure)
{
    using sequences::SequenceFailure;
    // Each sequence failure maps to the failure kind of the same name. None, and any value outside
    // the enumerators, fall through to FailureKind::Failed.
    switch (failure) {
    case SequenceFailure::None:
        break;
    case SequenceFailure::PositionError:
        return FailureKind::PositionError;
    case SequenceFailure::ShaftMoving:
        return FailureKind::ShaftMoving;
    case SequenceFailure::Unsupported:
        return FailureKind::Unsupported;
    case SequenceFailure::NoReply:
        return FailureKind::NoReply;
    case SequenceFailure::PortLost:
        return FailureKind::PortLost;
    case SequenceFailure::NotConfirmed:
        return FailureKind::NotConfirmed;
    case SequenceFailure::Interrupted:
        return FailureKind::Interrupted;
    }
    return FailureKind::Failed;
}

int reportSequence(Context &context, OutputFormat format, const QString &command,
                   const sequences::SequenceOutcome &outcome)
{
    QJsonObject object = outcomeJson(outcome);
    // On failure the outcome JSON goes to fail as the extra fields, and the message is the title,
    // a space, then the text; fail's code is returned.
    if (!outcome.ok())
        return fail(context, failureKindOf(outcome.failure), outcome.title + u' ' + outcome.text, object);
    // On success, JSON output marks the outcome object with "event", "command" and "done", while
    // text output prints only the outcome's text.
    if (format == OutputFormat::Json) {
        object.insert(QStringLiteral("event"), QStringLiteral("done"));
        object.insert(QStringLiteral("command"), command);
        object.insert(QStringLiteral("done"), true);
        writeJson(context, object);
    } else {
        writeLine(context, outcome.text);
    }
    return ExitSuccess;
}

int runZero(EncoderLink &link, OutputFormat format, Context &context, int settleSeconds)
{
    // The exchange is labelled with the command name and uses the HoldOnceWritten pauses. The
    // settle time reaches the sequence in milliseconds, so 2 becomes 2000.
    PortExchange exchange(link, context, QStringLiteral("zero"), PortExchange::Pauses::HoldOnceWritten);
    return reportSequence(context, format, QStringLiteral("zero"),
                          sequences::runZeroSequence(exchange, link.identity, settleSeconds * 1000));
}

int runMultiturnZero(EncoderLink &link, OutputFormat format, Context &context, int settleSeconds)
{
    // Works as runZero does, with the multiturn sequence and the "mt-zero" label.
    PortExchange exchange(link, context, QStringLiteral("mt-zero"), PortExchange::Pauses::HoldOnceWritten);
    return reportSequence(context, format, QStringLiteral("mt-zero"),
                          sequences::runMultiturnZeroSequence(exchange, link.identity, settleSeconds * 1000));
}

int runFactoryReset(EncoderLink &link, OutputFormat format, Context &context)
{
    // Takes no settle time; the sequence gets only the exchange and the identity.
    PortExchange exchange(link, context, QStringLiteral("factory-reset"), PortExchange::Pauses::HoldOnceWritten);
    return reportSequence(context, format, QStringLiteral("factory-reset"),
                          sequences::runFactoryResetSequence(exchange, link.identity));
}

int runResetStatus(EncoderLink &link, OutputFormat format, Context &context)
{
    // The firmware is checked before any exchange is opened, so firmware without persistent status
    // fails as Unsupported without anything being sent. For example, firmware 2.8 gives "firmware
    // 2.8 has no persistent status; ...".
    if (!link.identity.persistentStatusSupported)
        return fail(context, FailureKind::Unsupported,
                    QStringLiteral("firmware %1.%2 has no persistent status; it needs a minor version of 9 or more")
                        .arg(link.identity.firmwareMajor)
                        .arg(link.identity.firmwareMinor));
    PortExchange exchange(link, context, QStringLiteral("reset-status"), PortExchange::Pauses::HoldOnceWritten);
    return reportSequence(context, format, QStringLiteral("reset-status"),
                          sequences::runResetStatusSequence(exchange, link.identity));
}

CommandOption settleOption()
{
    // The option is named "settle" and its value is named "s"; settleSeconds reads it under that
    // name.
    return {{QStringLiteral("settle")},
            QStringLiteral("Wait up to this long for a shaft that turns too fast or unsteadily to judge a zero "
                           "by, 0 to 60 (default: 2); then refuse before any write (exit code 12)."),
            QStringLiteral("s")};
}

std::optional<int> settleSeconds(const GivenOptions &given, QString &usageError)
{
    // When --settle is absent, DefaultSettleSeconds is used.
    if (!given.isSet(QStringLiteral("settle")))
        return DefaultSettleSeconds;
    const auto seconds = integerValue(given.value(QStringLiteral("settle")), 0, 60);
    // When integerValue, bounded to 0 and 60, yields nothing, the error text is set for the caller
    // and nullopt is returned.
    if (!seconds) {
        usageError = QStringLiteral("--settle needs seconds from 0 to 60");
        return std::nullopt;
    }
    return static_cast<int>(*seconds);
}

namespace {

using ZeroRun = int (*)(EncoderLink &, OutputFormat, Context &, int);

Command configurationCommand(const char *name, const char *summary, const char *details, const char *examples,
                             const char *success, int (*run)(EncoderLink &, OutputFormat, Context &))
{
    Command command;
    command.name = name;
    command.summary = summary;
    command.details = details;
    command.examples = examples;
    command.success = success;
    // prepare ignores the given options and keeps only the output format. Each encoder then gets
    // run with its link and context.
    command.prepare = [run](const GivenOptions &, const CommonSettings &common) {
        const OutputFormat format = common.format;
        CommandRun prepared;
        prepared.onEncoder = [run, format](EncoderLink &link, Context &context) { return run(link, format, context); };
        return prepared;
    };
    return command;
}

Command zeroingCommand(const char *name, const char *summary, const char *details, const char *examples,
                       const char *success, ZeroRun run)
{
    Command command;
    command.name = name;
    command.summary = summary;
    command.details = details;
    command.examples = examples;
    command.success = success;
    // The only option these commands add is --settle.
    command.options = {settleOption()};
    command.prepare = [run](const GivenOptions &given, const CommonSettings &common) {
        QString error;
        // A bad --settle value refuses the run in prepare, before any encoder is reached.
        const std::optional<int> settle = settleSeconds(given, error);
        if (!settle)
            return CommandRun::refused(error);
        const OutputFormat format = common.format;
        CommandRun prepared;
        // The settle value is copied into the lambda, so nothing depends on the optional going out
        // of scope.
        prepared.onEncoder = [run, format, seconds = *settle](EncoderLink &link, Context &context) {
            return run(link, format, context, seconds);
        };
        return prepared;
    };
    return command;
}

} // namespace

Command zeroCommand()
{
    // The strings feed the command's help and the manual page; runZero does the work.
    return zeroingCommand(
        "zero", "Set zero here: the current position becomes zero.",
        "Watches the shaft first (three readings 50 ms apart): a position error refuses it (exit code 10), a "
        "shaft turning faster than an eighth of a turn a second or unsteadily is waited for up to --settle "
        "seconds and then refused (exit code 12); nothing is written in either case. Then sends the window's "
        "sequence: zero offset 2, multiturn 0, a position reading, zero offset at that position, a position "
        "reading (the counts must show the zero before anything is saved), multiturn 0, save, multiturn 0; "
        "100 ms between steps. Once the first write is out, Ctrl+C waits for the sequence's end. A last "
        "reading confirms the zero: the whole position, turns included, where the zero puts the shaft "
        "(within a few counts of 0 on a standing shaft); one turn off is a failure. Prints \"Zero set at N "
        "counts: position now C counts, turns T (confirmed); save sent\": no reading can show a save. A "
        "failure (exit code 5) says what the writes sent by then changed.",
        "trevisor-cli zero                          # the encoder the search finds\n"
        "trevisor-cli zero -p /dev/ttyUSB0 --json   # the zero and the new position\n"
        "trevisor-cli zero --serial 000042 -v       # that encoder, each step noted",
        "the zero was set and a reading confirmed it, turns included; the save was sent", runZero);
}

Command multiturnZeroCommand()
{
    // The same --settle handling as zero, with runMultiturnZero behind it.
    return zeroingCommand(
        "mt-zero", "Set the multiturn counter to 0 (multiturn encoders).",
        "Watches the shaft first, as zero does. A position reading after the request confirms it: turns 0, "
        "or -1 or 1 only where the counts lie just across the turn's edge. Prints \"Multiturn counter set to "
        "0: position now C counts, turns T (confirmed)\". A single-turn encoder refuses it (exit code 10).",
        "trevisor-cli mt-zero\n"
        "trevisor-cli mt-zero -p /dev/ttyUSB0 --json",
        "the counter was set to 0 and a reading confirmed it", runMultiturnZero);
}

Command factoryResetCommand()
{
    // Built with configurationCommand, so it takes no --settle.
    return configurationCommand(
        "factory-reset", "Restore the encoder's factory settings.",
        "Sends the reset and waits 500 ms; a position reading, whole and without the error flag, shows that the "
        "encoder answers after it. No reading shows the settings themselves, so it prints \"Factory reset sent; "
        "the encoder answers after it: position now ...\".",
        "trevisor-cli factory-reset\n"
        "trevisor-cli factory-reset --serial 000042 --json",
        "the reset went out and the encoder answered after it", runFactoryReset);
}

Command resetStatusCommand()
{
    // runResetStatus refuses firmware without persistent status before anything is sent.
    return configurationCommand(
        "reset-status", "Clear the persistent status (needs firmware minor 9 or more).",
        "Sends the reset and waits 500 ms; then the persistent status (\"j\") must read what the live status "
        "(\"d\") reads, once the latched bits are gone. Prints \"Persistent status reset: it reads 0x0000, as "
        "the live status (confirmed)\"; exit code 5 when it still holds other bits.",
        "trevisor-cli reset-status\n"
        "trevisor-cli reset-status -p /dev/ttyUSB0 --json",
        "the persistent status read back as the live status", runResetStatus);
}

} // namespace cli
