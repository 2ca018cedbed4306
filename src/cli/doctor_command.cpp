// SPDX-License-Identifier: MIT
#include "doctor_command.h"

#include "encoder_search.h"

#include "adapter_checks.h"
#include "open_failure.h"
#include "port_facts.h"
#include "process_table.h"
#include "udev_rules.h"

#include "qt_serial_port.h"

#include "port_search.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <array>

namespace cli {

namespace {

// What the checks read once for all ports.
struct SystemState {
    doctor::ProcessTable processes;
    doctor::Accounts accounts;
    QList<doctor::UdevRule> rules;
    QList<doctor::UdevRule> brlttyRules;
    bool brlttyInstalled = false;
};

// Reads process table, accounts and udev rules once for all ports, with the rule filter accepting
// every file. brltty rules are those whose file name contains "brltty". Whether brltty is
// installed comes from the dpkg status file.
SystemState readSystemState(const doctor::SystemPaths &paths)
{
    SystemState state;
    state.processes = doctor::readProcessTable(paths);
    state.accounts = doctor::readAccounts(paths);
    state.rules = doctor::readUdevRules(paths.udevRuleDirs, [](const QString &) { return true; });
    for (const doctor::UdevRule &rule : std::as_const(state.rules)) {
        if (rule.file.contains(QLatin1String("brltty")))
            state.brlttyRules.append(rule);
    }
    state.brlttyInstalled = doctor::dpkgPackageInstalled(doctor::readTextFile(paths.dpkgStatus), QStringLiteral("brltty"));
    return state;
}

// The checks in the order they are reported; the names are the keys of the output.
enum Check { Access, Holders, ModemManager, Brltty, LatencyTimer, LowLatency, Encoder, CheckCount };
constexpr std::array<const char *, CheckCount> CheckNames = {
    "access", "holders", "modemmanager", "brltty", "latency-timer", "low-latency", "encoder"};

struct PortReport {
    doctor::PortFacts facts;
    std::array<doctor::Finding, CheckCount> findings;
    QList<doctor::Holder> holders;
    // Read once, at the first successful open, while the port is still open. It stays empty when
    // the port never opened.
    std::optional<int> latencyWhileOpenMs;
    serial::LowLatencyMode lowLatency = serial::LowLatencyMode::Unknown;
    std::optional<quarn::EncoderIdentity> identity;
    // Zero means no encoder answered; the verdict, the JSON and runDoctor's exit code all test it.
    qint32 baudRate = 0;
    // Holds whether any rate got the port open. It is set from inside the identify hook through a
    // reference.
    bool opened = false;
    // Set only when the search stopped at a stop request; runDoctor then ends after reporting this
    // port.
    bool interrupted = false;

    // True when at least one of the checks is Blocking, whatever its kind.
    bool blocking() const
    {
        return std::any_of(findings.begin(), findings.end(),
                           [](const doctor::Finding &finding) { return finding.status == doctor::Status::Blocking; });
    }
};

QString lowLatencyName(serial::LowLatencyMode mode)
{
    switch (mode) {
    case serial::LowLatencyMode::Unsupported:
        return QStringLiteral("unsupported");
    case serial::LowLatencyMode::Refused:
        return QStringLiteral("refused");
    case serial::LowLatencyMode::Active:
        return QStringLiteral("active");
    case serial::LowLatencyMode::Unknown:
        break;
    }
    // Unknown, and any value the switch does not name, read as "unknown".
    return QStringLiteral("unknown");
}

// Opens the port as the search does and tries the seven rates; notes what the driver made of
// the low-latency request while the port is open.
void identifyOn(const serial::PortEntry &entry, const doctor::SystemPaths &paths, int unreadableProcesses,
                Context &context, PortReport &report)
{
    QString openError;
    bool &opened = report.opened;
    serial::PortSearchHooks hooks;
    // Every attempt gets a fresh port from the context, whatever the entry and rate index.
    hooks.makePort = [&context](const serial::PortEntry &, int) { return context.makePort(); };
    // Only the last open error is kept, so the message names the final attempt's failure.
    hooks.openFailed = [&openError](int, const QString &errorText) { openError = errorText; };
    hooks.identify = [&](serial::SerialPort &port, int, int) {
        // Low-latency mode and the latency timer are read on the first open only, because the
        // timer can differ while the port is held open.
        if (!opened) {
            opened = true;
            report.lowLatency = port.lowLatencyMode();
            report.latencyWhileOpenMs = doctor::readLatencyTimer(paths, report.facts.identity.kernel);
        }
        // Overwritten on every rate tried. The hook's result tells the search whether this rate
        // identified an encoder.
        report.identity = identifyEncoder(port, entry.path, context);
        return report.identity.has_value();
    };
    hooks.shouldStop = [&context] { return context.stopRequested(); };
    // The search runs over this single entry, so a report describes only its own port.
    const serial::PortSearchResult result = serial::searchPorts({entry}, hooks);
    if (result.port != nullptr)
        result.port->close();

    doctor::Finding &finding = report.findings[Encoder];
    if (result.outcome == serial::PortSearchOutcome::Found) {
        report.baudRate = serial::baudRateForIndex(result.rateIndex);
        finding = {doctor::Status::Ok,
                   QStringLiteral("a Quarn-2 answered at %1 baud (part %2, serial %3)")
                       .arg(report.baudRate)
                       .arg(QString::fromLatin1(report.identity->partNumber).trimmed(),
                            QString::fromLatin1(report.identity->serialNumber).trimmed()),
                   {}};
    } else if (result.outcome == serial::PortSearchOutcome::Stopped) {
        report.interrupted = true;
        finding = {doctor::Status::Skipped, QStringLiteral("interrupted"), {}};
    } else if (!opened) {
        // Held, yet by none of the processes looked at: another user's program.
        if (openError == QLatin1String(serial::QtSerialPort::kInUseText)
            && report.findings[Holders].status != doctor::Status::Blocking && unreadableProcesses > 0)
            report.findings[Holders] = doctor::heldByAnotherUserFinding(entry.path, unreadableProcesses);
        // When an earlier finding already explains the failed open, the fix points there instead
        // of at the kernel log.
        const bool explained = report.findings[Access].status == doctor::Status::Blocking
                               || report.findings[Holders].status == doctor::Status::Blocking;
        finding = {doctor::Status::Blocking, QStringLiteral("cannot be opened: ") + openError,
                   explained ? QStringLiteral("see the blocking finding above")
                             : QStringLiteral("replug the adapter and look for errors in: sudo dmesg | tail")};
    } else {
        finding = {doctor::Status::Warning,
                   QStringLiteral("no Quarn-2 answered at any of the seven rates (115200 to 1000000 baud)"),
                   QStringLiteral("check the encoder's power and the wiring: adapter TX to encoder RX, RX to TX, "
                                  "and a common ground")};
    }
}

PortReport examinePort(const serial::PortEntry &entry, const SystemState &state, const DoctorOptions &options,
                       Context &context)
{
    // The checks run in order. Static facts come first, then the open, which can rewrite Holders.
    // The latency checks need the value read while open, and the Access downgrade needs to know
    // whether the open succeeded.
    const doctor::SystemPaths &paths = options.paths;
    PortReport report;
    report.facts = doctor::readPortFacts(paths, entry.path);
    const doctor::PortFacts &facts = report.facts;

    report.findings[Access] = doctor::portAccessFinding(facts, options.user, state.accounts);
    report.holders = doctor::holdersOf(state.processes, facts.device, facts.ptyIndex, paths.dev);
    report.findings[Holders] = doctor::portHoldersFinding(facts, state.processes, paths);
    const QString udevDataFile = paths.udevData + QStringLiteral("/c") + facts.deviceNumber;
    // Without a device number no udev data file is read, and ModemManager is judged with empty
    // properties.
    report.findings[ModemManager] = doctor::modemManagerFinding(
        facts, doctor::pidsOf(state.processes, QLatin1String(doctor::ModemManagerCommand)),
        facts.deviceNumber.isEmpty() ? QHash<QString, QString>()
                                     : doctor::udevProperties(doctor::readTextFile(udevDataFile)),
        state.rules);
    report.findings[Brltty] = doctor::brlttyFinding(facts, state.brlttyInstalled, state.brlttyRules);

    identifyOn(entry, paths, state.processes.unreadable, context, report);

    report.findings[LatencyTimer] =
        doctor::latencyTimerFinding(doctor::latencyTimerFile(paths, facts.identity.kernel), facts.latencyTimerMs,
                                    report.latencyWhileOpenMs);
    report.findings[LowLatency] = doctor::lowLatencyFinding(facts, report.lowLatency, report.latencyWhileOpenMs);
    // A mode that forbids the open but let it happen: an access list (ACL) grants it.
    if (report.findings[Access].status == doctor::Status::Blocking && report.opened) {
        report.findings[Access].status = doctor::Status::Info;
        report.findings[Access].text += QStringLiteral(", yet it opened (an access list allows it)");
        report.findings[Access].fix.clear();
    }
    return report;
}

QString headline(const PortReport &report)
{
    const doctor::PortFacts &facts = report.facts;
    // The resolved device follows an arrow only when it differs from the given path, as in
    // "/dev/serial/by-id/x -> /dev/ttyUSB0 (kind)".
    const QString device = facts.device != facts.path ? QStringLiteral(" -> ") + facts.device : QString();
    return facts.path + device + QStringLiteral(" (") + doctor::portKindText(facts) + u')';
}

QString verdict(const PortReport &report)
{
    // A found encoder wins over any blocking finding on the same port.
    if (report.baudRate != 0)
        return QStringLiteral("a Quarn-2 answers here at %1 baud").arg(report.baudRate);
    if (report.blocking())
        return QStringLiteral("blocked: fix the blocking findings");
    return QStringLiteral("nothing blocks, but no encoder answered");
}

void writeTextReport(const PortReport &report, Context &context)
{
    QStringList lines{headline(report)};
    for (int check = 0; check < CheckCount; ++check) {
        const doctor::Finding &finding = report.findings[static_cast<std::size_t>(check)];
        // A negative field width left-aligns. The status is padded to 8 characters and the check
        // name to 13, so the texts line up in one column.
        QString line = QStringLiteral("  %1 %2 %3")
                           .arg(doctor::statusName(finding.status), -8)
                           .arg(QLatin1String(CheckNames[static_cast<std::size_t>(check)]), -13)
                           .arg(finding.text);
        if (!finding.fix.isEmpty())
            line += QStringLiteral(" -- fix: ") + finding.fix;
        lines.append(line);
    }
    lines.append(QStringLiteral("  => ") + verdict(report));
    writeText(context, lines.join(u'\n'));
}

QJsonValue optionalNumber(std::optional<int> value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue optionalText(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

void writeJsonReport(const PortReport &report, Context &context)
{
    const doctor::PortFacts &facts = report.facts;
    QJsonArray findings;
    for (int check = 0; check < CheckCount; ++check) {
        const doctor::Finding &finding = report.findings[static_cast<std::size_t>(check)];
        findings.append(QJsonObject{{QStringLiteral("check"), QLatin1String(CheckNames[static_cast<std::size_t>(check)])},
                                    {QStringLiteral("result"), doctor::statusName(finding.status)},
                                    {QStringLiteral("text"), finding.text},
                                    {QStringLiteral("fix"), finding.fix}});
    }
    QJsonArray holders;
    // servesPty comes from the holder's farEnd flag.
    for (const doctor::Holder &holder : report.holders)
        holders.append(QJsonObject{{QStringLiteral("pid"), holder.pid},
                                   {QStringLiteral("command"), holder.command},
                                   {QStringLiteral("servesPty"), holder.farEnd}});
    // The first condition that holds decides the kind. A missing node beats not-serial, which
    // beats pseudo-terminal, then USB, then a sysfs serial port.
    const QString kind = !facts.node.exists              ? QStringLiteral("missing")
                         : !facts.notSerialPort.isEmpty() ? QStringLiteral("not-serial")
                         : facts.ptyIndex                 ? QStringLiteral("pseudo-terminal")
                         : facts.isUsb()    ? QStringLiteral("usb")
                         : facts.inSysfs    ? QStringLiteral("serial")
                                            : QStringLiteral("other");
    writeJson(context, QJsonObject{{QStringLiteral("event"), QStringLiteral("doctor")},
                                   {QStringLiteral("port"), facts.path},
                                   {QStringLiteral("device"), facts.device},
                                   {QStringLiteral("kind"), kind},
                                   {QStringLiteral("usbId"), optionalText(facts.usbId())},
                                   {QStringLiteral("driver"), optionalText(facts.driver)},
                                   {QStringLiteral("holders"), holders},
                                   {QStringLiteral("latencyTimerMs"), optionalNumber(facts.latencyTimerMs)},
                                   {QStringLiteral("lowLatency"), lowLatencyName(report.lowLatency)},
                                   {QStringLiteral("encoderFound"), report.baudRate != 0},
                                   {QStringLiteral("baudRate"), report.baudRate != 0 ? QJsonValue(report.baudRate)
                                                                                     : QJsonValue(QJsonValue::Null)},
                                   {QStringLiteral("blocking"), report.blocking()},
                                   {QStringLiteral("findings"), findings}});
}

} // namespace

namespace {

// The kind of failure a blocking finding stands for.
FailureKind blockingKind(const PortReport &report, int check)
{
    // Access maps to PermissionDenied only for an existing node that is a serial port, and
    // otherwise to NoSuchPort. LatencyTimer, LowLatency and Encoder fall to Failed.
    switch (check) {
    case Access:
        return report.facts.node.exists && report.facts.notSerialPort.isEmpty() ? FailureKind::PermissionDenied
                                                                                : FailureKind::NoSuchPort;
    case Holders:
    case ModemManager:
        return FailureKind::PortBusy;
    case Brltty:
        // brltty takes the adapter's port away.
        return FailureKind::NoSuchPort;
    default:
        return FailureKind::Failed;
    }
}

} // namespace

int runDoctor(const QList<serial::PortEntry> &ports, const DoctorOptions &options, Context &context)
{
    if (ports.isEmpty())
        return fail(context, FailureKind::NoEncoder,
                    QStringLiteral("no serial ports found: plug the adapter in (if its port appears and vanishes, "
                                   "brltty may claim it), or name one with --port"));
    const SystemState state = readSystemState(options.paths);
    bool found = false;
    // Holds the first blocking finding over all ports, in port order and then check order. Later
    // blocks on later ports never replace it.
    std::optional<Failure> firstBlock;
    QStringList silent;
    for (qsizetype i = 0; i < ports.size(); ++i) {
        const PortReport report = examinePort(ports.at(i), state, options, context);
        if (options.format == OutputFormat::Json) {
            writeJsonReport(report, context);
        } else {
            if (i > 0)
                writeLine(context, QString());
            writeTextReport(report, context);
        }
        found = found || report.baudRate != 0;
        for (int check = 0; check < CheckCount && !firstBlock; ++check) {
            const doctor::Finding &finding = report.findings[static_cast<std::size_t>(check)];
            if (finding.status == doctor::Status::Blocking)
                firstBlock = Failure{blockingKind(report, check),
                                     QStringLiteral("%1 blocked: %2").arg(report.facts.path, finding.text),
                                     report.facts.path, {}};
        }
        // Lists the ports where nothing answered and nothing blocked, to name them when no port
        // has an encoder.
        if (report.baudRate == 0 && !report.blocking())
            silent.append(report.facts.path);
        // The interrupted port's report is written before the run ends, and the remaining ports
        // are not examined.
        if (report.interrupted)
            return fail(context, FailureKind::Interrupted, QStringLiteral("interrupted"));
    }
    // One answering port is enough for success, even when other ports were blocked.
    if (found)
        return ExitSuccess;
    if (firstBlock)
        return fail(context, firstBlock->kind, firstBlock->message, firstBlock->port);
    // The failure names a port only when exactly one was examined.
    return fail(context, FailureKind::NoEncoder,
                QStringLiteral("nothing blocks, but no encoder answered on %1").arg(silent.join(QStringLiteral(", "))),
                ports.size() == 1 ? ports.constFirst().path : QString());
}

Command doctorCommand()
{
    Command command;
    command.name = "doctor";
    command.summary = "Tell why no encoder is found here, and how to fix it.";
    command.details = "Checks each port that the search walks (or only --port): permissions against your "
                      "groups, other programs holding it, ModemManager, brltty, the FTDI latency timer, the "
                      "driver's low-latency mode, and whether a Quarn-2 answers at one of the seven rates. One "
                      "line per finding with its fix; --json gives one object per port. Without an encoder "
                      "the exit code is that of the first blocking finding (7 held, 8 permission, 9 no such "
                      "port), or 6 when nothing blocks.";
    command.examples = "trevisor-cli doctor                        # every port the search walks\n"
                       "trevisor-cli doctor -p /dev/ttyUSB0        # only this one\n"
                       "trevisor-cli doctor --json                 # one object per port";
    command.success = "an encoder answered";
    command.takesBaud = false;
    command.prepare = [](const GivenOptions &, const CommonSettings &common) {
        // Any --baud is refused, because the search here tries every rate.
        if (common.choice.baudRate != 0)
            return CommandRun::refused(QStringLiteral("doctor tries every rate; --baud is not taken"));
        DoctorOptions options;
        options.format = common.format;
        CommandRun run;
        run.onPorts = [options](const PortChoice &choice, Context &context) {
            // Without --port every port the context lists is examined; with it, only the named
            // entry.
            return runDoctor(choice.path.isEmpty() ? context.listPorts()
                                                   : QList<serial::PortEntry>{namedPortEntry(choice.path)},
                             options, context);
        };
        return run;
    };
    return command;
}

} // namespace cli
