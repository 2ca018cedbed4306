// SPDX-License-Identifier: MIT
#pragma once

// The options every command takes, with their descriptions: the one table that the program's
// --help, each command's --help and the manual page are made of.

#include "command.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>

namespace cli {

struct CommonOptions {
    CommonOptions();

    QCommandLineOption port;
    QCommandLineOption baud;
    QCommandLineOption serialNumber;
    QCommandLineOption json;
    QCommandLineOption verbose;
    QCommandLineOption trace;
    QCommandLineOption help;
    // Before a command only: the program's version.
    QCommandLineOption version;

    // What every command's parser takes (all but --version).
    QList<const QCommandLineOption *> all() const;
};

// The options every command takes and --version, as the manual page lists them.
QList<CommandOption> commonOptions();

// --port for a command that works on several ports.
QString severalPortsDescription();

// The baud rates in the order the search tries them: "115200, 128000, ..., 921600".
QString baudRateList();

// The options of `options` that `parser` was given, by all their names; a switch as one empty
// value.
GivenOptions givenOptions(const QCommandLineParser &parser, const QList<const QCommandLineOption *> &options);

} // namespace cli
