// SPDX-License-Identifier: MIT
#include "roff.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace roff {

QString escaped(const QString &text)
{
    QString out = text;
    // Backslashes are replaced first, so the backslash that the hyphen's \- brings in is not
    // escaped again.
    out.replace(u'\\', QStringLiteral("\\e")).replace(u'-', QStringLiteral("\\-"));
    QStringList lines = out.split(u'\n');
    for (QString &line : lines) {
        // The zero-width \& in front keeps a leading dot or apostrophe from being read as a roff
        // request.
        if (line.startsWith(u'.') || line.startsWith(u'\''))
            line.prepend(QStringLiteral("\\&"));
    }
    return lines.join(u'\n');
}

QString optionItem(const QStringList &names, const QString &valueName, const QString &description)
{
    QStringList shown;
    for (const QString &name : names)
        shown.append((name.size() == 1 ? QStringLiteral("\\fB\\-") : QStringLiteral("\\fB\\-\\-")) + escaped(name)
                     + QStringLiteral("\\fR"));
    QString item = QStringLiteral(".TP\n") + shown.join(QStringLiteral(", "));
    if (!valueName.isEmpty())
        item += QStringLiteral(" \\fI") + escaped(valueName) + QStringLiteral("\\fR");
    return item + u'\n' + escaped(description) + u'\n';
}

int writePageFile(const QStringList &arguments, const QString &page)
{
    // Only the file-name part of the first argument is used in the messages.
    const QByteArray program = QFileInfo(arguments.value(0)).fileName().toLocal8Bit();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", program.constData());
        return 2;
    }
    QFile file(arguments.at(1));
    const QByteArray bytes = page.toUtf8();
    // A failed open, a short write and a failed flush all end with exit code 1, and a wrong
    // argument count ends with 2.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush()) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", program.constData(), qPrintable(arguments.at(1)),
                     qPrintable(file.errorString()));
        return 1;
    }
    return 0;
}

} // namespace roff
