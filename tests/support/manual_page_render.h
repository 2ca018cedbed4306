// SPDX-License-Identifier: MIT
#pragma once

// A manual page rendered by groff as man(1) would, with every warning on.

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <optional>

// What groff says on standard error about `page` (empty for a clean page); nothing when groff
// is not installed.
inline std::optional<QByteArray> groffWarnings(const QString &page)
{
    const QString groff = QStandardPaths::findExecutable(QStringLiteral("groff"));
    if (groff.isEmpty())
        return std::nullopt;
    QProcess render;
    render.start(groff, {QStringLiteral("-man"), QStringLiteral("-Tutf8"), QStringLiteral("-ww"), QStringLiteral("-z")});
    if (!render.waitForStarted())
        return QByteArray("groff did not start");
    render.write(page.toUtf8());
    render.closeWriteChannel();
    if (!render.waitForFinished(10000) || render.exitCode() != 0)
        return QByteArray("groff failed: ") + render.readAllStandardError();
    return render.readAllStandardError();
}
