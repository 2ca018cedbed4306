// SPDX-License-Identifier: MIT
#include "poll_command.h"

#include "link_exchange.h"

#include "reading_format.h"

#include "poll_decoding.h"
#include "quarn_konstante.h"

#include <QDateTime>


#include <algorithm>

namespace cli {

// Returns the place in the cycle, 1 to quarn::PollCycleLength, whose quarn::pollCommand character
// equals the one-character --command value. An empty value, a longer one or an unknown character
// gives nullopt, and prepare refuses the run on it.
std::optional<int> pollIndexOfCommand(const QString &command)
{
    if (command.size() != 1)
        return std::nullopt;
    for (int index = 1; index <= quarn::PollCycleLength; ++index) {
        if (command.at(0) == QLatin1Char(quarn::pollCommand(index)))
            return index;
    }
    return std::nullopt;
}

// Sends the one-byte command of `index` and waits for the reply length that quarn::pollReplyLength
// gives for a multiturn or single-turn encoder. A short reply or a missing echo comes back as a
// step with `fault` set, so the run can report it and go on. Only a missing port or a failed write
// gives nullopt, and that failure is already reported here.
std::optional<PollStep> pollAttempt(EncoderLink &link, Context &context, int index)
{
    PollStep step;
    const QByteArray request(1, quarn::pollCommand(index));
    const int expected = quarn::pollReplyLength(link.identity.multiturn ? 1 : 0, index);
    const serial::TransactionResult result = transact(link, context, request, expected, step.reply);
    // The index and command are set before the result is checked, so that a faulty step still
    // carries the command that writePollStep prints.
    step.reading.index = index;
    step.reading.command = quarn::pollCommand(index);
    switch (result) {
    case serial::TransactionResult::Complete:
        break;
    case serial::TransactionResult::Incomplete:
        // A short or empty reply is a fault the run may survive, and FaultLimit counts it. The
        // bytes received so far stay in step.reply for the JSON and CSV fault output.
        step.fault = exchangeFailureText(link, request, result, step.reply.size(), expected);
        return step;
    case serial::TransactionResult::NoPort:
    case serial::TransactionResult::WriteFailed:
        // The port is gone: reported as every exchange is.
        reportExchangeFailure(link, context, request, result, 0, expected);
        return std::nullopt;
    }
    // Every reply but that of "3" begins with the echo of its command.
    if (quarn::positionWordOffset(index) > 0 && step.reply.at(0) != request.at(0)) {
        step.fault = QStringLiteral("corrupt reply to \"%1\" on %2: it begins with %3, not the echo")
                         .arg(requestName(request), link.entry.path,
                              QString::fromLatin1(step.reply.left(1).toHex().toUpper()));
        return step;
    }
    // The decoded reading replaces the whole reading set above.
    step.reading = quarn::decodePollReading(step.reply, index, link.identity);
    return step;
}

// For callers that stop at the first bad reply. A fault is reported as a NoReply failure and
// becomes nullopt, so nullopt here covers both a lost port and a spoilt reply.
std::optional<PollStep> pollStep(EncoderLink &link, Context &context, int index)
{
    std::optional<PollStep> step = pollAttempt(link, context, index);
    if (step && !step->fault.isEmpty()) {
        fail(context, FailureKind::NoReply, step->fault);
        return std::nullopt;
    }
    return step;
}

// Counts faulty steps in a row, and any clean step resets the count. A maxErrors_ of 0 or less
// turns the limit off, so faults alone never end the run. Example with --max-errors 3: the third
// fault in a row makes inRow_ 3, and 3 < 3 is false, so the failure is reported with the last
// fault text and true is returned.
bool FaultLimit::exceeded(const PollStep &step, Context &context)
{
    if (step.fault.isEmpty()) {
        inRow_ = 0;
        return false;
    }
    ++inRow_;
    if (maxErrors_ <= 0 || inRow_ < maxErrors_)
        return false;
    fail(context, FailureKind::NoReply, QStringLiteral("%1 readings in a row failed (--max-errors %2); the last: %3")
                              .arg(inRow_)
                              .arg(maxErrors_)
                              .arg(step.fault));
    return true;
}

// Writes one line or object for every attempt, in the chosen format. A fault gets its own line, so
// the output keeps one entry per attempt. startMs is the pacer's start time of the reading.
void writePollStep(Context &context, OutputFormat format, const PollStep &step, qint64 startMs)
{
    const bool spoilt = !step.fault.isEmpty();
    const char command = step.reading.command;
    switch (format) {
    case OutputFormat::Text:
        writeLine(context, spoilt ? pollFaultText(command, startMs, step.fault) : pollReadingText(step.reading, startMs));
        break;
    case OutputFormat::Json:
        writeJson(context, spoilt ? pollFaultJson(command, startMs, step.reply, step.fault)
                                  : pollReadingJson(step.reading, startMs, step.reply));
        break;
    case OutputFormat::Csv: {
        // The wall-clock UTC time is taken when the row is written, after the exchange, and not at
        // startMs.
        const QString time = isoTimestamp(QDateTime::currentDateTimeUtc());
        writeLine(context, spoilt ? pollFaultCsvRow(command, startMs, step.reply, step.fault, time)
                                  : pollCsvRow(step.reading, startMs, step.reply, time));
        break;
    }
    }
}

// Moves to the next step of the cycle, and one step further if that step is idle on this firmware
// (the "j" step below minor 9, as runPoll's message states). A single skip is enough because no
// two idle steps follow each other.
int nextActivePollIndex(int index, int firmwareMinor)
{
    int next = quarn::nextPollIndex(index);
    // At most one step of the cycle is ever idle.
    if (quarn::isIdlePollStep(next, firmwareMinor))
        next = quarn::nextPollIndex(next);
    return next;
}

// Refuses a --command that is idle on this firmware, writes a note describing the run and a CSV
// header when needed, then loops. In each pass the pacer gives the reading's start time, one
// attempt is made and written, and the fault limit is checked. A lost port or too many faults in a
// row return ExitNotConfirmed.
int runPoll(EncoderLink &link, const PollOptions &options, Context &context)
{
    const int minor = link.identity.firmwareMinor;
    if (options.commandIndex && quarn::isIdlePollStep(*options.commandIndex, minor)) {
        return fail(context, FailureKind::Unsupported,
                    QStringLiteral("firmware %1 has no persistent status word (\"j\"); it needs a minor version "
                                   "of 9 or more")
                        .arg(QStringLiteral("%1.%2").arg(link.identity.firmwareMajor).arg(minor)));
    }

    writeNote(context, QStringLiteral("poll: %1, %2, %3")
                           .arg(options.commandIndex ? QStringLiteral("command %1 only")
                                                           .arg(QLatin1Char(quarn::pollCommand(*options.commandIndex)))
                                                     : QStringLiteral("the whole cycle"),
                                options.count == 0 ? QStringLiteral("until Ctrl+C")
                                                   : QStringLiteral("%1 readings").arg(options.count),
                                options.intervalMs == 0 ? QStringLiteral("back to back")
                                                        : QStringLiteral("one every %1 ms").arg(options.intervalMs)));
    if (options.format == OutputFormat::Csv)
        writeLine(context, pollCsvHeader());

    // Without --command the run starts at index 1 and walks the cycle. With --command the index
    // never changes.
    int index = options.commandIndex.value_or(1);
    ReadingPacer pacer(options.intervalMs);
    FaultLimit faults(options.maxErrors);
    // A count of 0 means no limit. `done` counts attempts, faulty ones included, so -n 100 gives
    // 100 lines even when some of them are faults.
    for (qint64 done = 0; options.count == 0 || done < options.count; ++done) {
        // When the pacer gives no start time the loop ends, and the run still exits with success.
        const std::optional<qint64> start = pacer.next(context);
        if (!start)
            break;
        const qint64 startMs = *start;

        const std::optional<PollStep> step = pollAttempt(link, context, index);
        // The lost port was already reported inside pollAttempt.
        if (!step)
            return ExitNotConfirmed;
        // The step is written before the limit is checked, so the faulty reading that reaches the
        // limit still appears in the output.
        writePollStep(context, options.format, *step, startMs);
        if (faults.exceeded(*step, context))
            return ExitNotConfirmed;
        if (!options.commandIndex)
            index = nextActivePollIndex(index, minor);
    }
    return ExitSuccess;
}

Command pollCommand()
{
    Command command;
    command.name = "poll";
    command.summary = "Read the position, one line per reading.";
    command.details = "Runs the poll cycle 1, 3, d, j, s, t, a (j only on firmware whose minor version is 9 or "
                      "more), or one of its commands with --command:\n"
                      "  1  position: counts, degrees, turns and the error flag\n"
                      "  3  position without the echo of the command\n"
                      "  d  status word\n"
                      "  j  persistent status word\n"
                      "  s  speed\n"
                      "  t  temperature\n"
                      "  a  signal level and air gap\n"
                      "Each reading gives counts, degrees, turns, the error flag and the quantity of its "
                      "command. Ctrl+C ends the run after the current reading.";
    command.examples = "trevisor-cli poll --json                   # until Ctrl+C, one object a line\n"
                       "trevisor-cli poll -n 100 --csv > pos.csv   # 100 readings of the whole cycle\n"
                       "trevisor-cli poll --command t --interval 1000 -n 5  # temperature each second";
    command.options = {
        {{QStringLiteral("command")},
         QStringLiteral("Send only this command of the cycle: 1, 3, d, j, s, t or a (named above)."),
         QStringLiteral("c")},
        countOption(0),
        intervalOption(),
        maxErrorsOption(),
        {{QStringLiteral("csv")}, QStringLiteral("Semicolon-separated rows with a header line."), {}},
    };
    command.prepare = [](const GivenOptions &given, const CommonSettings &common) {
        PollOptions options;
        options.format = common.format;
        // --csv replaces the common format. Combined with --json it is refused, rather than
        // letting either option win.
        if (given.isSet(QStringLiteral("csv"))) {
            if (common.format == OutputFormat::Json)
                return CommandRun::refused(QStringLiteral("--csv and --json exclude each other"));
            options.format = OutputFormat::Csv;
        }
        QString error;
        if (!takeReadingPace(given, options, error))
            return CommandRun::refused(error);
        if (given.isSet(QStringLiteral("command"))) {
            options.commandIndex = pollIndexOfCommand(given.value(QStringLiteral("command")));
            if (!options.commandIndex)
                return CommandRun::refused(QStringLiteral("--command must be one of 1, 3, d, j, s, t, a"));
        }
        CommandRun run;
        // The options are copied into the lambda, because it runs after prepare has returned.
        run.onEncoder = [options](EncoderLink &link, Context &context) { return runPoll(link, options, context); };
        return run;
    };
    return command;
}

} // namespace cli
