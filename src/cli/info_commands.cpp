// SPDX-License-Identifier: MIT
#include "info_commands.h"

#include "encoder_search.h"
#include "reading_format.h"

#include <QJsonObject>

namespace cli {

// Empty text fields become JSON null rather than "", so a script can tell a missing value by null
// alone.
QJsonObject portJson(const serial::PortEntry &entry, bool opens, const QString &error)
{
    const auto textOrNull = [](const QString &text) { return text.isEmpty() ? QJsonValue() : QJsonValue(text); };
    // Vendor and product are each written as four lowercase hex digits joined by a colon, so
    // vendor 0x1a2b and product 0x0c0d give "1a2b:0c0d". A vendor id of 0 means the port has no
    // USB data; the product id is then ignored and usbId is null.
    const QString usbId = entry.usbVendorId == 0
                              ? QString()
                              : QStringLiteral("%1:%2")
                                    .arg(entry.usbVendorId, 4, 16, QLatin1Char('0'))
                                    .arg(entry.usbProductId, 4, 16, QLatin1Char('0'));
    return QJsonObject{{QStringLiteral("event"), QStringLiteral("port")},
                       {QStringLiteral("path"), entry.path},
                       {QStringLiteral("name"), entry.identifier},
                       {QStringLiteral("description"), textOrNull(entry.description)},
                       {QStringLiteral("usbId"), textOrNull(usbId)},
                       {QStringLiteral("usbSerial"), textOrNull(entry.usbSerialNumber)},
                       {QStringLiteral("opens"), opens},
                       {QStringLiteral("openError"), textOrNull(error)}};
}

// Probes each port in turn and writes one line or object per port. A port that cannot be opened
// makes the run fail only in NamedPort mode. When listing, such ports are reported, but the exit
// code stays success.
int runPorts(const QList<serial::PortEntry> &ports, OutputFormat format, Context &context, PortsMode mode)
{
    // With --json an empty list writes nothing at all, so a script sees no objects. In the other
    // formats the note goes to standard error.
    if (ports.isEmpty() && format != OutputFormat::Json)
        writeInfo(context, QStringLiteral("no serial ports found (name one with --port or QUARN_EXTRA_PORTS)"));
    int exitCode = ExitSuccess;
    for (const serial::PortEntry &entry : ports) {
        // A port that another program has open, locked or not, is not one to use: it is not
        // opened here either.
        const QString holders = otherProgramsHolding(entry.path);
        const std::unique_ptr<serial::SerialPort> port = context.makePort();
        // The && short-circuits, so open is tried only when no other program holds the port. A
        // port that opens is closed at once, since this only checks whether it opens.
        const bool opens = holders.isEmpty() && port->open(entry.path);
        const QString driverError = opens ? QString() : port->errorText();
        if (opens)
            port->close();
        // The reason in full: who holds the port, or the dialout advice.
        const PortOpenFailure failure = opens              ? PortOpenFailure{}
                                        : holders.isEmpty() ? portOpenFailure(entry.path, driverError)
                                                            : PortOpenFailure{FailureKind::PortBusy, holders};
        const QString &error = failure.reason;
        // fail writes the error line and records the failure. The port's line or object below is
        // still written, so the named port's result also appears on standard output.
        if (!opens && mode == PortsMode::NamedPort)
            exitCode = fail(context, failure.kind, QStringLiteral("cannot open %1: %2").arg(entry.path, error),
                            entry.path);
        if (format == OutputFormat::Json) {
            writeJson(context, portJson(entry, opens, error));
            continue;
        }
        QStringList about;
        if (!entry.description.isEmpty())
            about.append(entry.description);
        // The object is built here too, so the text line uses the same usbId formatting as JSON. A
        // null usbId is not a string and adds nothing.
        const QJsonObject json = portJson(entry, opens, error);
        if (json[u"usbId"].isString())
            about.append(QStringLiteral("USB ") + json[u"usbId"].toString());
        if (!entry.usbSerialNumber.isEmpty())
            about.append(QStringLiteral("serial ") + entry.usbSerialNumber);
        // Example: "/dev/ttyUSB0  (USB serial, USB 1a2b:0c0d, serial A1)  can be opened". The
        // parenthesis is left out when there is nothing to say about the port.
        writeLine(context, entry.path + (about.isEmpty() ? QString() : QStringLiteral("  (") + about.join(QStringLiteral(", ")) + u')')
                               + QStringLiteral("  ")
                               + (opens ? QStringLiteral("can be opened")
                                        : QStringLiteral("cannot be opened: ") + error));
    }
    return exitCode;
}

int runIdentify(const EncoderLink &link, OutputFormat format, Context &context)
{
    // Both forms carry the port path and baud rate from the link, so the output tells where the
    // encoder was found. The result is always success because this only formats link.identity.
    if (format == OutputFormat::Json)
        writeJson(context, identityJson(link.identity, link.entry.path, link.baudRate));
    else
        writeText(context, identityLines(link.identity, link.entry.path, link.baudRate).join(u'\n'));
    return ExitSuccess;
}

} // namespace cli

namespace cli {

Command portsCommand()
{
    Command command;
    command.name = "ports";
    command.summary = "List the serial ports and whether each can be opened.";
    command.details = "Lists the ports that the search walks (those of QUARN_EXTRA_PORTS first, then the "
                      "system's), or only --port, and tries to open each.";
    command.examples = "trevisor-cli ports                    # every port the search would walk\n"
                       "trevisor-cli ports --json             # one object per port, for scripts\n"
                       "trevisor-cli ports -p /dev/ttyUSB0    # does this one open, and if not why";
    command.success = "the ports were listed (and the one named with --port opens)";
    command.prepare = [](const GivenOptions &, const CommonSettings &common) {
        // It talks to no encoder: a serial number would be passed over without a word.
        if (!common.choice.serialNumber.isEmpty())
            return CommandRun::refused(QStringLiteral("ports talks to no encoder: --serial has nothing to choose"));
        // The format is copied out of common, so the stored callback does not refer to the
        // settings after prepare returns.
        const OutputFormat format = common.format;
        CommandRun run;
        run.onPorts = [format](const PortChoice &choice, Context &context) {
            // An empty path means no --port was given, so the whole list from the context is
            // probed. With --port only an entry built from that path is probed, and NamedPort
            // makes a failure to open it the run's exit code.
            if (choice.path.isEmpty())
                return runPorts(context.listPorts(), format, context);
            return runPorts({namedPortEntry(choice.path)}, format, context, PortsMode::NamedPort);
        };
        return run;
    };
    return command;
}

Command identifyCommand()
{
    Command command;
    command.name = "identify";
    command.summary = "Identify the encoder.";
    command.details = "Prints header, part and serial number, firmware, resolution, counts per turn, turn "
                      "type, ring diameter and code length.";
    command.examples = "trevisor-cli identify                      # search every port and rate\n"
                       "trevisor-cli identify -p /dev/ttyUSB0 -b115200   # skip the search\n"
                       "trevisor-cli identify --json --serial 42          # that encoder, as JSON";
    command.prepare = [](const GivenOptions &, const CommonSettings &common) {
        // Copied for the same reason as in ports. The callback gets an EncoderLink already set up
        // and only prints its identity.
        const OutputFormat format = common.format;
        CommandRun run;
        run.onEncoder = [format](EncoderLink &link, Context &context) { return runIdentify(link, format, context); };
        return run;
    };
    return command;
}

} // namespace cli
