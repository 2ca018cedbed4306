// SPDX-License-Identifier: MIT
#include "cli_app.h"

#include "command.h"
#include "common_options.h"
#include "encoder_search.h"
#include "failure.h"
#include "output.h"

#include "port_search.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <algorithm>
#include <limits>
#include <optional>

namespace cli {

namespace {

// Help texts fit a terminal of 80 columns.
constexpr qsizetype HelpWidth = 79;

// The message of a usage error with a hint to the help, and exit code 2.
int usageError(Context &context, const QString &text, const QString &helpHint)
{
    // The hint carries its own trailing space: "zero " gives "Try '<program> zero --help'.", while
    // an empty hint gives "Try '<program> --help'.".
    fail(context, FailureKind::Usage, text);
    *context.err << "Try '" << ProgramName << ' ' << helpHint << "--help'.\n";
    context.err->flush();
    return ExitUsage;
}

// Words moved to the next line where a line would pass `width` columns; line breaks stay.
QString wrappedText(const QString &text, qsizetype width)
{
    QStringList lines;
    for (const QString &paragraph : text.split(u'\n')) {
        QString line;
        // A short line keeps its spaces: the indented rows of a list.
        if (paragraph.size() <= width) {
            lines.append(paragraph);
            continue;
        }
        // Greedy fill: with width 10, "aaa bbb ccc" gives "aaa bbb" then "ccc", since adding "
        // ccc" would make 11. A word longer than the width gets a line of its own without being
        // broken, and runs of spaces collapse to one.
        for (const QString &word : paragraph.split(u' ', Qt::SkipEmptyParts)) {
            if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
                lines.append(line);
                line.clear();
            }
            line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
        }
        lines.append(line);
    }
    return lines.join(u'\n');
}

// "Options of every command:" and their table, laid out as a command's help lays out its own.
QString commonOptionsHelp()
{
    const CommonOptions common;
    QCommandLineParser parser;
    for (const QCommandLineOption *option : common.all())
        parser.addOption(*option);
    parser.addOption(common.version);
    // The parser's help opens with a usage line and an "Options:" heading. Everything up to and
    // including the heading is cut, so the option table follows the new heading.
    const QString help = parser.helpText();
    const QString heading = QStringLiteral("\nOptions:\n");
    return QStringLiteral("Options of every command:\n") + help.mid(help.indexOf(heading) + heading.size());
}

// Linear search of commands() by exact name; returns nullptr when none matches.
const Command *findCommand(const QString &name)
{
    for (const Command &command : commands()) {
        if (name == QLatin1String(command.name))
            return &command;
    }
    return nullptr;
}

QString examplesText(const Command &command)
{
    QString text = QStringLiteral("Examples:\n");
    // Each line of the command's examples is indented by two spaces.
    for (const QString &line : QString::fromLatin1(command.examples).split(u'\n'))
        text += QStringLiteral("  ") + line + u'\n';
    return text;
}

// The exit code table, led by what success means for this command.
QString exitCodesText(const Command &command)
{
    QString table = exitCodesHelp();
    // The first line of the table is the row for code 0. It is replaced by this command's success
    // text, wrapped to 72 columns, with continuation lines indented 7 spaces so they stay in the
    // meaning column.
    if (command.success != nullptr) {
        const qsizetype end = table.indexOf(u'\n');
        // The meaning wrapped in its column, after "  0    ".
        const QString indent(7, u' ');
        table = QStringLiteral("  0    ")
                + wrappedText(QLatin1String(command.success), HelpWidth - indent.size()).replace(u'\n', u'\n' + indent)
                + table.mid(end);
    }
    return QStringLiteral("Exit codes:\n") + table;
}

// A parser for one command: the common options (--baud hidden where the command refuses it)
// and its own.
class CommandParser {
public:
    // When hidden, --baud is still added, so parsing accepts it and only the help leaves it out.
    // own_ holds the command's options for as long as the parser lives.
    explicit CommandParser(const Command &command) : command_(command)
    {
        parser_.setApplicationDescription(wrappedText(description(), HelpWidth));
        if (!command.takesBaud)
            common_.baud.setFlags(QCommandLineOption::HiddenFromHelp);
        if (command.takesSeveralPorts)
            common_.port.setDescription(severalPortsDescription());
        for (const QCommandLineOption *option : common_.all())
            parser_.addOption(*option);
        for (const CommandOption &own : command.options)
            own_.append(QCommandLineOption(own.names, own.description, own.valueName));
        for (const QCommandLineOption &option : std::as_const(own_))
            parser_.addOption(option);
    }

    QCommandLineParser &parser() { return parser_; }

    // The options given after the command's name: the common ones and its own.
    GivenOptions given() const
    {
        // The appended pointers refer into own_, so they are valid only while this CommandParser
        // lives.
        QList<const QCommandLineOption *> options = common_.all();
        for (const QCommandLineOption &option : own_)
            options.append(&option);
        return givenOptions(parser_, options);
    }

    QString helpText() const
    {
        QString text = parser_.helpText();
        // Qt's first line names the executable. It is replaced by a usage line naming the program
        // and the command, e.g. "Usage: <program> zero [options]", and the rest is kept.
        const qsizetype lineEnd = text.indexOf(u'\n');
        text = QStringLiteral("Usage: %1 %2 [options]").arg(QLatin1String(ProgramName), QLatin1String(command_.name))
               + (lineEnd < 0 ? QString() : text.mid(lineEnd));
        return text + u'\n' + examplesText(command_) + u'\n' + exitCodesText(command_);
    }

private:
    QString description() const
    {
        QString text = QLatin1String(command_.summary);
        // details is dereferenced, so it must not be null; an empty string adds nothing.
        if (*command_.details != '\0')
            text += u'\n' + QLatin1String(command_.details);
        return text;
    }

    const Command &command_;
    QCommandLineParser parser_;
    CommonOptions common_;
    QList<QCommandLineOption> own_;
};

// The common settings from the options given before and after the command's name.
std::optional<CommonSettings> commonSettings(const GivenOptions &given, const Command &command, QString &error)
{
    CommonSettings settings;
    // Ports from before and after the command's name are merged, so the same path given twice
    // counts once.
    settings.ports = given.values(QStringLiteral("port"));
    settings.ports.removeDuplicates();
    // One value each, but for the ports of a command that works on several.
    for (const char *name : {"port", "baud", "serial"}) {
        if (command.takesSeveralPorts && qstrcmp(name, "port") == 0)
            continue;
        QStringList values = given.values(QLatin1String(name));
        values.removeDuplicates();
        if (values.size() > 1) {
            error = QStringLiteral("--%1 given %2 times (%3); %4 acts on one encoder")
                        .arg(QLatin1String(name))
                        .arg(values.size())
                        .arg(values.join(QStringLiteral(", ")), QLatin1String(command.name));
            return std::nullopt;
        }
    }
    if (given.isSet(QStringLiteral("port"))) {
        settings.choice.path = settings.ports.constFirst();
        // An empty value such as "--port=" is refused even when a real path is given next to it.
        if (settings.ports.contains(QString())) {
            error = QStringLiteral("--port needs a path");
            return std::nullopt;
        }
    }
    if (given.isSet(QStringLiteral("baud"))) {
        const QString rate = given.value(QStringLiteral("baud"));
        const std::optional<qint64> baud = integerValue(rate, 1, std::numeric_limits<qint32>::max());
        // The rate must be a positive 32-bit integer and also one of serial::kBaudRates. Both
        // failures give the same message, which lists the accepted rates.
        if (!baud || std::find(serial::kBaudRates.begin(), serial::kBaudRates.end(), *baud) == serial::kBaudRates.end()) {
            error = QStringLiteral("--baud %1 is not one of %2").arg(rate, baudRateList());
            return std::nullopt;
        }
        settings.choice.baudRate = static_cast<qint32>(*baud);
    }
    if (given.isSet(QStringLiteral("serial"))) {
        // Surrounding spaces are trimmed, so a serial made only of spaces counts as missing.
        settings.choice.serialNumber = given.value(QStringLiteral("serial")).trimmed();
        if (settings.choice.serialNumber.isEmpty()) {
            error = QStringLiteral("--serial needs a serial number");
            return std::nullopt;
        }
    }
    settings.format = given.isSet(QStringLiteral("json")) ? OutputFormat::Json : OutputFormat::Text;
    return settings;
}

// Which encoder on which port the command acts on: a note on standard error for people, keys
// on every JSON object for scripts.
void announceEncoder(const EncoderLink &link, OutputFormat format, Context &context)
{
    // JSON output gets the encoder's port, part number and serial number as keys in
    // context.jsonKeys; text output gets one note instead.
    if (format == OutputFormat::Json) {
        context.jsonKeys = QJsonObject{{QStringLiteral("port"), link.entry.path},
                                       {QStringLiteral("partNumber"), encoderPart(link.identity)},
                                       {QStringLiteral("serialNumber"), encoderSerial(link.identity)}};
    } else {
        writeInfo(context, encoderText(link));
    }
}

int runCommand(const Command &command, const QStringList &arguments, const GivenOptions &before, Context &context)
{
    // Arguments are parsed and --help answered first. Every value is then validated, including by
    // command.prepare, before any port is opened. A command with onPorts set skips connecting to
    // one encoder and gets the port choice itself.
    CommandParser parsing(command);
    const QString hint = QLatin1String(command.name) + u' ';
    if (!parsing.parser().parse(arguments))
        return usageError(context, parsing.parser().errorText(), hint);
    GivenOptions given = parsing.given();
    if (given.isSet(QStringLiteral("help"))) {
        writeText(context, parsing.helpText());
        return ExitSuccess;
    }
    if (!parsing.parser().positionalArguments().isEmpty())
        return usageError(context,
                          QStringLiteral("unexpected argument '%1'").arg(parsing.parser().positionalArguments().first()),
                          hint);
    // The options before the command's name count as if given after it.
    GivenOptions all = before;
    all.addAll(given);

    QString error;
    const std::optional<CommonSettings> common = commonSettings(all, command, error);
    if (!common)
        return usageError(context, error, hint);
    // These flags are set only once the settings are valid, so an earlier usage error uses the
    // JSON choice taken from runCommandLine's raw scan.
    context.json = common->format == OutputFormat::Json;
    context.verbose = all.isSet(QStringLiteral("verbose"));
    context.trace = all.isSet(QStringLiteral("trace"));
    // Every value is checked before the port is touched.
    const CommandRun run = command.prepare(all, *common);
    if (!run.usageError.isEmpty())
        return usageError(context, run.usageError, hint);
    if (run.onPorts)
        return run.onPorts(common->choice, context);

    std::optional<EncoderLink> link = connectEncoder(common->choice, context);
    if (!link)
        return ExitFailure;
    announceEncoder(*link, common->format, context);
    const int exitCode = run.onEncoder(*link, context);
    // The port is closed after the command has run, and the exit code returned is the one from
    // run.onEncoder.
    if (link->port != nullptr)
        link->port->close();
    return exitCode;
}

int runCommandLine(const QStringList &arguments, Context &context)
{
    QCommandLineParser top;
    // Everything after the command belongs to the command's own parser.
    top.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    const CommonOptions common;
    for (const QCommandLineOption *option : common.all())
        top.addOption(*option);
    top.addOption(common.version);
    // A usage error is a failure like any other: with --json it comes as an error object too.
    context.json = arguments.contains(QStringLiteral("--json")) || arguments.contains(QStringLiteral("-j"));

    if (!top.parse(arguments))
        return usageError(context, top.errorText(), QString());
    if (top.isSet(common.help)) {
        writeText(context, programHelp());
        return ExitSuccess;
    }
    if (top.isSet(common.version)) {
        writeLine(context, QStringLiteral("%1 %2").arg(QLatin1String(ProgramName), QStringLiteral(TREVISOR_VERSION_TEXT)));
        return ExitSuccess;
    }
    QStringList positional = top.positionalArguments();
    // Giving no command at all prints the program's help to standard error and exits with the
    // usage code. By contrast, "help" and --help use writeText and exit with success.
    if (positional.isEmpty()) {
        *context.err << programHelp();
        context.err->flush();
        return ExitUsage;
    }
    // "help" and "help <command>" as --help.
    if (positional.first() == QLatin1String("help")) {
        if (positional.size() == 1) {
            writeText(context, programHelp());
            return ExitSuccess;
        }
        if (positional.size() > 2)
            return usageError(context, QStringLiteral("help takes one command"), QString());
        // "help zero" becomes "zero --help" and takes the same path as the command's own --help.
        positional = {positional.at(1), QStringLiteral("--help")};
    }
    const Command *command = findCommand(positional.first());
    if (command == nullptr)
        return usageError(context, QStringLiteral("unknown command '%1'").arg(positional.first()), QString());

    // QCommandLineParser takes the first argument as the program name, so one is put back in front
    // of the command's remaining arguments.
    const QString program = arguments.isEmpty() ? QLatin1String(ProgramName) : arguments.first();
    // givenOptions(top, ...) carries the options given before the command's name into runCommand.
    return runCommand(*command, QStringList{program} + positional.mid(1), givenOptions(top, common.all()), context);
}

} // namespace

QString programHelp()
{
    QString text = QStringLiteral("Usage: %1 <command> [options]\n"
                                  "The command-line companion of trevisor: identify, zero, calibrate and read\n"
                                  "Quarn-2 encoders from scripts, without a display.\n\n"
                                  "Commands:\n")
                       .arg(QLatin1String(ProgramName));
    for (const Command &command : commands())
        text += QStringLiteral("  %1%2\n").arg(QLatin1String(command.name), -16).arg(QLatin1String(command.summary));
    text += QStringLiteral("  %1%2\n").arg(QStringLiteral("help"), -16).arg(QStringLiteral("This help, or a command's: help <command>."));
    text += u'\n' + commonOptionsHelp();
    text += QStringLiteral(
                "Short options take their value attached or apart (-b115200, -b 115200).\n\n"
                "Standard error: a failure is one line \"%1: error: ...\", a warning\n"
                "\"%1: warning: ...\", anything else (the encoder acted on, notes)\n"
                "\"%1: ...\".\n\n"
                "Exit codes:\n")
                .arg(QLatin1String(ProgramName));
    text += exitCodesHelp();
    text += QStringLiteral("\nExample:\n"
                           "  %1 zero --serial 42 --json || echo \"zero failed with $?\"\n")
                .arg(QLatin1String(ProgramName));
    return text;
}

int runCli(const QStringList &arguments, Context &context)
{
    // The timer starts before anything is parsed, and finishRun receives every exit code, usage
    // errors included.
    context.started.start();
    return finishRun(context, runCommandLine(arguments, context));
}

} // namespace cli
