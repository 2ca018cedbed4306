// SPDX-License-Identifier: MIT
#include "common_options.h"

#include "port_search.h"

#include <QStringList>

#include <algorithm>
#include <utility>

namespace cli {

// Lists the rates in the order of serial::kBaudRates, so the --baud help follows that table.
QString baudRateList()
{
    QStringList rates;
    for (const qint32 rate : serial::kBaudRates)
        rates.append(QString::number(rate));
    return rates.join(QStringLiteral(", "));
}

// The options given a value name take a value. json, verbose, trace, help and version have none,
// so they are switches. --serial has no short name.
CommonOptions::CommonOptions()
    : port({QStringLiteral("p"), QStringLiteral("port")},
           QStringLiteral("Use this port only (a relative path is taken from the working directory). Without "
                          "it the encoder is searched for on the ports of QUARN_EXTRA_PORTS (colon-separated "
                          "paths) and the system's."),
           QStringLiteral("path")),
      baud({QStringLiteral("b"), QStringLiteral("baud")},
           QStringLiteral("Use this rate only (%1); without it each in that order.").arg(baudRateList()),
           QStringLiteral("rate")),
      serialNumber(QStringLiteral("serial"),
                   QStringLiteral("Use the encoder with this serial number (42 matches 000042). Without it a "
                                  "search that finds two encoders names both and stops."),
                   QStringLiteral("sn")),
      json({QStringLiteral("j"), QStringLiteral("json")},
           QStringLiteral("One JSON object per line on standard output; a failure also as "
                          "{\"event\":\"error\",\"kind\",\"message\",\"port\"}.")),
      verbose({QStringLiteral("v"), QStringLiteral("verbose")},
              QStringLiteral("Progress notes on standard error: each port and rate the search tries, what it "
                             "found, and the command's steps.")),
      trace(QStringLiteral("trace"),
            QStringLiteral("Every request and reply in hexadecimal on standard error, with milliseconds since "
                           "the start, port, rate, direction.")),
      help({QStringLiteral("h"), QStringLiteral("help")},
           QStringLiteral("Help of the program, or of a command: trevisor-cli <command> --help")),
      version({QStringLiteral("V"), QStringLiteral("version")}, QStringLiteral("The program's version."))
{
}

QList<const QCommandLineOption *> CommonOptions::all() const
{
    return {&port, &baud, &serialNumber, &json, &verbose, &trace, &help};
}

QList<CommandOption> commonOptions()
{
    // Each option's names, description and value name are copied out, so the returned list keeps
    // nothing that points into this temporary CommonOptions. --version comes last.
    const CommonOptions common;
    QList<CommandOption> options;
    QList<const QCommandLineOption *> all = common.all();
    all.append(&common.version);
    // std::as_const keeps the range-for from detaching the list.
    for (const QCommandLineOption *option : std::as_const(all))
        options.append({option->names(), option->description(), option->valueName()});
    return options;
}

QString severalPortsDescription()
{
    return QStringLiteral("A port to use, once for each (no search over the system's ports).");
}

GivenOptions givenOptions(const QCommandLineParser &parser, const QList<const QCommandLineOption *> &options)
{
    GivenOptions given;
    // Only the options given: asking a parser about an option it lacks would warn.
    const QStringList names = parser.optionNames();
    for (const QCommandLineOption *option : options) {
        const QStringList optionNames = option->names();
        // An option counts as given when any one of its names was parsed, so -p and --port both
        // match. It is then recorded under all of its names. A switch gets one empty value; an
        // option with a value gets every value given, so a repeated --port keeps each one.
        if (std::any_of(optionNames.begin(), optionNames.end(), [&](const QString &n) { return names.contains(n); }))
            given.add(optionNames, option->valueName().isEmpty() ? QStringList{QString()} : parser.values(*option));
    }
    return given;
}

} // namespace cli
