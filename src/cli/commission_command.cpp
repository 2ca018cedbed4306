// SPDX-License-Identifier: MIT
#include "commission_command.h"

#include "encoder_search.h"
#include "configuration_commands.h"
#include "poll_command.h"
#include "reading_format.h"
#include "side_by_side.h"


#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTextStream>

#include <algorithm>
#include <optional>
#include <vector>

namespace cli {

// Commissions encoders. For each port, commission identifies the encoder, runs the chosen steps in
// a fixed order and then closes the port. Each step writes JSON into a private buffer, and the
// record takes that step's details from it. runCommission builds the port list (the given ports,
// or every listed port with --all) and runs commission once per port through runSideBySide. Each
// record, or a passed-over line, is written from runSideBySide's last callback, followed by a
// summary. The exit code comes from the records, with --expect checked unless a stop intervened.
// commissionCommand reads and cross-checks the options into CommissionOptions and hands
// runCommission to onPorts.
QList<CommissionStep> CommissionOptions::steps() const
{
    // Identify always comes first and Verify always last; the steps between keep the order of
    // these checks, whatever order the options had on the command line.
    QList<CommissionStep> chosen{CommissionStep::Identify};
    if (!partNumber.isEmpty())
        chosen.append(CommissionStep::PartCheck);
    if (factoryReset)
        chosen.append(CommissionStep::FactoryReset);
    if (resetStatus)
        chosen.append(CommissionStep::ResetStatus);
    if (selfCal)
        chosen.append(CommissionStep::SelfCal);
    if (zero)
        chosen.append(CommissionStep::Zero);
    if (multiturnZero)
        chosen.append(CommissionStep::MultiturnZero);
    chosen.append(CommissionStep::Verify);
    return chosen;
}

namespace {

// The last JSON object a step wrote, without what every line carries: its details.
QJsonObject stepDetails(const QString &output)
{
    // SkipEmptyParts drops the empty part after the final newline, so the last element is the last
    // line actually written.
    QStringList lines = output.split(u'\n', Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return {};
    // A line that is not a JSON object yields an empty object here rather than an error.
    QJsonObject details = QJsonDocument::fromJson(lines.constLast().toUtf8()).object();
    // Only these four keys are stripped; every other field of the line survives into the step's
    // details.
    for (const char *key : {"event", "time", "command", "done"})
        details.remove(QLatin1String(key));
    return details;
}

// The closing reading: whole, with its echo, without the error flag.
int verifyReading(EncoderLink &link, Context &context, QJsonObject &details)
{
    const UsableReading closing = readUsablePosition(link, context, 1);
    if (closing.portLost)
        return ExitNotConfirmed; // already reported
    // A reading with the error flag maps to PositionError; any other unusable reading maps to
    // NoReply.
    if (!closing.position)
        return fail(context, closing.flagged ? FailureKind::PositionError : FailureKind::NoReply,
                    QStringLiteral("the closing position reading is not usable: ") + closing.why);
    // Written straight into the Verify outcome's details through the reference; runStep then keeps
    // them, because it only parses the buffer when details are still empty.
    details = QJsonObject{{QStringLiteral("counts"), closing.position->singleTurn},
                          {QStringLiteral("turns"), closing.position->multiTurn}};
    return ExitSuccess;
}

// Failures of the identification that mean, with --all, a port without an encoder of ours:
// passed over, not a failed encoder.
bool passedOverByAll(FailureKind kind)
{
    // NoSuchPort, PortBusy and PermissionDenied count as passed over too, because --all tries
    // every listed port, including ones that cannot be opened.
    return kind == FailureKind::NoEncoder || kind == FailureKind::NoSuchPort || kind == FailureKind::PortBusy
           || kind == FailureKind::PermissionDenied;
}

// One port's outcome. passedOver decides whether runCommission writes a passed-over line or a
// record, and whether the record counts toward the summary and the exit code.
struct EncoderRun {
    CommissionRecord record;
    bool passedOver = false; // --all: nothing of ours on this port
};

// With `searchMessages`, the identification's messages are held: a port that --all passes over
// leaves only a warning when another program holds it or it may not be opened.
EncoderRun commission(const PortChoice &choice, const CommissionOptions &options, Context &context,
                      LineRelay *searchMessages)
{
    EncoderRun run;
    CommissionRecord &record = run.record;
    record.port = choice.path;
    // Every planned step is in the record before any step runs, so a step after a failure stays
    // listed without runStep ever touching it.
    for (const CommissionStep step : options.steps()) {
        StepOutcome planned;
        planned.step = step;
        record.steps.append(planned);
    }
    QElapsedTimer total;
    total.start();

    // Each step writes its result as JSON into its own buffer: the record takes its details.
    QString stepOutput;
    QTextStream stepStream(&stepOutput);
    QTextStream *const realOut = context.out;
    // Output is redirected to the buffer for the whole sequence and restored near the end; nothing
    // in between returns early, so the redirection is always undone.
    context.out = &stepStream;
    // Empty until identify succeeds. The later steps dereference it and rely on the loop ending
    // when Identify fails.
    std::optional<EncoderLink> link;

    // Runs one step and fills in its outcome; returning true lets the loop go on to the next step.
    // The failure is reset before each step, so afterwards context.failure describes only this
    // step.
    const auto runStep = [&](StepOutcome &outcome, const std::function<int()> &step) {
        if (context.stopRequested()) {
            // Stopped between two steps: the next one never began.
            context.failure.reset();
            // context.failure keeps the first failure of a run, hence the reset just before; the
            // next lines read this failure's message back.
            fail(context, FailureKind::Interrupted,
                 QStringLiteral("interrupted: commission stopped before %1").arg(commissionStepName(outcome.step)),
                 record.port);
            outcome.interrupted = true;
            outcome.exitCode = context.stopExitCode();
            outcome.kind = FailureKind::Interrupted;
            outcome.message = context.failure->message;
            return false;
        }
        context.failure.reset();
        // Clearing the buffer keeps an earlier step's JSON from becoming this step's details.
        stepOutput.clear();
        writeNote(context, QStringLiteral("commission: ") + commissionStepName(outcome.step));
        QElapsedTimer clock;
        clock.start();
        // The request count lets an interrupted step tell whether it reached the encoder at all;
        // before Identify there is no link, hence 0.
        const int sentBefore = link ? link->requestsSent : 0;
        const int exitCode = step();
        // The flush moves whatever the stream buffered into stepOutput before it is parsed below.
        stepStream.flush();
        outcome.ran = true;
        outcome.ms = clock.elapsed();
        outcome.exitCode = exitCode;
        if (exitCode != ExitSuccess && context.failure && context.failure->kind == FailureKind::Interrupted) {
            // The exit code is the one the program ends with; a step stopped before it sent a
            // request did nothing to the encoder and did not run.
            outcome.interrupted = true;
            outcome.exitCode = context.stopExitCode();
            // Identify is exempt because it creates the link; its count starts at 0 and so is no
            // measure of what it did.
            if (outcome.step != CommissionStep::Identify && link && link->requestsSent == sentBefore)
                outcome.ran = false;
        }
        // A failed step's report counts too: the flags of a calibration that failed, or what a
        // failed zero had sent and changed.
        if (outcome.details.isEmpty())
            outcome.details = stepDetails(stepOutput);
        // Example: a zero that failed before writing any JSON still gets the details its fail call
        // attached to the failure.
        if (outcome.details.isEmpty() && exitCode != ExitSuccess && context.failure)
            outcome.details = context.failure->details;
        if (exitCode == ExitSuccess)
            return true;
        // A step that failed without recording a failure is reported as Failed, with its bare exit
        // code as the message.
        outcome.kind = context.failure ? context.failure->kind : FailureKind::Failed;
        outcome.message = context.failure ? context.failure->message : QStringLiteral("exit code %1").arg(exitCode);
        return false;
    };

    const auto identify = [&] {
        // Holding the search's messages keeps a port that --all passes over from spilling them
        // onto standard error; they are released once an encoder is found and otherwise handled
        // after the loop.
        if (searchMessages != nullptr)
            searchMessages->hold();
        link = connectEncoder(choice, context);
        if (!link)
            return context.failure ? exitCodeOf(context.failure->kind) : int(ExitFailure);
        if (searchMessages != nullptr)
            searchMessages->release();
        // The search may find the encoder on a port other than choice.path, or with no path given,
        // so the record takes the port actually used.
        record.port = link->entry.path;
        record.encoder = CommissionedEncoder{encoderPart(link->identity), encoderSerial(link->identity),
                                             firmwareText(link->identity), link->baudRate};
        // Only text output shows the encoder at this point; with JSON it appears in the record.
        if (options.format == OutputFormat::Text)
            writeInfo(context, encoderText(*link));
        return int(ExitSuccess);
    };

    for (StepOutcome &outcome : record.steps) {
        const auto step = [&]() -> int {
            // Every step after Identify writes JSON, whatever format the user chose, because
            // stepDetails parses the buffer.
            const OutputFormat json = OutputFormat::Json;
            switch (outcome.step) {
            case CommissionStep::Identify:
                return identify();
            case CommissionStep::PartCheck:
                // record.encoder was set by identify, which ran before this step.
                if (record.encoder->partNumber == options.partNumber)
                    return ExitSuccess;
                return fail(context, FailureKind::WrongPart,
                            QStringLiteral("the encoder on %1 is part %2, not %3; nothing was changed")
                                .arg(record.port, record.encoder->partNumber, options.partNumber));
            case CommissionStep::FactoryReset:
                return runFactoryReset(*link, json, context);
            case CommissionStep::ResetStatus:
                return runResetStatus(*link, json, context);
            case CommissionStep::SelfCal: {
                // A copy, so forcing JSON here leaves the shared options untouched for the other
                // ports' threads.
                SelfCalOptions selfCal = options.selfCalOptions;
                selfCal.format = json;
                return runSelfCal(*link, selfCal, context);
            }
            case CommissionStep::Zero:
                return runZero(*link, json, context, options.settleSeconds);
            case CommissionStep::MultiturnZero:
                return runMultiturnZero(*link, json, context, options.settleSeconds);
            case CommissionStep::Verify:
                return verifyReading(*link, context, outcome.details);
            }
            // Reached only for a step value outside the enum's cases.
            return int(ExitFailure);
        };
        if (!runStep(outcome, step))
            break;
    }

    // The held messages are still pending only when identification failed; after a success they
    // were already released.
    if (searchMessages != nullptr && !link) {
        // The search's messages, held until now: a port --all passes over keeps only a warning
        // for what may need the operator (another program holds it, or it may not be opened).
        const StepOutcome &identified = record.steps.constFirst();
        const QStringList held = searchMessages->takeHeld();
        // Any kind outside passedOverByAll, or an Identify that did not run, puts the held lines
        // out as they were.
        if (identified.ran && passedOverByAll(identified.kind)) {
            run.passedOver = true;
            if (identified.kind == FailureKind::PortBusy || identified.kind == FailureKind::PermissionDenied)
                writeWarning(context, QStringLiteral("passed over: ") + identified.message);
            else
                writeNote(context, QStringLiteral("passed over: ") + identified.message);
        } else {
            for (const QString &line : held)
                *context.err << line << '\n';
            context.err->flush();
        }
    }
    // Closed once every step is done or the sequence has ended early, whichever comes first.
    if (link && link->port != nullptr)
        link->port->close();
    // Restored only after the last step, so nothing a step wrote reaches the real output;
    // runCommission writes the record later.
    context.out = realOut;
    record.ms = total.elapsed();
    // The device behind the name (a by-id link's ttyUSB0, a simulator's /dev/pts/3).
    if (!record.port.isEmpty())
        record.device = QFileInfo(record.port).canonicalFilePath();
    return run;
}

// Two names of one device (a by-id link and its ttyUSB node) would have two threads fight over
// one port: refused before anything opens.
QString samePortTwice(const QStringList &ports)
{
    QStringList devices;
    for (const QString &port : ports) {
        // A path that does not resolve is compared as given. Example: /dev/serial/by-id/x
        // resolving to /dev/ttyUSB0, followed by /dev/ttyUSB0; the second finds the first at index
        // 0, and the message names both as given.
        const QString canonical = QFileInfo(port).canonicalFilePath();
        const QString device = canonical.isEmpty() ? port : canonical;
        const qsizetype earlier = devices.indexOf(device);
        if (earlier >= 0)
            return QStringLiteral("--port %1 and --port %2 are the same port").arg(ports.at(earlier), port);
        devices.append(device);
    }
    return {};
}

void writeRecord(Context &context, const CommissionRecord &record, OutputFormat format)
{
    if (format == OutputFormat::Text) {
        writeLine(context, commissionRecordLine(record));
        return;
    }
    // A failed encoder also gives the error object every failure gives with --json.
    if (const StepOutcome *failed = record.failedStep()) {
        QJsonObject error = errorJson(Failure{failed->kind, failed->message, record.port, failed->details});
        error.insert(QStringLiteral("device"), record.device.isEmpty() ? QJsonValue() : QJsonValue(record.device));
        if (record.encoder) {
            error.insert(QStringLiteral("partNumber"), record.encoder->partNumber);
            error.insert(QStringLiteral("serialNumber"), record.encoder->serialNumber);
        }
        writeJson(context, error);
    }
    writeJson(context, commissionRecordJson(record));
}

// A port --all passed over: one object or one line on standard output, with why.
void writePassedOver(Context &context, const CommissionRecord &record, OutputFormat format)
{
    // A passed-over port ran only Identify, so the first step holds the kind and message.
    const StepOutcome &identify = record.steps.constFirst();
    if (format == OutputFormat::Json) {
        writeJson(context, QJsonObject{{QStringLiteral("event"), QStringLiteral("passed-over")},
                                       {QStringLiteral("port"), record.port},
                                       {QStringLiteral("device"), record.device.isEmpty() ? QJsonValue()
                                                                                          : QJsonValue(record.device)},
                                       {QStringLiteral("kind"), kindName(identify.kind)},
                                       {QStringLiteral("message"), identify.message}});
        return;
    }
    writeLine(context, QStringLiteral("%1  passed over (%2): %3").arg(record.port, kindName(identify.kind), identify.message));
}

} // namespace

int runCommission(const CommissionOptions &options, Context &context)
{
    // With --all, prepare has already refused any --port, so the list holds only the listed ports.
    QStringList ports = options.ports;
    if (options.allPorts) {
        for (const serial::PortEntry &entry : context.listPorts())
            ports.append(entry.path);
        // Empty here means the port listing found nothing at all.
        if (ports.isEmpty())
            return fail(context, FailureKind::NoEncoder,
                        QStringLiteral("no serial ports found (name them with --port or QUARN_EXTRA_PORTS)"));
    }
    // One name per port in records, errors and messages: the path as given, made absolute.
    for (QString &port : ports)
        port = serial::absolutePortPath(port);
    // No port named: the search finds the one encoder, as every command's does.
    if (ports.isEmpty())
        ports.append(QString());
    // Messages carry a port name only when several ports run together.
    const bool several = ports.size() > 1;

    QElapsedTimer clock;
    clock.start();
    // One slot per port, indexed like ports, so the records keep the port order whatever order the
    // threads finish in.
    std::vector<std::optional<EncoderRun>> runs(static_cast<std::size_t>(ports.size()));
    runSideBySide(
        static_cast<int>(ports.size()), context,
        [&](SideBySideJob &job) {
            PortChoice choice;
            choice.path = ports.at(job.index);
            choice.baudRate = options.baudRate;
            choice.serialNumber = options.serialNumber;
            if (several)
                job.context.messagePort = choice.path;
            // The job's relay is passed only with --all, the one case where a port may be passed
            // over.
            runs[static_cast<std::size_t>(job.index)] = commission(choice, options, job.context, options.allPorts ? &job.messages : nullptr);
        },
        [&](int, const QString &line) {
            *context.err << line << '\n';
            // Flushed after each line, so messages from the ports appear as they arrive.
            context.err->flush();
        },
        [&](int index) {
            // Called with a finished job's index; that job's run is read from its slot.
            const EncoderRun &run = *runs.at(static_cast<std::size_t>(index));
            if (run.passedOver) {
                writePassedOver(context, run.record, options.format);
                return;
            }
            writeRecord(context, run.record, options.format);
        });

    QList<CommissionRecord> records; // in the order of the ports, for the exit code
    QStringList passedOver;
    // Passed-over ports are kept out of records, so they affect neither the summary counts nor the
    // exit code, only the passedOver list.
    for (const std::optional<EncoderRun> &run : std::as_const(runs)) {
        if (!run->passedOver)
            records.append(run->record);
        else
            passedOver.append(run->record.port);
    }
    // A port whose identification failed with a kind that is not passed over still has a record,
    // but does not count as answered.
    const auto answered = std::count_if(records.cbegin(), records.cend(),
                                        [](const CommissionRecord &record) { return record.encoder.has_value(); });
    const auto tooFew = [&]() -> std::optional<int> {
        // Example: --expect 4 with three identified encoders gives 3 < 4, so this fails with
        // TooFewEncoders and the message "3 of the 4 encoders expected answered", plus any
        // passed-over ports.
        if (options.expectedEncoders == 0 || answered >= options.expectedEncoders)
            return std::nullopt;
        return fail(context, FailureKind::TooFewEncoders,
                    QStringLiteral("%1 of the %2 encoders expected answered%3")
                        .arg(answered)
                        .arg(options.expectedEncoders)
                        .arg(passedOver.isEmpty() ? QString()
                                                  : QStringLiteral(" (passed over: ") + passedOver.join(QStringLiteral(", ")) + u')'));
    };
    // Every port was passed over; --expect, when given, decides the code before the general
    // no-encoder failure.
    if (records.isEmpty()) {
        if (const std::optional<int> code = tooFew())
            return *code;
        return fail(context, FailureKind::NoEncoder,
                    QStringLiteral("no encoder answered on any of the %1 ports (%2)")
                        .arg(ports.size())
                        .arg(ports.join(QStringLiteral(", "))));
    }
    if (options.format == OutputFormat::Json) {
        QJsonObject summary = commissionSummaryJson(records, clock.elapsed());
        summary.insert(QStringLiteral("passedOver"), static_cast<int>(passedOver.size()));
        summary.insert(QStringLiteral("expected"), options.expectedEncoders > 0 ? QJsonValue(options.expectedEncoders)
                                                                                : QJsonValue());
        writeJson(context, summary);
    } else {
        QString line = commissionSummaryLine(records, clock.elapsed());
        if (!passedOver.isEmpty())
            line += QStringLiteral("; %1 passed over").arg(passedOver.size());
        writeLine(context, line);
    }
    const int code = commissionExitCode(records);
    const StepOutcome *stopped = nullptr;
    // Only the first interrupted failed step in port order is kept, and it serves only to tell
    // whether a stop happened.
    for (const CommissionRecord &record : std::as_const(records)) {
        if (const StepOutcome *failed = record.failedStep(); failed != nullptr && failed->interrupted && !stopped)
            stopped = failed;
    }
    // A stop outranks the count: the encoders not reached were not missing.
    if (stopped == nullptr) {
        if (const std::optional<int> fewer = tooFew())
            return *fewer;
    }
    return code;
}

Command commissionCommand()
{
    Command command;
    command.name = "commission";
    command.summary = "Commission encoders on one or more ports; a record each.";
    command.details =
        "Holds the port from the identification to the closing reading and runs, in this order: identify, "
        "--part, --factory-reset, --reset-status, --selfcal, --zero, --mt-zero, then a position reading that "
        "must come whole and without the error flag. The first step that fails ends that encoder's sequence. "
        "--port may be given several times (or --all): each port runs in a thread of its own, side by side, "
        "and one that fails stops neither the others nor their records. Writes one record per encoder as it "
        "is done (text: one line; --json: one object with every step, its result and milliseconds, and "
        "\"ok\"), then a summary. The exit code is that of the first encoder that failed, in the order of the "
        "ports given.";
    command.examples = "trevisor-cli commission --selfcal --zero      # the encoder the search finds\n"
                       "trevisor-cli commission -p /dev/ttyUSB0 -p /dev/ttyUSB1 --zero --json\n"
                       "trevisor-cli commission --all --part QX105---18M----- --selfcal --zero";
    command.success = "every encoder was identified, each chosen step succeeded and was confirmed, and the "
                      "closing reading came whole and without the error flag";
    command.takesSeveralPorts = true;
    command.options = {
        {{QStringLiteral("all")},
         QStringLiteral("Every port the search walks where an encoder answers, side by side (ports without "
                        "one are passed over)."),
         {}},
        {{QStringLiteral("part")}, QStringLiteral("Refuse an encoder with another part number (exit code 10)."),
         QStringLiteral("number")},
        {{QStringLiteral("expect")},
         QStringLiteral("How many encoders the fixture holds: fewer answering fails (exit code 13), after "
                        "the records."),
         QStringLiteral("N")},
        {{QStringLiteral("factory-reset")}, QStringLiteral("Restore the factory settings first."), {}},
        {{QStringLiteral("reset-status")}, QStringLiteral("Clear the persistent status (firmware minor 9 or more)."),
         {}},
        {{QStringLiteral("selfcal")}, QStringLiteral("Run the self-calibration (with --arc and --timeout)."), {}},
        {{QStringLiteral("zero")}, QStringLiteral("Set zero here, after the calibration."), {}},
        {{QStringLiteral("mt-zero")}, QStringLiteral("Set the multiturn counter to 0."), {}},
        settleOption(),
    };
    command.options += selfCalOptionList();
    // Each check refuses with a usage error before any port is opened.
    command.prepare = [](const GivenOptions &given, const CommonSettings &common) {
        CommissionOptions options;
        options.format = common.format;
        options.baudRate = common.choice.baudRate;
        options.serialNumber = common.choice.serialNumber;
        options.ports = common.ports;
        options.allPorts = given.isSet(QStringLiteral("all"));
        if (given.isSet(QStringLiteral("expect"))) {
            // Accepts 1 to 1000, because an expectedEncoders of 0 means --expect was not given.
            const auto expected = integerValue(given.value(QStringLiteral("expect")), 1, 1000);
            if (!expected)
                return CommandRun::refused(QStringLiteral("--expect needs a number of encoders from 1 to 1000"));
            options.expectedEncoders = static_cast<int>(*expected);
        }
        options.factoryReset = given.isSet(QStringLiteral("factory-reset"));
        options.resetStatus = given.isSet(QStringLiteral("reset-status"));
        options.selfCal = given.isSet(QStringLiteral("selfcal"));
        options.zero = given.isSet(QStringLiteral("zero"));
        options.multiturnZero = given.isSet(QStringLiteral("mt-zero"));
        if (given.isSet(QStringLiteral("part"))) {
            // Trimmed, so a part number of only spaces counts as empty and is refused.
            options.partNumber = given.value(QStringLiteral("part")).trimmed();
            if (options.partNumber.isEmpty())
                return CommandRun::refused(QStringLiteral("--part needs a part number"));
        }
        if (options.allPorts && !options.ports.isEmpty())
            return CommandRun::refused(QStringLiteral("--all and --port exclude each other"));
        // --serial picks one encoder among those the search finds, so it makes sense only with a
        // single port or none.
        if (!options.serialNumber.isEmpty() && (options.allPorts || options.ports.size() > 1))
            return CommandRun::refused(QStringLiteral("--serial chooses one encoder: give one --port or none"));
        if (!options.selfCal && (given.isSet(QStringLiteral("arc")) || given.isSet(QStringLiteral("timeout"))))
            return CommandRun::refused(QStringLiteral("--arc and --timeout belong to --selfcal"));
        // Checked before any thread starts, so two names of one device never open the port twice.
        if (const QString twice = samePortTwice(options.ports); !twice.isEmpty())
            return CommandRun::refused(twice);
        QString error;
        // settleSeconds and selfCalOptions fill error with their usage message when they return
        // nothing.
        const std::optional<int> settle = settleSeconds(given, error);
        if (!settle)
            return CommandRun::refused(error);
        options.settleSeconds = *settle;
        const std::optional<SelfCalOptions> selfCal = selfCalOptions(given, common.format, error);
        if (!selfCal)
            return CommandRun::refused(error);
        options.selfCalOptions = *selfCal;
        CommandRun run;
        // options is captured by value, so the run keeps its own copy after prepare returns; the
        // PortChoice argument goes unused because the ports are in options.
        run.onPorts = [options](const PortChoice &, Context &context) { return runCommission(options, context); };
        return run;
    };
    return command;
}

} // namespace cli
