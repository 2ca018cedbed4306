// SPDX-License-Identifier: MIT
#pragma once

// Pieces of a manual page in roff, shared by the programs that write their own page from the
// table their --help is made of (trevisor-cli, quarn2-sim).

#include <QString>
#include <QStringList>

namespace roff {

// Text as roff shows it: backslashes escaped, hyphens as minus signs (options stay
// copy-and-paste safe), and no line that begins with a control character.
QString escaped(const QString &text);

// One option as a tagged paragraph: its names in bold ("n" as -n, "count" as --count), the
// value's name in italics, and its description.
QString optionItem(const QStringList &names, const QString &valueName, const QString &description);

// The whole of a program that the build runs to write a manual page: `page` into the one file
// named by `arguments` (as QCoreApplication::arguments() gives them). Returns the exit code.
int writePageFile(const QStringList &arguments, const QString &page);

} // namespace roff
