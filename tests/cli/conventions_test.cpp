// SPDX-License-Identifier: MIT
// What scripts rely on across every command: attached short values, one port per command, serial
// numbers with or without leading zeros, the help command, one JSON key style and type, and
// the common options and the exit code table the same in --help, the manual page and the
// companion's page (docs/companion.md).

#include "cli_harness.h"
#include "held_port.h"
#include "manual_page_render.h"

#include "command.h"
#include "common_options.h"
#include "failure.h"
#include "manual_page.h"
#include "roff.h"

#include "simulated_encoder.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(ConventionsTest, ShortOptionsTakeAttachedValuesAndBundleAndAPortComesOnce)
{
    sim::SimulatedEncoder encoder;
    const QString port = encoder.portPath();
    CliHarness cli;
    const QStringList spellings[] = {
        {QStringLiteral("identify"), QStringLiteral("-p") + port, QStringLiteral("-b115200"), QStringLiteral("-j")},
        {QStringLiteral("-jp"), port, QStringLiteral("identify"), QStringLiteral("-b"), QStringLiteral("115200")},
        {QStringLiteral("identify"), QStringLiteral("-vj"), QStringLiteral("--port=") + port, QStringLiteral("--baud=115200")},
        // The same port twice is one port.
        {QStringLiteral("-p"), port, QStringLiteral("identify"), QStringLiteral("-j"), QStringLiteral("-p"), port},
    };
    for (const QStringList &arguments : spellings) {
        // Each spelling runs separately, so the trace line shows which spelling failed, as typed,
        // when an expectation below does not hold.
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        // The same harness runs every spelling, so any difference in the result comes from how the
        // options are written: attached values (-p<port>, -b115200), bundled flags (-jp, -vj), the
        // --name=value form, and options before or after the command.
        const CliResult result = cli.run(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        // The ASSERT stops this spelling before first() could be called on an empty list; one line
        // means -j turned on JSON and one identify was done.
        ASSERT_EQ(result.jsonLines().size(), 1);
        // The port key must equal the simulated encoder's path whether the value was attached,
        // bundled, given as --port= or given twice.
        EXPECT_EQ(result.jsonLines().first()[u"port"].toString(), port);
    }

    // Two ports, wherever they stand, are refused before either is opened.
    encoder.clearLog();
    const QString other = QStringLiteral("/dev/ttyUSB9");
    struct Twice {
        QStringList arguments;
        // The expected text joins the two paths with ", " in command-line order, e.g. "-p<other>
        // zero --port <port>" gives "<other>, <port>".
        QString given; // in the order given
    };
    for (const Twice &c : {Twice{{QStringLiteral("zero"), QStringLiteral("-p"), port, QStringLiteral("-p") + other},
                                 port + QStringLiteral(", ") + other},
                           Twice{{QStringLiteral("-p") + other, QStringLiteral("zero"), QStringLiteral("--port"), port},
                                 other + QStringLiteral(", ") + port}}) {
        const CliResult twice = cli.run(c.arguments);
        // Two different ports count as a usage error: exit code 2, the same code the help test
        // expects for an unknown command.
        EXPECT_EQ(twice.exitCode, 2);
        EXPECT_EQ(twice.failureLines(),
                  QStringList{QStringLiteral("trevisor-cli: error: --port given 2 times (%1); zero acts on one encoder")
                                  .arg(c.given)});
    }
    // Nothing reached the simulated encoder, so the refusal came before any port was opened,
    // whichever port stood first.
    EXPECT_TRUE(encoder.log().empty());
}

TEST(ConventionsTest, HelpIsACommandToo)
{
    CliHarness cli;
    const CliResult program = cli.run({QStringLiteral("help")});
    EXPECT_EQ(program.exitCode, 0);
    // Bare "help" must print byte for byte what --help prints, so neither form can drift from the
    // other.
    EXPECT_EQ(program.out, cli.run({QStringLiteral("--help")}).out);
    const CliResult poll = cli.run({QStringLiteral("help"), QStringLiteral("poll")});
    EXPECT_EQ(poll.exitCode, 0);
    EXPECT_EQ(poll.out, cli.run({QStringLiteral("poll"), QStringLiteral("--help")}).out);
    // An unknown command after help is refused with 2 rather than falling back to the program's
    // help.
    EXPECT_EQ(cli.run({QStringLiteral("help"), QStringLiteral("frobnicate")}).exitCode, 2);
}

// Builds an otherwise default simulated encoder whose serial number is the given text, kept
// exactly, leading zeros and all.
sim::EncoderConfig withSerial(const char *serialNumber)
{
    sim::EncoderConfig config;
    config.serialNumber = QByteArray(serialNumber);
    return config;
}

TEST(ConventionsTest, SerialNumbersMatchWithOrWithoutLeadingZerosAndAFailedSearchNamesThePortsNotOpened)
{
    sim::SimulatedEncoder first(withSerial("000042"));
    sim::SimulatedEncoder second(withSerial("100002"));
    CliHarness cli;
    // Both simulated ports are offered to the search as one colon-joined list, so the search has
    // to choose between two encoders by serial number.
    cli.ports = serial::extraPortEntries(first.portPath() + u':' + second.portPath());
    // All three spellings must pick the first encoder (serial 000042): leading zeros are ignored
    // on either side, so "42", "0042" and "000042" name the same number.
    for (const char *wanted : {"42", "0042", "000042"}) {
        SCOPED_TRACE(wanted);
        const CliResult result = cli.run({QStringLiteral("identify"), QStringLiteral("--json"), QStringLiteral("--serial"),
                                          QLatin1String(wanted)});
        ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
        EXPECT_EQ(result.jsonLines().value(0)[u"port"].toString(), first.portPath());
    }
    // "4200" is not 42 with zeros added at the front, so it matches neither encoder and the search
    // fails with 6.
    EXPECT_EQ(cli.run({QStringLiteral("identify"), QStringLiteral("--serial"), QStringLiteral("4200")}).exitCode, 6);

    // The one asked for sits behind a port another program holds: the failure says so.
    HeldPort held(second.portPath());
    ASSERT_TRUE(held.holding());
    const CliResult hidden = cli.run({QStringLiteral("identify"), QStringLiteral("--json"), QStringLiteral("--serial"),
                                      QStringLiteral("100002")});
    // The exit code stays 6, the one for no encoder found, even though the real obstacle is the
    // held port.
    EXPECT_EQ(hidden.exitCode, 6);
    ASSERT_EQ(hidden.failureLines().size(), 1) << hidden.err.toStdString();
    // The one failure line names the encoder the search did find, with its serial, port and rate,
    // and then the port it could not open together with the holder's pid.
    EXPECT_EQ(hidden.failureLines().first(),
              QStringLiteral("trevisor-cli: error: no encoder with serial number 100002 (found: encoder "
                             "QX105---18M----- serial 000042 on %1 at 115200 baud) (not opened: %2: in use by "
                             "trevisor-cli (pid %3))")
                  .arg(first.portPath(), second.portPath())
                  .arg(held.pid()));
    ASSERT_EQ(hidden.jsonLines().size(), 1);
    // With --json the failure also comes as exactly one JSON line, whose kind is "no-encoder".
    EXPECT_EQ(hidden.jsonLines().first()[u"kind"].toString(), QStringLiteral("no-encoder"));
}

// A help text with its line breaks and indentation as single spaces.
QString unwrapped(const QString &help)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Any run of whitespace, line breaks and wrapping indentation included, becomes one space, so
    // a description that the help wrapped over several lines still matches helpEntry's one-line
    // text.
    return QString(help).replace(blanks, QStringLiteral(" "));
}

// An option as a help lists it, with its description: "-p, --port <path> Use this port ...".
QString helpEntry(const cli::CommandOption &option)
{
    QStringList names;
    for (const QString &name : option.names)
        names.append((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name);
    QString entry = names.join(QStringLiteral(", "));
    // Only options that take a value get the placeholder, e.g. valueName "path" adds " <path>".
    if (!option.valueName.isEmpty())
        entry += QStringLiteral(" <%1>").arg(option.valueName);
    return entry + u' ' + option.description;
}

TEST(ConventionsTest, TheCommonOptionsReadTheSameInTheProgramsHelpEachCommandsAndTheManualPage)
{
    CliHarness cli;
    const QString program = unwrapped(cli.run({QStringLiteral("--help")}).out);
    const QString page = cli::manualPage();
    const QList<cli::CommandOption> common = cli::commonOptions();
    // The count is fixed at eight, so adding or removing a common option fails here until this
    // number and the checks below are looked at again.
    ASSERT_EQ(common.size(), 8);
    for (const cli::CommandOption &option : common) {
        SCOPED_TRACE(option.names.constLast().toStdString());
        EXPECT_TRUE(program.contains(helpEntry(option))) << program.toStdString();
        // The manual page must carry the same name, value and description through
        // roff::optionItem, so the help and the page read the same.
        EXPECT_TRUE(page.contains(roff::optionItem(option.names, option.valueName, option.description)));
    }
    // --baud names every rate the search tries, in its order.
    EXPECT_TRUE(program.contains(QStringLiteral("(115200, 128000, 230400, 256000, 500000, 1000000, 921600)")));

    for (const cli::Command &command : cli::commands()) {
        SCOPED_TRACE(command.name);
        // Each command's own help is unwrapped too before the common options are looked for in it.
        const QString help = unwrapped(cli.run({QLatin1String(command.name), QStringLiteral("--help")}).out);
        // The option is copied, not taken by reference, because the port description is swapped
        // below for commands that take several ports without touching the shared list.
        for (cli::CommandOption option : common) {
            const QString name = option.names.constLast();
            // --version never appears in a command's help, and --baud appears only where the
            // command takes a rate; the trailing space keeps a longer option name starting with
            // the same letters from counting.
            if (name == QLatin1String("version") || (name == QLatin1String("baud") && !command.takesBaud)) {
                EXPECT_FALSE(help.contains(QStringLiteral("--") + name + u' ')) << name.toStdString();
                continue;
            }
            if (name == QLatin1String("port") && command.takesSeveralPorts)
                option.description = cli::severalPortsDescription();
            EXPECT_TRUE(help.contains(helpEntry(option))) << name.toStdString() << '\n' << help.toStdString();
        }
    }
}

// The JSON type of a value, null apart.
QString typeOf(const QJsonValue &value)
{
    // Null and undefined fall to default and give an empty string, so a key seen as null adds no
    // type and a key that is sometimes null and sometimes a string still counts as one type.
    switch (value.type()) {
    case QJsonValue::Bool:
        return QStringLiteral("bool");
    case QJsonValue::Double:
        return QStringLiteral("number");
    case QJsonValue::String:
        return QStringLiteral("string");
    case QJsonValue::Array:
        return QStringLiteral("array");
    case QJsonValue::Object:
        return QStringLiteral("object");
    default:
        return {};
    }
}

// Every key of the object and of the objects within it, with the types it was seen with.
void collectKeys(const QJsonObject &object, const QString &event, QHash<QString, QSet<QString>> &types,
                 QHash<QString, QStringList> &seenIn)
{
    for (auto value = object.begin(); value != object.end(); ++value) {
        const QString type = typeOf(value.value());
        // Keys seen only as null keep an empty type set, which still passes the at-most-one check.
        if (!type.isEmpty())
            types[value.key()].insert(type);
        // Each key records the command it was seen in, once per occurrence, so a failing check can
        // say where the key came from.
        seenIn[value.key()].append(event);
        if (value.value().isObject())
            collectKeys(value.value().toObject(), event, types, seenIn);
        // toArray gives an empty array for anything that is not an array, so this loop only walks
        // real arrays and only descends into the objects inside them.
        for (const QJsonValue &item : value.value().toArray()) {
            if (item.isObject())
                collectKeys(item.toObject(), event, types, seenIn);
        }
    }
}

TEST(ConventionsTest, EveryJsonKeyOfEveryCommandIsCamelCaseWithOneType)
{
    sim::EncoderConfig config;
    // The simulated self-calibration is set to 300 ms; the selfcal and commission runs below wait
    // on it.
    config.selfCalibration.durationMs = 300;
    sim::SimulatedEncoder encoder(config);
    CliHarness cli;
    cli.ports = serial::extraPortEntries(encoder.portPath());
    const QStringList runs[] = {
        {QStringLiteral("ports")},
        {QStringLiteral("identify")},
        {QStringLiteral("poll"), QStringLiteral("-n"), QStringLiteral("7"), QStringLiteral("--interval"), QStringLiteral("0")},
        {QStringLiteral("zero")},
        {QStringLiteral("mt-zero")},
        {QStringLiteral("selfcal")},
        {QStringLiteral("debug")},
        {QStringLiteral("doctor")},
        // Every step of a commissioning, so that each step's details are in the record.
        {QStringLiteral("commission"), QStringLiteral("--factory-reset"), QStringLiteral("--reset-status"),
         QStringLiteral("--selfcal"), QStringLiteral("--zero"), QStringLiteral("--mt-zero")},
        // Failures too: a usage error and a port that is not there.
        {QStringLiteral("poll"), QStringLiteral("--count"), QStringLiteral("many")},
        {QStringLiteral("identify"), QStringLiteral("-p"), QStringLiteral("/nonexistent/tty")},
    };
    QHash<QString, QSet<QString>> types;
    QHash<QString, QStringList> seenIn;
    QSet<QString> events;
    for (const QStringList &arguments : runs) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        // --json goes last on every run, failures included, so every line on standard output
        // should parse as an object.
        const CliResult result = cli.run(arguments + QStringList{QStringLiteral("--json")});
        ASSERT_FALSE(result.jsonLines().isEmpty()) << result.err.toStdString();
        for (const QJsonObject &object : result.jsonLines()) {
            ASSERT_FALSE(object.isEmpty()) << result.out.toStdString();
            events.insert(object[u"event"].toString());
            // Keys are recorded under the command name, not under the event, so one key used by
            // two commands with different types shows both commands in the trace.
            collectKeys(object, arguments.first(), types, seenIn);
        }
    }
    // The set must match exactly, so a new event name fails here until it is added to this list
    // and its keys have passed the checks below.
    EXPECT_EQ(events, (QSet<QString>{QStringLiteral("port"), QStringLiteral("identity"), QStringLiteral("reading"),
                                     QStringLiteral("done"), QStringLiteral("selfcal"), QStringLiteral("debugRecord"),
                                     QStringLiteral("doctor"), QStringLiteral("commissioned"),
                                     QStringLiteral("summary"), QStringLiteral("error")}));
    // A key must start with a lowercase letter and then hold only letters and digits, e.g. "usbId"
    // passes while "usb_id" and "UsbId" fail.
    const QRegularExpression camelCase(QStringLiteral("^[a-z][a-zA-Z0-9]*$"));
    for (auto key = seenIn.begin(); key != seenIn.end(); ++key) {
        SCOPED_TRACE(key.key().toStdString() + " in " + key.value().join(u' ').toStdString());
        EXPECT_TRUE(camelCase.match(key.key()).hasMatch());
        EXPECT_LE(types.value(key.key()).size(), 1) << QStringList(types.value(key.key()).values()).join(u' ').toStdString();
    }
}

// The codes of the help's exit code table.
QList<int> helpCodes(const QString &help)
{
    QList<int> codes;
    // The search starts at the "Exit codes:" heading, so lines earlier in the help do not count.
    const qsizetype table = help.indexOf(QStringLiteral("\nExit codes:\n"));
    // A row is two spaces, a number, spaces, then text, e.g. "  6  no encoder..." gives 6; lines
    // that are further indented do not match.
    static const QRegularExpression row(QStringLiteral("^  (\\d+) +\\S"), QRegularExpression::MultilineOption);
    for (auto match = row.globalMatch(help.mid(table)); match.hasNext();)
        codes.append(match.next().captured(1).toInt());
    return codes;
}

TEST(ConventionsTest, TheExitCodeTableIsTheSameInTheHelpTheManualPageAndTheCompanionPage)
{
    QList<int> codes;
    for (const cli::ExitCodeRow &row : cli::exitCodeRows())
        codes.append(row.code);
    // Every kind has a code of the table.
    for (int kind = 0; kind <= static_cast<int>(cli::FailureKind::Interrupted); ++kind)
        EXPECT_TRUE(codes.contains(cli::exitCodeOf(static_cast<cli::FailureKind>(kind)))) << kind;

    CliHarness cli;
    EXPECT_EQ(helpCodes(cli.run({QStringLiteral("--help")}).out), codes);
    // A command's help must carry the same table as the program's help.
    EXPECT_EQ(helpCodes(cli.run({QStringLiteral("zero"), QStringLiteral("--help")}).out), codes);

    const QString page = cli::manualPage();
    QList<int> pageCodes;
    // In the page a row is ".TP", then ".B <code>" on its own line, looked for only from the EXIT
    // STATUS section on.
    static const QRegularExpression pageRow(QStringLiteral("^\\.TP\\n\\.B (\\d+)\\n"), QRegularExpression::MultilineOption);
    for (auto match = pageRow.globalMatch(page.mid(page.indexOf(QStringLiteral(".SH \"EXIT STATUS\"")))); match.hasNext();)
        pageCodes.append(match.next().captured(1).toInt());
    EXPECT_EQ(pageCodes, codes);

    QFile companionPage(QStringLiteral(TREVISOR_SOURCE_DIR "/docs/companion.md"));
    ASSERT_TRUE(companionPage.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(companionPage.readAll());
    // The table is found by its header row; the ASSERT stops the test if that header is renamed.
    const qsizetype table = text.indexOf(QStringLiteral("| code | kind | meaning |"));
    ASSERT_GE(table, 0);
    QList<int> companionCodes;
    static const QRegularExpression companionRow(QStringLiteral("^\\| (\\d+) \\|([^|]*)\\|"), QRegularExpression::MultilineOption);
    for (auto match = companionRow.globalMatch(text.mid(table)); match.hasNext();) {
        const QRegularExpressionMatch row = match.next();
        // Reading stops once as many rows as the table has were taken, so later tables of the same
        // shape in the page are not read and the index into exitCodeRows below stays in range.
        if (companionCodes.size() == codes.size())
            break;
        companionCodes.append(row.captured(1).toInt());
        // The kinds of that code, as the JSON names them.
        const cli::ExitCodeRow &expected = cli::exitCodeRows()[static_cast<std::size_t>(companionCodes.size() - 1)];
        // The kinds column is compared after its backticks are removed and the text is trimmed,
        // e.g. " `no-encoder` " becomes "no-encoder".
        EXPECT_EQ(QString(row.captured(2)).remove(u'`').trimmed().toStdString(), expected.kinds);
    }
    EXPECT_EQ(companionCodes, codes);
}

TEST(ConventionsTest, TheManualPageHasEveryCommandAndOptionAndRendersWithoutWarnings)
{
    const QString page = cli::manualPage();
    for (const cli::Command &command : cli::commands()) {
        SCOPED_TRACE(command.name);
        // roff escapes hyphens as "\-", so a command such as "mt-zero" is looked for as the
        // heading "mt\-zero".
        EXPECT_TRUE(page.contains(QStringLiteral("\n.SS %1\n").arg(QString::fromLatin1(command.name).replace(u'-', QStringLiteral("\\-")))));
        // Every option of every command must appear in bold with its long name.
        for (const cli::CommandOption &option : command.options)
            EXPECT_TRUE(page.contains(QStringLiteral("\\fB\\-\\-%1\\fR").arg(QString(option.names.constLast()).replace(u'-', QStringLiteral("\\-")))))
                << option.names.constLast().toStdString();
    }
    // The common options are checked the same way as each command's own options.
    for (const cli::CommandOption &option : cli::commonOptions())
        EXPECT_TRUE(page.contains(QStringLiteral("\\fB\\-\\-%1\\fR").arg(option.names.constLast())));

    const std::optional<QByteArray> warnings = groffWarnings(page);
    // Without groff the test is skipped, not failed; with groff, any warning at all fails it.
    if (!warnings)
        GTEST_SKIP() << "groff is not installed";
    EXPECT_EQ(*warnings, QByteArray());
}

} // namespace
