// SPDX-License-Identifier: MIT
#pragma once

// What quarn2-sim is and every option it takes: the one table that its --help and its manual
// page are both made of.

#include <QCommandLineOption>
#include <QList>
#include <QString>

namespace sim {

// The paragraph under the usage line, and the manual page's description.
QString simDescription();

// Every option, in the order of the help, -h/--help among them.
QList<QCommandLineOption> simOptionTable();

} // namespace sim
